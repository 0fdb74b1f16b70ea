/*
 * Keeps one process-wide list of plug-ins and fans host calls out to the sinks they supplied. A
 * fan-out copies the plug-in list under the manager's lock, fetches each sink under its plug-in's
 * own lock, then calls the sinks with neither lock held. The copies hold references, so a plug-in
 * or sink dropped meanwhile lives until the loop is done. Status-bar calls go the other way, from
 * a plug-in through the manager to the host.
 */
#include "Plugin.h"

#include <zybase/ZyClass.h>

#include <algorithm>


namespace Zyv4m8p0i23502t0 {

namespace {
ZyClass *pluginSinkRecord()
{
    static ZyClass record(u"PluginSink", BaseNode::Class(), getResourceModule());
    return &record;
}
ZyClass *pluginRecord()
{
    static ZyClass record(u"Plugin", BaseNode::Class(), getResourceModule());
    return &record;
}
// Builds both records while this module's statics are initialised, not at the first Class() call.
// As function statics they are also ready for a Class() call from another file's static
// initialiser.
[[maybe_unused]] ZyClass *const g_records[] = {pluginSinkRecord(), pluginRecord()};
} // namespace

ZyClass *PluginSink::Class() { return pluginSinkRecord(); }
ZyClass *PluginSink::getClassType() const { return pluginSinkRecord(); }
int PluginSink::routeCommand(unsigned, int, void *, void *) { return 0; }
void PluginSink::informPreExit() {}
void PluginSink::informExit() {}
Observer *PluginSink::inqObserver(const String &) { return nullptr; }

Plugin::Plugin(void *handle, int index) : m_handle(handle), m_index(index) {}
ZyClass *Plugin::Class() { return pluginRecord(); }
ZyClass *Plugin::getClassType() const { return pluginRecord(); }

String Plugin::getName() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Plugin::setName(const String &name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

SmartPtr<PluginSink> Plugin::getSink() const
{
    std::lock_guard lock(m_mutex);
    return m_sink;
}

void Plugin::setSink(PluginSink *sink)
{
    // After the swap this holds the old sink. Declared before the lock, it is released after the
    // unlock, so a sink's destructor that calls back into this plug-in does not deadlock.
    SmartPtr<PluginSink> keep(sink);
    std::lock_guard lock(m_mutex);
    std::swap(m_sink, keep);
}

bool Plugin::addStatusCtrl(QWidget *control, int width, const String &caption, int position)
{
    PluginHost *host = PluginManager::the().host();
    return host && control && host->addStatusCtrl(control, width, caption, position);
}

QWidget *Plugin::getStatusBar()
{
    PluginHost *host = PluginManager::the().host();
    return host ? host->getStatusBar() : nullptr;
}

PluginManager &PluginManager::the()
{
    static PluginManager manager;
    return manager;
}

void PluginManager::addPlugin(Plugin *plugin)
{
    if (!plugin)
        return;
    std::lock_guard lock(m_mutex);
    // Identity is the pointer, not the name: adding one record twice leaves one entry, while two
    // records of the same name both stay and findByName answers the earlier.
    if (std::find(m_plugins.begin(), m_plugins.end(), plugin) == m_plugins.end())
        m_plugins.emplace_back(plugin);
}

void PluginManager::removePlugin(Plugin *plugin)
{
    SmartPtr<Plugin> keep; // released outside the lock
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_plugins.begin(), m_plugins.end(), plugin);
    if (it != m_plugins.end()) {
        keep = *it;
        m_plugins.erase(it);
    }
}

int PluginManager::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_plugins.size());
}

std::vector<SmartPtr<Plugin>> PluginManager::plugins() const
{
    std::lock_guard lock(m_mutex);
    return m_plugins;
}

SmartPtr<Plugin> PluginManager::findByName(const String &name) const
{
    for (const auto &p : plugins())
        if (p->getName().equalsIgnoreCase(name))
            return p;
    return nullptr;
}

void PluginManager::setHost(PluginHost *host)
{
    std::lock_guard lock(m_mutex);
    m_host = host;
}

PluginHost *PluginManager::host() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

std::vector<SmartPtr<PluginSink>> PluginManager::sinks() const
{
    std::vector<SmartPtr<PluginSink>> out;
    for (const auto &p : plugins())
        if (SmartPtr<PluginSink> s = p->getSink())
            out.push_back(s);
    return out;
}

// Sinks are called without the manager's lock held: a plug-in may call back.
int PluginManager::routeCommand(unsigned id, int code, void *extra, void *handlerInfo)
{
    // The first non-zero answer ends the loop and is flattened to 1: with answers 0, 5, 1 the
    // third sink is not asked.
    for (const auto &s : sinks())
        if (s->routeCommand(id, code, extra, handlerInfo))
            return 1;
    return 0;
}

void PluginManager::informPreExit()
{
    // There is no early end here: a sink in the copy is told even if an earlier notice removed its
    // plug-in.
    for (const auto &s : sinks())
        s->informPreExit();
}

void PluginManager::informExit()
{
    for (const auto &s : sinks())
        s->informExit();
}

Observer *PluginManager::inqObserver(const String &path)
{
    for (const auto &s : sinks())
        if (Observer *o = s->inqObserver(path))
            return o;
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0
