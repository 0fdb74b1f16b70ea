/*
 * Tests work queues across threads: FunctorThread, which runs functors on its own thread, and the
 * sync scopes, which wait for operations queued for the user-interface thread. The test thread
 * plays the user-interface thread. Where a worker waits for it, the test must keep pumping before
 * it joins, or neither side would move on. Shared flags are atomic, and the waits have time limits
 * so that most faults show up as failed checks rather than hangs.
 */
#include "Pump.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <mutex>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

// Since work runs in order, waiting for one extra functor queued last proves that the 100 before
// it are done, so the results can be compared.
TEST(ZyLibFunctorThread, RunsInOrderOnItsThreadAndStops)
{
    FunctorThread t(u"worker");
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> offThread{0};
    for (int i = 0; i < 100; ++i)
        t.queue(makeFunctor([&, i] {
            if (!t.isCurrentThread())
                ++offThread;
            std::lock_guard<std::mutex> g(m);
            order.push_back(i);
        }));
    SmartPtr<GenericFunctor> last = makeFunctor([] {});
    t.queue(last);
    ASSERT_TRUE(last->waitDone(10s));
    EXPECT_EQ(offThread.load(), 0);
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(t.stop(10s));
    EXPECT_FALSE(t.queue(makeFunctor([] {}))); // refused after stop
}

// One functor is held at a gate while ten more wait behind it, which makes sure that the stop
// finds work still pending.
TEST(ZyLibFunctorThread, StopDropsPendingWork)
{
    FunctorThread t(u"slow");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<int> ran{0};
    t.queue(makeFunctor([&, gate] {
        started = true;
        gate.wait();
    }));
    for (int i = 0; i < 10; ++i)
        t.queue(makeFunctor([&] { ++ran; }));
    // Without this wait the stop could come before the first functor runs, and then it would have
    // nothing to wait for and the 20 ms check would fail.
    while (!started)
        std::this_thread::yield();
    // The running functor holds the thread: the stop's wait is bounded.
    EXPECT_FALSE(t.stop(20ms));
    // The running functor finishes; the queued ones never run.
    release.set_value();
    EXPECT_TRUE(t.stop(10s));
    EXPECT_EQ(ran.load(), 0);
}

// The count is still 0 inside the scope and 1 right after it, so the scope's end is what runs the
// work.
TEST(ZyLibSyncAll, UiThreadRunsQueuedWorkAtScopeEnd)
{
    auto &queue = getDelayedOperations();
    int ran = 0;
    {
        SyncAll sync(false, nullptr);
        queue.delayOperation(makeFunctor([&] { ++ran; }));
        EXPECT_EQ(ran, 0);
    }
    EXPECT_EQ(ran, 1); // synchronously, without returning to the event loop
}

// The worker holds the model lock while the queued work wants it too. That work can succeed only
// if the wait gives the lock up.
TEST(ZyLibSyncAll, WorkerWaitsWithModelLockReleased)
{
    const int id = Models::instance()->newContext(u"sync", false, true);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    std::atomic<bool> uiRan{false};
    std::atomic<bool> workerDone{false};
    std::atomic<int> depthAfter{-1};
    std::thread worker([&] {
        AllocMain lock(true, ctx);
        {
            FunctorThreadSync sync(false, 20s);
            // The user-interface work needs the same lock.
            getDelayedOperations().delayOperation(makeFunctor([&] {
                AllocMain l(ctx.get(), 10s);
                uiRan = l.isHeld();
            }));
        }
        // Read while the worker's own lock is still in scope, so 1 means that the wait restored
        // exactly one hold.
        depthAfter = ctx->lockCount();
        workerDone = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return workerDone.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(uiRan.load());
    EXPECT_EQ(depthAfter.load(), 1); // retaken after the wait
    Models::instance()->rmContext(id);
}

TEST(ZyLibSyncAll, ForcedWorkerSyncWaitsForEarlierUnsyncedWork)
{
    std::atomic<bool> syncEnded{false};
    std::atomic<int> earlierRuns{0};
    std::atomic<bool> ranBeforeSyncEnded{false};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        // Queued outside the scope and without sync: only `forced` covers it.
        getDelayedOperations().delayOperation(makeFunctor([&] {
            // Notes the order at the moment of running; looking at the flag after the join would
            // find it true in either case.
            ranBeforeSyncEnded = !syncEnded.load();
            ++earlierRuns;
        }), false);
        {
            FunctorThreadSync sync(true, 20s);
        }
        syncEnded = true;
        workerDone = true;
    });
    // Also waits for the earlier work itself, which refers to local variables and must not run
    // after the test has returned.
    EXPECT_TRUE(pumpUntil([&] { return workerDone.load() && earlierRuns.load() == 1; }, 30s));
    worker.join();
    EXPECT_TRUE(ranBeforeSyncEnded.load());
}

TEST(ZyLibSyncAll, WorkQueuedByTheWorkWaitedForIsWaitedForAtTheScopesEnd)
{
    // On the user-interface thread the wait runs the queue itself, and what
    // runs there queues more into the same scope.
    std::vector<int> ran;
    {
        FunctorThreadSync sync(false, 20s);
        getDelayedOperations().delayOperation(makeFunctor([&] {
            ran.push_back(0);
            for (int i = 1; i <= 8; ++i)
                getDelayedOperations().delayOperation(makeFunctor([&ran, i] { ran.push_back(i); }));
        }));
        // The explicit sync covers only what was queued when it began, so just the 0 is there. The
        // eight functors queued by that work run when the scope ends, in their order.
        EXPECT_TRUE(sync.sync());
        EXPECT_EQ(ran, std::vector<int> {0});
    }
    EXPECT_EQ(ran, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
