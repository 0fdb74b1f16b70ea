#pragma once
// The automation server's module: its registration (the Application class in
// the platform's registration file and a D-Bus activation file, for
// "-RegServer" and "-UnregServer"), its names on the session bus while the
// program runs (the class object for "-Embedding", the running instance for
// "-Automation", the open workspace's entry following every path change) and
// its lifetime (the shutdown timer). Runs on the user-interface thread only.
// docs/automation.md describes the names and the protocol.

#include <zycom/Guid.h>

#include <QStringList>

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

class CAppDoc;

namespace Automation {
class AutomationBus;
}

class CAppModule
{
public:
    static CAppModule &the();
    ~CAppModule();

    // ---- identifiers, kept as the registration scripts gave them
    static constexpr zycom::Guid kApplicationClsid = zycom::Guid::literal("{20E606CD-79F4-4CF7-8647-C29247D48AE5}");
    static constexpr zycom::Guid kAppId = zycom::Guid::literal("{DDAF56F7-C465-4A3D-B114-B6D9D1CB33F5}");
    static constexpr zycom::Guid kTypeLibId = zycom::Guid::literal("{D5BD6150-894F-4D55-BA59-1D9473ECF5EA}");
    // The outside component Application would aggregate (not on this platform).
    static constexpr zycom::Guid kOuterComponentClsid = zycom::Guid::literal("{EAC3C8B5-1D3F-48FB-A96F-97D90B726C53}");
    // The replacement variables of the registration texts, in order.
    static const std::vector<std::pair<QString, QString>> &replacementVariables();
    // `text` with every %NAME% of a known variable replaced.
    static QString replaceVariables(QString text);

    // ---- registration ("-RegServer", "-UnregServer")
    bool registerInRegistry(const QString &programPath);
    bool unregisterFromRegistry();
    // The activation file that lets the bus start the program for a client.
    static QString activationFilePath();

    // ---- bus names
    enum Flags : int { ClassObjects = 1, RunningInstance = 2 };
    // bit 1 ("-Embedding"): the class object; bit 2 ("-Automation"): the
    // running instance. True when every requested registration is in force.
    bool registerAutomationServer(int flags);
    // Drops every registration of this process; true when none is left.
    bool revokeAutomationServer();
    int registrationFlags() const { return m_flags; }
    // Renews the open workspace's entry (only while the running instance is
    // registered): the previous one goes, a document with a path gets one.
    void registerDocumentMoniker(const CAppDoc &doc);
    void registerDocumentMoniker(const QString &workspacePath);

    static QString classObjectService();
    // "!" + name + ":" + pid, the instance's name in its original form.
    static QString instanceDisplayName(const QString &appName, qint64 pid);
    // The same in bus-name form: org.dorv.ZyPlova.Running.<name>_<pid>.
    static QString runningInstanceService(const QString &appName, qint64 pid);
    // org.dorv.ZyPlova.Document.P<SHA-1 of the path's UTF-8, hex>.
    static QString documentService(const QString &workspacePath);
    // The application's name as the instance name uses it: "DORV" without an
    // application interface, empty when it answers none.
    static QString instanceAppName();

    // ---- lifetime
    // How long a program started by the bus waits for its first client
    // before it ends (setting "AutomationStartWait", milliseconds).
    void setStartWait(int ms) { m_startWaitMs = ms; }
    void applicationCreated() { m_objectCreated = true; }
    void applicationDestroyed();
    // Starts the shutdown timer (1.0 s): at a turn with no automation object
    // alive it closes the main window.
    void shutdown();
    bool shutdownPending() const { return m_shutdownTimer && m_shutdownTimer->isActive(); }
    // How often the timer has looked (tests wait on it, not on the clock).
    int shutdownChecks() const { return m_shutdownChecks; }

    Automation::AutomationBus *bus() const { return m_bus.get(); }

private:
    CAppModule() = default;
    void onShutdownTimer();
    bool startBus();

    int m_flags = 0;
    std::unique_ptr<Automation::AutomationBus> m_bus;
    QStringList m_services;
    QString m_documentService;
    // A child of the application object: it goes with the application,
    // which this static module outlives.
    QPointer<QTimer> m_shutdownTimer;
    QElapsedTimer m_sinceRegistration;
    bool m_objectCreated = false;
    int m_startWaitMs = 60000;
    int m_shutdownChecks = 0;
};
