/*
 * Tests the queue that carries functors from any thread to the user-interface thread, where they
 * run as the event loop turns. Workers or the test itself queue work, pumpUntil() keeps the loop
 * going, and counters or logs written by the functors show where, when and in what order they ran.
 * The tests share one queue, so some first drain it to start from a known state. Model lock,
 * recursion counter, bounded waits and exceptions are each checked against that flow.
 */
#include "Pump.h"

#include <zylib/exec/ActionFunctor.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/RootObject.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <zybase/Log.h>

#include "ScopedContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

// Several workers queue functors while taking and releasing the model lock;
// each functor takes the lock on the user-interface thread when it runs.
TEST(ZyLibUiQueue, WorkersQueueUnderModelLockEveryFunctorRunsOnceInOrderOnUiThread)
{
    ScopedContext c(u"queue");
    constexpr int kWorkers = 6;
    constexpr int kPerWorker = 200;
    auto &queue = getDelayedOperations();
    const ThreadId ui = MainThreadIdContainer::getMainThreadID();

    std::mutex orderMutex;
    std::vector<int> queuedOrder; // global sequence numbers in queue order
    std::vector<int> ranOrder;
    std::map<int, int> runs;
    std::atomic<int> wrongThread{0};
    std::atomic<int> lockFailures{0};
    std::atomic<bool> stopWaiters{false};

    // Each worker takes the model lock before orderMutex, and the functors do the same on the
    // user-interface thread. Reversing the order on one side could make the two wait for each
    // other.
    auto worker = [&](int w) {
        for (int i = 0; i < kPerWorker; ++i) {
            // Hold the model lock around some of the queueing, nested at times.
            AllocMain lock(true, c.ctx);
            std::unique_ptr<AllocMain> nested;
            // Every third round, starting with round 0, holds the lock twice.
            if (i % 3 == 0)
                nested = std::make_unique<AllocMain>(true, c.ctx);
            // Kept locked across both the numbering and the queueing. Without that, another worker
            // could queue between the two steps, and the sequence numbers would no longer give the
            // queue order that ranOrder is compared with.
            std::unique_lock<std::mutex> g(orderMutex);
            const int seq = int(queuedOrder.size());
            queuedOrder.push_back(seq);
            queue.delayOperation(makeFunctor([&, seq] {
                if (getCurrentThreadId() != ui)
                    ++wrongThread;
                AllocMain work(c.ctx.get(), 10s); // the workers never wait while holding it
                if (!work.isHeld())
                    ++lockFailures;
                std::lock_guard<std::mutex> g2(orderMutex);
                ranOrder.push_back(seq);
                ++runs[seq];
            }), true);
            // Must be released before the wait below: functors already queued need orderMutex to
            // finish, so waiting with it held would stall the user-interface thread.
            g.unlock();
            // True for rounds 49, 99, 149 and 199, so each of the 6 workers waits four times.
            if (i % 50 == 49) {
                // A bounded wait for the user-interface thread while holding
                // the lock must not deadlock: the wait gives the lock up.
                SmartPtr<GenericFunctor> f = makeFunctor([] {});
                queue.delayOperation(f);
                // Brings the thread down to one hold, which the lock count of 1 below relies on.
                // Of the waiting rounds only 99 is divisible by 3 and has a nested hold to drop.
                nested.reset();
                EXPECT_TRUE(queue.waitFor(f.get(), 20s)) << "worker " << w;
                // The wait gives the lock up for a time, so these two lines check that it was
                // taken again, with the same single hold, before waitFor() returned.
                EXPECT_TRUE(lock.isHeld());
                EXPECT_EQ(c.ctx->lockCount(), 1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back(worker, w);
    // 6 times 200 gives 1200 numbered functors. The empty ones that the workers wait for don't
    // enter ranOrder and are not counted.
    const int total = kWorkers * kPerWorker;
    // This thread has to pump while the workers are still running, because their waits are
    // answered only by functors that run here. Joining them first would leave those waits to time
    // out.
    const bool allRan = pumpUntil([&] {
        std::lock_guard<std::mutex> g(orderMutex);
        return int(ranOrder.size()) == total;
    }, 60s);
    stopWaiters = true;
    // Joined before the first ASSERT, since a failed one returns from the test, and destroying a
    // thread that is still joinable ends the program.
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(allRan);
    // The last number is recorded before its functor has returned, so the queue gets a moment to
    // finish before its effects are checked.
    pumpUntil([&] { return queue.pendingCount() == 0; }, 5s);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(lockFailures.load(), 0);
    EXPECT_EQ(ranOrder, queuedOrder);
    for (auto &r : runs)
        EXPECT_EQ(r.second, 1) << r.first;
    EXPECT_EQ(c.ctx->lockCount(), 0);
}

TEST(ZyLibUiQueue, ActionRedeliveredOnUiThreadWithItsInfos)
{
    ScopedContext c(u"queue");
    SmartPtr<Object> obj(new Object);
    obj->setName(u"target");
    c.ctx->getRoot()->addChild(obj.get());
    std::atomic<int> calls{0};
    std::atomic<bool> onUi{false}, locked{false};
    String path;
    // The reaction refers to locals declared above it. reg is destroyed before them and removes
    // the reaction, so it can't be called with dead references.
    ActionRegistration reg(AttrStrings::Import, Object::Class(), [&](Object &o, Attribute &a, Observer *) {
        onUi = MainThreadIdContainer::isMainThread();
        locked = c.ctx->lockCount() > 0;
        if (auto *m = a.lookupNotifyInfo<InfoStringMap>())
            path = m->getInfo(u"path");
        ++calls;
        return int(Action::Done);
    });
    SmartPtr<InfoStringMap> info(new InfoStringMap);
    info->setInfo(u"path", u"/data/in.xyz");
    // This thread sits in join() until the worker ends and can't run the reaction meanwhile. The
    // delivery must therefore only queue the work; it happens in the pumping below.
    std::thread([&] { ActionFunctor::deliverOnUiThread(obj.get(), AttrStrings::Import, {SmartPtr<ObserverInfo>(info.get())}); }).join();
    ASSERT_TRUE(pumpUntil([&] { return calls.load() == 1; }, 10s));
    EXPECT_TRUE(onUi.load());
    EXPECT_TRUE(locked.load());
    EXPECT_EQ(path, String(u"/data/in.xyz"));
    EXPECT_TRUE(obj->actionAttr()->notifyInfos().empty());
}

TEST(ZyLibUiQueue, BoundedWaitForWorkThatNeverRunsReturns)
{
    // A functor that was never queued: both kinds of waiter give up in time.
    SmartPtr<GenericFunctor> never = makeFunctor([] {});
    // Here the waiter is the user-interface thread itself, and below it is a worker. result starts
    // as true so that the final false can only come from waitFor().
    EXPECT_FALSE(getDelayedOperations().waitFor(never.get(), 30ms));
    std::atomic<bool> result{true};
    std::thread t([&] { result = getDelayedOperations().waitFor(never.get(), 30ms); });
    t.join();
    EXPECT_FALSE(result.load());
}

TEST(ZyLibUiQueue, RecursionCounterAndRequeueAfterNesting)
{
    auto &queue = getDelayedOperations();
    // Work left over from an earlier test would otherwise run inside the nested drain below.
    pumpUntil([&] { return queue.pendingCount() == 0; }, 5s);
    std::vector<std::string> log;
    int innerSeen = -1;
    std::atomic<int> deferredRuns{0};
    SmartPtr<GenericFunctor> deferred;
    // A functor that, like user-interface work, hands itself to the queue
    // again while it finds the counter above 1.
    deferred = makeFunctor([&] {
        // The counter is 1 for a functor run straight from the loop. Inside outer's processQueue()
        // it is 2, so deferred queues itself again and returns; on a later turn it finds 1 and
        // does its work.
        if (queue.getRecursionCounter() > 1) {
            log.push_back("requeued");
            queue.delayOperation(deferred);
            return;
        }
        log.push_back("deferred");
        ++deferredRuns;
    });
    SmartPtr<GenericFunctor> outer = makeFunctor([&] {
        log.push_back("outer");
        queue.delayOperation(deferred);
        // A nested drain (a modal dialog's loop) runs what is queued.
        queue.processQueue();
        // Back to 1 after the nested drain: only the run of outer itself is still counted.
        innerSeen = queue.getRecursionCounter();
        log.push_back("outer end");
    });
    EXPECT_EQ(queue.getRecursionCounter(), 0);
    queue.delayOperation(outer);
    ASSERT_TRUE(pumpUntil([&] { return deferredRuns.load() == 1; }, 10s));
    EXPECT_EQ(innerSeen, 1);
    // "requeued" appears just once, so the nested drain didn't pick up the functor again after it
    // had put itself back, which would have looped for ever.
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "requeued", "outer end", "deferred"}));
    EXPECT_EQ(queue.getRecursionCounter(), 0);
    EXPECT_TRUE(deferred->isDone());
    {
        DelayedAppInterfaceOperations::RecursionGuard guard;
        EXPECT_EQ(queue.getRecursionCounter(), 1);
    }
}

TEST(ZyLibUiQueue, WorkQueuedInsideNestedGuardsRunsAfterThem)
{
    auto &queue = getDelayedOperations();
    pumpUntil([&] { return queue.pendingCount() == 0; }, 5s);
    std::atomic<int> runs{0};
    {
        DelayedAppInterfaceOperations::RecursionGuard outer;
        DelayedAppInterfaceOperations::RecursionGuard inner;
        // Queued at a counter of 2, with no further call to the queue after the guards end. The
        // work must still get its turn from the event loop and not be forgotten.
        queue.delayOperation(makeFunctor([&] { ++runs; }));
    }
    EXPECT_EQ(queue.getRecursionCounter(), 0);
    EXPECT_TRUE(pumpUntil([&] { return runs.load() == 1; }, 5s));
}

TEST(ZyLibUiQueue, LogLinesAndFailingWork)
{
    const int oldLevel = Log::level();
    Log::setLevel(7);
    std::mutex m;
    std::vector<std::pair<QString, QString>> lines;
    // Keeps only level 7 lines, the level set above. The mutex is there because a line may be
    // logged from another thread.
    const int sink = Log::addSink([&](int level, const QString &source, int, const QString &text) {
        if (level == 7) {
            std::lock_guard<std::mutex> g(m);
            lines.emplace_back(source, text);
        }
    });
    ExceptionList reported;
    ExceptionManager::the().setReporter([&](const ExceptionList &l) { reported.insert(reported.end(), l.begin(), l.end()); });

    auto &queue = getDelayedOperations();
    std::atomic<int> after{0};
    SmartPtr<GenericFunctor> bad = makeFunctor([] { SmartPtr<Exception>(new Exception(99))->raise(); });
    SmartPtr<GenericFunctor> good = makeFunctor([&] { ++after; });
    // The failing functor goes in first, so the run of good also shows that the exception didn't
    // stop the queue.
    queue.delayOperation(bad, true, "AppDoc", 812);
    queue.delayOperation(good, false);
    ASSERT_TRUE(pumpUntil([&] { return after.load() == 1; }, 10s));
    // The sink and the reporter refer to locals of this test and are registered globally, so they
    // are taken out here and the old level is put back.
    Log::removeSink(sink);
    Log::setLevel(oldLevel);
    ExceptionManager::the().setReporter(nullptr);

    const QString hexBad = QString::number(quintptr(bad.get()), 16);
    const QString hexGood = QString::number(quintptr(good.get()), 16);
    std::lock_guard<std::mutex> g(m);
    ASSERT_GE(lines.size(), 2u);
    // Only the last two lines are compared, as other level 7 lines may come before them. The line
    // for bad carries the source name given to delayOperation(), and both texts contain the
    // functor's address in hexadecimal.
    EXPECT_EQ(lines[lines.size() - 2].first, QStringLiteral("AppDoc"));
    EXPECT_EQ(lines[lines.size() - 2].second, QStringLiteral("Adding Functor %1 to UI queue.").arg(hexBad));
    EXPECT_EQ(lines.back().second,
              QStringLiteral("Adding Functor %1 to UI queue. No sync to this functor!").arg(hexGood));
    // The raised exception was reported; the queue went on.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]->getCode(), 99);
}

} // namespace
