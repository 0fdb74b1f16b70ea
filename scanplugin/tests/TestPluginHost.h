#pragma once
// A host for the plug-in's status-bar controls: a status-bar widget, and a
// record of every control handed over; refuses controls when told to.
#include <zylib/app/Plugin.h>

#include <QPointer>
#include <QWidget>

#include <vector>

namespace scantest {

class TestPluginHost : public Zyv4m8p0i23502t0::PluginHost {
public:
    struct Taken {
        QPointer<QWidget> control;
        int width;
        QString caption;
        int position;
        bool accepted;
    };
    explicit TestPluginHost(bool withStatusBar = true)
    {
        if (withStatusBar)
            m_bar = new QWidget;
    }
    ~TestPluginHost() override { delete m_bar.data(); }
    bool addStatusCtrl(QWidget *control, int width, const Zyv4m8p0i23502t0::String &caption, int position) override
    {
        const bool take = refuseFrom < 0 || int(taken.size()) < refuseFrom;
        taken.push_back({control, width, caption.toQString(), position, take});
        return take;
    }
    QWidget *getStatusBar() override { return m_bar.data(); }

    std::vector<Taken> taken;
    int refuseFrom = -1; // index of the first control refused (-1: none)

private:
    QPointer<QWidget> m_bar;
};

// Installs a host on the plug-in manager for a scope.
class HostScope {
public:
    explicit HostScope(Zyv4m8p0i23502t0::PluginHost *host) { Zyv4m8p0i23502t0::PluginManager::the().setHost(host); }
    ~HostScope() { Zyv4m8p0i23502t0::PluginManager::the().setHost(nullptr); }
};

} // namespace scantest
