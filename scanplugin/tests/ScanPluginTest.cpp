#include "ScanTestSupport.h"
#include "TestPluginHost.h"

#include <dialogs/ModuleStatusCtrl.h>
#include <dialogs/StatButtonCtrl.h>
#include <plugin/ScanPlugin.h>
#include <plugin/ScanPluginRegistration.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <QApplication>

using namespace scantest;
using Zy::CScanPlugin;
using Zy::ScanAppInterf;

namespace {

// Holds what must outlast the plug-in. Plug-ins are locals of the test bodies, so they are
// destroyed before these members, and a test can still read the settings and channel calls that
// the plug-in's destructor leaves behind.
class ScanPluginTest : public ::testing::Test {
protected:
    PrivateSettings settings;
    // The plug-in owns its RecordingChannels, so the test keeps this shared part: it sets the
    // channel count here and reads the recorded calls, even after the plug-in is gone.
    std::shared_ptr<RecordingChannels::Shared> channels = std::make_shared<RecordingChannels::Shared>();
    std::unique_ptr<CScanPlugin> make()
    {
        return std::make_unique<CScanPlugin>(std::make_unique<RecordingChannels>(channels));
    }
    Zy::SmartPtr<Zy::Plugin> record() { return Zy::SmartPtr<Zy::Plugin>(new Zy::Plugin(nullptr, 0)); }
};

} // namespace

TEST_F(ScanPluginTest, EntryPointsAnswerAsTheHostExpects)
{
    // refuseFrom is the index of the first control the host turns down: -1 accepts both, 1 takes
    // only the first, 0 takes neither. The last three fields are the expected return values, 1 for
    // success and -1 for refusal.
    struct Case {
        const char *what;
        bool statusBar;
        int refuseFrom;
        int init, secondInit, postInit;
    };
    // The two answers are independent. Without a status bar zyInit refuses but dorvPostInit still
    // succeeds; with refused controls zyInit succeeds and dorvPostInit fails, even if only the
    // second control was turned down.
    const Case cases[] = {
        {"host with a status bar", true, -1, 1, -1, 1},
        {"host without a status bar", false, -1, -1, -1, 1},
        {"host refuses the second control", true, 1, 1, -1, -1},
        {"host refuses every control", true, 0, 1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestPluginHost host(c.statusBar);
        host.refuseFrom = c.refuseFrom;
        // Declared before the plug-in, so the plug-in is destroyed while the host is still in
        // place.
        HostScope scope(&host);
        auto plugin = make();
        EXPECT_EQ(plugin->zyInit(nullptr), -1);
        EXPECT_FALSE(plugin->hostServicesStarted()) << "a null host changes nothing";
        auto rec = record();
        EXPECT_EQ(plugin->zyInit(rec.get()), c.init);
        EXPECT_EQ(rec->getName(), Zy::String(u"ScanPlugin")) << "named also when refused";
        EXPECT_EQ(rec->getSink().get(), plugin->getSink());
        // A repeated zyInit is refused in all four cases, including those where the first call
        // succeeded.
        EXPECT_EQ(plugin->zyInit(rec.get()), c.secondInit);
        EXPECT_EQ(plugin->dorvPostInit(nullptr), -1);
        EXPECT_EQ(plugin->dorvPostInit(rec.get()), c.postInit);
        // Both controls are offered whatever the host answered, and none is destroyed.
        ASSERT_EQ(host.taken.size(), 2u);
        for (const auto &t : host.taken) {
            EXPECT_TRUE(t.control);
            EXPECT_EQ(t.caption, QStringLiteral("Scanner Module Status"));
            EXPECT_EQ(t.position, 0);
        }
        EXPECT_EQ(host.taken[0].width, 47);
        EXPECT_EQ(host.taken[1].width, 30);
        // The order of the offers is part of the check: the lamps come first with width 47, the
        // connection button second with width 30.
        auto *status = dynamic_cast<ModuleStatusCtrl *>(host.taken[0].control.data());
        auto *button = dynamic_cast<StatButtonCtrl *>(host.taken[1].control.data());
        ASSERT_TRUE(status && button);
        EXPECT_EQ(status->controlId(), 16409);
        EXPECT_EQ(button->controlId(), 16384);
        EXPECT_EQ(status->parentWidget(), host.getStatusBar());
    }
}

TEST_F(ScanPluginTest, TheConnectionButtonAndTheLampsFollowTheScanner)
{
    TestPluginHost host;
    HostScope scope(&host);
    auto plugin = make();
    auto rec = record();
    ASSERT_EQ(plugin->zyInit(rec.get()), 1);
    ASSERT_EQ(plugin->dorvPostInit(rec.get()), 1);
    StatButtonCtrl *button = plugin->getConnectionButton();
    ModuleStatusCtrl *lamps = plugin->getModuleStatusCtrl();
    ASSERT_TRUE(button && lamps);
    EXPECT_EQ(button->shown(), StatButtonCtrl::ShownDisconnected);
    EXPECT_FALSE(button->toolTip().isEmpty());

    Zy::ScannerModuleStatus *status = plugin->getModuleStatus();
    // Modules 0 and 2 are lit with values 1 and 2. The lamps must pick this up from the stored
    // attribute alone, as no update call is made in between.
    status->attr<Zy::IntListAttr>(Zy::ScannerModuleStatus::TokStatus)->storeValue(Zy::IntList{1, 0, 2, 0, 0});
    EXPECT_EQ(lamps->shownStatus(0), 1);
    EXPECT_EQ(lamps->shownStatus(2), 2);

    // The channel count is only a number in the shared record, so updateConnectionState has to be
    // called for the plug-in to notice it. One channel leads to StateConnecting, not yet to
    // StateIdle.
    channels->channels = 1;
    plugin->updateConnectionState();
    EXPECT_EQ(button->shown(), StatButtonCtrl::ShownConnected);
    EXPECT_EQ(plugin->getOperationState(), ScanAppInterf::StateConnecting);
    EXPECT_EQ(status->getStatus(0), 1) << "connected keeps the lamps";

    channels->channels = 0;
    // The event goes in before the update: there are again no channels, as at the start, but the
    // button must now show ShownDeactivated instead of ShownDisconnected.
    plugin->updateOperationState(ScanAppInterf::EvDeactivated);
    plugin->updateConnectionState();
    EXPECT_EQ(button->shown(), StatButtonCtrl::ShownDeactivated);
    EXPECT_EQ(plugin->getOperationState(), ScanAppInterf::StateDisconnected);
    EXPECT_EQ(status->getStatus(0), 0);
    EXPECT_EQ(status->getStatus(2), 0);
    EXPECT_EQ(lamps->shownStatus(2), 0);
    // Module 1 was already 0 in the stored list {1, 0, 2, 0, 0}, so the clearing must not count as
    // a change to it.
    EXPECT_EQ(status->getChangeCount(1), 0) << "only lit modules are cleared";
}

TEST_F(ScanPluginTest, ObserverPathsReachTheScannerParameters)
{
    auto plugin = make();
    Zy::PluginSinkImpl *sink = plugin->getSink();
    Zy::ScannerParam *p = plugin->getScannerParam();
    ASSERT_NE(p, nullptr);
    struct Case {
        const char16_t *path;
        Zy::Observer *expected;
    };
    // Leading blanks, one leading slash, a trailing slash and letter case are ignored, but the
    // first segment must match as a whole. A second segment picks an attribute and anything after
    // it is ignored: "/ScannerParam/notice/more" gives attribute 2. An unknown attribute gives
    // null, not the parameter object.
    const Case cases[] = {
        {u"ScannerParam", p},
        {u"/ScannerParam", p},
        {u"  \t/scannerparam", p},
        {u"SCANNERPARAM/", p},
        {u"ScannerParam/Action", p->getAttribute1()},
        {u"/ScannerParam/notice/more", p->getAttribute(2)},
        {u"ScannerParam/NoSuchAttribute", nullptr},
        {u"", nullptr},
        {u"/", nullptr},
        {u"  ", nullptr},
        {u"//ScannerParam", nullptr},
        {u"ScannerParams", nullptr},
        {u"Other/ScannerParam", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sink->inqObserver(Zy::String(c.path)), c.expected) << Zy::String(c.path).toUtf8();
    // The path is looked up afresh, so taking the parameters away makes a path that worked before
    // give null.
    plugin->setScannerParam(nullptr);
    EXPECT_EQ(sink->inqObserver(Zy::String(u"ScannerParam")), nullptr);
}

TEST_F(ScanPluginTest, CommandsGoToTheNewestFrameFirst)
{
    auto plugin = make();
    std::vector<std::string> log;
    // The sets are the commands a frame accepts: both take 8, only the older takes 7, and neither
    // takes 9. The log is declared first because the frames keep a pointer to it.
    RecordingFrame older("older", &log, {7, 8}), newer("newer", &log, {8});
    Zy::PluginSinkImpl *sink = plugin->getSink();
    EXPECT_EQ(sink->routeCommand(8, 0, nullptr, nullptr), 0) << "no frames: the plug-in object answers";
    ASSERT_TRUE(plugin->registerFrame(&older));
    ASSERT_TRUE(plugin->registerFrame(&newer));
    log.clear();
    EXPECT_EQ(sink->routeCommand(8, 0, nullptr, nullptr), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"newer asked 8"}));
    log.clear();
    // The newer frame is asked first and declines 7, so the command passes on to the older one.
    // For 8 above, the older frame was never asked.
    EXPECT_EQ(sink->routeCommand(7, 0, nullptr, nullptr), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"newer asked 7", "older asked 7"}));
    log.clear();
    EXPECT_EQ(sink->routeCommand(9, 0, nullptr, nullptr), 0);
    EXPECT_EQ(log.size(), 2u);

    // Cleared so that the comparison below sees only what informPreExit causes: frames closed
    // newest first, and the channels unconnected before they are removed.
    channels->calls.clear();
    log.clear();
    sink->informPreExit();
    EXPECT_EQ(log, (std::vector<std::string>{"newer destroyed", "older destroyed"}));
    EXPECT_EQ(channels->calls, (std::vector<std::string>{"unconnect", "removeAll"}));
    sink->informExit(); // adds nothing
}

TEST_F(ScanPluginTest, DestroyingThePluginClosesFramesThenWritesTheSettingsOnce)
{
    std::vector<std::string> log;
    RecordingFrame frame("frame", &log);
    // Declared outside the block, like the frame and its log, so that all three outlive the
    // plug-in. The reference held here keeps the sink alive for the calls at the end.
    Zy::SmartPtr<Zy::PluginSinkImpl> sink;
    {
        auto plugin = make();
        plugin->registerFrame(&frame);
        // The value is set but not saved explicitly; finding "4" under MaxScans after the block
        // shows that destruction wrote it.
        plugin->getSettings()->setInt(Zy::AppSettings::TokMaxScans, 4);
        sink = plugin->getSink();
        channels->calls.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"frame destroyed"}));
    EXPECT_EQ(settings.key().queryKey(Zy::String(u"MaxScans")), Zy::String(u"4"));
    EXPECT_EQ(channels->calls, (std::vector<std::string>{"close contact", "unconnect", "removeAll"}));
    EXPECT_EQ(ScanAppInterf::the(), nullptr);
    // A sink the host still holds is harmless once the plug-in is gone.
    EXPECT_EQ(sink->routeCommand(1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(sink->inqObserver(Zy::String(u"ScannerParam")), nullptr);
    sink->informPreExit();
}

TEST_F(ScanPluginTest, TheGpsNetworkAndCameraMenuItemsReachTheirDialogs)
{
    Zy::ScanPluginRegistration::registerAll();
    auto plugin = make();
    // The menu items need an idle scanner. With no real connection, the two events are fed in by
    // hand, channels first and then the established connection.
    plugin->resetConnectionData();
    plugin->updateOperationState(ScanAppInterf::EvChannelsPresent);
    plugin->updateOperationState(ScanAppInterf::EvConnectionEstablished);
    ASSERT_EQ(plugin->getOperationState(), ScanAppInterf::StateIdle);
    // Asks only whether the command is available and does not execute it, so no dialog opens.
    const auto evaluate = [](const char16_t *name) {
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
        return Zy::UIDispatcher::the().getCommand(Zy::String(name))->evaluated(state.get()).accessibility;
    };
    // Looks for the dialog after the command has returned, so it suits only dialogs that do not
    // block. The visibility test skips a closed dialog that still exists under the same name, and
    // closing the one found keeps it from being mistaken for a later result.
    const auto runOpens = [](const char16_t *name, const char *dialog) {
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
        EXPECT_TRUE(Zy::UIDispatcher::the().getCommand(Zy::String(name))->evaluateAndExecute(state.get()));
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(dialog) && w->isVisible()) {
                w->close();
                return true;
            }
        return false;
    };

    // Network: only with a primary wireless profile from the scanner.
    EXPECT_EQ(evaluate(u"Scan:Network"), Zy::Disabled);
    Zy::NetworkProfilesText profiles;
    profiles.profiles.push_back({"Office", "dhcp", "", "", ""});
    plugin->setNetworkProfiles(profiles);
    EXPECT_EQ(evaluate(u"Scan:Network"), Zy::Disabled);
    // The "Office" entry alone left the command disabled; with this entry added to the list it
    // opens the dialog.
    profiles.profiles.push_back({"WLANPrimaryProfile", "static", "192.168.1.5", "255.255.255.0", ""});
    plugin->setNetworkProfiles(profiles);
    EXPECT_TRUE(runOpens(u"Scan:Network", "DlgNetwork"));
    EXPECT_TRUE(runOpens(u"Scan:GPS", "DlgGPS"));
    EXPECT_TRUE(runOpens(u"Scan:DigitalCameraStatus", "DlgDigitalCameraStatus"));
    {
        // While dialogs are blocked only the GPS readings still open.
        Zy::DlgBaseBlock block;
        EXPECT_EQ(evaluate(u"Scan:Network"), Zy::Disabled);
        EXPECT_EQ(evaluate(u"Scan:DigitalCameraStatus"), Zy::Disabled);
        EXPECT_EQ(evaluate(u"Scan:GPS"), Zy::Enabled);
    }
    // A running scan is stricter than a dialog block: it disables the GPS readings too.
    plugin->beginScan();
    EXPECT_EQ(evaluate(u"Scan:GPS"), Zy::Disabled);
    Zy::ScanPluginRegistration::unregisterAll();
}
