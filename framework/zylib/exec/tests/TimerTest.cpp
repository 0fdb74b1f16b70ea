/*
 * Checks timers that fire on the user-interface thread, timers that expire on a thread of their
 * own, and handlers called when the event loop is idle. The first and last kind need the loop to
 * turn, so those tests call pumpUntil() and watch a counter or flag that the callback changes. The
 * thread-safe timer needs no pumping; its test steers expire() through a mutex and a condition
 * variable.
 */
#include "Pump.h"

#include <zylib/exec/IdleManager.h>
#include <zylib/exec/Timer.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

TEST(ZyLibTimer, FiresOnUiThreadEvenWhenScheduledElsewhere)
{
    SmartPtr<Timer> t(new Timer(1, false));
    std::atomic<int> fired{0};
    std::atomic<bool> onUi{false};
    t->setCallback([&] {
        onUi = MainThreadIdContainer::isMainThread();
        ++fired;
    });
    // The scheduling thread has already ended when the loop starts to turn, so the shot can't
    // depend on that thread or on an event loop in it.
    std::thread([&] { t->schedule(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return fired.load() == 1; }, 10s));
    EXPECT_TRUE(onUi.load());
    EXPECT_FALSE(t->isScheduled());
    EXPECT_EQ(t->refCount(), 1); // the self-reference went with the shot
}

TEST(ZyLibTimer, UnscheduledTimerDoesNotFire)
{
    SmartPtr<Timer> t(new Timer(1, true));
    int fired = 0;
    t->setCallback([&] { ++fired; });
    t->schedule();
    t->unschedule();
    // A second timer that fires later proves the loop ran past the first.
    SmartPtr<Timer> probe(new Timer(5, false));
    bool probed = false;
    probe->setCallback([&] { probed = true; });
    probe->schedule();
    ASSERT_TRUE(pumpUntil([&] { return probed; }, 10s));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(t->refCount(), 1);
}

TEST(ZyLibThreadSafeTimer, ExpiresOnTimerThreadAndUnscheduleWaitsForRunningExpire)
{
    struct Probe : ThreadSafeTimer {
        std::mutex m;
        std::condition_variable cv;
        int count = 0;
        bool inExpire = false;
        bool go = false;
        std::thread::id thread;
        // Stays inside the callback until the test sets go, for at most 10 seconds. The wait
        // releases m, which lets the test thread see inExpire and later set go; both directions
        // share the one condition variable.
        void expire() override
        {
            std::unique_lock<std::mutex> g(m);
            thread = std::this_thread::get_id();
            ++count;
            inExpire = true;
            cv.notify_all();
            cv.wait_for(g, 10s, [&] { return go; });
            inExpire = false;
        }
    };
    SmartPtr<Probe> p(new Probe);
    p->setInterval(1);
    p->setRepeating(true);
    p->schedule();
    {
        std::unique_lock<std::mutex> g(p->m);
        ASSERT_TRUE(p->cv.wait_for(g, 10s, [&] { return p->inExpire; }));
        EXPECT_NE(p->thread, std::this_thread::get_id());
    }
    std::atomic<bool> unscheduled{false};
    std::thread u([&] {
        p->unschedule();
        unscheduled = true;
    });
    // unschedule() waits while expire() runs.
    {
        std::lock_guard<std::mutex> g(p->m);
        // This thread holds m and go is still false, so expire() can't leave its wait. The check
        // therefore holds whether or not the other thread has reached unschedule() yet.
        EXPECT_FALSE(unscheduled.load());
        p->go = true;
        p->cv.notify_all();
    }
    u.join();
    EXPECT_TRUE(unscheduled.load());
    EXPECT_FALSE(p->isScheduled());
    std::lock_guard<std::mutex> g(p->m);
    // go stays true, so a further expiry of this repeating timer would pass straight through;
    // after unschedule() has returned, none may be in progress.
    EXPECT_FALSE(p->inExpire);
}

TEST(ZyLibIdle, HandlersRunWhenTheLoopIsIdle)
{
    struct Handler : IdleHandler {
        int calls = 0;
        bool wantMore = true;
        bool onIdle() override
        {
            ++calls;
            EXPECT_TRUE(MainThreadIdContainer::isMainThread());
            return ++calls < 6 && wantMore;
        }
    } h;
    h.registerAtIdleManager();
    // Asking for more keeps the loop turning without other events.
    ASSERT_TRUE(pumpUntil([&] { return h.calls >= 6; }, 10s));
    h.unregisterAtIdleManager();
    // The count is taken after unregistering, and one more round of events must leave it
    // unchanged.
    const int after = h.calls;
    QCoreApplication::processEvents();
    EXPECT_EQ(h.calls, after);
}

} // namespace
