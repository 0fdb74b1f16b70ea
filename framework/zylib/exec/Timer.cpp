/*
 * Fires callbacks after an interval, on one of two threads. Timer drives a QTimer on the
 * user-interface thread; calls from other threads are queued there and checked again on arrival,
 * since the timer may have been rescheduled, stopped or destroyed meanwhile. ThreadSafeTimer puts
 * entries into a list ordered by due time, which one detached thread works off. In both, firing
 * ends in baseCall(), which runs the subclass hook first and then the callback.
 */
#include <zylib/exec/Timer.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(BaseTimer, BaseNode, u"BaseTimer")
ZY_IMPLEMENT_CLASS(Timer, BaseTimer, u"Timer")
ZY_IMPLEMENT_CLASS(ThreadSafeTimer, BaseTimer, u"ThreadSafeTimer")

BaseTimer::~BaseTimer() = default;

void BaseTimer::baseCall()
{
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> g(m_cbMutex);
        // Copied so that the callback runs without the lock and may call setCallback() itself.
        fn = m_callback;
    }
    if (fn)
        fn();
}

void BaseTimer::setCallback(std::function<void()> fn)
{
    std::lock_guard<std::mutex> g(m_cbMutex);
    m_callback = std::move(fn);
}

// ---- Timer

Timer::Timer(int intervalMs, bool repeating)
{
    setInterval(intervalMs);
    setRepeating(repeating);
}

Timer::~Timer()
{
    ++m_generation;
    // The QTimer belongs to the user-interface thread.
    if (m_qtimer) {
        if (MainThreadIdContainer::isMainThread())
            delete m_qtimer;
        else
            m_qtimer->deleteLater();
    }
}

void Timer::schedule()
{
    m_scheduled = true;
    // Makes older queued starts stale: if two calls from another thread take generations 5 and 6,
    // only the start carrying 6 reaches the QTimer.
    const unsigned gen = ++m_generation;
    // Scheduled and unscheduled from any thread: the self-reference is
    // taken and given back through one flag.
    if (refCount() > 0) {
        // Takes a reference first and gives it back if one was held already, so scheduling twice
        // in a row still leaves a single self-reference.
        addRef();
        if (m_selfRef.exchange(true))
            release(); // held already: not the last reference
    }
    if (MainThreadIdContainer::isMainThread()) {
        startOnUiThread();
        return;
    }
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    SmartPtr<Timer> keep(refCount() > 0 ? this : nullptr);
    std::weak_ptr<int> alive = m_alive; // a timer that is not reference-counted may be gone
    Zy::invokeQueued(app, [this, keep, gen, alive] {
        if (!alive.expired() && m_generation.load() == gen && m_scheduled.load())
            startOnUiThread();
    });
}

void Timer::startOnUiThread()
{
    if (!m_qtimer) {
        m_qtimer = new QTimer;
        QObject::connect(m_qtimer, &QTimer::timeout, [this] { call(); });
    }
    // Interval and mode are handed to the QTimer here, so a later setInterval() counts from the
    // next schedule().
    m_qtimer->setSingleShot(!isRepeating());
    m_qtimer->start(getInterval());
}

void Timer::stopOnUiThread()
{
    if (m_qtimer)
        m_qtimer->stop();
}

void Timer::unschedule()
{
    m_scheduled = false;
    ++m_generation;
    if (MainThreadIdContainer::isMainThread()) {
        stopOnUiThread();
    } else if (auto *app = QCoreApplication::instance()) {
        // m_qtimer is the user-interface thread's: looked at there.
        SmartPtr<Timer> keep(refCount() > 0 ? this : nullptr);
        std::weak_ptr<int> alive = m_alive;
        Zy::invokeQueued(app, [this, keep, alive] {
            // A schedule() made after this stop was queued has set the flag again, and its start
            // must not be undone.
            if (!alive.expired() && !m_scheduled.load())
                stopOnUiThread();
        });
    }
    if (m_selfRef.exchange(false))
        release(); // may destroy this timer: nothing may follow
}

void Timer::call()
{
    SmartPtr<Timer> keep(refCount() > 0 ? this : nullptr);
    // Cleared before the callback runs, so a one-shot timer can schedule itself again from there.
    if (!isRepeating()) {
        m_scheduled = false;
        if (m_selfRef.exchange(false))
            releaseNoDelete(); // `keep` still holds it
    }
    baseCall();
}

void Timer::baseCall()
{
    onTimer();
    BaseTimer::baseCall();
}

// ---- ThreadSafeTimer: one process-wide timer thread

namespace {
class TimerThread {
public:
    static TimerThread &the()
    {
        static auto *t = new TimerThread; // runs until the process ends
        return *t;
    }

    void schedule(ThreadSafeTimer *t, int ms)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Keeps at most one entry per timer: scheduling again moves the due time.
        removeLocked(t);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        SmartPtr<ThreadSafeTimer> keep(t->refCount() > 0 ? t : nullptr);
        m_due.emplace(due, Entry{t, keep});
        m_cv.notify_all();
    }

    void unschedule(ThreadSafeTimer *t)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        SmartPtr<ThreadSafeTimer> dropped = removeLocked(t);
        if (m_running == t)
            m_runningCancelled = true; // a repeating timer is not put back
        // Waits until a callback in progress has ended. The timer thread itself must not wait, as
        // it is the one that clears m_running.
        if (std::this_thread::get_id() != m_tid.load())
            m_cv.wait(g, [&] { return m_running != t; });
        g.unlock();
        // `dropped` releases after the lock: it may destroy the timer.
    }

    bool isScheduled(const ThreadSafeTimer *t)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (auto &e : m_due)
            if (e.second.timer == t)
                return true;
        return false;
    }

private:
    struct Entry {
        ThreadSafeTimer *timer;
        SmartPtr<ThreadSafeTimer> keep;
    };

    TimerThread() : m_thread([this] { loop(); }) { m_thread.detach(); }

    SmartPtr<ThreadSafeTimer> removeLocked(ThreadSafeTimer *t)
    {
        SmartPtr<ThreadSafeTimer> keep;
        for (auto it = m_due.begin(); it != m_due.end();)
            if (it->second.timer == t) {
                keep = it->second.keep;
                it = m_due.erase(it);
            } else {
                ++it;
            }
        return keep;
    }

    void loop()
    {
        m_tid = std::this_thread::get_id();
        std::unique_lock<std::mutex> g(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_cv.wait(g);
                continue;
            }
            // The map is sorted by due time, so the first entry is the next to fire.
            auto first = m_due.begin();
            // A copy: the entry may be removed while this thread waits.
            const auto due = first->first;
            if (std::chrono::steady_clock::now() < due) {
                m_cv.wait_until(g, due);
                continue;
            }
            Entry e = first->second;
            m_due.erase(first);
            m_running = e.timer;
            m_runningCancelled = false;
            // The callback runs unlocked, so it may schedule or unschedule timers; m_running tells
            // other threads which timer is busy.
            g.unlock();
            e.timer->baseCall();
            const bool again = e.timer->isRepeating();
            const int interval = e.timer->getInterval();
            g.lock();
            m_running = nullptr;
            m_cv.notify_all();
            if (again && !m_runningCancelled) {
                // Unless it was unscheduled or rescheduled meanwhile.
                bool present = false;
                for (auto &d : m_due)
                    present |= d.second.timer == e.timer;
                // The next interval counts from the end of the callback: with 100 ms and a
                // callback of 30 ms, starts are about 130 ms apart. An entry made by schedule()
                // meanwhile is kept instead.
                if (!present)
                    m_due.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(interval), e);
            }
            // Dropping the last reference runs the timer's destructor, which calls unschedule()
            // and locks m_mutex, so the lock must be free here.
            g.unlock();
            e.keep = nullptr;
            g.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::multimap<std::chrono::steady_clock::time_point, Entry> m_due;
    ThreadSafeTimer *m_running = nullptr;
    bool m_runningCancelled = false;
    // Atomic because loop() writes it without the lock while other threads may compare against it.
    std::atomic<std::thread::id> m_tid{};
    std::thread m_thread;
};
} // namespace

ThreadSafeTimer::ThreadSafeTimer(int intervalMs, bool repeating)
{
    setInterval(intervalMs);
    setRepeating(repeating);
}

ThreadSafeTimer::~ThreadSafeTimer()
{
    // A timer that is not reference-counted may still be due.
    TimerThread::the().unschedule(this);
}

void ThreadSafeTimer::schedule()
{
    TimerThread::the().schedule(this, getInterval());
}

void ThreadSafeTimer::unschedule()
{
    TimerThread::the().unschedule(this);
}

bool ThreadSafeTimer::isScheduled() const
{
    return TimerThread::the().isScheduled(this);
}

void ThreadSafeTimer::baseCall()
{
    expire();
    BaseTimer::baseCall();
}

} // namespace Zyv4m8p0i23502t0
