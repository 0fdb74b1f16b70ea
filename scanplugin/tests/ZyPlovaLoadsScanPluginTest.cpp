// The real program with the real plug-in in its Plugins folder.
#include "LogReader.h"
#include "RecordedFiles.h"

#include <FakeScanner.h>
#include <zybase/RegKeys.h>

#include <zylib/algo/InclinometerField.h>
#include <zylib/scan/ScanRecords.h>
#include <zytest/Files.h>
#include <zytest/PrivateDisplay.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <regex>
#include <set>

#include <csignal>
#include <sys/types.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// A copy of the program and the plug-in in a folder of their own, with
// private settings folders; the plug-in's settings key points at them for the
// scope.
struct InstalledProgram {
    InstalledProgram() : bin(qEnvironmentVariable("ZY_BIN_DIR")), oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        for (const char *d : {"config", "data", "machine"})
            ready = QDir(home.path()).mkpath(d) && ready;
        ready = ready && QDir(install.path()).mkpath("Plugins");
        for (const char *file : {"/ZyPlova", "/Plugins/libZyScanPlugin.so"})
            if (ready && !(why = zytest::installFile(bin + file, install.path() + file)).isEmpty())
                ready = false;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    }
    ~InstalledProgram() { qputenv("XDG_CONFIG_HOME", oldConfig); }
    Zy::RegKeys key() const
    {
        return Zy::RegKeys(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    }
    // The plug-in connects at once to the scanner peer on `port` of the
    // loopback interface and listens for announcements there only.
    bool connectsTo(int port) const
    {
        const Zy::RegKeys k = key();
        return k.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")) &&
               k.setDword(Zy::String(u"RemotePort"), uint32_t(port)) &&
               k.setKey(Zy::String(u"OperationMode"), Zy::String(u"1")) &&
               k.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1"));
    }
    // Runs the program to its end; answers its output.
    QString run(const QStringList &arguments, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
    {
        start(arguments, env);
        finished = process.waitForFinished(120000);
        return QString::fromUtf8(process.readAll());
    }
    void start(const QStringList &arguments, QProcessEnvironment env)
    {
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("ZY_MACHINE_CONFIG_DIR", home.path() + "/machine");
        env.insert("LD_LIBRARY_PATH", bin);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (launcher.isEmpty())
            process.start(install.path() + "/ZyPlova", arguments);
        else
            process.start(launcher.front(), launcher.mid(1) + QStringList{install.path() + "/ZyPlova"} + arguments);
    }
    // Reads the running program's output into `out` until it holds `text`
    // (bounded; false when the program ends or the bound runs out first).
    bool waitForOutput(const QString &text, QString &out)
    {
        QDeadlineTimer deadline(120000);
        while (!out.contains(text)) {
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(500);
            out += QString::fromUtf8(process.readAll());
        }
        return true;
    }
    bool waitForFinished(QString &out)
    {
        finished = process.waitForFinished(120000);
        out += QString::fromUtf8(process.readAll());
        return finished;
    }

    const QString bin;
    const QByteArray oldConfig;
    QTemporaryDir home, install;
    QProcess process;
    // A program (and its arguments) that runs the program: its path and
    // arguments follow.
    QStringList launcher;
    bool ready = true;
    QString why; // why not ready, when known
    bool finished = false;
};

} // namespace

TEST(ZyPlovaWithScanPlugin, TheProgramLoadsThePluginAndShowsItsStatusControls)
{
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();

    // The plug-in's settings: no automatic connection, and announcements are
    // listened for on the loopback interface only.
    const Zy::RegKeys key = program.key();
    ASSERT_TRUE(key.setKey(Zy::String(u"OperationMode"), Zy::String(u"0")));
    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_LOG_LEVEL", "4");
    const QString out = program.run({"-unittest,all"}, env);
    ASSERT_TRUE(program.finished);
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("libZyScanPlugin.so loaded")) << out.toStdString();
    EXPECT_TRUE(out.contains("module status taken, connection button taken")) << out.toStdString();

    // The first start filled the key with the defaults it did not hold yet.
    EXPECT_EQ(key.queryKey(Zy::String(u"RemoteHost")), Zy::String(u"localhost"));
    EXPECT_EQ(key.queryKey(Zy::String(u"RemotePort")), Zy::String(u"8765"));
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"0"));
}

TEST(ZyPlovaWithScanPlugin, TheProgramsLampsFollowTheScannerAndADoubleClickDeactivatesIt)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    const Zy::RegKeys key = program.key();
    ASSERT_TRUE(program.connectsTo(scanner.port()));

    const QString out = program.run({"-unittest,scanner-connection"});
    ASSERT_TRUE(program.finished);
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scanner-connection")) << out.toStdString();
    // The scanner was connected and then let go by the double click.
    EXPECT_GE(scanner.connectionCount(), 1);
    EXPECT_FALSE(scanner.isConnected());
    EXPECT_EQ(key.queryKey(Zy::String(u"OperationMode")), Zy::String(u"0")) << "the switch was saved";
}

namespace {

// The program set to connect to the scanner peer at once, which records
// `scene` into <home>/scans.
struct RecordingProgram {
    RecordingProgram(const fake_scanner::ScanScene &scene, std::chrono::milliseconds lineInterval = {})
    {
        if (!scanner.listen(0) || !program.ready || !QDir().mkpath(scans))
            return;
        auto parameters = fake_scanner::defaultParameters();
        parameters.set(0, 22, scans.toStdString());
        if (scene.streamed)
            parameters.set(1, 27, 8); // a streaming scanner
        scanner.setParameters(parameters);
        scanner.setScanScene(scene, lineInterval);
        ready = program.connectsTo(scanner.port());
    }
    fake_scanner::FakeScanner scanner;
    InstalledProgram program;
    const QString scans = program.home.path() + "/scans";
    bool ready = false;
};

} // namespace

TEST(ZyPlovaWithScanPlugin, AScanBeingRecordedFillsItsTwoDimensionalViewColumnByColumn)
{
    fake_scanner::ScanScene scene;
    scene.columns = 120;
    scene.rows = 80;
    RecordingProgram r(scene, std::chrono::milliseconds(-1)); // lines wait to be released
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    fake_scanner::FakeScanner &scanner = r.scanner;
    InstalledProgram &program = r.program;
    const QString &scans = r.scans;

    // greys the picture must show: reflectance through the live map (0 .. 2047)
    QString pixels;
    const Zy::MapColor map {0, 2047, {}};
    for (const auto &[c, r] : std::vector<std::pair<int, int>> {{0, 0}, {17, 40}, {60, 79}, {119, 10}, {90, 55}}) {
        const auto p = fake_scanner::ScanScene::point(scene.phiOf(c), scene.thetaOf(r));
        pixels += QString("%1,%2,%3;").arg(c).arg(r).arg(p.distance > 0 ? map.grey(p.intensity) : 0);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_SCAN_STEPS", "40,80,120");
    env.insert("ZY_SCAN_PIXELS", pixels);
    if (qEnvironmentVariableIsSet("ZY_SCAN_SCREENSHOT"))
        env.insert("ZY_SCAN_SCREENSHOT", qEnvironmentVariable("ZY_SCAN_SCREENSHOT"));
    program.start({"-unittest,scan-recording"}, env);
    QString out;
    // each step: the program says what it sees, then the scanner sends the next lines
    for (const char *said : {"scan-recording: view shown", "scan-recording: columns 40", "scan-recording: columns 80"}) {
        ASSERT_TRUE(program.waitForOutput(said, out)) << out.toStdString();
        scanner.releaseLines(40);
    }
    ASSERT_TRUE(program.waitForFinished(out));
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-recording")) << out.toStdString();
    EXPECT_TRUE(QFile::exists(scans + "/Scan000.kvs"));
}

// The scans end in the real program: a completed scan is closed, named and
// acknowledged, a scan the scanner stopped is kept (the unattended run's
// answer to the question; the box itself is PlugAppInterfTest's), and with
// MaxScans 2 the scan recorded first is unloaded when the third begins.
TEST(ZyPlovaWithScanPlugin, RecordedScansCompleteOrStopAndTheOldestUnloads)
{
    using End = fake_scanner::ScanScene::End;
    const struct Case {
        const char *what;
        End end;
        int runs;
        std::vector<std::string> accepted;
        QString scans, loaded;
    } cases[] = {
        {"three completed scans", End::Completed, 3, {"ScanAccepted (0;)", "ScanAccepted (1;)", "ScanAccepted (2;)"},
         "Scan000,Scan001,Scan002", "Scan001,Scan002"},
        {"stopped and kept", End::Stopped, 1, {"ScanAccepted (0;)"}, "Scan000", "Scan000"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        fake_scanner::ScanScene scene;
        scene.columns = 60;
        scene.rows = 40;
        scene.end = t.end;
        scene.stopAfter = 23;
        RecordingProgram r(scene);
        ASSERT_TRUE(r.ready) << r.program.why.toStdString();
        fake_scanner::FakeScanner &scanner = r.scanner;
        InstalledProgram &program = r.program;
        const QString &scans = r.scans;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZY_SCAN_RUNS", QString::number(t.runs));
        env.insert("ZY_SCAN_MAXSCANS", "2");
        if (qEnvironmentVariableIsSet("ZY_SCAN_COMPLETION_SCREENSHOT") && t.runs > 1)
            env.insert("ZY_SCAN_SCREENSHOT", qEnvironmentVariable("ZY_SCAN_COMPLETION_SCREENSHOT"));
        const QString out = program.run({"-unittest,scan-completion"}, env);
        ASSERT_TRUE(program.finished) << out.toStdString();
        EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("PASS scan-completion")) << out.toStdString();
        EXPECT_TRUE(out.contains("scan-completion: scans " + t.scans + "\n")) << out.toStdString();
        EXPECT_TRUE(out.contains("scan-completion: loaded " + t.loaded + "\n")) << out.toStdString();
        std::vector<std::string> accepted;
        for (const auto &r : scanner.received())
            if (r.name == "ScanAccepted")
                accepted.push_back(r.text);
        EXPECT_EQ(accepted, t.accepted);

        // every file is closed, completed and holds exactly the lines sent
        std::vector<scantest::fs::path> files;
        for (int k = 0; k < t.runs; ++k)
            files.push_back(scantest::fs::path(scans.toStdString()) / ("Scan00" + std::to_string(k) + ".kvs"));
        const QJsonObject read = scantest::readWithPython(files);
        ASSERT_EQ(read.size(), qsizetype(files.size())) << "the independent reader refused a file";
        for (const auto &f : files) {
            SCOPED_TRACE(f.string());
            const QJsonObject file = read[QString::fromStdString(f.string())].toObject();
            EXPECT_TRUE(file["closed"].toBool());
            EXPECT_TRUE(file["info"].toString().contains("completed=1"));
            const QJsonArray lines = file["lines"].toArray();
            const int sent = t.end == End::Stopped ? scene.stopAfter : scene.columns;
            ASSERT_EQ(lines.size(), sent);
            for (int i = 0; i < sent; ++i)
                scantest::expectLine(lines[i].toObject(), scene.line(i), i);
        }
    }
}

// The user stops the second scan and keeps it, answering the question only
// after the scanner has reported the stop: the kept file is Scan001, so the
// scanner hears "ScanAccepted (1;)" (not 0, which would move its counter
// back), and the file holds the lines sent before the stop.
TEST(ZyPlovaWithScanPlugin, AStoppedScanKeptByTheUserIsAcceptedWithItsOwnNumber)
{
    fake_scanner::ScanScene scene;
    scene.columns = 30;
    scene.rows = 20;
    scene.end = fake_scanner::ScanScene::End::Completed;
    RecordingProgram r(scene, std::chrono::milliseconds(-1)); // lines wait to be released
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    constexpr int stopAfter = 7;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_SCAN_STOP_AFTER", QString::number(stopAfter));
    r.program.start({"-unittest,scan-stop-keep"}, env);
    QString out;
    // each scan's lines are held once the scanner has heard "ScanStart2 ()"
    ASSERT_TRUE(r.program.waitForOutput("scan-stop-keep: scan 0 started", out)) << out.toStdString();
    ASSERT_TRUE(r.scanner.waitForCommandCount("ScanStart2", 1, std::chrono::seconds(60)));
    r.scanner.releaseLines(-1);
    ASSERT_TRUE(r.program.waitForOutput("scan-stop-keep: scan 1 started", out)) << out.toStdString();
    ASSERT_TRUE(r.scanner.waitForCommandCount("ScanStart2", 2, std::chrono::seconds(60)));
    r.scanner.releaseLines(stopAfter);
    ASSERT_TRUE(r.program.waitForFinished(out));
    EXPECT_EQ(r.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-stop-keep")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-stop-keep: asked: The scan was stopped. Do you want to keep the incomplete scan?"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("scan-stop-keep: kept file 1 after 7 lines")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-stop-keep: scans Scan000,Scan001\n")) << out.toStdString();
    std::vector<std::string> heard;
    for (const auto &m : r.scanner.received())
        if (m.name == "ScanAccepted" || m.name == "ScanStop")
            heard.push_back(m.text);
    EXPECT_EQ(heard, (std::vector<std::string> {"ScanAccepted (0;)", "ScanStop (0)", "ScanAccepted (1;)"}));

    const auto kept = scantest::fs::path(r.scans.toStdString()) / "Scan001.kvs";
    const QJsonObject file = scantest::readWithPython(kept);
    ASSERT_FALSE(file.isEmpty()) << "the independent reader refused " << kept;
    EXPECT_TRUE(file["closed"].toBool());
    const QJsonArray lines = file["lines"].toArray();
    ASSERT_EQ(lines.size(), stopAfter);
    for (int i = 0; i < stopAfter; ++i)
        scantest::expectLine(lines[i].toObject(), scene.line(i), i);
}

// A scan the scanner stores itself: its progress window in the program
// follows each "LocalScanProgress" the scanner reports, and closes at the
// end; nothing is written or acknowledged here.
TEST(ZyPlovaWithScanPlugin, TheProgressOfAScanKeptOnTheScannerFollowsItsReports)
{
    fake_scanner::ScanScene scene;
    scene.columns = 30;
    scene.rows = 20;
    scene.storedOnScanner = true;
    RecordingProgram r(scene, std::chrono::milliseconds(-1)); // reports wait to be released
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    r.program.start({"-unittest,scan-on-scanner"}, QProcessEnvironment::systemEnvironment());
    QString out;
    ASSERT_TRUE(r.program.waitForOutput("scan-on-scanner: window shown at 0\n", out)) << out.toStdString();
    for (int p = 10; p <= 90; p += 10) {
        r.scanner.releaseLines(1);
        ASSERT_TRUE(r.program.waitForOutput(QStringLiteral("scan-on-scanner: progress %1\n").arg(p), out))
            << out.toStdString();
    }
    // 100 % and the scan's end come together: the window may close at once
    r.scanner.releaseLines(1);
    ASSERT_TRUE(r.program.waitForFinished(out));
    EXPECT_EQ(r.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-on-scanner")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-on-scanner: window closed")) << out.toStdString();
    const auto names = r.scanner.receivedNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "ScanStart2"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ScanAccepted"), 0);
    EXPECT_TRUE(QDir(r.scans).entryList({"*.kvs"}, QDir::Files).isEmpty());
}

// The program ended by SIGTERM while a scan is being recorded: the scanner
// is told to stop ("ScanStop (0)") before the connection ends.
TEST(ZyPlovaWithScanPlugin, EndingTheProgramDuringAScanStopsTheScanner)
{
    fake_scanner::ScanScene scene;
    scene.columns = 60;
    scene.rows = 40;
    RecordingProgram r(scene, std::chrono::milliseconds(-1)); // lines wait to be released
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_SCAN_STEPS", "60");
    r.program.start({"-unittest,scan-recording"}, env);
    QString out;
    ASSERT_TRUE(r.program.waitForOutput("scan-recording: view shown", out)) << out.toStdString();
    ASSERT_TRUE(r.scanner.waitForCommandCount("ScanStart2", 1, std::chrono::seconds(60)));
    r.scanner.releaseLines(10);
    ASSERT_EQ(::kill(pid_t(r.program.process.processId()), SIGTERM), 0);
    ASSERT_TRUE(r.program.waitForFinished(out)) << out.toStdString();
    ASSERT_TRUE(r.scanner.waitForDisconnect(std::chrono::seconds(30)));
    std::vector<std::string> stops;
    for (const auto &m : r.scanner.received())
        if (m.name == "ScanStop")
            stops.push_back(m.text);
    EXPECT_EQ(stops, std::vector<std::string> {"ScanStop (0)"}) << out.toStdString();
}

// A scan started from the Scanner menu into an unsaved workspace while the
// scanner's parameters name a scan folder that does not exist: the real
// folder dialog asks, opening in the user's home (the program runs in
// another folder), and the folder the user types is where the scan goes,
// what the scanner holds afterwards and the last scan folder in the settings.
TEST(ZyPlovaWithScanPlugin, AScanIntoAnUnsavedWorkspaceGoesToTheFolderTheUserTypes)
{
    fake_scanner::ScanScene scene;
    scene.columns = 30;
    scene.rows = 20;
    scene.end = fake_scanner::ScanScene::End::Completed;
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    const QString home = program.home.path() + "/user", chosen = program.home.path() + "/chosen scans",
                  elsewhere = program.home.path() + "/elsewhere";
    for (const QString &d : {home, chosen, elsewhere})
        ASSERT_TRUE(QDir().mkpath(d));
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 22, (program.home.path() + "/missing").toStdString());
    scanner.setParameters(parameters);
    scanner.setScanScene(scene, {});
    ASSERT_TRUE(program.connectsTo(scanner.port()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZY_SCAN_FOLDER_ANSWER", chosen);
    program.process.setWorkingDirectory(elsewhere);
    const QString out = program.run({"-unittest,scan-folder"}, env);
    ASSERT_TRUE(program.finished) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-folder")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-folder: asked: Scan Directory\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-folder: opened in " + home + "\n")) << out.toStdString();
    const QString file = chosen + "/Scan000.kvs";
    EXPECT_TRUE(out.contains("scan-folder: scan file " + file + "\n")) << out.toStdString();
    EXPECT_EQ(program.key().queryKey(Zy::String(u"RemotePath")), Zy::String(chosen));

    // the scanner was told the folder chosen
    EXPECT_TRUE(scanner.waitForDisconnect(std::chrono::seconds(30)));
    const auto held = Zy::ScannerParamText::parse(scanner.parameters());
    ASSERT_TRUE(held);
    const Zy::RecordValue *folder = held->get(0, 22);
    EXPECT_TRUE(folder && folder->toText() == chosen.toStdString());

    // the file holds the scan, as the independent reader finds it
    const QJsonObject read = scantest::readWithPython(scantest::fs::path(file.toStdString()));
    ASSERT_FALSE(read.isEmpty()) << "the independent reader refused " << file.toStdString();
    EXPECT_TRUE(read["closed"].toBool());
    const QJsonArray lines = read["lines"].toArray();
    ASSERT_EQ(lines.size(), scene.columns);
    for (int i = 0; i < scene.columns; ++i)
        scantest::expectLine(lines[i].toObject(), scene.line(i), i);
}

// The demo as scripts/run.sh starts it: the fake-scanner program with its
// defaults and the program with the demo workspace. "Scan:Start#Grey" (the
// Scanner menu's Start Scan) records the demo room into the workspace's
// scan folder, as the independent reader finds it.
TEST(ZyPlovaWithScanPlugin, TheDemoScannerRecordsTheDemoRoomIntoTheWorkspace)
{
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    QProcess scanner;
    scanner.setProcessChannelMode(QProcess::MergedChannels);
    scanner.start(program.bin + "/fake-scanner", {"--port", "0", "--line-interval", "0"});
    QString said;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatch m;
    QDeadlineTimer deadline(60000);
    while (!(m = listening.match(said)).hasMatch()) {
        ASSERT_FALSE(deadline.hasExpired()) << said.toStdString();
        ASSERT_NE(scanner.state(), QProcess::NotRunning) << said.toStdString();
        scanner.waitForReadyRead(500);
        said += QString::fromUtf8(scanner.readAll());
    }
    ASSERT_TRUE(program.connectsTo(m.captured(1).toInt()));
    const QString demo = program.home.path() + "/demo/demo.kvw";
    ASSERT_TRUE(QDir().mkpath(program.home.path() + "/demo"));
    ASSERT_EQ(QProcess::execute(program.bin + "/make-demo-workspace", {demo}), 0);
    const auto scanFiles = [&] {
        std::set<std::string> found;
        for (const auto &e : scantest::fs::recursive_directory_iterator((program.home.path() + "/demo").toStdString()))
            if (e.path().extension() == ".kvs")
                found.insert(e.path().string());
        return found;
    };
    const std::set<std::string> before = scanFiles();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_SCAN_RUNS", "1");
    const QString out = program.run({demo, "-unittest,scan-completion"}, env);
    scanner.terminate();
    scanner.waitForFinished(30000);
    ASSERT_TRUE(program.finished) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-completion")) << out.toStdString();

    // the new scan file, in the workspace's own scan folder
    std::vector<scantest::fs::path> files;
    std::string all;
    for (const std::string &f : scanFiles()) {
        all += f + "\n";
        if (!before.count(f))
            files.push_back(f);
    }
    ASSERT_EQ(files.size(), 1u) << all << out.toStdString();
    EXPECT_NE(files[0].parent_path().string(), (program.home.path() + "/demo").toStdString())
        << "the scan goes into the workspace's scan folder, not beside the workspace file";
    const QJsonObject file = scantest::readWithPython(files[0]);
    ASSERT_FALSE(file.isEmpty()) << "the independent reader refused " << files[0];
    EXPECT_TRUE(file["closed"].toBool());
    EXPECT_TRUE(file["info"].toString().contains("completed=1"));
    const fake_scanner::ScanScene room; // the fake scanner's own scene
    const QJsonArray lines = file["lines"].toArray();
    ASSERT_EQ(lines.size(), room.linesSent());
    for (int i : {0, 1, room.linesSent() / 2, room.linesSent() - 1})
        scantest::expectLine(lines[i].toObject(), room.line(i), i);
}

// A streaming scanner's scan in the real program on a display of its own:
// the stream is stored in numbered files split at the per-file limit (the
// crossing line information in both), every file is completed and
// acknowledged (";0;)" for the full ones, ";)" for the last), each holds
// exactly the phases sent, and the scan's object (the last file's) opens its
// 2-D view by itself. The live preview's timer waits until the scan has
// ended: of the three closed files queued, the oldest goes unseen and the
// other two are shown in turn.
TEST(ZyPlovaWithScanPlugin, AStreamedScanIsStoredAndAcknowledgedFileByFile)
{
    zytest::PrivateDisplay display;
    if (const QString why = display.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    fake_scanner::ScanScene scene;
    scene.columns = 60;
    scene.rows = 40;
    scene.linesPerFile = 25;
    scene.streamed = true;
    scene.streamBlock = 1000; // replies end inside messages
    scene.sectionPoints = 15;
    scene.end = fake_scanner::ScanScene::End::Completed;
    RecordingProgram r(scene);
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_SCAN_RUNS", "1");
    env.insert("ZY_SCAN_PREVIEW_QUEUE", "1");
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    const QString out = r.program.run({"-unittest,scan-completion"}, env);
    ASSERT_TRUE(r.program.finished) << out.toStdString();
    EXPECT_EQ(r.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-completion")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-completion: queued 3 files, closed\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-completion: shown +1,+2\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-completion: scans Scan002\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("scan-completion: loaded Scan002\n")) << out.toStdString();
    std::vector<std::string> accepted;
    for (const auto &m : r.scanner.received())
        if (m.name == "ScanAccepted")
            accepted.push_back(m.text);
    EXPECT_EQ(accepted, (std::vector<std::string> {"ScanAccepted (0;0;)", "ScanAccepted (1;0;)", "ScanAccepted (2;)"}));

    const scantest::fs::path folder(r.scans.toStdString());
    const std::vector<scantest::fs::path> files {folder / "Scan000.kvs", folder / "Scan001.kvs", folder / "Scan002.kvs"};
    EXPECT_FALSE(scantest::fs::exists(folder / "Scan003.kvs"));
    const QJsonObject read = scantest::readWithPython(files);
    ASSERT_EQ(read.size(), 3) << "the independent reader refused a file";
    const struct {
        int first, count;
        bool crossing;
    } expected[] = {{0, 25, true}, {25, 25, true}, {50, 10, false}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(files[size_t(k)].string());
        scantest::expectStreamedFile(read[QString::fromStdString(files[size_t(k)].string())].toObject(), scene,
                                     expected[k].first, expected[k].count, expected[k].crossing);
    }
}

// The scanner dialogs in the real program on a display of its own, answered
// by keys: settings, parameters, the modal import and the shutdown with its
// question and wait dialog. ZY_SCANNER_DIALOG_SHOTS=<folder> keeps their
// pictures (docs/scanplugin-*.png).
TEST(ZyPlovaWithScanPlugin, TheScannerDialogsAnswerTheKeysOfTheUser)
{
    zytest::PrivateDisplay display;
    if (const QString why = display.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 24, "Hall");
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    parameters.set(0, 22, program.home.path().toStdString()); // a scan folder that exists
    scanner.setParameters(parameters);
    const Zy::RegKeys key = program.key();
    ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
    ASSERT_TRUE(key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port())));
    ASSERT_TRUE(key.setKey(Zy::String(u"OperationMode"), Zy::String(u"1")));
    ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));
    const QString importFile = program.home.path() + "/site.txt";
    {
        QFile f(importFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ScannerParam 1\n24=\"Imported\"\n");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ZY_SCANNER_IMPORT_FILE", importFile);
    const QString out = program.run({"-unittest,scanner-dialogs"}, env);
    ASSERT_TRUE(program.finished) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scanner-dialogs")) << out.toStdString();
    EXPECT_TRUE(out.contains("scanner-dialogs: max scans 5")) << out.toStdString();
    EXPECT_EQ(key.queryKey(Zy::String(u"MaxScans")), Zy::String(u"5"));
    EXPECT_TRUE(out.contains("scanner-dialogs: base name Hall")) << out.toStdString();
    EXPECT_TRUE(out.contains("Do you really want to shutdown the scanner?")) << out.toStdString();
    EXPECT_TRUE(out.contains("scanner-dialogs: wait dialog closed")) << out.toStdString();
    // The import reached the scanner after its settling pause; the shutdown too.
    // The program has ended: once the scanner has read up to the closed
    // connection it has everything the program sent.
    EXPECT_TRUE(scanner.waitForDisconnect(std::chrono::seconds(30)));
    const auto names = scanner.receivedNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Shutdown"), names.end());
    bool imported = false;
    for (const auto &r : scanner.received())
        imported = imported || (r.name == "Parameter" &&
                                std::string(r.payload.begin(), r.payload.end()).find("24=\"Imported\"") != std::string::npos);
    EXPECT_TRUE(imported) << out.toStdString();
}

// A port-control exchange typed into the real program's dialogs: the exact
// texts reach the scanner, its replies show in the terminal (text, then
// hexadecimal), and two dialogs stop the status polling once and resume it
// once.
TEST(ZyPlovaWithScanPlugin, APortControlExchangeTypedIntoTheProgram)
{
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    scanner.setPortResponse("OK\r");
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    ASSERT_TRUE(program.connectsTo(scanner.port()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (qEnvironmentVariableIsSet("ZY_PORTCTRL_SCREENSHOT"))
        env.insert("ZY_PORTCTRL_SCREENSHOT", qEnvironmentVariable("ZY_PORTCTRL_SCREENSHOT"));
    const QString out = program.run({"-unittest,port-control"}, env);
    ASSERT_TRUE(program.finished) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS port-control")) << out.toStdString();
    for (const char *line : {"terminal >findHome\n", "terminal <OK[0x0D]\n", "terminal >v1\n", "terminal <4F 4B 0D\n",
                             "terminal >\n", "port-control: closed\n"})
        EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << out.toStdString();
    std::vector<std::string> sent;
    for (const auto &r : scanner.received())
        if (r.name == "ComCtrl" || r.name.find("StatusParamsPolling") != std::string::npos)
            sent.push_back(r.text);
    const std::vector<std::string> expected {"StopStatusParamsPolling ()", "ComCtrl (1;\"findHome\";)",
                                             "ComCtrl (2;\"v1\";)", "ResumeStatusParamsPolling ()"};
    EXPECT_EQ(sent, expected);
}

// The raw-data viewer in the real program on a display of its own: the
// scanner grants operator rights, "Scan:DataView" opens the viewer in the
// main window, the streamed lines are drawn and shown in the status bar, a
// second viewer shares the document, the popup runs a command, and closing
// each viewer sends "DataOff ()". ZY_DATAVIEW_SHOTS=<folder> keeps a picture.
TEST(ZyPlovaWithScanPlugin, TheDataViewerShowsTheScannersRawLines)
{
    zytest::PrivateDisplay display;
    if (const QString why = display.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    scanner.setRawStream(3000, std::chrono::milliseconds(200));
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    ASSERT_TRUE(program.connectsTo(scanner.port()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    program.start({"-unittest,data-viewer"}, env);
    ASSERT_TRUE(scanner.waitForCommand("RequestParam", std::chrono::seconds(60)));
    ASSERT_TRUE(scanner.sendCommand("ScanOperatorInfo (1;)"));
    QString out;
    ASSERT_TRUE(program.waitForFinished(out)) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS data-viewer")) << out.toStdString();
    EXPECT_TRUE(out.contains("data-viewer: viewer open, state 6")) << out.toStdString();
    EXPECT_TRUE(out.contains("data-viewer: line of 3000 points, sample index 1500")) << out.toStdString();
    EXPECT_TRUE(out.contains("data-viewer: status: Indx=1500: Rf=")) << out.toStdString();
    EXPECT_TRUE(out.contains("Display Sample Values")) << out.toStdString();
    EXPECT_TRUE(out.contains("data-viewer: viewers closed, state 0")) << out.toStdString();

    // What the scanner heard: two openings with the kept modes, two closings.
    std::vector<std::string> viewer;
    for (const auto &r : scanner.received())
        if (r.name == "PrepareDataOn" || r.name == "DataOn" || r.name == "DataOff" || r.name.rfind("Set", 0) == 0)
            viewer.push_back(r.text);
    const std::vector<std::string> opening {"PrepareDataOn ()",    "SetLineSyncMode (0;)", "SetReferenceMode (2;)",
                                            "SetMotorMode (1;)",   "SetFilterMode (-1;)",  "DataOn ()"};
    std::vector<std::string> expected = opening;
    expected.insert(expected.end(), opening.begin(), opening.end());
    expected.insert(expected.end(), {"DataOff ()", "DataOff ()"});
    EXPECT_EQ(viewer, expected) << out.toStdString();
}

namespace {

// A program on a display of its own, set to connect to the scanner peer at
// once, with a scan folder <home>/scans in the scanner's parameters.
struct ScannerOnDisplay {
    ScannerOnDisplay()
    {
        if (const QString why = display.start(); !why.isEmpty()) {
            skipped = why.toStdString();
            return;
        }
        if (!scanner.listen(0) || !program.ready || !QDir().mkpath(scans))
            return;
        parameters.set(0, 22, scans.toStdString());
        ready = program.connectsTo(scanner.port());
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display.name()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }
    std::vector<std::string> named(const std::string &name) const
    {
        std::vector<std::string> out;
        for (const auto &r : scanner.received())
            if (r.name == name)
                out.push_back(r.text);
        return out;
    }

    zytest::PrivateDisplay display;
    std::string skipped;
    fake_scanner::FakeScanner scanner;
    InstalledProgram program;
    const QString scans = program.home.path() + "/scans";
    Zy::ScannerParamText parameters = fake_scanner::defaultParameters();
    bool ready = false;
};

} // namespace

// Scanner > Scanner Administration > Advanced > Testing > Set Angles... in
// the real program, as its menu shows it: grey while the connected scanner grants no operator rights,
// offered once it sends them, and grey again while a scan started from
// Scanner > Start Scan runs (the scanner holds its lines).
TEST(ZyPlovaWithScanPlugin, SetAnglesIsOfferedWithOperatorRightsWhileIdleOnly)
{
    ScannerOnDisplay s;
    if (!s.skipped.empty())
        GTEST_SKIP() << s.skipped;
    ASSERT_TRUE(s.ready) << s.program.why.toStdString();
    s.scanner.setParameters(s.parameters);
    fake_scanner::ScanScene scene;
    scene.columns = 30;
    scene.rows = 20;
    s.scanner.setScanScene(scene, std::chrono::milliseconds(-1));
    s.program.start({"-unittest,set-angles"}, s.environment());
    QString out;
    ASSERT_TRUE(s.program.waitForOutput("set-angles: grey without operator rights", out)) << out.toStdString();
    ASSERT_TRUE(s.scanner.sendCommand("ScanOperatorInfo (1;)"));
    ASSERT_TRUE(s.program.waitForFinished(out)) << out.toStdString();
    EXPECT_EQ(s.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS set-angles")) << out.toStdString();
    EXPECT_TRUE(out.contains("set-angles: offered with operator rights")) << out.toStdString();
    EXPECT_TRUE(out.contains("set-angles: grey while scanning")) << out.toStdString();
    EXPECT_EQ(s.named("ScanStart2").size(), 1u);
}

// Scanner > Scanner Administration > Advanced > Wireless Configuration... in
// the real program, with the profiles the scanner peer reports by default
// (a primary and a secondary wireless profile): offered, the dialog asks the
// scanner for its profiles again and shows the primary one on its first
// page; closed without Set, nothing goes back to the scanner.
TEST(ZyPlovaWithScanPlugin, TheWirelessConfigurationShowsTheScannersPrimaryProfile)
{
    ScannerOnDisplay s;
    if (!s.skipped.empty())
        GTEST_SKIP() << s.skipped;
    ASSERT_TRUE(s.ready) << s.program.why.toStdString();
    const Zy::NetworkProfilesText::Profile primary = fake_scanner::defaultNetworkProfiles().profiles.at(0);
    ASSERT_EQ(primary.name, "WLANPrimaryProfile");
    const QString out = s.program.run({"-unittest,wireless"}, s.environment());
    ASSERT_TRUE(s.program.finished) << out.toStdString();
    EXPECT_EQ(s.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS wireless")) << out.toStdString();
    EXPECT_TRUE(out.contains("wireless: Wireless Configuration of fake-scanner\n")) << out.toStdString();
    const QString shown = QStringLiteral("wireless: primary %1 %2 gateway \"%3\"\n")
                              .arg(QString::fromStdString(primary.address), QString::fromStdString(primary.netmask),
                                   QString::fromStdString(primary.gateway));
    EXPECT_TRUE(out.contains(shown)) << shown.toStdString() << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains("wireless: closed")) << out.toStdString();
    // Asked for at the connection and again by the dialog; never sent back.
    EXPECT_EQ(s.named("RequestNetworkProfiles").size(), 2u);
    EXPECT_TRUE(s.named("NetworkProfiles").empty());
}

// The guided inclinometer calibration in the real program: its boxes are the
// program's own, answered by keys; at each the scanner is set on its mount as
// the box asks (leveled, then 15 degrees). Four scans are recorded, the fit
// of the two checkerboard scans is good enough, and the parameters the
// scanner receives carry its sensor's error and the 15-degree tilt.
// ZY_INCLINATION_SHOT=<file> keeps a picture of the screen at the second
// position's box (docs/inclinometer-run.png).
TEST(ZyPlovaWithScanPlugin, TheInclinometerCalibrationRunsInTheProgram)
{
    ScannerOnDisplay s;
    if (!s.skipped.empty())
        GTEST_SKIP() << s.skipped;
    ASSERT_TRUE(s.ready) << s.program.why.toStdString();
    constexpr double Rad = 3.141592653589793 / 180.0;
    s.parameters.set(0, 49, 600.0); // the capture's readings per minute
    s.parameters.set(0, 50, 1200);  // and their count
    s.scanner.setParameters(s.parameters);
    fake_scanner::ScanScene scene = fake_scanner::ScanScene::calibrationSector();
    s.scanner.setScanScene(scene);
    const fake_scanner::FakeScanner::InclinometerSensor sensor {0.3, 1.025, 0.0012, -0.0007};
    s.scanner.setInclinometer(sensor);
    QTemporaryDir mount;
    QProcessEnvironment env = s.environment();
    env.insert("ZY_INCLINATION_MOUNT", mount.path());
    if (qEnvironmentVariableIsSet("ZY_INCLINATION_SHOT"))
        env.insert("ZY_INCLINATION_SHOT", qEnvironmentVariable("ZY_INCLINATION_SHOT"));
    s.program.start({"-unittest,inclinometer-run"}, env);

    // Each box: the mount as it asks, then the box may be answered.
    QString out;
    std::vector<std::string> boxes;
    const std::regex boxLine(R"(inclinometer-run: box (\d+): ([^\n]*)\n)");
    QDeadlineTimer deadline(240000);
    while (!out.contains("PASS inclinometer-run") && !out.contains("FAIL inclinometer-run")) {
        ASSERT_FALSE(deadline.hasExpired()) << out.toStdString();
        ASSERT_NE(s.program.process.state(), QProcess::NotRunning) << out.toStdString();
        s.program.process.waitForReadyRead(500);
        out += QString::fromUtf8(s.program.process.readAll());
        const std::string text = out.toStdString();
        for (auto m = std::sregex_iterator(text.begin(), text.end(), boxLine); m != std::sregex_iterator(); ++m) {
            const size_t n = std::stoul((*m)[1]);
            if (n <= boxes.size())
                continue;
            boxes.push_back((*m)[2]);
            if (boxes.back().find("inclination 1") != std::string::npos)
                scene.mountTilt = 0;
            else if (boxes.back().find("inclination 2") != std::string::npos)
                scene.mountTilt = 15 * Rad;
            s.scanner.setScanScene(scene);
            QFile ack(mount.path() + QStringLiteral("/box-%1").arg(n));
            ASSERT_TRUE(ack.open(QIODevice::WriteOnly));
        }
    }
    ASSERT_TRUE(s.program.waitForFinished(out)) << out.toStdString();
    EXPECT_EQ(s.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS inclinometer-run")) << out.toStdString();
    ASSERT_EQ(boxes.size(), 4u) << out.toStdString();
    EXPECT_EQ(boxes[0], "Prepare the scanner by installing it in inclination 1 (leveled).");
    EXPECT_EQ(boxes[1], "Prepare the scanner by installing it in inclination 2 (15 deg).");
    EXPECT_NE(boxes[2].find("Sufficient quality of scan fit"), std::string::npos) << boxes[2];
    EXPECT_EQ(boxes[3], "Parameters sent to scanner, inclination calibration completed.");
    EXPECT_TRUE(out.contains("inclinometer-run: 4 boxes, 4 scans, step 9, scan mode 2, ended")) << out.toStdString();
    EXPECT_EQ(s.named("ScanStart").size(), 2u);
    EXPECT_EQ(s.named("InclinationCaptureStart").size(), 2u);

    // What the scanner keeps: the calibration of its sensor.
    const auto p = Zy::ScannerParamText::parse(s.scanner.parameters());
    ASSERT_TRUE(p);
    const Zy::InclinometerField f = Zy::InclinometerField::from(*p);
    EXPECT_EQ(f.errorCode, 0);
    EXPECT_NEAR(f.gain, sensor.gain, 0.005);
    EXPECT_NEAR(f.baseAngle, sensor.baseAngle, 0.005);
    EXPECT_NEAR(f.tilt / Rad, 15.0, 0.05);
    EXPECT_NEAR(f.zeroX, sensor.zeroX, 1e-6);
    EXPECT_NEAR(f.zeroY, sensor.zeroY, 1e-6);
}

// The automatic scanner test in the real program, its dialog answered by
// keys: 1/10 besides 1/4, no pause, two scans and the scanner shut down.
// Two scans reach the scanner with the parameters sent on each change of
// resolution, and the shutdown comes without a question.
// ZY_SCANNER_TEST_SHOT=<file> keeps a picture of the dialog
// (docs/scanplugin-scanner-test.png).
TEST(ZyPlovaWithScanPlugin, TheAutomaticScannerTestRunsInTheProgram)
{
    ScannerOnDisplay s;
    if (!s.skipped.empty())
        GTEST_SKIP() << s.skipped;
    ASSERT_TRUE(s.ready) << s.program.why.toStdString();
    s.scanner.setParameters(s.parameters);
    fake_scanner::ScanScene scene;
    scene.columns = 12;
    scene.rows = 10;
    scene.end = fake_scanner::ScanScene::End::Completed;
    s.scanner.setScanScene(scene);
    QProcessEnvironment env = s.environment();
    if (qEnvironmentVariableIsSet("ZY_SCANNER_TEST_SHOT"))
        env.insert("ZY_SCANNER_TEST_SHOT", qEnvironmentVariable("ZY_SCANNER_TEST_SHOT"));
    const QString out = s.program.run({"-unittest,scanner-test"}, env);
    std::string heard;
    for (const auto &name : s.scanner.receivedNames())
        heard += name + ' ';
    ASSERT_TRUE(s.program.finished) << out.toStdString() << "\nthe scanner heard: " << heard;
    EXPECT_EQ(s.program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scanner-test")) << out.toStdString();
    EXPECT_TRUE(out.contains("scanner-test: finished, 2 completed, stop disabled")) << out.toStdString();
    EXPECT_TRUE(out.contains("scanner-test: closed")) << out.toStdString();
    EXPECT_FALSE(out.contains("Do you really want to shutdown the scanner?")) << out.toStdString();
    EXPECT_EQ(s.named("ScanStart").size(), 2u);
    EXPECT_EQ(s.named("Shutdown").size(), 1u);
    // 1/4 before the first scan, 1/10 before the second, 1/4 again after it
    std::vector<int> triggers;
    for (const auto &r : s.scanner.received())
        if (r.name == "Parameter") {
            const std::string text(r.payload.begin(), r.payload.end());
            const auto p = Zy::ScannerParamText::parse(text.substr(0, text.find("ScannerParamUseInstruction")));
            triggers.push_back(p ? Zy::ScannerHW::from(*p).triggerSubsample : -1);
        }
    EXPECT_EQ(triggers, (std::vector<int> {4, 10, 4}));
}

// The raw-data viewer's three logs written through their dialogs in the real
// program on a display of its own while the scanner streams raw lines; the
// files read back by the independent reader hold the values of the lines
// sent (each line found by its reflectance, which carries the line number).
TEST(ZyPlovaWithScanPlugin, TheRawDataLogsHoldTheLinesTheScannerSent)
{
    zytest::PrivateDisplay display;
    if (const QString why = display.start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    constexpr uint32_t points = 3000;
    fake_scanner::FakeScanner scanner;
    ASSERT_TRUE(scanner.listen(0));
    scanner.setRawStream(points, std::chrono::milliseconds(200));
    InstalledProgram program;
    ASSERT_TRUE(program.ready) << program.why.toStdString();
    ASSERT_TRUE(program.connectsTo(scanner.port()));
    QTemporaryDir logs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ZY_RAWLOG_FOLDER", logs.path());
    program.start({"-unittest,raw-data-logs"}, env);
    ASSERT_TRUE(scanner.waitForCommand("RequestParam", std::chrono::seconds(60)));
    ASSERT_TRUE(scanner.sendCommand("ScanOperatorInfo (1;)"));
    QString out;
    ASSERT_TRUE(program.waitForFinished(out)) << out.toStdString();
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    ASSERT_TRUE(out.contains("PASS raw-data-logs")) << out.toStdString();
    EXPECT_TRUE(out.contains("raw-data-logs: viewer open, sample index 1500")) << out.toStdString();

    const int sent = scanner.rawLinesSent();
    const auto lineWith = [&](uint32_t i, int reflectance) {
        for (int n = 0; n <= sent; ++n) {
            const Zy::RawScanLine l = fake_scanner::FakeScanner::mirrorTurnLine(n, points);
            if (l.point(i).reflectance() == reflectance)
                return l;
        }
        ADD_FAILURE() << "no line sent has reflectance " << reflectance << " at " << i;
        return Zy::RawScanLine();
    };
    const auto path = [&](const char *name) { return (logs.path() + "/" + name).toStdString(); };
    const double *factors = fake_scanner::FakeScanner::RawFactors;

    // Sample log: 50 rows of the points 1480 .. 1520, line by line.
    const QJsonArray runs = scantest::readLog("kvd", path("sample.kvd"))["runs"].toArray();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["end"].toString(), "end");
    const QJsonArray rows = runs[0].toObject()["rows"].toArray();
    ASSERT_EQ(rows.size(), 50);
    Zy::RawScanLine line;
    for (int k = 0; k < 50; ++k) {
        const uint32_t i = 1480 + uint32_t(k % 41);
        const QJsonArray row = rows[k].toArray();
        if (k % 41 == 0)
            line = lineWith(i, row[1].toInt());
        const Zy::RawScanLinePt p = line.point(i);
        EXPECT_NEAR(row[0].toDouble(), p.distance() * 1e-4, 0.6e-5) << k;
        EXPECT_EQ(row[1].toInt(), p.reflectance()) << k;
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(row[2 + j].toDouble(), p.phase(j) * factors[j] * 1e-4, 0.6e-5) << k << " " << j;
    }

    // Measurement log: the header, then rows of 40 points; the first counts
    // the two rows that could not be written.
    const QJsonObject measurement = scantest::readLog("measurement", path("measurement.txt"));
    EXPECT_EQ(measurement["header"].toArray().size(), 16);
    const QJsonArray cycles = measurement["rows"].toArray();
    ASSERT_GE(cycles.size(), 2);
    EXPECT_EQ(cycles[0].toObject()["miss"].toString(), "2");
    EXPECT_EQ(cycles[1].toObject()["miss"].toString(), "0");
    for (const auto &c : cycles)
        EXPECT_EQ(c.toObject()["cnt"].toString(), "40");

    // Scan-line log: one block of the 3000 points of one line.
    const QJsonArray blocks = scantest::readLog("scanline", path("scanline.txt"))["blocks"].toArray();
    ASSERT_EQ(blocks.size(), 1);
    const QJsonObject block = blocks[0].toObject();
    EXPECT_EQ(block["keys"].toObject()["NumPoints"].toString(), "3000");
    const QJsonArray data = block["rows"].toArray();
    ASSERT_EQ(data.size(), int(points));
    line = lineWith(0, data[0].toArray()[1].toInt());
    for (uint32_t i = 0; i < points; i += 7) {
        const QJsonArray row = data[int(i)].toArray();
        const Zy::RawScanLinePt p = line.point(i);
        EXPECT_EQ(row[1].toInt(), p.reflectance()) << i;
        EXPECT_DOUBLE_EQ(row[2].toDouble(), p.distance() * 1e-4) << i;
        for (int j = 0; j < 5; ++j)
            EXPECT_DOUBLE_EQ(row[3 + j].toDouble(), p.phase(j) * (factors[j] * 1e-4)) << i << " " << j;
    }
}

// The disk fills while a scan is recorded: the program tells the scanner to
// stop, tells the user why, and the file keeps every whole line written
// before, readable by an independent reader and marked incomplete (it has no
// closing index). The scans folder is a small file system of the program's
// own (a tmpfs in a private mount namespace), filled once the scan started.
TEST(ZyPlovaWithScanPlugin, ADiskFillingUpWhileRecordingStopsTheScanAndKeepsItsLines)
{
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    fake_scanner::ScanScene scene;
    scene.columns = 60;
    scene.rows = 200; // lines of about 1.2 KB
    scene.end = fake_scanner::ScanScene::End::Completed;
    RecordingProgram r(scene, std::chrono::milliseconds(-1)); // lines wait to be released
    ASSERT_TRUE(r.ready) << r.program.why.toStdString();
    fake_scanner::FakeScanner &scanner = r.scanner;
    InstalledProgram &program = r.program;
    const QString kept = program.home.path() + "/kept", fill = program.home.path() + "/fill";
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fill).constData(), 0600), 0);

    // Mounts the tmpfs over the scans folder, starts the program (as our own
    // user again, so the session bus knows it), fills the disk but for a few
    // pages when told to, and keeps the folder's files.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=1m tmpfs \"$SCANS\" || exit 90\n"
        "unshare --map-user=\"$OUTER_UID\" --map-group=\"$OUTER_GID\" \"$@\" & pid=$!\n"
        "read what < \"$FILL\"\n"
        "avail=$(df -k --output=avail \"$SCANS\" | tail -n 1)\n"
        "dd if=/dev/zero of=\"$SCANS/filler\" bs=1k count=$((avail - 4)) 2>/dev/null\n"
        "echo \"disk filled: $(df -k --output=avail \"$SCANS\" | tail -n 1) KiB left\"\n"
        "wait $pid; rc=$?\n"
        "rm -f \"$SCANS/filler\"; cp -a \"$SCANS/.\" \"$KEPT/\"; exit $rc\n");
    program.launcher = {"unshare", "-rm", "sh", "-c", script, "sh"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCANS", r.scans);
    env.insert("FILL", fill);
    env.insert("KEPT", kept);
    env.insert("OUTER_UID", QString::number(::getuid()));
    env.insert("OUTER_GID", QString::number(::getgid()));
    env.insert("ZY_SCAN_RUNS", "1");
    program.start({"-unittest,scan-completion"}, env);
    ASSERT_TRUE(program.process.waitForStarted());
    QString out;
    // The scan is set up (its file created on the tmpfs) when the scanner is told to start.
    QDeadlineTimer deadline(120000);
    while (!scanner.waitForCommand("ScanStart2", std::chrono::milliseconds(100))) {
        ASSERT_FALSE(deadline.hasExpired()) << out.toStdString();
        ASSERT_EQ(program.process.state(), QProcess::Running) << out.toStdString();
        program.process.waitForReadyRead(100);
        out += QString::fromUtf8(program.process.readAll());
    }
    {
        QFile f(fill);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("fill\n");
    }
    ASSERT_TRUE(program.waitForOutput("disk filled", out)) << out.toStdString();
    // Line by line, as a scanner sends them, until the program says stop:
    // the disk holds a few lines at most.
    int sent = 0;
    while (sent < scene.columns && !scanner.waitForCommand("ScanStop", std::chrono::milliseconds(sent ? 500 : 0))) {
        scanner.releaseLines(1);
        ++sent;
        program.process.waitForReadyRead(0);
        out += QString::fromUtf8(program.process.readAll());
    }
    EXPECT_LT(sent, scene.columns) << "the scan was not stopped; the scanner got "
                                   << ::testing::PrintToString(scanner.receivedNames());
    scanner.releaseLines(-1);
    ASSERT_TRUE(program.process.state() == QProcess::NotRunning || program.waitForFinished(out))
        << out.toStdString();
    out += QString::fromUtf8(program.process.readAll());
    EXPECT_EQ(program.process.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("PASS scan-completion")) << out.toStdString();

    // the scanner was told to stop, the user why
    const std::vector<std::string> names = scanner.receivedNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ScanStop"), names.end());
    EXPECT_TRUE(out.contains("No space left on device")) << out.toStdString();
    // in one box (the log names every box, also one answered while dialogs are
    // blocked), read once the program's output has ended, which says it once:
    // a second report of it while the box waits or is up makes no box of its
    // own but is counted in it ("(repeated once)")
    ASSERT_EQ(program.process.state(), QProcess::NotRunning);
    out += QString::fromUtf8(program.process.readAll());
    const QRegularExpression box(QStringLiteral("MessageBox \"[^\"]*\": "));
    EXPECT_EQ(out.count(box), 1) << out.toStdString();
    const qsizetype at = out.indexOf(box);
    EXPECT_TRUE(at >= 0 && out.indexOf(QStringLiteral("No space left on device"), at) > at) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("MessageBox notice (repeated"))) << out.toStdString();

    // the file keeps the whole lines written before the disk was full
    const auto file = scantest::fs::path(kept.toStdString()) / "Scan000.kvs";
    ASSERT_TRUE(scantest::fs::exists(file)) << out.toStdString();
    const QJsonObject read = scantest::readWithPython(file);
    ASSERT_FALSE(read.isEmpty()) << "the independent reader refused the file";
    EXPECT_FALSE(read["closed"].toBool()) << "an incomplete file has no closing index";
    const QJsonArray lines = read["lines"].toArray();
    EXPECT_GT(lines.size(), 0);
    EXPECT_LT(lines.size(), scene.columns);
    for (qsizetype i = 0; i < lines.size(); ++i)
        scantest::expectLine(lines[i].toObject(), scene.line(int(i)), int(i));
}
