#pragma once
// The scanner plug-in object: the plug-in's scan application interface, its
// sink towards the host and its two status-bar controls. One per process,
// made when the library is loaded and destroyed when it is unloaded.
#include "PlugAppInterf.h"

#include <zylib/app/Plugin.h>

#include <QPointer>

class ModuleStatusCtrl;
class StatButtonCtrl;

namespace Zyv4m8p0i23502t0 {

class CScanPlugin;

class PluginSinkImpl : public PluginSink {
    ZYLIB_CLASS(PluginSinkImpl)
public:
    explicit PluginSinkImpl(CScanPlugin *plugin = nullptr) : m_plugin(plugin) {}
    // Registered frames, newest first, then the plug-in object.
    int routeCommand(unsigned id, int code, void *extra, void *handlerInfo) override;
    // Disconnects the scanner and destroys the plug-in's frames.
    void informPreExit() override;
    // "ScannerParam" (any case, leading blanks and one "/" skipped) and
    // "ScannerParam/<rest>" reach the scanner parameters.
    Observer *inqObserver(const String &path) override;
    void detach() { m_plugin = nullptr; }

private:
    CScanPlugin *m_plugin;
};

class CScanPlugin : public PlugAppInterf {
public:
    static constexpr unsigned IDS_MODULE_STATUS = 16455;
    static constexpr unsigned IDS_CONNECTION_STATUS = 16500;
    static constexpr int ModuleStatusWidth = 47;
    static constexpr int ConnectionButtonWidth = 30;

    // The library's plug-in object, or null.
    static CScanPlugin *instance();
    // Makes and destroys the library's plug-in object (load and unload).
    static CScanPlugin *attach();
    static void detach();

    explicit CScanPlugin(std::unique_ptr<ScanChannelControl> channels = nullptr);
    ~CScanPlugin() override;

    // The entry points' work: 1 or -1.
    int zyInit(Plugin *host);
    int dorvPostInit(Plugin *host);

    void attachHost(Plugin *host);
    bool initHostServices();
    bool addStatusControls();
    int onCmdMsg(unsigned id, int code, void *extra, void *handlerInfo);

    Plugin *getHost() const { return m_host.get(); }
    PluginSinkImpl *getSink() const { return m_sink.get(); }
    StatButtonCtrl *getConnectionButton() const;
    ModuleStatusCtrl *getModuleStatusCtrl() const;
    bool hostServicesStarted() const { return m_hostServicesStarted; }

    // The connection button follows the channel count; nothing while there
    // is no button (during start-up).
    void updateConnectionState() override;

    // Scanner dialogs open over the program's window.
    QWidget *getSafeMainWnd() const override;

private:
    bool m_hostServicesStarted = false;
    SmartPtr<Plugin> m_host;
    SmartPtr<PluginSinkImpl> m_sink;
    QPointer<StatButtonCtrl> m_connectionButton;
    QPointer<ModuleStatusCtrl> m_moduleStatusCtrl;
};

} // namespace Zyv4m8p0i23502t0
