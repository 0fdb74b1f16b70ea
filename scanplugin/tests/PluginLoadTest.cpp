// The built plug-in module loaded by the program's own loader, as the program
// loads it from its Plugins folder. This test links no plug-in code.
#include "EventLoopWait.h"
#include "TestPluginHost.h"

#include <FakeScanner.h>
#include <app/PluginLoader.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/StatusText.h>

#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace Zy = Zyv4m8p0i23502t0;
using namespace scantest;

namespace {

// A program folder whose Plugins folder holds a copy of the built module,
// loaded through the program's loader.
struct LoadedPlugin {
    QTemporaryDir program;
    PluginLoader loader;
    bool copied = false;

    LoadedPlugin()
    {
        const QString plugins = program.path() + QStringLiteral("/Plugins/");
        const QString built = qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/Plugins/libZyScanPlugin.so");
        copied = QDir().mkpath(plugins) && QFile::copy(built, plugins + QStringLiteral("libZyScanPlugin.so"));
        if (!copied)
            return;
        const char16_t *argv[] = {u"ZyPlova", nullptr};
        for (const QString &folder : PluginLoader::folders(program.path()))
            loader.loadFolder(folder, 1, argv);
    }
};

} // namespace

TEST(PluginLoad, TheLoaderKeepsThePluginAndItsControlsReachTheHost)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_FALSE(key.hasValue(Zy::String(u"RemoteHost")));

    TestPluginHost host;
    HostScope scope(&host);
    const int before = Zy::PluginManager::the().count();
    LoadedPlugin loaded;
    ASSERT_TRUE(loaded.copied);
    ASSERT_EQ(loaded.loader.accepted().size(), 1u);
    EXPECT_TRUE(loaded.loader.refused().isEmpty());
    loaded.loader.postInitAll();

    EXPECT_EQ(Zy::PluginManager::the().count(), before + 1);
    Zy::SmartPtr<Zy::Plugin> plugin = Zy::PluginManager::the().findByName(Zy::String(u"ScanPlugin"));
    ASSERT_TRUE(plugin);
    EXPECT_TRUE(plugin->getSink());

    ASSERT_EQ(host.taken.size(), 2u);
    EXPECT_EQ(host.taken[0].width, 47);
    EXPECT_EQ(host.taken[1].width, 30);
    for (const auto &t : host.taken) {
        EXPECT_TRUE(t.accepted);
        ASSERT_TRUE(t.control);
        EXPECT_EQ(t.caption, QStringLiteral("Scanner Module Status"));
        EXPECT_EQ(t.control->parentWidget(), host.getStatusBar());
    }
    EXPECT_EQ(host.taken[0].control->objectName(), QStringLiteral("IDD_MODULESTATUS_CTRL"));
    EXPECT_EQ(host.taken[1].control->objectName(), QStringLiteral("IDD_STATBUTTON_CTRL"));

    // Loading wrote the defaults of a first start.
    EXPECT_EQ(key.queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
    EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"1"));

    // The sink answers for the plug-in's scanner parameters.
    EXPECT_NE(plugin->getSink()->inqObserver(Zy::String(u"/ScannerParam")), nullptr);
    Zy::PluginManager::the().informPreExit();
}


TEST(PluginLoad, TheLoadedPluginShowsTheScannersRepliesAndItsLoss)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
    ASSERT_TRUE(key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port())));
    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));
    Zy::ChannelConnector &connector = Zy::ChannelConnector::the();
    std::mutex mutex;
    std::vector<int> codes;
    connector.setExceptionReporter([&](const Zy::ChannelExceptionPtr &e) {
        std::lock_guard lock(mutex);
        codes.push_back(e->getCode());
    });

    TestPluginHost host;
    HostScope scope(&host);
    LoadedPlugin loaded;
    ASSERT_TRUE(loaded.copied);
    ASSERT_EQ(loaded.loader.accepted().size(), 1u);
    loaded.loader.postInitAll();
    ASSERT_EQ(host.taken.size(), 2u);
    QPointer<QWidget> button = host.taken[1].control;
    const auto buttonSays = [&](const char *text) { return button && button->toolTip() == QString::fromUtf8(text); };

    // The plug-in connects by itself half a second after loading.
    ASSERT_TRUE(waitFor([&] { return buttonSays("Scanner connected: Dbl click to deactivate"); })) << button->toolTip().toStdString();
    // (The connection is up before the scanner's thread has taken it.)
    ASSERT_TRUE(scanner.waitForConnections(1));

    // A GPS reading is taken (no error 3) and the acknowledgement after it
    // reaches the status bar; the channel handles them in order.
    const auto shown = Zy::StatusText::count();
    ASSERT_TRUE(scanner.sendCommand("GPSData ($GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47)"));
    // Parameters sent through the connection (empty records): the scanner acknowledges.
    ASSERT_TRUE(connector.sendString("Parameter (0;0;)"));
    ASSERT_TRUE(waitFor([&] {
        return Zy::StatusText::count() > shown &&
               Zy::StatusText::current() == Zy::String(u"Parameter accepted by the scanner.");
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 3), 0) << "the GPS host exists once needed";
    }

    // A failed test is told to the user in a box.
    std::vector<std::string> boxes;
    auto previous = Zy::setMessageBoxResponder([&](const Zy::String &text, const Zy::String &, unsigned) {
        boxes.push_back(text.toUtf8());
        return Zy::IDOK;
    });
    ASSERT_TRUE(scanner.sendCommand("TestResult (5;2;\"lamp\";)"));
    ASSERT_TRUE(waitFor([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], "Scanner Test Result: 'lamp'");
    Zy::setMessageBoxResponder(previous);

    // The scanner hangs without closing: the next request it leaves
    // unanswered shows the loss. (Every earlier answer is in: the
    // acknowledgement above came after them.)
    // (A short reply time-out keeps the test quick.)
    connector.setReplyTimeout(std::chrono::milliseconds(300));
    scanner.setSilent(true);
    ASSERT_TRUE(connector.sendString("RequestParam ()"));
    EXPECT_TRUE(waitFor([&] { return buttonSays("Scanner disconnected: Dbl click to deactivate"); }, 5000))
        << button->toolTip().toStdString();

    Zy::PluginManager::the().informPreExit();
    connector.setExceptionReporter({});
    connector.setReplyTimeout(std::chrono::milliseconds(10000));
}

TEST(PluginLoad, ARefusedPluginLeavesNothingRegisteredInTheHost)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const auto scannerCommands = [] {
        int n = 0;
        for (Zy::Command *c : Zy::UIDispatcher::the().commands())
            n += c->getName().toQString().startsWith(QStringLiteral("Scan:")) ? 1 : 0;
        return n;
    };
    const int before = scannerCommands();
    {
        // A host without a status bar: the plug-in refuses to start.
        TestPluginHost host(false);
        HostScope scope(&host);
        LoadedPlugin loaded;
        ASSERT_TRUE(loaded.copied);
        EXPECT_TRUE(loaded.loader.accepted().empty());
        EXPECT_EQ(loaded.loader.refused().size(), 1);
        EXPECT_EQ(scannerCommands(), before);
        EXPECT_TRUE(host.taken.empty());
    }
    {
        // The same library accepted: its commands are there.
        TestPluginHost host;
        HostScope scope(&host);
        LoadedPlugin loaded;
        ASSERT_EQ(loaded.loader.accepted().size(), 1u);
        EXPECT_GE(scannerCommands(), before + 37);
        EXPECT_TRUE(Zy::UIDispatcher::the().getCommand(Zy::String(u"Scan:ConnectionStatus")));
        Zy::PluginManager::the().informPreExit();
    }
}
