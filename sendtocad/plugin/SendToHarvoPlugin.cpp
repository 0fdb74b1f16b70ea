/*
 * Keeps the library's single plug-in object and answers the host's two start-up calls through it.
 * attach() loads the resources, then makes the object with its sink and commands; detach() deletes
 * the object before it ends the resource module. Both start-up calls store the host and hand it
 * the sink, whose informExit() later closes the application interface.
 */
#include "SendToHarvoPlugin.h"

#include "SendToHarvoCommands.h"
#include "SendToHarvoSelfTest.h"

#include <zylib/app/UnitTest.h>

#include <zylib/command/PaneCommand.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Models.h>

#include <zybase/Log.h>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function, which would not
// link from inside one.
static void initPluginResources()
{
    Q_INIT_RESOURCE(sendtoharvo);
}

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(SendToHarvoPluginSink, PluginSink, u"SendToHarvoPluginSink")

int SendToHarvoPluginSink::routeCommand(unsigned, int, void *, void *)
{
    return 0;
}

void SendToHarvoPluginSink::informExit()
{
    if (m_app)
        m_app->exit();
}

// ---- the plug-in object

struct CSendToHarvoPluginApp::CommandSet {
    PaneCommand toolBar{String(u"SendToHarvo:ToolBarSendToHarvo"), getResourceModule()};
    Commands::SendToHarvoCommand_Connect connect;
    Commands::SendToHarvoCommand_Transfer2d transfer2d;
    Commands::SendToHarvoCommand_Transfer3d transfer3d;
    Commands::SendToHarvoCommand_Help help;
    UnitTest::Registration selfTest{String(u"SendToHarvo"), [] { return runSendToHarvoSelfTest(); }};
};

namespace {
CSendToHarvoPluginApp *s_instance = nullptr;
} // namespace

CSendToHarvoPluginApp *CSendToHarvoPluginApp::instance()
{
    return s_instance;
}

CSendToHarvoPluginApp *CSendToHarvoPluginApp::attach()
{
    if (s_instance)
        return s_instance;
    initPluginResources();
    Module *module = getResourceModule();
    // On failure s_instance stays null, so instance() gives null and the entry points answer -1.
    if (!module->isInitialised() && !module->internalInit(nullptr)) {
        Log::write(Log::Error, "SendToHarvoPlugin", __LINE__, "The plug-in's resources are missing");
        return nullptr;
    }
    // The singletons the plug-in uses until its end are made first, so they
    // are still there when it is destroyed at exit.
    Models::instance();
    UIDispatcher::the();
    DelayedAppInterfaceOperations::the();
    s_instance = new CSendToHarvoPluginApp;
    return s_instance;
}

void CSendToHarvoPluginApp::detach()
{
    delete s_instance;
    s_instance = nullptr;
    getResourceModule()->internalTerm();
}

CSendToHarvoPluginApp::CSendToHarvoPluginApp()
    : m_sink(new SendToHarvoPluginSink(this)), m_commands(std::make_unique<CommandSet>())
{
}

CSendToHarvoPluginApp::~CSendToHarvoPluginApp()
{
    // Someone else may still hold the sink; with its pointer cleared, a late informExit() does
    // nothing.
    m_sink->detach();
    m_commands.reset();
}

void CSendToHarvoPluginApp::setHost(Plugin *host)
{
    m_host = host;
    if (m_host) {
        m_host->setName(String(u"SendToHarvoPlugin"));
        m_host->setSink(m_sink.get());
    }
}

int CSendToHarvoPluginApp::zyInit(Plugin *host, int argc, const char16_t *const *argv)
{
    if (!host)
        return -1;
    setHost(host);
    // The flag is set before init() runs, so a failed init() is not tried again: that call and
    // later ones answer -1, though each still hands over the sink.
    if (!m_initialised && m_host) {
        m_initialised = true;
        if (init(argc, argv))
            return 1;
    }
    return -1;
}

int CSendToHarvoPluginApp::dorvPostInit(Plugin *host)
{
    if (!host)
        return -1;
    setHost(host);
    return 1;
}

} // namespace Zyv4m8p0i23502t0
