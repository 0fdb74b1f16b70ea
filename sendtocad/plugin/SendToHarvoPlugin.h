#pragma once
// The send-to-CAD plug-in object: its application interface (the CAD link),
// the sink it hands the host and the command objects. One per process, made
// when the library is loaded and destroyed when it is unloaded.
#include "SendToHarvoAppInterf.h"

#include <zylib/app/Plugin.h>
#include <zylib/model/ClassDecl.h>

#include <memory>

namespace Zyv4m8p0i23502t0 {

class CSendToHarvoPluginApp;

class SendToHarvoPluginSink : public PluginSink {
    ZYLIB_CLASS(SendToHarvoPluginSink)
public:
    explicit SendToHarvoPluginSink(CSendToHarvoPluginApp *app = nullptr) : m_app(app) {}
    // The plug-in has no command handlers of its own: its commands reach
    // the host through COMMANDS.XML. Answers 0.
    int routeCommand(unsigned id, int code, void *extra, void *handlerInfo) override;
    // The program ends: the CAD link goes.
    void informExit() override;
    void detach() { m_app = nullptr; }

private:
    CSendToHarvoPluginApp *m_app; // not counted: the app owns the sink
};

class CSendToHarvoPluginApp : public SendToHarvoAppInterf {
public:
    // The library's plug-in object, or null.
    static CSendToHarvoPluginApp *instance();
    // Makes and destroys the library's plug-in object and its commands.
    static CSendToHarvoPluginApp *attach();
    static void detach();

    CSendToHarvoPluginApp();
    ~CSendToHarvoPluginApp() override;

    // The entry points' work. ZyInit: -1 without a host; 1 the first time
    // (the application interface initialised); -1 after. DorvPostInit: -1
    // without a host, else 1.
    int zyInit(Plugin *host, int argc, const char16_t *const *argv);
    int dorvPostInit(Plugin *host);

    // Holds `host` (the former one released) and hands it the sink.
    void setHost(Plugin *host);
    Plugin *getHost() const { return m_host.get(); }
    SendToHarvoPluginSink *getSink() const { return m_sink.get(); }

private:
    struct CommandSet;
    SmartPtr<Plugin> m_host;
    SmartPtr<SendToHarvoPluginSink> m_sink;
    bool m_initialised = false;
    std::unique_ptr<CommandSet> m_commands;
};

} // namespace Zyv4m8p0i23502t0
