/*
 * Writes and removes the records through which clients find and start the program, and holds its
 * session-bus names while it runs. In the running half registerAutomationServer() comes first:
 * startBus() exports the object tree, then each requested flag puts an object or a creator into
 * that tree and claims a bus name for it. m_flags records what is in force and steers the rest:
 * registerDocumentMoniker() does nothing without the running instance, and applicationDestroyed()
 * starts the shutdown timer only while a flag is set. revokeAutomationServer() undoes this, names
 * before objects.
 */
#include "AppModule.h"

#include "AutomationBus.h"
#include "CoApplication.h"
#include "TypeLibrary.h"

#include <document/AppDoc.h>

#include <zybase/Log.h>
#include <zycom/ClassRegistry.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Models.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>
#include <zybase/QueuedCall.h>

using namespace zycom;

namespace {

const QString kInstancePath = QStringLiteral("/Application");
const QString kDocumentPath = QStringLiteral("/Document");
constexpr int kShutdownIntervalMs = 1000;

void logError(int line, const QString &text) { Zy::Log::write(Zy::Log::Error, "AppModule", line, text); }

// A bus-name element: ASCII letters, digits and '_', not starting with a digit.
QString busElement(const QString &text)
{
    // Each UTF-16 unit outside the set becomes one '_'. For example "3D View" turns into "3D_View"
    // and then, because of the leading digit, into "_3D_View". An empty text stays empty.
    QString e;
    for (QChar c : text)
        e += (c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'))) ? c : QLatin1Char('_');
    return !e.isEmpty() && e.front().isDigit() ? QLatin1Char('_') + e : e;
}

QString appIdSection() { return QStringLiteral("AppID\\") + QString::fromStdString(CAppModule::kAppId.toString()); }
// Only the file name enters the section, so the same program registered from two directories
// shares one section.
QString programAppIdSection(const QString &programPath)
{
    return QStringLiteral("AppID\\") + QFileInfo(programPath).fileName();
}

} // namespace

CAppModule &CAppModule::the()
{
    static CAppModule module;
    return module;
}

CAppModule::~CAppModule()
{
    // Static destruction runs after the Qt application and its bus
    // connection are gone: what is still held is left to the process's end.
    (void)m_bus.release();
}

const std::vector<std::pair<QString, QString>> &CAppModule::replacementVariables()
{
    // Built on the first call and kept for the process, so callers may hold the returned
    // reference.
    static const std::vector<std::pair<QString, QString>> v = {
        {QStringLiteral("APPID"), QString()},
        {QStringLiteral("DORVLS_VERSION_MAJOR"), QStringLiteral("1")},
        {QStringLiteral("DORVLS_VERSION_MINOR"), QStringLiteral("1")},
        {QStringLiteral("DORVLS_VERSION_PATCH"), QStringLiteral("408")},
        {QStringLiteral("DORVLS_VERSION_INTERNAL"), QStringLiteral("0")},
        {QStringLiteral("DORVLS_VERSION_TEST"), QStringLiteral("DORVLS_VERSION_TEST")},
        {QStringLiteral("DORVLS_VERSION"), QStringLiteral("1.1.408.0")},
        {QStringLiteral("COMMUNICATION_VERSION_MAJOR"), QStringLiteral("1")},
        {QStringLiteral("COMMUNICATION_VERSION_MINOR"), QStringLiteral("9")},
        {QStringLiteral("COMMUNICATION_VERSION_PATCH"), QStringLiteral("0")},
        {QStringLiteral("COMMUNICATION_VERSION_INTERNAL"), QStringLiteral("0")},
        {QStringLiteral("COMMUNICATION_VERSION_TEST"), QStringLiteral("0")},
        {QStringLiteral("COMMUNICATION_VERSION"), QStringLiteral("1.9.0.0-0")},
        {QStringLiteral("BUILD_ARCHITECTURE"), QStringLiteral("amd64")},
        {QStringLiteral("BUILD_PLATFORM"), QStringLiteral("x64")},
        {QStringLiteral("BUILD_CONFIGURATION"), QStringLiteral("Release")},
        {QStringLiteral("BUILD_VERSION"), QStringLiteral("4.8.0.23502")},
    };
    return v;
}

// The percent signs are part of the search text, so %DORVLS_VERSION% does not match inside
// %DORVLS_VERSION_MAJOR%. Unknown names stay as they are, and %APPID% disappears because its value
// is empty.
QString CAppModule::replaceVariables(QString text)
{
    for (const auto &[name, value] : replacementVariables())
        text.replace(QLatin1Char('%') + name + QLatin1Char('%'), value);
    return text;
}

// ---- registration

QString CAppModule::activationFilePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QStringLiteral("/dbus-1/services/") + classObjectService() + QStringLiteral(".service");
}

bool CAppModule::registerInRegistry(const QString &programPath)
{
    // A relative path would depend on the working directory of whoever starts the program later.
    const QString program = QFileInfo(programPath).absoluteFilePath();
    // The activation file's Exec line is split like a shell word list; a
    // line break would start another key.
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
        logError(__LINE__, QStringLiteral("The program path cannot be registered: it holds a line break"));
        return false;
    }
    const QString name = QStringLiteral("Application Class of Dorv Plova");
    ClassRegistration reg;
    reg.clsid = kApplicationClsid;
    reg.name = name.toStdString();
    // With the table's values this becomes PlovaLib.Application.1.1.
    reg.progId = replaceVariables(QStringLiteral("PlovaLib.Application.%DORVLS_VERSION_MAJOR%.%DORVLS_VERSION_MINOR%")).toStdString();
    reg.versionIndependentProgId = "PlovaLib.Application";
    reg.localServer = program.toStdString();
    reg.typeLib = kTypeLibId;
    ClassRegistry registry;
    bool ok = SUCCEEDED(registry.registerClasses({reg}));
    // The call stands before "&& ok" on purpose: every step is tried even after an earlier one
    // failed, and one failure is enough to make the result false.
    ok = SUCCEEDED(registry.writeSection(appIdSection().toStdString(), {{"Name", "Dorv Plova"}})) && ok;
    ok = SUCCEEDED(registry.writeSection(programAppIdSection(program).toStdString(), {{"AppID", kAppId.toString()}})) && ok;
    // The type library ZYPLOVALib: the program holds it.
    const zycom::ComPtr<zycom::ITypeLib> lib = Automation::comTypeLibrary();
    ok = lib && SUCCEEDED(zycom::registerTypeLib(lib.get(), program.toStdString())) && ok;

    // The activation file: the bus starts the program for a client.
    QString quoted = program;
    // Inside single quotes a quote has to be closed, escaped and reopened: /opt/d'or/plova is
    // written as '/opt/d'\''or/plova'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    const QString file = activationFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes to a temporary file and commit() renames it, so the bus daemon does not
    // read a half-written activation file. A directory that mkpath() could not create shows up
    // here as a failed open.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        // Both values go in with one arg() call, so a "%1" or "%2" inside the program path is not
        // taken for a place marker.
        out.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec='%2' -Embedding\n").arg(classObjectService(), quoted).toUtf8());
        ok = out.commit() && ok;
    } else {
        ok = false;
    }
    if (!ok)
        logError(__LINE__, QStringLiteral("Registering the automation server failed"));
    return ok;
}

// Tries every removal and reports false if one of them failed, in the same way as
// registerInRegistry(). The section named after the program is found through the running
// executable, so this has to run from a file with the registered name.
bool CAppModule::unregisterFromRegistry()
{
    ClassRegistry registry;
    bool ok = SUCCEEDED(registry.unregisterClasses({kApplicationClsid}));
    ok = SUCCEEDED(registry.removeSection(appIdSection().toStdString())) && ok;
    ok = SUCCEEDED(registry.removeSection(programAppIdSection(QCoreApplication::applicationFilePath()).toStdString())) && ok;
    const Automation::TypeLibraryInfo &t = Automation::typeLibrary();
    ok = SUCCEEDED(zycom::unregisterTypeLib(t.libid, std::uint16_t(t.versionMajor), std::uint16_t(t.versionMinor))) && ok;
    const QString file = activationFilePath();
    // A missing activation file counts as removed, so this step also succeeds on a second run.
    ok = (!QFile::exists(file) || QFile::remove(file)) && ok;
    return ok;
}

// ---- bus names

QString CAppModule::classObjectService() { return QStringLiteral("org.dorv.ZyPlova.Application"); }

QString CAppModule::instanceDisplayName(const QString &appName, qint64 pid)
{
    return QStringLiteral("!%1:%2").arg(appName).arg(pid);
}

// The name "DORV" with process 4242 gives org.dorv.ZyPlova.Running.DORV_4242. An empty name still
// gives a valid last element, _4242, because the underscore comes before the digits.
QString CAppModule::runningInstanceService(const QString &appName, qint64 pid)
{
    return QStringLiteral("org.dorv.ZyPlova.Running.%1_%2").arg(busElement(appName)).arg(pid);
}

// A path holds characters that a bus name forbids, so its hash stands in for it: 40 hex digits, 67
// characters in all. The "P" keeps the last element from starting with a digit. The text is hashed
// as given, so two spellings of one path give two names.
QString CAppModule::documentService(const QString &workspacePath)
{
    const QByteArray hash = QCryptographicHash::hash(workspacePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("org.dorv.ZyPlova.Document.P") + QString::fromLatin1(hash);
}

QString CAppModule::instanceAppName()
{
    Zy::AppInterface *app = Zy::Models::instance()->getAppInterface();
    if (!app)
        return QStringLiteral("DORV");
    const char16_t *name = app->getAppName();
    return name ? QString::fromUtf16(name) : QString();
}

// Does nothing when the bus object already exists. m_bus is set only after start() succeeded, so a
// non-null m_bus means the tree is exported; after a failure the next call tries again.
bool CAppModule::startBus()
{
    if (m_bus)
        return true;
    // The session bus only: the user's own, never the system bus or a port.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logError(__LINE__, QStringLiteral("No session bus for the automation server"));
        return false;
    }
    auto server = std::make_unique<Automation::AutomationBus>(bus);
    if (!server->start()) {
        logError(__LINE__, QStringLiteral("The automation objects could not be exported"));
        return false;
    }
    m_bus = std::move(server);
    return true;
}

// Registrations already in force are skipped, so repeated calls are allowed. The two flags succeed
// or fail separately: with flags 3 and the class object's name taken, m_flags ends as 2 and the
// result is false, but the running instance stays registered.
bool CAppModule::registerAutomationServer(int flags)
{
    if (flags == 0)
        return true;
    if (!startBus())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // onShutdownTimer() measures the wait for the first client from here, so the clock has to run
    // before shutdown() starts the timer below.
    m_sinceRegistration.start();

    if ((flags & ClassObjects) && !(m_flags & ClassObjects)) {
        // The creator is in place before the name is claimed, because a waiting client may call as
        // soon as the name appears.
        m_bus->setClassObject(
            [](ComPtr<IDispatch> *object) {
                Automation::CoApplication *app = nullptr;
                const HRESULT h = Automation::CoApplication::createInstance(&app);
                if (SUCCEEDED(h))
                    *object = ComPtr<IDispatch>::adopt(static_cast<Automation::IApplication *>(app));
                return h;
            },
            [this] {
                // Single use: the next client's activation starts another process.
                QDBusConnection::sessionBus().unregisterService(classObjectService());
                // Left in the list, the name would be released a second time by
                // revokeAutomationServer() and reported as still held. The ClassObjects bit stays
                // set, so applicationDestroyed() still leads to shutdown().
                m_services.removeAll(classObjectService());
            });
        if (bus.registerService(classObjectService())) {
            m_services << classObjectService();
            m_flags |= ClassObjects;
            m_objectCreated = false;
            // A start for a client that never comes must not stay for ever.
            shutdown();
        } else {
            m_bus->removeClassObject();
            logError(__LINE__, QStringLiteral("The class object's bus name is taken"));
        }
    }
    if ((flags & RunningInstance) && !(m_flags & RunningInstance)) {
        Automation::CoApplication *app = nullptr;
        const QString service = runningInstanceService(instanceAppName(), QCoreApplication::applicationPid());
        if (SUCCEEDED(Automation::CoApplication::createInstance(&app))) {
            auto held = ComPtr<IDispatch>::adopt(static_cast<Automation::IApplication *>(app));
            // The object is pinned before its name is claimed, so a client that sees the name
            // finds the object at the path. Once pinned, the bus entry keeps the object after
            // "held" goes out of scope.
            if (m_bus->pin(kInstancePath, held.get()) && bus.registerService(service)) {
                m_services << service;
                m_flags |= RunningInstance;
            } else {
                m_bus->unpin(kInstancePath);
                logError(__LINE__, QStringLiteral("The instance name %1 could not be registered").arg(service));
            }
        }
    }
    // Compares only the requested bits; other registrations do not influence the answer.
    return (m_flags & flags) == flags;
}

// When a name cannot be released, or the connection is gone, the objects, the flags and the timer
// are left as they were and the remaining names are kept in m_services, so the call can be
// repeated.
bool CAppModule::revokeAutomationServer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_documentService.isEmpty() && bus.isConnected())
        bus.unregisterService(m_documentService);
    m_documentService.clear();
    QStringList left;
    for (const QString &s : std::as_const(m_services))
        if (!bus.isConnected() || !bus.unregisterService(s))
            left << s;
    m_services = left;
    if (!left.isEmpty())
        return false;
    if (m_shutdownTimer)
        m_shutdownTimer->stop();
    // Objects still held by clients go with the bus; their destructors see
    // no registration left and start no timer.
    m_flags = 0;
    if (m_bus)
        m_bus->stop();
    m_bus.reset();
    return true;
}

void CAppModule::registerDocumentMoniker(const CAppDoc &doc) { registerDocumentMoniker(doc.GetPathName().toQString()); }

void CAppModule::registerDocumentMoniker(const QString &workspacePath)
{
    if (!(m_flags & RunningInstance) || !m_bus)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The old name goes before its object is unpinned, so that the name does not lead to an empty
    // path.
    if (!m_documentService.isEmpty())
        bus.unregisterService(m_documentService);
    m_documentService.clear();
    m_bus->unpin(kDocumentPath);
    if (workspacePath.isEmpty())
        return;
    // Failures leave the workspace without an entry; nothing else depends on it.
    Automation::CoApplication *app = nullptr;
    // pin() refuses an object that already has a path, so the instance at /Application cannot
    // serve here and another one is requested.
    if (FAILED(Automation::CoApplication::createInstance(&app)))
        return;
    auto held = ComPtr<IDispatch>::adopt(static_cast<Automation::IApplication *>(app));
    const QString service = documentService(workspacePath);
    if (m_bus->pin(kDocumentPath, held.get()) && bus.registerService(service))
        m_documentService = service;
    else
        m_bus->unpin(kDocumentPath);
}

// ---- lifetime

void CAppModule::applicationDestroyed()
{
    if (m_flags)
        shutdown();
}

// Only arms the timer; the decision is made in onShutdownTimer() on each tick.
void CAppModule::shutdown()
{
    if (!m_shutdownTimer) {
        // Without an application no timer would run, and nothing would end it.
        if (!QCoreApplication::instance())
            return;
        // When the application object deletes its child, the QPointer turns null and a later call
        // takes the creating branch again.
        m_shutdownTimer = new QTimer(QCoreApplication::instance());
        m_shutdownTimer->setInterval(kShutdownIntervalMs);
        QObject::connect(m_shutdownTimer, &QTimer::timeout, [this] { onShutdownTimer(); });
    }
    // A running timer is not restarted, so frequent calls do not push the next check back.
    if (!m_shutdownTimer->isActive())
        m_shutdownTimer->start();
}

// Each early return leaves the timer running, so the conditions are looked at again one second
// later.
void CAppModule::onShutdownTimer()
{
    // Counted before the first return, so ticks that decide nothing are counted too.
    ++m_shutdownChecks;
    if (zycom::module::lockCount().load() != 0)
        return;
    // A program the bus started waits for its first client a while.
    const bool waitingForFirstClient = (m_flags & ClassObjects) && !m_objectCreated &&
                                       m_sinceRegistration.isValid() && m_sinceRegistration.elapsed() < m_startWaitMs;
    // With the default wait of 60000 ms, a tick at 59000 ms returns here and one at 60000 ms goes
    // on. A created object ends the wait at once, whatever the clock says.
    if (waitingForFirstClient)
        return;
    QWidget *main = Automation::mainWindow();
    // The timer stops only once the close request has been accepted. With no main window yet, or a
    // request that could not be queued, the next tick tries again.
    if (!main || !Zy::invokeQueued(main, [main] { main->close(); }))
        return;
    m_shutdownTimer->stop();
}
