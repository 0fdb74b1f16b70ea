// The automation objects on the session bus (the test session's private bus):
// references per client, the protocol's refusals, the module's names and the
// workspace entry following Save As.
#include "TestObjects.h"

#include "../../tests/SuiteApp.h"

#include <automation/AppModule.h>
#include <automation/AutomationBus.h>
#include <automation/CoApplication.h>
#include <document/AppDoc.h>

#include <zycom/ClassRegistry.h>
#include <zylib/ui/PromptFilename.h>
#include <zytest/EventLoopWait.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zycom;
using namespace Automation;

namespace {

struct Answer
{
    int hr = 0;
    QVariant value;
    QString error;
};

// Elements of letters, digits, '_' and '-', none starting with a digit.
bool validBusName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return name.size() <= 255 && re.match(name).hasMatch();
}

QVariant unwrap(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QDBusVariant>() ? v.value<QDBusVariant>().variant() : v;
}

class AutomationBusTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(suiteapp::make()); }
    static void TearDownTestSuite() { suiteapp::drop(); }

    void SetUp() override
    {
        m_server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("automation-test-server"));
        ASSERT_TRUE(m_server.isConnected()) << "the test session has no bus";
        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("automation-test-client"));
        ASSERT_TRUE(m_client.isConnected());
        m_bus = std::make_unique<AutomationBus>(m_server);
        ASSERT_TRUE(m_bus->start());
        CoApplication *raw = nullptr;
        ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
        auto app = ComPtr<IDispatch>::adopt(static_cast<IApplication *>(raw));
        ASSERT_TRUE(m_bus->pin(QStringLiteral("/Application"), app.get()));
        m_baseLocks = zycom::module::lockCount().load();
    }
    void TearDown() override
    {
        // A round trip on the client's connection shows Qt's D-Bus thread has
        // dropped the calls before it; only then do the sent messages go here.
        m_client.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                      QDBus::Block, 20000);
        m_sent.clear();
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("automation-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("automation-test-server"));
    }

    QDBusMessage call(const QString &path, const QString &member, const QVariantList &args = {},
                      const QString &itf = QLatin1String(kDispatchInterface))
    {
        QDBusMessage m = QDBusMessage::createMethodCall(m_server.baseService(), path, itf, member);
        m.setArguments(args);
        // The server answers from this thread's event loop.
        const QDBusMessage reply = m_client.call(m, QDBus::BlockWithGui, 20000);
        // Qt's D-Bus thread keeps its own reference to a sent call until after
        // the answer and may drop it last, freeing arguments this thread made
        // behind a reference count the sanitizer cannot see (Qt is not
        // instrumented): the test keeps every call until TearDown.
        m_sent << m;
        return reply;
    }
    Answer invoke(const QString &path, int id, int kind, const QVariantList &args = {})
    {
        const QDBusMessage r = call(path, QStringLiteral("Invoke"), {id, kind, QVariant::fromValue(args)});
        if (r.type() != QDBusMessage::ReplyMessage)
            return {0, {}, r.errorName()};
        return {r.arguments().value(0).toInt(), unwrap(r.arguments().value(1)), {}};
    }
    QString objectPath(const Answer &a) { return a.value.value<QDBusObjectPath>().path(); }

    QDBusConnection m_server{QString()};
    QDBusConnection m_client{QString()};
    std::unique_ptr<AutomationBus> m_bus;
    QList<QDBusMessage> m_sent;
    long m_baseLocks = 0;
};

} // namespace

// Each object answered counts one reference for the caller; Release drops
// them, and the object goes with its last one.
TEST_F(AutomationBusTest, ReferencesPerClient)
{
    const Answer first = invoke(QStringLiteral("/Application"), 519, DISPATCH_PROPERTYGET);
    ASSERT_EQ(first.hr, S_OK) << first.error.toStdString();
    const QString dict = objectPath(first);
    EXPECT_EQ(dict, QStringLiteral("/StringPairDictionary/1"));
    EXPECT_EQ(m_bus->clientReferences(dict), 1);
    EXPECT_EQ(zycom::module::lockCount().load(), m_baseLocks + 1);

    // Each answer is one more reference.
    const Answer e = invoke(dict, -4, DISPATCH_METHOD);
    ASSERT_EQ(e.hr, S_OK);
    const QString enumerator = objectPath(e);
    ASSERT_EQ(invoke(enumerator, 513, DISPATCH_METHOD).hr, S_OK);
    const Answer current = invoke(enumerator, 0, DISPATCH_PROPERTYGET);
    ASSERT_EQ(current.hr, S_OK);
    EXPECT_TRUE(objectPath(current).startsWith(QStringLiteral("/StringPair/")));
    EXPECT_EQ(invoke(QStringLiteral("/Application"), 519, DISPATCH_PROPERTYGET).hr, S_OK); // a new dictionary
    EXPECT_EQ(zycom::module::lockCount().load(), m_baseLocks + 4);

    const QDBusMessage added = call(dict, QStringLiteral("AddRef"));
    EXPECT_EQ(added.arguments().value(1).toUInt(), 2u);
    for (uint left : {1u, 0u}) {
        const QDBusMessage r = call(dict, QStringLiteral("Release"));
        EXPECT_EQ(r.arguments().value(0).toInt(), S_OK);
        EXPECT_EQ(r.arguments().value(1).toUInt(), left);
    }
    // The enumerator still holds its dictionary; the path is gone.
    EXPECT_EQ(m_bus->objectAt(dict).get(), nullptr);
    EXPECT_EQ(zycom::module::lockCount().load(), m_baseLocks + 4);
    EXPECT_EQ(call(dict, QStringLiteral("Release")).type(), QDBusMessage::ErrorMessage);
    // The server's own object is not the client's to release.
    EXPECT_EQ(call(QStringLiteral("/Application"), QStringLiteral("Release")).arguments().value(0).toInt(), E_FAIL);
    EXPECT_TRUE(m_bus->objectAt(QStringLiteral("/Application")));
}

// A client that leaves the bus lets go of everything it held.
TEST_F(AutomationBusTest, ClientLeavingDropsItsReferences)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(invoke(QStringLiteral("/Application"), 519, DISPATCH_PROPERTYGET).hr, S_OK);
    EXPECT_EQ(m_bus->exportedCount(), 4);
    EXPECT_EQ(zycom::module::lockCount().load(), m_baseLocks + 3);
    m_client = QDBusConnection(QStringLiteral("none")); // the last holder of the connection
    QDBusConnection::disconnectFromBus(QStringLiteral("automation-test-client"));
    EXPECT_TRUE(zytest::waitFor([&] { return m_bus->exportedCount() == 1; }));
    EXPECT_EQ(zycom::module::lockCount().load(), m_baseLocks);
}

// Wrong shapes get a clear refusal and change nothing.
TEST_F(AutomationBusTest, BadCallsAreRefused)
{
    const QString app = QStringLiteral("/Application");
    struct Case
    {
        const char *what;
        QDBusMessage reply;
        int hr;
        QVariant value;
        const char *error;
    };
    QDBusArgument structure;
    structure.beginStructure();
    structure << 1 << QStringLiteral("x");
    structure.endStructure();
    const Case cases[] = {
        {"wrong signature", call(app, QStringLiteral("Invoke"), {514, 2}), 0, {}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"kind out of range", call(app, QStringLiteral("Invoke"), {514, 9, QVariant::fromValue(QVariantList())}), 0, {},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"no such object", call(QStringLiteral("/Nothing/1"), QStringLiteral("Invoke"), {514, 2, QVariant::fromValue(QVariantList())}),
         0, {}, "org.freedesktop.DBus.Error.UnknownObject"},
        {"unknown member", call(app, QStringLiteral("Invoke"), {4242, 1, QVariant::fromValue(QVariantList())}),
         DISP_E_MEMBERNOTFOUND, {}, nullptr},
        {"unknown object argument",
         call(app, QStringLiteral("Invoke"),
              {520, 1,
               QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Gone/7"))),
                                                QStringLiteral("x"), QVariant::fromValue(QVariantList()), true})}),
         E_INVALIDARG, 0u, nullptr},
        {"structure argument",
         call(app, QStringLiteral("Invoke"), {514, 4, QVariant::fromValue(QVariantList{QVariant::fromValue(structure)})}),
         DISP_E_BADVARTYPE, 0u, nullptr},
        {"wrong argument type", call(app, QStringLiteral("Invoke"), {519, 2, QVariant::fromValue(QVariantList{1})}),
         DISP_E_BADPARAMCOUNT, {}, nullptr},
        {"names of nothing", call(app, QStringLiteral("GetIDsOfNames"), {QStringList()}), E_INVALIDARG, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error) {
            ASSERT_EQ(c.reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(c.reply.errorName(), QLatin1String(c.error));
            continue;
        }
        ASSERT_EQ(c.reply.type(), QDBusMessage::ReplyMessage) << c.reply.errorMessage().toStdString();
        EXPECT_EQ(c.reply.arguments().value(0).toInt(), c.hr);
        if (c.value.isValid()) {
            EXPECT_EQ(unwrap(c.reply.arguments().value(1)).toUInt(), c.value.toUInt());
        }
    }
    EXPECT_EQ(m_bus->exportedCount(), 1);
}

// InvokeDispatch over the bus: the target by its path, the arguments as an
// array of variants in natural order.
TEST_F(AutomationBusTest, DeferredCallThroughTheBus)
{
    auto window = std::make_unique<QWidget>();
    QWidget *oldMain = theApp().getMainWnd();
    theApp().setMainWnd(window.get());
    auto recorder = ComPtr<automationtest::Recorder>::adopt(automationtest::Recorder::create());
    ASSERT_TRUE(m_bus->pin(QStringLiteral("/Recorder"), recorder.get()));
    const QDBusMessage ids = call(QStringLiteral("/Application"), QStringLiteral("GetIDsOfNames"), {QStringList{"InvokeDispatch"}});
    EXPECT_EQ(qdbus_cast<QList<int>>(ids.arguments().value(1)), QList<int>{520});
    const Answer a = invoke(QStringLiteral("/Application"), 520, DISPATCH_METHOD,
                            {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/Recorder"))), QStringLiteral("Note"),
                             QVariant::fromValue(QVariantList{QStringLiteral("first"), QStringLiteral("second")}), true});
    theApp().setMainWnd(oldMain);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(recorder->calls, QStringList{"first,second"});
    m_bus->unpin(QStringLiteral("/Recorder"));
}

// The module's names and registration texts.
TEST(AutomationModule, NamesAndVariables)
{
    const struct
    {
        const char *app;
        qint64 pid;
        const char *service;
    } names[] = {{"PLOVA", 42, "org.dorv.ZyPlova.Running.PLOVA_42"},
                 {"", 7, "org.dorv.ZyPlova.Running._7"},
                 {"Dorv Plova!", 9, "org.dorv.ZyPlova.Running.Dorv_Plova__9"},
                 {"3D", 1, "org.dorv.ZyPlova.Running._3D_1"},
                 {"DORV", 5, "org.dorv.ZyPlova.Running.DORV_5"}};
    for (const auto &n : names) {
        const QString s = CAppModule::runningInstanceService(QString::fromUtf8(n.app), n.pid);
        EXPECT_EQ(s, QLatin1String(n.service));
        EXPECT_TRUE(validBusName(s)) << n.service;
    }
    EXPECT_EQ(CAppModule::instanceDisplayName(QStringLiteral("PLOVA"), 42), QStringLiteral("!PLOVA:42"));
    EXPECT_EQ(CAppModule::documentService(QStringLiteral("/w/a.kvw")), CAppModule::documentService(QStringLiteral("/w/a.kvw")));
    EXPECT_NE(CAppModule::documentService(QStringLiteral("/w/a.kvw")), CAppModule::documentService(QStringLiteral("/w/b.kvw")));
    EXPECT_EQ(CAppModule::documentService(QStringLiteral("/w/a.kvw")).size(), int(strlen("org.dorv.ZyPlova.Document.P")) + 40);

    EXPECT_EQ(CAppModule::replacementVariables().size(), 17u);
    const struct
    {
        const char *in, *out;
    } texts[] = {{"PlovaLib.Application.%DORVLS_VERSION_MAJOR%.%DORVLS_VERSION_MINOR%", "PlovaLib.Application.1.1"},
                 {"%DORVLS_VERSION_TEST%", "DORVLS_VERSION_TEST"},
                 {"%DORVLS_VERSION%/%COMMUNICATION_VERSION%", "1.1.408.0/1.9.0.0-0"},
                 {"[%APPID%]", "[]"},
                 {"%BUILD_VERSION% %UNKNOWN%", "4.8.0.23502 %UNKNOWN%"}};
    for (const auto &t : texts)
        EXPECT_EQ(CAppModule::replaceVariables(QString::fromLatin1(t.in)), QLatin1String(t.out));
}

// "-RegServer" writes the class entry and the bus activation file (the program
// path quoted as one word); "-UnregServer" removes them.
TEST(AutomationModule, RegistrationFileAndActivationFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray oldRegistry = qgetenv("ZY_COM_REGISTRY"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("ZY_COM_REGISTRY", (dir.path() + "/classes.ini").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString program = dir.path() + "/my 'odd' dir/ZyPlova";

    EXPECT_TRUE(CAppModule::the().registerInRegistry(program));
    ClassRegistry registry;
    const auto reg = registry.find(CAppModule::kApplicationClsid);
    ASSERT_TRUE(reg.has_value());
    EXPECT_EQ(reg->progId, "PlovaLib.Application.1.1");
    EXPECT_EQ(reg->versionIndependentProgId, "PlovaLib.Application");
    EXPECT_EQ(reg->localServer, program.toStdString());
    EXPECT_EQ(reg->typeLib, CAppModule::kTypeLibId);
    EXPECT_EQ(registry.clsidFromProgId("PlovaLib.Application"), CAppModule::kApplicationClsid);
    EXPECT_TRUE(registry.section("AppID\\{DDAF56F7-C465-4A3D-B114-B6D9D1CB33F5}").has_value());
    QFile activation(CAppModule::activationFilePath());
    ASSERT_TRUE(activation.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(activation.readAll()),
              QStringLiteral("[D-BUS Service]\nName=org.dorv.ZyPlova.Application\nExec='%1/my '\\''odd'\\'' dir/ZyPlova' -Embedding\n")
                  .arg(dir.path()));
    activation.close();

    EXPECT_TRUE(CAppModule::the().unregisterFromRegistry());
    EXPECT_FALSE(registry.find(CAppModule::kApplicationClsid).has_value());
    EXPECT_FALSE(registry.clsidFromProgId("PlovaLib.Application").has_value());
    EXPECT_FALSE(registry.section("AppID\\{DDAF56F7-C465-4A3D-B114-B6D9D1CB33F5}").has_value());
    EXPECT_FALSE(QFile::exists(CAppModule::activationFilePath()));

    // A path that would add a line to the activation file is refused.
    EXPECT_FALSE(CAppModule::the().registerInRegistry(dir.path() + "/bad\nExec=/bin/sh"));
    EXPECT_FALSE(QFile::exists(CAppModule::activationFilePath()));
    qputenv("ZY_COM_REGISTRY", oldRegistry);
    qputenv("XDG_DATA_HOME", oldData);
}

// Registered for automation, the instance has its name and the open workspace
// an entry that follows Save As and goes with the workspace; unregistered,
// a path change registers nothing.
TEST_F(AutomationBusTest, WorkspaceEntryFollowsSaveAs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString reply;
    const auto oldPrompt = Zy::PromptFilename::setPromptResponder([&](Zy::PromptFilename &p) {
        p.setAnswer({Zy::String(reply)});
        return 1;
    });
    QDBusConnectionInterface *daemon = m_client.interface();
    auto registered = [&](const QString &name) { return daemon->isServiceRegistered(name).value(); };
    auto saveAs = [&](const QString &name) {
        reply = dir.path() + QLatin1Char('/') + name;
        CAppDoc *doc = theApp().findWorkspaceDocument();
        return doc && doc->saveWorkspaceAs();
    };

    theApp().OnFileNew();
    ASSERT_TRUE(saveAs(QStringLiteral("before.kvw")));
    EXPECT_FALSE(registered(CAppModule::documentService(reply)));

    ASSERT_TRUE(CAppModule::the().registerAutomationServer(CAppModule::RunningInstance));
    const QString instance = CAppModule::runningInstanceService(QString::fromUtf16(theApp().getAppName()),
                                                                QCoreApplication::applicationPid());
    EXPECT_TRUE(registered(instance));
    ASSERT_TRUE(saveAs(QStringLiteral("first.kvw")));
    const QString first = CAppModule::documentService(reply);
    EXPECT_TRUE(registered(first));
    ASSERT_TRUE(saveAs(QStringLiteral("second.kvw")));
    const QString second = CAppModule::documentService(reply);
    EXPECT_FALSE(registered(first));
    EXPECT_TRUE(registered(second));
    theApp().closeWorkspaceDocument();
    EXPECT_FALSE(registered(second));

    EXPECT_TRUE(CAppModule::the().revokeAutomationServer());
    EXPECT_FALSE(registered(instance));
    EXPECT_EQ(CAppModule::the().registrationFlags(), 0);
    Zy::PromptFilename::setPromptResponder(oldPrompt);
}

// Started for a client, the program closes its main window at a timer turn
// with no automation object alive, never while one is held; a client that
// never comes does not keep it for ever.
TEST_F(AutomationBusTest, ShutdownTimerClosesOnlyWhenNothingIsAlive)
{
    QWidget *oldMain = theApp().getMainWnd();
    QWidget window;
    theApp().setMainWnd(&window);
    CAppModule &module = CAppModule::the();
    auto ticks = [&](int n) {
        const int until = module.shutdownChecks() + n;
        return zytest::waitFor([&] { return module.shutdownChecks() >= until; });
    };
    // m_bus holds one Application of its own: let it go for this test.
    m_bus.reset();
    const long alive = zycom::module::lockCount().load();
    ASSERT_EQ(alive, 0);

    // Nobody comes within the wait: closed.
    window.show();
    module.setStartWait(0);
    ASSERT_TRUE(module.registerAutomationServer(CAppModule::ClassObjects));
    EXPECT_TRUE(zytest::waitFor([&] { return !window.isVisible(); }));
    EXPECT_TRUE(module.revokeAutomationServer());

    // A client's objects keep it open; the last one closes it.
    window.show();
    module.setStartWait(60000);
    ASSERT_TRUE(module.registerAutomationServer(CAppModule::ClassObjects));
    ASSERT_TRUE(ticks(2));
    EXPECT_TRUE(window.isVisible()); // waiting for the first client
    CoApplication *raw = nullptr;
    ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
    ComPtr<IStringPairDictionary> list;
    ASSERT_EQ(raw->get_Languages(list.put()), S_OK);
    raw->Release();
    ASSERT_TRUE(ticks(2));
    EXPECT_TRUE(window.isVisible()); // the list is still held
    list.reset();
    EXPECT_TRUE(zytest::waitFor([&] { return !window.isVisible(); }));
    EXPECT_TRUE(module.revokeAutomationServer());
    theApp().setMainWnd(oldMain);
}
