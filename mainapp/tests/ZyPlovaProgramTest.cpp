// Starts the real program with private settings folders and looks at what it
// leaves behind: settings, registrations, plug-in calls, its control channel.
#include <zybase/RegKeys.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Sphere.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ZipArchive.h>
#include <zycom/ClassRegistry.h>
#include <endpoint/LocalEndpoint.h>

#include "ProgramHome.h"

#include <zytest/AccessibleTexts.h>
#include <zytest/EventLoopWait.h>
#include <zytest/FaultIo.h>
#include <zytest/Files.h>
#include <zytest/PrivateDisplay.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <zytest/X11Windows.h>

#include <csignal>
#include <cstring>
#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Zy::String;
using zytest::closeWindowsOf;
using zytest::forEachWindowOf;
using zytest::hasWindowTitled;
using zytest::mainWindowTitle;
using zytest::typeKeyInto;

namespace {

QString binDir() { return qEnvironmentVariable("ZY_BIN_DIR"); }

class ZyPlovaProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env = programhome::prepare(m_home.path());
        m_env.insert("ZY_LOG_LEVEL", "4");
        // The test reads the program's settings files through RegKeys too.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfig); }

    QString path(const char *sub) const { return m_home.path() + QLatin1Char('/') + QLatin1String(sub); }

    // Runs the program to its end; answers the exit code (-1: did not end).
    int run(const QStringList &args, const QString &program = binDir() + "/ZyPlova")
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_home.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // Generous: a loaded CI machine renders the self-checks' views in
        // software many times slower than a quiet one.
        const bool finished = p.waitForFinished(zytest::scaledBound(180000));
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        m_output = QString::fromUtf8(p.readAll());
        if (!finished) {
            m_output += "\n(no end within 180 s; killed)";
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // Writes the demo workspace (and its scan beside it); answers the error.
    static QString makeDemo(const QString &workspace, const QStringList &options = {})
    {
        QProcess make;
        make.start(binDir() + "/make-demo-workspace", QStringList{workspace} + options);
        if (!make.waitForFinished(zytest::scaledBound(60000)) || make.exitCode() != 0)
            return QString::fromUtf8(make.readAllStandardError()) + " (make-demo-workspace failed)";
        return {};
    }
    // Starts the program in the background and reads its output until
    // start-up is through. A `launcher` (a program and its arguments, which
    // must end by executing the program's path and arguments that follow)
    // runs it.
    void startProgram(QProcess &p, QString &out, const QStringList &args, const QProcessEnvironment &env,
                      const QStringList &launcher = {})
    {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (launcher.isEmpty())
            p.start(binDir() + "/ZyPlova", args);
        else
            p.start(launcher.front(), launcher.mid(1) + QStringList{binDir() + "/ZyPlova"} + args);
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(readUntil(p, out, "Start-up complete")) << out.toStdString();
    }
    // Reads a running program's output until `text` appears; false when it
    // ended or went quiet first.
    static bool readUntil(QProcess &p, QString &out, const QString &text)
    {
        while (!out.contains(text) && p.state() == QProcess::Running && p.waitForReadyRead(zytest::scaledBound(30000)))
            out += QString::fromUtf8(p.readAll());
        out += QString::fromUtf8(p.readAll());
        return out.contains(text);
    }

    // The program's environment with every box answered by its default button.
    QProcessEnvironment autoReplyEnv() const
    {
        QProcessEnvironment env = m_env;
        env.insert("ZY_MESSAGEBOX_AUTOREPLY", "1");
        return env;
    }
    // Ends a program started in the background as SIGTERM does; it must end
    // normally.
    static void endProgram(QProcess &p)
    {
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000)));
        // What is still unread holds a sanitizer's report at the end.
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString() << p.readAllStandardError().toStdString();
    }
    // The same, reading the program's output into `out` to its end: what it
    // showed while it ended counts too.
    static void endProgram(QProcess &p, QString &out)
    {
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000)));
        out += QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitCode(), 0);
    }

    // Programs started from here on show their windows on a display of this
    // test's own, where no other test's window takes the keyboard focus.
    void startDemoExportingTo(QProcess &p, QString &out, const QString &target);
    // Starts the program on the workspace `demo` and waits until its window
    // shows it unmodified ("demo - ..."); `title` is then the window's title.
    void startOnDemo(QProcess &p, QString &out, const QString &demo, const QProcessEnvironment &env, QString &title,
                     const QStringList &launcher = {});
    void chooseHelpContents(QProcess &p, QString &out, QProcessEnvironment env, const QString &searchPath);
    void startOnTheDemoWithTheFocus(QProcess &p, QString &out, const QString &demo);
    void openScannerAdministration(QProcess &detector, QString &said, QProcess &program, QString &out,
                                   const QString &card, const std::vector<std::pair<QString, QString>> &programEnv);
    void useOwnDisplay()
    {
        const QString error = m_display.start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        m_env.insert("DISPLAY", QString::fromLatin1(m_display.name()));
    }
    // The program's self-check `check` ("-unittest,<check>") on a display of
    // its own with the demo workspace (made with `demoOptions`): it must end
    // well and say it passed.
    void runCheckOnDemo(const QString &check, const QStringList &demoOptions = {})
    {
        ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
        const QString demo = m_home.path() + "/demo/demo.kvw";
        ASSERT_EQ(makeDemo(demo, demoOptions), QString());
        ASSERT_EQ(run({demo, "-unittest," + check}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("PASS " + check)) << m_output.toStdString();
    }

    // tools/fake-scanner started with `options` on a port of its own (what
    // it says read into `said`), and the scanner plug-in set to connect at
    // once to it alone.
    void startScannerForThePlugin(QProcess &scanner, QString &said, const QStringList &options);

    Zy::RegKeys userSettings() const
    {
        return Zy::RegKeys(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    }

    QTemporaryDir m_home;
    zytest::PrivateDisplay m_display;
    QProcessEnvironment m_env;
    QString m_output;
    QByteArray m_oldConfig;
};

} // namespace

// The first run writes its settings; a second run reads what is stored and
// writes it back, so a value changed in between survives.
TEST_F(ZyPlovaProgram, SettingsAreWrittenAndReadBack)
{
    ASSERT_EQ(run({"-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_EQ(userSettings().queryKey(String(u"TakeSelection")).toUtf8(), "0");
    EXPECT_EQ(userSettings().queryKey(String(u"SubsampleX")).toUtf8(), "1");

    userSettings().setKey(String(u"SubsampleX"), String(u"7"));
    userSettings().setKey(String(u"ExportColors"), String(u"3"));
    userSettings().deleteValue(String(u"ExportLevelingMode"));
    Zy::RegKeys attrs(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    attrs.setKey(String(u"ExamineValueA"), String(u"0.5"));

    ASSERT_EQ(run({"-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_EQ(userSettings().queryKey(String(u"SubsampleX")).toUtf8(), "7");
    EXPECT_EQ(userSettings().queryKey(String(u"ExportColors")).toUtf8(), "2");
    EXPECT_EQ(userSettings().queryKey(String(u"ExportLevelingMode")).toUtf8(), "1");
    EXPECT_EQ(attrs.queryKey(String(u"ExamineValueA")).toDouble(), 0.5);
}

TEST_F(ZyPlovaProgram, RegistrationOptionsEndEarly)
{
    zycom::ClassRegistry registry(path("config").toStdString() + "/ZyPlova/com-classes.ini");
    const auto clsid = zycom::Guid::parse("{20E606CD-79F4-4CF7-8647-C29247D48AE5}");
    const QString activation = path("data") + "/dbus-1/services/org.dorv.ZyPlova.Application.service";
    ASSERT_TRUE(clsid);

    ASSERT_EQ(run({"-RegServer"}), 0) << m_output.toStdString();
    auto entry = registry.find(*clsid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(QString::fromStdString(entry->localServer), QFileInfo(binDir() + "/ZyPlova").absoluteFilePath());
    EXPECT_EQ(registry.clsidFromProgId("PlovaLib.Application"), clsid);
    EXPECT_TRUE(QFile::exists(activation));
    EXPECT_FALSE(m_output.contains("Plug-in")) << "no plug-ins are loaded by a registration run";

    // "/" starts no option on Linux: "/UnregServer" is a file to open (there is
    // none, so the unattended start reports it and fails), nothing is unregistered.
    ASSERT_EQ(run({"/UnregServer", "-unittest,all"}), 1);
    EXPECT_TRUE(m_output.contains("The workspace /UnregServer could not be opened")) << m_output.toStdString();
    ASSERT_TRUE(registry.find(*clsid));
    ASSERT_EQ(run({"-UnregServer"}), 0) << m_output.toStdString();
    EXPECT_FALSE(registry.find(*clsid));
    EXPECT_FALSE(QFile::exists(activation));

    ASSERT_EQ(run({"-RegDocTypes"}), 0) << m_output.toStdString();
    EXPECT_TRUE(QFile::exists(path("data") + "/applications/zyplova.desktop"));
    EXPECT_TRUE(QFile::exists(path("data") + "/mime/packages/zyplova.xml"));
    EXPECT_TRUE(QFile::exists(path("data") + "/icons/hicolor/scalable/apps/zyplova.svg"));
}

// The program's folder and its Plugins/ folder: the accepted plug-in is
// initialised and post-initialised once and hears the exit; the refused one is
// unloaded and never post-initialised; a library that is no plug-in is skipped.
TEST_F(ZyPlovaProgram, LoadsPluginsFromItsOwnFolders)
{
    QTemporaryDir install;
    ASSERT_TRUE(QDir(install.path()).mkpath("Plugins"));
    const QString program = install.path() + "/ZyPlova";
    ASSERT_EQ(zytest::installFile(binDir() + "/ZyPlova", program), QString());
    const QString fixtures = qEnvironmentVariable("ZY_TEST_LIB_DIR") + "/fixtures/";
    ASSERT_TRUE(QFile::copy(fixtures + "libFixtureAccepted.so", install.path() + "/libFixtureAccepted.so"));
    ASSERT_TRUE(QFile::copy(fixtures + "libFixtureRefused.so", install.path() + "/Plugins/libFixtureRefused.so"));
    ASSERT_TRUE(QFile::copy(fixtures + "libFixtureNotAPlugin.so", install.path() + "/Plugins/libFixtureNotAPlugin.so"));
    // A plug-in in the current folder is never looked at.
    QTemporaryDir cwd;
    ASSERT_TRUE(QFile::copy(fixtures + "libFixtureAcceptedNoPost.so", cwd.path() + "/libFixtureAcceptedNoPost.so"));

    const QString log = m_home.path() + "/plugin-calls.log";
    m_env.insert("ZY_FIXTURE_PLUGIN_LOG", log);
    m_env.insert("LD_LIBRARY_PATH", binDir());

    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setWorkingDirectory(cwd.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {"-unittest,all"});
    ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(60000))) << p.readAll().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls, QStringList({"init FixtureAccepted", "init FixtureRefused", "postinit FixtureAccepted",
                                  "preexit FixtureAccepted", "exit FixtureAccepted"}));
}

// Started from the build's own folder, the program opens its two plug-ins and
// no test library or fixture plug-in (those live in lib/test, apart).
TEST_F(ZyPlovaProgram, LoadsOnlyItsOwnPluginsFromTheBuildFolder)
{
    m_env.insert("LD_DEBUG", "files");
    ASSERT_EQ(run({"-unittest,settings"}), 0) << m_output.toStdString();
    QStringList opened;
    static const QRegularExpression dynLine(QStringLiteral(R"(file=(\S+\.so)\s+\[0\];\s+dynamically loaded by)"));
    for (const QString &line : m_output.split('\n')) {
        const auto m = dynLine.match(line);
        if (m.hasMatch())
            opened << QFileInfo(m.captured(1)).fileName();
    }
    EXPECT_TRUE(opened.contains("libZyScanPlugin.so")) << opened.join(' ').toStdString();
    EXPECT_TRUE(opened.contains("libSendToHarvoPlugin.so")) << opened.join(' ').toStdString();
    EXPECT_FALSE(m_output.contains("/lib/test/")) << opened.join(' ').toStdString();
    for (const QString &name : opened)
        EXPECT_FALSE(name.contains("test", Qt::CaseInsensitive) || name.startsWith("libFixture")) << name.toStdString();
}

// With "-ControlChannel" the program listens (on the loopback interface, at the
// port of its settings); without it nothing listens there.
TEST_F(ZyPlovaProgram, ControlChannelListensOnlyWhenAsked)
{
    // A port of our own, so parallel tests and other programs do not collide.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Zy::RegKeys channel(String(u"Software\\Dorv\\PLOVA\\Settings\\ControlChannel"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(channel.setDword(String(u"Port"), port));

    for (const bool withOption : {true, false}) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binDir() + "/ZyPlova", withOption ? QStringList{"-ControlChannel"} : QStringList{});
        ASSERT_TRUE(p.waitForStarted());
        // The program says when start-up is through; wait for that line.
        QString out;
        while (!out.contains("Start-up complete") && p.state() == QProcess::Running && p.waitForReadyRead(zytest::scaledBound(30000)))
            out += QString::fromUtf8(p.readAll());
        ASSERT_TRUE(out.contains("Start-up complete")) << out.toStdString();
        EXPECT_EQ(out.contains("Control channel listening on 127.0.0.1:" + QString::number(port)), withOption);

        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        const bool connected = client.waitForConnected(5000);
        EXPECT_EQ(connected, withOption) << (withOption ? "with" : "without") << " -ControlChannel";
        if (connected) {
            // Twenty more clients that say nothing leave room for one more:
            // it is served (greeted) at once, in a slot an idle one gives up.
            std::vector<std::unique_ptr<QTcpSocket>> idle;
            for (int i = 0; i < 20; ++i) {
                idle.push_back(std::make_unique<QTcpSocket>());
                idle.back()->connectToHost(QHostAddress::LocalHost, port);
                ASSERT_TRUE(idle.back()->waitForConnected(5000));
            }
            QTcpSocket late;
            late.connectToHost(QHostAddress::LocalHost, port);
            ASSERT_TRUE(late.waitForConnected(5000));
            QByteArray greeting;
            while (!greeting.contains("InterfaceInfo") && late.waitForReadyRead(10000))
                greeting += late.readAll();
            EXPECT_TRUE(greeting.contains("InterfaceInfo")) << "the 22nd client is not served";
            EXPECT_EQ(late.state(), QAbstractSocket::ConnectedState);
            // Closing the program closes the open connection.
            p.terminate();
            EXPECT_TRUE(late.state() == QAbstractSocket::UnconnectedState || late.waitForDisconnected(30000));
        } else {
            p.terminate();
        }
        ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000)));
        EXPECT_EQ(p.exitCode(), 0);
    }
}

// The profiler switch times the start-up steps into the log; crash reports
// go to the user's private data folder (the report itself: CrashReportTest).
TEST_F(ZyPlovaProgram, ProfilerTimesStartUpAndCrashReportsAreArmed)
{
    QProcessEnvironment env = m_env;
    env.insert("ZY_PROFILE", "1");
    QProcess p;
    QString out;
    startProgram(p, out, {}, env);
    for (const char *step : {"settings read", "main window made", "plug-ins loaded", "start-up complete"})
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Profiler: %1 \\d+ ms").arg(QLatin1String(step)))))
            << step << "\n" << out.toStdString();

    // The crash reports' folder is announced at start.
    EXPECT_TRUE(out.contains("Crash reports go to " + path("data") + "/Dorv/ZyPlova/crashes/crash-" +
                             QString::number(p.processId()) + ".txt"))
        << out.toStdString();
    endProgram(p);
}

// A second start with a file hands it to the running program and ends at
// once; the running one opens it. Broken and oversized requests are refused.
TEST_F(ZyPlovaProgram, SecondStartHandsItsFileOver)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {}, m_env));
    auto waitFor = [&](const QString &text) { return readUntil(first, out, text); };

    ASSERT_EQ(run({demo}), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("Handed " + demo + " over")) << m_output.toStdString();
    EXPECT_FALSE(m_output.contains("Start-up complete")) << m_output.toStdString();
    EXPECT_TRUE(waitFor("Opening " + demo + " handed over")) << out.toStdString();

    // The same endpoint from here (this user, the program's runtime folder).
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
    const QString name = QStringLiteral("zyplova-files");
    const struct
    {
        QByteArray payload;
        ZyPlatform::EndpointStatus status;
    } requests[] = {
        {"[open(\"relative.kvw\")]", ZyPlatform::EndpointStatus::Rejected},
        {"open " + demo.toUtf8(), ZyPlatform::EndpointStatus::Rejected},
        {"[print(\"demo.kvw\")]", ZyPlatform::EndpointStatus::Rejected},
        {"[open(\"/" + QByteArray(8192, 'a') + "\")]", ZyPlatform::EndpointStatus::TooLarge},
    };
    for (const auto &r : requests) {
        const ZyPlatform::EndpointAnswer a = ZyPlatform::sendToEndpoint(name, 0x5A46, r.payload);
        ASSERT_TRUE(a.delivered) << a.error.toStdString();
        EXPECT_EQ(a.reply.status, r.status) << r.payload.left(40).toStdString();
    }
    const ZyPlatform::EndpointAnswer raw = ZyPlatform::sendRawToEndpoint(name, QByteArray("garbage"));
    EXPECT_TRUE(!raw.delivered || raw.reply.status == ZyPlatform::EndpointStatus::Malformed);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    EXPECT_TRUE(waitFor("Hand-over refused")) << out.toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(zytest::scaledBound(30000)));
    EXPECT_EQ(first.exitCode(), 0);
}

// Closing with a modified workspace asks once; Yes (the default answer the
// unattended box takes) saves it in place, then the program ends.
TEST_F(ZyPlovaProgram, CloseSavesTheModifiedWorkspace)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString scan = m_home.path() + "/demo/Scan000.kvs";
    ASSERT_EQ(makeDemo(demo), QString());
    const auto bytesOf = [](const QString &p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf(demo);

    QProcessEnvironment env = m_env;
    env.insert("ZY_MESSAGEBOX_AUTOREPLY", "1");
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {demo}, env));
    auto waitFor = [&](const QString &text) { return readUntil(first, out, text); };
    // A scan handed over is imported into the open workspace: it is modified.
    ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
    ASSERT_TRUE(waitFor("Handed-over " + scan + " done")) << out.toStdString();

    // The window's close button, not a signal: a signal blocks dialogs and
    // closes unsaved.
    ASSERT_EQ(closeWindowsOf(first.processId()), 1);
    ASSERT_TRUE(first.waitForFinished(zytest::scaledBound(30000)));
    out += QString::fromUtf8(first.readAll());
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count("The workspace was modified. Do you want to save it?"), 1) << out.toStdString();
    EXPECT_FALSE(out.contains("could not be saved")) << out.toStdString();
    const QByteArray after = bytesOf(demo);
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
    // The saved workspace opens again.
    ASSERT_EQ(run({demo, "-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_FALSE(m_output.contains("could not be opened")) << m_output.toStdString();
}

// A workspace named on the command line is opened.
TEST_F(ZyPlovaProgram, OpensTheWorkspaceOfTheCommandLine)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    QProcess make;
    make.start(binDir() + "/make-demo-workspace", {demo});
    ASSERT_TRUE(make.waitForFinished(zytest::scaledBound(60000)));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    ASSERT_EQ(run({demo, "-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_FALSE(m_output.contains("could not be opened")) << m_output.toStdString();
}

// "Plova:View3d" in the real program with the demo workspace: every scan's
// points arrive from the loader and the camera frames them in the picture.
TEST_F(ZyPlovaProgram, WorkspaceViewShowsTheDemoScansFramed)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_EQ(run({demo, "-unittest,workspaceview"}), 0) << m_output.toStdString();
}

// The 2-D tools in the real program with the demo workspace: a polygon drawn
// with "View2d:SelectPolygon" and the mouse in a scan view selects its
// inside, and a line measurement stores the distance of its two points.
TEST_F(ZyPlovaProgram, ScanViewToolsSelectAPolygonAndMeasureALine)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("view2dtools"));
}

// The forensic wizard in the real program with the demo workspace: opened
// from the Tools menu, the shot road with trajectories clicked between
// spheres in a scan view, a plane from a dragged rectangle and "Match
// Plane", the picture fit on it placed by points clicked in the picture and
// the scan in the fit's dialog, blood drops drawn as ellipses with the mouse
// on the picture and made by "Create Drop" of its context menu, and their
// blood-spatter origin.
TEST_F(ZyPlovaProgram, ForensicWizardShotAndBloodSpatterRoads)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("forensic"));
    EXPECT_FALSE(m_output.contains("forensic: skipped")) << m_output.toStdString();
}

// The 2-D view commands in the real program: the zoom box of the 2-D
// toolbar takes a typed "150" and "View All", the turn command turns, the
// view's context menu is its own, and the view prints one landscape page
// of the scan when printed directly.
TEST_F(ZyPlovaProgram, ScanViewZoomBoxMenuAndDirectPrint)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    const QString pdf = m_home.path() + "/scanview.pdf";
    m_env.insert(QStringLiteral("ZY_VIEW2D_PRINT"), pdf);
    ASSERT_EQ(run({demo, "-unittest,view2dcommands"}), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("PASS view2dcommands")) << m_output.toStdString();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(zytest::scaledBound(60000)));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b")))) << text.toStdString();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    ASSERT_TRUE(size.hasMatch()) << text.toStdString();
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "landscape";
}

// The real program opens a synthetic scan from its tree in a scan view:
// painted cells, wheel zoom about the cursor, panning, the status bar's cell
// and a rectangle selection, all through the view's window.
TEST_F(ZyPlovaProgram, ScanViewOpensFromTheTreeZoomsAndSelects)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_EQ(run({"-unittest,scanview"}), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("PASS scanview")) << m_output.toStdString();
}

// File > New in the real program's menu bar, with a planar view and a quick
// view of a scan of the demo workspace open: both close with the workspace,
// the new one follows and the program runs on.
TEST_F(ZyPlovaProgram, FileNewClosesTheViewsOfTheWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("newclosesviews"));
}

// The status bar's view panes in the real program with the demo workspace:
// the pointer moved over a scan view's picture names its cell and beside the
// picture none, the Measure Line button's prompt goes when Esc ends the
// tool, a 3-D view drawing behind the focused scan view writes nothing into
// its panes, and closing the last 3-D view (its tab's close button) or the
// workspace (File > Close) empties them.
TEST_F(ZyPlovaProgram, StatusPanesTellOfTheFocusedViewAlone)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("statuspanes"));
}

// "Filter" > "Stray" in the real program with the demo workspace: the
// scan's tree row right-clicked, the item chosen in its menu, values typed
// into the filter's dialog and OK; the marked points become the point
// selection, the values are remembered and the scan file is untouched.
TEST_F(ZyPlovaProgram, StrayFilterFromTheScansTreeRowSelectsTheMarkedPoints)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("scanfilter"));
}

// "Special" > "Operations" > "Filter" > "Outlier..." in the real program:
// the scan's tree row right-clicked with Shift held, the item chosen in the
// "Special" menu, values typed into the filter's dialog and OK; the marked
// outliers become the point selection, the values are remembered and the
// scan file is untouched.
TEST_F(ZyPlovaProgram, OutlierFilterFromTheScansSpecialMenuSelectsTheMarkedPoints)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("specialfilter"));
}

// "Alignment" > "Ceiling" of a plane in the real program with the demo
// workspace: a plane made with "New" > "Plane" of the station's tree row,
// then the plane's row right-clicked and the item chosen; its normal turns
// down and the workspace is modified.
TEST_F(ZyPlovaProgram, PlaneAlignmentFromThePlanesTreeRowTurnsItsNormal)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("planealign"));
}

// "Layer Manager..." of the workspace's tree row in the real program with
// the demo workspace: grey while no 3-D view is open; once "View" > "3D
// View" of the scan's row has opened one, the dialog's switch of the scan's
// layer, turned off with the keyboard and OK clicked, leaves the view
// drawing nothing of that layer, and turned on again brings it back.
TEST_F(ZyPlovaProgram, LayerManagerFromTheWorkspaceRowSwitchesALayerOfThe3dView)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("layermanager"));
}

// "Preview3d:Create" in the real program, on a display of its own: the
// demo workspace's first scan in a quick view, picked in its middle, and a
// rectangle dragged over it selecting grid cells that a scan view shows; a
// right click (press and release) on the selected points opens the points
// menu, one beside them the scan's menu, each read from the real popup; the
// points menu over the selection makes a mean point, and its "Delete",
// agreed to in its question, takes the points out of the scan file.
TEST_F(ZyPlovaProgram, QuickViewShowsPicksAndSelectsTheScan)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_EQ(run({demo, "-unittest,quickview"}), 0) << m_output.toStdString();
}

// A scan file as the independent reader (tools/kvs-reader, written from
// docs/kvs-format.md alone) sees it; empty when it could not read it.
static QJsonObject readScanFile(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("python3"), {QStringLiteral(ZY_KVS_READ_PY), path});
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// "Mirror X" and "Mirror Y" of a scan view's menu in the real program, on the
// demo workspace with its sphere targets (a row each): the sphere target's
// 441 cells selected with "Select Rectangle", the scan mirrored, and no
// selection left standing over other points; the cells found again in the
// mirrored picture and deleted with "Scan Points" > "Delete", agreed to. The
// independent reader finds exactly the chosen cells empty and every record
// of the file in its recorded order; the workspace opened again shows the
// scan as recorded.
TEST_F(ZyPlovaProgram, MirroredScanLosesOnlyTheChosenPointsAndKeepsItsRecordedOrder)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QRect chosen(QPoint(273, 157), QPoint(293, 177));
    for (const QString &axis : {QStringLiteral("X"), QStringLiteral("Y")}) {
        SCOPED_TRACE("Mirror " + axis.toStdString());
        const QString folder = m_home.path() + "/mirror-" + axis;
        const QString demo = folder + "/demo.kvw", scan = folder + "/Scan000.kvs";
        ASSERT_EQ(makeDemo(demo, {"--spheres"}), QString());
        const QJsonObject before = readScanFile(scan);
        ASSERT_FALSE(before.isEmpty());
        m_env.insert("ZY_MIRROR_CHECK", QStringLiteral("%1 %2 %3 %4 %5")
                                            .arg(axis).arg(chosen.left()).arg(chosen.top())
                                            .arg(chosen.right()).arg(chosen.bottom()));
        ASSERT_EQ(run({demo, "-unittest,mirrordelete"}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("PASS mirrordelete")) << m_output.toStdString();

        const QJsonObject after = readScanFile(scan);
        ASSERT_FALSE(after.isEmpty()) << "the reader refused the scan file";
        EXPECT_TRUE(after["closed"].toBool());
        EXPECT_EQ(after["header"].toObject()["rows"], before["header"].toObject()["rows"]);
        const QJsonArray was = before["lines"].toArray(), now = after["lines"].toArray();
        ASSERT_EQ(now.size(), was.size());
        int misplaced = 0, changed = 0, kept = 0;
        for (qsizetype i = 0; i < now.size(); ++i) {
            const QJsonObject a = was[i].toObject(), b = now[i].toObject();
            // Record i is the line recorded i-th, with its own angle.
            if (b["number"] != a["number"] || b["h1"] != a["h1"] || b["count"] != a["count"]) {
                ++misplaced;
                continue;
            }
            const QJsonArray da = a["distance"].toArray(), db = b["distance"].toArray();
            const QJsonArray ia = a["intensity"].toArray(), ib = b["intensity"].toArray();
            for (qsizetype r = 0; r < db.size(); ++r) {
                const bool isChosen = chosen.contains(int(i), int(r));
                if (isChosen && (da[r].toInt() <= 0 || db[r].toInt() != 0 || ib[r].toInt() != 0))
                    ++kept;
                else if (!isChosen && (db[r] != da[r] || ib[r] != ia[r]))
                    ++changed;
            }
        }
        EXPECT_EQ(misplaced, 0) << "records out of their recorded order";
        EXPECT_EQ(kept, 0) << "chosen cells that still hold a point (or held none)";
        EXPECT_EQ(changed, 0) << "cells the user never chose that changed";

        ASSERT_EQ(run({demo, "-unittest,mirrorreopened"}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("PASS mirrorreopened")) << m_output.toStdString();
    }
}

// The 3-D view commands in the real program, on a display of its own: the
// main window's top view frames the demo workspace's points, Ctrl gives a
// temporary examine over flying, a right click opens "View3dMenu". The top
// view goes into the manual (docs/view3d.md).
TEST_F(ZyPlovaProgram, View3dTopViewCtrlAndContextMenu)
{
    m_env.insert(QStringLiteral("ZY_VIEW3D_SHOT"), binDir() + QStringLiteral("/zyplova-3d-top-view.png"));
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("view3dcommands"));
}

// View > 3D Tomograph View in the real program with the demo workspace,
// chosen from the menu bar: the new view is a plan, orthographic (the status
// bar gives its width as a length), View > 3D Display > Tomograph ticked and
// its input panning (the 3-D toolbar's Move on, not Examine).
TEST_F(ZyPlovaProgram, TomographViewIsAnOrthographicPlanThatPans)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("tomographview"));
}

// Window > New Window in the real program as its menu shows it, each view
// opened by a double click on its tree row and focused: grey over
// the demo's picture "Photo" (no scan to open again), offered over Scan000's
// planar view.
TEST_F(ZyPlovaProgram, NewWindowIsGreyOverAPictureView)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("newwindow", {"--every-kind"}));
}

// The correspondence view in the real program on a cluster of three
// synthetic scans: opened by its command from the user-interface queue,
// orthographic, looking down on the drawn scans, with its toolbar while
// focused. The frame goes into the manual (docs/registration.md).
TEST_F(ZyPlovaProgram, CorrespondenceViewOpensOnAClusterFromTheQueue)
{
    m_env.insert(QStringLiteral("ZY_CORRVIEW_SHOT"), binDir() + QStringLiteral("/zyplova-correspondence-view.png"));
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("correspondenceview", {"--cluster"}));
}

// The correspondence view's commands in the real program, each through its
// button in the view's toolbar, on a perturbed synthetic scene of four
// scans: Update and Place scans bring every scan to its true placement;
// Exclude all, Include next and Include All show what they should; Group
// makes a selected cluster of two scans, which, moved off, Place scans puts
// back as one system. The window goes into the manual (docs/registration.md).
TEST_F(ZyPlovaProgram, CorrespondenceViewCommandsThroughTheToolbar)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QString scene = m_home.path() + "/scene/scene.kvw";
    QProcess make;
    make.start(binDir() + "/make-registration-scene", {scene, "--scans", "4"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    m_env.insert(QStringLiteral("ZY_REGISTRATION_TRUTH"), scene + ".truth");
    m_env.insert(QStringLiteral("ZY_CORRCMD_SHOT"), binDir() + QStringLiteral("/zyplova-correspondence-commands.png"));
    ASSERT_EQ(run({scene, "-unittest,correspondencecommands"}), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("PASS correspondencecommands")) << m_output.toStdString();
}

namespace {

QString writeBrokenWorkspace(const QString &folder)
{
    const QString broken = folder + "/broken.kvw";
    QFile f(broken);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("PK\x03\x04 not really a workspace");
    return broken;
}

} // namespace

// Unattended starts show nobody a box: a workspace that cannot be opened is
// logged, its box takes the default answer, and the program ends on its own
// with a failing exit code.
TEST_F(ZyPlovaProgram, UnattendedStartWithABrokenWorkspaceEndsAndSaysWhy)
{
    const QString broken = writeBrokenWorkspace(m_home.path());
    ASSERT_FALSE(broken.isEmpty());
    for (const char *option : {"-unittest,all", "-Embedding", "-Automation"}) {
        SCOPED_TRACE(option);
        const int code = run({broken, QString::fromLatin1(option)});
        ASSERT_NE(code, -1) << "the program did not end";
        EXPECT_GT(code, 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("could not be opened")) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("MessageBox answered \"OK\" without asking: dialogs are blocked"))
            << m_output.toStdString();
    }
}

// A workspace whose objects nest tens of thousands deep (a few kilobytes
// packed) is refused as damaged and says why; the program ends in order with
// a failing exit code, neither overflowing its stack nor hanging.
TEST_F(ZyPlovaProgram, DeeplyNestedWorkspaceIsRefusedAndSaysWhy)
{
    std::string text = std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\nRootObject \"Workspace\" {";
    for (int i = 0; i < 60'000; ++i)
        text += "\nPtSetFolder \"f\" {";
    text += std::string(60'001, '}');
    Zy::ZipArchive archive;
    archive.write(Zy::ModelStorage::kModelEntry, text);
    const auto bytes = archive.bytes();
    const QString deep = m_home.path() + "/deep.kvw";
    QFile f(deep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    f.close();

    const int code = run({deep, "-unittest,all"});
    ASSERT_NE(code, -1) << "the program did not end";
    EXPECT_GT(code, 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("could not be opened")) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("its objects are nested too deeply")) << m_output.toStdString();
}

// SIGTERM or SIGINT while a box waits for the user (a visible start that could
// not open its workspace) closes the box and ends the program in order.
TEST_F(ZyPlovaProgram, TerminationDuringAModalBoxEndsTheProgram)
{
    const QString broken = writeBrokenWorkspace(m_home.path());
    ASSERT_FALSE(broken.isEmpty());
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        userSettings().deleteValue(String(u"SubsampleX"));
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_home.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binDir() + "/ZyPlova", {broken});
        ASSERT_TRUE(p.waitForStarted());
        QString out;
        while (!out.contains("could not be opened") && p.state() == QProcess::Running && p.waitForReadyRead(zytest::scaledBound(30000)))
            out += QString::fromUtf8(p.readAll());
        ASSERT_TRUE(out.contains("could not be opened")) << out.toStdString();

        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000))) << "the program did not end";
        out += QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Signal %1 received: closing the program").arg(sig)))
            << out.toStdString();
        // The settings were written on the way out.
        EXPECT_EQ(userSettings().queryKey(String(u"SubsampleX")).toUtf8(), "1");
    }
}

// The self-test run runs the program's checks and those plug-ins registered;
// one failing check makes the exit code non-zero.
TEST_F(ZyPlovaProgram, SelfTestFailuresReachTheExitCode)
{
    QTemporaryDir install;
    const QString program = install.path() + "/ZyPlova";
    ASSERT_EQ(zytest::installFile(binDir() + "/ZyPlova", program), QString());
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZY_TEST_LIB_DIR") + "/fixtures/libFixtureSelfTestFails.so",
                            install.path() + "/libFixtureSelfTestFails.so"));
    m_env.insert("LD_LIBRARY_PATH", binDir());

    struct Case
    {
        const char *option;
        int code;
        QStringList says;
    };
    const Case cases[] = {
        {"-unittest,all", 1,
         {"PASS resources", "PASS settings", "PASS noprogress", "PASS workspace", "PASS view3d", "PASS workspaceview",
          "PASS ScannerGuiView", "PASS FlashViews", "PASS scanview", "PASS newclosesviews", "PASS quickview", "PASS view2dtools",
          "PASS view2dcommands", "PASS view3dcommands", "PASS forensic", "PASS correspondenceview", "PASS correspondencecommands",
          "PASS look", "PASS scanfilter", "PASS specialfilter", "PASS planealign", "PASS layermanager",
          "PASS overviewmap", "PASS statuspanes", "PASS cellreadout", "PASS mirrordelete", "PASS mirrorreopened",
          "FAIL FixtureSelfTestFails: broken on purpose", "30 run, 1 failed"}},
        {"-unittest,Workspace , b ,c", 0, {"Self-test \"Workspace\" (\"b \", \"c\")", "PASS workspace", "1 run, 0 failed"}},
        {"-unittest,FixtureSelfTestFails", 1, {"FAIL FixtureSelfTestFails"}},
        {"-unittest,nosuch", 1, {"FAIL no self-test is named \"nosuch\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(run({QString::fromLatin1(c.option)}, program), c.code) << m_output.toStdString();
        for (const QString &line : c.says)
            EXPECT_TRUE(m_output.contains(line)) << line.toStdString() << "\n" << m_output.toStdString();
    }
}

// The machine's default folders ask for a link to the scans folder beside the
// default workspace: start-up makes it; so does "-l" for the command line's
// workspace.
TEST_F(ZyPlovaProgram, DefaultFoldersGetTheirScansLink)
{
    const QString models = m_home.path() + "/models", scans = m_home.path() + "/card/Scans";
    ASSERT_TRUE(QDir().mkpath(models) && QDir().mkpath(scans));
    const QByteArray oldMachine = qgetenv("ZY_MACHINE_CONFIG_DIR");
    qputenv("ZY_MACHINE_CONFIG_DIR", path("machine").toUtf8());
    {
        const Zy::RegKeys machine(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(machine.setKey(String(u"CreateDefaultLink"), String(u"1")));
        ASSERT_TRUE(machine.setKey(String(u"DefaultModelFolder"), String(models)));
        ASSERT_TRUE(machine.setKey(String(u"DefaultScanFolder"), String(scans)));
    }
    if (oldMachine.isNull())
        qunsetenv("ZY_MACHINE_CONFIG_DIR");
    else
        qputenv("ZY_MACHINE_CONFIG_DIR", oldMachine);

    ASSERT_EQ(run({"-unittest,all"}), 0) << m_output.toStdString();
    const QFileInfo link(models + "/Scans");
    EXPECT_TRUE(link.isSymLink()) << m_output.toStdString();
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(scans).canonicalFilePath());

    // "-l" links a scans folder beside the workspace of the command line.
    const QString demo = m_home.path() + "/demo/demo.kvw", card = m_home.path() + "/card2/Data";
    ASSERT_TRUE(QDir().mkpath(card));
    QProcess make;
    make.start(binDir() + "/make-demo-workspace", {demo});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);
    ASSERT_EQ(run({"-l", card, demo, "-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_EQ(QFileInfo(m_home.path() + "/demo/Data").symLinkTarget(), QFileInfo(card).canonicalFilePath())
        << m_output.toStdString();
}

// The real program builds its menus and toolbars from its resources for the
// UI modes stored in its settings, and shows them. The picture in
// docs/zyplova-main-window.png is taken here (bin/zyplova-screenshot.png).
TEST_F(ZyPlovaProgram, ShowsMenusAndToolbarsOfItsResources)
{
    userSettings().setKey(String(u"UIModes"), String(u"Measurement;PointSelection"));
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binDir() + "/ZyPlova");
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    while (!out.contains("Start-up complete") && p.state() == QProcess::Running && p.waitForReadyRead(zytest::scaledBound(30000)))
        out += QString::fromUtf8(p.readAll());
    ASSERT_TRUE(out.contains("Start-up complete")) << out.toStdString();
    // Main, planar, 3-D, correspondence, measurement and point-selection toolbars.
    EXPECT_TRUE(out.contains(QRegularExpression("Menus assembled: 6 menus, 6 toolbars \\(modes [A-Z,]*MEASUREMENT")))
        << out.toStdString();

    // Wait until the window is on the screen: its top rows are not blank.
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    QElapsedTimer t;
    t.start();
    auto drawn = [&] {
        shot = screen->grabWindow(0).toImage();
        if (shot.isNull())
            return false;
        QSet<QRgb> colours;
        for (int x = 0; x < shot.width(); x += 7)
            for (int y = 0; y < shot.height() / 8; y += 5)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 8;
    };
    while (!drawn() && t.elapsed() < 30000)
        p.waitForReadyRead(100);
    EXPECT_TRUE(drawn());
    // The window alone: what differs from the empty screen around it.
    const QRgb background = shot.pixel(0, 0);
    QRect window;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (shot.pixel(x, y) != background)
                window |= QRect(x, y, 2, 2);
    EXPECT_TRUE(shot.copy(window).save(binDir() + "/zyplova-screenshot.png"));
    // Its status bar: the scanner plug-in's controls among the indicators.
    EXPECT_TRUE(shot.copy(window.adjusted(0, window.height() - 30, 0, 0)).save(binDir() + "/zyplova-status-bar.png"));

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000)));
    EXPECT_EQ(p.exitCode(), 0);
    // The modes are kept.
    EXPECT_EQ(userSettings().queryKey(String(u"UIModes")).toQString(), QStringLiteral("Measurement;PointSelection"));
}

// Without a Flash player the start view (project selection) cannot be shown:
// the program starts with an empty workspace, switches the setting off and
// ends normally with the bridge workers it started.
TEST_F(ZyPlovaProgram, StartViewWithoutFlashPlayerIsSwitchedOff)
{
    userSettings().setKey(String(u"UseProjectSelector"), String(u"1"));
    ASSERT_EQ(run({"-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_EQ(userSettings().queryKey(String(u"UseProjectSelector")).toUtf8(), "0");
}

// The real program opens the scanner user interface through its command
// "Plova:ViewScannerGui"; without a Flash player the view shows the
// placeholder. The picture in docs/scanner-gui-placeholder.png is taken
// here (bin/scanner-gui-screenshot.png).
TEST_F(ZyPlovaProgram, ScannerGuiViewShowsThePlaceholder)
{
    const QString shot = binDir() + "/scanner-gui-screenshot.png";
    QFile::remove(shot);
    const QProcessEnvironment saved = m_env;
    m_env.insert("ZY_SCANNER_GUI_SCREENSHOT", shot);
    const int rc = run({"-unittest,ScannerGuiView"});
    m_env = saved;
    ASSERT_EQ(rc, 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("PASS ScannerGuiView")) << m_output.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
}

// The real program opens each Flash view through its six commands (titles,
// placeholders, the flex path loaded by one web view) and prints one as a
// PDF page. The picture in docs/flash-views.png is taken here
// (bin/flash-views-screenshot.png).
TEST_F(ZyPlovaProgram, FlashViewsOpenThroughTheirCommandsAndPrint)
{
    const QString shot = binDir() + "/flash-views-screenshot.png";
    const QString pdf = binDir() + "/flash-views-page.pdf";
    QFile::remove(shot);
    QFile::remove(pdf);
    const QProcessEnvironment saved = m_env;
    m_env.insert("ZY_FLASH_VIEWS_SCREENSHOT", shot);
    m_env.insert("ZY_FLASH_VIEWS_PDF", pdf);
    const int rc = run({"-unittest,FlashViews"});
    m_env = saved;
    ASSERT_EQ(rc, 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("PASS FlashViews")) << m_output.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
    QFile page(pdf);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page") - bytes.count("/Type /Pages"), 1) << "one page";
}

namespace {

// The further reports a box counted ("(repeated once)") as the program's
// log names them: a failure told once shows one box and no repeat.
QStringList repeatsOf(const QString &out)
{
    static const QRegularExpression repeat(QStringLiteral("MessageBox notice \\(repeated [^)]*\\): [^\n]*"));
    QStringList found;
    for (auto it = repeat.globalMatch(out); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

QByteArray fileBytes(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a running program's output until `cond` holds (checked after each
// read); false when the program ended or the bound ran out first.
bool readWhile(QProcess &p, QString &out, const std::function<bool()> &cond, int boundMs = 30000)
{
    QDeadlineTimer deadline(zytest::scaledBound(boundMs));
    while (!cond()) {
        if (deadline.hasExpired() || p.state() != QProcess::Running)
            return cond();
        p.waitForReadyRead(50);
        out += QString::fromUtf8(p.readAll());
    }
    return true;
}

int windowCount(qint64 pid, const QByteArray &display = {})
{
    return forEachWindowOf(pid, [](Display *, Window) {}, display);
}

// Alt+`key` typed into the program's focused window: its menu opens.
void openMenuByKey(QProcess &p, QString &out, KeySym key, const QByteArray &display)
{
    const qint64 pid = p.processId();
    ASSERT_EQ(typeKeyInto(pid, key, Mod1Mask, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 2; })) << out.toStdString();
}

// Whether the program's log says the tree whose pane is titled `title` has
// the keyboard focus now (its last focus line for that tree is the taking
// one): a window that closes gives the focus back later than it goes, and
// a tree made by a command takes it when the program gets to it.
bool treeHasFocus(const QString &out, const QString &title)
{
    const qsizetype took = out.lastIndexOf("Keyboard focus on the \"" + title + "\" tree");
    return took >= 0 && took > out.lastIndexOf("Keyboard focus left the \"" + title + "\" tree");
}

} // namespace

// The close question answered through the real box: its close button
// (Cancel) keeps the program and the modified workspace; "n" (No) ends the
// program without saving.
TEST_F(ZyPlovaProgram, CloseQuestionCancelKeepsAndNoDiscards)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString scan = m_home.path() + "/demo/Scan000.kvs";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QByteArray before = fileBytes(demo);
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {demo}, m_env));
    ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
    ASSERT_TRUE(readUntil(first, out, "Handed-over " + scan + " done")) << out.toStdString();
    const qint64 pid = first.processId();
    const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
    auto askToClose = [&](int asked) {
        ASSERT_EQ(closeWindowsOf(pid, display), 1);
        ASSERT_TRUE(readWhile(first, out, [&] { return out.count(question) == asked && windowCount(pid, display) == 2; }))
            << out.toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(askToClose(1));
    EXPECT_EQ(closeWindowsOf(pid, display), 2); // the main window is blocked by the box
    ASSERT_TRUE(readWhile(first, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    ASSERT_NO_FATAL_FAILURE(askToClose(2));
    EXPECT_EQ(typeKeyInto(pid, XK_n, 0, display, 30000, "PLOVA"), 1); // once the box has the focus
    ASSERT_TRUE(first.waitForFinished(zytest::scaledBound(30000)));
    out += QString::fromUtf8(first.readAll());
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count(question), 2);
    EXPECT_FALSE(out.contains("Workspace saved")) << out.toStdString();
    EXPECT_EQ(fileBytes(demo), before);
}

// A damaged workspace on the command line of a visible start is reported and
// refused before the start's empty workspace is given up for it, which stays
// with its tree; the file stays as it was.
TEST_F(ZyPlovaProgram, DamagedWorkspaceLeavesAnEmptyOne)
{
    const QString broken = writeBrokenWorkspace(m_home.path());
    const QByteArray before = fileBytes(broken);
    QProcessEnvironment env = autoReplyEnv();
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {broken}, env));
    EXPECT_TRUE(out.contains("could not be opened")) << out.toStdString();
    EXPECT_TRUE(out.contains("MessageBox")) << out.toStdString();
    // The start's empty workspace only.
    EXPECT_EQ(out.count("Workspace tree of a new workspace"), 1) << out.toStdString();
    EXPECT_FALSE(out.contains("Workspace tree of " + broken)) << out.toStdString();
    EXPECT_EQ(fileBytes(broken), before);
    ASSERT_NO_FATAL_FAILURE(endProgram(first));
}

// Keys of the File menu on real files: Save of a read-only workspace asks
// for a target (Save As) and leaves the old file as it was; New, then Open of
// the copy shows the same tree; the recent files survive a restart.
TEST_F(ZyPlovaProgram, SaveAsNewOpenRoundTrip)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString copy = m_home.path() + "/copy.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    // Keys go where the keyboard focus is: no other test may take it.
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    ASSERT_TRUE(QFile::setPermissions(demo, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const QByteArray before = fileBytes(demo);
    QProcessEnvironment env = autoReplyEnv();
    env.insert("ZY_PROMPTFILENAME_REPLY", copy);
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {}, env));
    const qint64 pid = first.processId();
    // Handed over, the workspace is opened and the window made active.
    ASSERT_EQ(run({demo}), 0) << m_output.toStdString();
    const QRegularExpression treeLine(QStringLiteral("Workspace tree of ([^:]+): ([^\\n]*)"));
    auto treeOf = [&](const QString &name, int nth) {
        QStringList trees;
        for (const QRegularExpressionMatch &m : treeLine.globalMatch(out))
            if (m.captured(1) == name)
                trees << m.captured(2).trimmed();
        return trees.size() >= nth ? trees[nth - 1] : QString();
    };
    ASSERT_TRUE(readWhile(first, out, [&] { return !treeOf(demo, 1).isEmpty(); })) << out.toStdString();
    const QString demoTree = treeOf(demo, 1);
    EXPECT_TRUE(demoTree.contains("Scans")) << demoTree.toStdString();

    EXPECT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(first, out, "Workspace saved to " + copy)) << out.toStdString();
    EXPECT_EQ(fileBytes(demo), before);

    EXPECT_EQ(typeKeyInto(pid, XK_o, ControlMask, display), 1);
    ASSERT_TRUE(readWhile(first, out, [&] { return !treeOf(copy, 1).isEmpty(); })) << out.toStdString();
    const int news = int(out.count("Workspace tree of a new workspace"));
    EXPECT_EQ(typeKeyInto(pid, XK_n, ControlMask, display), 1);
    ASSERT_TRUE(readWhile(first, out, [&] { return out.count("Workspace tree of a new workspace") > news; }))
        << out.toStdString();
    EXPECT_EQ(treeOf(copy, 1), demoTree);

    ASSERT_NO_FATAL_FAILURE(endProgram(first));
    const Zy::RegKeys recent(String(u"Software\\Dorv\\PLOVA\\Recent File List"), Zy::HKEY_CURRENT_USER);
    EXPECT_EQ(recent.queryKey(String(u"File1")).toQString(), copy);
    EXPECT_EQ(recent.queryKey(String(u"File2")).toQString(), demo);
    // A later start reads them and keeps them.
    ASSERT_EQ(run({"-unittest,all"}), 0) << m_output.toStdString();
    EXPECT_EQ(recent.queryKey(String(u"File1")).toQString(), copy);
    EXPECT_EQ(recent.queryKey(String(u"File2")).toQString(), demo);
}

// File > Save (Ctrl+S) on a disk that reports an error when the new file is
// flushed: the user is told, and the workspace on the disk stays as it was,
// with no temporary file left beside it.
TEST_F(ZyPlovaProgram, SaveWhoseFlushFailsSaysSoAndKeepsTheOldFile)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QByteArray before = fileBytes(demo);
    const QStringList filesBefore = QDir(m_home.path() + "/demo").entryList(QDir::Files | QDir::Hidden);
    QProcessEnvironment env = autoReplyEnv();
    env.insert("LD_PRELOAD", binDir() + "/libzy_fault_io.so");
    env.insert("ZY_FAULT_SYNC", m_home.path() + "/demo/");
    // a sanitizer's run-time must otherwise come first among the loaded libraries
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {}, env));
    // Handed over, the workspace is opened and the window made active.
    ASSERT_EQ(run({demo}), 0) << m_output.toStdString();
    ASSERT_TRUE(readUntil(first, out, "Workspace tree of " + demo)) << out.toStdString();
    EXPECT_EQ(typeKeyInto(first.processId(), XK_s, ControlMask, display), 1);
    // the box names the file and the disk's error
    const QRegularExpression box(QStringLiteral("MessageBox [^\n]*could not be saved[^\n]*Input/output error"));
    ASSERT_TRUE(readWhile(first, out, [&] { return box.match(out).hasMatch(); })) << out.toStdString();
    EXPECT_FALSE(out.contains("Workspace saved to")) << out.toStdString();
    EXPECT_EQ(fileBytes(demo), before);
    EXPECT_EQ(QDir(m_home.path() + "/demo").entryList(QDir::Files | QDir::Hidden), filesBefore);
    ASSERT_NO_FATAL_FAILURE(endProgram(first, out));
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << "one failure, one box\n" << out.toStdString();
    EXPECT_EQ(repeatsOf(out), QStringList()) << "one failure, told again in its box";
}

// "-print" handed to the program when none of its views can print says why
// and leaves the workspace open (also for a print handed over by a later
// start).
TEST_F(ZyPlovaProgram, PrintThatCannotBeDoneSaysSo)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    const QString says = "Nothing was printed: no view of " + demo + " can print.";
    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {"-print", demo}, autoReplyEnv()));
    EXPECT_EQ(out.count(says), 2) << out.toStdString(); // the log and the box
    EXPECT_TRUE(out.contains("Workspace tree of " + demo)) << out.toStdString();
    ASSERT_EQ(run({"-print", demo}), 0) << m_output.toStdString();
    EXPECT_TRUE(readWhile(first, out, [&] { return out.count(says) == 4; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(first));
}

// "-exportXYZ" from a script, with nobody to answer a box: a workspace of
// one scan writes it beside the workspace and ends with 0; a workspace of
// several scans, none of them active or selected, ends by itself with a
// non-zero code, the reason on stderr, and writes nothing.
TEST_F(ZyPlovaProgram, BatchExportEndsByItselfWithItsResult)
{
    const QString single = m_home.path() + "/single/site.kvw";
    const QString cluster = m_home.path() + "/cluster/site.kvw";
    ASSERT_EQ(makeDemo(single), QString());
    ASSERT_EQ(makeDemo(cluster, {"--cluster"}), QString());

    ASSERT_EQ(run({"-exportXYZ", single}), 0) << m_output.toStdString();
    const QList<QByteArray> lines = fileBytes(m_home.path() + "/single/site.xyz").trimmed().split('\n');
    EXPECT_EQ(lines.size(), 720 * 360);
    EXPECT_GE(lines.front().simplified().split(' ').size(), 3) << lines.front().toStdString();

    const int rc = run({"-exportXYZ", cluster});
    EXPECT_GT(rc, 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("could not be exported to " + m_home.path() + "/cluster/site.xyz"))
        << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("Nothing  to export")) << m_output.toStdString();
    EXPECT_FALSE(QFile::exists(m_home.path() + "/cluster/site.xyz"));
}

// "-exportXYZ" of a workspace whose picture names an embedded entry no
// picture can be (64 MB of packed zeros): the workspace opens without that
// picture and says so, and its scan is exported.
TEST_F(ZyPlovaProgram, AnEmbeddedEntryNoPictureCanBeIsLeftOutAndTheWorkspaceOpens)
{
    const QString single = m_home.path() + "/single/site.kvw";
    ASSERT_EQ(makeDemo(single), QString());
    {
        auto archive = Zy::ZipArchive::fromFile(single.toStdString());
        std::string model = archive->read(Zy::ModelStorage::kModelEntry);
        model.insert(model.rfind('}'), "  Picture \"zeros\" {\n    embedded \"Pictures/zeros.png\"\n  }\n");
        archive->write(Zy::ModelStorage::kModelEntry, model);
        archive->write("Pictures/zeros.png", std::string(std::size_t(64) << 20, '\0'));
        const auto bytes = archive->bytes();
        ASSERT_TRUE(zytest::writeFile(single, QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()))));
    }
    ASSERT_EQ(run({"-exportXYZ", single}), 0) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("was opened without 1 picture")) << m_output.toStdString();
    EXPECT_TRUE(m_output.contains("picture entry \"Pictures/zeros.png\" is not a PNG image")) << m_output.toStdString();
    EXPECT_EQ(fileBytes(m_home.path() + "/single/site.xyz").trimmed().split('\n').size(), 720 * 360);
}

namespace {

// Clicks mouse button `button` at (x, y) of the top-level window of process
// `pid` once it shows one window only (waiting up to `boundMs`: a window of
// passing work, such as a progress window, goes first), and gives that window
// the keyboard focus as a click-to-focus window manager does; answers whether
// it was sent. (Without a window manager nothing gives the focus back when
// the window that held it goes: under the sanitizers, after a planar view
// had opened, the focus was on no window and the next keys went nowhere.)
bool clickInto(qint64 pid, int x, int y, unsigned button, const QByteArray &display, int boundMs = 30000)
{
    if (Display *dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData())) {
        // Woken when a window comes or goes.
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XFlush(dpy);
        QDeadlineTimer deadline(zytest::scaledBound(boundMs));
        while (forEachWindowOf(pid, [](Display *, Window) {}, display) != 1 && !deadline.hasExpired())
            zytest::skipDisplayEvents(dpy, deadline);
        XCloseDisplay(dpy);
    }
    return forEachWindowOf(
               pid,
               [&](Display *dpy, Window w) {
                   XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
                   for (int type : {ButtonPress, ButtonRelease}) {
                       XEvent ev {};
                       ev.xbutton.type = type;
                       ev.xbutton.display = dpy;
                       ev.xbutton.window = w;
                       ev.xbutton.root = DefaultRootWindow(dpy);
                       ev.xbutton.x = x;
                       ev.xbutton.y = y;
                       ev.xbutton.same_screen = True;
                       ev.xbutton.button = button;
                       ev.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
                       XSendEvent(dpy, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
                   }
               },
               display)
        == 1;
}

} // namespace

// File > Export... on the real program, driven as a user does: the scan is
// picked in the workspace tree, its context menu opens a quick view (which
// makes it the active scan), the File menu's "Export..." shows the export
// dialog with the stored record (XYZ text, the target), and Enter presses
// "Export". The file holds the scan's points.
TEST_F(ZyPlovaProgram, ModelExportThroughTheRealDialog)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString target = m_home.path() + "/export/points.xyz";
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/export"));
    // The record the dialog opens with: XYZ text to the target.
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFormat"), String(u"3")));
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFileName"), String(target)));

    QProcess first;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(first, out, {}, m_env));
    const qint64 pid = first.processId();
    // Handed over, the workspace is opened and the window made active.
    ASSERT_EQ(run({demo}), 0) << m_output.toStdString();
    ASSERT_TRUE(readUntil(first, out, "Handed-over " + demo + " done")) << out.toStdString();
    auto waitForWindows = [&](int n) {
        return readWhile(first, out, [&] { return windowCount(pid, display) == n; });
    };
    ASSERT_TRUE(waitForWindows(1));

    // The tree takes the focus from a click on its empty part; Home, Down,
    // Down: Workspace, Scans, Scan000. The menu key opens the scan's menu:
    // View > Quick View.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    for (KeySym k : {XK_Home, XK_Down, XK_Down})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Menu, 0, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1); // New
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1); // View
    ASSERT_EQ(typeKeyInto(pid, XK_Right, 0, display), 1);
    ASSERT_TRUE(waitForWindows(3)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1); // Quick View
    // Its points are loaded (a progress window may come and go meanwhile).
    ASSERT_TRUE(readUntil(first, out, "Quick view of Scan000 opened")) << out.toStdString();
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();

    // File > Export...: the dialog, then its default button.
    ASSERT_EQ(typeKeyInto(pid, XK_f, Mod1Mask, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_e, 0, display), 1);
    // The menu is a window too: wait for the dialog itself.
    ASSERT_TRUE(readWhile(first, out, [&] { return hasWindowTitled(pid, "Export Scan Points", display); }))
        << out.toStdString();
    ASSERT_FALSE(QFile::exists(target));
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, "Export Scan Points"), 1);
    ASSERT_TRUE(readWhile(first, out, [&] { return QFile::exists(target) && windowCount(pid, display) == 1; }))
        << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(first));

    // One line of three coordinates per point of the scan (720 x 360).
    const QList<QByteArray> lines = fileBytes(target).split('\n');
    int points = 0;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            fields[i].toDouble(&ok);
            ASSERT_TRUE(ok) << line.toStdString();
        }
        ++points;
    }
    EXPECT_EQ(points, 720 * 360);
    EXPECT_EQ(userSettings().queryKey(String(u"ExportFileName")).toQString(), target);
}

// The SD-card road of the real program with tools/fake-detector as the
// detector: the program registers at start-up; a card holding scans brings
// the real question, "y" copies the card into the scan folder; at the end the
// program unregisters.
TEST_F(ZyPlovaProgram, CardWithScansIsCopiedAfterTheQuestion)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    QProcess detector;
    detector.setProcessEnvironment(m_env);
    detector.start(binDir() + "/fake-detector");
    ASSERT_TRUE(detector.waitForStarted());
    QString said;
    ASSERT_TRUE(readUntil(detector, said, "fake-detector: ready")) << said.toStdString();

    Zy::RegKeys attrs(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    attrs.setKey(String(u"AutoSDCardTransfer"), String(u"1"));
    const QString card = m_home.path() + "/card";
    QDir().mkpath(card + "/Scans");
    QFile scan(card + "/Scans/north.kvs");
    ASSERT_TRUE(scan.open(QIODevice::WriteOnly));
    scan.write("scan bytes");
    scan.close();

    QProcessEnvironment env = m_env;
    env.insert("HOME", m_home.path()); // the default scan folder is ~/Scans
    QProcess program;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(program, out, {}, env));
    ASSERT_TRUE(readUntil(detector, said, "registered ")) << said.toStdString();

    detector.write(("notify 4 " + card + "\n").toUtf8());
    const QString question = QStringLiteral("Dorv SD-Card detected, do you want to start an automatic data transfer?");
    ASSERT_TRUE(readUntil(detector, said, "sent ")) << said.toStdString();
    EXPECT_TRUE(said.contains(" accepted 1")) << said.toStdString();
    ASSERT_TRUE(readWhile(program, out,
                          [&] { return out.contains(question) && windowCount(program.processId(), display) == 2; }))
        << out.toStdString();
    EXPECT_EQ(typeKeyInto(program.processId(), XK_y, 0, display, 30000, "PLOVA"), 1); // once the box has the focus
    const auto copied = [&] {
        const QStringList made = QDir(m_home.path() + "/Scans").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return made.size() == 1 && fileBytes(m_home.path() + "/Scans/" + made[0] + "/Scans/north.kvs") == "scan bytes";
    };
    EXPECT_TRUE(readWhile(program, out, copied)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(program));
    EXPECT_TRUE(readUntil(detector, said, "unregistered ")) << said.toStdString();
    detector.write("quit\n");
    EXPECT_TRUE(detector.waitForFinished(zytest::scaledBound(30000)));
}

// The scanner administration of the real program, with tools/fake-detector
// reporting a card: Tools > Scanner Administration docks the tree of the
// cards present, and "Administrate" of the card's menu (the menu key on its
// row) opens the scanner user interface on it. The card's folder is handed
// over: its settings are prepared in a working copy (the automatic backup
// taken over), and the card itself is not written.
TEST_F(ZyPlovaProgram, ScannerAdministrationAdministratesTheReportedCard)
{
    const QString card = m_home.path() + "/Unit7";
    const QByteArray record = "<block name=\"snapshot\"><attr id=\"1\">{11111111-1111-4111-8111-111111111111}</attr></block>";
    const QByteArray operators = "<block name=\"operators\"/>";
    ASSERT_TRUE(QDir().mkpath(card + "/Backup/_AUTO_BACKUP"));
    for (const auto &[file, bytes] : {std::pair{"snapshot.xml", record}, std::pair{"operators.xml", operators}}) {
        QFile f(card + "/Backup/_AUTO_BACKUP/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The working copy is made in the program's temporary folder.
    const QString tmp = m_home.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcess detector, program;
    QString said, out;
    ASSERT_NO_FATAL_FAILURE(openScannerAdministration(detector, said, program, out, card, {{"TMPDIR", tmp}}));
    const QByteArray &display = m_display.name();
    const qint64 pid = program.processId();
    auto waitForWindows = [&](int n) { return readWhile(program, out, [&] { return windowCount(pid, display) == n; }); };
    // Home, Down: the administration root, then the card; the menu key
    // opens the card's menu, whose first item is "Administrate".
    ASSERT_EQ(typeKeyInto(pid, XK_Home, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Menu, 0, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);

    // The settings of the working copy: the card's automatic backup.
    QString copy;
    const auto prepared = [&] {
        for (const QString &d : QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (fileBytes(tmp + "/" + d + "/Backup/_PLOVA_BACKUP/operators.xml") == operators) {
                copy = tmp + "/" + d;
                return true;
            }
        return false;
    };
    EXPECT_TRUE(readWhile(program, out, prepared)) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(card + "/Backup/_PLOVA_BACKUP")) << "the card was written";
    EXPECT_TRUE(readWhile(program, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(program));
    // The working copy goes with the program.
    EXPECT_FALSE(!copy.isEmpty() && QFileInfo::exists(copy)) << copy.toStdString();
    detector.write("quit\n");
    EXPECT_TRUE(detector.waitForFinished(zytest::scaledBound(30000)));
}

// "Erase all Scans" of the scanner administration walked as a user does,
// with tools/fake-detector reporting a card: Tools > Scanner Administration,
// the menu key on the card's row, the item, Yes to the real question. The
// card's scans and previews go, its settings stay, and the tree lists the
// card afresh.
TEST_F(ZyPlovaProgram, ScannerAdministrationErasesTheCardsScansAfterTheQuestion)
{
    const QString card = m_home.path() + "/Unit9";
    ASSERT_TRUE(QDir().mkpath(card + "/Scans") && QDir().mkpath(card + "/Preview")
                && QDir().mkpath(card + "/Backup/_AUTO_BACKUP"));
    for (const char *file : {"Scans/north.kvs", "Scans/south.kvs", "Preview/north.kvs.grey.jpg",
                             "Backup/_AUTO_BACKUP/operators.xml"}) {
        QFile f(card + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
    }
    // What the tree lists of the card is logged at level 4.
    const QString shown = QStringLiteral("'Unit9' shows 0 projects, 0 snapshots, %1 scans.");
    QProcess detector, program;
    QString said, out;
    ASSERT_NO_FATAL_FAILURE(
        openScannerAdministration(detector, said, program, out, card, {{"ZY_LOG_LEVEL", "4"}}));
    const QByteArray &display = m_display.name();
    const qint64 pid = program.processId();
    auto waitForWindows = [&](int n) { return readWhile(program, out, [&] { return windowCount(pid, display) == n; }); };
    ASSERT_TRUE(readWhile(program, out, [&] { return out.contains(shown.arg(2)); })) << out.toStdString();
    // Home, Down: the administration root, then the card; the menu key
    // opens its menu. Its enabled items: Administrate, Erase, Erase all
    // Scans, New (grey ones are passed over).
    ASSERT_EQ(typeKeyInto(pid, XK_Home, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Menu, 0, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);

    const QString question = QStringLiteral("Do you want to erase all scans on 'Unit9'?");
    ASSERT_TRUE(readWhile(program, out, [&] { return out.contains(question) && windowCount(pid, display) == 2; }))
        << out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(card + "/Scans/north.kvs")) << "erased before the answer";
    EXPECT_EQ(typeKeyInto(pid, XK_y, 0, display, 30000, "PLOVA"), 1); // once the box has the focus
    const auto erased = [&] {
        return QDir(card + "/Scans").isEmpty() && QDir(card + "/Preview").isEmpty()
               && QFileInfo::exists(card + "/Backup/_AUTO_BACKUP/operators.xml");
    };
    EXPECT_TRUE(readWhile(program, out, [&] { return erased() && windowCount(pid, display) == 1; }))
        << out.toStdString();

    // The card's rows were listed afresh.
    EXPECT_TRUE(readWhile(program, out, [&] { return out.contains(shown.arg(0)); })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(program));
    detector.write("quit\n");
    EXPECT_TRUE(detector.waitForFinished(zytest::scaledBound(30000)));
}

// The scanner administration in the real program on a display of this
// test's own, with tools/fake-detector as the detector: the program (its
// environment with `programEnv` added) started, the card in `card` reported
// by the detector and taken, a click on the empty workspace area giving the
// window the keyboard, then Tools > Scanner Administration by keys; answers
// once the administration tree has the keyboard focus.
void ZyPlovaProgram::openScannerAdministration(QProcess &detector, QString &said, QProcess &program, QString &out,
                                               const QString &card,
                                               const std::vector<std::pair<QString, QString>> &programEnv)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    detector.setProcessEnvironment(m_env);
    detector.start(binDir() + "/fake-detector");
    ASSERT_TRUE(detector.waitForStarted());
    ASSERT_TRUE(readUntil(detector, said, "fake-detector: ready")) << said.toStdString();

    QProcessEnvironment env = m_env;
    for (const auto &[name, value] : programEnv)
        env.insert(name, value);
    ASSERT_NO_FATAL_FAILURE(startProgram(program, out, {}, env));
    const qint64 pid = program.processId();
    ASSERT_TRUE(readUntil(detector, said, "registered ")) << said.toStdString();
    detector.write(("notify 3 " + card + "\n").toUtf8());
    ASSERT_TRUE(readUntil(detector, said, "sent ")) << said.toStdString();
    EXPECT_TRUE(said.contains(" accepted 1")) << said.toStdString();
    auto waitForWindows = [&](int n) { return readWhile(program, out, [&] { return windowCount(pid, display) == n; }); };
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();

    ASSERT_TRUE(clickInto(pid, 600, 400, 1, display));
    ASSERT_EQ(typeKeyInto(pid, XK_t, Mod1Mask, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_a, 0, display), 1);
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();
    // The menu is gone before the tree is made and takes the keyboard.
    ASSERT_TRUE(readWhile(program, out, [&] { return treeHasFocus(out, "Scanner Administration"); }))
        << out.toStdString();
}

namespace {

// Drops local files on a top-level window of process `pid` at `inWindow` (the
// window's coordinates) as a desktop file manager does, by the XDND protocol
// (version 5): enter with "text/uri-list", position, drop once the window
// answered, the file list handed over when the window asks for the
// selection. `accepted`: the window's status said it takes the drop;
// `finished`: it said the drop is done.
struct XdndDrop {
    bool accepted = false;
    bool finished = false;
};
XdndDrop xdndDropFiles(qint64 pid, const QStringList &paths, QPoint inWindow, const QByteArray &display,
                       int boundMs = 30000)
{
    XdndDrop result;
    Display *dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!dpy)
        return result;
    Window target = 0;
    forEachWindowOf(pid, [&](Display *, Window w) { if (!target) target = w; }, display);
    if (!target) {
        XCloseDisplay(dpy);
        return result;
    }
    auto atom = [dpy](const char *name) { return XInternAtom(dpy, name, False); };
    const Atom enter = atom("XdndEnter"), position = atom("XdndPosition"), status = atom("XdndStatus"),
               drop = atom("XdndDrop"), finished = atom("XdndFinished"), selection = atom("XdndSelection"),
               copy = atom("XdndActionCopy"), uriList = atom("text/uri-list");
    const Window rootWindow = DefaultRootWindow(dpy);
    const Window source = XCreateSimpleWindow(dpy, rootWindow, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, target, rootWindow, inWindow.x(), inWindow.y(), &rx, &ry, &child);
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent ev {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(source);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &ev);
        XFlush(dpy);
    };
    QByteArray list;
    for (const QString &p : paths)
        list += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
    send(enter, 5L << 24, long(uriList), 0, 0);
    send(position, 0, long(rx) << 16 | long(ry), CurrentTime, long(copy));
    bool dropped = false;
    QDeadlineTimer deadline(zytest::scaledBound(boundMs));
    while (!result.finished && !deadline.hasExpired()) {
        if (!XPending(dpy)) {
            pollfd pfd {ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&pfd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == status && !dropped) {
            result.accepted = (ev.xclient.data.l[1] & 1) != 0;
            if (!result.accepted)
                break;
            send(drop, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
            result.finished = true;
        } else if (ev.type == SelectionRequest) {
            const XSelectionRequestEvent &req = ev.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = req.requestor;
            reply.xselection.selection = req.selection;
            reply.xselection.target = req.target;
            reply.xselection.time = req.time;
            reply.xselection.property = None;
            if (req.target == uriList) {
                XChangeProperty(dpy, req.requestor, req.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list.constData()), int(list.size()));
                reply.xselection.property = req.property;
            }
            XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        }
    }
    XDestroyWindow(dpy, source);
    XCloseDisplay(dpy);
    return result;
}

} // namespace

// Files dragged from the desktop onto the workspace tree of the running
// program (the real XDND road) open through open-or-import after the drop,
// one after the other in drop order; a file that is no model is refused
// with its name.
TEST_F(ZyPlovaProgram, FilesDroppedOnTheTreeOpenInDropOrder)
{
    useOwnDisplay();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QStringList files;
    for (const char *n : {"first.txt", "second one.txt", "third.txt"}) {
        files << m_home.path() + "/" + QString::fromLatin1(n);
        QFile f(files.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no model");
    }
    QProcess p;
    QString out;
    startProgram(p, out, {demo}, autoReplyEnv());
    // The workspace tree is docked on the left, below the menu bar and the toolbars.
    ASSERT_TRUE(readUntil(p, out, "Menus assembled")) << out.toStdString();
    const XdndDrop d = xdndDropFiles(p.processId(), files, QPoint(60, 200), m_display.name());
    EXPECT_TRUE(d.accepted);
    EXPECT_TRUE(d.finished);
    ASSERT_TRUE(readUntil(p, out, "file(s) dropped on the tree of role 1")) << out.toStdString();
    ASSERT_TRUE(readUntil(p, out, files[2] + "\" cannot be opened")) << out.toStdString();
    const qsizetype dropAt = out.indexOf("file(s) dropped on the tree");
    qsizetype last = dropAt;
    for (const QString &f : files) {
        const qsizetype at = out.indexOf(f + "\" cannot be opened", dropAt);
        EXPECT_GT(at, last) << f.toStdString();
        last = at;
    }
    endProgram(p);
}

namespace {

// Scan000's menu in the workspace tree, reached with the keyboard (the tree
// takes the focus from a click on its empty part; Home, Down, Down:
// Workspace, Scans, Scan000): View > the item `below` rows under Quick View.
void openScanViewFromTree(QProcess &p, QString &out, const QByteArray &display, int below)
{
    const qint64 pid = p.processId();
    auto waitForWindows = [&](int n) { return readWhile(p, out, [&] { return windowCount(pid, display) == n; }); };
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    for (KeySym k : {XK_Home, XK_Down, XK_Down})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Menu, 0, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1); // New
    ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1); // View
    ASSERT_EQ(typeKeyInto(pid, XK_Right, 0, display), 1);
    ASSERT_TRUE(waitForWindows(3)) << out.toStdString();
    for (int i = 0; i < below; ++i)
        ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();
}

// File > Export... and the dialog's default button; `target` must then hold
// the demo scan's points, one line each.
void pressExportInTheFileMenu(QProcess &p, QString &out, const QByteArray &display)
{
    const qint64 pid = p.processId();
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_f, display));
    ASSERT_EQ(typeKeyInto(pid, XK_e, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, "Export Scan Points", display); }))
        << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, "Export Scan Points"), 1);
}

void exportThroughTheFileMenu(QProcess &p, QString &out, const QByteArray &display, const QString &target)
{
    const qint64 pid = p.processId();
    ASSERT_NO_FATAL_FAILURE(pressExportInTheFileMenu(p, out, display));
    ASSERT_TRUE(readWhile(p, out, [&] { return QFile::exists(target) && windowCount(pid, display) == 1; }))
        << out.toStdString();
    int points = 0;
    for (const QByteArray &line : fileBytes(target).split('\n'))
        points += line.simplified().split(' ').size() >= 3;
    EXPECT_EQ(points, 720 * 360);
}

} // namespace

// A script's "-exportXYZ" of a workspace of several scans exports the scan
// the user worked on last, as the real program saved it: first with a scan
// of the cluster selected in the tree (Home, Down, Down, Down: Scan000's
// neighbour "Cluster 1", Right opens it, Down, Down), then with a planar
// view of Scan000 focused (its scan is the active one, which File > Export
// would take, whatever the tree's selection).
TEST_F(ZyPlovaProgram, BatchExportTakesTheScanOfTheSavedSession)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString cluster = m_home.path() + "/cluster/site.kvw";
    const QString xyz = m_home.path() + "/cluster/site.xyz";
    ASSERT_EQ(makeDemo(cluster, {"--cluster"}), QString());
    auto pointsIn = [](const QString &file) {
        int points = 0;
        for (const QByteArray &line : fileBytes(file).split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool ok = fields.size() >= 3;
            for (int i = 0; ok && i < 3; ++i)
                fields[i].toDouble(&ok);
            points += ok ? 1 : 0;
        }
        return points;
    };
    auto session = [&](const std::function<void(QProcess &, QString &)> &walk) {
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {cluster}, m_env));
        ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + cluster)) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(p.processId(), display) == 1; }));
        ASSERT_NO_FATAL_FAILURE(walk(p, out));
        ASSERT_EQ(typeKeyInto(p.processId(), XK_s, ControlMask, display), 1);
        ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + cluster)) << out.toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    };
    auto selectScan002 = [&](QProcess &p) {
        ASSERT_TRUE(clickInto(p.processId(), 60, 600, 1, display));
        for (KeySym k : {XK_Home, XK_Down, XK_Down, XK_Down, XK_Right, XK_Down, XK_Down})
            ASSERT_EQ(typeKeyInto(p.processId(), k, 0, display), 1);
    };

    ASSERT_NO_FATAL_FAILURE(session([&](QProcess &p, QString &) { selectScan002(p); }));
    ASSERT_EQ(run({"-exportXYZ", cluster}), 0) << m_output.toStdString();
    EXPECT_EQ(pointsIn(xyz), 180 * 90);

    ASSERT_NO_FATAL_FAILURE(session([&](QProcess &p, QString &out) {
        ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 1));
        ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();
        // The tree's empty part: the first click takes the focus, the second
        // selects nothing; a click on the view gives it the focus back.
        for (QPoint at : {QPoint(60, 600), QPoint(60, 600), QPoint(600, 400)})
            ASSERT_TRUE(clickInto(p.processId(), at.x(), at.y(), 1, display));
    }));
    ASSERT_TRUE(QFile::remove(xyz));
    ASSERT_EQ(run({"-exportXYZ", cluster}), 0) << m_output.toStdString();
    EXPECT_EQ(pointsIn(xyz), 720 * 360);
}

// File > Close in the real program, by its menu's keys: an empty workspace
// with its tree takes the place of the closed one, and a scan file dropped on
// that tree is imported into it. The title follows the modified state.
TEST_F(ZyPlovaProgram, FileCloseLeavesAnEmptyWorkspaceThatTakesADrop)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QProcess p;
    QString out;
    QProcessEnvironment env = autoReplyEnv();
    env.insert("ZY_PROMPTFILENAME_REPLY", m_home.path() + "/closed.kvw");
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, env));
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(p.processId(), display) == 1; }));

    const int news = int(out.count("Workspace tree of a new workspace"));
    ASSERT_TRUE(clickInto(p.processId(), 60, 600, 1, display)); // the window takes the focus
    ASSERT_EQ(typeKeyInto(p.processId(), XK_f, Mod1Mask, display), 1);
    ASSERT_EQ(typeKeyInto(p.processId(), XK_c, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return out.count("Workspace tree of a new workspace") > news; }))
        << out.toStdString();

    const XdndDrop d = xdndDropFiles(p.processId(), {m_home.path() + "/demo/Scan000.kvs"}, QPoint(60, 200), display);
    EXPECT_TRUE(d.accepted);
    EXPECT_TRUE(d.finished);
    ASSERT_TRUE(readUntil(p, out, "Imported " + m_home.path() + "/demo/Scan000.kvs")) << out.toStdString();
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of a new workspace: Workspace(Scans)")) << out.toStdString();
    EXPECT_FALSE(out.contains("cannot be opened")) << out.toStdString();

    // The import made the workspace modified: the title says so at once, and
    // no longer once Ctrl+S has saved it (Save As, to the prompt's answer).
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("New* - "); }))
        << mainWindowTitle(pid, display).toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + m_home.path() + "/closed.kvw")) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("closed - "); }))
        << mainWindowTitle(pid, display).toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// The names of the top-level windows of process `pid`.
QStringList windowTitles(qint64 pid, const QByteArray &display)
{
    QStringList titles;
    forEachWindowOf(
        pid,
        [&](Display *dpy, Window w) {
            char *name = nullptr;
            titles << (XFetchName(dpy, w, &name) && name ? QString::fromLatin1(name) : QString());
            if (name)
                XFree(name);
        },
        display);
    return titles;
}

// How far the work of the program's last stopped progress window went, per
// mille of it, as the program's log says once the work has unwound ("Progress
// \"...\" stopped at 23.4%"); -1 when it says nothing.
int stoppedAt(const QString &out)
{
    static const QRegularExpression stopped(QStringLiteral("Progress \"[^\"]*\" stopped at (\\d+)\\.(\\d)%"));
    int at = -1;
    for (auto it = stopped.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        at = m.captured(1).toInt() * 10 + m.captured(2).toInt();
    }
    return at;
}

// Escape on the progress window of work that program `p` (its main window
// titled `mainTitle`) runs, once that window is up: true when the program
// then says `said` (the work was cancelled) and the window is gone; false
// when it says `through` first (the work was done before the Cancel took:
// the program is ended then).
bool cancelFromProgressWindow(QProcess &p, QString &out, const QByteArray &display, const QString &mainTitle,
                              const QString &said, const QString &through)
{
    const qint64 pid = p.processId();
    if (!readWhile(p, out, [&] { return windowCount(pid, display) == 2 || out.contains(through); }, 120000)) {
        ADD_FAILURE() << "no progress window\n" << out.toStdString();
        return false;
    }
    QByteArray progressTitle;
    for (const QString &t : windowTitles(pid, display))
        if (t != mainTitle)
            progressTitle = t.toLatin1();
    const bool sent = !out.contains(through)
        && typeKeyInto(pid, XK_Escape, 0, display, 30000, progressTitle.constData()) == 1;
    if (!readWhile(p, out, [&] { return out.contains(said) || out.contains(through); }, 120000)) {
        ADD_FAILURE() << "the work did not end\n" << out.toStdString();
        return false;
    }
    if (!sent || out.contains(through)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (!readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) {
        ADD_FAILURE() << "the progress window stayed\n" << out.toStdString();
        return false;
    }
    return true;
}

// File > Import... of an XYZ file in the real program, cancelled as a user
// does: Escape on the progress window once it is up. The workspace is as it
// was (no scan added, no scan file written, the title without the modified
// mark) and the program says the import was cancelled. The file grows until
// its import outlasts the moment the progress window comes up.
TEST_F(ZyPlovaProgram, ImportCancelledFromItsProgressWindowLeavesTheWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/points"));
    const QString xyz = m_home.path() + "/points/cloud.xyz";
    QProcessEnvironment env = m_env;
    env.insert("ZY_PROMPTFILENAME_REPLY", xyz);
    const QByteArray line = "12.5 -3.25 1.5 0.5\n";
    const QByteArray chunk = line.repeated(1000000);
    bool cancelled = false;
    for (int millions = 4; millions <= 32 && !cancelled; millions *= 2) {
        {
            QFile f(xyz);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            for (int i = 0; i < millions; ++i)
                ASSERT_EQ(f.write(chunk), chunk.size());
        }
        for (const QString &f : QDir(m_home.path() + "/points").entryList({"*.kvs"}, QDir::Files))
            QFile::remove(m_home.path() + "/points/" + f); // of an import that was through
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, env));
        const qint64 pid = p.processId();
        ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
        ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
            << mainWindowTitle(pid, display).toStdString();
        const QString title = mainWindowTitle(pid, display);

        ASSERT_TRUE(clickInto(pid, 60, 600, 1, display)); // the window takes the focus
        ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_f, display));
        ASSERT_EQ(typeKeyInto(pid, XK_i, 0, display), 1);
        // the menu goes, then the progress window comes (or the import is through)
        const QString imported = "Imported " + xyz;
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1 || out.contains(imported); }));
        if (!cancelFromProgressWindow(p, out, display, title, "Import of " + xyz + " cancelled", imported)) {
            ASSERT_FALSE(::testing::Test::HasFailure());
            continue; // through before the Cancel: again with a larger file
        }
        cancelled = true;
        EXPECT_EQ(mainWindowTitle(pid, display), title);
        EXPECT_TRUE(QDir(m_home.path() + "/points").entryList({"*.kvs"}, QDir::Files).isEmpty());
        EXPECT_TRUE(QDir(m_home.path() + "/demo").entryList({"cloud*"}).isEmpty());
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
        EXPECT_FALSE(out.contains("Scans(Scan000, cloud")) << out.toStdString();
    }
    EXPECT_TRUE(cancelled) << "every import was through before its progress window took the Cancel";
    QFile::remove(xyz);
}

// File > Open, from a program showing the demo, of a workspace whose model
// takes long to read: its progress window comes up, and Cancel (Escape on
// it) stops the reading. The demo stays the workspace as it was (the same
// title, no tree of the other file, nobody asked), the program says the
// open was cancelled, and the keyboard is back with the main window. The
// other model grows until its reading outlasts the moment the progress
// window comes up.
TEST_F(ZyPlovaProgram, OpenCancelledFromItsProgressWindowKeepsTheWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString big = m_home.path() + "/big/big.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QProcessEnvironment env = m_env;
    env.insert("ZY_PROMPTFILENAME_REPLY", big);
    const QString bigTree = "Workspace tree of " + big;
    const QString said = "Loading \"" + big + "\" was cancelled";
    bool cancelled = false;
    for (int megabytes = 250; megabytes <= 2000 && !cancelled; megabytes *= 2) {
        ASSERT_EQ(makeDemo(big, {"--padding", QString::number(megabytes)}), QString());
        QProcess p;
        QString out;
        QString title;
        ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, env, title));
        const qint64 pid = p.processId();
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
        ASSERT_TRUE(clickInto(pid, 60, 600, 1, display)); // the window takes the focus
        ASSERT_EQ(typeKeyInto(pid, XK_o, ControlMask, display), 1);
        if (!cancelFromProgressWindow(p, out, display, title, said, bigTree)) {
            ASSERT_FALSE(::testing::Test::HasFailure());
            continue; // read before the Cancel: again with a larger model
        }
        cancelled = true;
        // The Cancel stopped the reading where it was, not once the model was read.
        ASSERT_TRUE(readWhile(p, out, [&] { return stoppedAt(out) >= 0; })) << out.toStdString();
        EXPECT_LT(stoppedAt(out), 1000) << out.toStdString();
        EXPECT_EQ(mainWindowTitle(pid, display), title);
        EXPECT_FALSE(out.contains(bigTree)) << out.toStdString();
        EXPECT_EQ(out.count("Workspace tree of "), 2) << out.toStdString(); // the start's empty one, the demo's
        EXPECT_FALSE(out.contains("MessageBox")) << out.toStdString();
        // The keyboard is back with the main window: Ctrl+O reads the file again.
        ASSERT_EQ(typeKeyInto(pid, XK_o, ControlMask, display), 1);
        ASSERT_TRUE(readWhile(p, out, [&] { return out.count("Reading " + big) == 2; })) << out.toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
    EXPECT_TRUE(cancelled) << "every open was through before its progress window took the Cancel";
}

// SIGTERM or SIGINT while the workspace is modified (a scan handed over)
// ends the program in order without touching the workspace's file, but
// first writes its recovery copy beside it, and stderr says where; that copy
// holds the change. SIGTERM arrives while File > Open reads a large
// workspace: the reading stops and the program ends.
TEST_F(ZyPlovaProgram, SignalKeepsTheModifiedWorkspaceInItsRecoveryCopy)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString big = m_home.path() + "/big/big.kvw";
    ASSERT_EQ(makeDemo(big, {"--padding", "1500"}), QString());
    const struct Case {
        int sig;
        bool duringOpen;
    } cases[] = {{SIGTERM, true}, {SIGINT, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sig);
        const QString folder = m_home.path() + "/demo" + QString::number(c.sig);
        const QString demo = folder + "/demo.kvw";
        const QString scan = folder + "/Scan000.kvs";
        const QString recovery = folder + "/demo.recover.kvw";
        ASSERT_EQ(makeDemo(demo), QString());
        const QByteArray before = fileBytes(demo);
        QProcessEnvironment env = m_env;
        env.insert("ZY_PROMPTFILENAME_REPLY", big);
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, env));
        const qint64 pid = p.processId();
        ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
        ASSERT_TRUE(readUntil(p, out, "Handed-over " + scan + " done")) << out.toStdString();
        if (c.duringOpen) {
            ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
            ASSERT_EQ(typeKeyInto(pid, XK_o, ControlMask, display), 1);
            ASSERT_TRUE(readUntil(p, out, "Reading " + big)) << out.toStdString();
        }
        ASSERT_EQ(::kill(pid_t(pid), c.sig), 0);
        ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
        out += QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        if (c.duringOpen) {
            EXPECT_TRUE(out.contains("Loading \"" + big + "\" was cancelled")) << out.toStdString();
            EXPECT_FALSE(out.contains("Workspace tree of " + big)) << out.toStdString();
            // The signal stopped the reading where it was, not once the model was read.
            EXPECT_GE(stoppedAt(out), 0) << out.toStdString();
            EXPECT_LT(stoppedAt(out), 1000) << out.toStdString();
        }
        // A line of its own on stderr, not only the log's.
        EXPECT_TRUE(out.contains("\nThe workspace was modified: its recovery copy is " + recovery + "\n"))
            << out.toStdString();
        EXPECT_EQ(fileBytes(demo), before);
        Zy::ModelStorage storage(false);
        storage.setReportErrors(false);
        Zy::SmartPtr<Zy::RootObject> kept = storage.load(String(recovery));
        ASSERT_TRUE(kept) << storage.getErrorText().toUtf8();
        const Zy::PtSetFolder *scans = Zy::findScansFolder(*kept, false);
        ASSERT_TRUE(scans);
        EXPECT_EQ(scans->numChildren(), 2) << "the demo's scan and the one handed over";
    }
}

namespace {

// The text of the last box the program's log shows ("" when none).
QString lastBoxText(const QString &out)
{
    const QString mark = QStringLiteral("MessageBox \"PLOVA\": ");
    const qsizetype at = out.lastIndexOf(mark);
    return at < 0 ? QString() : out.mid(at + mark.size());
}

// Chooses the File menu's item of `key` with the keyboard (Alt+F, then the
// key) and waits for the file prompt it opens (answered by
// ZY_PROMPTFILENAME_REPLY where that is set).
void chooseInTheFileMenu(QProcess &p, QString &out, const QByteArray &display, KeySym key)
{
    const qint64 pid = p.processId();
    const qsizetype prompts = out.count("PromptFilename \"");
    // The window takes the focus (a closed box leaves it nowhere).
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_f, display));
    ASSERT_EQ(typeKeyInto(pid, key, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return out.count("PromptFilename \"") > prompts; })) << out.toStdString();
}

// Waits for the program's next box (the `boxes`+1st), which must say
// `reason`, and closes it with Enter as a user does.
void expectBoxAndClose(QProcess &p, QString &out, const QByteArray &display, qsizetype boxes, const QString &reason)
{
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return out.count("MessageBox \"PLOVA\": ") > boxes; })) << out.toStdString();
    EXPECT_TRUE(lastBoxText(out).contains(reason)) << lastBoxText(out).left(400).toStdString();
    // The box is logged before it is shown: Enter waits for its window.
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 2; })) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, "PLOVA"), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
}

} // namespace

// The display lost under a program with a modified workspace (its X server
// ends): the recovery copy is written and stderr says where, and the
// program ends on its own without an abort or a crash report.
TEST_F(ZyPlovaProgram, LostDisplayKeepsTheModifiedWorkspaceAndEndsWithoutAnAbort)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QString folder = m_home.path() + "/demo";
    const QString demo = folder + "/demo.kvw";
    const QString scan = folder + "/Scan000.kvs";
    const QString recovery = folder + "/demo.recover.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
    ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
    ASSERT_TRUE(readUntil(p, out, "Handed-over " + scan + " done")) << out.toStdString();
    m_display.stop();
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
    out += QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_FALSE(out.contains("terminate called")) << out.toStdString();
    EXPECT_EQ(programhome::crashReports(m_home.path()), QString());
    EXPECT_TRUE(out.contains("\nThe workspace was modified: its recovery copy is " + recovery + "\n"))
        << out.toStdString();
    Zy::ModelStorage storage(false);
    storage.setReportErrors(false);
    Zy::SmartPtr<Zy::RootObject> kept = storage.load(String(recovery));
    ASSERT_TRUE(kept) << storage.getErrorText().toUtf8();
    const Zy::PtSetFolder *scans = Zy::findScansFolder(*kept, false);
    ASSERT_TRUE(scans);
    EXPECT_EQ(scans->numChildren(), 2) << "the demo's scan and the one handed over";
}

// A workspace whose folder cannot take its recovery copy (a read-only
// medium, tools/testing/FaultIo.c): a signal's close writes the copy into
// the private recovery folder and says so. A second modified run ended by a
// signal gives its copy a name of its own: the first, newer than the
// workspace, stays as it was. The next open of the workspace names both
// copies, in one box.
TEST_F(ZyPlovaProgram, RecoveryCopyOfAReadOnlyFolderGoesToThePrivateFolderAndIsToldAtTheNextOpen)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QString folder = m_home.path() + "/ro-ws";
    const QString demo = folder + "/demo.kvw";
    const QString scan = folder + "/Scan000.kvs";
    const QString privateFolder = m_home.path() + "/cache/zyplova/recovery";
    ASSERT_EQ(makeDemo(demo), QString());
    m_env.insert("XDG_CACHE_HOME", m_home.path() + "/cache");
    QProcessEnvironment readOnly = m_env;
    zytest::loadFaultIo(readOnly, binDir());
    readOnly.insert("ZY_FAULT_READONLY", folder + "/");
    static const QRegularExpression said(QStringLiteral("\nThe workspace was modified: its recovery copy is (\\S+)\n"));
    QStringList copies;
    QByteArray first;
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, readOnly));
        // The second start tells of the first copy; the user closes the box.
        if (!copies.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, m_display.name(), 0, copies.front()));
            EXPECT_TRUE(lastBoxText(out).startsWith("A recovery copy of " + demo)) << out.toStdString();
        }
        ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
        ASSERT_TRUE(readUntil(p, out, "Handed-over " + scan + " done")) << out.toStdString();
        ASSERT_EQ(::kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
        out += QString::fromUtf8(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("The recovery copy could not be written to " + folder + "/demo.recover.kvw"))
            << out.toStdString();
        const QRegularExpressionMatch m = said.match(out);
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        const QString copy = m.captured(1);
        EXPECT_EQ(QFileInfo(copy).absolutePath(), privateFolder);
        EXPECT_FALSE(copies.contains(copy)) << copy.toStdString();
        copies << copy;
        Zy::ModelStorage storage(false);
        storage.setReportErrors(false);
        Zy::SmartPtr<Zy::RootObject> kept = storage.load(String(copy));
        ASSERT_TRUE(kept) << storage.getErrorText().toUtf8();
        ASSERT_TRUE(Zy::findScansFolder(*kept, false));
        EXPECT_EQ(Zy::findScansFolder(*kept, false)->numChildren(), 2);
        if (first.isEmpty())
            first = fileBytes(copies.front());
        EXPECT_EQ(fileBytes(copies.front()), first);
    }
    EXPECT_FALSE(QFileInfo::exists(folder + "/demo.recover.kvw"));

    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
    ASSERT_TRUE(readUntil(p, out, "MessageBox \"PLOVA\": Recovery copies of " + demo)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    out += QString::fromUtf8(p.readAll());
    const QString box = lastBoxText(out);
    for (const QString &copy : copies)
        EXPECT_TRUE(box.contains(copy)) << box.toStdString();
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << out.toStdString();
}


void ZyPlovaProgram::startOnDemo(QProcess &p, QString &out, const QString &demo, const QProcessEnvironment &env,
                                 QString &title, const QStringList &launcher)
{
    const QByteArray &display = m_display.name();
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, env, launcher));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
        << mainWindowTitle(pid, display).toStdString();
    title = mainWindowTitle(pid, display);
}

// Point files the import refuses, chosen with File > Import... and then
// handed over by a second start: each time the real box says why, no scan
// file is written and the workspace stays unmodified.
TEST_F(ZyPlovaProgram, RefusedImportsSayWhyAndLeaveTheWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    const QString folder = m_home.path() + "/points";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char *name;
        QByteArray content;
        const char *reason;
    } files[] = {
        {"bad.xyz", "1 2 3\nsix 2 3\n", "line 2: expected numbers"},
        {"huge.ptx", "99999999\n99999999\n", "grid size out of range"},
        {"old.wrl", "#VRML V1.0 ascii\nSeparator { }\n", "VRML 1.0 files cannot be imported"},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const QString path = folder + "/" + f.name;
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(f.content);
        }
        QProcessEnvironment env = m_env;
        env.insert("ZY_PROMPTFILENAME_REPLY", path);
        QProcess p;
        QString out;
        QString title;
        ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, env, title));
        const qint64 pid = p.processId();

        ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, out, display, XK_i));
        ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, f.reason));
        EXPECT_EQ(mainWindowTitle(pid, display), title);

        ASSERT_EQ(run({path}), 0) << m_output.toStdString();
        ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 1, f.reason));
        ASSERT_TRUE(readUntil(p, out, "Handed-over " + path + " done")) << out.toStdString();
        EXPECT_EQ(mainWindowTitle(pid, display), title);
        EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 2) << out.toStdString();
        EXPECT_TRUE(QDir(folder).entryList({"*.kvs"}, QDir::Files).isEmpty());
        ASSERT_NO_FATAL_FAILURE(endProgram(p)); // nothing to save: no question
    }
}

// File > Open of files that cannot be opened, with the workspace modified: the
// file is refused at once with its reason, nobody is asked to save, and the
// workspace stays as it was, modified mark and all.
TEST_F(ZyPlovaProgram, OpenOfAFileThatCannotBeOpenedKeepsTheModifiedWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString points = m_home.path() + "/points.xyz";
    const QString pkx = m_home.path() + "/site.pkx";
    const QString damaged = writeBrokenWorkspace(m_home.path());
    for (const auto &[file, bytes] : {std::pair{points, QByteArray("1 2 3\n4 5 6\n")}, std::pair{pkx, QByteArray("pkx")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const struct
    {
        QString file;
        const char *reason;
    } cases[] = {
        {pkx, "no reader for this kind of file"},
        {damaged, "broken.kvw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_EQ(makeDemo(demo), QString());
        QProcessEnvironment env = m_env;
        env.insert("ZY_PROMPTFILENAME_REPLY", c.file);
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, env));
        const qint64 pid = p.processId();
        ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
        // A good import makes the workspace modified.
        ASSERT_EQ(run({points}), 0) << m_output.toStdString();
        ASSERT_TRUE(readUntil(p, out, "Imported " + points)) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }))
            << mainWindowTitle(pid, display).toStdString();
        const QString title = mainWindowTitle(pid, display);
        const qsizetype news = out.count("Workspace tree of a new workspace");

        ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, out, display, XK_o));
        ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, c.reason));
        EXPECT_TRUE(lastBoxText(out).contains("could not be opened")) << lastBoxText(out).toStdString();
        EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << "asked more than the refusal";
        EXPECT_EQ(repeatsOf(out), QStringList()) << "one failure, told again in its box";
        EXPECT_EQ(mainWindowTitle(pid, display), title);
        EXPECT_EQ(out.count("Workspace tree of a new workspace"), news) << "the workspace was replaced";
        EXPECT_FALSE(out.contains("Workspace tree of " + c.file)) << out.toStdString();
        p.kill();
        p.waitForFinished();
        QDir(m_home.path()).remove("points.kvs");
    }
}

// File > Save of a read-only workspace asks for a target (Save As); one in a
// folder that cannot be written, a read-only one or one on a full disk,
// says so in one box, the one that names the file and the disk's reason,
// and the workspace on the disk stays as it was. The target folder is a
// mount of the program's own (a private mount namespace); the box is the
// real one, closed with Enter.
TEST_F(ZyPlovaProgram, SaveAsThatCannotBeWrittenSaysSoInOneBox)
{
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_TRUE(QFile::setPermissions(demo, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const QByteArray before = fileBytes(demo);
    const QString target = m_home.path() + "/target";
    ASSERT_TRUE(QDir().mkpath(target));
    const struct
    {
        const char *name;
        const char *mount; // shell commands that make $TARGET so
        const char *reason;
    } cases[] = {
        {"read-only folder", "mount --bind -o ro \"$TARGET\" \"$TARGET\"", "Read-only file system"},
        {"full disk",
         "mount -t tmpfs -o size=64k tmpfs \"$TARGET\" && { dd if=/dev/zero of=\"$TARGET/filler\" bs=4k 2>/dev/null; true; }",
         "No space left on device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = m_env;
        env.insert("TARGET", target);
        env.insert("ZY_PROMPTFILENAME_REPLY", target + "/copy.kvw");
        const QStringList launcher{"unshare", "-rm", "sh", "-c", QString::fromLatin1(c.mount) + " || exit 90\nexec \"$@\"", "sh"};
        QProcess p;
        QString out, title;
        ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, env, title, launcher));
        ASSERT_TRUE(clickInto(p.processId(), 60, 600, 1, display)); // the window takes the focus
        EXPECT_EQ(typeKeyInto(p.processId(), XK_s, ControlMask, display), 1);
        ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, c.reason));
        EXPECT_TRUE(lastBoxText(out).contains("could not be saved")) << lastBoxText(out).toStdString();
        EXPECT_EQ(mainWindowTitle(p.processId(), display), title);
        ASSERT_NO_FATAL_FAILURE(endProgram(p, out));
        EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << "one failure, one box\n" << out.toStdString();
        EXPECT_EQ(repeatsOf(out), QStringList()) << "one failure, told again in its box";
        EXPECT_FALSE(out.contains("Workspace saved to")) << out.toStdString();
        EXPECT_EQ(fileBytes(demo), before);
    }
}

namespace {

// A control-channel frame (docs/scanner-channel.md) carrying `text`.
QByteArray controlFrame(const QByteArray &text)
{
    QByteArray frame("ZYC1");
    for (const quint32 n : {quint32(text.size()), quint32(0)})
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.append(char((n >> shift) & 0xFF));
    return frame + text;
}

} // namespace

// A peer that sends 200 malformed commands at once over the control channel
// gets one box, which counts the repeats; no box ever opens over another. A
// different failure after it is closed has a box of its own.
TEST_F(ZyPlovaProgram, MalformedControlCommandsOpenOneBoxThatCountsThem)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Zy::RegKeys channel(String(u"Software\\Dorv\\PLOVA\\Settings\\ControlChannel"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(channel.setDword(String(u"Port"), port));
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {"-ControlChannel"}, m_env));
    const qint64 pid = p.processId();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(peer.waitForConnected(30000));
    QByteArray greeting;
    while (!greeting.contains("InterfaceInfo") && peer.waitForReadyRead(zytest::scaledBound(30000)))
        greeting += peer.readAll();
    ASSERT_TRUE(greeting.contains("InterfaceInfo"));

    QByteArray burst;
    for (int i = 0; i < 200; ++i)
        burst += controlFrame("1st ()");
    peer.write(burst);
    ASSERT_TRUE(peer.waitForBytesWritten(30000));
    // The repeats are counted whether they came before the box was up or after.
    ASSERT_TRUE(readWhile(p, out, [&] {
        return out.contains("(repeated 199 times)") && out.count("MessageBox \"PLOVA\": ") > 0;
    })) << out.toStdString();
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << out.toStdString();
    EXPECT_TRUE(lastBoxText(out).contains("command name must start with a letter")) << lastBoxText(out).toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) >= 2; })) << out.toStdString();
    EXPECT_EQ(windowCount(pid, display), 2) << "the main window and one box";
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, "PLOVA"), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();

    peer.write(controlFrame("Bad\x01"));
    ASSERT_TRUE(peer.waitForBytesWritten(30000));
    ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 1, "control character"));
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 2) << out.toStdString();
}

// File > Open of a workspace whose views are nested too deeply to restore:
// the workspace opens, and one box says its views were left out as soon as
// the open is through. A later, unrelated failure (an import refused) has a
// box of its own that says nothing of the views.
TEST_F(ZyPlovaProgram, ViewsLeftOutOfAnOpenAreToldAtTheOpenNotWithTheNextFailure)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    const QString deep = m_home.path() + "/demo/deep.kvw";
    {
        std::unique_ptr<Zy::ZipArchive> archive = Zy::ZipArchive::fromFile(demo.toStdString());
        ASSERT_TRUE(archive);
        std::string views = "\"/** Zyplova: Front End **/\"\n\"4.8.0.0\"\nObject \"Views\" {";
        for (int i = 0; i < 60'000; ++i)
            views += "\nObject \"v\" {";
        views += std::string(60'001, '}');
        archive->write("FrontEnd", views);
        const auto bytes = archive->bytes();
        QFile f(deep);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    const QString bad = m_home.path() + "/bad.xyz";
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 2 3\nsix 2 3\n");
    }
    QProcessEnvironment env = m_env;
    env.insert("ZY_PROMPTFILENAME_REPLY", deep);
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, env));

    ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, out, display, XK_o));
    ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, "its views are nested too deeply"));
    EXPECT_TRUE(out.contains("Workspace tree of " + deep)) << "the workspace itself opens";

    ASSERT_EQ(run({bad}), 0) << m_output.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 1, "line 2: expected numbers"));
    EXPECT_FALSE(lastBoxText(out).contains("nested")) << lastBoxText(out).toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 2) << out.toStdString();
}

// "-exportXYZ" of a workspace that is missing or is no workspace (a text
// file named .kvw) ends by itself with a non-zero code and the reason on
// stderr, and writes nothing.
TEST_F(ZyPlovaProgram, BatchExportOfAWorkspaceThatCannotBeReadEnds)
{
    const QString notes = m_home.path() + "/notes/site.kvw";
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/notes"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Notes on the site, not a workspace.\n");
    }
    const struct
    {
        QString workspace;
        const char *reason;
    } cases[] = {
        {m_home.path() + "/missing/site.kvw", "does not exist"},
        {notes, "site.kvw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.workspace.toStdString());
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setWorkingDirectory(m_home.path());
        p.start(binDir() + "/ZyPlova", {"-exportXYZ", c.workspace});
        const bool ended = p.waitForFinished(180000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        const QString err = QString::fromUtf8(p.readAllStandardError());
        ASSERT_TRUE(ended) << "the batch export did not end\n" << err.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_GT(p.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.contains("could not be opened")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.reason)) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(c.workspace).dir().filePath("site.xyz")));
    }
}

// Keys and the title in the real program, no menu opened before: the last
// object of the workspace tree, picked with the keyboard, is renamed with F2
// (its command is evaluated when the key is pressed); the title gets its "*"
// from the rename and loses it when Ctrl+S saves.
TEST_F(ZyPlovaProgram, F2RenamesAndTheTitleFollowsTheModifiedState)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, autoReplyEnv()));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
        << mainWindowTitle(pid, display).toStdString();

    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_EQ(typeKeyInto(pid, XK_End, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_F2, 0, display), 1);
    for (KeySym k : {XK_R, XK_e, XK_n, XK_a, XK_m, XK_e, XK_d, XK_Return})
        ASSERT_EQ(typeKeyInto(pid, k, k == XK_R ? ShiftMask : 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }))
        << mainWindowTitle(pid, display).toStdString() << out.toStdString();

    ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + demo)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
        << mainWindowTitle(pid, display).toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));

    // The saved workspace holds the new name.
    QProcess again;
    QString second;
    ASSERT_NO_FATAL_FAILURE(startProgram(again, second, {demo}, autoReplyEnv()));
    ASSERT_TRUE(readUntil(again, second, "Workspace tree of " + demo)) << second.toStdString();
    const QString tree = second.section("Workspace tree of " + demo, 1).section('\n', 0, 0);
    EXPECT_TRUE(tree.contains("Renamed")) << tree.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(again));
}

// A target the program named (the registration scene's "T1"), renamed by
// the user with F2 in the workspace tree and saved with Ctrl+S: reloaded,
// the workspace has the user's name and the target no longer follows its
// automatic name; the targets not renamed still do.
TEST_F(ZyPlovaProgram, F2RenameOfANamedTargetKeepsTheUsersName)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString scene = m_home.path() + "/scene/scene.kvw";
    QProcess make;
    make.start(binDir() + "/make-registration-scene", {scene, "--scans", "1", "--targets", "6"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    auto targets = [&](std::map<std::string, bool> &automatic) {
        Zy::ModelStorage storage(false);
        Zy::SmartPtr<Zy::RootObject> root = storage.load(String(scene));
        ASSERT_TRUE(root) << storage.getErrorText().toUtf8();
        Zy::CollectingVisitorTemplate<Zy::ReferencePoint, Zy::Object> points;
        root->structureVisitor(points);
        for (Zy::ReferencePoint *t : points.collected())
            automatic[t->getName().toUtf8()] = Zy::hasAutomaticName(*t);
    };
    std::map<std::string, bool> before;
    ASSERT_NO_FATAL_FAILURE(targets(before));
    ASSERT_EQ(before.size(), 6u);
    for (const auto &t : before)
        EXPECT_TRUE(t.second) << t.first;

    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {scene}, autoReplyEnv()));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + scene)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("scene - "); }))
        << mainWindowTitle(pid, display).toStdString();

    // Workspace, Scans, Scan001 opened, its first target.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    for (KeySym k : {XK_Home, XK_Down, XK_Down, XK_Right, XK_Down})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_F2, 0, display), 1);
    for (KeySym k : {XK_C, XK_o, XK_r, XK_n, XK_e, XK_r, XK_Return})
        ASSERT_EQ(typeKeyInto(pid, k, k == XK_C ? ShiftMask : 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("scene* - "); }))
        << mainWindowTitle(pid, display).toStdString() << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + scene)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));

    std::map<std::string, bool> after;
    ASSERT_NO_FATAL_FAILURE(targets(after));
    std::map<std::string, bool> expected = before;
    expected.erase("T1");
    expected["Corner"] = false;
    EXPECT_EQ(after, expected);
}

// Scan000's row of the tree (clicked into first), its menu: Operations >
// Find Objects > Spheres, with the keyboard.
void chooseFindSpheresFromTheTree(QProcess &p, QString &out, const QByteArray &display)
{
    const qint64 pid = p.processId();
    auto waitForWindows = [&](int n) { return readWhile(p, out, [&] { return windowCount(pid, display) == n; }); };
    // Workspace, Scans, Scan000; its menu: New, View, Operations.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    for (KeySym k : {XK_Home, XK_Down, XK_Down})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_Menu, 0, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Right})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_TRUE(waitForWindows(3)) << out.toStdString();
    // Registration, Find Objects; its first enabled item is Spheres.
    for (KeySym k : {XK_Down, XK_Right})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_TRUE(waitForWindows(4)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);
}

// The spheres of a saved workspace, and whether they are
// make-demo-workspace's two targets under Scan000.
void expectTheDemoTargets(const QString &workspace)
{
    Zy::ModelStorage storage(false);
    Zy::SmartPtr<Zy::RootObject> root = storage.load(String(workspace));
    ASSERT_TRUE(root) << storage.getErrorText().toUtf8();
    Zy::CollectingVisitorTemplate<Zy::Sphere, Zy::Object> spheres;
    root->structureVisitor(spheres);
    ASSERT_EQ(spheres.collected().size(), 2u);
    // make-demo-workspace's targets, in the scan's frame.
    const struct {
        Zy::Vec3d<double> centre;
        double radius;
    } targets[] = {{{2.0, 0.5, -0.3}, 0.0725}, {{-1.5, 1.2, 0.2}, 0.1}};
    for (const auto &t : targets) {
        SCOPED_TRACE(t.radius);
        auto it = std::find_if(spheres.collected().begin(), spheres.collected().end(), [&](Zy::Sphere *s) {
            return (s->getCentre() - t.centre).length() < 0.005;
        });
        ASSERT_NE(it, spheres.collected().end());
        EXPECT_EQ((*it)->getRadius(), t.radius);
        EXPECT_EQ((*it)->getParent()->getName().toQString(), QStringLiteral("Scan000"));
        EXPECT_GE((*it)->getNumPoints(), 12);
    }
}

// "Find Objects" > "Spheres" in the real program: Scan000 of a demo
// workspace whose room holds two sphere targets, its tree row's menu opened
// with the keyboard (Operations > Find Objects > Spheres); the scan is
// loaded and searched, the two spheres come under it, and Ctrl+S saves
// them: the saved workspace holds them with the targets' centres and radii.
TEST_F(ZyPlovaProgram, FindSpheresFromTheScansTreeRowAddsTheTargets)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo, {"--spheres"}), QString());
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, autoReplyEnv()));
    const qint64 pid = p.processId();
    auto waitForWindows = [&](int n) { return readWhile(p, out, [&] { return windowCount(pid, display) == n; }); };
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
    ASSERT_TRUE(waitForWindows(1));
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
        << mainWindowTitle(pid, display).toStdString();

    ASSERT_NO_FATAL_FAILURE(chooseFindSpheresFromTheTree(p, out, display));
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }, 120000))
        << mainWindowTitle(pid, display).toStdString() << out.toStdString();
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + demo)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));

    ASSERT_NO_FATAL_FAILURE(expectTheDemoTargets(demo));
}

// "Find Objects" > "Spheres" cancelled as a user does: Escape on its
// progress window once it is up. Nothing comes under the scan, the title
// keeps no modified mark, and the program says it was cancelled; the search
// chosen again runs to its end: its two spheres come under the scan, the
// title shows the modified mark, and the saved workspace holds those two
// alone. The scan's planar view is opened first (its points load), so the
// only progress window is the search's. The scan grows until the search
// outlasts the moment its progress window comes up.
TEST_F(ZyPlovaProgram, FindSpheresCancelledFromItsProgressWindowAddsNothingAndRunsAgain)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString found = "Find Spheres: 2 sphere(s) found";
    const QString said = "Find Spheres: cancelled; no sphere was added.";
    bool cancelled = false;
    for (int scale = 1; scale <= 4 && !cancelled; scale *= 2) {
        ASSERT_EQ(makeDemo(demo, {"--spheres", "--scale", QString::number(scale)}), QString());
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, autoReplyEnv()));
        const qint64 pid = p.processId();
        auto waitForWindows = [&](int n) { return readWhile(p, out, [&] { return windowCount(pid, display) == n; }); };
        ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
        ASSERT_TRUE(waitForWindows(1));
        ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 1));
        ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo - "); }))
            << mainWindowTitle(pid, display).toStdString();
        const QString title = mainWindowTitle(pid, display);

        ASSERT_NO_FATAL_FAILURE(chooseFindSpheresFromTheTree(p, out, display));
        // the menus go, then the progress window comes (or the search is through)
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1 || out.contains(found); }));
        if (!cancelFromProgressWindow(p, out, display, title, said, found)) {
            ASSERT_FALSE(::testing::Test::HasFailure());
            continue; // through before the Cancel: again with a larger scan
        }
        cancelled = true;
        ASSERT_TRUE(waitForWindows(1)) << out.toStdString();
        EXPECT_EQ(mainWindowTitle(pid, display), title);

        ASSERT_NO_FATAL_FAILURE(chooseFindSpheresFromTheTree(p, out, display));
        ASSERT_TRUE(readWhile(p, out, [&] { return out.contains(found); }, 120000)) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }))
            << mainWindowTitle(pid, display).toStdString();
        ASSERT_TRUE(waitForWindows(1)) << out.toStdString();
        ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
        ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + demo)) << out.toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
        ASSERT_NO_FATAL_FAILURE(expectTheDemoTargets(demo));
    }
    EXPECT_TRUE(cancelled) << "every search was through before its progress window took the Cancel";
}

// The demo workspace in the program on a display of its own, with the
// export dialog set to write XYZ to `target`; answers once the tree is shown.
void ZyPlovaProgram::startDemoExportingTo(QProcess &p, QString &out, const QString &target)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/export"));
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFormat"), String(u"3")));
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFileName"), String(target)));
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
    ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(p.processId(), m_display.name()) == 1; }));
}

// A planar (2-D) view of the scan opened from the tree's context menu with
// the keyboard: Window > New Window opens a second view of the scan, and
// File > Export... from the focused view writes the scan's points.
TEST_F(ZyPlovaProgram, PlanarViewNewWindowAndExport)
{
    const QByteArray &display = m_display.name();
    const QString target = m_home.path() + "/export/planar.xyz";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startDemoExportingTo(p, out, target));
    const qint64 pid = p.processId();
    auto waitForWindows = [&](int n) { return readWhile(p, out, [&] { return windowCount(pid, display) == n; }); };

    // Scan000's menu: View > Planar View.
    ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 1));
    ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();

    // Window > New Window.
    ASSERT_EQ(typeKeyInto(pid, XK_w, Mod1Mask, display), 1);
    ASSERT_TRUE(waitForWindows(2)) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_n, 0, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (2 shown)")) << out.toStdString();
    ASSERT_TRUE(waitForWindows(1)) << out.toStdString();

    // File > Export... from the new view.
    ASSERT_NO_FATAL_FAILURE(exportThroughTheFileMenu(p, out, display, target));
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// An XYZ cloud dropped on the empty workspace's tree (the real XDND road) and
// its tree row selected with the keyboard (a click into the tree, Home, Down,
// Down: Workspace, Scans, the cloud): File > Export... opens the export
// dialog, and Enter writes the cloud's points (no planar view made it the
// active scan); the program then says what it wrote where.
TEST_F(ZyPlovaProgram, AnImportedCloudExportsFromTheFileMenuWithItsRowSelected)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString cloud = m_home.path() + "/cloud.xyz";
    const QString target = m_home.path() + "/export/cloud-out.xyz";
    {
        QFile f(cloud);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 7; ++i)
            f.write(QByteArray::number(i) + " 2.5 -1\n");
    }
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/export"));
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFormat"), String(u"3")));
    ASSERT_TRUE(userSettings().setKey(String(u"ExportFileName"), String(target)));
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, autoReplyEnv()));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "Menus assembled")) << out.toStdString();
    const XdndDrop d = xdndDropFiles(pid, {cloud}, QPoint(60, 200), display);
    EXPECT_TRUE(d.finished);
    ASSERT_TRUE(readUntil(p, out, "Imported " + cloud)) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    for (KeySym k : {XK_Home, XK_Down, XK_Down})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    ASSERT_NO_FATAL_FAILURE(pressExportInTheFileMenu(p, out, display));
    ASSERT_TRUE(readWhile(p, out, [&] { return QFile::exists(target) && windowCount(pid, display) == 1; }))
        << out.toStdString();
    // The finished export says what it wrote where, as the import did.
    ASSERT_TRUE(readUntil(p, out, ": wrote " + target + "\n")) << out.toStdString();
    static const QRegularExpression exported(QStringLiteral("Exported 7 points of [^:\n]+: wrote "));
    EXPECT_TRUE(exported.match(out).hasMatch()) << out.toStdString();
    QStringList points;
    for (const QByteArray &line : fileBytes(target).split('\n'))
        if (const QList<QByteArray> v = line.simplified().split(' '); v.size() >= 3)
            points << QString::fromLatin1(v[0] + ' ' + v[1] + ' ' + v[2]);
    ASSERT_EQ(points.size(), 7) << fileBytes(target).toStdString();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(points[i].split(' ').value(0).toDouble(), double(i)) << points[i].toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// On a 1024 x 768 screen the status bar's message pane cuts a long status
// text (an import's of a file deep in folders): the pane's tooltip holds it
// whole, as a screen reader reads it from outside.
TEST_F(ZyPlovaProgram, AStatusTextTheMessagePaneCutsIsWholeInItsTooltip)
{
    const QString error = m_display.start(30000, "1024x768x24");
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QByteArray &display = m_display.name();
    m_env.insert("DISPLAY", QString::fromLatin1(display));
    // A session bus of the test's own: the program tells its texts on the
    // accessibility bus it starts.
    QProcess bus;
    bus.setProcessEnvironment(m_env);
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    QByteArray address;
    while (!address.contains('\n') && bus.waitForReadyRead(zytest::scaledBound(30000)))
        address += bus.readAllStandardOutput();
    ASSERT_TRUE(address.contains('\n')) << "dbus-daemon gave no address";
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));
    m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

    const QString deep = m_home.path() + "/points measured on the second day/" + QString(60, QLatin1Char('p'));
    const QString cloud = deep + "/cloud.xyz";
    ASSERT_TRUE(QDir().mkpath(deep));
    {
        QFile f(cloud);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 7; ++i)
            f.write(QByteArray::number(i) + " 2.5 -1\n");
    }
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, autoReplyEnv()));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "Menus assembled")) << out.toStdString();
    // The text the program showed: its log's line from `start` on.
    auto said = [&](const QString &start) {
        const qsizetype at = out.lastIndexOf(start);
        return at < 0 ? QString() : out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at);
    };
    zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
    // Whether a tooltip of the program begins with `text`.
    QStringList tips;
    auto told = [&](const QString &text) {
        return zytest::waitFor(
            [&] {
                out += QString::fromUtf8(p.readAll());
                tips = screenReader.descriptions(QStringLiteral("ZyPlova"));
                return std::any_of(tips.begin(), tips.end(), [&](const QString &t) { return t.startsWith(text); });
            },
            60000);
    };

    const XdndDrop d = xdndDropFiles(pid, {cloud}, QPoint(60, 200), display);
    EXPECT_TRUE(d.finished);
    ASSERT_TRUE(readUntil(p, out, "Imported " + cloud + ": wrote " + deep + "/cloud")) << out.toStdString();
    const QString imported = said("Imported " + cloud);
    EXPECT_TRUE(told(imported)) << imported.toStdString() << "\n" << tips.join(" | ").toStdString();

    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    bus.kill();
    bus.waitForFinished();
}

// make-demo-workspace as a user starts it: --help and -h show the usage and
// write nothing (no workspace named "--help"); an option in the workspace's
// place, or none, is refused with the usage.
TEST_F(ZyPlovaProgram, MakeDemoWorkspaceHelpShowsTheUsageAndWritesNothing)
{
    const struct Case {
        QStringList args;
        int code;
        bool onStdout;
    } cases[] = {{{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"site.kvw", "--help"}, 0, true},
                 {{"--cluster"}, 2, false}, {{}, 2, false}, {{"site.kvw", "--bogus"}, 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir here;
        QProcess make;
        make.setWorkingDirectory(here.path());
        make.start(binDir() + "/make-demo-workspace", c.args);
        ASSERT_TRUE(make.waitForFinished(60000));
        EXPECT_EQ(make.exitCode(), c.code);
        const QString said = QString::fromUtf8(c.onStdout ? make.readAllStandardOutput() : make.readAllStandardError());
        EXPECT_TRUE(said.startsWith("usage: make-demo-workspace <path.kvw>")) << said.toStdString();
        EXPECT_TRUE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

// The planar view's tab gives the view the focus back: after a click into
// the tree (the view's scan no longer the active one) a click on the tab of
// the view's frame, which stayed the workspace area's active one, makes the
// view's scan the active scan again, and File > Export... writes it.
TEST_F(ZyPlovaProgram, PlanarViewTabClickGivesTheViewTheFocus)
{
    const QByteArray &display = m_display.name();
    const QString target = m_home.path() + "/export/tab.xyz";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startDemoExportingTo(p, out, target));
    const qint64 pid = p.processId();

    ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 1));
    ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    // The area's one tab spans its width, above the view.
    ASSERT_TRUE(clickInto(pid, 600, 73, 1, display));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheFileMenu(p, out, display, target));
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// File > Export... with a quick view focused and nothing selected in the
// tree: the dialog takes the focus (and with it the quick view's active
// scan), yet "Export" writes the scan that was active when the user asked.
TEST_F(ZyPlovaProgram, QuickViewExportWithNothingSelected)
{
    const QByteArray &display = m_display.name();
    const QString target = m_home.path() + "/export/quick.xyz";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startDemoExportingTo(p, out, target));
    const qint64 pid = p.processId();

    // Scan000's menu: View > Quick View; its points are loaded (a progress
    // window may come and go meanwhile).
    ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 0));
    ASSERT_TRUE(readUntil(p, out, "Quick view of Scan000 opened")) << out.toStdString();

    // On the tree's empty part a first click gives the tree the focus, a
    // second one selects nothing; a click on the quick view gives it the
    // focus back.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_TRUE(clickInto(pid, 600, 400, 1, display));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheFileMenu(p, out, display, target));
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// File > Export... that writes nothing tells the user why: into a folder
// that does not exist, and as "Pointools POD", which this program cannot
// write. The real dialog's "Export", then the real box.
TEST_F(ZyPlovaProgram, ExportThatWritesNothingSaysWhy)
{
    const struct
    {
        const char *target;
        const char16_t *format;
        const char *reason;
    } cases[] = {
        {"/no/such/folder/points.xyz", u"3", "could not be saved"},
        {"/export/points.pod", u"9", "cannot be written by this program"},
    };
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const QString target = m_home.path() + c.target;
        const QString demo = m_home.path() + "/demo/demo.kvw";
        ASSERT_EQ(makeDemo(demo), QString());
        ASSERT_TRUE(QDir().mkpath(m_home.path() + "/export"));
        ASSERT_TRUE(userSettings().setKey(String(u"ExportFormat"), String(c.format)));
        ASSERT_TRUE(userSettings().setKey(String(u"ExportFileName"), String(target)));
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
        ASSERT_TRUE(readUntil(p, out, "Workspace tree of " + demo)) << out.toStdString();
        ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(p.processId(), display) == 1; }));
        ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, out, display, 1));
        ASSERT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();
        const qsizetype boxes = out.count("MessageBox \"PLOVA\": ");
        ASSERT_NO_FATAL_FAILURE(pressExportInTheFileMenu(p, out, display));
        ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, boxes, c.reason));
        EXPECT_TRUE(lastBoxText(out).contains(target)) << lastBoxText(out).toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
}

// The program on a display of its own, with no desktop named and `searchPath`
// as its PATH, after Help > Help Contents was chosen from the menu.
void ZyPlovaProgram::chooseHelpContents(QProcess &p, QString &out, QProcessEnvironment env, const QString &searchPath)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    env.insert("PATH", searchPath);
    env.insert("DISPLAY", QString::fromLatin1(display));
    for (const char *name : {"BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QString::fromLatin1(name));
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, env));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display)); // the window takes the focus
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_h, display));
    ASSERT_EQ(typeKeyInto(pid, XK_h, 0, display), 1);
}

// Help > Help Contents where nothing is set up to show web pages: the user
// is told where the manual is, instead of nothing happening. Without an
// opener at all, and with the desktop's opener but no browser (it starts,
// says "no method available" on stderr and fails).
TEST_F(ZyPlovaProgram, HelpContentsWithoutABrowserSaysSo)
{
    const struct {
        const char *what;
        bool opener;
    } cases[] = {{"no opener", false}, {"an opener without a browser", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString bin = m_home.path() + (c.opener ? "/failing" : "/nobin");
        ASSERT_TRUE(QDir().mkpath(bin));
        if (c.opener) {
            ASSERT_TRUE(zytest::writeOpener(bin, true));
        }
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(chooseHelpContents(p, out, autoReplyEnv(), c.opener ? bin + ":/usr/bin:/bin" : bin));
        const QString said = "docs/help/index.html could not be shown: no program to show web pages";
        ASSERT_TRUE(readUntil(p, out, said)) << out.toStdString();
        // and in the program's box, answered here by the test switch (the real
        // box's road: expectBoxAndClose); its line comes after the log's
        ASSERT_TRUE(readWhile(p, out, [&] { return lastBoxText(out).contains(said); })) << out.toStdString();
        EXPECT_TRUE(lastBoxText(out).startsWith("The manual /")) << out.toStdString();
        EXPECT_TRUE(lastBoxText(out).contains(said)) << out.toStdString();
        if (c.opener) {
            EXPECT_TRUE(fileBytes(bin + "/opened.txt").contains("index.html")) << "the opener was not asked";
        }
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
}

// The manual (docs/help/index.html, section 14) lists each of README's known
// limits, and it and the export formats' page say what the program does when
// "Pointools POD" is chosen: nothing until Export is pressed, which says so.
TEST(ZyPlovaDocs, TheManualAndTheExportPageSayWhatTheProgramDoes)
{
    const QString readme = QString::fromUtf8(fileBytes(QStringLiteral(ZY_DOCS_DIR "/../README.md")));
    const QString manual = QString::fromUtf8(fileBytes(QStringLiteral(ZY_DOCS_DIR "/help/index.html")));
    const QString formats = QString::fromUtf8(fileBytes(QStringLiteral(ZY_DOCS_DIR "/point-export.md")));
    ASSERT_FALSE(readme.isEmpty() || manual.isEmpty() || formats.isEmpty());
    // README's limits: the top-level items of "## Known limits" up to the first paragraph after them.
    const qsizetype from = readme.indexOf("## Known limits\n");
    ASSERT_GE(from, 0);
    int limits = 0;
    bool inList = false;
    for (const QString &line : readme.mid(from).split('\n').mid(1)) {
        if (line.startsWith("- "))
            ++limits, inList = true;
        else if (inList && !line.startsWith("  "))
            break;
    }
    const qsizetype section = manual.indexOf("<h2 id=\"limits\">");
    ASSERT_GE(section, 0);
    const QString listed = manual.mid(section, manual.indexOf("</ul>", section) - section);
    EXPECT_GE(limits, 10);
    EXPECT_EQ(listed.count("<li>"), limits);
    for (const QString &text : {readme, listed.simplified(), formats.simplified()}) {
        EXPECT_TRUE(text.simplified().contains("pressing Export then says")) << text.left(200).toStdString();
        EXPECT_FALSE(text.simplified().contains("choosing it says so")) << text.left(200).toStdString();
    }
}

// Help > Help Contents with a program to show web pages: the desktop is
// asked to open the manual beside the program, which is the help page of
// the sources, with every picture it shows.
TEST_F(ZyPlovaProgram, HelpContentsOpensTheManual)
{
    // The desktop's opener, noting what it is asked to open.
    const QString opened = m_home.path() + "/opener/opened.txt";
    ASSERT_TRUE(zytest::writeOpener(m_home.path() + "/opener"));
    QProcess p;
    QString out;
    const QProcessEnvironment env = autoReplyEnv();
    ASSERT_NO_FATAL_FAILURE(chooseHelpContents(p, out, env, m_home.path() + "/opener:" + env.value("PATH")));
    ASSERT_TRUE(readWhile(p, out, [&] { return QFile::exists(opened) && fileBytes(opened).endsWith('\n'); }))
        << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));

    const QUrl url(QString::fromUtf8(fileBytes(opened).trimmed()));
    ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
    const QFileInfo page(url.toLocalFile());
    EXPECT_EQ(page.absoluteFilePath(), QFileInfo(binDir() + "/docs/help/index.html").absoluteFilePath());
    const QByteArray html = fileBytes(page.absoluteFilePath());
    EXPECT_EQ(html, fileBytes(QStringLiteral(ZY_DOCS_DIR "/help/index.html")));
    EXPECT_TRUE(html.contains("<title>PLOVA Help</title>"));
    // Every picture the page shows is there, beside it as in the sources.
    const QRegularExpression picture(QStringLiteral("src=\"([^\"]+)\""));
    int pictures = 0;
    for (auto it = picture.globalMatch(QString::fromUtf8(html)); it.hasNext(); ++pictures) {
        const QString src = it.next().captured(1);
        const QImage shown(page.dir().filePath(src));
        EXPECT_FALSE(shown.isNull()) << src.toStdString();
        EXPECT_EQ(fileBytes(page.dir().filePath(src)), fileBytes(QStringLiteral(ZY_DOCS_DIR "/help/") + src))
            << src.toStdString();
    }
    EXPECT_GE(pictures, 3);
}

namespace {

// Holds a key of the display's keyboard as a user does (zytest::XTest), so
// the program's own query of the key state sees it, until release() or the
// end of the scope.
class HeldKey
{
public:
    HeldKey(const QByteArray &display, KeySym key) : m_input(display), m_key(key) { m_held = m_input.key(key, true); }
    ~HeldKey() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            m_input.key(m_key, false);
        m_held = false;
    }

private:
    zytest::XTest m_input;
    KeySym m_key;
    bool m_held = false;
};

// Gives the keyboard focus to the top-level window of process `pid` titled
// `title` (null: its only window), as a window manager does on a click;
// answers whether there was one.
bool focusWindowOf(qint64 pid, const char *title, const QByteArray &display)
{
    return forEachWindowOf(
               pid,
               [&](Display *dpy, Window w) {
                   char *name = nullptr;
                   bool match = !title;
                   if (title && XFetchName(dpy, w, &name) && name) {
                       match = qstrcmp(name, title) == 0;
                       XFree(name);
                   }
                   if (match)
                       XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
               },
               display)
        > 0;
}

// The top-level window of process `pid` titled `title` as a picture (null
// when there is none).
QImage grabWindowTitled(qint64 pid, const char *title, const QByteArray &display)
{
    QImage picture;
    forEachWindowOf(
        pid,
        [&](Display *dpy, Window w) {
            char *name = nullptr;
            if (!XFetchName(dpy, w, &name) || !name)
                return;
            const bool match = qstrcmp(name, title) == 0;
            XFree(name);
            XWindowAttributes a {};
            if (!match || !XGetWindowAttributes(dpy, w, &a))
                return;
            if (XImage *img = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
                if (img->bits_per_pixel == 32)
                    picture = QImage(reinterpret_cast<const uchar *>(img->data), a.width, a.height,
                                     img->bytes_per_line, QImage::Format_RGB32)
                                  .copy();
                XDestroyImage(img);
            }
        },
        display);
    return picture;
}

} // namespace

// Tools > Options in the real program: twelve tabs, fourteen with Shift
// held, fifteen with Shift where the machine allows the administration mode
// (which alone changes nothing). OK on the untouched dialog writes back what
// it loaded, rounded by its pages: a stored 2,499,999 points become 2
// million. The picture in docs/zyplova-options.png is taken here
// (bin/zyplova-options.png).
TEST_F(ZyPlovaProgram, OptionsTabsFollowShiftAndAdminModeAllowed)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    ASSERT_TRUE(userSettings().setKey(String(u"MaxScanSize"), String(u"2499999")));
    const QString always = "Export Area, Units, Tomograph, VRML, Import, Scan Data, View, Navigation, Matching, "
                           "Language, Default Filter, Folder";
    const struct {
        bool adminAllowed;
        bool shift;
        QString tabs;
    } cases[] = {
        {false, false, "12 tabs (" + always + ")"},
        {false, true, "14 tabs (" + always + ", Special, Internals)"},
        {true, false, "12 tabs (" + always + ")"},
        {true, true, "15 tabs (" + always + ", Special, Internals, Adminstration Mode)"},
    };
    for (const bool adminAllowed : {false, true}) {
        SCOPED_TRACE(adminAllowed ? "AdminModeAllowed" : "no AdminModeAllowed");
        if (adminAllowed) {
            const QByteArray oldMachine = qgetenv("ZY_MACHINE_CONFIG_DIR");
            qputenv("ZY_MACHINE_CONFIG_DIR", path("machine").toUtf8());
            const Zy::RegKeys machine(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_LOCAL_MACHINE);
            EXPECT_TRUE(machine.setKey(String(u"AdminModeAllowed"), String(u"1")));
            if (oldMachine.isNull())
                qunsetenv("ZY_MACHINE_CONFIG_DIR");
            else
                qputenv("ZY_MACHINE_CONFIG_DIR", oldMachine);
        }
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, m_env));
        const qint64 pid = p.processId();
        for (const auto &c : cases) {
            if (c.adminAllowed != adminAllowed)
                continue;
            SCOPED_TRACE(c.shift ? "Shift" : "no Shift");
            const qsizetype seen = out.size();
            ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
            ASSERT_TRUE(focusWindowOf(pid, nullptr, display));
            ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_t, display));
            HeldKey shift(display, XK_Shift_L);
            if (c.shift)
                ASSERT_TRUE(shift.held());
            else
                shift.release();
            ASSERT_EQ(typeKeyInto(pid, XK_p, 0, display), 1);
            ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, "Options", display); }))
                << out.toStdString();
            shift.release();
            // this opening's line, whole (the earlier openings' lines are in `out` too)
            const auto line = [&] {
                const qsizetype at = out.indexOf("Options: ", seen);
                return at < 0 ? QString() : out.mid(at, out.indexOf(u'\n', at) < 0 ? 0 : out.indexOf(u'\n', at) - at);
            };
            ASSERT_TRUE(readWhile(p, out, [&] { return !line().isEmpty(); })) << out.mid(seen).toStdString();
            EXPECT_TRUE(line().startsWith("Options: " + c.tabs)) << line().toStdString();
            if (!adminAllowed && !c.shift) {
                QImage shot;
                ASSERT_TRUE(readWhile(p, out, [&] {
                    shot = grabWindowTitled(pid, "Options", display);
                    return !shot.isNull() && shot.pixel(shot.width() / 2, shot.height() / 2) != shot.pixel(0, 0);
                }));
                EXPECT_TRUE(shot.save(binDir() + "/zyplova-options.png"));
            }
            // OK, the default button.
            ASSERT_TRUE(focusWindowOf(pid, "Options", display));
            ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);
            ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
            EXPECT_EQ(userSettings().queryKey(String(u"MaxScanSize")).toQString(), QStringLiteral("2000000"));
        }
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
}

// All fifteen pages in the real program (Shift held, the machine allowing the
// administration mode): every page shows the values the settings file holds
// (a picture of each, bin/zyplova-options-<tab>.png), OK writes them back,
// the arrow keys going from tab to tab; a restart reads them and writes them
// again unchanged.
TEST_F(ZyPlovaProgram, AllFifteenOptionPagesShowApplyAndSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QByteArray oldMachine = qgetenv("ZY_MACHINE_CONFIG_DIR");
    qputenv("ZY_MACHINE_CONFIG_DIR", path("machine").toUtf8());
    m_env.insert("ZY_MACHINE_CONFIG_DIR", path("machine"));
    EXPECT_TRUE(Zy::RegKeys(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_LOCAL_MACHINE)
                    .setKey(String(u"AdminModeAllowed"), String(u"1")));
    if (oldMachine.isNull())
        qunsetenv("ZY_MACHINE_CONFIG_DIR");
    else
        qputenv("ZY_MACHINE_CONFIG_DIR", oldMachine);

    // One value of each page that keeps settings.
    const struct {
        const char16_t *name, *value;
    } seeded[] = {
        {u"SubsampleX", u"3"},                    // Export Area
        {u"DisplayLengthUnit", u"2"},             // Units
        {u"AngleUnit", u"2"},
        {u"ExportSetting81", u"4"},               // Tomograph
        {u"ExportVRMLMode", u"3"},                // VRML
        {u"ImportRows", u"640"},                  // Import
        {u"MaxScanSize", u"12000000"},            // Scan Data
        {u"Setting94", u"25"},                    // View
        {u"ExamineValueA", u"0.5"},               // Navigation
        {u"Language", u"DEU"},                    // Language
        {u"TranslationSwitches", u"1"},
        {u"DefaultFilterReflectance", u"150"},    // Default Filter
        {u"DefaultFilterDistance", u"0.035"},
        {u"OrbiloProjectsFolderFromExport", u"0"}, // Folder
        {u"OrbiloProjectsFolder", u"/srv/web"},
        {u"ScannerSnapshotsFolder", u"/srv/snapshots"},
        {u"GuiAnimations", u"0"},                 // Special
        {u"ShowHiddenObjects", u"1"},
    };
    for (const auto &s : seeded)
        ASSERT_TRUE(userSettings().setKey(String(s.name), String(s.value)));
    ASSERT_TRUE(userSettings().setMultiString(String(u"ProjectLocations"), {"/srv/projects", "/srv/more"}));

    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, m_env));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_TRUE(focusWindowOf(pid, nullptr, display));
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_t, display));
    {
        HeldKey shift(display, XK_Shift_L);
        ASSERT_TRUE(shift.held());
        ASSERT_EQ(typeKeyInto(pid, XK_p, 0, display), 1);
        ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, "Options", display); })) << out.toStdString();
    }
    ASSERT_TRUE(readWhile(p, out, [&] { return out.contains("Options: 15 tabs"); })) << out.toStdString();
    const QStringList tabs = {"Export Area", "Units",  "Tomograph",      "VRML",   "Import",
                              "Scan Data",   "View",   "Navigation",     "Matching", "Language",
                              "Default Filter", "Folder", "Special", "Internals", "Adminstration Mode"};
    QImage previous;
    for (int i = 0; i < tabs.size(); ++i) {
        SCOPED_TRACE(tabs[i].toStdString());
        if (i > 0) {
            ASSERT_TRUE(focusWindowOf(pid, "Options", display));
            ASSERT_EQ(typeKeyInto(pid, XK_Right, 0, display), 1);
            const QString line = QStringLiteral("Options tab shown: %1 (%2)").arg(i + 1).arg(tabs[i]);
            ASSERT_TRUE(readWhile(p, out, [&] { return out.contains(line); })) << out.toStdString();
        }
        QImage shot;
        ASSERT_TRUE(readWhile(p, out, [&] {
            shot = grabWindowTitled(pid, "Options", display);
            return !shot.isNull() && shot != previous && shot.pixel(shot.width() / 2, shot.height() / 2) != shot.pixel(0, 0);
        }));
        QString file = tabs[i].toLower();
        file.replace(' ', '-');
        EXPECT_TRUE(shot.save(binDir() + "/zyplova-options-" + file + ".png"));
        previous = shot;
    }
    ASSERT_TRUE(focusWindowOf(pid, "Options", display));
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));

    // Written back on OK, then read by a second run and written again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "after the restart" : "after OK");
        for (const auto &s : seeded)
            EXPECT_EQ(userSettings().queryKey(String(s.name)).toQString(), String(s.value).toQString())
                << String(s.name).toQString().toStdString();
        const Zy::RegValue locations = userSettings().queryValue(String(u"ProjectLocations"));
        EXPECT_EQ(locations.list, QStringList({"/srv/projects", "/srv/more"}));
        if (round == 0) {
            QProcess again;
            QString againOut;
            ASSERT_NO_FATAL_FAILURE(startProgram(again, againOut, {}, m_env));
            ASSERT_NO_FATAL_FAILURE(endProgram(again));
        }
    }
    EXPECT_TRUE(out.contains("Project locations: 0 of 2 found")) << out.toStdString();
}

// "-s Scan000" with a workspace the program saved (File > Save, Ctrl+S) opens
// the scan's planar view with the workspace, in every start: the load lets
// queued work run while it reads, before the workspace is the program's, and
// the view waits for it. The name is found whatever its case.
TEST_F(ZyPlovaProgram, StartOptionSOpensTheScansPlanarViewInEveryStart)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    {
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
        ASSERT_TRUE(clickInto(p.processId(), 600, 400, 1, display));
        ASSERT_EQ(typeKeyInto(p.processId(), XK_s, ControlMask, display), 1);
        ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + demo)) << out.toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
    for (const char *name : {"Scan000", "Scan000", "Scan000", "scan000"}) {
        SCOPED_TRACE(name);
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {"-s", name, demo}, m_env));
        EXPECT_TRUE(readUntil(p, out, "Planar view of Scan000 opened (1 shown)")) << out.toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }
}

// Tools > Scanner Administration replaces the open workspace; a modified one
// asks first, through the real box, as File > New does: Cancel keeps it and
// the administration does not open; No discards it unsaved and Yes saves it
// in place, and the administration is shown.
TEST_F(ZyPlovaProgram, ScannerAdministrationAsksToSaveTheModifiedWorkspace)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString scan = m_home.path() + "/demo/Scan000.kvs";
    const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
    const struct {
        const char *answer;
        KeySym key;
        bool switches, saves;
    } cases[] = {{"Cancel", XK_Escape, false, false}, {"No", XK_n, true, false}, {"Yes", XK_y, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(makeDemo(demo), QString());
        const QByteArray before = fileBytes(demo);
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {demo}, m_env));
        const qint64 pid = p.processId();
        // A scan handed over is imported into the open workspace: it is modified.
        ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
        ASSERT_TRUE(readUntil(p, out, "Handed-over " + scan + " done")) << out.toStdString();
        const int newTrees = int(out.count("Workspace tree of a new workspace"));

        ASSERT_TRUE(clickInto(pid, 600, 400, 1, display));
        ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_t, display));
        ASSERT_EQ(typeKeyInto(pid, XK_a, 0, display), 1);
        ASSERT_TRUE(readWhile(p, out, [&] { return out.contains(question) && windowCount(pid, display) == 2; }))
            << out.toStdString();
        EXPECT_EQ(typeKeyInto(pid, c.key, 0, display, 30000, "PLOVA"), 1); // once the box has the focus
        if (c.switches) {
            EXPECT_TRUE(readUntil(p, out, "Scanner administration shown")) << out.toStdString();
            ASSERT_NO_FATAL_FAILURE(endProgram(p));
        } else {
            // Still the modified workspace: closing the window asks for it.
            ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
            ASSERT_EQ(closeWindowsOf(pid, display), 1);
            ASSERT_TRUE(readWhile(p, out, [&] {
                return out.contains("The workspace was modified. Do you want to save it?")
                       && windowCount(pid, display) == 2;
            })) << out.toStdString();
            EXPECT_EQ(typeKeyInto(pid, XK_n, 0, display, 30000, "PLOVA"), 1);
            ASSERT_TRUE(p.waitForFinished(zytest::scaledBound(30000)));
            out += QString::fromUtf8(p.readAll());
            EXPECT_FALSE(out.contains("Scanner administration shown")) << out.toStdString();
            EXPECT_EQ(out.count("Workspace tree of a new workspace"), newTrees) << out.toStdString();
        }
        EXPECT_EQ(out.contains("Workspace saved to " + demo), c.saves) << out.toStdString();
        EXPECT_EQ(fileBytes(demo) != before, c.saves);
    }
}

// The overview map opened from the View menu over a 3-D view docks at a size
// where its buttons keep their corners with a map between them and its title
// reads in full, on the screen the tests use and on a small one.
TEST_F(ZyPlovaProgram, OverviewMapOpensLargeEnoughForItsMapAndButtons)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    for (const char *screen : {"1600x1000x24", "1024x768x24"}) {
        SCOPED_TRACE(screen);
        zytest::PrivateDisplay own;
        const QString error = own.start(30000, screen);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        m_env.insert("DISPLAY", QString::fromLatin1(own.name()));
        ASSERT_EQ(run({demo, "-unittest,overviewmap"}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("PASS overviewmap")) << m_output.toStdString();
    }
}

// "-orbilo" with a workspace of a scan repository (its scans folder beside
// it): once the workspace is loaded it goes on to the web view, which is
// given the workspace file.
TEST_F(ZyPlovaProgram, OrbiloStartHandsTheWorkspaceToTheWebView)
{
    const QString site = m_home.path() + "/repo/site.kvw";
    ASSERT_EQ(makeDemo(site), QString());
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/repo/Scans"));
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {"-orbilo", site}, m_env));
    EXPECT_TRUE(readUntil(p, out, "Flash view loads " + site)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// The demo workspace `demo` made and opened on a display of the test's own,
// its main window shown alone and given the keyboard focus.
void ZyPlovaProgram::startOnTheDemoWithTheFocus(QProcess &p, QString &out, const QString &demo)
{
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    QString title;
    ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, m_env, title));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; }));
    ASSERT_TRUE(focusWindowOf(pid, nullptr, display));
}

namespace {

// The File menu's item of key `key` opens its file dialog titled `title`:
// `offered` are the filters it offers, as the program logs them.
void offeredByTheFileMenusDialog(QProcess &p, QString &out, const QByteArray &display, KeySym key, const char *title,
                                 QStringList &offered)
{
    const qint64 pid = p.processId();
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_f, display));
    ASSERT_EQ(typeKeyInto(pid, key, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, title, display); })) << out.toStdString();
    const QString said = "PromptFilename \"" + QString::fromLatin1(title) + "\" offers: ";
    ASSERT_TRUE(readWhile(p, out, [&] { return out.contains(said) && out.indexOf(u'\n', out.indexOf(said)) > 0; }));
    const qsizetype at = out.indexOf(said) + said.size();
    offered = out.mid(at, out.indexOf(u'\n', at) - at).trimmed().split(" | ");
}

} // namespace

// File > Open offers workspaces, scans (both endings) and every file, also
// one without a dot in its name.
TEST_F(ZyPlovaProgram, OpenDialogOffersWorkspacesScansAndEveryFile)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startOnTheDemoWithTheFocus(p, out, demo));
    const QByteArray &display = m_display.name();
    QStringList offered;
    ASSERT_NO_FATAL_FAILURE(offeredByTheFileMenusDialog(p, out, display, XK_o, "Open Workspace", offered));
    EXPECT_EQ(offered, (QStringList {"Dorv Workspaces (*.kvw *.Zywsp *.Zymod)", "Dorv Laser Scans (*.kvs *.Zyscan)",
                                     "All files (*)"}));
    ASSERT_EQ(typeKeyInto(p.processId(), XK_Escape, 0, display, 30000, "Open Workspace"), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(p.processId(), display) == 1; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// File > Import in the real program: the dialog offers "All supported files"
// first (the one chosen), each kind of its own, PTS among them, and "All
// files (*)" last. The picture in docs/zyplova-import-dialog.png is taken
// here (bin/zyplova-import-dialog.png).
TEST_F(ZyPlovaProgram, ImportDialogOffersEveryKind)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startOnTheDemoWithTheFocus(p, out, demo));
    const QByteArray &display = m_display.name();
    const qint64 pid = p.processId();
    QStringList offered;
    ASSERT_NO_FATAL_FAILURE(offeredByTheFileMenusDialog(p, out, display, XK_i, "Import Scan Data", offered));
    ASSERT_GE(offered.size(), 12) << offered.join('\n').toStdString();
    EXPECT_EQ(offered.front(), "All supported files (*.kvs *.Zyscan *.wrl* *.bmp *.jpg *.jpeg *.png *.kvw *.Zywsp "
                               "*.Zymod *.cor *.csv *.ptx *.xyz *.pts)");
    EXPECT_TRUE(offered.contains("PTS Scan Files (*.pts)"));
    EXPECT_TRUE(offered.contains("Surveyed Points (*.cor *.csv)"));
    EXPECT_EQ(offered.back(), "All files (*)");

    // Drawn: its buttons, list and texts give many colours.
    QImage shot;
    ASSERT_TRUE(readWhile(p, out, [&] {
        shot = grabWindowTitled(pid, "Import Scan Data", display);
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 16;
    }));
    EXPECT_TRUE(shot.save(binDir() + "/zyplova-import-dialog.png"));
    ASSERT_EQ(typeKeyInto(pid, XK_Escape, 0, display, 30000, "Import Scan Data"), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// File > Import through Qt's own file dialog, as a user walks it: the path
// typed into the dialog's file-name field (which has the focus once the
// dialog has it; Ctrl+A first takes whatever the field may hold), then
// Enter. The XYZ file with a word on line 2 is refused in the real box with
// its reason, and the workspace stays as it was.
TEST_F(ZyPlovaProgram, ImportTypedIntoTheRealFileDialogIsRefusedWithItsReason)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    const QString folder = m_home.path() + "/points";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bad = folder + "/bad.xyz";
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 2 3\nsix 2 3\n");
    }
    m_env.remove("ZY_PROMPTFILENAME_REPLY"); // the dialog itself answers
    QProcess p;
    QString out;
    QString title;
    ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, m_env, title));
    const qint64 pid = p.processId();

    ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, out, display, XK_i));
    const char *dialog = "Import Scan Data";
    ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, dialog, display); })) << out.toStdString();
    // Each key waits for the dialog to hold the keyboard focus.
    ASSERT_EQ(typeKeyInto(pid, XK_a, ControlMask, display, 30000, dialog), 1);
    ASSERT_TRUE(zytest::typeTextInto(pid, bad, display, dialog));
    ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, dialog), 1);
    ASSERT_TRUE(readUntil(p, out, QStringLiteral("PromptFilename \"%1\" answered: ").arg(dialog)))
        << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return out.indexOf(u'\n', out.indexOf("\" answered: ")) > 0; }));
    const qsizetype at = out.indexOf("\" answered: ") + 12;
    EXPECT_EQ(out.mid(at, out.indexOf(u'\n', at) - at), bad);

    ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, "line 2: expected numbers"));
    EXPECT_TRUE(lastBoxText(out).startsWith("The file could not be read. (error 11)")) << lastBoxText(out).toStdString();
    EXPECT_FALSE(hasWindowTitled(pid, dialog, display));
    EXPECT_EQ(mainWindowTitle(pid, display), title);
    EXPECT_TRUE(QDir(folder).entryList({"*.kvs"}, QDir::Files).isEmpty());
    ASSERT_NO_FATAL_FAILURE(endProgram(p)); // nothing to save: no question
    EXPECT_FALSE(out.contains("Scans(Scan000, bad")) << out.toStdString();
}

// Without a Flash player the start view cannot be shown: once start-up is
// through, with no command given, the real box says so; the setting is
// switched off, so the next start says nothing: its File menu opens at once.
TEST_F(ZyPlovaProgram, StartViewWithoutFlashPlayerIsToldOnceStartUpIsThrough)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    ASSERT_TRUE(userSettings().setKey(String(u"UseProjectSelector"), String(u"1")));
    {
        QProcess p;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, m_env));
        ASSERT_NO_FATAL_FAILURE(
            expectBoxAndClose(p, out, display, 0, "The project selector is not available. (error 188)"));
        EXPECT_GT(out.indexOf("MessageBox \"PLOVA\": "), out.indexOf("Start-up complete"));
        ASSERT_NO_FATAL_FAILURE(endProgram(p, out));
        EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 1) << out.toStdString();
        EXPECT_EQ(repeatsOf(out), QStringList()) << "one failure, told again in its box";
    }
    EXPECT_EQ(userSettings().queryKey(String(u"UseProjectSelector")).toUtf8(), "0");

    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, m_env));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    // A box would hold the keys: the menu opening shows there is none.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_f, display));
    EXPECT_FALSE(hasWindowTitled(pid, "PLOVA", display));
    ASSERT_EQ(typeKeyInto(pid, XK_Escape, 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    EXPECT_FALSE(out.contains("MessageBox")) << out.toStdString();
    EXPECT_FALSE(out.contains("Exception 188")) << out.toStdString();
}

void ZyPlovaProgram::startScannerForThePlugin(QProcess &scanner, QString &said, const QStringList &options)
{
    scanner.setProcessChannelMode(QProcess::MergedChannels);
    scanner.start(binDir() + "/fake-scanner", QStringList{"--port", "0"} + options);
    ASSERT_TRUE(scanner.waitForStarted());
    const QString listening = "fake-scanner listening on 127.0.0.1:";
    ASSERT_TRUE(readWhile(scanner, said, [&] { return said.indexOf(u'\n', said.indexOf(listening)) > 0; }))
        << said.toStdString();
    const qsizetype at = said.indexOf(listening) + listening.size();
    const uint port = said.mid(at, said.indexOf(u'\n', at) - at).toUInt();
    ASSERT_GT(port, 0u) << said.toStdString();
    const Zy::RegKeys plugin(String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(plugin.setKey(String(u"RemoteHost"), String(u"127.0.0.1")));
    ASSERT_TRUE(plugin.setDword(String(u"RemotePort"), port));
    ASSERT_TRUE(plugin.setDword(String(u"OperationMode"), 1));
    ASSERT_TRUE(plugin.setKey(String(u"ContactBindAddress"), String(u"127.0.0.1")));
}

// Scanner > Shutdown Scanner with tools/fake-scanner as the scanner: the
// question comes, the scanner is lost meanwhile (its process killed), and
// the "Yes" finds no scanner to take the command. The real box says so
// (error 66) and no wait for the scanner's end opens. The scanner confirms
// the connection a while after it is made: the menu offers the shutdown only
// from the confirmation on, not from the connection.
TEST_F(ZyPlovaProgram, ShutdownThatNoScannerTakesSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    // The plug-in connects at once, to this scanner only.
    QProcess scanner;
    QString said;
    ASSERT_NO_FATAL_FAILURE(startScannerForThePlugin(scanner, said, {"--connection-delay", "1500"}));

    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, m_env));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "channel started, 1 listed")) << out.toStdString();
    ASSERT_TRUE(readUntil(p, out, "connection established")) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, display) == 1; })) << out.toStdString();
    // Alt+S opens the Scanner menu; from its end Up goes to About...,
    // Select Scanner..., Shutdown Scanner (enabled while a scanner is
    // connected).
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_s, display));
    for (KeySym k : {XK_Up, XK_Up, XK_Up, XK_Return})
        ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
    const QString question = QStringLiteral("MessageBox \"PLOVA\": Do you really want to shutdown the scanner?");
    ASSERT_TRUE(readUntil(p, out, question)) << out.toStdString();

    // The scanner goes while the question waits.
    scanner.kill();
    ASSERT_TRUE(scanner.waitForFinished(zytest::scaledBound(30000)));
    ASSERT_TRUE(readUntil(p, out, "channel ended, 0 listed")) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_y, 0, display, 30000, "PLOVA"), 1);
    ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 1, "No scanner took the command. (error 66)"));
    EXPECT_FALSE(hasWindowTitled(pid, "Shutdown Scanner", display));
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    EXPECT_EQ(out.count("MessageBox \"PLOVA\": "), 2) << out.toStdString();
}

// A scanner's frame the program cannot hold (its address space held to what
// it has mapped and 32 MB more, as under "prlimit --as" near its use): the
// frame of 64 MB is refused, saying so, the program lives on, its connection
// to the scanner stays (the small frame behind it is read), and it ends in
// order.
TEST_F(ZyPlovaProgram, AScannersFrameThatDoesNotFitInMemoryIsRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space a limit would count";
#else
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    QProcess scanner;
    QString said;
    ASSERT_NO_FATAL_FAILURE(startScannerForThePlugin(scanner, said, {"--large-frame", "64"}));

    QProcess p;
    QString out;
    QProcessEnvironment env = autoReplyEnv();
    env.insert("ZY_LOG_LEVEL", "5"); // commands without a handler are logged
    ASSERT_NO_FATAL_FAILURE(startProgram(p, out, {}, env));
    const qint64 pid = p.processId();
    ASSERT_TRUE(readUntil(p, out, "channel started, 1 listed")) << out.toStdString();
    ASSERT_TRUE(readWhile(p, out, [&] { return windowCount(pid, m_display.name()) == 1; })) << out.toStdString();

    // What the program has mapped now, and 32 MB more.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(status.readAll());
    const qsizetype vm = text.indexOf("VmSize:");
    ASSERT_GE(vm, 0);
    const rlim_t mapped = text.mid(vm + 7, text.indexOf(u'\n', vm) - vm - 7).remove("kB").trimmed().toULongLong() << 10;
    ASSERT_GT(mapped, rlim_t(0));
    const rlimit limited{mapped + (rlim_t(32) << 20), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_t(pid), RLIMIT_AS, &limited, nullptr), 0) << std::strerror(errno);

    const qsizetype from = out.size();
    ASSERT_EQ(::kill(pid_t(scanner.processId()), SIGUSR1), 0);
    ASSERT_TRUE(readUntil(scanner, said, "fake-scanner: sent a frame of 67108864 bytes")) << said.toStdString();
    const QString refused = "the frame of command \"Bulk\" with a payload of 67108864 bytes does not fit in memory";
    ASSERT_TRUE(readUntil(p, out, refused)) << out.mid(from).toStdString();
    // the frame behind it arrives on the same connection: nothing handles it
    ASSERT_TRUE(readUntil(p, out, "no handler for \"Bulk\"")) << out.mid(from).toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    EXPECT_FALSE(out.contains("channel ended")) << out.mid(from).toStdString();

    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_t(pid), RLIMIT_AS, &unlimited, nullptr), 0) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
    scanner.terminate();
    EXPECT_TRUE(scanner.waitForFinished(zytest::scaledBound(30000)));
#endif
}

// F2 has a place of its own in each: in a focused 3-D view it goes to the
// next view point (two made with Ctrl+F2, stepped round), in the workspace
// tree beside that view it renames the object of the row.
TEST_F(ZyPlovaProgram, F2StepsTheViewPointsOfA3dViewAndRenamesInTheTree)
{
    const QString demo = m_home.path() + "/demo/demo.kvw";
    QProcess p;
    QString out;
    ASSERT_NO_FATAL_FAILURE(startOnTheDemoWithTheFocus(p, out, demo));
    const QByteArray &display = m_display.name();
    const qint64 pid = p.processId();

    // View > 3D View; the new view has the focus.
    ASSERT_NO_FATAL_FAILURE(openMenuByKey(p, out, XK_v, display));
    ASSERT_EQ(typeKeyInto(pid, XK_3, 0, display), 1);
    // A closed menu or box hands the keyboard back as a window manager does.
    auto backToTheMainWindow = [&] {
        return readWhile(p, out, [&] { return windowCount(pid, display) == 1; }) && focusWindowOf(pid, nullptr, display);
    };
    ASSERT_TRUE(backToTheMainWindow()) << out.toStdString();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(typeKeyInto(pid, XK_F2, ControlMask, display), 1);
        ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, "New View Point", display); }))
            << out.toStdString();
        ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, "New View Point"), 1);
        ASSERT_TRUE(backToTheMainWindow()) << out.toStdString();
    }
    // F2 goes through every view point (the workspace's and the two new
    // ones), each once, and round to the first again.
    static const QString activated = QStringLiteral("Activated view point: ");
    QStringList names;
    while (names.size() < 2 || names.back() != names.front()) {
        ASSERT_LT(names.size(), 30) << names.join(" | ").toStdString();
        ASSERT_EQ(typeKeyInto(pid, XK_F2, 0, display), 1);
        const qsizetype n = names.size() + 1;
        ASSERT_TRUE(readWhile(p, out, [&] { return out.count(activated) == n; })) << out.toStdString();
        names << out.section(activated, int(n), int(n)).section(u'\n', 0, 0).trimmed();
    }
    const QStringList round = names.mid(0, names.size() - 1);
    EXPECT_GE(round.size(), 2) << names.join(" | ").toStdString();
    EXPECT_EQ(QSet<QString>(round.begin(), round.end()).size(), round.size()) << names.join(" | ").toStdString();

    // The tree beside the view: F2 opens the label editor of the last row.
    ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
    ASSERT_TRUE(readUntil(p, out, "Keyboard focus on the \"Structure\" tree")) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_End, 0, display), 1);
    ASSERT_EQ(typeKeyInto(pid, XK_F2, 0, display), 1);
    for (KeySym k : {XK_R, XK_e, XK_n, XK_a, XK_m, XK_e, XK_d, XK_Return})
        ASSERT_EQ(typeKeyInto(pid, k, k == XK_R ? ShiftMask : 0, display), 1);
    ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }))
        << mainWindowTitle(pid, display).toStdString() << out.toStdString();
    EXPECT_EQ(out.count(activated), names.size()) << out.toStdString();
    ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
    ASSERT_TRUE(readUntil(p, out, "Workspace saved to " + demo)) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(endProgram(p));
}

// A file handed over by a later start while the program waits for the
// user's answer (File > New's question about the modified workspace, the
// Save As prompt of an untitled one) is opened only once the answer has been
// carried out; the later start is answered at once all the same.
TEST_F(ZyPlovaProgram, FileHandedOverDuringAQuestionOrPromptIsOpenedAfterTheAnswer)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString scan = m_home.path() + "/demo/Scan000.kvs";
    const QString other = m_home.path() + "/other/other.kvw";
    const QString named = m_home.path() + "/saved/named.kvw";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_EQ(makeDemo(other), QString());
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/saved"));
    const QByteArray demoBefore = fileBytes(demo);
    m_env.remove("ZY_PROMPTFILENAME_REPLY"); // the dialog itself answers
    const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
    const struct
    {
        const char *what;
        QStringList args;   // of the running program
        KeySym key;         // with Ctrl: brings the window up
        const char *window; // its title
        QString typed;      // into it, then
        KeySym answer;
        QString done; // what the answer did
    } moments[] = {
        {"File > New asks", {demo}, XK_n, "PLOVA", {}, XK_n, "Workspace tree of a new workspace"},
        {"Save As prompts", {}, XK_s, "Save Workspace As", named, XK_Return, "Workspace saved to " + named},
    };
    for (const auto &m : moments) {
        SCOPED_TRACE(m.what);
        QProcess first;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(first, out, m.args, m_env));
        const qint64 pid = first.processId();
        // A scan handed over is imported: the workspace is modified.
        ASSERT_EQ(run({scan}), 0) << m_output.toStdString();
        ASSERT_TRUE(readUntil(first, out, "Handed-over " + scan + " done")) << out.toStdString();
        ASSERT_TRUE(readWhile(first, out, [&] { return mainWindowTitle(pid, display).contains("* - "); }))
            << mainWindowTitle(pid, display).toStdString();
        ASSERT_EQ(typeKeyInto(pid, m.key, ControlMask, display), 1);
        ASSERT_TRUE(readWhile(first, out, [&] { return hasWindowTitled(pid, m.window, display); }))
            << out.toStdString();

        ASSERT_EQ(run({other}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("Handed " + other + " over")) << m_output.toStdString();
        const qsizetype answered = out.size();
        if (!m.typed.isEmpty()) {
            ASSERT_EQ(typeKeyInto(pid, XK_a, ControlMask, display, 30000, m.window), 1);
            ASSERT_TRUE(zytest::typeTextInto(pid, m.typed, display, m.window));
        }
        ASSERT_EQ(typeKeyInto(pid, m.answer, 0, display, 30000, m.window), 1);
        ASSERT_TRUE(readUntil(first, out, "Handed-over " + other + " done")) << out.toStdString();
        const qsizetype done = out.indexOf(m.done, answered);
        EXPECT_GE(done, 0) << out.toStdString();
        EXPECT_GT(out.indexOf("Opening " + other + " handed over"), done) << out.toStdString();
        EXPECT_TRUE(out.contains("Workspace tree of " + other)) << out.toStdString();
        // Asked once, by File > New: the workspace was given up or saved
        // before the other one came.
        EXPECT_EQ(out.count(question), m.typed.isEmpty() ? 1 : 0) << out.toStdString();
        EXPECT_TRUE(readWhile(first, out, [&] { return mainWindowTitle(pid, display).startsWith("other - "); }))
            << mainWindowTitle(pid, display).toStdString();
        if (!m.typed.isEmpty()) {
            // The workspace saved under the typed name holds the scan, and opens.
            EXPECT_NE(Zy::ZipArchive::fromFile(named.toStdString())->read(Zy::ModelStorage::kModelEntry).find("Scan000"),
                      std::string::npos);
            ASSERT_EQ(run({named}), 0) << m_output.toStdString();
            ASSERT_TRUE(readUntil(first, out, "Handed-over " + named + " done")) << out.toStdString();
            EXPECT_TRUE(out.contains("Workspace tree of " + named + ": Workspace(Scans")) << out.toStdString();
            EXPECT_FALSE(out.contains("could not be opened")) << out.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(endProgram(first));
    }
    EXPECT_EQ(fileBytes(demo), demoBefore); // File > New's "No"
}

// A file handed over by a later start while the program imports, saves or
// opens (that work held up by a disk that stalls, tools/testing/FaultIo.c)
// waits until that work is through; the later start is answered at once.
TEST_F(ZyPlovaProgram, FileHandedOverDuringAnImportSaveOrOpenIsOpenedAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/demo/demo.kvw";
    const QString other = m_home.path() + "/other/other.kvw";
    const QString cloud = m_home.path() + "/points/cloud.xyz";
    ASSERT_EQ(makeDemo(demo), QString());
    ASSERT_EQ(makeDemo(other), QString());
    ASSERT_TRUE(QDir().mkpath(m_home.path() + "/points"));
    {
        QFile f(cloud);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2000; ++i)
            f.write(QByteArray::number(i % 50) + " " + QByteArray::number(i / 50) + " 1.5\n");
    }
    const QString gate = m_home.path() + "/hold-gate";
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
    const struct
    {
        const char *what;
        QStringList args; // of the running program
        QString held;     // the open that waits
        std::function<void(qint64 pid)> begin;
        QString done; // the work's last word
        bool modified; // by the work: the other's open asks first
    } moments[] = {
        {"an import", {demo}, "/points/cloud.xyz", [&](qint64) { ASSERT_EQ(run({cloud}), 0) << m_output.toStdString(); },
         "Handed-over " + cloud + " done", true},
        {"a save", {demo}, "/.demo.kvw.", [&](qint64 pid) {
             ASSERT_TRUE(focusWindowOf(pid, nullptr, display));
             ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
         },
         "Workspace saved to " + demo, false},
        {"an open", {}, "/demo/demo.kvw", [&](qint64) { ASSERT_EQ(run({demo}), 0) << m_output.toStdString(); },
         "Handed-over " + demo + " done", false},
    };
    for (const auto &m : moments) {
        SCOPED_TRACE(m.what);
        QProcessEnvironment env = m_env;
        env.insert("LD_PRELOAD", binDir() + "/libzy_fault_io.so");
        env.insert("ZY_FAULT_HOLD", m.held);
        env.insert("ZY_FAULT_HOLD_GATE", gate);
        // a sanitizer's run-time must otherwise come first among the loaded libraries
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        QProcess first;
        QString out;
        ASSERT_NO_FATAL_FAILURE(startProgram(first, out, m.args, env));
        const qint64 firstPid = first.processId();
        if (!m.args.isEmpty()) {
            ASSERT_TRUE(readWhile(first, out, [&] { return mainWindowTitle(firstPid, display).startsWith("demo - "); }))
                << out.toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(m.begin(firstPid));
        ASSERT_TRUE(readUntil(first, out, "zy_fault_io: holding " + m_home.path())) << out.toStdString();

        ASSERT_EQ(run({other}), 0) << m_output.toStdString();
        EXPECT_TRUE(m_output.contains("Handed " + other + " over")) << m_output.toStdString();
        ASSERT_TRUE(zytest::releaseHeldOpen(gate));
        if (m.modified) {
            ASSERT_TRUE(readUntil(first, out, "MessageBox \"PLOVA\": " + question)) << out.toStdString();
            ASSERT_EQ(typeKeyInto(firstPid, XK_n, 0, display, 30000, "PLOVA"), 1);
        }
        ASSERT_TRUE(readUntil(first, out, "Handed-over " + other + " done")) << out.toStdString();
        const qsizetype done = out.indexOf(m.done);
        EXPECT_GE(done, 0) << out.toStdString();
        EXPECT_GT(out.indexOf("Opening " + other + " handed over"), done) << out.toStdString();
        EXPECT_EQ(out.count(question), m.modified ? 1 : 0) << out.toStdString();
        EXPECT_TRUE(out.contains("Workspace tree of " + other)) << out.toStdString();
        EXPECT_TRUE(readWhile(first, out, [&] { return mainWindowTitle(firstPid, display).startsWith("other - "); }))
            << mainWindowTitle(firstPid, display).toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(first));
    }
    // The import wrote its scan beside the points; the save left a workspace.
    EXPECT_TRUE(QFile::exists(m_home.path() + "/points/cloud.kvs"));
    EXPECT_TRUE(fileBytes(demo).startsWith("PK"));
}

// The status panes' read-out in the real program, the pointer moved over
// the demo workspace's scan (with a gap of cells without a return) through
// the display: a cell with a return fills the four panes, one without names
// only its row and column, leaving the view over its edge empties them, and
// a second scan view taking the focus tells of its own cell under the
// pointer, never of the first view's.
TEST_F(ZyPlovaProgram, CellReadoutTellsOfTheCellUnderThePointerOrNothing)
{
    ASSERT_NO_FATAL_FAILURE(runCheckOnDemo("cellreadout", {"--gap", "--cluster"}));
}

// File > Import of a point file from a folder that cannot be written (a
// read-only medium: tools/testing/FaultIo.c refuses writes there, which mode
// bits cannot do for root), the path typed into the real file dialog: the
// scan file goes to the workspace's scans folder and the workspace is
// modified. Where that folder cannot be made or written either, the box says
// a file could not be written, names it, and nothing changes.
TEST_F(ZyPlovaProgram, ImportFromAReadOnlyFolderWritesIntoTheWorkspacesScans)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    const QString demo = m_home.path() + "/ro-demo/demo.kvw";
    const QString scans = m_home.path() + "/ro-demo/Scans";
    const QString points = m_home.path() + "/ro-points";
    const QString source = points + "/points.xyz";
    ASSERT_TRUE(QDir().mkpath(points));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1 2 3\n4 5 6\n7 8 9\n");
    }
    const struct
    {
        const char *readOnly;
        bool scansMade;    // the scans folder is there before
        const char *named; // the box names it; none: imported
    } cases[] = {
        {"/ro-points/", false, nullptr},
        {"/ro-", false, "/ro-demo/Scans"},
        {"/ro-", true, "/ro-demo/Scans/points.kvs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.readOnly) + (c.scansMade ? " with Scans" : ""));
        ASSERT_EQ(makeDemo(demo), QString());
        QDir(scans).removeRecursively();
        if (c.scansMade) {
            ASSERT_TRUE(QDir().mkpath(scans));
        }
        QProcessEnvironment env = m_env;
        env.remove("ZY_PROMPTFILENAME_REPLY"); // the dialog itself answers
        env.insert("LD_PRELOAD", binDir() + "/libzy_fault_io.so");
        env.insert("ZY_FAULT_READONLY", m_home.path() + c.readOnly);
        // a sanitizer's run-time must otherwise come first among the loaded libraries
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        QProcess p;
        QString out;
        QString title;
        ASSERT_NO_FATAL_FAILURE(startOnDemo(p, out, demo, env, title));
        const qint64 pid = p.processId();

        ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, out, display, XK_i));
        const char *dialog = "Import Scan Data";
        ASSERT_TRUE(readWhile(p, out, [&] { return hasWindowTitled(pid, dialog, display); })) << out.toStdString();
        ASSERT_EQ(typeKeyInto(pid, XK_a, ControlMask, display, 30000, dialog), 1);
        ASSERT_TRUE(zytest::typeTextInto(pid, source, display, dialog));
        ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, dialog), 1);

        if (!c.named) {
            ASSERT_TRUE(readUntil(p, out, "Imported " + source + ": wrote " + scans + "/points.kvs"))
                << out.toStdString();
            ASSERT_TRUE(readWhile(p, out, [&] { return mainWindowTitle(pid, display).startsWith("demo* - "); }))
                << mainWindowTitle(pid, display).toStdString();
            EXPECT_TRUE(QFileInfo(scans + "/points.kvs").size() > 0);
            EXPECT_FALSE(out.contains("MessageBox \"PLOVA\": ")) << out.toStdString();
            p.kill(); // unsaved on purpose: the save question is another test's
            p.waitForFinished();
        } else {
            ASSERT_NO_FATAL_FAILURE(expectBoxAndClose(p, out, display, 0, m_home.path() + c.named));
            EXPECT_TRUE(lastBoxText(out).startsWith("The file could not be written. (error 14)"))
                << lastBoxText(out).toStdString();
            EXPECT_TRUE(lastBoxText(out).contains("Read-only file system")) << lastBoxText(out).toStdString();
            EXPECT_EQ(mainWindowTitle(pid, display), title);
            EXPECT_EQ(QFileInfo::exists(scans), c.scansMade);
            EXPECT_TRUE(QDir(scans).entryList(QDir::Files | QDir::Hidden).isEmpty());
            ASSERT_NO_FATAL_FAILURE(endProgram(p)); // nothing to save: no question
        }
        EXPECT_EQ(QDir(points).entryList(QDir::Files | QDir::Hidden), QStringList{"points.xyz"});
    }
}

namespace {

// A survey cloud in map-grid coordinates (easting about 512,345 m, northing
// about 5,403,210 m), each coordinate written with three decimals: the texts
// of `n` points and the values they stand for.
struct MapGridCloud {
    QList<QByteArray> lines; // "x y z"
    std::vector<std::array<double, 3>> values;
};
MapGridCloud mapGridCloud(int n, quint64 seed)
{
    MapGridCloud c;
    auto next = [&seed](quint64 range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % range;
    };
    for (int i = 0; i < n; ++i) {
        const quint64 mm[3] = {512050000 + next(600000), 5402900000 + next(600000), 290000 + next(40000)};
        QByteArray line;
        std::array<double, 3> v{};
        for (int k = 0; k < 3; ++k) {
            const QByteArray t = QByteArray::number(mm[k] / 1000) + '.' + QByteArray::number(mm[k] % 1000).rightJustified(3, '0');
            line += (k ? " " : "") + t;
            v[std::size_t(k)] = t.toDouble();
        }
        c.lines << line;
        c.values.push_back(v);
    }
    return c;
}

// The largest difference in metres between the points of an exported text
// file (x y z first on each point line; a PTS file's count line skipped) and
// the cloud's, point by point in order; -1 when the counts differ or a line
// is not a point.
double largestExportDifference(const QString &file, const MapGridCloud &cloud, bool countLine)
{
    QList<QByteArray> lines = fileBytes(file).split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    if (countLine && !lines.isEmpty())
        lines.removeFirst();
    if (lines.size() != qsizetype(cloud.values.size()))
        return -1;
    double worst = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        if (f.size() < 3)
            return -1;
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            const double v = f[k].toDouble(&ok);
            if (!ok)
                return -1;
            worst = std::max(worst, std::abs(v - cloud.values[std::size_t(i)][std::size_t(k)]));
        }
    }
    return worst;
}

// The middle of the top-level window of process `pid` on the screen.
QPoint middleOfWindow(qint64 pid, const QByteArray &display)
{
    QPoint at;
    forEachWindowOf(
        pid,
        [&](Display *dpy, Window w) {
            XWindowAttributes a {};
            int x = 0, y = 0;
            Window child = 0;
            if (XGetWindowAttributes(dpy, w, &a) && XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
                at = QPoint(x + a.width / 2, y + a.height / 2);
        },
        display);
    return at;
}

} // namespace

// Survey clouds in map-grid coordinates as a user brings them in: an XYZ of
// 200,000 points, a PTS and a PTX at the same place, each typed into File >
// Import's real dialog, the workspace saved through the real "Save Workspace
// As" dialog and opened again. Exported through File > Export as XYZ and as
// PTS, and by "-exportXYZ", every point is its source's within a millimetre,
// in the source's order; the quick view's read-out over a point tells the
// source's coordinates of that cell within a millimetre. (Stored as floats
// of the coordinates themselves they were off by up to 0.25 m.)
TEST_F(ZyPlovaProgram, MapGridCloudsKeepTheirMillimetresThroughImportSaveOpenAndExport)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const QByteArray &display = m_display.name();
    m_env.remove("ZY_PROMPTFILENAME_REPLY"); // the dialogs themselves answer
    m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    const QString folder = m_home.path() + "/survey";
    const QString out = m_home.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString xyz = folder + "/grid.xyz", pts = folder + "/grid-pts.pts", ptx = folder + "/grid-ptx.ptx";
    const QString workspace = folder + "/survey.kvw";
    const MapGridCloud xyzCloud = mapGridCloud(200000, 1), ptsCloud = mapGridCloud(20000, 2),
                       ptxCloud = mapGridCloud(100 * 200, 3);
    {
        QFile f(xyz);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xyzCloud.lines.join('\n') + '\n');
    }
    {
        QFile f(pts);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(ptsCloud.lines.size()) + '\n');
        for (qsizetype i = 0; i < ptsCloud.lines.size(); ++i)
            f.write(ptsCloud.lines[i] + ' ' + QByteArray::number(int(i % 4096) - 2048) + '\n');
    }
    {
        // one scan of 100 columns x 200 rows, its points in the map grid
        QFile f(ptx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("100\n200\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n");
        for (const QByteArray &line : ptxCloud.lines)
            f.write(line + " 0.5\n");
    }

    // Imported and saved; the scan of the PTX is selected at the save.
    {
        QProcess p;
        QString log;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, log, {}, m_env));
        const qint64 pid = p.processId();
        ASSERT_TRUE(readWhile(p, log, [&] { return windowCount(pid, display) == 1; })) << log.toStdString();
        for (const QString &source : {xyz, pts, ptx}) {
            ASSERT_NO_FATAL_FAILURE(chooseInTheFileMenu(p, log, display, XK_i));
            const char *dialog = "Import Scan Data";
            ASSERT_TRUE(readWhile(p, log, [&] { return hasWindowTitled(pid, dialog, display); })) << log.toStdString();
            ASSERT_EQ(typeKeyInto(pid, XK_a, ControlMask, display, 30000, dialog), 1);
            ASSERT_TRUE(zytest::typeTextInto(pid, source, display, dialog));
            ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, dialog), 1);
            ASSERT_TRUE(readUntil(p, log, "Imported " + source)) << log.toStdString();
        }
        ASSERT_TRUE(readWhile(p, log, [&] { return mainWindowTitle(pid, display).contains("* - "); }))
            << mainWindowTitle(pid, display).toStdString();
        ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
        for (KeySym k : {XK_Home, XK_Down, XK_Down, XK_Down, XK_Down})
            ASSERT_EQ(typeKeyInto(pid, k, 0, display), 1);
        const char *saveAs = "Save Workspace As";
        ASSERT_EQ(typeKeyInto(pid, XK_s, ControlMask, display), 1);
        ASSERT_TRUE(readWhile(p, log, [&] { return hasWindowTitled(pid, saveAs, display); })) << log.toStdString();
        ASSERT_EQ(typeKeyInto(pid, XK_a, ControlMask, display, 30000, saveAs), 1);
        ASSERT_TRUE(zytest::typeTextInto(pid, workspace, display, saveAs));
        ASSERT_EQ(typeKeyInto(pid, XK_Return, 0, display, 30000, saveAs), 1);
        ASSERT_TRUE(readUntil(p, log, "Workspace saved to " + workspace)) << log.toStdString();
        EXPECT_TRUE(readWhile(p, log, [&] { return mainWindowTitle(pid, display).startsWith("survey - "); }))
            << mainWindowTitle(pid, display).toStdString();
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    }

    // "-exportXYZ" of the saved workspace: the scan selected at the save.
    ASSERT_EQ(run({"-exportXYZ", workspace}), 0) << m_output.toStdString();
    const double batch = largestExportDifference(folder + "/survey.xyz", ptxCloud, false);
    EXPECT_GE(batch, 0);
    EXPECT_LE(batch, 1e-3);

    // File > Export of a scan selected in the tree of the opened workspace;
    // `row` is its place below the scans folder.
    auto exportScan = [&](int format, const QString &target, int row, const std::function<void(QProcess &, QString &)> &more) {
        ASSERT_TRUE(userSettings().setKey(String(u"ExportFormat"), String(QString::number(format))));
        ASSERT_TRUE(userSettings().setKey(String(u"ExportFileName"), String(target)));
        QProcess p;
        QString log;
        ASSERT_NO_FATAL_FAILURE(startProgram(p, log, {workspace}, m_env));
        const qint64 pid = p.processId();
        ASSERT_TRUE(readUntil(p, log, "Workspace tree of " + workspace)) << log.toStdString();
        ASSERT_TRUE(readWhile(p, log, [&] { return windowCount(pid, display) == 1; })) << log.toStdString();
        ASSERT_TRUE(clickInto(pid, 60, 600, 1, display));
        ASSERT_EQ(typeKeyInto(pid, XK_Home, 0, display), 1);
        for (int i = 0; i < row + 1; ++i)
            ASSERT_EQ(typeKeyInto(pid, XK_Down, 0, display), 1);
        ASSERT_NO_FATAL_FAILURE(pressExportInTheFileMenu(p, log, display));
        ASSERT_TRUE(readWhile(p, log, [&] { return QFile::exists(target) && windowCount(pid, display) == 1; }))
            << log.toStdString();
        if (more) {
            ASSERT_NO_FATAL_FAILURE(more(p, log));
        }
        ASSERT_NO_FATAL_FAILURE(endProgram(p));
    };

    // The XYZ as XYZ, then its read-out in a quick view: the pointer in the
    // middle of the window names a cell, and the XYZ shown is that point's.
    const QString xyzOut = out + "/grid-out.xyz";
    ASSERT_NO_FATAL_FAILURE(exportScan(3, xyzOut, 1, [&](QProcess &p, QString &log) {
        ASSERT_NO_FATAL_FAILURE(openScanViewFromTree(p, log, display, 0));
        ASSERT_TRUE(readUntil(p, log, "Quick view of grid opened")) << log.toStdString();
        zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
        Display *dpy = XOpenDisplay(display.constData());
        ASSERT_TRUE(dpy);
        const QPoint middle = middleOfWindow(p.processId(), display);
        QString cell, place;
        int step = 0;
        const bool read = zytest::waitFor([&] {
            XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, middle.x() + (step++ % 2), middle.y());
            XFlush(dpy);
            cell = place = QString();
            for (const QString &t : screenReader.names(QStringLiteral("ZyPlova"))) {
                if (t.startsWith(QStringLiteral("XYZ: ")))
                    place = t;
                else if (t.startsWith(QStringLiteral("Row:")))
                    cell = t;
            }
            return !cell.isEmpty() && !place.isEmpty();
        }, 60000);
        XCloseDisplay(dpy);
        ASSERT_TRUE(read) << cell.toStdString() << " | " << place.toStdString();
        const QRegularExpressionMatch rc = QRegularExpression(QStringLiteral("^Row:(\\d+),Col:(\\d+)$")).match(cell);
        const QRegularExpressionMatch xyzShown =
            QRegularExpression(QStringLiteral("XYZ: (-?[\\d.]+)m (-?[\\d.]+)m (-?[\\d.]+)m")).match(place);
        ASSERT_TRUE(rc.hasMatch() && xyzShown.hasMatch()) << cell.toStdString() << " | " << place.toStdString();
        const std::size_t index = std::size_t(rc.captured(2).toInt()) * 4096 + std::size_t(rc.captured(1).toInt());
        ASSERT_LT(index, xyzCloud.values.size()) << cell.toStdString();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(xyzShown.captured(k + 1).toDouble(), xyzCloud.values[index][std::size_t(k)], 1e-3)
                << place.toStdString() << " against " << xyzCloud.lines[qsizetype(index)].toStdString();
    }));
    const double xyzDiff = largestExportDifference(xyzOut, xyzCloud, false);
    EXPECT_GE(xyzDiff, 0);
    EXPECT_LE(xyzDiff, 1e-3);

    // The PTS as PTS.
    const QString ptsOut = out + "/grid-out.pts";
    ASSERT_NO_FATAL_FAILURE(exportScan(6, ptsOut, 2, {}));
    const double ptsDiff = largestExportDifference(ptsOut, ptsCloud, true);
    EXPECT_GE(ptsDiff, 0);
    EXPECT_LE(ptsDiff, 1e-3);
}
