// The scanner commands as the host runs them (through the dispatcher, by
// name) against the scanner peer over loopback: what each sends, when each is
// enabled, the test state, compensation files and firmware packages, and the
// worker-thread road.
#include "ConnectedInterface.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <Common/ScanAppChannelHost.h>
#include <Common/ScanCommands.h>
#include <plugin/ScanPluginRegistration.h>

#include <zybase/Log.h>
#include <zylib/app/AppInterface.h>
#include <zylib/channel/ChannelServer.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/ui/StatusText.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace scantest;
using Zy::ScanAppInterf;

namespace {

// The registration of a loaded plug-in, for the scope of a test.
struct Registration {
    Registration() { Zy::ScanPluginRegistration::registerAll(); }
    ~Registration() { Zy::ScanPluginRegistration::unregisterAll(); }
};

Zy::Command *command(const char16_t *name)
{
    return Zy::UIDispatcher::the().getCommand(Zy::String(name));
}

int accessibility(const char16_t *name)
{
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
    return command(name)->evaluated(state.get()).accessibility;
}

// Evaluates and, when enabled, executes as the host does.
bool run(const char16_t *name)
{
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
    return command(name)->evaluateAndExecute(state.get());
}

// The interface on the real connector, connected to the scanner peer.
struct Connected {
    Connected()
    {
        Zy::Models::instance()->newContext(Zy::String(u"commands"), true);
        const Zy::RegKeys key = dir.key();
        key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1"));
        key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port()));
        key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1"));
        app.init(true);
        app.startChannels(true);
    }
    ~Connected() { app.exit(); }
    // The scanner took the connection and the interface is idle.
    bool waitUntilIdle()
    {
        return listening && scanner.waitForConnections(1) &&
               waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; });
    }
    fake_scanner::FakeScanner scanner;
    const bool listening = scanner.listen(0);
    PrivateSettings dir;
    ScanAppInterf app {std::make_unique<Zy::ConnectorChannelControl>(Zy::ChannelConnector::the())};
};

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ScanCommands, EachCommandSendsExactlyItsTextWhenEnabled)
{
    Registration registration;
    Connected c;
    ASSERT_TRUE(c.waitUntilIdle());
    fake_scanner::FakeScanner &scanner = c.scanner;
    ScanAppInterf &app = c.app;
    // Answers of the connection's start are in before the table begins.
    sentUpToProbe(scanner);

    enum Before { Idle, Scanning, Disconnected };
    const struct Row {
        const char16_t *name;
        Before before;
        int accessibility;
        std::vector<std::string> sent;
        int stateAfter;
    } rows[] = {
        {u"Scan:Start#Grey", Idle, Zy::Enabled, {"ScanStart ()"}, ScanAppInterf::StateScanning},
        {u"Scan:Start#Grey", Scanning, Zy::Disabled, {}, ScanAppInterf::StateScanning},
        {u"Scan:Start#Color", Idle, Zy::Enabled, {"ScanStartWithColor ()"}, ScanAppInterf::StateScanning},
        {u"Scan:Stop", Scanning, Zy::Enabled, {"ScanStop (0)"}, ScanAppInterf::StateScanning},
        {u"Scan:Stop", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
        {u"Scan:Test", Idle, Zy::Enabled, {"Test (4;\"\";)"}, ScanAppInterf::StateTesting},
        {u"Scan:Test#Motor", Idle, Zy::Enabled, {"Test (7;\"\";)"}, ScanAppInterf::StateTesting},
        {u"Scan:Benchmark#Harddisk", Idle, Zy::Enabled, {"Test (3;\"\";)"}, ScanAppInterf::StateTesting},
        {u"Scan:Benchmark#Sensordata", Idle, Zy::Enabled, {"Test (1;\"\";)"}, ScanAppInterf::StateTesting},
        {u"Scan:Benchmark#Sensordata", Scanning, Zy::Disabled, {}, ScanAppInterf::StateScanning},
        {u"Scan:Settings#Factory", Idle, Zy::Enabled, {"ResetToFactorySettings (0;)"}, ScanAppInterf::StateIdle},
        {u"Scan:Settings#Factory", Scanning, Zy::Disabled, {}, ScanAppInterf::StateScanning},
        {u"Scan:LogMessages#Clear", Idle, Zy::Enabled, {"ClearLogFile ()"}, ScanAppInterf::StateIdle},
        {u"Scan:Calibration#Clear", Idle, Zy::Enabled, {"CalibData (0;)"}, ScanAppInterf::StateIdle},
        {u"Scan:Inclinometer#Home", Idle, Zy::Enabled, {"ComCtrl (2;\"FindHome\";)"}, ScanAppInterf::StateIdle},
        {u"Scan:Inclinometer#Calibration", Idle, Zy::Enabled, {"InclinometerReset ()"}, ScanAppInterf::StateIdle},
        {u"Scan:StatusParameterPolling#Stop", Scanning, Zy::Enabled, {"StopStatusParamsPolling ()"},
         ScanAppInterf::StateScanning},
        {u"Scan:StatusParameterPolling#Resume", Idle, Zy::Enabled, {"ResumeStatusParamsPolling ()"},
         ScanAppInterf::StateIdle},
        // Without a pending camera query, and the dialog commands without the
        // user-interface layer: disabled, nothing sent.
        {u"Scan:CameraRun", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
        {u"Scan:Settings", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
        {u"Scan:GPS", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
        {u"Scan:Network", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
        {u"Scan:DigitalCameraStatus", Idle, Zy::Disabled, {}, ScanAppInterf::StateIdle},
    };
    scanner.setTestResultDelay(std::chrono::milliseconds(-1)); // tests stay running until released
    for (const Row &row : rows) {
        SCOPED_TRACE(Zy::String(row.name).toUtf8() + " from state " + std::to_string(row.before));
        // Back to idle, then into the row's state. A held result ends its
        // test when it arrives (and must not end the next row's).
        if (scanner.heldTestResults() > 0) {
            scanner.releaseTestResults();
            ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
        }
        app.updateOperationState(ScanAppInterf::EvTestEnded);
        app.updateOperationState(ScanAppInterf::EvScanEnded);
        ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
        if (row.before == Scanning)
            app.beginScan();
        sentUpToProbe(scanner);
        scanner.clearReceived();

        EXPECT_EQ(accessibility(row.name), row.accessibility);
        EXPECT_EQ(run(row.name), row.accessibility == Zy::Enabled);
        EXPECT_EQ(sentUpToProbe(scanner), row.sent);
        EXPECT_EQ(app.getOperationState(), row.stateAfter);
    }

    // A test runs until the scanner's result ends it; meanwhile no scan starts.
    scanner.releaseTestResults();
    app.updateOperationState(ScanAppInterf::EvTestEnded);
    ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
    scanner.setTestResult(0, "motor ok");
    EXPECT_TRUE(run(u"Scan:Test#Motor"));
    EXPECT_EQ(app.getOperationState(), ScanAppInterf::StateTesting);
    EXPECT_EQ(accessibility(u"Scan:Start#Grey"), Zy::Disabled);
    ASSERT_TRUE(waitFor([&] { return scanner.heldTestResults() == 1; }));
    scanner.releaseTestResults();
    ASSERT_TRUE(waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; }));
    EXPECT_EQ(Zy::StatusText::current(), Zy::String(u"motor ok"));
    EXPECT_EQ(accessibility(u"Scan:Start#Grey"), Zy::Enabled);

    // Shutdown goes out with its status text and the scanner leaves.
    scanner.clearReceived();
    const auto shown = Zy::StatusText::count();
    EXPECT_TRUE(run(u"Scan:Shutdown"));
    ASSERT_TRUE(scanner.waitForCommand("Shutdown"));
    EXPECT_EQ(scanner.received()[0].text, "Shutdown (0;)");
    EXPECT_GT(Zy::StatusText::count(), shown);
    EXPECT_TRUE(scanner.waitForDisconnect());
}

TEST(ScanCommands, CompensationAndFirmwareTravelWholeAndTheirFailuresAreReported)
{
    Registration registration;
    Connected c;
    ASSERT_TRUE(c.waitUntilIdle());
    fake_scanner::FakeScanner &scanner = c.scanner;
    ScanAppInterf &app = c.app;
    sentUpToProbe(scanner);
    const std::filesystem::path dir = c.dir.path().toStdString();

    // Nothing to save before anything was loaded (a connection gives an
    // empty data set only once the scanner sent parameters).
    app.setCompensationData(nullptr);
    EXPECT_EQ(accessibility(u"Scan:Calibration#Save"), Zy::Disabled);
    Zy::SmartPtr<Zy::Exception> e = app.doSaveCalib(Zy::String((dir / "none.kvc").string()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCode(), 26);

    // Load: the data goes to the scanner byte for byte and the hardware
    // record takes its name; saved again it is the same file.
    const std::string source = (dir / "site.kvc").string();
    { std::ofstream(source) << "ZyCompensation 1\nname=Site B\npoints=2\n1 0.001\n20 -0.002\n"; }
    Zy::SmartPtr<Zy::ScannerParam> parameters(new Zy::ScannerParam());
    parameters->init(0, nullptr);
    app.setScannerParam(parameters.get());
    scanner.clearReceived();
    EXPECT_FALSE(app.doLoadCalib(Zy::String(source)));
    const auto sent = sentUpToProbe(scanner);
    const auto received = scanner.received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "CalibData (" + std::to_string(readAll(source).size()) + ";)");
    EXPECT_EQ(std::string(received[0].payload.begin(), received[0].payload.end()), readAll(source));
    EXPECT_EQ(parameters->getHWParam().compensationName, Zy::String(u"Site B"));
    EXPECT_EQ(accessibility(u"Scan:Calibration#Save"), Zy::Enabled);
    const std::string copy = (dir / "copy.kvc").string();
    EXPECT_FALSE(app.doSaveCalib(Zy::String(copy)));
    EXPECT_EQ(readAll(copy), readAll(source));

    // A bad file keeps the data in use and says why, with the path.
    const std::string bad = (dir / "bad.kvc").string();
    { std::ofstream(bad) << "ZyCompensation 1\npoints=5\n"; }
    e = app.doLoadCalib(Zy::String(bad));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCode(), 11);
    EXPECT_TRUE(Zy::classCast<Zy::FileReadException>(e.get()));
    EXPECT_EQ(app.getCompensationData()->getName(), Zy::String(u"Site B"));
    // An unnamed file loads, is sent, and is still reported (37).
    const std::string unnamed = (dir / "unnamed.kvc").string();
    { std::ofstream(unnamed) << "ZyCompensation 1\npoints=1\n1 0\n"; }
    e = app.doLoadCalib(Zy::String(unnamed));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCode(), 37);
    EXPECT_EQ(app.getCompensationData()->getName(), Zy::String(u"unnamed"));

    // Clearing sends the empty data and empties the name.
    sentUpToProbe(scanner);
    scanner.clearReceived();
    EXPECT_FALSE(app.doClearCalib());
    EXPECT_EQ(sentUpToProbe(scanner), std::vector<std::string> {"CalibData (0;)"});
    EXPECT_EQ(parameters->getHWParam().compensationName, Zy::String());

    // The firmware package goes out whole after its size.
    std::string package(5000, '\0');
    for (size_t i = 0; i < package.size(); ++i)
        package[i] = char(i * 7 + 3);
    const std::string setup = (dir / "fw.Tarqsetup").string();
    { std::ofstream(setup, std::ios::binary) << package; }
    scanner.clearReceived();
    EXPECT_FALSE(app.doInstall(Zy::String(setup)));
    ASSERT_EQ(sentUpToProbe(scanner), std::vector<std::string> {"Install (5000;)"});
    const auto install = scanner.received()[0].payload;
    EXPECT_EQ(std::string(install.begin(), install.end()), package);

    // The parameter file: written whole; without parameters an old file stays.
    const std::string paramFile = (dir / "ScannerParam.txt").string();
    parameters->setValues(fake_scanner::defaultParameters());
    app.writeScannerParamFile(Zy::String(paramFile));
    EXPECT_EQ(readAll(paramFile), fake_scanner::defaultParameters().write());
    std::vector<int> reported;
    Zy::ExceptionManager::the().setReporter([&](const Zy::ExceptionList &l) {
        for (const auto &x : l)
            reported.push_back(x->getCode());
    });
    app.setScannerParam(nullptr);
    app.writeScannerParamFile(Zy::String(paramFile));
    EXPECT_EQ(reported, std::vector<int> {26});
    EXPECT_EQ(readAll(paramFile), fake_scanner::defaultParameters().write());
    app.setScannerParam(parameters.get());
    app.writeScannerParamFile(Zy::String((dir / "missing" / "p.txt").string()));
    EXPECT_EQ(reported, (std::vector<int> {26, 14}));
    Zy::ExceptionManager::the().setReporter(nullptr);
    app.setScannerParam(nullptr);
}

TEST(ScanCommands, WithTwoScannersStartGoesToTheFirstAndTheRestToBoth)
{
    Registration registration;
    // Two scanners connect to the plug-in's own server.
    TwoScannersOnServer two;
    ASSERT_TRUE(two.ready);
    ScanAppInterf &app = two.app;
    fake_scanner::FakeScanner &first = two.first, &second = two.second;
    auto names = [&](fake_scanner::FakeScanner &s) {
        EXPECT_TRUE(s.waitForCommand("Shutdown")); // the last one sent
        std::vector<std::string> texts;
        for (const auto &r : s.received())
            texts.push_back(r.text);
        return texts;
    };

    EXPECT_TRUE(run(u"Scan:Start#Grey"));
    app.updateOperationState(ScanAppInterf::EvScanEnded);
    EXPECT_TRUE(run(u"Scan:Test#Motor"));
    app.updateOperationState(ScanAppInterf::EvTestEnded);
    app.beginScan();
    EXPECT_TRUE(run(u"Scan:Stop"));
    app.updateOperationState(ScanAppInterf::EvScanEnded);
    EXPECT_TRUE(run(u"Scan:Shutdown"));
    const std::vector<std::string> both {"Test (7;\"\";)", "ScanStop (0)", "Shutdown (0;)"};
    std::vector<std::string> firstExpected {"ScanStart ()"};
    firstExpected.insert(firstExpected.end(), both.begin(), both.end());
    // The cursor walks round the list: which peer is "first" is the server's
    // order, so the start went to exactly one of them.
    const auto a = names(first), b = names(second);
    const bool firstGotStart = !a.empty() && a[0] == "ScanStart ()";
    EXPECT_EQ(firstGotStart ? a : b, firstExpected);
    EXPECT_EQ(firstGotStart ? b : a, both);
}

TEST(ScanCommands, OffTheUserInterfaceThreadACommandIsQueuedOnceAndRunsThere)
{
    Registration registration;
    Connected c;
    ASSERT_TRUE(c.waitUntilIdle());
    fake_scanner::FakeScanner &scanner = c.scanner;
    sentUpToProbe(scanner);
    scanner.clearReceived();

    const int oldLevel = Zy::Log::level();
    Zy::Log::setLevel(7);
    std::mutex m;
    std::vector<QString> lines;
    const int sink = Zy::Log::addSink([&](int level, const QString &source, int line, const QString &text) {
        if (level == 7 && source == QStringLiteral("ZyScanAppInterf_common") && line == 2361) {
            std::lock_guard g(m);
            lines.push_back(text);
        }
    });
    Zy::SmartPtr<Zy::AppInterface> application(new Zy::AppInterface());
    Zy::Models::instance()->setAppInterface(application.get());
    Zy::SmartPtr<Zy::BaseNode> answer(new Zy::BaseNode());
    std::thread worker([&] {
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
        answer = command(u"Scan:Inclinometer#Home")->execute(state.get());
    });
    worker.join();
    EXPECT_FALSE(answer) << "answers at once, with nothing";
    // What the event loop does with the queue (the channel thread may have
    // queued its own notices beside the command).
    EXPECT_GE(Zy::getDelayedOperations().processQueue(), 1);
    {
        std::lock_guard g(m);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Adding Functor "))) << lines[0].toStdString();
    }
    EXPECT_EQ(sentUpToProbe(scanner), std::vector<std::string> {"ComCtrl (2;\"FindHome\";)"}) << "ran once, here";

    // Without an application nothing is queued.
    Zy::Models::instance()->setAppInterface(nullptr);
    scanner.clearReceived();
    std::thread([&] {
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
        command(u"Scan:Inclinometer#Home")->execute(state.get());
    }).join();
    Zy::getDelayedOperations().processQueue();
    {
        std::lock_guard g(m);
        EXPECT_EQ(lines.size(), 1u) << "no second functor was added";
    }
    EXPECT_TRUE(sentUpToProbe(scanner).empty());
    Zy::Log::removeSink(sink);
    Zy::Log::setLevel(oldLevel);
}

TEST(ScanCommands, AFailureGoesToTheRootOrReportsItselfWithoutTheModelLock)
{
    Registration registration;
    PrivateSettings dir;
    ScanAppInterf app {std::make_unique<RecordingChannels>(std::make_shared<RecordingChannels::Shared>())};
    Zy::Models::instance()->newContext(Zy::String(u"failures"), true, true);
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    // No scanner channel took the start: 66, on the workspace's root.
    app.resetConnectionData();
    app.updateOperationState(ScanAppInterf::EvChannelsPresent);
    app.updateOperationState(ScanAppInterf::EvConnectionEstablished);
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext(ctx.get()));
    ASSERT_TRUE(state->getRoot());
    const int before = state->getRoot()->getNumExceptions();
    command(u"Scan:Start#Grey")->execute(state.get());
    ASSERT_EQ(state->getRoot()->getNumExceptions(), before + 1);
    EXPECT_EQ(state->getRoot()->getException(before)->getCode(), 66);

    // Without a root the exception reports itself, the lock given up first.
    bool lockedWhileReported = true;
    std::vector<int> codes;
    Zy::ExceptionManager::the().setReporter([&](const Zy::ExceptionList &l) {
        // Another thread can take the lock only when this one gave it up.
        std::thread([&] { lockedWhileReported = !Zy::AllocMain(false, ctx.get()).isHeld(); }).join();
        for (const auto &x : l)
            codes.push_back(x->getCode());
    });
    Zy::SmartPtr<Zy::StateContext> rootless(new Zy::StateContext());
    command(u"Scan:Start#Grey")->execute(rootless.get());
    Zy::ExceptionManager::the().setReporter(nullptr);
    EXPECT_EQ(codes, std::vector<int> {66});
    EXPECT_FALSE(lockedWhileReported);

    // Once the interface is gone every scanner command is unavailable, and a
    // command still queued from before runs into nothing.
    app.exit();
}

TEST(ScanCommands, RegisteredNamesAreTheScannerCommandsAndGoAgainWhenUnregistered)
{
    std::vector<Zy::String> names;
    {
        Registration registration;
        names = Zy::ScanPluginRegistration::commandNames();
        for (const auto &n : names)
            EXPECT_TRUE(Zy::UIDispatcher::the().getCommand(n)) << n.toUtf8();
        // Without an interface every scanner command is unavailable.
        EXPECT_EQ(accessibility(u"Scan:Start#Grey"), Zy::NotAvailable);
        EXPECT_EQ(accessibility(u"Scan:Calibration#Save"), Zy::NotAvailable);
        Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext());
        EXPECT_FALSE(command(u"Scan:Stop")->execute(state.get())) << "runs into nothing";
    }
    const std::vector<std::string> expected {
        "ScanPlugin:ToolBar#Scanning", "ScanPlugin:About", "DataViewer:ViewMode#Intersect",
        "DataViewer:ViewMode#Distance", "DataViewer:ViewMode#Grey", "DataViewer:ViewMode#Dist1",
        "DataViewer:ViewMode#Dist2", "DataViewer:ViewMode#Dist3", "DataViewer:ViewMode#Dist4",
        "DataViewer:ViewMode#Dist5", "DataViewer:Motor#Mirror", "DataViewer:Motor#Turn", "DataViewer:LineSync#Each",
        "DataViewer:LineSync#Once", "DataViewer:LineSync#None", "DataViewer:Reference#Each",
        "DataViewer:Reference#Once", "DataViewer:Reference#Update", "DataViewer:Reference#None",
        "DataViewer:Filter#Jumps", "DataViewer:Filter#DistGrayDelay", "DataViewer:Filter#Wrap96",
        "DataViewer:Filter#Reflection", "DataViewer:Filter#Noise", "DataViewer:Filter#Jumps2",
        "DataViewer:BarDisplay#CurrentValues", "DataViewer:BarDisplay#SampleValues", "DataViewer:StartSample",
        "DataViewer:Log#Measurement", "DataViewer:Log#Scanline", "DataViewer:Log#Sample", "Scan:Start#Grey", "Scan:Start#Color", "Scan:Stop", "Scan:Shutdown",
        "Scan:CameraRun", "Scan:Test", "Scan:Test#Scanner", "Scan:Test#Motor", "Scan:Benchmark#Harddisk",
        "Scan:Benchmark#Sensordata", "Scan:Settings#Factory", "Scan:Settings", "Scan:Parameters",
        "Scan:Parameters#Import", "Scan:Parameters#Export", "Scan:LogMessages", "Scan:LogMessages#Clear",
        "Scan:Calibration#Clear", "Scan:Calibration#Load", "Scan:Calibration#Save", "Scan:Inclinometer",
        "Scan:Inclinometer#Home", "Scan:Inclinometer#Compensate", "Scan:Inclinometer#Calibration", "Scan:Install",
        "Scan:PortControl", "Scan:Communication", "Scan:StatusParameterPolling#Stop",
        "Scan:StatusParameterPolling#Resume", "Scan:DataView", "Scan:SetAngles", "Scan:DataTransfer", "Scan:GPS",
        "Scan:Network", "Scan:DigitalCameraStatus", "Scan:ModuleStatus", "Scan:ConnectionStatus"};
    std::vector<std::string> got;
    for (const auto &n : names)
        got.push_back(n.toUtf8());
    EXPECT_EQ(got, expected);
    for (const auto &n : names)
        EXPECT_FALSE(Zy::UIDispatcher::the().getCommand(n)) << n.toUtf8();
}
