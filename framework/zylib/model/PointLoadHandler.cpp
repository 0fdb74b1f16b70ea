/*
 * Runs queued load works one at a time on a worker thread and publishes state and progress as
 * attributes. request queues a work, the worker picks the best-ranked one, runs it without holding
 * the queue's mutex, and then finishes or requeues it. Queue and round counters live in Shared
 * under its mutex, while reportMutex guards the pointer back to the handler. Reports take
 * reportMutex first and the model lock second, which is why shutdown gives up this thread's model
 * locks before it detaches the handler and stops the worker.
 */
#include "PointLoadHandler.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/Attr.h>
#include <zylib/model/ModelContext.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PointLoadHandler, AttrContainer, u"PointLoadHandler")

namespace {

struct Request {
    uint64_t id;
    const void *owner;
    bool visible;
    PointLoadHandler::Work work;
    int attempts = 0;
};

} // namespace

// What the worker and the handler share; the worker keeps it alive, so a
// worker that outlives its handler (a shutdown that timed out) is harmless.
struct PointLoadHandler::Shared {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Request> queue;
    const void *preferred = nullptr;
    const void *runningOwner = nullptr;
    bool running = false;
    // Atomic because a running work polls it through its Control without taking the mutex.
    std::atomic<bool> cancelRunning{false};
    bool stop = false;
    uint64_t nextId = 1;
    // Requests of the current round (reset when the queue ran empty).
    uint64_t roundTotal = 0, roundDone = 0;
    // The handler to report to; cleared by shutdown under reportMutex.
    std::mutex reportMutex;
    PointLoadHandler *owner = nullptr;
    std::thread thread;

    // The next request by the handler's order; false when none.
    bool takeNext(Request &out)
    {
        if (queue.empty())
            return false;
        auto best = queue.begin();
        // Lower ranks run first: 0 preferred and visible, 1 preferred and invisible, 2 other
        // visible, 3 other invisible. A null preferred owner favours nobody, even requests whose
        // owner is null.
        auto rank = [&](const Request &r) { return (r.owner == preferred && preferred ? 0 : 2) + (r.visible ? 0 : 1); };
        // The strict comparison keeps the earliest of equally ranked requests, so these run in
        // queue order.
        for (auto it = queue.begin(); it != queue.end(); ++it)
            if (rank(*it) < rank(*best))
                best = it;
        out = std::move(*best);
        queue.erase(best);
        return true;
    }
};

namespace {

class RequestControl : public PointLoadHandler::Control {
public:
    RequestControl(std::atomic<bool> &cancel, std::function<void(double)> report, std::function<void()> last)
        : m_cancel(cancel), m_report(std::move(report)), m_last(std::move(last)) {}
    bool cancelled() const override { return m_cancel.load(); }
    void progress(double fraction) override { m_report(fraction); }
    void completing() override { m_last(); }

private:
    // Refers to the flag in Shared, so a control is valid only during the work call it was made
    // for.
    std::atomic<bool> &m_cancel;
    std::function<void(double)> m_report;
    std::function<void()> m_last;
};

} // namespace

PointLoadHandler::PointLoadHandler(ModelContext *context) : m_shared(std::make_shared<Shared>()), m_context(context)
{
    init(0, nullptr);
    m_shared->owner = this;
    std::shared_ptr<Shared> s = m_shared;
    // Reports go to the handler under its context's model lock, never while
    // the queue's mutex is held.
    auto reportTo = [s](int state, double progress) {
        // Held for the whole report, so shutdown cannot clear the owner, and the handler cannot go
        // away, in the middle of one.
        std::lock_guard g(s->reportMutex);
        if (s->owner)
            s->owner->report(state, progress);
    };
    // The thread's function holds its own shared pointer, so Shared survives a handler that is
    // destroyed first.
    s->thread = std::thread([s, reportTo] {
        int lastPercent = -1, lastState = -1;
        auto tell = [&](int state, double percent) {
            // Reports are thinned to whole percents: 37.2 followed by 37.9 in the same state is
            // told once. The initial -1 values let the first report through.
            const int p = int(percent);
            if (state == lastState && p == lastPercent)
                return;
            lastState = state, lastPercent = p;
            reportTo(state, percent);
        };
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [&] { return s->stop || !s->queue.empty(); });
            if (s->stop)
                break;
            Request r;
            s->takeNext(r);
            s->running = true;
            s->runningOwner = r.owner;
            // Reset under the mutex together with runningOwner, so a cancel meant for an earlier
            // request does not reach this one.
            s->cancelRunning = false;
            // Both counts are fixed for this run, so requests added meanwhile show only from the
            // next one on. The minimum of 1 prevents a division by zero.
            const uint64_t done = s->roundDone, total = std::max<uint64_t>(s->roundTotal, 1);
            const int state = r.attempts > 0 ? Retrying : r.visible ? LoadingVisible : LoadingInvisible;
            lock.unlock();
            tell(state, 100.0 * double(done) / double(total));
            double reached = 0;
            RequestControl control(
                s->cancelRunning,
                [&](double f) {
                    // With one of four requests done, a fraction of 0.5 gives 100 * 1.5 / 4 = 37.5
                    // percent. The clamp keeps a work from reporting beyond its own share.
                    reached = 100.0 * (double(done) + std::clamp(f, 0.0, 1.0)) / double(total);
                    // A retry keeps showing Retrying, and progress arriving after Completing must
                    // not switch the state back.
                    if (state != Retrying && lastState != Completing)
                        tell(state, reached);
                },
                [&] {
                    bool last;
                    {
                        // Completing is told only when no other request waits, and only after this
                        // lock is released, since a report may wait for the model lock.
                        std::lock_guard g(s->mutex);
                        last = s->queue.empty();
                    }
                    if (last)
                        tell(Completing, reached);
                });
            int result = WorkFailed;
            try {
                result = r.work(control);
            } catch (...) {
                result = WorkFailed; // a failing work ends its request, never the worker
            }
            // The count rises only when a retry is wanted, so a work runs at most MaxAttempts
            // times. A requeued request is not counted as done, which leaves the round's total
            // correct.
            const bool again = result == WorkRetry && !s->cancelRunning && ++r.attempts < MaxAttempts;
            lock.lock();
            s->running = false;
            s->runningOwner = nullptr;
            if (again && !s->stop) {
                s->queue.push_back(std::move(r));
            } else {
                ++s->roundDone;
                r.work = nullptr; // the work's captures go on this thread, not under the mutex below
            }
            if (s->queue.empty()) {
                s->roundDone = s->roundTotal = 0;
                lock.unlock();
                tell(Done, 100.0);
                lock.lock();
                // The mutex was given up for the Done report, so a new request may have arrived.
                // Waiters are woken only if the queue is still empty.
                if (s->queue.empty() && !s->running)
                    s->idle.notify_all();
            }
        }
        s->running = false;
        s->idle.notify_all();
    });
}

PointLoadHandler::~PointLoadHandler()
{
    shutdown();
}

void PointLoadHandler::initAttributes()
{
    define<IntAttr>(AttrState, String(u"State"));
    define<DoubleAttr>(AttrProgress, String(u"Progress"));
}

uint64_t PointLoadHandler::request(const void *owner, bool visible, Work work)
{
    // Ids start at 1, which leaves 0 to say that the request was refused, either after shutdown or
    // for an empty work.
    std::lock_guard g(m_shared->mutex);
    if (m_shared->stop || !work)
        return 0;
    const uint64_t id = m_shared->nextId++;
    m_shared->queue.push_back(Request{id, owner, visible, std::move(work)});
    ++m_shared->roundTotal;
    m_shared->wake.notify_one();
    return id;
}

void PointLoadHandler::cancel(const void *owner)
{
    std::deque<Request> dropped; // destroyed after the mutex is given up
    std::lock_guard g(m_shared->mutex);
    // A null owner matches every request. Dropped ones count as done, so the progress of the
    // remaining round still reaches its total.
    for (auto it = m_shared->queue.begin(); it != m_shared->queue.end();) {
        if (!owner || it->owner == owner) {
            dropped.push_back(std::move(*it));
            it = m_shared->queue.erase(it);
            ++m_shared->roundDone;
        } else {
            ++it;
        }
    }
    // A running work is only asked to stop. It ends when it looks at its Control, so isBusy may
    // stay true for a while after this call.
    if (m_shared->running && (!owner || m_shared->runningOwner == owner))
        m_shared->cancelRunning = true;
    if (m_shared->preferred == owner)
        m_shared->preferred = nullptr;
    if (m_shared->queue.empty() && !m_shared->running)
        m_shared->roundDone = m_shared->roundTotal = 0;
}

void PointLoadHandler::setPreferredOwner(const void *owner)
{
    std::lock_guard g(m_shared->mutex);
    m_shared->preferred = owner;
}

bool PointLoadHandler::isBusy(const void *owner) const
{
    std::lock_guard g(m_shared->mutex);
    if (m_shared->running && (!owner || m_shared->runningOwner == owner))
        return true;
    for (const Request &r : m_shared->queue)
        if (!owner || r.owner == owner)
            return true;
    return false;
}

bool PointLoadHandler::waitIdle(int ms) const
{
    std::unique_lock lock(m_shared->mutex);
    // Returns false on timeout. A stopped handler counts as idle, so waiters do not hang across a
    // shutdown.
    return m_shared->idle.wait_for(lock, std::chrono::milliseconds(ms),
                                   [&] { return m_shared->stop || (m_shared->queue.empty() && !m_shared->running); });
}

int PointLoadHandler::getState() const
{
    const auto *a = attr<IntAttr>(AttrState);
    return a ? a->getValue() : 0;
}

double PointLoadHandler::getProgress() const
{
    const auto *a = attr<DoubleAttr>(AttrProgress);
    return a ? a->getValue() : 0.0;
}

void PointLoadHandler::report(int state, double progress)
{
    // Called on the worker thread. Both attributes are set under one hold of the model lock, so
    // another thread that takes the lock sees a matching pair.
    AllocMain lock(true, m_context);
    if (auto *a = attr<IntAttr>(AttrState))
        a->setValue(state);
    if (auto *a = attr<DoubleAttr>(AttrProgress))
        a->setValue(progress);
}

void PointLoadHandler::shutdown(int ms)
{
    std::shared_ptr<Shared> s = m_shared;
    // The worker may be waiting for a model lock of this thread to report.
    ReleaseAllocMain released;
    {
        // Waits for a report in progress. Once the owner is null, later reports do nothing and no
        // longer touch the handler.
        std::lock_guard g(s->reportMutex);
        s->owner = nullptr;
    }
    std::deque<Request> dropped;
    {
        std::unique_lock lock(s->mutex);
        // An earlier shutdown has already joined or detached the thread, so the destructor may
        // follow an explicit call.
        if (!s->thread.joinable())
            return;
        s->stop = true;
        s->cancelRunning = true;
        // The swapped-out works are destroyed when the method returns, after the mutex is
        // released.
        dropped.swap(s->queue);
        s->wake.notify_all();
        const bool ended = s->idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !s->running; });
        if (!ended) {
            // A work that does not look at its cancel flag: it ends on its own.
            s->thread.detach();
            return;
        }
    }
    // A thread cannot join itself, so a shutdown reached on the worker detaches instead.
    if (s->thread.get_id() == std::this_thread::get_id())
        s->thread.detach();
    else
        s->thread.join();
}

} // namespace Zyv4m8p0i23502t0
