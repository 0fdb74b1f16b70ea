// Moving work between threads: the nested-lock and user-interface tests,
// re-delivered notifications and spawned functor threads.
#include <zylib/exec/ActionFunctor.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

#include "ScopedContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

template <typename F>
auto onWorker(F fn)
{
    return std::async(std::launch::async, fn).get();
}

// Records each call: thread, lock state and the info it saw.
class RecordingObserver : public Observer {
public:
    // changed and source are kept as plain pointers for comparison only; a Call doesn't keep
    // either object alive.
    struct Call {
        std::thread::id thread;
        Observer *changed;
        Observer *source;
        bool nested;
        bool sawInfo;
    };
    // Runs on whichever thread delivers the notification. It takes the model lock first and
    // m_mutex second, while waitCalls() and calls() take m_mutex alone, so a test thread waiting
    // here never blocks the delivery through the model lock.
    int changedNotify(Observer *changed, Observer *source) override
    {
        AllocMain lock(true); // the observer's own hold
        std::lock_guard<std::mutex> g(m_mutex);
        // isNested() is asked of the hold taken just above, so it is true only if the delivering
        // thread already held the lock on entry. The info is looked up during the call because it
        // may be detached as soon as the delivery is over.
        m_calls.push_back({std::this_thread::get_id(), changed, source, lock.isNested(),
                           changed->lookupNotifyInfo<InfoString>() != nullptr});
        m_cv.notify_all();
        return Done;
    }
    // Returns true once at least n calls are recorded and false after 30 seconds, so a lost
    // notification fails the test instead of hanging it. A true answer can come while
    // changedNotify() is still returning on the other thread.
    bool waitCalls(size_t n)
    {
        std::unique_lock<std::mutex> g(m_mutex);
        return m_cv.wait_for(g, 30s, [&] { return m_calls.size() >= n; });
    }
    // Hands out a copy made under the mutex, so the caller can check it without locking while
    // further calls arrive.
    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
};

} // namespace

TEST(ZyLibHandOff, NestedLockTestHoldsOnlyForASecondHoldOfThisThread)
{
    ScopedContext c(u"handoff");
    EXPECT_FALSE(isModelLockNested());
    {
        AllocMain outer(true);
        EXPECT_FALSE(isModelLockNested()); // the caller's own hold only
        {
            AllocMain inner(true);
            EXPECT_TRUE(isModelLockNested());
            // Another thread holding nothing is never nested, even while
            // this one holds the lock twice.
            EXPECT_FALSE(onWorker([] { return isModelLockNested(); }));
        }
        EXPECT_FALSE(isModelLockNested());
    }
    // The user-interface test: any worker, or the main thread inside a
    // nested lock.
    ASSERT_TRUE(MainThreadIdContainer::isMainThread());
    EXPECT_FALSE(needsUiThreadHandOff());
    EXPECT_TRUE(onWorker([] { return needsUiThreadHandOff(); }));
    // The holds of the block above are gone by now, so this thread starts again from none. The
    // second hold is what turns the answer for the main thread from false to true.
    AllocMain outer(true);
    AllocMain inner(true);
    EXPECT_TRUE(needsUiThreadHandOff());
}

TEST(ZyLibHandOff, ReDeliveredNotificationRunsOnTheReceivingThreadWithItsInfosAndOneHold)
{
    ScopedContext c(u"handoff");
    SmartPtr<Object> obj(new Object);
    SmartPtr<RecordingObserver> observer(new RecordingObserver);
    StringAttr *notice = obj->noticeAttr();
    SmartPtr<ObserverInfo> info(new InfoString(String(u"why")));
    SmartPtr<GenericFunctor> f;
    {
        AllocMain lock(true);
        // The info is attached only while the functor is being built and is removed before the
        // functor is queued. If the observer sees it later, it must have come with the functor and
        // not from the attribute's own state.
        notice->addNotifyInfo(info.get());
        f = new ActionFunctor(notice, observer.get(), obj.get(), notice->notifyInfos(), c.ctx.get());
        notice->removeNotifyInfo(info.get(), true);
    }
    FunctorThread thread(String(u"receiver"));
    ASSERT_TRUE(thread.addFunctorToQueue(f.get()));
    ASSERT_TRUE(observer->waitCalls(1));
    // waitCalls() is satisfied from inside changedNotify(), before the functor has finished.
    // Waiting for the functor itself is needed before the last check, which expects the infos to
    // be detached again.
    ASSERT_TRUE(f->waitDone(30s));
    const auto calls = observer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].changed, notice);
    EXPECT_EQ(calls[0].source, obj.get());
    EXPECT_FALSE(calls[0].nested); // the re-delivered call is no nested one
    EXPECT_TRUE(calls[0].sawInfo);
    AllocMain lock(true);
    EXPECT_TRUE(notice->notifyInfos().empty()); // taken off again
}

TEST(ZyLibHandOff, SpawnedThreadRunsItsWorkElsewhereAndEnds)
{
    // The promise carries the id of the executing thread back. It lives on this stack and the
    // functor refers to it, so the test has to outlast the functor's work.
    std::promise<std::thread::id> ran;
    auto where = ran.get_future();
    SmartPtr<GenericFunctor> f = makeFunctor([&] { ran.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(spawnFunctorThread(f.get()));
    ASSERT_EQ(where.wait_for(30s), std::future_status::ready);
    EXPECT_NE(where.get(), std::this_thread::get_id());
    // The promise is set within the functor, so a ready future doesn't mean that the functor has
    // ended. The busy count is read only after this wait.
    ASSERT_TRUE(f->waitDone(30s));
    EXPECT_EQ(spawnedFunctorThreadsBusy(), 0);
    EXPECT_FALSE(spawnFunctorThread(nullptr));
}

TEST(ZyLibHandOff, DestroyedObserverLeavesEveryAttributeItWatched)
{
    ScopedContext c(u"handoff");
    SmartPtr<Object> a(new Object), b(new Object);
    SmartPtr<RecordingObserver> observer(new RecordingObserver);
    a->noticeAttr()->addObserver(observer.get(), 10);
    a->actionAttr()->addObserver(observer.get(), 10);
    b->noticeAttr()->addObserver(observer.get(), 50, 0, true);
    // Drops the test's only reference. For the counts below to reach 0, the three registrations,
    // spread over two objects, must not keep the observer alive, and its end must remove each of
    // them.
    observer = nullptr;
    EXPECT_EQ(a->noticeAttr()->numObservers(), 0);
    EXPECT_EQ(a->actionAttr()->numObservers(), 0);
    EXPECT_EQ(b->noticeAttr()->numObservers(), 0);
    a->postNotice(AttrStrings::ChildrenChanged); // reaches nobody freed
    b->postNotice(AttrStrings::ChildrenChanged);
}
