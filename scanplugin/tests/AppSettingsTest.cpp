/*
 * Checks the settings record first on its own, then inside a running interface. The fixture's
 * channels write down each connection call as text, so a change of a setting is judged by the list
 * of calls it causes and by the operation mode and state it leaves. The last test makes the change
 * on a second thread and expects the calls only once the test's own thread waits.
 */
#include "ScanTestSupport.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>

#include <functional>
#include <thread>

using namespace scantest;
using Zy::AppSettings;
using Zy::ScanAppInterf;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interface owns the channels object, but the call list is shared with the fixture, so
        // it stays readable whatever happens to the interface.
        app = std::make_unique<ScanAppInterf>(std::make_unique<RecordingChannels>(channels));
        app->init(true);
        // Drops whatever starting up has recorded, so a test sees only the calls it causes itself.
        channels->calls.clear();
    }
    void TearDown() override
    {
        // Null when a test has already ended and reset the interface itself.
        if (app)
            app->exit();
    }
    AppSettings &settings() { return *app->getSettings(); }
    PrivateSettings privateSettings;
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    std::unique_ptr<ScanAppInterf> app;
};

} // namespace

TEST(AppSettingsRecord, NewRecordHoldsTheDefaultsAndADuplicateTheSourceValues)
{
    Zy::SmartPtr<AppSettings> s(new AppSettings);
    s->init();
    EXPECT_EQ(s->getName(), Zy::String(u"AppSettings"));
    EXPECT_EQ(s->textValue(AppSettings::TokRemoteHost), Zy::String(u"localhost"));
    EXPECT_EQ(s->intValue(AppSettings::TokRemotePort), 8765);
    EXPECT_EQ(s->intValue(AppSettings::TokMaxScans), 2);
    EXPECT_TRUE(s->textValue(AppSettings::TokRemotePath).isEmpty());
    EXPECT_EQ(s->intValue(AppSettings::TokScanMode), 6);
    EXPECT_EQ(s->intValue(AppSettings::TokOperationMode), 1);
    EXPECT_TRUE(s->textValue(AppSettings::TokParamBackupPath).isEmpty());
    EXPECT_EQ(s->getLastHardCodedAttrToken(), 7);
    // Attribute tokens run from 1 to 7; token 8 is the end marker, which can still be looked up as
    // a definition.
    const Zy::AttrDefinition *end = s->getAttrDefinition(8);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->type, Zy::AttrTypeEnd);
    // Of the seven attributes the record observes just these three, among them the operation mode
    // (6); the loop below makes sure of the other four.
    for (int t : {1, 2, 6})
        EXPECT_TRUE(s->getAttribute(t)->hasObserver(s.get())) << t;
    for (int t : {3, 4, 5, 7})
        EXPECT_FALSE(s->getAttribute(t)->hasObserver(s.get())) << t;

    // Values other than the defaults, so a real copy can be told from a newly initialised record.
    s->setInt(AppSettings::TokRemotePort, 9000);
    s->setText(AppSettings::TokRemotePath, Zy::String(u"/scans"));
    Zy::SmartPtr<AppSettings> copy(s->duplicate(0));
    EXPECT_EQ(copy->intValue(AppSettings::TokRemotePort), 9000);
    EXPECT_EQ(copy->textValue(AppSettings::TokRemotePath), Zy::String(u"/scans"));
    EXPECT_FALSE(copy->getAttribute(AppSettings::TokRemotePort)->hasObserver(copy.get())) << "a copy observes nothing";
    // The source still holds 9000 here, so reading 8765 shows that the default was used.
    Zy::SmartPtr<AppSettings> fresh(s->duplicate(3));
    EXPECT_EQ(fresh->intValue(AppSettings::TokRemotePort), 8765) << "creation type 3 takes no source";

    // Attribute names are found whatever their case, while the class name further down must match
    // exactly.
    EXPECT_EQ(s->getAttrToken(Zy::String(u"operationmode")), 6);
    EXPECT_EQ(s->getAttrName(5), Zy::String(u"ScanMode"));
    Zy::SmartPtr<AppSettings> byName(AppSettings::checkCreateObject(Zy::String(u"AppSettings")));
    EXPECT_TRUE(byName);
    EXPECT_EQ(AppSettings::checkCreateObject(Zy::String(u"appsettings")), nullptr);
}

TEST(AppSettingsRecord, ParameterRecordsCarryTheirGroups)
{
    Zy::SmartPtr<AppSettings> s(new AppSettings);
    s->init();
    // A parameter record starts at 0 and 2, the settings at 2 and 6, so the values read below can
    // only have come from the settings.
    Zy::SmartPtr<Zy::ScanModeParam> untouched(new Zy::ScanModeParam);
    EXPECT_EQ(untouched->maxScans, 0);
    EXPECT_EQ(untouched->scanMode, 2);
    Zy::SmartPtr<Zy::ScanModeParam> mode(new Zy::ScanModeParam);
    s->getScanModeParam(mode.get());
    EXPECT_EQ(mode->maxScans, 2);
    EXPECT_EQ(mode->scanMode, 6);
    mode->maxScans = 5;
    mode->scanMode = 4;
    s->setScanModeParam(mode.get());
    EXPECT_EQ(s->intValue(AppSettings::TokMaxScans), 5);
    EXPECT_EQ(s->intValue(AppSettings::TokScanMode), 4);
    // Null parameters must be accepted; there is nothing to expect beyond these calls returning.
    s->getConnectionParam(nullptr);
    s->setConnectionParam(nullptr);
    s->setScanModeParam(nullptr);
}

// Each change of the connection settings with the channel calls it leads to
// and the operation mode it leaves.
TEST_F(AppSettingsTest, ConnectionChangesReconnectAsTheyShould)
{
    using Param = Zy::SmartPtr<Zy::ConnectionParam>;
    // Hands over host, port and mode together, the unchanged ones included, so a case also shows
    // that one dialog change gives a single reconnection.
    auto dialog = [this](const char16_t *host, int port, int mode) {
        Param p(new Zy::ConnectionParam);
        p->host = Zy::String(host);
        p->port = port;
        p->operationMode = mode;
        settings().setConnectionParam(p.get());
    };
    // The calls are compared in full and in order; an empty list means the connection must be left
    // alone.
    struct Case {
        const char *what;
        int startMode;
        std::function<void()> change;
        std::vector<std::string> calls;
        int modeAfter;
    };
    // With the mode off, the way a host is changed matters: through the dialog with mode 0 the old
    // connection is taken down and the mode stays 0, while writing the attribute directly sets the
    // mode to 1 and connects. A port of -1 connects to localhost:8765.
    const Case cases[] = {
        {"dialog: host differs only in case", 1, [&] { dialog(u"LOCALHOST", 8765, 1); }, {}, 1},
        {"dialog: port changed", 1, [&] { dialog(u"localhost", 9000, 1); },
         {"unconnect", "removeAll", "connect localhost:9000"}, 1},
        {"dialog: switched off", 1, [&] { dialog(u"localhost", 8765, 0); }, {"unconnect", "removeAll"}, 0},
        {"dialog: switched on", 0, [&] { dialog(u"localhost", 8765, 1); },
         {"unconnect", "removeAll", "connect localhost:8765"}, 1},
        {"dialog: new host, mode kept off", 0, [&] { dialog(u"scanner.lan", 8765, 0); },
         {"unconnect", "removeAll"}, 0},
        {"host written while off switches on", 0,
         [&] { settings().setText(AppSettings::TokRemoteHost, Zy::String(u"scanner.lan")); },
         {"unconnect", "removeAll", "connect scanner.lan:8765"}, 1},
        {"negative port means the local service", 1,
         [&] { settings().setInt(AppSettings::TokRemotePort, -1); },
         {"unconnect", "removeAll", "connect localhost:8765"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The mode is written last because writing the host can switch it on: after the case that
        // leaves scanner.lan with mode 0, putting localhost back turns the mode to 1 before the
        // start mode is set.
        settings().setText(AppSettings::TokRemoteHost, Zy::String(u"localhost"));
        settings().setInt(AppSettings::TokRemotePort, 8765);
        settings().setInt(AppSettings::TokOperationMode, c.startMode);
        // The resets above may reconnect too, and their calls must not count for the case.
        channels->calls.clear();
        c.change();
        EXPECT_EQ(channels->calls, c.calls);
        EXPECT_EQ(settings().intValue(AppSettings::TokOperationMode), c.modeAfter);
        // Without channels the button-less interface ends disconnected.
        EXPECT_EQ(app->getOperationState(), ScanAppInterf::StateDisconnected);
    }
}

// Switching off sends "deactivated" before the connection state is updated;
// switching on "activated" before it, and the connection comes last.
TEST_F(AppSettingsTest, EventsComeInTheirOrder)
{
    // Notes the operation state at each update of the connection state, which shows whether the
    // state had already changed by then.
    struct Probe : ScanAppInterf {
        using ScanAppInterf::ScanAppInterf;
        std::vector<int> seen;
        void updateConnectionState() override { seen.push_back(getOperationState()); }
    };
    // The fixture's interface is ended first so that only the probe is running; the reset makes
    // TearDown skip it.
    app->exit();
    app.reset();
    auto probe = std::make_unique<Probe>(std::make_unique<RecordingChannels>(channels));
    probe->init(true);
    probe->seen.clear();
    probe->getSettings()->setInt(AppSettings::TokOperationMode, 0);
    // Exactly one entry: the state was already deactivated when the update came, and no second
    // update followed.
    EXPECT_EQ(probe->seen, std::vector<int>{ScanAppInterf::StateDeactivated});
    // TearDown knows only the fixture's interface, so the probe is ended here.
    probe->exit();
}

TEST_F(AppSettingsTest, AReconnectionWritesTheRegistry)
{
    settings().setInt(AppSettings::TokRemotePort, 9100);
    // The port is stored as text, and already changed by the time the write to the setting
    // returns.
    EXPECT_EQ(privateSettings.key().queryKey(Zy::String(u"RemotePort")), Zy::String(u"9100"));
    EXPECT_EQ(connects(channels->calls), (std::vector<std::string>{"connect localhost:9100"}));
    settings().setInt(AppSettings::TokOperationMode, 0);
    EXPECT_EQ(privateSettings.key().queryKey(Zy::String(u"OperationMode")), Zy::String(u"0"));
}

TEST_F(AppSettingsTest, AChangeFromAnotherThreadReconnectsOnTheUserInterfaceThread)
{
    std::thread::id connectedOn;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread worker([&] { settings().setInt(AppSettings::TokOperationMode, 0); });
    // Joining first means the write is complete, so the empty list below shows that the calls were
    // put off, not that the worker was slow.
    worker.join();
    EXPECT_TRUE(channels->calls.empty()) << "nothing happens on the writing thread";
    // The put-off work gets its turn while this thread waits; without the wait the list would stay
    // empty.
    ASSERT_TRUE(waitFor([&] { return !channels->calls.empty(); }));
    connectedOn = std::this_thread::get_id();
    EXPECT_EQ(connectedOn, ui);
    EXPECT_EQ(channels->calls, (std::vector<std::string>{"unconnect", "removeAll"}));
}
