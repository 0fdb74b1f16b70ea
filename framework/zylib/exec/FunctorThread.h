#pragma once
// A worker thread with its own functor queue (the model execution thread of
// a context, channel dispatch threads, ...). Functors run in queue order.
// The thread stops cooperatively; stop() waits a bounded time.
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <zybase/String.h>

#include <chrono>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelContext;

class FunctorThread {
public:
    explicit FunctorThread(const String &name = String());
    // Stops the thread (see stop).
    ~FunctorThread();
    FunctorThread(const FunctorThread &) = delete;
    FunctorThread &operator=(const FunctorThread &) = delete;

    // False after stop().
    bool queue(GenericFunctor *f, bool sync = true);
    bool addFunctorToQueue(GenericFunctor *f, bool sync = true) { return queue(f, sync); }
    bool queue(const SmartPtr<GenericFunctor> &f, bool sync = true) { return queue(f.get(), sync); }
    // Drops the pending functors, lets the running one finish and joins,
    // waiting at most `timeout`. A thread that does not finish in time is
    // left to end on its own (it is never killed). True when it ended.
    bool stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool isCurrentThread() const;
    ThreadId threadId() const;
    int pendingCount() const;
    const String &getName() const { return m_name; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    String m_name;
};

// Runs `f` on a new FunctorThread of its own, for work that must leave the
// calling thread when no other thread serves it. The thread is stopped
// once its work is done (by a later spawn, or at the process's end, with
// the bounded wait of stop). False when `f` is null.
bool spawnFunctorThread(GenericFunctor *f, const String &name = String(u"Spawned"));
// Spawned threads whose work has not ended yet (tests).
int spawnedFunctorThreadsBusy();

// Waits, at the end of its scope, for the synchronised functors that the
// calling thread queued during the scope (to the user-interface queue or to
// functor threads). On the user-interface thread the queue is drained right
// there; elsewhere the wait releases this thread's model locks and is
// bounded by `timeout`. With `forced` it also waits for everything that was
// queued to the user-interface queue before.
class FunctorThreadSync {
public:
    explicit FunctorThreadSync(bool forced = false,
                               std::chrono::milliseconds timeout = std::chrono::seconds(60));
    ~FunctorThreadSync();
    FunctorThreadSync(const FunctorThreadSync &) = delete;
    FunctorThreadSync &operator=(const FunctorThreadSync &) = delete;
    // Waits now; true when everything ran within the time-out.
    bool sync();
    // Called by the queues.
    static void noteQueued(GenericFunctor *f);

private:
    FunctorThreadSync *m_outer;
    bool m_forced;
    std::chrono::milliseconds m_timeout;
    std::vector<SmartPtr<GenericFunctor>> m_queued;
};

// FunctorThreadSync for the work of one model context. Before it closes it
// also lets the context's running actions end: everything queued to the
// context's execution thread until then, by any thread, has run (bounded
// by the time-out; the wait releases this thread's model locks, and on the
// user-interface thread that queue is served meanwhile).
class SyncAll : public FunctorThreadSync {
public:
    explicit SyncAll(bool forced = false, ModelContext *ctx = nullptr) : FunctorThreadSync(forced), m_ctx(ctx) {}
    ~SyncAll();
    ModelContext *getContext() const { return m_ctx; }

private:
    ModelContext *m_ctx;
};

} // namespace Zyv4m8p0i23502t0
