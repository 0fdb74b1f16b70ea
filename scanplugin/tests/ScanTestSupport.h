#pragma once
// Shared pieces of the plug-in's tests: private settings folder, a channel
// layer that records what it is asked, a frame that records commands, and a
// bounded wait that runs the event loop.
#include "EventLoopWait.h"

#include <Common/ZyScanAppInterf_common.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scantest {

namespace Zy = Zyv4m8p0i23502t0;

// Points the per-user settings at a fresh folder for the test's lifetime.
class PrivateSettings {
public:
    PrivateSettings() : m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    ~PrivateSettings() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString path() const { return m_dir.path(); }
    Zy::RegKeys key() const { return Zy::RegKeys(Zy::ScanAppInterf::settingsKey(), Zy::HKEY_CURRENT_USER); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// The channel layer as the interface sees it, recording each call as text.
class RecordingChannels : public Zy::ScanChannelControl {
public:
    struct Shared {
        std::vector<std::string> calls;
        int channels = 0;
    };
    explicit RecordingChannels(std::shared_ptr<Shared> s) : m(std::move(s)) {}
    bool openContactChannel(int port, const std::string &address) override
    {
        return note("contact " + (address == "0.0.0.0" ? std::string() : address + ":") + std::to_string(port));
    }
    void closeContactChannel() override { note("close contact"); }
    void setChannelFactory(std::shared_ptr<Zy::ChannelFactory> f) override { note(f ? "factory" : "no factory"); }
    bool connectToPort(int port, const std::string &host) override
    {
        return note("connect " + host + ":" + std::to_string(port));
    }
    void unconnect() override { note("unconnect"); }
    void removeAll() override { note("removeAll"); }
    int numChannels() const override { return m->channels; }

private:
    bool note(const std::string &s)
    {
        m->calls.push_back(s);
        return true;
    }
    std::shared_ptr<Shared> m;
};

inline std::vector<std::string> connects(const std::vector<std::string> &calls)
{
    std::vector<std::string> out;
    for (const auto &c : calls)
        if (c.rfind("connect ", 0) == 0)
            out.push_back(c);
    return out;
}

// A plug-in frame that takes the commands in `handled` and records its
// destruction in a shared log.
class RecordingFrame : public Zy::PluginFrame {
public:
    RecordingFrame(std::string name, std::vector<std::string> *log, std::vector<unsigned> handled = {})
        : m_name(std::move(name)), m_log(log), m_handled(std::move(handled))
    {
    }
    int onCmdMsg(unsigned id, int, void *, void *) override
    {
        m_log->push_back(m_name + " asked " + std::to_string(id));
        for (unsigned h : m_handled)
            if (h == id)
                return 1;
        return 0;
    }
    void destroyWindow() override
    {
        m_log->push_back(m_name + " destroyed");
        if (auto *app = Zy::ScanAppInterf::the())
            app->unregisterFrame(this);
    }

private:
    std::string m_name;
    std::vector<std::string> *m_log;
    std::vector<unsigned> m_handled;
};


} // namespace scantest
