#include "ScanPlugin.h"
#include "../dialogs/ModuleStatusCtrl.h"
#include "../dialogs/ScannerDialogs.h"
#include "../dialogs/StatButtonCtrl.h"

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/command/CommandActions.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgBaseBlock.h>

#include <QtCore/QtGlobal>

static void initPluginResources()
{
    Q_INIT_RESOURCE(zyscanplugin);
}

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PluginSinkImpl, PluginSink, u"PluginSinkImpl")

namespace {
CScanPlugin *g_plugin = nullptr;
}

// ---- PluginSinkImpl

int PluginSinkImpl::routeCommand(unsigned id, int code, void *extra, void *handlerInfo)
{
    if (!m_plugin)
        return 0;
    const std::vector<PluginFrame *> frames = m_plugin->frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if ((*it)->onCmdMsg(id, code, extra, handlerInfo))
            return 1;
    return m_plugin->onCmdMsg(id, code, extra, handlerInfo);
}

void PluginSinkImpl::informPreExit()
{
    if (m_plugin)
        m_plugin->closeConnection();
}

Observer *PluginSinkImpl::inqObserver(const String &path)
{
    if (!m_plugin || path.isEmpty())
        return nullptr;
    int i = 0;
    const int n = path.length();
    while (i < n && QChar(path[i]).isSpace())
        ++i;
    if (i < n && path[i] == u'/')
        ++i;
    if (i >= n)
        return nullptr;
    const String rest = path.substr(i);
    const int slash = rest.find(u'/');
    const String head = slash < 0 ? rest : rest.left(slash);
    const String tail = slash < 0 ? String() : rest.substr(slash + 1);
    ScannerParam *parameters = m_plugin->getScannerParam();
    if (!parameters || !head.equalsIgnoreCase(String(u"ScannerParam")))
        return nullptr;
    if (tail.isEmpty())
        return parameters;
    return parameters->inqObserver(tail);
}

// ---- CScanPlugin

CScanPlugin *CScanPlugin::instance()
{
    return g_plugin;
}

CScanPlugin *CScanPlugin::attach()
{
    if (g_plugin)
        return g_plugin;
    initPluginResources();
    Module *module = getResourceModule();
    // Without its resources (texts, dialogs, commands) the plug-in cannot
    // work: no plug-in object, so the host refuses the plug-in.
    if (!module->isInitialised() && !module->internalInit(nullptr)) {
        Log::write(Log::Error, "ZyScanPlugin", __LINE__, "The plug-in cannot start: its resources are missing");
        return nullptr;
    }
    // The singletons the plug-in object uses until its end are made first,
    // so they are still there when it is destroyed at exit.
    ChannelConnector::the();
    Models::instance();
    DelayedAppInterfaceOperations::the();
    try {
        g_plugin = new CScanPlugin();
    } catch (const std::exception &e) {
        Log::write(Log::Error, "ZyScanPlugin", __LINE__, QStringLiteral("The plug-in cannot start: %1").arg(e.what()));
        g_plugin = nullptr;
    }
    return g_plugin;
}

void CScanPlugin::detach()
{
    delete g_plugin;
    g_plugin = nullptr;
}

CScanPlugin::CScanPlugin(std::unique_ptr<ScanChannelControl> channels)
    : PlugAppInterf(std::move(channels)), m_sink(new PluginSinkImpl(this))
{
    init(true);
}

CScanPlugin::~CScanPlugin()
{
    // Frames first (newest first), then settings written and channels removed.
    const std::vector<PluginFrame *> frames = this->frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        (*it)->destroyWindow();
    exit();
    if (m_sink)
        m_sink->detach();
    m_sink = nullptr;
    m_host = nullptr;
}

StatButtonCtrl *CScanPlugin::getConnectionButton() const
{
    return m_connectionButton.data();
}

ModuleStatusCtrl *CScanPlugin::getModuleStatusCtrl() const
{
    return m_moduleStatusCtrl.data();
}

void CScanPlugin::attachHost(Plugin *host)
{
    m_host = host;
    if (m_host)
        m_host->setSink(m_sink.get());
}

int CScanPlugin::zyInit(Plugin *host)
{
    if (!host)
        return -1;
    attachHost(host);
    host->setName(String(u"ScanPlugin"));
    return initHostServices() ? 1 : -1;
}

int CScanPlugin::dorvPostInit(Plugin *host)
{
    if (!host)
        return -1;
    attachHost(host);
    host->setName(String(u"ScanPlugin"));
    return addStatusControls() ? 1 : -1;
}

bool CScanPlugin::initHostServices()
{
    if (m_hostServicesStarted || !m_host)
        return false;
    m_hostServicesStarted = true;
    // Sockets need no start-up of their own here.
    return m_host->getStatusBar() != nullptr;
}

bool CScanPlugin::addStatusControls()
{
    if (!m_host)
        return false;
    String caption = String::fromResource(IDS_MODULE_STATUS, getResourceModule());
    QWidget *bar = m_host->getStatusBar();

    // The host knows a status control by the command bound to its id: the
    // controls carry the host's id of their dialog template's binding.
    UIDispatcher &dispatcher = UIDispatcher::the();
    if (!dispatcher.hasBindings(getResourceModule()))
        dispatcher.loadBindings(getResourceModule());
    const auto hostId = [&](int localId) { return dispatcher.getGlobalID(getResourceModule(), localId); };

    auto *status = new ModuleStatusCtrl(bar);
    m_moduleStatusCtrl = status;
    CommandActions::setControlId(status, hostId(ModuleStatusCtrl::ControlId));
    status->setStatusRecord(getModuleStatus());
    const bool statusTaken = m_host->addStatusCtrl(status, ModuleStatusWidth, caption, 0);

    // The string table has no text of its own for the connection status, so
    // the caption stays the module-status one.
    caption.loadFromResource(IDS_CONNECTION_STATUS, getResourceModule());
    auto *button = new StatButtonCtrl(bar);
    m_connectionButton = button;
    CommandActions::setControlId(button, hostId(StatButtonCtrl::ControlId));
    button->initFromCommand(getModuleStatus());
    const bool buttonTaken = m_host->addStatusCtrl(button, ConnectionButtonWidth, caption, 0);
    updateConnectionState();
    Log::write(Log::Info, "ZyScanPlugin", __LINE__,
               QStringLiteral("Scanner status controls handed to the host: module status %1, connection button %2")
                   .arg(statusTaken ? "taken" : "refused", buttonTaken ? "taken" : "refused"));
    return statusTaken && buttonTaken;
}

int CScanPlugin::onCmdMsg(unsigned, int, void *, void *)
{
    // Nothing is left for the plug-in object: the raw-data viewer's document
    // takes its commands through its command objects (DataViewerCommands)
    // and its frames through routeCommand, before this is asked.
    return 0;
}

void CScanPlugin::updateConnectionState()
{
    StatButtonCtrl *button = m_connectionButton.data();
    if (!button)
        return;
    // The button shows the state before the transition (deactivated stays
    // visible although no channels make the state disconnected).
    if (channels().numChannels() > 0)
        button->showConnected();
    else if (getOperationState() == StateDeactivated)
        button->showDeactivated(getModuleStatus());
    else
        button->showDisconnected(getModuleStatus());
    ScanAppInterf::updateConnectionState();
}

namespace {
QWidget *dialogParent(Plugin *host)
{
    QWidget *bar = host ? host->getStatusBar() : nullptr;
    return bar ? bar->window() : nullptr;
}
} // namespace

QWidget *CScanPlugin::getSafeMainWnd() const
{
    if (QWidget *main = PlugAppInterf::getSafeMainWnd())
        return main;
    return dialogParent(m_host.get());
}

} // namespace Zyv4m8p0i23502t0
