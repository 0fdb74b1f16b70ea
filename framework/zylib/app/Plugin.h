#pragma once
// The plug-in model. The program's loader creates one Plugin record per
// loaded plug-in module and registers it with the PluginManager before calling
// the module's `ZyInit`; the plug-in hands the host its PluginSink (command
// routing, exit notices, observer lookup) and may hand it status-bar controls.

#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include <functional>
#include <mutex>
#include <vector>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class Observer;
class Plugin;

// What a plug-in offers the host. The defaults take no command and know no observer.
class ZYBASE_EXPORT PluginSink : public BaseNode
{
public:
    ZyClass *getClassType() const override;
    static ZyClass *Class();

    // Offers a command (id, notification code, extra, handler info); non-zero
    // when the plug-in handled it.
    virtual int routeCommand(unsigned id, int code, void *extra, void *handlerInfo);
    // The main window is about to close: stop talking to the outside.
    virtual void informPreExit();
    // The program ends.
    virtual void informExit();
    // An observer of the plug-in named by a slash-separated path, or null.
    virtual Observer *inqObserver(const String &path);
};

// The host side of the status-bar hand-over (the main window implements it).
class ZYBASE_EXPORT PluginHost
{
public:
    virtual ~PluginHost() = default;
    // True when the host took the control.
    virtual bool addStatusCtrl(QWidget *control, int width, const String &caption, int position) = 0;
    virtual QWidget *getStatusBar() = 0;
};

class ZYBASE_EXPORT Plugin : public BaseNode
{
public:
    // `handle` is the loaded module (dlopen); `index` its number at registration.
    Plugin(void *handle, int index);
    ZyClass *getClassType() const override;
    static ZyClass *Class();

    void *getHandle() const noexcept { return m_handle; }
    int getIndex() const noexcept { return m_index; }
    String getName() const;
    void setName(const String &name);
    SmartPtr<PluginSink> getSink() const;
    void setSink(PluginSink *sink);

    // Forwarded to the host of the PluginManager; false without a host.
    bool addStatusCtrl(QWidget *control, int width, const String &caption, int position);
    QWidget *getStatusBar();

private:
    void *m_handle;
    int m_index;
    mutable std::mutex m_mutex;
    String m_name;
    SmartPtr<PluginSink> m_sink;
};

// The process-wide list of plug-ins, shared by the program and the plug-ins.
class ZYBASE_EXPORT PluginManager
{
public:
    static PluginManager &the();

    void addPlugin(Plugin *plugin);
    void removePlugin(Plugin *plugin);
    int count() const;
    std::vector<SmartPtr<Plugin>> plugins() const;
    SmartPtr<Plugin> findByName(const String &name) const;

    void setHost(PluginHost *host);
    PluginHost *host() const;

    // The sinks, in registration order.
    int routeCommand(unsigned id, int code, void *extra, void *handlerInfo);
    void informPreExit();
    void informExit();
    Observer *inqObserver(const String &path);

private:
    std::vector<SmartPtr<PluginSink>> sinks() const;
    mutable std::mutex m_mutex;
    std::vector<SmartPtr<Plugin>> m_plugins;
    PluginHost *m_host = nullptr;
};

} // namespace Zyv4m8p0i23502t0
