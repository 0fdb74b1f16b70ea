// The real program driven from other processes over a private session bus:
// tools/automation-client and gdbus (an independent client), the program
// started with "-Automation" and started by the bus for a client.
#include "../../tests/ProgramHome.h"

#include <automation/AppModule.h>
#include <automation/TypeLibrary.h>

#include <zybase/RegKeys.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ZipArchive.h>

#include <zytest/AccessibleTexts.h>
#include <zytest/EventLoopWait.h>
#include <zytest/FaultIo.h>
#include <zytest/Files.h>
#include <zytest/IgesFile.h>
#include <zytest/PrivateDisplay.h>

#include <FakeScene.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// (last: the X11 headers define names Qt and the tests use)
#include <zytest/X11Windows.h>
#include <X11/keysym.h>

#include <cmath>
#include <csignal>
#include <cstdio>

#include <signal.h>
#include <sys/stat.h>

namespace {

QString binDir() { return qEnvironmentVariable("ZY_BIN_DIR"); }

QString field(const QString &answer, int i) { return answer.section(QLatin1Char(' '), i, i); }

class AutomationProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env = programhome::prepare(m_home.path());
        m_env.remove("ZY_COM_REGISTRY");
        // A bus of this test's own: the programs it starts, and the ones it
        // starts for clients, see nothing else.
        m_daemon.setProcessEnvironment(m_env);
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(m_daemon.waitForStarted());
        QByteArray address;
        while (!address.contains('\n') && m_daemon.waitForReadyRead(zytest::scaledBound(30000)))
            address += m_daemon.readAllStandardOutput();
        ASSERT_TRUE(address.contains('\n')) << "dbus-daemon gave no address";
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    }
    void TearDown() override
    {
        for (QProcess *p : {&m_client, &m_program}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString path(const char *sub) const { return m_home.path() + QLatin1Char('/') + QLatin1String(sub); }
    // Answers the program's box titled `title` with `key`, as the keyboard
    // does, and waits until the box has gone: a box still open under load
    // would take the next key, and the window it blocks drops the pointer.
    void answerBox(KeySym key, const char *title, const QByteArray &display)
    {
        const qint64 pid = m_program.processId();
        ASSERT_EQ(zytest::typeKeyInto(pid, key, 0, display, 30000, title), 1);
        ASSERT_TRUE(zytest::waitFor([&] { return !zytest::hasWindowTitled(pid, title, display); }, 60000))
            << "the box \"" << title << "\" stays";
    }

    void startClient()
    {
        m_client.setProcessEnvironment(m_env);
        m_client.start(binDir() + "/automation-client", {});
        ASSERT_TRUE(m_client.waitForStarted());
    }
    // The programs started from here show their windows on `display`, a
    // screen of `screen` (width x height x depth).
    void useDisplay(zytest::PrivateDisplay &display, const char *screen = "1600x1200x24")
    {
        const QString error = display.start(30000, screen);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        m_env.insert("DISPLAY", QString::fromLatin1(display.name()));
        m_env.insert("QT_QPA_PLATFORM", "xcb");
    }
    void makeDemoWorkspace(const QString &file, const QStringList &options = {})
    {
        QProcess make;
        make.start(binDir() + "/make-demo-workspace", QStringList{file} + options);
        ASSERT_TRUE(make.waitForFinished(zytest::scaledBound(60000)) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    }
    // The program started with `args`, found by its instance name, which
    // the client then uses; answers that name.
    QString startAutomationProgram(const QStringList &args)
    {
        m_program.setProcessEnvironment(m_env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(binDir() + "/ZyPlova", args);
        EXPECT_TRUE(m_program.waitForStarted());
        const QString instance = CAppModule::runningInstanceService(QStringLiteral("PLOVA"), m_program.processId());
        startClient();
        EXPECT_EQ(ask("wait " + instance), "1") << m_program.readAll().toStdString();
        EXPECT_EQ(ask("use " + instance), "ok");
        return instance;
    }
    // Pictures are read by a client on the program's display: the client
    // started again with "--gui", using `instance`.
    void useClientOnTheDisplay(const QString &instance)
    {
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
        m_client.start(binDir() + "/automation-client", {"--gui"});
        ASSERT_TRUE(m_client.waitForStarted());
        EXPECT_EQ(ask("use " + instance), "ok");
    }
    // File > Exit through the bus: the main window's Close, and the program
    // ends (within the build's scaled bound).
    void closeThroughTheBus()
    {
        EXPECT_EQ(ask("call /MainWindow/1 Close"), "0x00000000 []");
        EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000))) << "the program did not end";
    }
    // One command, one answer line.
    QString ask(const QString &line)
    {
        m_client.write((line + QLatin1Char('\n')).toUtf8());
        QByteArray answer;
        while (!answer.contains('\n') && m_client.waitForReadyRead(zytest::scaledBound(60000)))
            answer += m_client.readLine();
        return QString::fromUtf8(answer).trimmed();
    }
    // The views of the program, as the client names them.
    QStringList views()
    {
        const QString list = field(ask("get /Application Views"), 1).mid(2);
        QStringList parts = ask("items " + list).split(QLatin1Char(' '));
        return parts.mid(1);
    }
    // The workspace tree's view (o: stripped) and its root's path.
    std::pair<QString, QString> workspaceTree()
    {
        for (const QString &v : views()) {
            if (!v.startsWith("o:/ViewTree/"))
                continue;
            const QString p = ask("get " + v.mid(2) + " ObjectPath");
            if (p.startsWith("0x00000000 s:"))
                return {v.mid(2), field(p, 1).mid(2)};
        }
        return {};
    }
    QString gdbus(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(QStringLiteral("gdbus"), args);
        if (!p.waitForFinished(zytest::scaledBound(60000)))
            return QStringLiteral("gdbus did not end");
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    }
    QStringList gdbusCall(const QString &dest, const QString &objectPath, const QString &method)
    {
        return {"call", "--session", "--dest", dest, "--object-path", objectPath, "--method", method};
    }
    QString dispatchCall(const QString &dest, const QString &objectPath, const QString &member, const QStringList &args)
    {
        return gdbus(gdbusCall(dest, objectPath, QStringLiteral("org.dorv.ZyPlova.Dispatch.") + member) + args);
    }
    // A text argument of the client, percent-encoded (blanks, slashes).
    static QString encoded(const QString &text)
    {
        return QStringLiteral("p:") + QString::fromLatin1(QUrl::toPercentEncoding(text));
    }
    // The objects of a list, as the client names them ("o:/View2d/1").
    QStringList items(const QString &list)
    {
        const QStringList parts = ask("items " + list).split(QLatin1Char(' '));
        EXPECT_EQ(parts.value(0), "0x00000000") << list.toStdString();
        return parts.mid(1);
    }
    // The workspace tree among the program's views, its "Scans" row opened,
    // and `root` the path of its root; empty when there is none.
    QString workspaceTree(QString &root)
    {
        if (ask("get /Application Views") != "0x00000000 o:/ViewList/1")
            return {};
        for (const QString &v : items("/ViewList/1")) {
            if (!v.startsWith("o:/ViewTree/"))
                continue;
            const QString p = ask("get " + v.mid(2) + " ObjectPath");
            const QString path = p.section(QLatin1Char(' '), 1, 1).mid(2);
            if (p.startsWith("0x00000000 s:")
                && ask("call " + v.mid(2) + " ExpandItem " + encoded(path + "/Scans") + " b:0") == "0x00000000 []") {
                root = path;
                return v.mid(2);
            }
        }
        return {};
    }
    // Reads the program's output into `out` until it holds `text`; false
    // when the program ended or went quiet first.
    bool programSays(QString &out, const QString &text) { return says(m_program, out, text); }
    // The same for another process of the test (a peer).
    static bool says(QProcess &p, QString &out, const QString &text)
    {
        while (!out.contains(text) && p.waitForReadyRead(zytest::scaledBound(30000)))
            out += QString::fromUtf8(p.readAll());
        out += QString::fromUtf8(p.readAll());
        return out.contains(text);
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QByteArray m_oldConfig;
    QProcess m_daemon, m_client, m_program;
};

// The share of pixels of `area` (every third row and column) that `a` at
// `atA` and `b` at `atB` have alike.
double alike(const QImage &a, QPoint atA, const QImage &b, QPoint atB, QSize area)
{
    int same = 0, all = 0;
    for (int y = 0; y < area.height(); y += 3)
        for (int x = 0; x < area.width(); x += 3) {
            ++all;
            same += a.pixel(atA + QPoint(x, y)) == b.pixel(atB + QPoint(x, y));
        }
    return all ? double(same) / all : 0;
}

int coloursIn(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

// Started with "-Automation", the instance is found by its name; both clients
// see the workspace's modified state follow their writes, read the languages
// through the dictionary and an enumerator, and queued calls run in order.
TEST_F(AutomationProgram, AutomationStartIsDrivenByTwoClients)
{
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    const QString instance = startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    // The open workspace has its entry (taken right after the instance's
    // name); the class object is not offered.
    EXPECT_EQ(ask("wait " + CAppModule::documentService(workspace)), "1");
    EXPECT_EQ(ask("has " + CAppModule::classObjectService()), "0");
    const QStringList steps[] = {
        {"get /Application IsModified", "0x00000000 b:0"},
        {"put /Application IsModified b:1", "0x00000000 []"},
        {"get /Application IsModified", "0x00000000 b:1"},
        {"ids /Application InvokeDispatch", "0x00000000 520"},
        {"get /Application Languages", "0x00000000 o:/StringPairDictionary/1"},
        {"get /StringPairDictionary/1 item s:ZyPlova", "0x00000000 s:ENU"},
        {"call /StringPairDictionary/1 GetEnumerator", "0x00000000 o:/StringPairEnumerator/1"},
    };
    for (const QStringList &s : steps)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    // gdbus, an independent client, sees the same and changes it back.
    EXPECT_EQ(dispatchCall(instance, "/Application", "Invoke", {"514", "2", "[]"}), "(0, <true>)");
    EXPECT_EQ(dispatchCall(instance, "/Application", "Invoke", {"514", "4", "[<false>]"}), "(0, <@av []>)");
    EXPECT_EQ(dispatchCall(instance, "/Application", "GetIDsOfNames", {"['At']"}), "(-2147352570, [-1])");
    EXPECT_EQ(ask("get /Application IsModified"), "0x00000000 b:0");
    const QString appXml = gdbus({"introspect", "--session", "--dest", instance, "--object-path", "/Application"});
    EXPECT_TRUE(appXml.contains("org.dorv.ZyPlova.Member.InvokeDispatch.method"));
    // A collection says it is enumerable; the Application does not.
    const QString enumerable =
        QStringLiteral("{B64784EB-D8D4-4D9B-9ACD-0E30806426F7}=System.Collections.IEnumerable");
    EXPECT_FALSE(appXml.contains(enumerable));
    const QString dictXml =
        gdbus({"introspect", "--session", "--dest", instance, "--object-path", "/StringPairDictionary/1"});
    EXPECT_TRUE(dictXml.contains("org.dorv.ZyPlova.Custom") && dictXml.contains(enumerable)) << dictXml.toStdString();

    // Through the enumerator: every key once, then 0 for good.
    const QString count = ask("get /StringPairDictionary/1 Count");
    ASSERT_TRUE(count.startsWith("0x00000000 i:")) << count.toStdString();
    const int n = field(count, 1).mid(2).toInt();
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(ask("call /StringPairEnumerator/1 MoveNext"), "0x00000000 b:1");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ask("call /StringPairEnumerator/1 MoveNext"), "0x00000000 b:0");
    EXPECT_EQ(ask("get /StringPairEnumerator/1 Current"), "0x80004005 []");
    EXPECT_EQ(ask(QStringLiteral("get /StringPairDictionary/1 At i:%1").arg(n)), "0x80004005 []");

    // Two queued calls run after the call returned, in the order given:
    // MoveNext then Reset leaves no current item, Reset then MoveNext does.
    const struct
    {
        const char *first, *second, *current;
    } orders[] = {{"MoveNext", "Reset", "0x80004005"}, {"Reset", "MoveNext", "0x00000000"}};
    for (const auto &o : orders) {
        const QString e = field(ask("call /StringPairDictionary/1 GetEnumerator"), 1).mid(2);
        for (const char *m : {o.first, o.second})
            EXPECT_EQ(ask(QStringLiteral("call /Application InvokeDispatch o:%1 s:%2 a: b:0").arg(e, m)), "0x00000000 []");
        EXPECT_EQ(field(ask("get " + e + " Current"), 0), o.current) << o.first << " then " << o.second;
    }
    // Waited for, the call has run on return.
    const QString e = field(ask("call /StringPairDictionary/1 GetEnumerator"), 1).mid(2);
    EXPECT_EQ(ask(QStringLiteral("call /Application InvokeDispatch o:%1 s:MoveNext a: b:1").arg(e)), "0x00000000 []");
    EXPECT_EQ(field(ask("get " + e + " Current"), 0), "0x00000000");
    EXPECT_EQ(ask("call /Application InvokeDispatch o:/ s:MoveNext a: b:1"), "0x80070057 []");

    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000)));
}

// Started by the bus for a client ("-Embedding"): it serves that one client,
// stays while anything is held and closes when the client lets go or is
// killed. It registers no instance name.
TEST_F(AutomationProgram, EmbeddingStartEndsWithItsClient)
{
    QProcess reg;
    reg.setProcessEnvironment(m_env);
    reg.start(binDir() + "/ZyPlova", {"-RegServer"});
    ASSERT_TRUE(reg.waitForFinished(zytest::scaledBound(60000)));
    ASSERT_TRUE(QFile::exists(path("data") + "/dbus-1/services/org.dorv.ZyPlova.Application.service"));

    // Let go by the client.
    startClient();
    EXPECT_EQ(ask("use org.dorv.ZyPlova.Application"), "ok");
    const QString created = ask("create");
    ASSERT_EQ(field(created, 0), "0x00000000") << created.toStdString();
    EXPECT_EQ(field(created, 1), "o:/Application/1");
    const QString server = field(created, 2);
    ASSERT_TRUE(server.startsWith(':'));
    const QStringList names = ask("names").split(' ', Qt::SkipEmptyParts);
    for (const QString &n : names)
        EXPECT_FALSE(n.startsWith("org.dorv.ZyPlova.Running.") || n.startsWith("org.dorv.ZyPlova.Document.")) << n.toStdString();
    EXPECT_FALSE(names.contains(CAppModule::classObjectService())) << "the class object serves one client";

    EXPECT_EQ(ask("get /Application/1 Languages"), "0x00000000 o:/StringPairDictionary/1");
    EXPECT_EQ(ask("release /Application/1"), "0x00000000 u:0");
    // The list keeps the program: it still answers.
    EXPECT_EQ(field(ask("get /StringPairDictionary/1 Count"), 0), "0x00000000");
    EXPECT_EQ(ask("has " + server), "1");
    EXPECT_EQ(ask("release /StringPairDictionary/1"), "0x00000000 u:0");
    EXPECT_EQ(ask("wait-gone " + server), "1") << "the program did not end";

    // Killed client: a new program for the next client, which ends when its
    // client is gone.
    EXPECT_EQ(ask("use org.dorv.ZyPlova.Application"), "ok");
    const QString second = ask("create");
    ASSERT_EQ(field(second, 0), "0x00000000") << second.toStdString();
    const QString server2 = field(second, 2);
    EXPECT_NE(server2, server);
    EXPECT_EQ(field(ask("get /Application/1 Languages"), 0), "0x00000000");
    m_client.kill();
    m_client.waitForFinished();
    startClient();
    EXPECT_EQ(ask("wait-gone " + server2), "1") << "the program did not end";
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// Started for a client that never comes, the program does not stay for ever
// (here the wait is set to nothing).
TEST_F(AutomationProgram, EmbeddingStartWithoutAClientEnds)
{
    Zy::RegKeys(Zy::String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER).setDword(Zy::String(u"AutomationStartWait"), 0);
    m_program.setProcessEnvironment(m_env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(binDir() + "/ZyPlova", {"-Embedding"});
    ASSERT_TRUE(m_program.waitForStarted());
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000))) << "the program did not end";
    EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit) << programhome::crashReports(m_home.path()).toStdString();
}

// A second process drives the real program's windows on a display of the
// test's own: the main window's geometry and state, the Options dialog by its
// menu path and by its command's name, its pages, a check box and an edit
// named by caption and by symbol, Apply reaching the settings file.
TEST_F(AutomationProgram, ClientDrivesWindowsDialogsAndMenus)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    startAutomationProgram({"-Automation"});
    ASSERT_FALSE(HasFailure());

    // The main window: one wrapper, its geometry and state.
    const QStringList window[] = {
        {"get /Application MainWindow", "0x00000000 o:/MainWindow/1"},
        {"get /Application MainWindow", "0x00000000 o:/MainWindow/1"},
        {"put /MainWindow/1 X i:50", "0x00000000 []"},
        {"put /MainWindow/1 Y i:40", "0x00000000 []"},
        {"put /MainWindow/1 Width i:1200", "0x00000000 []"},
        {"put /MainWindow/1 Height i:700", "0x00000000 []"},
        {"get /MainWindow/1 X", "0x00000000 i:50"},
        {"get /MainWindow/1 Y", "0x00000000 i:40"},
        {"get /MainWindow/1 Width", "0x00000000 i:1200"},
        {"get /MainWindow/1 Height", "0x00000000 i:700"},
        {"put /MainWindow/1 WindowState i:1", "0x00000000 []"},
        {"get /MainWindow/1 WindowState", "0x00000000 i:1"},
        {"put /MainWindow/1 WindowState i:0", "0x00000000 []"},
        {"get /MainWindow/1 WindowState", "0x00000000 i:0"},
        {"get /MainWindow/1 Visible", "0x00000000 b:1"},
        // Menu paths that name no command.
        {"call /MainWindow/1 ExecuteMenuCommand s:Tools b:1", "0x80004005 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:Tools/Nothing b:1", "0x80004005 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:#Cmd:No:Such b:1", "0x80004001 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:#Cmd: b:1", "0x80004001 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:#Cmd b:1", "0x80004005 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s: b:1", "0x80004005 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:Tools/Options... b:1", "0x80004005 []"},
        {"call /MainWindow/1 ExecuteMouseClick i:10 i:10 i:3", "0x80070057 []"},
        {"get /Application Dialogs", "0x00000000 o:/DialogList/1"},
        {"get /DialogList/1 Count", "0x00000000 i:0"},
        {"get /DialogList/1 item i:0", "0x80070057 []"},
    };
    for (const QStringList &s : window)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    // What the type library ZYPLOVALib says of an object's interface: index
    // 0 only; the Application's further ones are the outside component's
    // (none here).
    const QString mainWindowIid = QString::fromStdString(Automation::findInterface(QStringLiteral("IMainWindow"))->iid.toString());
    const QStringList typeInfo[] = {
        {"typeinfo /MainWindow/1 0", "0x00000000 s:IMainWindow s:" + mainWindowIid +
                                         " s:IMainWindow Interface of PLOVA s:ZYPLOVALib "
                                         "{D5BD6150-894F-4D55-BA59-1D9473ECF5EA} 1.1"},
        {"typeinfo /MainWindow/1 1", "0x8002000b s: s: s: s:"},
        {"typeinfo /Application 1", "0x80004005 s: s: s: s:"},
    };
    for (const QStringList &s : typeInfo)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    // Options by its menu path; the Scan Data page is made when first asked
    // for, and the page shown before stays shown.
    const QStringList options[] = {
        {"call /MainWindow/1 ExecuteMenuCommand s:Tools/Options b:1", "0x00000000 []"},
        {"get /DialogList/1 Count", "0x00000000 i:1"},
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/1"},
        {"get /Dialog/1 ContextKey", "0x00000000 s:DlgSettings"},
        {"get /Dialog/1 DialogPages", "0x00000000 o:/DialogPageList/1"},
        {"get /DialogPageList/1 Count", "0x00000000 i:12"},
        {"get /DialogPageList/1 item i:5", "0x00000000 o:/DialogPage/1"},
        {"get /Dialog/1 ActiveDialogPageIndex", "0x00000000 i:0"},
        {"get /DialogPage/1 ContextKey", "0x00000000 s:DlgScanDataPage"},
        {"put /Dialog/1 ActiveDialogPageIndex i:5", "0x00000000 []"},
        {"get /Dialog/1 ActiveDialogPage", "0x00000000 o:/DialogPage/1"},
        {"get /Dialog/1 DialogControls", "0x00000000 o:/DialogControls/1"},
        // A check box and an edit, each by caption and by symbol: one wrapper.
        {"get /DialogControls/1 item p:Save%20modified%20scan%20points", "0x00000000 o:/DialogControl/1"},
        {"get /DialogControls/1 item s:IDC_SCANDATA_SAVEMODIFIED", "0x00000000 o:/DialogControl/1"},
        {"get /DialogControls/1 item p:Mio%20scan%20points:", "0x00000000 o:/DialogControl/2"},
        {"get /DialogControls/1 item s:IDC_SCANDATA_MAXSIZE", "0x00000000 o:/DialogControl/2"},
        {"get /DialogControls/1 item s:unlimited", "0x00000000 o:/DialogControl/3"},
        {"get /DialogControls/1 item p:No%20such%20control", "0x80004005 []"},
    };
    for (const QStringList &s : options)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    const QString before = ask("get /DialogControl/1 Check");
    ASSERT_TRUE(before == "0x00000000 b:0" || before == "0x00000000 b:1") << before.toStdString();
    const int wanted = before.endsWith("b:0") ? 1 : 0;
    const QStringList values[] = {
        {QStringLiteral("put /DialogControl/1 Check b:%1").arg(wanted), "0x00000000 []"},
        {"get /DialogControl/1 Check", QStringLiteral("0x00000000 b:%1").arg(wanted)},
        {"put /DialogControl/3 Check b:0", "0x00000000 []"},
        {"put /DialogControl/2 Number i:3", "0x00000000 []"},
        {"get /DialogControl/2 Number", "0x00000000 i:3"},
        {"get /DialogControl/2 Text", "0x00000000 s:3"},
        // Drop-down lists of the Units page: an entry's text or the start of
        // one entry only (case ignored), as a Windows drop-down chooses;
        // anything else fails and leaves the choice as it was.
        {"put /Dialog/1 ActiveDialogPageIndex i:1", "0x00000000 []"},
        {"get /DialogControls/1 item p:Angle:", "0x00000000 o:/DialogControl/4"},
        {"get /DialogControls/1 item p:Small%20Sizes:", "0x00000000 o:/DialogControl/5"},
        {"put /DialogControl/4 Text s:[r", "0x00000000 []"},
        {"get /DialogControl/4 Text", "0x00000000 s:[rad]"},
        {"put /DialogControl/4 Text s:[GON]", "0x00000000 []"},
        {"get /DialogControl/4 Text", "0x00000000 s:[gon]"},
        {"put /DialogControl/4 Text s:[", "0x80070057 []"},
        {"put /DialogControl/4 Text s:[rad]x", "0x80070057 []"},
        {"put /DialogControl/4 Text s:", "0x80070057 []"},
        {"get /DialogControl/4 Text", "0x00000000 s:[gon]"},
        {"put /DialogControl/5 Text s:[c", "0x00000000 []"},
        {"put /DialogControl/5 Text s:[m", "0x80070057 []"},
        {"put /DialogControl/5 Number i:3", "0x80070057 []"},
        {"get /DialogControl/5 Text", "0x00000000 s:[cm]"},
        {"put /DialogControl/5 Text s:[m]", "0x00000000 []"},
        {"get /DialogControl/5 Text", "0x00000000 s:[m]"},
        // The Language page's list takes no text: refused, not its title set.
        {"put /Dialog/1 ActiveDialogPageIndex i:9", "0x00000000 []"},
        {"get /DialogControls/1 item p:Select%20a%20language%20from%20the%20list%20below", "0x00000000 o:/DialogControl/6"},
        {"put /DialogControl/6 Text s:English", "0x80004001 []"},
        {"put /DialogControl/6 Number i:1", "0x80004001 []"},
        {"call /Dialog/1 ExecuteButton s:Apply", "0x00000000 []"},
    };
    for (const QStringList &s : values)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();
    const Zy::RegKeys settings(Zy::String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    EXPECT_EQ(settings.queryDword(Zy::String(u"MaxScanSize")), std::optional<uint32_t>(3000000u));
    EXPECT_EQ(settings.queryDword(Zy::String(u"SaveModifiedScanPoints")), std::optional<uint32_t>(uint32_t(wanted)));
    EXPECT_EQ(settings.queryKey(Zy::String(u"AngleUnit")).toQString(), QStringLiteral("2"));

    // Closed, the dialog's wrapper fails; by the command's name a new
    // dialog opens, with a new wrapper. The main window closes the program.
    const QStringList reopen[] = {
        {"call /Dialog/1 Close", "0x00000000 []"},
        {"get /Dialog/1 X", "0x80004005 []"},
        {"get /DialogList/1 Count", "0x00000000 i:0"},
        {"call /MainWindow/1 ExecuteMenuCommand s:#Cmd:SettingsManager:Create b:1", "0x00000000 []"},
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/2"},
        {"call /Dialog/2 ExecuteButton s:Cancel", "0x00000000 []"},
        {"call /MainWindow/1 Close", "0x00000000 []"},
    };
    for (const QStringList &s : reopen)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000))) << "the program did not end";
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// The Options example of docs/automation.md, line by line as the page has
// it, on the fresh profile of this test: every answer is the one the page
// shows (only the instance named by "use" is the started program's), and
// the setting reaches the user's settings file.
TEST_F(AutomationProgram, OptionsExampleOfTheDocs)
{
    QFile page(QStringLiteral(ZY_DOCS_DIR "/automation.md"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("`AutomationProgram.OptionsExampleOfTheDocs`"));
    ASSERT_GE(at, 0) << "the page no longer names this test";
    const qsizetype open = text.indexOf(QStringLiteral("```\n"), at);
    const qsizetype close = text.indexOf(QStringLiteral("\n```"), open + 4);
    ASSERT_TRUE(open > 0 && close > open);
    const QStringList lines = text.mid(open + 4, close - open - 4).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    ASSERT_TRUE(lines.front().startsWith(QStringLiteral("use "))) << lines.front().toStdString();
    const Zy::RegKeys settings(Zy::String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_NE(settings.queryDword(Zy::String(u"SaveModifiedScanPoints")), std::optional<uint32_t>(1u))
        << "the profile is not fresh";

    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString instance = startAutomationProgram({"-Automation"});
    ASSERT_FALSE(HasFailure());
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("use "))) {
            EXPECT_EQ(ask(QStringLiteral("use ") + instance), "ok");
            continue;
        }
        const qsizetype arrow = line.indexOf(QStringLiteral(" -> "));
        ASSERT_GT(arrow, 0) << line.toStdString();
        const QString command = line.left(arrow).trimmed();
        EXPECT_EQ(ask(command), line.mid(arrow + 4).trimmed()) << command.toStdString();
    }
    EXPECT_EQ(settings.queryDword(Zy::String(u"SaveModifiedScanPoints")), std::optional<uint32_t>(1u));

    closeThroughTheBus();
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// File > Close with "Use Project Selector" ticked in Options (Scan Data) and
// no Flash player for the selector: the new empty workspace keeps its tree,
// the real box says why, and the setting goes off again.
TEST_F(AutomationProgram, FileCloseWithTheProjectSelectorOnKeepsTheTreeAndSaysWhy)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    m_env.insert("ZY_LOG_LEVEL", "4");
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    const QStringList steps[] = {
        {"get /Application MainWindow", "0x00000000 o:/MainWindow/1"},
        {"call /MainWindow/1 ExecuteMenuCommand s:Tools/Options b:1", "0x00000000 []"},
        {"get /Application Dialogs", "0x00000000 o:/DialogList/1"},
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/1"},
        {"put /Dialog/1 ActiveDialogPageIndex i:5", "0x00000000 []"},
        {"get /Dialog/1 DialogControls", "0x00000000 o:/DialogControls/1"},
        {"get /DialogControls/1 item p:Use%20Project%20Selector", "0x00000000 o:/DialogControl/1"},
        {"put /DialogControl/1 Check b:1", "0x00000000 []"},
        {"call /Dialog/1 ExecuteButton s:OK", "0x00000000 []"},
        {"call /MainWindow/1 ExecuteMenuCommand s:File/Close b:0", "0x00000000 []"},
    };
    for (const QStringList &s : steps)
        ASSERT_EQ(ask(s[0]), s[1]) << s[0].toStdString();
    QString out;
    const QString says = QStringLiteral("The project selector is not available. (error 188)");
    ASSERT_TRUE(zytest::waitFor([&] { return out.contains(says); }, 60000,
                                [&] { out += QString::fromUtf8(m_program.readAll()); }))
        << out.toStdString();
    EXPECT_EQ(zytest::typeKeyInto(m_program.processId(), XK_Return, 0, display.name(), 30000, "PLOVA"), 1);
    // The new workspace's tree stays.
    EXPECT_TRUE(out.contains("Workspace tree of a new workspace")) << out.toStdString();
    EXPECT_FALSE(workspaceTree().first.isEmpty());
    closeThroughTheBus();
    out += QString::fromUtf8(m_program.readAll());
    EXPECT_EQ(out.count(says), 1) << out.toStdString();
    const Zy::RegKeys settings(Zy::String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    EXPECT_EQ(settings.queryKey(Zy::String(u"UseProjectSelector")).toUtf8(), "0");
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// A second process finds the real program's frames and views on the demo
// workspace and moves them: the tree shows and selects a scan, its planar
// view opens from the scan's menu and looks at its whole picture, the
// 3-D and layout views take the camera, a view point made through the
// view's context menu is activated, and a Flash view is of no known type.
TEST_F(AutomationProgram, ClientListsAndMovesFramesAndViews)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());

    auto value = [](const QString &answer) { return field(answer, 1).mid(2); };

    // The workspace tree among every view of the program.
    QString root;
    const QString tree = workspaceTree(root);
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";
    const QString scan = root + "/Scans/Scan000";
    const QStringList treeSteps[] = {
        {"get " + tree + " ViewerType", "0x00000000 i:1"},
        {"call " + tree + " ExpandItem " + encoded(root + "/No such object") + " b:0", "0x80004005 []"},
        {"call " + tree + " LookAt " + encoded(root + "/No such object"), "0x80004005 []"},
        {"call " + tree + " CollapseItem " + encoded(root + "/Scans") + " b:1", "0x00000000 []"},
        {"call " + tree + " LookAt " + encoded(scan), "0x00000000 []"},
        {"call " + tree + " LocateObject " + encoded(root + "/No such object"), "0x80004005 []"},
        {"get " + tree + " Frame", "0x80004005 []"}, // docked, in no child frame
    };
    for (const QStringList &s : treeSteps)
        EXPECT_EQ(ask(s[0]).toStdString(), s[1].toStdString()) << s[0].toStdString();

    // The planar view of the selected scan: its frame, its view, LookAt.
    const QStringList planar[] = {
        {"get /Application MainWindow", "0x00000000 o:/MainWindow/1"},
        {"call " + tree + " ExecuteContextMenuCommand " + encoded(scan) + " s:#Cmd:View2d:Create b:1", "0x00000000 []"},
        {"get /MainWindow/1 Frames", "0x00000000 o:/FrameList/1"},
        {"get /FrameList/1 Count", "0x00000000 i:1"},
        {"get /FrameList/1 item i:0", "0x00000000 o:/Frame/1"},
        {"get /FrameList/1 item i:1", "0x80070057 []"},
        {"get /FrameList/1 item i:-1", "0x80070057 []"},
        {"get /Frame/1 Views", "0x00000000 o:/ViewList/2"},
        {"get /ViewList/2 Count", "0x00000000 i:1"},
        {"get /ViewList/2 item i:0", "0x00000000 o:/View2d/1"},
        {"get /View2d/1 ViewerType", "0x00000000 i:2"},
        {"get /View2d/1 Frame", "0x00000000 o:/Frame/1"},
        {"call /View2d/1 LookAt i:0 i:0 i:719 i:359", "0x00000000 []"},
        {"call /View2d/1 LookAt i:0 i:0 i:720 i:360", "0x80004005 []"},
        {"call /View2d/1 LookAt i:10 i:10 i:10 i:20", "0x80004005 []"},
        // A planar view brings 2-D objects of its scan into view, not the scan.
        {"call /Frame/1 LocateObject " + encoded(scan), "0x80004005 []"},
        {"call /Frame/1 LocateObject " + encoded(root + "/No such object"), "0x80004005 []"},
        {"call " + tree + " LocateObject " + encoded(scan), "0x00000000 []"},
    };
    for (const QStringList &s : planar)
        EXPECT_EQ(ask(s[0]).toStdString(), s[1].toStdString()) << s[0].toStdString();
    EXPECT_TRUE(ask("get /View2d/1 ObjectPath").endsWith("/Scans/Scan000"));
    EXPECT_TRUE(ask("get /Frame/1 ObjectPath").endsWith("/Scans/Scan000"));

    // A 3-D view, a layout view and a Flash view, each in a frame of its own.
    for (const char *command : {"Plova:View3d", "Plova:Layout3d", "Plova:ViewSiteSelection"})
        EXPECT_EQ(ask(QStringLiteral("call /MainWindow/1 ExecuteMenuCommand s:#Cmd:%1 b:1").arg(command)), "0x00000000 []")
            << command;
    const QStringList frames = items("/FrameList/1");
    ASSERT_EQ(frames.size(), 4) << frames.join(' ').toStdString();
    QStringList kinds;
    for (const QString &f : frames) {
        const QString list = value(ask("get " + f.mid(2) + " Views"));
        const QStringList views = items(list);
        ASSERT_EQ(views.size(), 1) << f.toStdString();
        kinds << views.front() + " " + field(ask("get " + views.front().mid(2) + " ViewerType"), 1);
    }
    EXPECT_EQ(kinds.join(" | ").toStdString(), QStringList({"o:/View2d/1 i:2", "o:/View3d/1 i:3", "o:/View3d/2 i:3", "o:/View/1 i:-1"}).join(" | ").toStdString());

    const QStringList cameras[] = {
        {"call " + frames[1].mid(2) + " LocateObject " + encoded(scan), "0x00000000 []"},
        {"call /View3d/1 LocateObject " + encoded(scan), "0x00000000 []"},
        {"call /View3d/1 LookAt d:1 d:2 d:3 d:1 d:2 d:3", "0x00000000 []"},
        {"call /View3d/2 LookAt d:1 d:2 d:30 d:5 d:6 d:0", "0x00000000 []"},
        {"call /View/1 ExecuteContextMenuCommand s: s:#Cmd:View3d:CreateViewpoint b:1", "0x80004001 []"},
        {"call /View/1 ScreenshotContextMenu s: s:", "0x80004001 []"},
        {"call /View3d/1 ScreenshotContextMenu s: s:", "0x00000000 o:/Screenshot/1"},
        {"call /Screenshot/1 ScreenshotToClipboard b:0", "0x00000000 []"},
        // A view point made as the user makes one, named in the dialog.
        {"call /View3d/1 ActivateViewpoint s:Automation", "0x80004005 []"},
        {"call /View3d/1 ExecuteContextMenuCommand s: s:#Cmd:View3d:CreateViewpoint b:0", "0x00000000 []"},
    };
    for (const QStringList &s : cameras)
        EXPECT_EQ(ask(s[0]).toStdString(), s[1].toStdString()) << s[0].toStdString();
    ASSERT_EQ(ask("get /Application Dialogs"), "0x00000000 o:/DialogList/1");
    QString count;
    for (int i = 0; i < 200 && count != "0x00000000 i:1"; ++i)
        count = ask("get /DialogList/1 Count");
    ASSERT_EQ(count, "0x00000000 i:1") << "the view point dialog did not open";
    const QStringList viewpoint[] = {
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/1"},
        {"get /Dialog/1 ContextKey", "0x00000000 s:DlgCreateViewPoint"},
        {"get /Dialog/1 DialogControls", "0x00000000 o:/DialogControls/1"},
        {"get /DialogControls/1 item s:Name:", "0x00000000 o:/DialogControl/1"},
        {"put /DialogControl/1 Text s:Automation", "0x00000000 []"},
        {"call /Dialog/1 ExecuteButton s:OK", "0x00000000 []"},
        {"call /View3d/1 ActivateViewpoint s:Automation", "0x00000000 []"},
        {"call /View3d/1 ActivateViewpoint s:0", "0x00000000 []"},
        {"call /View3d/1 ActivateViewpoint s:99", "0x80004005 []"},
        {"call /View3d/2 ActivateViewpoint s:Automation", "0x80004005 []"},
    };
    for (const QStringList &s : viewpoint)
        EXPECT_EQ(ask(s[0]).toStdString(), s[1].toStdString()) << s[0].toStdString();

    // A closed frame: its wrappers fail, the list leaves it out.
    const QStringList closing[] = {
        {"call /Frame/1 Close", "0x00000000 []"},
        {"get /Frame/1 ObjectPath", "0x80004005 []"},
        {"get /View2d/1 ViewerType", "0x80004005 []"},
        {"get /FrameList/1 Count", "0x00000000 i:3"},
        {"get /ViewList/2 Count", "0x80004005 []"},
    };
    for (const QStringList &s : closing)
        EXPECT_EQ(ask(s[0]).toStdString(), s[1].toStdString()) << s[0].toStdString();

    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000)));
}

// A context-menu command that fails while the client waits for it answers
// E_FAIL, and the user is told in one box of the program's, when it ends:
// the planar view of a scan whose point file is gone.
TEST_F(AutomationProgram, ContextMenuCommandThatFailsSaysSoToTheClientAndTheUser)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    ASSERT_TRUE(QFile::remove(path("Scan000.kvs")));
    startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    QString root;
    const QString tree = workspaceTree(root);
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";
    const QString scan = encoded(root + "/Scans/Scan000");

    QString out;
    const QString box = QStringLiteral("MessageBox \"PLOVA\": ");
    EXPECT_EQ(ask("call " + tree + " ExecuteContextMenuCommand " + scan + " p:View/Planar%20View b:1"), "0x80004005 []");
    ASSERT_TRUE(programSays(out, box)) << out.toStdString();
    EXPECT_TRUE(out.mid(out.indexOf(box)).contains("Scan000")) << out.toStdString();

    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000)));
    out += QString::fromUtf8(m_program.readAll());
    EXPECT_EQ(out.count(box), 1) << "one failure, one box\n" << out.toStdString();
    EXPECT_FALSE(out.contains("MessageBox notice (repeated")) << "one failure, told again in its box\n" << out.toStdString();
}

// The spin boxes of a filter's dialog, opened from the scan's menu, take a
// number or a text as the user would type it: the dialog shows it, and the
// filter works with it (and remembers it). A value the field cannot show
// (outside its range, more decimals than it has) is refused and changes
// nothing.
TEST_F(AutomationProgram, SpinBoxesOfAFiltersDialogTakeWhatTheFieldCanShow)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    QString root;
    const QString tree = workspaceTree(root);
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";

    const QString stray = "call " + tree + " ExecuteContextMenuCommand " + encoded(root + "/Scans/Scan000")
                          + " p:Operations/Filter/Stray b:0";
    ASSERT_EQ(ask(stray), "0x00000000 []");
    ASSERT_EQ(ask("get /Application Dialogs"), "0x00000000 o:/DialogList/1");
    QString count;
    for (int i = 0; i < 200 && count != "0x00000000 i:1"; ++i)
        count = ask("get /DialogList/1 Count");
    ASSERT_EQ(count, "0x00000000 i:1") << "the filter's dialog did not open";
    const QStringList steps[] = {
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/1"},
        {"get /Dialog/1 ContextKey", "0x00000000 s:DlgFilterStray"},
        {"get /Dialog/1 DialogControls", "0x00000000 o:/DialogControls/1"},
        {"get /DialogControls/1 item p:Neighbourhood%20(cells):", "0x00000000 o:/DialogControl/1"},
        {"get /DialogControls/1 item p:Range%20difference%20(m):", "0x00000000 o:/DialogControl/2"},
        // the grid: 3 .. 15, whole numbers
        {"put /DialogControl/1 Number i:7", "0x00000000 []"},
        {"get /DialogControl/1 Number", "0x00000000 i:7"},
        {"get /DialogControl/1 Text", "0x00000000 s:7"},
        {"put /DialogControl/1 Number i:50", "0x80070057 []"},
        {"put /DialogControl/1 Text s:2", "0x80070057 []"},
        {"put /DialogControl/1 Text s:7.5", "0x80070057 []"},
        {"put /DialogControl/1 Text s:seven", "0x80070057 []"},
        {"get /DialogControl/1 Text", "0x00000000 s:7"},
        {"put /DialogControl/1 Text s:9", "0x00000000 []"},
        {"get /DialogControl/1 Number", "0x00000000 i:9"},
        // the range difference: 0 .. 10 m, three decimals
        {"put /DialogControl/2 Text s:0.25", "0x00000000 []"},
        {"get /DialogControl/2 Text", "0x00000000 s:0.250"},
        {"get /DialogControl/2 Number", "0x80004005 []"},
        {"put /DialogControl/2 Text s:0.0001", "0x80070057 []"},
        {"put /DialogControl/2 Number i:11", "0x80070057 []"},
        {"get /DialogControl/2 Text", "0x00000000 s:0.250"},
        {"put /DialogControl/2 Number i:2", "0x00000000 []"},
        {"get /DialogControl/2 Text", "0x00000000 s:2.000"},
        {"get /DialogControl/2 Number", "0x00000000 i:2"},
        {"call /Dialog/1 ExecuteButton s:OK", "0x00000000 []"},
    };
    for (const QStringList &s : steps)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    // The filter ran with the values of the dialog, which it remembers for
    // the next time.
    const Zy::RegKeys filters(Zy::String(u"Software\\Dorv\\PLOVA\\Settings\\ScanPointFilters"), Zy::HKEY_CURRENT_USER);
    EXPECT_EQ(filters.queryKey(Zy::String(u"StrayGridSize")).toQString(), QStringLiteral("9"));
    EXPECT_EQ(filters.queryKey(Zy::String(u"StrayRangeDifference")).toQString(), QStringLiteral("2"));
    ASSERT_EQ(ask(stray), "0x00000000 []");
    count.clear();
    for (int i = 0; i < 200 && count != "0x00000000 i:1"; ++i)
        count = ask("get /DialogList/1 Count");
    ASSERT_EQ(count, "0x00000000 i:1") << "the filter's dialog did not open again";
    const QStringList again[] = {
        {"get /DialogList/1 item i:0", "0x00000000 o:/Dialog/2"},
        {"get /Dialog/2 DialogControls", "0x00000000 o:/DialogControls/2"},
        {"get /DialogControls/2 item p:Neighbourhood%20(cells):", "0x00000000 o:/DialogControl/3"},
        {"get /DialogControl/3 Number", "0x00000000 i:9"},
        {"call /Dialog/2 ExecuteButton s:Cancel", "0x00000000 []"},
    };
    for (const QStringList &s : again)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000)));
}

// Pictures through the clipboard of the program's display, read by the client
// under the same display: a 3-D view as it is on the screen, a window partly
// off screen, a main-menu drop-down with its margin, and the desktop, which
// shows the program's windows but never the client's own.
TEST_F(AutomationProgram, ScreenshotsReachTheClipboardOfTheDisplay)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    const QString instance = startAutomationProgram({workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
    const QString shot = path("shot.png"), screen = path("screen.png");
    auto number = [&](const QString &get) { return field(ask(get), 1).mid(2).toInt(); };

    const QStringList place[] = {
        {"get /Application MainWindow", "0x00000000 o:/MainWindow/1"},
        {"put /MainWindow/1 WindowState i:0", "0x00000000 []"},
        {"put /MainWindow/1 X i:40", "0x00000000 []"},
        {"put /MainWindow/1 Y i:30", "0x00000000 []"},
        {"put /MainWindow/1 Width i:1200", "0x00000000 []"},
        {"put /MainWindow/1 Height i:760", "0x00000000 []"},
        {"call /MainWindow/1 ExecuteMenuCommand p:View/3D%20View b:1", "0x00000000 []"},
    };
    for (const QStringList &s : place)
        ASSERT_EQ(ask(s[0]), s[1]) << s[0].toStdString();

    // The workspace area, in the picture of the main window: the 3-D view
    // fills it once its points are drawn.
    const QPoint origin(number("get /MainWindow/1 X"), number("get /MainWindow/1 Y"));
    const QRect area(QPoint(number("get /MainWindow/1 ClientX"), number("get /MainWindow/1 ClientY")) - origin,
                     QSize(number("get /MainWindow/1 ClientWidth"), number("get /MainWindow/1 ClientHeight")));
    ASSERT_FALSE(area.isEmpty());
    // Points arrive in the background: pictures are taken until two in a
    // row show the scan alike.
    QImage picture, before;
    QElapsedTimer t;
    t.start();
    do {
        before = picture;
        ASSERT_EQ(ask("call /MainWindow/1 ScreenshotToClipboard b:0"), "0x00000000 []");
        ASSERT_EQ(ask("clipboard " + shot), "1200 760");
        picture = QImage(shot).convertToFormat(QImage::Format_RGB32).copy(area);
    } while ((coloursIn(picture, picture.rect()) < 40 || picture != before) && t.elapsed() < 120000);
    EXPECT_GE(coloursIn(picture, picture.rect()), 40) << "the scan is not in the picture";
    EXPECT_EQ(picture, before) << "the view did not settle";
    picture.save(binDir() + "/automation-3d-view-shot.png"); // the view as the client got it
    // What the screen shows there is what the client was handed.
    ASSERT_EQ(ask("screen " + screen), "1600 1200");
    const QImage onScreen = QImage(screen).convertToFormat(QImage::Format_RGB32);
    const double same = alike(picture, QPoint(0, 0), onScreen, origin + area.topLeft(), area.size());
    EXPECT_GT(same, 0.95);
    if (same <= 0.95) { // kept for a look
        picture.save(binDir() + "/automation-view-shot.png");
        onScreen.save(binDir() + "/automation-view-screen.png");
    }

    // Off screen by 8 pixels up and left: 16 pixels smaller each way.
    for (const char *s : {"put /MainWindow/1 X i:-8", "put /MainWindow/1 Y i:-8"})
        ASSERT_EQ(ask(s), "0x00000000 []");
    ASSERT_EQ(number("get /MainWindow/1 X"), -8);
    EXPECT_EQ(ask("call /MainWindow/1 ScreenshotToClipboard b:0"), "0x00000000 []");
    EXPECT_EQ(ask("clipboard " + shot), "1184 744");
    for (const char *s : {"put /MainWindow/1 X i:40", "put /MainWindow/1 Y i:30"})
        ASSERT_EQ(ask(s), "0x00000000 []");

    // The File drop-down with its margin; the path is used at the picture.
    const QStringList menus[] = {
        {"call /MainWindow/1 ScreenshotMenu s:File", "0x00000000 o:/Screenshot/1"},
        {"call /Screenshot/1 ScreenshotToClipboard b:1", "0x80004001 []"},
        {"call /Screenshot/1 ScreenshotToClipboard b:0", "0x00000000 []"},
        {"call /MainWindow/1 ScreenshotMenu s:File/Open", "0x00000000 o:/Screenshot/2"},
        {"call /Screenshot/2 ScreenshotToClipboard b:0", "0x80004005 []"},
        {"call /MainWindow/1 ScreenshotMenu s:/", "0x00000000 o:/Screenshot/3"},
    };
    for (const QStringList &s : menus)
        EXPECT_EQ(ask(s[0]), s[1]) << s[0].toStdString();
    ASSERT_EQ(ask("call /Screenshot/1 ScreenshotToClipboard b:0"), "0x00000000 []");
    ASSERT_NE(ask("clipboard " + shot), "none");
    const QImage menu = QImage(shot).convertToFormat(QImage::Format_RGB32);
    menu.save(binDir() + "/automation-menu-shot.png"); // the drop-down as the client got it
    ASSERT_GT(menu.width(), 6 + 20);
    ASSERT_GT(menu.height(), 6 + 20);
    // Three cyan pixels on every side, then the menu on every side.
    auto cyanLine = [&](QPoint from, QPoint step, int n) {
        for (int i = 0; i < n; ++i)
            if (menu.pixel(from + i * step) != qRgb(0, 255, 255))
                return false;
        return true;
    };
    const int w = menu.width(), h = menu.height();
    for (int m = 0; m < 3; ++m) {
        EXPECT_TRUE(cyanLine({0, m}, {1, 0}, w) && cyanLine({0, h - 1 - m}, {1, 0}, w)) << m;
        EXPECT_TRUE(cyanLine({m, 0}, {0, 1}, h) && cyanLine({w - 1 - m, 0}, {0, 1}, h)) << m;
    }
    EXPECT_FALSE(cyanLine({3, 3}, {1, 0}, w - 6) || cyanLine({3, h - 4}, {1, 0}, w - 6));
    EXPECT_FALSE(cyanLine({3, 3}, {0, 1}, h - 6) || cyanLine({w - 4, 3}, {0, 1}, h - 6));
    for (const char *s : {"release /Screenshot/1", "release /Screenshot/2", "release /Screenshot/3"})
        EXPECT_EQ(ask(s), "0x00000000 u:0");

    // The desktop: the client's own window is on the screen, not in the
    // program's picture of it.
    ASSERT_EQ(ask("window 1300 900 200 200 ff00ff"), "ok");
    ASSERT_EQ(ask("screen " + screen), "1600 1200");
    const QImage screen2 = QImage(screen).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen2.pixel(1400, 1000), qRgb(255, 0, 255));
    EXPECT_EQ(ask("call /Application ScreenshotToClipboard b:0"), "0x00000000 []");
    ASSERT_EQ(ask("clipboard " + shot), "1600 1200");
    const QImage desktop = QImage(shot).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(desktop.pixel(1400, 1000), qRgb(0, 0, 0));
    EXPECT_GT(alike(desktop, origin, screen2, origin, QSize(1200, 760)), 0.95);

    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
    ::kill(pid_t(m_program.processId()), SIGTERM);
    EXPECT_TRUE(m_program.waitForFinished(zytest::scaledBound(60000)));
}

// An -Automation start is the user's program: a later start with a file
// hands the file over to it, which opens it.
TEST_F(AutomationProgram, AutomationStartTakesTheFileOfALaterStart)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    m_env.insert("ZY_LOG_LEVEL", "4");
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    startAutomationProgram({"-Automation"});
    ASSERT_FALSE(HasFailure());
    QString out;
    ASSERT_TRUE(programSays(out, "Start-up complete")) << out.toStdString();

    QProcess later;
    later.setProcessEnvironment(m_env);
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(binDir() + "/ZyPlova", {workspace});
    ASSERT_TRUE(later.waitForFinished(zytest::scaledBound(60000)));
    const QString said = QString::fromUtf8(later.readAll());
    EXPECT_EQ(later.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("Handed " + workspace + " over")) << said.toStdString();
    EXPECT_FALSE(said.contains("Start-up complete")) << said.toStdString();
    EXPECT_TRUE(programSays(out, "Workspace tree of " + workspace)) << out.toStdString();

    EXPECT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
    closeThroughTheBus();
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// An -Automation start registers with the SD-card detector (tools/fake-detector
// speaking the detector's blocks): a card the detector reports reaches Tools >
// Scanner Administration, read through the bus as the card's row of the
// administration tree; at its end the program unregisters.
TEST_F(AutomationProgram, AutomationStartListsTheDetectorsCardInScannerAdministration)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    m_env.insert("ZY_LOG_LEVEL", "4");
    const QString card = path("Unit7");
    ASSERT_TRUE(QDir().mkpath(card + "/Scans"));
    QFile scan(card + "/Scans/north.kvs");
    ASSERT_TRUE(scan.open(QIODevice::WriteOnly));
    scan.write("bytes");
    scan.close();
    QProcess detector;
    detector.setProcessEnvironment(m_env);
    detector.setProcessChannelMode(QProcess::MergedChannels);
    detector.start(binDir() + "/fake-detector");
    ASSERT_TRUE(detector.waitForStarted());
    QString said, out;
    ASSERT_TRUE(says(detector, said, "fake-detector: ready")) << said.toStdString();

    startAutomationProgram({"-Automation"});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(says(detector, said, "registered ")) << said.toStdString();
    detector.write(("notify 3 " + card + "\n").toUtf8());
    ASSERT_TRUE(says(detector, said, "sent ")) << said.toStdString();
    EXPECT_TRUE(said.contains(" accepted 1")) << said.toStdString();

    ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Tools/Scanner%20Administration b:1"), "0x00000000 []");
    EXPECT_TRUE(programSays(out, "'Unit7' shows 0 projects, 0 snapshots, 1 scans.")) << out.toStdString();
    QString tree;
    for (const QString &v : views())
        if (v.startsWith("o:/ViewTree/")
            && ask("get " + v.mid(2) + " ObjectPath") == "0x00000000 s:Scanner Administration")
            tree = v.mid(2);
    ASSERT_FALSE(tree.isEmpty()) << views().join(' ').toStdString();
    EXPECT_EQ(ask("call " + tree + " ExpandItem " + encoded("Scanner Administration/Unit7") + " b:0"), "0x00000000 []");
    EXPECT_EQ(ask("call " + tree + " ExpandItem " + encoded("Scanner Administration/Unit8") + " b:0"), "0x80004005 []");

    closeThroughTheBus();
    EXPECT_TRUE(says(detector, said, "unregistered ")) << said.toStdString();
    detector.write("quit\n");
    EXPECT_TRUE(detector.waitForFinished(zytest::scaledBound(30000)));
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

// View > Overview Map over a 3-D view, on the screen the tests use and on a
// small one: the map's pane is titled "Overview Map" (read as a screen reader
// reads it), the main window stays within the screen, and once the program
// says the map is drawn the whole site shows in the pane, its map clear of
// the pane's sides.
TEST_F(AutomationProgram, OverviewMapIsTitledAndShowsTheWholeSiteWithinTheScreen)
{
    const QString workspace = path("site.kvw");
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(workspace));
    m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    m_env.insert("ZY_LOG_LEVEL", "4");
    const struct {
        const char *screen;
        QRect area;
    } screens[] = {{"1600x1200x24", QRect(0, 0, 1600, 1200)}, {"1024x768x24", QRect(0, 0, 1024, 768)}};
    for (const auto &c : screens) {
        SCOPED_TRACE(c.screen);
        zytest::PrivateDisplay display;
        ASSERT_NO_FATAL_FAILURE(useDisplay(display, c.screen));
        const QString instance = startAutomationProgram({workspace, "-Automation"});
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
        // The screen reader reads the menu item once before the map opens.
        zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
        QStringList texts;
        ASSERT_TRUE(zytest::waitFor([&] {
            texts = screenReader.names(QStringLiteral("ZyPlova"));
            return texts.contains(QStringLiteral("Structure"));
        }, 60000)) << texts.join(" | ").toStdString();
        const qsizetype before = texts.count(QStringLiteral("Overview Map"));
        ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:View/3D%20View b:1"), "0x00000000 []");
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:View/Overview%20Map b:1"), "0x00000000 []");
        QString out;
        ASSERT_TRUE(programSays(out, "Overview map drawn in its pane")) << out.toStdString();
        EXPECT_TRUE(zytest::waitFor([&] {
            texts = screenReader.names(QStringLiteral("ZyPlova"));
            return texts.count(QStringLiteral("Overview Map")) == before + 1;
        }, 60000)) << texts.join(" | ").toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Initializing View..."))) << texts.join(" | ").toStdString();

        // Every window of the program, as the X server places it, lies on the screen.
        const int windows = zytest::forEachWindowOf(m_program.processId(), [&](Display *dpy, Window w) {
            XWindowAttributes a {};
            Window child = 0;
            int x = 0, y = 0;
            ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
            ASSERT_TRUE(XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child));
            const QRect frame(x - a.border_width, y - a.border_width, a.width + 2 * a.border_width,
                              a.height + 2 * a.border_width);
            EXPECT_TRUE(c.area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                                << frame.height();
        }, display.name());
        EXPECT_GE(windows, 1);

        auto number = [&](const QString &get) { return field(ask(get), 1).mid(2).toInt(); };
        const QRect window(number("get /MainWindow/1 X"), number("get /MainWindow/1 Y"),
                           number("get /MainWindow/1 Width"), number("get /MainWindow/1 Height"));
        // The map's pane is docked right of the 3-D view's frame. Its map
        // window is the dark run across the row below its buttons; the site
        // between the rows of buttons must lie inside it, clear of its sides,
        // across most of it.
        QString frame3d;
        for (const QString &v : views())
            if (v.startsWith("o:/View3d/") && ask("get " + v.mid(2) + " ViewerType") == "0x00000000 i:-1")
                frame3d = v.mid(2);
        ASSERT_FALSE(frame3d.isEmpty()) << views().join(' ').toStdString();
        // (A frame's client place is told in screen coordinates.)
        const int paneLeft = number("get " + frame3d + " ClientX") + number("get " + frame3d + " ClientWidth");
        const int paneTop = number("get " + frame3d + " ClientY");
        const int paneBottom = paneTop + number("get " + frame3d + " ClientHeight");
        const int paneRight = window.right();
        ASSERT_GT(paneRight - paneLeft, 100) << paneLeft << " " << paneRight;
        const QString screen = path("screen.png");
        ASSERT_EQ(ask("screen " + screen), QStringLiteral("%1 %2").arg(c.area.width()).arg(c.area.height()));
        const QImage image(screen);
        auto brightness = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
        int a = 0, b = 0;
        for (int x = paneLeft, run = 0; x <= paneRight; ++x) {
            run = brightness(image.pixel(x, paneTop + 90)) < 250 ? run + 1 : 0;
            if (run > b - a)
                a = x - run + 1, b = x;
        }
        int left = b, right = a, edge = 0;
        for (int y = paneTop + 100; y < paneBottom - 60; ++y)
            for (int x = a; x <= b; ++x)
                if (brightness(image.pixel(x, y)) > 300) {
                    left = std::min(left, x), right = std::max(right, x);
                    edge += x <= a + 1 || x >= b - 1;
                }
        EXPECT_GT(b - a, 100);
        EXPECT_TRUE(right - left > (b - a) / 2 && edge == 0)
            << "the map spans " << left - a << ".." << right - a << " of a map window " << b - a + 1 << " wide; "
            << edge << " of its pixels at the window's sides";

        closeThroughTheBus();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
    }
}

// Tools > Scanner Administration hides the main toolbar while its pane is
// shown; leaving it as a user does (the same menu item closes the pane, or
// File > New) gives the toolbar back. Read from outside as the user reads
// it: View > Toolbars, whose check marks are the toolbars shown.
TEST_F(AutomationProgram, ScannerAdministrationLeftGivesTheMainToolbarBack)
{
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    const QString instance = startAutomationProgram({"-Automation"});
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
    ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
    ASSERT_EQ(ask("call /MainWindow/1 ScreenshotMenu p:View/Toolbars"), "0x00000000 o:/Screenshot/1");
    const QString file = path("toolbars.png");
    auto toolbars = [&] {
        if (ask("call /Screenshot/1 ScreenshotToClipboard b:0") != "0x00000000 []" || ask("clipboard " + file) == "none")
            return QImage();
        return QImage(file);
    };
    // Until the menu shows (or no longer shows) `marks`; the toolbars follow
    // the pane at the program's next turn.
    auto marksBecome = [&](const QImage &marks, bool equal) {
        QElapsedTimer t;
        t.start();
        QImage now = toolbars();
        while ((now == marks) != equal && !t.hasExpired(zytest::scaledBound(30000)))
            now = toolbars();
        return now == marks;
    };
    const QImage start = toolbars();
    ASSERT_FALSE(start.isNull());

    const QString admin = "call /MainWindow/1 ExecuteMenuCommand p:Tools/Scanner%20Administration b:1";
    const QString fileNew = "call /MainWindow/1 ExecuteMenuCommand p:File/New b:1";
    for (const QString &leave : {admin, fileNew}) {
        SCOPED_TRACE(leave.toStdString());
        ASSERT_EQ(ask(admin), "0x00000000 []");
        ASSERT_FALSE(marksBecome(start, false)) << "the administration did not hide the main toolbar";
        ASSERT_EQ(ask(leave), "0x00000000 []");
        EXPECT_TRUE(marksBecome(start, true)) << "the toolbars did not come back";
    }

    closeThroughTheBus();
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));
}

namespace {

// The program on a display of the test's own (keys are typed into its boxes
// and views, the pointer drags in them) with the workspace "site": what a
// change shows (the "*" of the title) and what a save by the close question
// keeps (the program started again on the saved file).
class WorkspaceProgram : public AutomationProgram
{
protected:
    void SetUp() override
    {
        AutomationProgram::SetUp();
        m_env.insert("ZY_LOG_LEVEL", "4");
        m_workspace = path("site.kvw");
    }
    // A failed test shows what the program said last, or its sanitizer's
    // report (a program the sanitizer halted answers the bus no more).
    void TearDown() override
    {
        if (HasFailure()) {
            readOutput();
            static const QRegularExpression report(QStringLiteral("(WARNING|ERROR): \\w+Sanitizer"));
            const qsizetype at = m_out.indexOf(report);
            std::fprintf(stderr, "The program's output, %s:\n%s\n", at >= 0 ? "its sanitizer report" : "its end",
                         qPrintable(at >= 0 ? m_out.mid(at, 30000) : m_out.right(6000)));
        }
        AutomationProgram::TearDown();
    }
    void useOwnDisplay() { ASSERT_NO_FATAL_FAILURE(useDisplay(m_display)); }
    // The program on the workspace; its main window is /MainWindow/1, its
    // workspace tree `m_tree`, the path of its root `m_root`.
    void startOnTheWorkspace()
    {
        startAutomationProgram({m_workspace, "-Automation"});
        ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
        m_tree = workspaceTree(m_root);
        ASSERT_FALSE(m_tree.isEmpty()) << "no workspace tree among the views";
    }
    void readOutput() { m_out += QString::fromUtf8(m_program.readAll()); }
    QString title() const { return zytest::mainWindowTitle(m_program.processId(), m_display.name()); }
    // Waits until the title shows the workspace "site" modified (or not).
    bool titleShowsModified(bool modified)
    {
        const QString want = modified ? QStringLiteral("site* - ") : QStringLiteral("site - ");
        return zytest::waitFor([&] { return title().startsWith(want); }, 60000, [&] { readOutput(); });
    }
    // File > Close, the question answered "Yes" in its box as the user
    // does: the workspace is saved in place; then the program is ended.
    void closeSavingTheWorkspace()
    {
        const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
        const qsizetype asked = m_out.count(question);
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:File/Close b:0"), "0x00000000 []");
        ASSERT_TRUE(zytest::waitFor([&] { return m_out.count(question) > asked; }, 60000, [&] { readOutput(); }))
            << "no question at the close\n" << m_out.toStdString();
        ASSERT_EQ(zytest::typeKeyInto(m_program.processId(), XK_y, 0, m_display.name(), 30000, "PLOVA"), 1);
        ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains("Workspace saved to " + m_workspace); }, 60000,
                                    [&] { readOutput(); }))
            << m_out.toStdString();
        closeThroughTheBus();
        readOutput();
        EXPECT_EQ(m_out.count(question), asked + 1) << m_out.toStdString();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
    }
    // The program started again on the saved workspace.
    void reopen()
    {
        m_out.clear();
        startOnTheWorkspace();
    }
    // The model text the workspace file holds.
    QString storedModel() const
    {
        try {
            const std::unique_ptr<Zy::ZipArchive> archive = Zy::ZipArchive::fromFile(m_workspace.toStdString());
            return archive ? QString::fromStdString(archive->read(Zy::ModelStorage::kModelEntry)) : QString();
        } catch (const std::exception &) {
            return QString();
        }
    }
    // A view's place on the screen, as the pointer reaches it.
    QRect onScreen(const QString &view)
    {
        auto number = [&](const QString &request) { return field(ask(request), 1).mid(2).toInt(); };
        return QRect(number("get /MainWindow/1 ClientX") + number("get " + view + " ClientX"),
                     number("get /MainWindow/1 ClientY") + number("get " + view + " ClientY"),
                     number("get " + view + " ClientWidth"), number("get " + view + " ClientHeight"));
    }

    // Waits until the program shows one view of `kind` ("View2d", "View3d");
    // answers it (empty: none came).
    QString theOneView(const QString &kind)
    {
        QString view;
        zytest::waitFor([&] {
            const QStringList shown = views().filter("o:/" + kind + "/");
            view = shown.size() == 1 ? shown[0].mid(2) : QString();
            return !view.isEmpty();
        }, 60000, [&] { readOutput(); });
        return view;
    }
    // The demo's Scan000 in a planar view, in front with its whole picture
    // (720 x 360); answers the view.
    QString scanInAPlanarView()
    {
        EXPECT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(m_root + "/Scans/Scan000") +
                      " s:#Cmd:View2d:Create b:1"),
                  "0x00000000 []");
        const QString view = theOneView(QStringLiteral("View2d"));
        EXPECT_FALSE(view.isEmpty());
        EXPECT_EQ(ask("call " + view + " LookAt i:0 i:0 i:719 i:359"), "0x00000000 []");
        EXPECT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
        return view;
    }
    // Points of the middle of a planar view selected as the user selects
    // them: "Select Rectangle" of its menu and the pointer dragged over
    // `share` of the view's width and height.
    void selectPointsByDrag(const QString &view, double share = 0.1)
    {
        ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: p:Select%20Rectangle b:1"), "0x00000000 []");
        const QRect area = onScreen(view);
        const QPoint half(int(area.width() * share / 2), int(area.height() * share / 2));
        zytest::XTest input(m_display.name());
        ASSERT_TRUE(input.usable()) << "no XTest on the display";
        ASSERT_TRUE(input.drag(area.center() - half, area.center() + half));
    }
    // An object made of points of the planar `view` as the user makes it: a
    // sphere by Ctrl+Shift+S typed into the program's window or a mesh by
    // "Create Objects > Mesh" of the points' menu, of the points selected
    // first (pointsToUse); a pipe by the pipe tool, its two lines clicked
    // with the real pointer on the demo's pipe (made with --pipe), the fit's
    // values closed.
    enum class PointsRoad { SphereByKeys, MeshByMenu, PipeByTool };
    static QStringList demoOptions(PointsRoad road)
    {
        return road == PointsRoad::PipeByTool ? QStringList{QStringLiteral("--pipe")} : QStringList{};
    }
    // What comes before the object is made: the points selected, or the
    // pipe zoomed to.
    void pointsToUse(PointsRoad road, const QString &view)
    {
        if (road != PointsRoad::PipeByTool) {
            ASSERT_NO_FATAL_FAILURE(selectPointsByDrag(view));
            return;
        }
        // The pipe's axis is column 90, it stands over the middle row: this
        // puts it in the window's middle, 41 columns by 61 rows filling it.
        ASSERT_EQ(ask("call " + view + " LookAt i:70 i:150 i:110 i:210"), "0x00000000 []");
    }
    void makeOfSelectedPoints(PointsRoad road, const QString &view)
    {
        if (road == PointsRoad::PipeByTool) {
            // The tool of the measurement toolbar's "Fit Pipe", then a line
            // along the axis and one across the pipe, about its diameter
            // (25 columns) wide; each point a click.
            ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:ViewQuick:InteractivePipe b:1"),
                      "0x00000000 []");
            const QRect area = onScreen(view);
            const double cell = std::min(area.width() / 41.0, area.height() / 61.0);
            const QPoint mid = area.center(), along(0, int(20 * cell)), across(int(12 * cell), 0);
            zytest::XTest input(m_display.name());
            ASSERT_TRUE(input.usable()) << "no XTest on the display";
            for (const QPoint p : {mid - along, mid + along, mid - across, mid + across})
                ASSERT_TRUE(input.click(p));
            // The fit's values open beside the view; read, they are closed
            // with Escape (the pipe stays).
            ASSERT_NE(zytest::focusedWindowOf(m_program.processId(), m_display.name(), 60000, "Pipe Fit: Pipe Fit"), 0u)
                << "no values of the fit";
            ASSERT_TRUE(input.type(XK_Escape, {}));
            return;
        }
        if (road == PointsRoad::SphereByKeys) {
            zytest::XTest input(m_display.name());
            EXPECT_NE(zytest::focusedWindowOf(m_program.processId(), m_display.name()), 0u);
            EXPECT_TRUE(input.type(XK_s, {XK_Control_L, XK_Shift_L}));
        } else {
            EXPECT_EQ(ask("call " + view + " ExecuteContextMenuCommand s:#Points p:Create%20Objects/Mesh b:1"),
                      "0x00000000 []");
        }
    }
    // The measured points of a scan file (-1: unreadable, as while it is
    // written).
    static long long measuredPoints(const QString &file)
    {
        try {
            Zy::KvsReader r;
            r.open(file.toStdString());
            long long n = 0;
            for (std::size_t i = 0; i < r.lineCount(); ++i) {
                const Zy::KvsLine l = r.line(i);
                for (std::uint32_t k = 0; k < l.count; ++k)
                    n += l.xyz ? (l.xyz[3 * k] != 0 || l.xyz[3 * k + 1] != 0 || l.xyz[3 * k + 2] != 0)
                               : (l.distance && l.distance[k] != 0);
            }
            return n;
        } catch (const std::exception &) {
            return -1;
        }
    }

    zytest::PrivateDisplay m_display;
    QString m_workspace, m_out, m_tree, m_root;
};

// The objects of a stored model text, one "<class> <path>" each: the path
// of names from the root's down, nested as the text indents them.
QStringList storedObjects(const QString &model)
{
    static const QRegularExpression object(QStringLiteral("^( *)(\\w+) \"([^\"]*)\" \\{"));
    QStringList objects, names;
    for (const QString &line : model.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = object.match(line);
        if (!m.hasMatch())
            continue;
        names.resize(m.capturedLength(1) / 2);
        names << m.captured(3);
        objects << m.captured(2) + QLatin1Char(' ') + names.join(QLatin1Char('/'));
    }
    return objects;
}

// Those of `after` not in `before`.
QStringList added(const QStringList &before, const QStringList &after)
{
    QStringList out;
    for (const QString &o : after)
        if (!before.contains(o))
            out << o;
    return out;
}

// The objects of a stored model text not in `before`, less the pictures'
// folder that a workspace the program opened gets.
QStringList objectsMade(const QStringList &before, const QString &model)
{
    QStringList made = added(before, storedObjects(model));
    made.removeAll(QStringLiteral("Transform Workspace/Pictures"));
    return made;
}

// The program with the scanner plug-in connected to tools/fake-scanner, a
// process of its own that records its demo room slowly (a line every 300 ms,
// two minutes for the scan).
class ScannerProgram : public WorkspaceProgram
{
protected:
    void TearDown() override
    {
        if (m_scanner.state() != QProcess::NotRunning) {
            m_scanner.kill();
            m_scanner.waitForFinished();
        }
        WorkspaceProgram::TearDown();
    }
    // Starts the scanner and the program on the demo workspace "site", then
    // Scanner > Start Scan (grey until the scanner is connected) until a
    // scan file holds `lines` lines; the scanner sends a line every
    // `lineInterval` milliseconds.
    void startRecording(int lines, int lineInterval = 300, const QStringList &scannerArgs = {})
    {
        ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
        m_scanner.start(binDir() + "/fake-scanner",
                        QStringList {"--port", "0", "--line-interval", QString::number(lineInterval)} + scannerArgs);
        ASSERT_TRUE(m_scanner.waitForStarted());
        QByteArray said;
        while (!said.contains('\n') && m_scanner.waitForReadyRead(zytest::scaledBound(30000)))
            said += m_scanner.readAllStandardOutput();
        const QRegularExpressionMatch port = QRegularExpression(":(\\d+)\\s*$").match(QString::fromUtf8(said));
        ASSERT_TRUE(port.hasMatch()) << said.toStdString();
        const Zy::RegKeys key(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
        ASSERT_TRUE(key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
        ASSERT_TRUE(key.setDword(Zy::String(u"RemotePort"), port.captured(1).toUInt()));
        ASSERT_TRUE(key.setKey(Zy::String(u"OperationMode"), Zy::String(u"1")));
        ASSERT_TRUE(key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));
        ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
        ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
        const QDir scans(path("Scans"));
        const bool started = zytest::waitFor(
            [&] {
                const QFileInfoList files = scans.entryInfoList({"*.kvs"}, QDir::Files);
                if (!files.isEmpty()) {
                    m_file = files.front().absoluteFilePath();
                    return true;
                }
                ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Start%20Scan b:1");
                return false;
            },
            120000, [&] { readOutput(); });
        ASSERT_TRUE(started) << m_out.toStdString();
        m_name = QFileInfo(m_file).completeBaseName();
        ASSERT_TRUE(zytest::waitFor([&] { return linesIn(m_file) >= size_t(lines); }, 120000)) << linesIn(m_file);
    }
    // Lines a reader finds in the scan file (0: none yet, or unreadable).
    static size_t linesIn(const QString &file)
    {
        try {
            Zy::KvsReader r;
            r.open(file.toStdString());
            return r.lineCount();
        } catch (const std::exception &) {
            return 0;
        }
    }
    // Whether the scan file was closed as complete (with its index).
    static bool closedAsComplete(const QString &file)
    {
        try {
            Zy::KvsReader r;
            r.open(file.toStdString());
            return !r.recovered() && r.info().find("completed=1") != std::string::npos;
        } catch (const std::exception &) {
            return false;
        }
    }
    // Planar views that show `path`.
    int planarViewsOf(const QString &path)
    {
        int n = 0;
        for (const QString &v : views())
            if (v.startsWith("o:/View2d/") && ask("get " + v.mid(2) + " ObjectPath").endsWith(path))
                ++n;
        return n;
    }
    // The name under which the workspace file holds the scan recorded to
    // `m_name` (empty: it holds none).
    QString storedScanName() const
    {
        return QRegularExpression("PtSetObject \"([^\"]+)\" \\{\\s*file \"Scans/" +
                                  QRegularExpression::escape(m_name + ".kvs") + "\"")
            .match(storedModel())
            .captured(1);
    }

    QProcess m_scanner;
    QString m_file, m_name;
};

} // namespace

// The scanner lost in the middle of a scan (its process killed): at once,
// while the program runs on, the scan's file is closed as incomplete, its row
// in the workspace tree says so, and the user is told in a box.
TEST_F(ScannerProgram, AScanCutOffByALostScannerIsMarkedIncompleteAndTold)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(3));
    m_scanner.kill();
    ASSERT_TRUE(m_scanner.waitForFinished());
    const QString says = QStringLiteral("The connection to the scanner ended during the scan.");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(says); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    const QString marked = m_name + " (incomplete)";
    EXPECT_TRUE(m_out.contains("\"" + marked + "\"")) << m_out.toStdString();
    // the box itself, closed as the user does
    EXPECT_EQ(zytest::typeKeyInto(m_program.processId(), XK_Return, 0, m_display.name(), 30000, "ZyScanPlugin"), 1);

    Zy::KvsReader file;
    ASSERT_NO_THROW(file.open(m_file.toStdString()));
    EXPECT_FALSE(file.recovered()); // closed, with its index
    EXPECT_NE(file.info().find("completed=0"), std::string::npos) << file.info();
    EXPECT_GE(file.lineCount(), 3u);

    const auto [tree, root] = workspaceTree();
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";
    EXPECT_EQ(ask("call " + tree + " LookAt " + encoded(root + "/Scans/" + marked)), "0x00000000 []");
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

// Scanner > Select Scanner... in the middle of a scan, a new host typed
// (Tab, Tab: past the list of scanners and Refresh to the host; "localhost"
// for "127.0.0.1") and Enter: the connection is switched over, and the
// scanner hears "ScanStop (0)" before its connection ends (it would scan on).
// The scan's file is closed as incomplete and the user is told that the
// switch stopped the scan, not that the connection was lost.
TEST_F(ScannerProgram, ASwitchOfTheConnectionDuringAScanStopsTheScanAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(3, 300, {"--print-commands"}));
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Select%20Scanner b:0"), "0x00000000 []");
    const qint64 pid = m_program.processId();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(zytest::typeKeyInto(pid, XK_Tab, 0, m_display.name(), 30000, "Scanner Selection"), 1);
    ASSERT_TRUE(zytest::typeTextInto(pid, QStringLiteral("localhost"), m_display.name(), "Scanner Selection"));
    ASSERT_EQ(zytest::typeKeyInto(pid, XK_Return, 0, m_display.name(), 30000, "Scanner Selection"), 1);
    QByteArray heard;
    ASSERT_TRUE(zytest::waitFor([&] {
        heard += m_scanner.readAllStandardOutput();
        return heard.contains("fake-scanner: heard ScanStop (0)\n");
    }, 60000, [&] { m_scanner.waitForReadyRead(100); })) << heard.toStdString();
    const QString says = QStringLiteral("The scan was stopped: the connection to the scanner was switched off.");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(says); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    EXPECT_TRUE(m_out.contains("\"" + m_name + " (incomplete)\"")) << m_out.toStdString();
    EXPECT_FALSE(m_out.contains("The connection to the scanner ended during the scan.")) << m_out.toStdString();
    EXPECT_EQ(zytest::typeKeyInto(m_program.processId(), XK_Return, 0, m_display.name(), 30000, "ZyScanPlugin"), 1);

    Zy::KvsReader file;
    ASSERT_NO_THROW(file.open(m_file.toStdString()));
    EXPECT_FALSE(file.recovered()); // closed, with its index
    EXPECT_NE(file.info().find("completed=0"), std::string::npos) << file.info();
    EXPECT_GE(file.lineCount(), 3u);
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

// Scanner > Stop Scan, answered "No" in the real box ("keep the incomplete
// scan?"): the scan leaves the tree and its live planar view closes with it.
TEST_F(ScannerProgram, AStoppedScanDroppedTakesItsLivePlanarViewAlong)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(3));
    // the live view of the scan being recorded (its object is named uniquely
    // beside the demo's scans)
    QString scan;
    EXPECT_TRUE(zytest::waitFor([&] {
        for (const QString &v : views())
            if (const QString p = ask("get " + v.mid(2) + " ObjectPath"); v.startsWith("o:/View2d/") && p.contains("/Scans/"))
                scan = field(p, 1).mid(2);
        return !scan.isEmpty();
    }, 60000)) << m_out.toStdString();
    ASSERT_EQ(planarViewsOf(scan), 1);
    ASSERT_EQ(views().filter(QStringLiteral("o:/View2d/")).size(), 1);
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Stop%20Scan b:0"), "0x00000000 []");
    const QString question = QStringLiteral("The scan was stopped. Do you want to keep the incomplete scan?");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(question); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    EXPECT_EQ(zytest::typeKeyInto(m_program.processId(), XK_n, 0, m_display.name(), 30000, "PLOVA"), 1);
    const auto [tree, root] = workspaceTree();
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";
    EXPECT_TRUE(zytest::waitFor([&] {
        return ask("call " + tree + " LookAt " + encoded(scan)) == "0x80004005 []";
    }, 60000));
    // the view itself goes (a view left on the removed object answers no path)
    EXPECT_TRUE(zytest::waitFor([&] { return views().filter(QStringLiteral("o:/View2d/")).isEmpty(); }, 60000))
        << views().join(QLatin1Char(' ')).toStdString();
    // the lines recorded stay on disk
    EXPECT_GE(linesIn(m_file), 3u);
}

// Objects made from points of a planar view: of points selected with the
// rectangle selector dragged with the real pointer, a sphere by
// Ctrl+Shift+S and a mesh by "Create Objects > Mesh" of the points' menu; a
// pipe by the pipe tool's lines clicked on it. Each marks the workspace
// ("*"), the close question saves it, and the program started again on the
// workspace shows the object in its tree.
TEST_F(WorkspaceProgram, ObjectsMadeOfSelectedPointsMarkTheWorkspaceAndAreSaved)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    const struct
    {
        const char *road, *kinds; // the classes of the objects it adds, in the order stored
        PointsRoad make;
    } roads[] = {
        {"Ctrl+Shift+S", "Sphere", PointsRoad::SphereByKeys},
        {"Create Objects > Mesh", "Transform _3MeshFit", PointsRoad::MeshByMenu},
        {"the pipe tool", "Pipe PipeFitSVD", PointsRoad::PipeByTool},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace, demoOptions(r.make)));
        const QStringList before = storedObjects(storedModel());
        ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
        ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
        const QString view = scanInAPlanarView();
        ASSERT_FALSE(HasFailure());
        ASSERT_NO_FATAL_FAILURE(pointsToUse(r.make, view));
        ASSERT_NO_FATAL_FAILURE(makeOfSelectedPoints(r.make, view));
        EXPECT_TRUE(titleShowsModified(true)) << title().toStdString() << "\n" << m_out.toStdString();
        ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
        const QStringList made = objectsMade(before, storedModel());
        QStringList kinds;
        for (const QString &m : made)
            kinds << m.section(QLatin1Char(' '), 0, 0);
        ASSERT_EQ(kinds.join(QLatin1Char(' ')), QLatin1String(r.kinds)) << made.join(QLatin1Char('|')).toStdString();
        ASSERT_NO_FATAL_FAILURE(reopen());
        const QString path = m_root + QLatin1Char('/') + made.last().section(QLatin1Char(' '), 1, -1).section(QLatin1Char('/'), 1, -1);
        EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(path)), "0x00000000 []") << path.toStdString();
        closeThroughTheBus();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
    }
}

// Objects made of a scan's points (the three roads above) show in the
// workspace tree at once, as the user sees the tree: Scan000's row, without
// children before, gets its expander beside its label (the picture there
// changes, read from the screen), and a click of the real pointer on it opens the row on the new
// object's row (the screen reader reads one row more, named as the object
// the workspace then stores).
TEST_F(WorkspaceProgram, ObjectsMadeOfSelectedPointsShowInTheTreeAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    const struct
    {
        const char *road, *row; // the row it makes under the scan
        PointsRoad make;
    } roads[] = {
        {"Ctrl+Shift+S", "Sphere", PointsRoad::SphereByKeys},
        {"Create Objects > Mesh", "Mesh", PointsRoad::MeshByMenu},
        {"the pipe tool", "Pipe", PointsRoad::PipeByTool},
    };
    const QString shot = path("screen.png");
    const auto screen = [&] {
        EXPECT_EQ(ask("screen " + shot), "1600 1200");
        return QImage(shot).convertToFormat(QImage::Format_RGB32);
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace, demoOptions(r.make)));
        const QStringList stored = storedObjects(storedModel());
        m_out.clear();
        const QString instance = startAutomationProgram({m_workspace, "-Automation"});
        ASSERT_FALSE(instance.isEmpty());
        // (the objects a client reached are its own: the one on the display asks again)
        ASSERT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
        ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
        m_tree = workspaceTree(m_root);
        ASSERT_FALSE(m_tree.isEmpty());
        const QString view = scanInAPlanarView();
        ASSERT_FALSE(view.isEmpty());
        ASSERT_NO_FATAL_FAILURE(pointsToUse(r.make, view));

        zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
        QRect label;
        ASSERT_TRUE(zytest::waitFor([&] {
            label = screenReader.screenRectOf(QStringLiteral("ZyPlova"), QStringLiteral("Scan000"),
                                              QStringLiteral("tree item"));
            return !label.isEmpty();
        }, 60000, [&] { readOutput(); })) << "no tree row of Scan000";
        // The row, with the indentation left of it where an expander stands.
        const QRect branch = QRect(label.left() - 3 * label.height(), label.top(), label.width() + 3 * label.height(),
                                   label.height()).intersected(QRect(0, 0, 1600, 1200));
        const QImage before = screen().copy(branch);

        ASSERT_NO_FATAL_FAILURE(makeOfSelectedPoints(r.make, view));
        EXPECT_TRUE(titleShowsModified(true)) << title().toStdString() << "\n" << m_out.toStdString();
        QImage after;
        ASSERT_TRUE(zytest::waitFor([&] { return (after = screen().copy(branch)) != before; }, 60000,
                                    [&] { readOutput(); }))
            << "the scan's row shows no expander";
        // The expander is what changed: clicked in its middle.
        QRect changed;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (after.pixel(x, y) != before.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        EXPECT_LT(changed.right(), label.left() - branch.left()) << "the label changed, not its indentation";
        zytest::XTest input(m_display.name());
        ASSERT_TRUE(input.click(branch.topLeft() + changed.center()));
        QRect row;
        EXPECT_TRUE(zytest::waitFor([&] {
            row = screenReader.screenRectOf(QStringLiteral("ZyPlova"), QString::fromLatin1(r.row), QStringLiteral("tree item"));
            return !row.isEmpty();
        }, 60000, [&] { readOutput(); })) << "no row " << r.row << " in the tree";
        EXPECT_GT(row.top(), label.top()) << "the new row is not below the scan's";
        EXPECT_GT(row.left(), label.left()) << "the new row is not inside the scan's";
        ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
        const QStringList made = objectsMade(stored, storedModel());
        ASSERT_FALSE(made.isEmpty());
        // The row under the scan is the object made there (its first level).
        EXPECT_EQ(made.first().section(QLatin1Char(' '), 1, -1).section(QLatin1Char('/'), 3, 3), QLatin1String(r.row))
            << made.join(QLatin1Char('|')).toStdString();
    }
}

// The 3-D view of a scan opened from its tree row ("View > 3D View"): a
// reference point set there with the tool (a click of the real pointer on
// the scan's points) goes under that scan, is drawn in that view at once
// (its red marker where the click was), and "Zoom to Object" with the point
// selected brings the camera to it (the marker then in the middle of the
// view). The workspace stores it under the scan.
TEST_F(WorkspaceProgram, AReferencePointSetInAScansViewIsTheScansAndIsZoomedTo)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
    const QString instance = startAutomationProgram({m_workspace, "-Automation"});
    ASSERT_FALSE(HasFailure());
    // (the objects a client reached are its own: the one on the display asks again)
    ASSERT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
    ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
    m_tree = workspaceTree(m_root);
    ASSERT_FALSE(m_tree.isEmpty());
    const QString scan = m_root + "/Scans/Scan000";
    const QString opened = ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(scan) + " s:#Cmd:View3d:Create b:1");
    ASSERT_EQ(opened, "0x00000000 []") << opened.toStdString() << "\n" << m_out.toStdString();
    const QString view = theOneView(QStringLiteral("View3d"));
    ASSERT_FALSE(view.isEmpty());
    ASSERT_EQ(ask("get " + view + " ObjectPath"), "0x00000000 s:" + scan);
    ASSERT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");

    const QString shot = path("screen.png");
    const QRect area = onScreen(view);
    const auto picture = [&] {
        EXPECT_EQ(ask("screen " + shot), "1600 1200");
        return QImage(shot).convertToFormat(QImage::Format_RGB32).copy(area);
    };
    // Points arrive in the background: until two pictures in a row agree.
    QImage now = picture(), was;
    ASSERT_TRUE(zytest::waitFor([&] {
        was = now;
        now = picture();
        return coloursIn(now, now.rect()) >= 40 && now == was;
    }, 120000, [&] { readOutput(); })) << "the scan's points did not settle in its view";
    const auto red = [](const QImage &image, QPoint at) {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (!image.rect().contains(p))
                    continue;
                const QColor c = image.pixelColor(p);
                if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    };
    // Off the middle, where the scan's wall is.
    const QPoint click = area.center() + QPoint(area.width() / 6, 0) - area.topLeft();
    ASSERT_FALSE(red(now, click));

    ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:View3d:SetReferencePoint b:1"),
              "0x00000000 []");
    zytest::XTest input(m_display.name());
    ASSERT_TRUE(input.click(area.topLeft() + click));
    const QString point = scan + "/Reference Point 1";
    EXPECT_TRUE(zytest::waitFor([&] { return ask("call " + m_tree + " LookAt " + encoded(point)) == "0x00000000 []"; },
                                60000, [&] { readOutput(); }))
        << "no reference point under the scan\n" << m_out.toStdString();
    EXPECT_TRUE(titleShowsModified(true)) << title().toStdString();
    EXPECT_TRUE(zytest::waitFor([&] { return red(picture(), click); }, 60000, [&] { readOutput(); }))
        << "the point is not drawn where it was set";

    // Selected in the tree (LookAt), zoomed to in the view.
    ASSERT_EQ(ask("call " + m_tree + " LookAt " + encoded(point)), "0x00000000 []");
    ASSERT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
    // The marker's pixels, before in the right half, come to the middle.
    const auto markerAt = [](const QImage &image) {
        QPoint sum;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // (the frame's close button above the picture is red too)
                if (y > image.height() / 10 && c.red() > 200 && c.green() < 90 && c.blue() < 90)
                    sum += QPoint(x, y), ++n;
            }
        return n ? sum / n : QPoint(-1000, -1000);
    };
    const int middle = area.width() / 2;
    ASSERT_GT(markerAt(picture()).x(), middle + area.width() / 20) << "the point is not right of the middle before the zoom";
    ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:View3d:ZoomToObject b:1"), "0x00000000 []");
    QImage zoomed;
    EXPECT_TRUE(zytest::waitFor([&] { return std::abs(markerAt(zoomed = picture()).x() - middle) < area.width() / 20; },
                                60000, [&] { readOutput(); }))
        << "the camera did not come to the point: " << markerAt(zoomed).x() << " for " << middle;
    if (HasFailure())
        zoomed.save(binDir() + "/reference-point-zoomed.png"); // kept for a look

    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    EXPECT_TRUE(storedObjects(storedModel()).filter(QRegularExpression("^ReferencePoint .*/Scans/Scan000/Reference Point 1$")).size() == 1)
        << storedModel().toStdString();
}

// The workspace's 3-D view (View > 3D View) on the demo with its shapes,
// answering the view; pictures of it are read from the screen.
class ShapesInA3dView : public WorkspaceProgram
{
protected:
    QString openWorkspaceView()
    {
        EXPECT_NO_FATAL_FAILURE(useOwnDisplay());
        m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        EXPECT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace, {"--shapes"}));
        const QString instance = startAutomationProgram({m_workspace, "-Automation"});
        // (the objects a client reached are its own: the one on the display asks again)
        EXPECT_NO_FATAL_FAILURE(useClientOnTheDisplay(instance));
        EXPECT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
        m_tree = workspaceTree(m_root);
        EXPECT_FALSE(m_tree.isEmpty());
        EXPECT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:View/3D%20View b:1"), "0x00000000 []");
        const QString view = theOneView(QStringLiteral("View3d"));
        EXPECT_FALSE(view.isEmpty());
        EXPECT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
        m_area = onScreen(view);
        settledPicture(); // the scan is in
        return view;
    }
    QImage picture()
    {
        const QString shot = path("screen.png");
        EXPECT_EQ(ask("screen " + shot), "1600 1200");
        return QImage(shot).convertToFormat(QImage::Format_RGB32).copy(m_area);
    }
    // The picture once two in a row agree (what loads in the background is in).
    QImage settledPicture()
    {
        QImage now = picture(), was;
        // (below the frame's captions)
        const QRect drawn(0, 60, m_area.width(), m_area.height() - 60);
        EXPECT_TRUE(zytest::waitFor([&] {
            was = now;
            now = picture();
            return coloursIn(now, drawn) >= 40 && now == was;
        }, 120000, [&] { readOutput(); })) << "the view did not settle";
        return now;
    }
    // Pixels of a shape's colour: `hue` 0 the pipes' orange, 1 the planes' green.
    static int shapePixels(const QImage &image, int hue)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += hue == 0 ? c.red() > c.green() + 40 && c.green() > c.blue() + 40
                              : c.green() > c.red() + 40 && c.green() > c.blue() + 20;
            }
        return n;
    }
    // Selected in the tree, then "Zoom to Object" in the view.
    void zoomTo(const QString &view, const QString &object)
    {
        ASSERT_EQ(ask("call " + m_tree + " LookAt " + encoded(object)), "0x00000000 []");
        ASSERT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
        ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:View3d:ZoomToObject b:1"),
                  "0x00000000 []");
    }
    QRect m_area;
};

// A pipe changed in its Properties (the sheet opened from its tree row, the
// Radius typed into its row as the user types it) is drawn anew in the 3-D
// view that was open all along, each time: wider, then back as it was. The
// workspace stores the last radius.
TEST_F(ShapesInA3dView, AShapeChangedInPropertiesIsRedrawnInTheOpenView)
{
    const QString view = openWorkspaceView();
    ASSERT_FALSE(HasFailure());
    const QString pipe = m_root + "/Scans/Scan000/Pipe";
    // The camera turned towards the pipe, then moved close to it. Not by
    // "Zoom to Object": its camera flight may pause between two looks at the
    // screen, and a picture taken on the way would be the measure below.
    ASSERT_EQ(ask("call " + view + " LookAt d:2 d:-4 d:0.5 d:2 d:0 d:0"), "0x00000000 []");
    const QImage looking = settledPicture();
    ASSERT_EQ(ask("call " + view + " LookAt d:2 d:-1.5 d:0.3 d:2 d:0 d:0.3"), "0x00000000 []");
    ASSERT_TRUE(zytest::waitFor([&] { return picture() != looking; }, 60000, [&] { readOutput(); }))
        << "the camera did not move";
    const QImage zoomed = settledPicture();
    const int first = shapePixels(zoomed, 0);
    if (first <= 200)
        zoomed.save(binDir() + "/pipe-zoomed.png"); // kept for a look
    ASSERT_GT(first, 200) << "the pipe is not in the view";

    zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
    const auto setRadius = [&](const char *text) {
        ASSERT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(pipe) + " s:#Cmd:Object:Properties b:0"),
                  "0x00000000 []");
        QRect name;
        ASSERT_TRUE(zytest::waitFor([&] {
            name = screenReader.screenRectOf(QStringLiteral("ZyPlova"), QStringLiteral("Radius"), QString());
            return !name.isEmpty();
        }, 60000, [&] { readOutput(); })) << "no Radius row in the sheet: "
                                          << screenReader.names(QStringLiteral("ZyPlova")).filter(QRegularExpression("(?i)radius|length|position|Properties")).join(" | ").toStdString();
        zytest::XTest input(m_display.name());
        const QPoint value(name.right() + 30, name.center().y());
        ASSERT_TRUE(input.click(value));
        ASSERT_TRUE(input.click(value)); // the double click opens the value's editor, all selected
        ASSERT_TRUE(zytest::typeTextInto(m_program.processId(), QString::fromLatin1(text), m_display.name(), "Properties of Pipe"));
        ASSERT_EQ(zytest::typeKeyInto(m_program.processId(), XK_Return, 0, m_display.name(), 30000, "Properties of Pipe"), 1);
        const QString dialogs = field(ask("get /Application Dialogs"), 1).mid(2);
        ASSERT_TRUE(dialogs.startsWith("/DialogList/")) << dialogs.toStdString();
        const QString dialog = field(ask("get " + dialogs + " item i:0"), 1).mid(2);
        ASSERT_FALSE(dialog.isEmpty());
        ASSERT_EQ(ask("call " + dialog + " ExecuteButton s:OK"), "0x00000000 []");
        ASSERT_TRUE(zytest::waitFor([&] { return ask("get " + dialogs + " Count") == "0x00000000 i:0"; }, 60000,
                                    [&] { readOutput(); }));
    };
    ASSERT_NO_FATAL_FAILURE(setRadius("0.3"));
    EXPECT_TRUE(titleShowsModified(true)) << title().toStdString();
    int wider = 0;
    EXPECT_TRUE(zytest::waitFor([&] { return (wider = shapePixels(picture(), 0)) > first * 3 / 2; }, 60000,
                                [&] { readOutput(); }))
        << first << " -> " << wider << ": the open view still shows the old pipe";
    // Back to the first radius: the view follows this change too.
    ASSERT_NO_FATAL_FAILURE(setRadius("0.15"));
    int back = 0;
    EXPECT_TRUE(zytest::waitFor([&] { return (back = shapePixels(picture(), 0)) < wider * 3 / 4; }, 60000,
                                [&] { readOutput(); }))
        << first << " -> " << wider << " -> " << back << ": the open view still shows the wider pipe";
    EXPECT_NEAR(back, first, first / 10) << "the pipe is not drawn as it was before the changes";
    if (HasFailure())
        picture().save(binDir() + "/pipe-back.png"); // kept for a look
    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    EXPECT_TRUE(storedModel().contains(QRegularExpression("Radius \\{\\s*value 0\\.(15|14999)"))) << storedModel().toStdString();
}

// "Zoom to Object" on a vertical fitted plane, with the camera standing in
// the plane's own plane (it sees the plane edge-on): the camera turns to
// face the plane, which then fills much of the view.
TEST_F(ShapesInA3dView, ZoomToAVerticalPlaneFramesItFacingItsNormal)
{
    const QString view = openWorkspaceView();
    ASSERT_FALSE(HasFailure());
    // In the plane x = 5.5, looking along it.
    ASSERT_EQ(ask("call " + view + " LookAt d:5.5 d:-2 d:0 d:5.5 d:3 d:0"), "0x00000000 []");
    const int edgeOn = shapePixels(settledPicture(), 1);
    ASSERT_LT(edgeOn, m_area.width() * m_area.height() / 50) << "the plane is not seen edge-on before the zoom";
    ASSERT_NO_FATAL_FAILURE(zoomTo(view, m_root + "/Scans/Scan000/Wall"));
    int facing = 0;
    EXPECT_TRUE(zytest::waitFor([&] {
        facing = shapePixels(picture(), 1);
        return facing > m_area.width() * m_area.height() / 8;
    }, 60000, [&] { readOutput(); })) << edgeOn << " -> " << facing << " plane pixels of "
                                      << m_area.width() * m_area.height();
}

// A fitted plane's reference copies ("New > Reference on Folder Level" and
// "... on Workspace Level" of its tree row) keep what the plane stores: the
// saved workspace holds each copy with the border of the original.
TEST_F(WorkspaceProgram, ReferenceCopiesOfAFittedPlaneKeepItsBorder)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace, {"--shapes"}));
    static const QRegularExpression border(QStringLiteral("\n *border( [-0-9.e]+){12}\n"));
    ASSERT_EQ(storedModel().count(border), 1) << storedModel().toStdString();
    ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
    const QString wall = m_root + "/Scans/Scan000/Wall";
    for (const char *command : {"s:#Cmd:Object:CreateRef#Local", "s:#Cmd:Object:CreateRef#Global"})
        ASSERT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(wall) + " " + command + " b:1"),
                  "0x00000000 []")
            << command;
    EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(m_root + "/Scans/Wall")), "0x00000000 []");
    EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(m_root + "/Wall")), "0x00000000 []");
    EXPECT_TRUE(titleShowsModified(true)) << title().toStdString();
    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    const QString model = storedModel();
    EXPECT_EQ(storedObjects(model).filter(QRegularExpression("^Plane .*Wall$")).size(), 3) << model.toStdString();
    EXPECT_EQ(model.count(border), 3) << model.toStdString();
}

// The road of a folder of fitted planes to IGES: "Find Objects > Planes" on
// the demo's scan (its room's walls, floor and ceiling come under it), then
// "Export Objects" of the Scans folder: the dialog's format set to IGES, the
// file name typed, on the IGES page "Unbounded Planes" ticked and "Level"
// 7, then "Export". The file read back holds one unbounded plane (108 form
// 0) per plane found, each named, every entity on level 7.
TEST_F(WorkspaceProgram, FoundPlanesOfAFolderAreExportedToIgesUnboundedOnTheLevelGiven)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
    ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
    ASSERT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(m_root + "/Scans/Scan000") +
                  " s:#Cmd:PlaneExFit:MatchAll b:1"),
              "0x00000000 []");
    static const QRegularExpression foundText(QStringLiteral("Find Planes: (\\d+) plane\\(s\\) found"));
    QRegularExpressionMatch found;
    ASSERT_TRUE(zytest::waitFor([&] { return (found = foundText.match(m_out)).hasMatch(); }, 120000,
                                [&] { readOutput(); }))
        << m_out.toStdString();
    const int planes = found.captured(1).toInt();
    ASSERT_GE(planes, 3) << "the room's walls, floor and ceiling";

    const QString target = path("export/planes.igs");
    ASSERT_TRUE(QDir().mkpath(path("export")));
    ASSERT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(m_root + "/Scans") +
                  " s:#Cmd:Object:ExportObjects b:0"),
              "0x00000000 []");
    ASSERT_EQ(ask("get /Application Dialogs"), "0x00000000 o:/DialogList/1");
    QString dialog;
    ASSERT_TRUE(zytest::waitFor([&] {
        const QString d = ask("get /DialogList/1 item i:0");
        dialog = d.startsWith("0x00000000 o:") ? field(d, 1).mid(2) : QString();
        return !dialog.isEmpty() && ask("get " + dialog + " ContextKey") == "0x00000000 s:DlgExport";
    }, 60000, [&] { readOutput(); })) << m_out.toStdString();
    const QString controls = field(ask("get " + dialog + " DialogControls"), 1).mid(2);
    auto control = [&](const QString &name) { return field(ask("get " + controls + " item " + encoded(name)), 1).mid(2); };
    // the format as a user chooses it: the list opens on VRML with the
    // focus, Down takes the next entry, IGES, and its page replaces VRML's
    const QString format = control("Format:");
    ASSERT_EQ(ask("get " + format + " Text"), "0x00000000 s:VRML Files (*.wrl)");
    ASSERT_EQ(zytest::typeKeyInto(m_program.processId(), XK_Down, 0, m_display.name(), 30000, "Export Objects"), 1);
    ASSERT_TRUE(zytest::waitFor([&] {
        const QString page = field(ask("get " + dialog + " ActiveDialogPage"), 1).mid(2);
        return !page.isEmpty() && ask("get " + page + " ContextKey") == "0x00000000 s:DlgIGESProp";
    }, 30000, [&] { readOutput(); })) << ask("get " + format + " Text").toStdString();
    ASSERT_EQ(ask("put " + control("File Name:") + " Text " + encoded(target)), "0x00000000 []");
    ASSERT_EQ(ask("put " + control("Unbounded Planes") + " Check b:1"), "0x00000000 []");
    ASSERT_EQ(ask("put " + control("Level") + " Text s:7"), "0x00000000 []");
    ASSERT_EQ(ask("call " + dialog + " ExecuteButton s:Export"), "0x00000000 []");

    zytest::IgesFile iges;
    ASSERT_TRUE(zytest::waitFor([&] {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        iges = zytest::readIges(file.readAll().toStdString());
        return iges.error.empty() && !iges.terminate.empty();
    }, 60000, [&] { readOutput(); })) << iges.error << "\n" << m_out.toStdString();
    const auto written = iges.ofType(108);
    ASSERT_EQ(int(written.size()), planes);
    for (const zytest::IgesEntity *plane : written) {
        SCOPED_TRACE(plane->de);
        EXPECT_EQ(plane->form, 0);
        EXPECT_EQ(plane->integer(5), 0) << "no bounding curve";
        EXPECT_NEAR(std::hypot(plane->real(1), plane->real(2), plane->real(3)), 1.0, 1e-6);
        EXPECT_EQ(QString::fromStdString(plane->label).trimmed().left(5), "Plane") << plane->label;
    }
    EXPECT_TRUE(iges.ofType(106).empty());
    const auto names = iges.ofType(406);
    EXPECT_EQ(int(names.size()), planes) << "a name per plane";
    for (const zytest::IgesEntity *name : names)
        EXPECT_EQ(name->params.at(2).substr(0, 5), "Plane") << name->params.at(2);
    for (const auto &[de, e] : iges.entities)
        EXPECT_EQ(e.level, 7) << "entity " << de << " of type " << e.type;
    EXPECT_FALSE(m_out.contains("error 26")) << m_out.toStdString();
}

// Ctrl+R in a planar view, on points selected by a real drag, removes the
// jump points among them from the scan file at once, as Scan Points > Delete
// does: the workspace file is not what changed, so the title gets no "*" and
// the close asks nothing; the program started again reads the scan without
// them.
TEST_F(WorkspaceProgram, CtrlRRemovesJumpPointsFromTheScanFileForGood)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
    const QString scanFile = path("Scan000.kvs");
    const long long before = measuredPoints(scanFile);
    ASSERT_GT(before, 0);
    ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
    ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
    const QString view = scanInAPlanarView();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(selectPointsByDrag(view, 0.8));
    zytest::XTest input(m_display.name());
    ASSERT_NE(zytest::focusedWindowOf(m_program.processId(), m_display.name()), 0u);
    ASSERT_TRUE(input.type(XK_r, {XK_Control_L}));
    long long after = before;
    ASSERT_TRUE(zytest::waitFor([&] {
        after = measuredPoints(scanFile);
        return after >= 0 && after < before;
    }, 60000, [&] { readOutput(); })) << m_out.toStdString();
    EXPECT_TRUE(title().startsWith("site - ")) << title().toStdString();

    const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
    closeThroughTheBus();
    readOutput();
    EXPECT_FALSE(m_out.contains(question)) << m_out.toStdString();
    ask("quit");
    m_client.waitForFinished(zytest::scaledBound(30000));

    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_FALSE(scanInAPlanarView().isEmpty());
    EXPECT_EQ(measuredPoints(scanFile), after);
    EXPECT_TRUE(titleShowsModified(false)) << title().toStdString();
}

// Ctrl+R on a scan whose file cannot be written (another program moved it
// away after the scan was opened): the box says that no jump points were
// removed, and so it is: with the file back, the scan's next write (Scan
// Points > Delete of a few points in a corner of the picture) empties those
// few cells and none of the jump points Ctrl+R found in the middle. The
// workspace stays unmodified throughout.
TEST_F(WorkspaceProgram, CtrlRThatCannotWriteTheScanFileKeepsThePoints)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
    const QString scanFile = path("Scan000.kvs"), original = path("original.kvs"), away = path("away.kvs");
    ASSERT_TRUE(QFile::copy(scanFile, original));
    const long long before = measuredPoints(scanFile);
    ASSERT_GT(before, 0);
    ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
    const QString view = scanInAPlanarView();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(selectPointsByDrag(view, 0.8));
    ASSERT_TRUE(QFile::rename(scanFile, away));
    zytest::XTest input(m_display.name());
    ASSERT_NE(zytest::focusedWindowOf(m_program.processId(), m_display.name()), 0u);
    ASSERT_TRUE(input.type(XK_r, {XK_Control_L}));
    const QString failed = QStringLiteral("No jump points were removed");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(failed); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_NO_FATAL_FAILURE(answerBox(XK_Return, "PLOVA", m_display.name()));
    EXPECT_FALSE(QFileInfo::exists(scanFile)) << "nothing written in its place";
    ASSERT_TRUE(QFile::rename(away, scanFile));

    // a few points of the picture's corner deleted, as the user does
    ASSERT_EQ(ask("call " + view + " LookAt i:690 i:330 i:719 i:359"), "0x00000000 []");
    ASSERT_NO_FATAL_FAILURE(selectPointsByDrag(view, 0.3));
    ASSERT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:PtSetObject:DeleteScanPoints b:0"),
              "0x00000000 []");
    const QString question = QStringLiteral("Delete the selected scan points of");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(question); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_EQ(zytest::typeKeyInto(m_program.processId(), XK_y, 0, m_display.name(), 30000, "PLOVA"), 1);
    long long after = before;
    ASSERT_TRUE(zytest::waitFor([&] {
        after = measuredPoints(scanFile);
        return after >= 0 && after < before;
    }, 60000, [&] { readOutput(); })) << m_out.toStdString();

    // The emptied cells, as an independent read of both files finds them:
    // a small block (the corner's), not the jump points spread over the
    // middle.
    Zy::KvsReader was, now;
    ASSERT_NO_THROW(was.open(original.toStdString()));
    ASSERT_NO_THROW(now.open(scanFile.toStdString()));
    ASSERT_EQ(was.lineCount(), now.lineCount());
    auto measured = [](const Zy::KvsLine &l, std::uint32_t k) {
        return k < l.count && (l.xyz ? (l.xyz[3 * k] != 0 || l.xyz[3 * k + 1] != 0 || l.xyz[3 * k + 2] != 0)
                                     : (l.distance && l.distance[k] != 0));
    };
    long long emptied = 0;
    QRect block;
    for (std::size_t i = 0; i < was.lineCount(); ++i) {
        const Zy::KvsLine a = was.line(i), b = now.line(i);
        for (std::uint32_t k = 0; k < a.count; ++k)
            if (measured(a, k) && !measured(b, k)) {
                ++emptied;
                block |= QRect(int(i), int(k), 1, 1);
            }
    }
    EXPECT_EQ(emptied, before - after);
    EXPECT_GT(emptied, 0);
    EXPECT_LE(block.width(), 40) << "lines " << block.left() << " to " << block.right();
    EXPECT_LE(block.height(), 40) << "points " << block.top() << " to " << block.bottom();
    EXPECT_TRUE(title().startsWith("site - ")) << title().toStdString();
    closeThroughTheBus();
    readOutput();
    EXPECT_FALSE(m_out.contains(QStringLiteral("The workspace was modified. Do you want to save it?")))
        << m_out.toStdString();
}

// The demo's scan, picked in the workspace tree, changed in a 3-D view:
// deleted by "Special > Current Selection > Delete" of the view's menu, moved
// by "Object3d:Translate" and a drag of the real pointer over the view. The
// title gets its "*", the close question saves the change and the program
// started again on the workspace has it.
TEST_F(WorkspaceProgram, ScanChangedInA3dViewMarksTheWorkspaceAndIsSaved)
{
    ASSERT_NO_FATAL_FAILURE(useOwnDisplay());
    // The scan's block of the stored model text.
    const auto scanBlock = [](const QString &model) {
        const qsizetype at = model.indexOf(QLatin1String("PtSetObject \"Scan000\""));
        return at < 0 ? QString() : model.mid(at, model.indexOf(QLatin1String("\n    }"), at) - at);
    };
    const struct
    {
        const char *road;
        std::function<void(const QString &)> change;
        bool kept; // the scan is in the workspace after the change
    } roads[] = {
        {"Special > Current Selection > Delete",
         [&](const QString &view) {
             EXPECT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: p:Special/Current%20Selection/Delete b:1"),
                       "0x00000000 []");
         },
         false},
        {"Object3d:Translate and a drag",
         [&](const QString &view) {
             EXPECT_EQ(ask("call " + view + " ExecuteContextMenuCommand s: s:#Cmd:Object3d:Translate b:1"),
                       "0x00000000 []");
             const QRect area = onScreen(view);
             zytest::XTest input(m_display.name());
             EXPECT_TRUE(input.drag(area.center(), area.center() + QPoint(area.width() / 5, area.height() / 8), 1, 12));
         },
         true},
    };
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(m_workspace));
        const QString before = scanBlock(storedModel());
        ASSERT_FALSE(before.isEmpty()) << storedModel().toStdString();
        ASSERT_NO_FATAL_FAILURE(startOnTheWorkspace());
        ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand s:#Cmd:Plova:View3d b:1"), "0x00000000 []");
        const QString view = theOneView(QStringLiteral("View3d"));
        ASSERT_FALSE(view.isEmpty());
        ASSERT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
        ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
        const QString scan = m_root + "/Scans/Scan000";
        ASSERT_EQ(ask("call " + m_tree + " LookAt " + encoded(scan)), "0x00000000 []");
        r.change(view);
        EXPECT_TRUE(titleShowsModified(true)) << title().toStdString() << "\n" << m_out.toStdString();
        ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
        const QString after = scanBlock(storedModel());
        if (r.kept) {
            EXPECT_NE(after, before) << after.toStdString();
            EXPECT_TRUE(after.contains(QLatin1String("trafo"))) << after.toStdString();
        } else {
            EXPECT_TRUE(after.isEmpty()) << storedModel().toStdString();
        }
        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(scan)), r.kept ? "0x00000000 []" : "0x80004005 []");
        closeThroughTheBus();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
    }
}

namespace {

// The ways a scan recorded from the Scanner menu ends and stays.
enum class ScanEnd { Complete, StoppedAndKept, ScannerLost };

class RecordedScanStays : public ScannerProgram, public ::testing::WithParamInterface<ScanEnd>
{
};

void PrintTo(ScanEnd end, std::ostream *os)
{
    switch (end) {
    case ScanEnd::Complete: *os << "complete"; break;
    case ScanEnd::StoppedAndKept: *os << "stopped and kept"; break;
    case ScanEnd::ScannerLost: *os << "scanner lost"; break;
    }
}

std::string scanEndName(const ::testing::TestParamInfo<ScanEnd> &info)
{
    switch (info.param) {
    case ScanEnd::Complete: return "Complete";
    case ScanEnd::StoppedAndKept: return "StoppedAndKept";
    case ScanEnd::ScannerLost: return "ScannerLost";
    }
    return "?";
}

} // namespace

// A scan recorded through Scanner > Start Scan with the scanner peer, ended
// to its last line, stopped (Scanner > Stop Scan) and kept ("Yes" in the
// real box), or cut off by the scanner's end (its process killed, the box
// closed): the scan is in the workspace, the title has its "*", the close
// question saves it and the program started again on the workspace shows it.
TEST_P(RecordedScanStays, InTheWorkspaceMarkedAndSaved)
{
    if (GetParam() == ScanEnd::Complete) {
        const fake_scanner::ScanScene room;
        startRecording(room.linesSent(), 5);
    } else {
        startRecording(3);
    }
    ASSERT_FALSE(HasFailure());
    switch (GetParam()) {
    case ScanEnd::Complete:
        ASSERT_TRUE(zytest::waitFor([&] { return closedAsComplete(m_file); }, 120000, [&] { readOutput(); }))
            << m_out.toStdString();
        break;
    case ScanEnd::StoppedAndKept: {
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Stop%20Scan b:0"), "0x00000000 []");
        const QString question = QStringLiteral("The scan was stopped. Do you want to keep the incomplete scan?");
        ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(question); }, 60000, [&] { readOutput(); }))
            << m_out.toStdString();
        ASSERT_NO_FATAL_FAILURE(answerBox(XK_y, "PLOVA", m_display.name()));
        break;
    }
    case ScanEnd::ScannerLost: {
        m_scanner.kill();
        ASSERT_TRUE(m_scanner.waitForFinished());
        const QString says = QStringLiteral("The connection to the scanner ended during the scan.");
        ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(says); }, 60000, [&] { readOutput(); }))
            << m_out.toStdString();
        ASSERT_NO_FATAL_FAILURE(answerBox(XK_Return, "ZyScanPlugin", m_display.name()));
        break;
    }
    }
    EXPECT_TRUE(titleShowsModified(true)) << title().toStdString();

    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    // The workspace file holds the scan, by the file it was recorded to.
    const QString name = storedScanName();
    ASSERT_FALSE(name.isEmpty()) << storedModel().toStdString();
    EXPECT_EQ(name.endsWith(" (incomplete)"), GetParam() == ScanEnd::ScannerLost) << name.toStdString();
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(m_root + "/Scans/" + name)), "0x00000000 []") << name.toStdString();
    EXPECT_TRUE(titleShowsModified(false)) << title().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, RecordedScanStays,
                         ::testing::Values(ScanEnd::Complete, ScanEnd::StoppedAndKept, ScanEnd::ScannerLost),
                         scanEndName);

namespace {

// A scanner that holds the end report of a scan stopped by "ScanStop"
// until the test lets it go (SIGUSR1).
class HeldStopReport : public ScannerProgram
{
protected:
    // What the scanner peer printed so far.
    QString scannerSays()
    {
        m_said += QString::fromUtf8(m_scanner.readAllStandardOutput());
        return m_said;
    }
    bool scannerSays(const QString &text)
    {
        return zytest::waitFor([&] { return scannerSays().contains(text); }, 60000,
                               [&] { m_scanner.waitForReadyRead(100); readOutput(); });
    }
    QString m_said;
};

// The user's answer to "keep the incomplete scan?": true keeps it.
class StopReportAfterTheAnswer : public HeldStopReport, public ::testing::WithParamInterface<bool>
{
};

} // namespace

// Scanner > Stop Scan with a scanner that takes a moment to stop: the user
// answers "keep the incomplete scan?" before the scanner's end report comes
// (the peer holds it until the test lets it go). The report taken after the
// answer leaves the workspace as the answer made it. Kept: the title keeps
// its "*", the close asks and saves the scan, the program started again
// shows it. Dropped: the workspace is the one opened, unmodified, and the
// close asks nothing.
TEST_P(StopReportAfterTheAnswer, LeavesTheMarkAsTheAnswerMadeIt)
{
    const bool keep = GetParam();
    ASSERT_NO_FATAL_FAILURE(startRecording(3, 300, {"--hold-stop-report", "--print-commands"}));
    const qint64 pid = m_program.processId();
    ASSERT_EQ(ask("get /Application IsModified"), "0x00000000 b:1") << "the scan's object came in";
    // The scan's object is named apart from its file (the demo's Scan000
    // holds the file's name): the planar view the recording opened names it.
    QString object;
    ASSERT_TRUE(zytest::waitFor(
        [&] {
            object = QRegularExpression("Planar view of (\\S+) opened").match(m_out).captured(1);
            return !object.isEmpty();
        },
        60000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_NE(object, "Scan000") << "the demo's own scan";
    const QString row = encoded(m_root + "/Scans/" + object);
    ASSERT_EQ(ask("call " + m_tree + " LookAt " + row), "0x00000000 []") << "the scan's row is in the tree";
    const QString taken = QStringLiteral("the scanner's end of the scan (complete 0) is taken");
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Stop%20Scan b:0"), "0x00000000 []");
    const QString question = QStringLiteral("The scan was stopped. Do you want to keep the incomplete scan?");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(question); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: heard ScanStop (0)\n"))) << m_said.toStdString();
    ASSERT_EQ(zytest::typeKeyInto(pid, keep ? XK_y : XK_n, 0, m_display.name(), 30000, "PLOVA"), 1);
    if (keep) {
        // the kept scan acknowledged: the answer is through
        ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: heard ScanAccepted"))) << m_said.toStdString();
    } else {
        // at once, with the scanner's report still held: the row goes and
        // the workspace is the one opened
        EXPECT_TRUE(zytest::waitFor([&] { return ask("call " + m_tree + " LookAt " + row) == "0x80004005 []"; },
                                    60000, [&] { readOutput(); }))
            << ask("call " + m_tree + " LookAt " + row).toStdString() << "\n"
            << scannerSays().toStdString() << m_out.toStdString();
        EXPECT_EQ(ask("get /Application IsModified"), "0x00000000 b:0");
        EXPECT_TRUE(titleShowsModified(false)) << title().toStdString();
    }
    EXPECT_FALSE(m_out.contains(taken)) << "the report came before the answer";

    ASSERT_EQ(::kill(pid_t(m_scanner.processId()), SIGUSR1), 0);
    ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: released what was held\n"))) << m_said.toStdString();
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains(taken); }, 60000, [&] { readOutput(); }))
        << m_out.toStdString();
    EXPECT_EQ(ask("get /Application IsModified"), keep ? "0x00000000 b:1" : "0x00000000 b:0");
    EXPECT_TRUE(title().startsWith(keep ? "site* - " : "site - ")) << title().toStdString();

    if (!keep) {
        closeThroughTheBus();
        readOutput();
        EXPECT_FALSE(m_out.contains(QStringLiteral("The workspace was modified. Do you want to save it?")))
            << m_out.toStdString();
        EXPECT_FALSE(storedModel().contains("\"Scans/" + m_name + ".kvs\"")) << storedModel().toStdString();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(ask("call " + m_tree + " LookAt " + row), "0x80004005 []");
        EXPECT_TRUE(titleShowsModified(false)) << title().toStdString();
        return;
    }
    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    const QString name = storedScanName();
    ASSERT_FALSE(name.isEmpty()) << storedModel().toStdString();
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(ask("call " + m_tree + " LookAt " + encoded(m_root + "/Scans/" + name)), "0x00000000 []");
    EXPECT_TRUE(titleShowsModified(false)) << title().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, StopReportAfterTheAnswer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Kept" : "Dropped");
                         });

// Stop Scan, the incomplete scan kept, and Start Scan at once, while the
// scanner is still stopping: it sends the stopped scan's end report first,
// then its answer to the start. The report that comes after the next start
// is the stopped scan's: the next scan is recorded, nobody is asked about
// it, and Stop Scan stops it as usual. Both scans are in the saved
// workspace.
TEST_F(HeldStopReport, ANextScanStartedBeforeTheStopReportGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startRecording(3, 300, {"--hold-stop-report", "--print-commands"}));
    const qint64 pid = m_program.processId();
    const QString question = QStringLiteral("The scan was stopped. Do you want to keep the incomplete scan?");
    const auto stopAndKeep = [&](int asked) {
        ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Stop%20Scan b:0"), "0x00000000 []");
        ASSERT_TRUE(zytest::waitFor([&] { return m_out.count(question) == asked; }, 60000, [&] { readOutput(); }))
            << m_out.toStdString();
        ASSERT_EQ(zytest::typeKeyInto(pid, XK_y, 0, m_display.name(), 30000, "PLOVA"), 1);
        ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: heard ScanAccepted"))) << m_said.toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(stopAndKeep(1));
    m_said.clear();

    // the next scan, asked for while the scanner still stops
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Start%20Scan b:1"), "0x00000000 []");
    ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: heard ScanStart ()\n"))) << m_said.toStdString();
    ASSERT_EQ(::kill(pid_t(m_scanner.processId()), SIGUSR1), 0);
    ASSERT_TRUE(scannerSays(QStringLiteral("fake-scanner: released what was held\n"))) << m_said.toStdString();

    // recorded into a file of its own, line after line
    const QString first = m_file;
    QString next;
    ASSERT_TRUE(zytest::waitFor(
        [&] {
            for (const QFileInfo &f : QDir(path("Scans")).entryInfoList({"*.kvs"}, QDir::Files))
                if (f.absoluteFilePath() != first)
                    next = f.absoluteFilePath();
            return !next.isEmpty() && linesIn(next) >= 3;
        },
        120000, [&] { readOutput(); }))
        << next.toStdString() << ": " << (next.isEmpty() ? 0 : linesIn(next)) << "\n" << m_out.toStdString();
    readOutput();
    EXPECT_EQ(m_out.count(question), 1) << m_out.toStdString();

    // the next scan is stopped by the user, as any scan
    ASSERT_NO_FATAL_FAILURE(stopAndKeep(2));
    ASSERT_NO_FATAL_FAILURE(closeSavingTheWorkspace());
    const QString stored = storedModel();
    for (const QString &file : {first, next})
        EXPECT_TRUE(stored.contains("file \"Scans/" + QFileInfo(file).fileName() + "\"")) << stored.toStdString();
}

// A scan recorded into the workspace and saved; then the user's own change
// (Find Objects > Planes on the demo's scan: "*"), and a scan the scanner
// keeps itself ("LocalScanStart", its progress reports, "InformScanCompleted
// (1;0;)"). Its end changes nothing in the workspace and leaves the user's
// mark ("*"), and the planes are there to be saved.
TEST_F(ScannerProgram, AScanKeptOnTheScannerLeavesTheUsersChangeMarked)
{
    const fake_scanner::ScanScene room;
    ASSERT_NO_FATAL_FAILURE(
        startRecording(room.linesSent(), 5, {"--stored-on-scanner-from", "2", "--print-commands"}));
    const QString taken = QStringLiteral("the scanner's end of the scan (complete 1) is taken");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.count(taken) == 1; }, 120000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_TRUE(titleShowsModified(true)) << title().toStdString();
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:File/Save b:1"), "0x00000000 []");
    ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
    const QStringList saved = storedObjects(storedModel());

    ASSERT_EQ(ask("call " + m_tree + " ExecuteContextMenuCommand " + encoded(m_root + "/Scans/Scan000") +
                  " s:#Cmd:PlaneExFit:MatchAll b:1"),
              "0x00000000 []");
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.contains("plane(s) found"); }, 120000, [&] { readOutput(); }))
        << m_out.toStdString();
    ASSERT_TRUE(titleShowsModified(true)) << title().toStdString();

    QByteArray heard;
    const bool started = zytest::waitFor(
        [&] {
            heard += m_scanner.readAllStandardOutput();
            if (heard.count("fake-scanner: heard ScanStart (") >= 2)
                return true;
            ask("call /MainWindow/1 ExecuteMenuCommand p:Scanner/Start%20Scan b:1");
            return false;
        },
        120000, [&] { m_scanner.waitForReadyRead(200); readOutput(); });
    ASSERT_TRUE(started) << heard.toStdString() << m_out.toStdString();
    ASSERT_TRUE(zytest::waitFor([&] { return m_out.count(taken) == 2; }, 120000, [&] { readOutput(); }))
        << m_out.toStdString();
    EXPECT_EQ(ask("get /Application IsModified"), "0x00000000 b:1");
    EXPECT_TRUE(titleShowsModified(true)) << title().toStdString();
    EXPECT_EQ(QDir(path("Scans")).entryList({"*.kvs"}, QDir::Files).size(), 1) << "nothing recorded here";

    // the user's change is there to save
    ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand p:File/Save b:1"), "0x00000000 []");
    ASSERT_TRUE(titleShowsModified(false)) << title().toStdString();
    const QStringList made = added(saved, storedObjects(storedModel()));
    ASSERT_FALSE(made.isEmpty()) << storedModel().toStdString();
    for (const QString &o : made)
        EXPECT_TRUE(o.contains(QLatin1String("Plane"))) << o.toStdString();
}

namespace {

// The read-out over a recorded scan, in each column mode of the scanner.
class RecordedScanReadOut : public ScannerProgram, public ::testing::WithParamInterface<int>
{
protected:
    // The only planar view, once it shows a scan of the scans folder.
    QString planarView()
    {
        const QStringList planar = views().filter(QStringLiteral("o:/View2d/"));
        if (planar.size() == 1 && ask("get " + planar[0].mid(2) + " ObjectPath").contains("/Scans/"))
            return planar[0].mid(2);
        return QString();
    }
    // Moves the pointer to the middle of `view` moved by `offsets`, each in
    // turn, on the display, and checks what the status bar says of the cell
    // there (read as a screen reader reads it): its cell is one not seen
    // before, its direction that of the scanner's column and row, its place
    // the demo room's point there.
    void expectReadOuts(const QString &view, const std::vector<QPoint> &offsets, QSet<QString> &cellsSeen)
    {
        // the whole picture in the view, the view in front as after a click on its tab
        ASSERT_TRUE(zytest::waitFor([&] {
            return ask("call " + view + " LookAt i:0 i:0 i:" + QString::number(m_room.columns - 1) + " i:" +
                       QString::number(m_room.rows - 1)) == "0x00000000 []";
        }, 60000));
        ASSERT_EQ(ask("call " + view + " Activate b:1"), "0x00000000 []");
        const QRect area = onScreen(view);
        const QPoint middle = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
        zytest::AccessibleTexts screenReader(m_env.value("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(screenReader.connected()) << "no accessibility bus";
        Display *dpy = XOpenDisplay(m_display.name().constData());
        ASSERT_TRUE(dpy);
        for (const QPoint &offset : offsets) {
            const QPoint to = middle + offset;
            SCOPED_TRACE("pointer at " + std::to_string(to.x()) + ", " + std::to_string(to.y()));
            QString cell, angles, place;
            int step = 0;
            const bool read = zytest::waitFor([&] {
                XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, to.x() + (step++ % 2), to.y());
                XFlush(dpy);
                cell = angles = place = QString();
                for (const QString &t : screenReader.names(QStringLiteral("ZyPlova"))) {
                    if (t.startsWith(QStringLiteral("XYZ: ")))
                        place = t;
                    else if (t.contains(QStringLiteral(" d: ")))
                        angles = t;
                    else if (QRegularExpression(QStringLiteral("^\\D+\\d+,\\D+\\d+$")).match(t).hasMatch())
                        cell = t;
                }
                return !cell.isEmpty() && !cellsSeen.contains(cell) && !angles.isEmpty() && !place.isEmpty();
            }, 60000);
            EXPECT_TRUE(read) << "read: " << cell.toStdString() << " | " << angles.toStdString() << " | "
                              << place.toStdString();
            if (!read)
                break;
            cellsSeen.insert(cell);
            const QRegularExpressionMatch rc = QRegularExpression(QStringLiteral("(\\d+)\\D+(\\d+)")).match(cell);
            const QRegularExpressionMatch pt =
                QRegularExpression(QStringLiteral("(-?[\\d.]+)\\D+(-?[\\d.]+)")).match(angles);
            const QRegularExpressionMatch xyz =
                QRegularExpression(QStringLiteral("XYZ: (-?[\\d.]+)m (-?[\\d.]+)m (-?[\\d.]+)m")).match(place);
            EXPECT_TRUE(rc.hasMatch() && pt.hasMatch() && xyz.hasMatch())
                << cell.toStdString() << " | " << angles.toStdString() << " | " << place.toStdString();
            if (!rc.hasMatch() || !pt.hasMatch() || !xyz.hasMatch())
                break;
            const int row = rc.captured(1).toInt(), col = rc.captured(2).toInt();
            // the cell under the mouse is inside the picture, away from its edges
            EXPECT_GT(row, 10);
            EXPECT_LT(row, m_room.rows - 10);
            EXPECT_GT(col, 10);
            EXPECT_LT(col, m_room.columns - 10);
            // the scanner measured the cell along its column's and row's angles
            const double phi = m_room.phiOf(col), theta = m_room.thetaOf(row), toDeg = 180.0 / M_PI;
            EXPECT_NEAR(pt.captured(1).toDouble(), phi * toDeg, 0.15) << angles.toStdString();
            EXPECT_NEAR(pt.captured(2).toDouble(), theta * toDeg, 0.01) << angles.toStdString();
            // the point is the room's there (the scan placed at the origin)
            const Zy::ScanLinePt hit = fake_scanner::ScanScene::point(phi, theta);
            EXPECT_GT(hit.distance, 0);
            const double d = hit.distance * 1e-4;
            const double want[3] = {d * std::sin(theta) * std::cos(phi), d * std::sin(theta) * std::sin(phi),
                                    d * std::cos(theta)};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(xyz.captured(k + 1).toDouble(), want[k], 0.11) << place.toStdString();
        }
        XCloseDisplay(dpy);
    }

    fake_scanner::ScanScene m_room; // the scanner's demo room
};

} // namespace

// A scan recorded through Scanner > Start Scan, to its end, then the mouse
// moved over its planar view on the display: the status bar's read-out (as
// a screen reader reads it) names the cell's own direction from the scanner
// and the place of the demo room's point there, not "straight up". The same
// after the scan was unloaded and its planar view opened again from the
// workspace tree (the scan read back from its file), in each column mode.
TEST_P(RecordedScanReadOut, NamesEachCellsDirectionAndPlaceRecordedAndOpenedAgain)
{
    m_room.columnMode = GetParam();
    m_env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    ASSERT_NO_FATAL_FAILURE(startRecording(m_room.linesSent(), 5, {"--column-mode", QString::number(GetParam())}));
    // the scan ends (its file closed as complete) and its view stays open
    ASSERT_TRUE(zytest::waitFor([&] { return closedAsComplete(m_file); }, 120000, [&] { readOutput(); }))
        << m_out.toStdString();
    // its live view, the only planar view (the scan's object is named
    // uniquely beside the demo's scans)
    QString view;
    ASSERT_TRUE(zytest::waitFor([&] { return !(view = planarView()).isEmpty(); }, 60000, [&] { readOutput(); }))
        << views().join(QLatin1Char(' ')).toStdString() << "\n" << m_out.toStdString();
    const QString scan = field(ask("get " + view + " ObjectPath"), 1).mid(2);
    QSet<QString> cellsSeen;
    {
        SCOPED_TRACE("recorded");
        ASSERT_NO_FATAL_FAILURE(expectReadOuts(view, {{0, 0}, {-40, 25}}, cellsSeen));
    }
    ASSERT_FALSE(HasFailure());

    // its view closed, the scans unloaded and its view opened again from the
    // tree: the scan is read back from its file
    const auto [tree, root] = workspaceTree();
    ASSERT_FALSE(tree.isEmpty()) << "no workspace tree among the views";
    ASSERT_EQ(ask("call " + view + " Close"), "0x00000000 []");
    ASSERT_TRUE(zytest::waitFor([&] { return views().filter(QStringLiteral("o:/View2d/")).isEmpty(); }, 60000));
    ASSERT_EQ(ask("call " + tree + " ExecuteContextMenuCommand " + encoded(root + "/Scans") + " " +
                  encoded("Unload All Scans And Pictures") + " b:1"), "0x00000000 []");
    ASSERT_EQ(ask("call " + tree + " ExecuteContextMenuCommand " + encoded(scan) + " s:#Cmd:View2d:Create b:1"),
              "0x00000000 []");
    ASSERT_TRUE(zytest::waitFor([&] { return !(view = planarView()).isEmpty(); }, 60000))
        << views().join(QLatin1Char(' ')).toStdString();
    SCOPED_TRACE("opened again");
    expectReadOuts(view, {{30, -20}, {-70, -30}}, cellsSeen);
}

INSTANTIATE_TEST_SUITE_P(ColumnModes, RecordedScanReadOut, ::testing::Values(2, 1, 0));

namespace {

// How a close is asked while work runs.
enum class CloseBy { Term, HangUp, BusClose, BusFileClose };

std::string closeByName(const ::testing::TestParamInfo<CloseBy> &info)
{
    switch (info.param) {
    case CloseBy::Term: return "SIGTERM";
    case CloseBy::HangUp: return "SIGHUP";
    case CloseBy::BusClose: return "MainWindowClose";
    case CloseBy::BusFileClose: return "FileClose";
    }
    return "?";
}

// Whether `sig` is still pending for the process `pid` (not yet taken by
// any of its threads).
bool signalPending(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const quint64 bit = quint64(1) << (sig - 1);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:"))
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)
                return true;
    return false;
}

class CloseDuringWork : public AutomationProgram, public ::testing::WithParamInterface<CloseBy>
{
};

} // namespace

// A close asked while an import, an open or a save runs (each held at a
// known point by a disk that stalls, tools/testing/FaultIo.c, and let go
// once the close is on its way): by SIGTERM, SIGHUP, the main window's Close
// or File > Close over the bus. The workspace, modified before, goes to its
// recovery copy first; the work is cancelled (a save, which cannot be,
// finishes) and unwinds; only then is the close carried out. The program
// ends in order with status 0 (File > Close leaves it on a new workspace),
// without a crash, and the work is in the recovery copy or, where the user
// was asked and said Yes, in the workspace.
TEST_P(CloseDuringWork, WaitsForTheWorkAndKeepsTheWorkspace)
{
    const CloseBy how = GetParam();
    const bool bySignal = how == CloseBy::Term || how == CloseBy::HangUp;
    zytest::PrivateDisplay display;
    ASSERT_NO_FATAL_FAILURE(useDisplay(display));
    m_env.insert("ZY_LOG_LEVEL", "4");
    m_env.insert("XDG_CACHE_HOME", path("cache"));
    const QString cloud = path("points/cloud.xyz");
    {
        QByteArray points;
        for (int i = 0; i < 200000; ++i)
            points += QByteArray::number(i % 500) + ' ' + QByteArray::number(i / 500) + " 1.5\n";
        ASSERT_TRUE(zytest::writeFile(cloud, points));
    }
    const QString other = path("other/other.kvw");
    QProcess make;
    make.start(binDir() + "/make-demo-workspace", {other, "--padding", "200"});
    ASSERT_TRUE(make.waitForFinished(zytest::scaledBound(60000)) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    const QString gate = path("hold-gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QProcessEnvironment plain = m_env;
    const struct
    {
        const char *what;
        QString held;  // the open that waits
        QString begin; // a later start's file, or a menu path over the bus
        QString end;   // what the work says at its end
    } works[] = {
        {"import", "/points/cloud.xyz", cloud, "Import of " + cloud + " cancelled"},
        {"open", "/other/other.kvw", other, "Loading \"" + other + "\" was cancelled"},
        {"save", "/.demo.kvw.", "File/Save", "Workspace saved to "},
    };
    for (const auto &w : works) {
        SCOPED_TRACE(w.what);
        const QString folder = path("ws-") + QString::fromLatin1(w.what);
        const QString demo = folder + "/demo.kvw";
        const QString scan = folder + "/Scan000.kvs";
        ASSERT_NO_FATAL_FAILURE(makeDemoWorkspace(demo));
        m_env = plain;
        zytest::loadFaultIo(m_env, binDir());
        m_env.insert("ZY_FAULT_HOLD", w.held);
        m_env.insert("ZY_FAULT_HOLD_GATE", gate);
        startAutomationProgram({demo, "-Automation"});
        m_env = plain;
        ASSERT_FALSE(HasFailure());
        const qint64 pid = m_program.processId();
        QString out;
        ASSERT_TRUE(programSays(out, "Start-up complete")) << out.toStdString();
        ASSERT_EQ(ask("get /Application MainWindow"), "0x00000000 o:/MainWindow/1");
        // The close over the bus goes by number: looking its name up would
        // wait for the user-interface thread, held below.
        const QString closeId = field(ask("ids /MainWindow/1 Close"), 1);
        const QString menuId = field(ask("ids /MainWindow/1 ExecuteMenuCommand"), 1);
        ASSERT_FALSE(closeId.isEmpty() || menuId.isEmpty());
        const auto laterStart = [&](const QString &file) {
            QProcess later;
            later.setProcessEnvironment(plain);
            later.setProcessChannelMode(QProcess::MergedChannels);
            later.start(binDir() + "/ZyPlova", {file});
            EXPECT_TRUE(later.waitForFinished(zytest::scaledBound(60000)));
            EXPECT_TRUE(later.readAll().contains("over to the running program"));
        };
        // The workspace is modified: its scan handed over once more.
        laterStart(scan);
        ASSERT_TRUE(programSays(out, "Handed-over " + scan + " done")) << out.toStdString();
        if (w.begin.startsWith('/'))
            laterStart(w.begin);
        else
            ASSERT_EQ(ask("call /MainWindow/1 ExecuteMenuCommand s:" + w.begin + " b:0").toStdString(), "0x00000000 []");
        ASSERT_TRUE(programSays(out, "zy_fault_io: holding " + m_home.path())) << out.toStdString();

        switch (how) {
        case CloseBy::Term:
        case CloseBy::HangUp: {
            const int sig = how == CloseBy::Term ? SIGTERM : SIGHUP;
            ASSERT_EQ(::kill(pid_t(pid), sig), 0);
            // Taken by one of the program's threads: its handler has run.
            ASSERT_TRUE(zytest::waitFor([&] { return !signalPending(pid, sig); }, 30000));
            break;
        }
        case CloseBy::BusClose:
        case CloseBy::BusFileClose: {
            // Sent once the program holds it (a ping after it on the same
            // connection answered by the program's bus thread while its
            // user-interface thread is held): the call is queued there
            // before the work goes on, and taken at the work's next report
            // (a save reports after each piece it writes, and its first
            // report lets the program take what is queued).
            const QString call = how == CloseBy::BusClose
                ? "send /MainWindow/1 " + closeId + " 1"
                : "send /MainWindow/1 " + menuId + " 1 s:File/Close b:1";
            ASSERT_EQ(ask(call), "sent");
            break;
        }
        }
        ASSERT_TRUE(zytest::releaseHeldOpen(gate));
        if (!bySignal) {
            EXPECT_EQ(ask("answer"), "0x00000000 []");
        }
        const bool saved = QString::fromLatin1(w.what) == "save";
        ASSERT_TRUE(programSays(out, "waits for the running work to stop")) << out.toStdString();
        ASSERT_TRUE(programSays(out, w.end)) << out.toStdString();
        // The close was taken while the work still ran.
        EXPECT_LT(out.indexOf("waits for the running work to stop"), out.indexOf(w.end)) << out.toStdString();
        if (!bySignal && !saved) {
            // Asked only now, once the work has stopped: Yes.
            const QString question = QStringLiteral("The workspace was modified. Do you want to save it?");
            ASSERT_TRUE(programSays(out, "MessageBox \"PLOVA\": " + question)) << out.toStdString();
            EXPECT_EQ(zytest::typeKeyInto(pid, XK_y, 0, display.name(), 30000, "PLOVA"), 1);
            ASSERT_TRUE(programSays(out, "Workspace saved to " + demo)) << out.toStdString();
        }
        if (how == CloseBy::BusFileClose) {
            ASSERT_TRUE(programSays(out, "Workspace tree of a new workspace")) << out.toStdString();
            EXPECT_EQ(m_program.state(), QProcess::Running);
            closeThroughTheBus();
        }
        EXPECT_TRUE(m_program.state() == QProcess::NotRunning || m_program.waitForFinished(zytest::scaledBound(60000)))
            << "the program did not end";
        out += QString::fromUtf8(m_program.readAll());
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit) << out.toStdString()
                                                                 << programhome::crashReports(m_home.path()).toStdString();
        EXPECT_EQ(m_program.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains("AddressSanitizer")) << out.toStdString();
        // The close that waited wrote the recovery copy before the work ended.
        const QString recovery = folder + "/demo.recover.kvw";
        const qsizetype copied = out.indexOf("its recovery copy is " + recovery + "\n");
        EXPECT_GE(copied, 0) << out.toStdString();
        EXPECT_LT(copied, out.indexOf(w.end)) << out.toStdString();
        // Where the work is now: the copy of a signal's close, else (the
        // user said Yes, or the save finished) the workspace itself.
        const QString kept = bySignal && !saved ? recovery : demo;
        Zy::ModelStorage storage(false);
        storage.setReportErrors(false);
        Zy::SmartPtr<Zy::RootObject> root = storage.load(Zy::String(kept));
        ASSERT_TRUE(root) << kept.toStdString() << ": " << storage.getErrorText().toUtf8();
        const Zy::PtSetFolder *scans = Zy::findScansFolder(*root, false);
        ASSERT_TRUE(scans);
        EXPECT_EQ(scans->numChildren(), 2) << "the demo's scan and the one handed over";
        // A copy no longer needed (the user saved) is gone.
        EXPECT_EQ(QFileInfo::exists(recovery), bySignal) << out.toStdString();
        ask("quit");
        m_client.waitForFinished(zytest::scaledBound(30000));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringWork,
                         ::testing::Values(CloseBy::Term, CloseBy::HangUp, CloseBy::BusClose, CloseBy::BusFileClose),
                         closeByName);
