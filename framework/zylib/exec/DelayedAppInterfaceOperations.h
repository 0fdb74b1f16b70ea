#pragma once
// The user-interface queue: functors handed in from any thread run on the
// user-interface thread, one at a time and in queue order, when the Qt event
// loop gets to it. The recursion counter is above 0 while the queue is being
// drained (above 1 when a functor's work drains it again, e.g. from a modal
// dialog's loop): user-interface operations that find it above 0 queue
// their work instead of doing it, and a queued functor that finds it above 1
// queues itself again.
#include <zylib/exec/GenericFunctor.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class DelayedAppInterfaceOperations {
public:
    static DelayedAppInterfaceOperations &the();

    // Queues `f`. `sync`: the functor takes part in SyncAll/FunctorThreadSync
    // waits. Logs at level 7 "Adding Functor %x to UI queue." (with " No sync
    // to this functor!" when not synchronised) under `source` and `line`.
    void delayOperation(GenericFunctor *f, bool sync = true, const char *source = nullptr, int line = 0);
    void delayOperation(const SmartPtr<GenericFunctor> &f, bool sync = true, const char *source = nullptr,
                        int line = 0)
    {
        delayOperation(f.get(), sync, source, line);
    }

    int getRecursionCounter() const { return m_recursion.load(); }
    // Runs the functors that were queued when it was called (on the
    // user-interface thread only; elsewhere it does nothing and answers -1).
    // Returns how many ran.
    int processQueue();
    int pendingCount() const;
    // Drops every queued functor (at exit).
    void clear();

    // Raises the recursion counter for a scope (a user-interface operation
    // that must not be entered again while it runs).
    class RecursionGuard {
    public:
        RecursionGuard();
        ~RecursionGuard();
        RecursionGuard(const RecursionGuard &) = delete;
        RecursionGuard &operator=(const RecursionGuard &) = delete;
    };

    // Waits until `f` ran, at most `timeout`. On the user-interface thread
    // it drains the queue instead of blocking; elsewhere it waits with this
    // thread's model locks released. True when it ran.
    bool waitFor(GenericFunctor *f, std::chrono::milliseconds timeout);

    // Posts a wake-up to the event loop when functors are pending (called
    // when the application object appears).
    void wake();

private:
    DelayedAppInterfaceOperations() = default;
    void leaveRecursion();
    mutable std::mutex m_mutex;
    std::deque<SmartPtr<GenericFunctor>> m_queue;
    std::atomic<int> m_recursion{0};
    std::atomic<bool> m_wakePosted{false};
};

// The program's user-interface queue.
DelayedAppInterfaceOperations &getDelayedOperations();

} // namespace Zyv4m8p0i23502t0
