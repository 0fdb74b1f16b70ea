/*
 * Exercises the per-context main lock, the lock on point data and the registry of contexts. Lock
 * tests make a context of their own, nest or release locks on it, and let a second thread try the
 * same lock, since a second request on one thread merely nests. The point-data lock runs against a
 * fake target with simulated time, so its time-outs cost no real waiting. Models is one shared
 * registry, so contexts and observers added here have to be taken out again before a test ends.
 */
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

// A fresh context for one test, removed at the end.
struct ScopedContext {
    // The id must be declared before ctx: members are initialised in order of declaration, and ctx
    // is looked up with the id.
    int id;
    SmartPtr<ModelContext> ctx;
    explicit ScopedContext(bool makeCurrent = true)
        : id(Models::instance()->newContext(u"test", makeCurrent, true)), ctx(Models::instance()->context(id))
    {
    }
    ~ScopedContext() { Models::instance()->rmContext(id); }
};

// Runs `fn` on another thread and answers its result, waiting at most 10 s.
template <typename F>
auto onOtherThread(F fn)
{
    // The async policy is needed. Under the default policy fn might be deferred and run on the
    // calling thread, where a lock would nest instead of being refused.
    auto fut = std::async(std::launch::async, fn);
    EXPECT_EQ(fut.wait_for(10s), std::future_status::ready);
    return fut.get();
}

TEST(ZyLibAllocMain, NoContextHoldsNothing)
{
    // An id of -1 asks for the current context, so the current one is cleared first to make the
    // lookup come back empty.
    Models::instance()->setCurrent(-1);
    SmartPtr<ModelContext> none = Models::instance()->context(-1);
    EXPECT_FALSE(none);
    AllocMain lock(true, none);
    EXPECT_FALSE(lock.isHeld());
    EXPECT_FALSE(lock.isNested());
    AllocMain *heap = new AllocMain(true, none);
    // The pointer is taken by reference and set to null, which makes the second call harmless.
    deleteAllocMain(heap);
    EXPECT_EQ(heap, nullptr);
    deleteAllocMain(heap); // null does nothing
}

// The depth goes 1 with outer, 2 with inner, 0 while released, back to 2, then 1 when inner ends
// and 0 after the release. The locks are declared after c, so they end before the context is
// removed.
TEST(ZyLibAllocMain, DepthNestingAndRelease)
{
    ScopedContext c;
    AllocMain outer(true, c.ctx);
    ASSERT_TRUE(outer.isHeld());
    EXPECT_FALSE(outer.isNested());
    {
        AllocMain inner(true, c.ctx);
        EXPECT_TRUE(inner.isNested());
        EXPECT_EQ(c.ctx->lockCount(), 2);
        // Another thread cannot take it now.
        EXPECT_FALSE(onOtherThread([&] { return AllocMain(false, c.ctx).isHeld(); }));
        {
            // Every level is given up, so the other thread gets it.
            ReleaseAllocMain released(inner);
            EXPECT_EQ(c.ctx->lockCount(), 0);
            EXPECT_TRUE(onOtherThread([&] { return AllocMain(false, c.ctx).isHeld(); }));
        }
        // The end of the releasing scope takes back as many levels as it gave up; otherwise inner
        // and outer would believe they hold a lock that is free.
        EXPECT_EQ(c.ctx->lockCount(), 2);
    }
    EXPECT_EQ(c.ctx->lockCount(), 1);
    outer.release();
    EXPECT_EQ(c.ctx->lockCount(), 0);
    EXPECT_TRUE(outer.lock(false));
}

TEST(ZyLibAllocMain, AllContextsWithoutDeadlock)
{
    ScopedContext a(false), b(false);
    // Another thread holds b and wants a; this thread holds a and asks for
    // all. The all-lock gives a back while it waits, so both finish.
    std::atomic<bool> otherHoldsB{false};
    AllocMain holdA(true, a.ctx);
    auto other = std::async(std::launch::async, [&] {
        AllocMain holdB(true, b.ctx);
        otherHoldsB = true;
        AllocMain wantA(a.ctx.get(), 10s);
        return wantA.isHeld();
    });
    // Waits until b is really taken. Without this the main thread could have all locks before the
    // other thread starts, and nothing would be contended.
    while (!otherHoldsB)
        std::this_thread::yield();
    holdA.release(); // a taker of all locks holds nothing single meanwhile
    {
        AllocMainAll all;
        // Other contexts may be registered at this time, so the number is checked as a lower
        // bound.
        EXPECT_GE(all.numLocks(), 2);
        EXPECT_EQ(a.ctx->lockCount(), 1);
        EXPECT_EQ(b.ctx->lockCount(), 1);
    }
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_EQ(a.ctx->lockCount(), 0);
}

TEST(ZyLibAllocMain, BoundedWaitGivesUp)
{
    ScopedContext c;
    AllocMain mine(true, c.ctx);
    // The request has to come from another thread; on this one it would nest and succeed at once.
    EXPECT_FALSE(onOtherThread([&] { return AllocMain(c.ctx.get(), 20ms).isHeld(); }));
}

TEST(ZyLibMainThread, WorkerSeesUserInterfaceThread)
{
    const ThreadId ui = MainThreadIdContainer::getMainThreadID();
    ASSERT_NE(ui, 0u);
    EXPECT_EQ(ui, getCurrentThreadId());
    EXPECT_TRUE(MainThreadIdContainer::isMainThread());
    EXPECT_EQ(onOtherThread([] { return MainThreadIdContainer::getMainThreadID(); }), ui);
    EXPECT_FALSE(onOtherThread([] { return MainThreadIdContainer::isMainThread(); }));
}

// A point-data target whose lock is taken by "someone else" for a while.
struct FakePoints : PtDataLockTarget {
    double busyFor = 0;    // seconds the lock stays refused
    double clock = 0;      // simulated time
    int locks = 0, unlocks = 0;
    bool throwOnLock = false;
    // Grants at once whatever busyFor says, which stands for a blocking call that returns when the
    // lock is free. Mode 0 therefore succeeds with 9.0 although the time-out is 5.0.
    void lock(int) override { ++locks; }
    bool tryLock(int id) override
    {
        EXPECT_EQ(id, 1);
        if (clock < busyFor)
            return false;
        ++locks;
        return true;
    }
    void unlock(int) override { ++unlocks; }
    double waitForUnlock(int, double maxSeconds) override
    {
        const double step = maxSeconds < 0.25 ? maxSeconds : 0.25;
        clock += step;
        return step;
    }
};

TEST(ZyLibPtDataAccessLock, TimeoutTable)
{
    struct Case {
        double busy;
        int mode;
        bool locked;
        int error;
    } cases[] = {
        {0.0, 2, true, 0},
        {4.9, 2, true, 0},      // freed within 5.0 s
        {5.5, 2, false, 32769}, // refused past the time-out
        {1.0, 1, false, 32769}, // try once
        {9.0, 0, true, 0},      // wait mode blocks in the target
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.busy);
        FakePoints pts;
        pts.busyFor = c.busy;
        {
            PtDataAccessLock lock(&pts, c.mode, 5.0);
            EXPECT_EQ(lock.isLocked(), c.locked);
            EXPECT_EQ(lock.getErrorCode(), c.error);
            EXPECT_EQ(lock.lockId, 1);
            if (c.locked) {
                // Asking again while holding the lock answers false and takes no second level, so
                // the single unlock counted below stays correct.
                EXPECT_FALSE(lock.lock()); // already held
            }
        }
        // Only a held lock is unlocked, once.
        EXPECT_EQ(pts.unlocks, c.locked ? 1 : 0);
    }
    PtDataAccessLock defaults(nullptr);
    EXPECT_EQ(defaults.mode, 2);
    EXPECT_EQ(defaults.timeOut, 5.0);
    EXPECT_FALSE(defaults.isLocked());
    EXPECT_EQ(defaults.getErrorCode(), 0);
}

TEST(ZyLibModels, ContextRegistry)
{
    Models *m = Models::instance();
    EXPECT_EQ(m, Models::list);
    EXPECT_EQ(onOtherThread([] { return Models::instance(); }), m);
    std::vector<String> notices;
    struct Obs : Observer {
        std::vector<String> *n;
        int changedNotify(Observer *c, Observer *) override
        {
            // The cast is unchecked: it relies on the registry sending an attribute whose text is
            // the notice key.
            n->push_back(static_cast<Attribute *>(c)->getValueString());
            return Done;
        }
    } obs;
    obs.n = &notices;
    m->addObserver(&obs);
    int id = 0;
    {
        ScopedContext c;
        id = c.id;
        EXPECT_EQ(m->theID(), c.id);
        EXPECT_EQ(m->context(-1), c.ctx);
        EXPECT_EQ(m->theRoot(-1), c.ctx->getRoot());
        SmartPtr<Object> child(new Object);
        c.ctx->getRoot()->addChild(child.get());
        EXPECT_EQ(m->theContext(child.get()), c.ctx);
        c.ctx->setFilePath(u"/w/a.kvw");
        EXPECT_EQ(c.ctx->getFilePath(), String(u"/w/a.kvw"));
        EXPECT_FALSE(c.ctx->getProjectPath());
    }
    // The observer stays until the inner scope has removed its context, so that the ContextRemoved
    // notice is still seen. It must go before obs and the notices vector end.
    m->rmObserver(&obs);
    EXPECT_FALSE(m->context(id));
    EXPECT_EQ(m->theID(), -1);
    EXPECT_FALSE(m->rmContext(id));
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices.front(), AttrStrings::key(AttrStrings::ContextChanged));
    // Removal is searched for anywhere in the list, since other notices may lie between; just the
    // first one is tied to a position.
    EXPECT_NE(std::find(notices.begin(), notices.end(), AttrStrings::key(AttrStrings::ContextRemoved)), notices.end());
}

} // namespace
