// The point loader: its order (preferred owner, then visible, then first
// come), its states and progress in attributes 3 and 4, cancelling, retrying
// and a failing work that leaves the worker running.
#include <zylib/model/Attr.h>
#include <zylib/model/PointLoadHandler.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using namespace Zy;

namespace {

// Holds the worker inside a first work until opened, so requests queue up.
struct Gate {
    // Guards both flags. They share one condition variable, so each side waits on its own
    // predicate and ignores a wake-up meant for the other.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    PointLoadHandler::Work work()
    {
        // The work captures this Gate by pointer, so the Gate has to stay alive until the worker
        // has left the work.
        return [this](PointLoadHandler::Control &) {
            std::unique_lock l(m);
            entered = true;
            cv.notify_all();
            // Waiting gives up the lock, which lets waitEntered() and release() get in. If
            // release() came first, the predicate is already true and the work passes straight
            // through.
            cv.wait(l, [&] { return open; });
            return int(PointLoadHandler::WorkDone);
        };
    }
    void waitEntered()
    {
        std::unique_lock l(m);
        // A fatal assertion returns only from this helper, so after a timeout the test is marked
        // failed but its caller carries on.
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return entered; }));
    }
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

// Records the states the handler reports, in order, without repeats.
class StateLog : public Observer {
public:
    // Observes the state attribute rather than the handler itself. The body runs after all members
    // are built, so a notification can use them at once.
    explicit StateLog(PointLoadHandler &h) : m_h(h) { h.getAttribute(PointLoadHandler::AttrState)->addObserver(this); }
    // Has to come first: the mutex and the list are destroyed after this body, and a later
    // notification would still use them.
    ~StateLog() override { stopObserving(); }
    int changedNotify(Observer *, Observer *) override
    {
        std::lock_guard l(m);
        const int s = m_h.getState();
        // Only neighbouring repeats are dropped: 1, 1, 2, 1 is kept as 1, 2, 1.
        if (states.empty() || states.back() != s)
            states.push_back(s);
        return Done;
    }
    // Returns a copy made under the lock, so the caller can compare it while notifications still
    // arrive.
    std::vector<int> get()
    {
        std::lock_guard l(m);
        return states;
    }
    std::mutex m;
    std::vector<int> states;

private:
    PointLoadHandler &m_h;
};

} // namespace

TEST(PointLoadHandler, RunsThePreferredOwnerFirstThenVisibleThenInOrder)
{
    SmartPtr<PointLoadHandler> h(new PointLoadHandler);
    Gate gate;
    std::mutex m;
    std::vector<std::string> order;
    auto note = [&](std::string name) {
        // The name is captured by value because the parameter is gone by the time the work runs;
        // the list and its mutex outlive it and are shared by reference.
        return [&, name](PointLoadHandler::Control &) {
            std::lock_guard l(m);
            order.push_back(name);
            return int(PointLoadHandler::WorkDone);
        };
    };
    // Owners are told apart by address, so the equal values do not matter.
    const int a = 0, b = 0; // two owners
    h->request(&a, true, gate.work());
    // The worker must be held in the gate before the four requests are queued, so that none of
    // them starts until the preference is set.
    gate.waitEntered();
    h->request(&a, false, note("a hidden"));
    h->request(&a, true, note("a visible"));
    h->request(&b, false, note("b hidden"));
    h->request(&b, true, note("b visible"));
    h->setPreferredOwner(&b);
    gate.release();
    ASSERT_TRUE(h->waitIdle(20000));
    // Both requests of b overtake those of a although they were queued later, and within each
    // owner the visible one goes first although the hidden one was queued first.
    EXPECT_EQ(order, (std::vector<std::string>{"b visible", "b hidden", "a visible", "a hidden"}));
    EXPECT_EQ(h->getState(), PointLoadHandler::Done);
    EXPECT_EQ(h->getProgress(), 100.0);
}

TEST(PointLoadHandler, ReportsLoadingCompletingRetryingAndDone)
{
    SmartPtr<PointLoadHandler> h(new PointLoadHandler);
    StateLog log(*h);
    Gate gate;
    int attempts = 0;
    h->request(nullptr, true, gate.work());
    gate.waitEntered();
    h->request(nullptr, false, [](PointLoadHandler::Control &c) {
        c.progress(0.5);
        c.completing(); // the last one of the round
        return int(PointLoadHandler::WorkDone);
    });
    // Visible: runs before the hidden one; asks once to be run again.
    h->request(nullptr, true, [&](PointLoadHandler::Control &c) {
        // The first run raises the count to 1 and asks for a retry; the second raises it to 2 and
        // goes on to finish.
        if (++attempts == 1)
            return int(PointLoadHandler::WorkRetry);
        c.completing(); // the hidden one still waits: no "completing" yet
        return int(PointLoadHandler::WorkDone);
    });
    gate.release();
    ASSERT_TRUE(h->waitIdle(20000));
    EXPECT_EQ(attempts, 2);
    // The gate gives LoadingVisible and the first attempt's result gives Retrying. The second
    // attempt adds no new LoadingVisible, and the hidden work then brings the last three states.
    EXPECT_EQ(log.get(), (std::vector<int>{PointLoadHandler::LoadingVisible, PointLoadHandler::Retrying,
                                           PointLoadHandler::LoadingInvisible, PointLoadHandler::Completing,
                                           PointLoadHandler::Done}));
}

TEST(PointLoadHandler, CancelDropsQueuedWorkAndStopsTheRunningOne)
{
    SmartPtr<PointLoadHandler> h(new PointLoadHandler);
    const int a = 0, b = 0;
    std::atomic<bool> sawCancel{false}, ranDropped{false}, ranOther{false}, entered{false};
    h->request(&a, true, [&](PointLoadHandler::Control &c) {
        entered = true;
        // Cancelling is cooperative: a running work stops only because it polls this flag.
        while (!c.cancelled())
            std::this_thread::yield();
        sawCancel = true;
        return int(PointLoadHandler::WorkRetry); // a cancelled work is not retried
    });
    h->request(&a, true, [&](PointLoadHandler::Control &) {
        ranDropped = true;
        return int(PointLoadHandler::WorkDone);
    });
    h->request(&b, true, [&](PointLoadHandler::Control &) {
        ranOther = true;
        return int(PointLoadHandler::WorkDone);
    });
    // The first work must be running before the cancel; if it were still queued it would be
    // dropped and sawCancel would stay false.
    while (!entered)
        std::this_thread::yield();
    EXPECT_TRUE(h->isBusy(&a));
    h->cancel(&a);
    ASSERT_TRUE(h->waitIdle(20000));
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(ranDropped);
    EXPECT_TRUE(ranOther);
    EXPECT_FALSE(h->isBusy());
}

TEST(PointLoadHandler, AFailingWorkEndsOnlyItsRequestAndShutdownRefusesNewOnes)
{
    SmartPtr<PointLoadHandler> h(new PointLoadHandler);
    bool after = false;
    // The return type is spelled out because a body that only throws would be deduced as void.
    h->request(nullptr, true, [](PointLoadHandler::Control &) -> int { throw std::runtime_error("bad scan"); });
    h->request(nullptr, true, [&](PointLoadHandler::Control &) {
        after = true;
        // A reported failure also ends its request, so the wait below still succeeds.
        return int(PointLoadHandler::WorkFailed);
    });
    ASSERT_TRUE(h->waitIdle(20000));
    EXPECT_TRUE(after);
    h->shutdown();
    // An id of 0 means that the request was not accepted.
    EXPECT_EQ(h->request(nullptr, true, [](PointLoadHandler::Control &) { return 0; }), 0u);
}
