/*
 * Drives the scan interface's operation state and its ties to channels, frames and parameters,
 * with recording channels in place of a live connection. A new interface starts disconnected;
 * events move it through the table below, while beginScan, endScan and updateConnectionState
 * change the state by their own rules. The fixture shares the channels' record with the interface,
 * so a test can set the channel count or read the calls made. Later tests cover the order of
 * things at closing and at the interface's end.
 */
#include "ScanTestSupport.h"

#include <zylib/model/AttrStrings.h>

using namespace scantest;
using Zy::ScanAppInterf;

namespace {

constexpr int S0 = ScanAppInterf::StateIdle, S1 = ScanAppInterf::StateConnecting,
              S3 = ScanAppInterf::StateDeactivated, S4 = ScanAppInterf::StateDisconnected,
              S5 = ScanAppInterf::StateScanning, S6 = ScanAppInterf::StateTesting;
// This order gives the columns of Row::after, so a state added here needs a column at the same
// place in each row.
const int kStates[] = {S0, S1, S3, S4, S5, S6};

// The state after each event (0..8) from each state (0, 1, 3, 4, 5, 6).
struct Row {
    int event;
    int after[6];
};
// Event 1, for example, turns S1 into S0 but leaves S3 alone. Events 2 and 3 win from any state, 5
// and 7 take effect from S0 alone, and 6 and 8 each end just the state that 5 or 7 began.
const Row kTable[] = {
    //          from: 0   1   3   4   5   6
    {0, /* present   */ {S0, S1, S3, S1, S5, S6}},
    {1, /* connected */ {S0, S0, S3, S0, S5, S6}},
    {2, /* none      */ {S4, S4, S4, S4, S4, S4}},
    {3, /* off       */ {S3, S3, S3, S3, S3, S3}},
    {4, /* on        */ {S0, S1, S3, S4, S5, S6}},
    {5, /* test      */ {S6, S1, S3, S4, S5, S6}},
    {6, /* test end  */ {S0, S1, S3, S4, S5, S0}},
    {7, /* scan      */ {S5, S1, S3, S4, S5, S6}},
    {8, /* scan end  */ {S0, S1, S3, S4, S0, S6}},
};

// Drives a live interface from `from` with events only (no direct writes).
std::vector<int> pathTo(int state)
{
    // A new interface is already in S4, so that path is empty. For S5 it goes from S4 to S1 by
    // event 0, to S0 by 1 and to S5 by 7.
    switch (state) {
    case S0: return {0, 1};
    case S1: return {0};
    case S3: return {3};
    case S4: return {};
    case S5: return {0, 1, 7};
    case S6: return {0, 1, 5};
    }
    return {};
}

class ScanAppInterfTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    std::unique_ptr<ScanAppInterf> make()
    {
        return std::make_unique<ScanAppInterf>(std::make_unique<RecordingChannels>(channels));
    }
    PrivateSettings settings;
};

} // namespace

TEST_F(ScanAppInterfTest, EveryEventFromEveryStateFollowsTheTable)
{
    for (const Row &row : kTable) {
        for (size_t i = 0; i < std::size(kStates); ++i) {
            // Each cell gets a new interface, since the path assumes the disconnected start and
            // the previous event may have left another state.
            auto app = make();
            ASSERT_EQ(app->getOperationState(), S4) << "a new interface is disconnected";
            for (int e : pathTo(kStates[i]))
                ASSERT_TRUE(app->updateOperationState(e));
            ASSERT_EQ(app->getOperationState(), kStates[i]);
            // True means that the event is known, not that the state moved: event 4 is accepted
            // though it changes nothing in the table.
            EXPECT_TRUE(app->updateOperationState(row.event));
            EXPECT_EQ(app->getOperationState(), row.after[i]) << "event " << row.event << " from " << kStates[i];
            EXPECT_EQ(ScanAppInterf::nextState(kStates[i], row.event), row.after[i]);
        }
    }
}

TEST_F(ScanAppInterfTest, EventsOutsideTheTableAreRefusedAndChangeNothing)
{
    auto app = make();
    app->updateOperationState(0);
    for (int e : {-1, 9, 100, INT32_MIN}) {
        EXPECT_FALSE(app->updateOperationState(e)) << e;
        EXPECT_EQ(app->getOperationState(), S1);
    }
}

TEST_F(ScanAppInterfTest, BeginScanForcesScanningAndEndScanNotifiesTheParameters)
{
    struct Case {
        std::vector<int> path;
        int afterBegin;
        int afterEnd;
    };
    // beginScan forces 5 from anywhere; endScan leaves a non-scanning state alone.
    for (const Case &c : {Case{{0, 1}, S5, S0}, Case{{0, 1, 5}, S5, S0}, Case{{3}, S5, S0}}) {
        auto app = make();
        app->init(false);
        for (int e : c.path)
            app->updateOperationState(e);
        // From S3 the table's scan event 7 would stay in S3, so that case shows beginScan setting
        // the state regardless of the table.
        app->beginScan();
        EXPECT_EQ(app->getOperationState(), c.afterBegin);
        int notices = 0;
        Zy::String last;
        struct Counter : Zy::Observer {
            int *n;
            Zy::String *text;
            int changedNotify(Zy::Observer *changed, Zy::Observer *src) override
            {
                ++*n;
                *text = changed ? static_cast<Zy::Attribute *>(changed)->getValueString() : Zy::String();
                return Zy::Observer::changedNotify(changed, src);
            }
        };
        Zy::SmartPtr<Counter> counter(new Counter);
        counter->n = &notices;
        counter->text = &last;
        // Attached after beginScan, so the count covers endScan alone. The observer points at
        // locals of this pass and must come off before they go.
        app->getScannerParam()->noticeAttr()->addObserver(counter.get());
        app->endScan();
        EXPECT_EQ(app->getOperationState(), c.afterEnd);
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(last, Zy::AttrStrings::key(ScanAppInterf::ScanEndedKey));
        app->getScannerParam()->noticeAttr()->rmObserver(counter.get());
        app->exit();
    }
    auto testing = make();
    for (int e : {0, 1, 5})
        testing->updateOperationState(e);
    testing->endScan();
    EXPECT_EQ(testing->getOperationState(), S6) << "endScan while testing leaves testing";
}

TEST_F(ScanAppInterfTest, ConnectionStateFollowsTheChannelCount)
{
    struct Case {
        std::vector<int> path;
        int channelCount;
        int after;
    };
    const Case cases[] = {
        {{}, 1, S1},        // disconnected with a channel: connecting
        {{0, 1}, 1, S0},    // connected stays connected
        {{0, 1}, 0, S4},    // lost every channel: disconnected
        {{3}, 0, S4},
        {{3}, 1, S3},       // deactivated with a channel stays deactivated
    };
    for (const Case &c : cases) {
        auto app = make();
        for (int e : c.path)
            app->updateOperationState(e);
        // Set after the path, just before the update that depends on it. A count of 1 moves S4 to
        // S1, while 0 overrides even S3.
        channels->channels = c.channelCount;
        app->updateConnectionState();
        EXPECT_EQ(app->getOperationState(), c.after);
    }
}

TEST_F(ScanAppInterfTest, FramesRegisterOnceAndAreDestroyedNewestFirstOnClose)
{
    auto app = make();
    std::vector<std::string> log;
    // The interface is given plain pointers to these locals, and app, declared first, is destroyed
    // after them, so they must leave its list before the test ends.
    RecordingFrame a("a", &log), b("b", &log);
    EXPECT_FALSE(app->registerFrame(nullptr));
    EXPECT_TRUE(app->registerFrame(&a));
    EXPECT_FALSE(app->registerFrame(&a));
    EXPECT_TRUE(app->registerFrame(&b));
    EXPECT_EQ(app->frames().size(), 2u);
    app->closeConnection();
    EXPECT_EQ(log, (std::vector<std::string>{"b destroyed", "a destroyed"}));
    EXPECT_TRUE(app->frames().empty());
    // The channels are disconnected before they are removed, and nothing else was asked of them.
    EXPECT_EQ(channels->calls, (std::vector<std::string>{"unconnect", "removeAll"}));
}

TEST_F(ScanAppInterfTest, ScannerParametersCarryTheControlObserver)
{
    auto app = make();
    app->init(false);
    // This reference keeps the first parameters alive after they are replaced, so the loss of
    // their observer can still be checked.
    Zy::SmartPtr<Zy::ScannerParam> first(app->getScannerParam());
    Zy::ScannerCtrlObserver *control = app->getControlObserver();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->getAttribute1()->hasObserver(control));

    Zy::SmartPtr<Zy::ScannerParam> second(new Zy::ScannerParam);
    second->init();
    app->setScannerParam(second.get());
    EXPECT_FALSE(first->getAttribute1()->hasObserver(control));
    EXPECT_TRUE(second->getAttribute1()->hasObserver(control));
    // Compared as a difference, so actions counted earlier do not matter.
    const int before = control->actionsSeen();
    second->actionAttr()->setValue(Zy::String(u"action"));
    EXPECT_EQ(control->actionsSeen(), before + 1);

    app->setScannerParam(nullptr);
    EXPECT_FALSE(second->getAttribute1()->hasObserver(control));
    EXPECT_EQ(app->getScannerParam(), nullptr);
    app->exit();
}

TEST_F(ScanAppInterfTest, OnlyOneInstanceAnswersAndItIsGoneAfterItsEnd)
{
    {
        auto app = make();
        EXPECT_EQ(ScanAppInterf::the(), app.get());
    }
    EXPECT_EQ(ScanAppInterf::the(), nullptr);
}

// A reply handled on a channel thread may still write the settings (the scan
// folder) or reach the interface: the channels end while both are there, at
// exit or, without one, when the interface that set them up goes.
TEST_F(ScanAppInterfTest, ChannelsEndWhileTheSettingsAndTheInterfaceAreStillThere)
{
    struct Seen {
        int unconnects = 0;
        bool instance = false;
        bool settingsWritten = false;
    };
    // Looks at the interface when asked to disconnect, as a channel thread would.
    struct WatchingChannels : RecordingChannels {
        WatchingChannels(std::shared_ptr<Shared> s, Seen *seen) : RecordingChannels(std::move(s)), seen(seen) {}
        void unconnect() override
        {
            ++seen->unconnects;
            // This runs inside exit or the destructor, so the instance must still be findable then
            // and its settings still writable.
            ScanAppInterf *app = ScanAppInterf::the();
            seen->instance = app != nullptr;
            seen->settingsWritten = app && app->writeSettings();
            RecordingChannels::unconnect();
        }
        Seen *seen;
    };
    struct Row {
        const char *what;
        bool prepared, exitFirst;
        int unconnects;
    };
    const Row rows[] = {
        {"exit, then the end", true, true, 1},
        {"the end without exit", true, false, 1},
        {"channels never set up, no exit", false, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Seen seen;
        {
            ScanAppInterf app(std::make_unique<WatchingChannels>(channels, &seen));
            app.init(false);
            // Setting up the channels is what makes the interface owe a disconnect; the third row
            // skips it and expects none.
            if (r.prepared)
                app.prepareChannels();
            if (r.exitFirst)
                app.exit();
        }
        // Read after the inner scope has ended, so the destructor has run too: a count of 1 in the
        // first row shows that it does not disconnect again after exit.
        EXPECT_EQ(seen.unconnects, r.unconnects);
        if (r.unconnects) {
            EXPECT_TRUE(seen.instance);
            EXPECT_TRUE(seen.settingsWritten);
        }
    }
}
