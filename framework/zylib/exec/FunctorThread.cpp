#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct FunctorThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<SmartPtr<GenericFunctor>> queue;
    bool stopping = false;
    bool finished = false;
    std::atomic<ThreadId> tid{0};
};

FunctorThread::FunctorThread(const String &name) : m_state(std::make_shared<State>()), m_name(name)
{
    std::shared_ptr<State> st = m_state;
    std::thread([st] {
        st->tid = getCurrentThreadId();
        for (;;) {
            SmartPtr<GenericFunctor> f;
            {
                std::unique_lock<std::mutex> g(st->mutex);
                st->wake.wait(g, [&] { return st->stopping || !st->queue.empty(); });
                if (st->stopping)
                    break;
                f = st->queue.front();
                st->queue.pop_front();
            }
            f->run();
        }
        std::deque<SmartPtr<GenericFunctor>> dropped;
        {
            std::lock_guard<std::mutex> g(st->mutex);
            dropped.swap(st->queue);
            st->finished = true;
        }
        st->ended.notify_all();
    }).detach();
}

FunctorThread::~FunctorThread()
{
    stop();
}

bool FunctorThread::queue(GenericFunctor *f, bool sync)
{
    if (!f)
        return false;
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        if (m_state->stopping)
            return false;
        f->markQueued();
        m_state->queue.emplace_back(f);
    }
    if (sync)
        FunctorThreadSync::noteQueued(f);
    m_state->wake.notify_one();
    return true;
}

bool FunctorThread::stop(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(m_state->mutex);
    m_state->stopping = true;
    m_state->wake.notify_all();
    if (isCurrentThread())
        return false; // it ends after the running functor
    return m_state->ended.wait_for(g, timeout, [&] { return m_state->finished; });
}

bool FunctorThread::isCurrentThread() const
{
    return m_state->tid.load() == getCurrentThreadId();
}

ThreadId FunctorThread::threadId() const
{
    return m_state->tid.load();
}

int FunctorThread::pendingCount() const
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return int(m_state->queue.size());
}

// ---- spawned threads

namespace {
struct SpawnedThreads {
    std::mutex mutex;
    std::vector<std::pair<std::unique_ptr<FunctorThread>, SmartPtr<GenericFunctor>>> threads;
    // Takes the threads whose work has ended out of the list.
    std::vector<std::unique_ptr<FunctorThread>> takeFinished()
    {
        std::vector<std::unique_ptr<FunctorThread>> done;
        std::lock_guard<std::mutex> g(mutex);
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->second->isDone()) {
                done.push_back(std::move(it->first));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }
};
SpawnedThreads &spawned()
{
    static SpawnedThreads s;
    return s;
}
} // namespace

bool spawnFunctorThread(GenericFunctor *f, const String &name)
{
    if (!f)
        return false;
    // Idle threads end at once; outside the list's lock.
    spawned().takeFinished();
    auto thread = std::make_unique<FunctorThread>(name);
    const bool queued = thread->addFunctorToQueue(f);
    std::lock_guard<std::mutex> g(spawned().mutex);
    spawned().threads.emplace_back(std::move(thread), SmartPtr<GenericFunctor>(f));
    return queued;
}

int spawnedFunctorThreadsBusy()
{
    spawned().takeFinished();
    std::lock_guard<std::mutex> g(spawned().mutex);
    return int(spawned().threads.size());
}

// ---- FunctorThreadSync

namespace {
thread_local FunctorThreadSync *t_sync = nullptr;
}

FunctorThreadSync::FunctorThreadSync(bool forced, std::chrono::milliseconds timeout)
    : m_outer(t_sync), m_forced(forced), m_timeout(timeout)
{
    t_sync = this;
}

FunctorThreadSync::~FunctorThreadSync()
{
    sync();
    t_sync = m_outer;
    // The outer scope waits for what is still open as well.
    if (m_outer)
        for (auto &f : m_queued)
            if (!f->isDone())
                m_outer->m_queued.push_back(f);
}

void FunctorThreadSync::noteQueued(GenericFunctor *f)
{
    if (t_sync && f)
        t_sync->m_queued.emplace_back(f);
}

bool FunctorThreadSync::sync()
{
    auto &ui = DelayedAppInterfaceOperations::the();
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    bool all = true;
    if (m_forced) {
        if (MainThreadIdContainer::isMainThread()) {
            ui.processQueue();
        } else {
            // The queue runs in order: once this marker ran, so did
            // everything queued before it.
            SmartPtr<GenericFunctor> marker = makeFunctor([] {});
            ui.delayOperation(marker, false, "FunctorThreadSync", __LINE__);
            all = ui.waitFor(marker.get(), left());
        }
    }
    // A copy: on the user-interface thread the wait serves the queue, and
    // what runs there may queue more into this scope (moving the list). That
    // is left for the next wait, so work that queues itself again cannot
    // hold this one until its time-out.
    const std::vector<SmartPtr<GenericFunctor>> queued = m_queued;
    for (const auto &f : queued)
        if (!ui.waitFor(f.get(), left()))
            all = false;
    if (all)
        m_queued.erase(m_queued.begin(), m_queued.begin() + std::ptrdiff_t(queued.size()));
    return all;
}

SyncAll::~SyncAll()
{
    FunctorThread *exec = m_ctx ? m_ctx->getExecutionThread() : nullptr;
    if (!exec || exec->isCurrentThread())
        return;
    // The thread runs in order: once a marker ran, so did every action
    // queued before it. Work those actions handed on to the thread (an
    // observer's deferred reaction) is waited for in the same way, and what
    // they queued to the user-interface thread is served on it.
    auto &ui = DelayedAppInterfaceOperations::the();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 100; ++round) {
        SmartPtr<GenericFunctor> marker = makeFunctor([] {});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !exec->queue(marker.get(), false) || !ui.waitFor(marker.get(), left))
            break;
        if (exec->pendingCount() == 0)
            break;
    }
    if (MainThreadIdContainer::isMainThread())
        ui.processQueue();
}

} // namespace Zyv4m8p0i23502t0
