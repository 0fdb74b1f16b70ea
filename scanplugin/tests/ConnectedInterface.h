#pragma once
// The scan application interface on the real channel layer, connected to the
// scanner peer over loopback, with private settings.
#include "ScanTestSupport.h"

#include <FakeScanner.h>

#include <Common/ScanAppChannelHost.h>
#include <Common/ZyScanAppInterf_common.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelServer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace scantest {

using Zyv4m8p0i23502t0::ScanAppInterf;

// What reached the scanner before a probe sent now, in order (probes left
// out); with `clear` the scanner forgets them, so the next call starts anew.
inline std::vector<std::string> sentUpToProbe(fake_scanner::FakeScanner &scanner, bool clear = false)
{
    static int probes = 0;
    const std::string probe = "Probe (" + std::to_string(++probes) + ";)";
    Zy::ChannelConnector::the().sendString(probe);
    std::vector<fake_scanner::Received> received;
    const auto arrived = [&] {
        received = scanner.received();
        return std::any_of(received.begin(), received.end(), [&](const auto &r) { return r.text == probe; });
    };
    if (!waitFor(arrived))
        return {"<no probe>"};
    std::vector<std::string> texts;
    for (const auto &r : received) {
        if (r.text == probe)
            break;
        if (r.name != "Probe") // earlier probes still on their way
            texts.push_back(r.text);
    }
    // What came after the probe was sent on another road meanwhile (a queued
    // send); it belongs to the next call.
    if (clear)
        scanner.clearReceivedThrough(probe);
    return texts;
}

// The interface (or a layer over it) on the real channel layer, connected to
// a fake scanner.
template <class Interface = ScanAppInterf>
class ConnectedInterfaceT {
public:
    // withWorkspace: the new model context has a root (a workspace to record into).
    // settings: more values of the plug-in's key, written before it starts.
    explicit ConnectedInterfaceT(fake_scanner::FakeScanner &scanner, bool withWorkspace = false,
                                 const std::function<void(const Zy::RegKeys &)> &settings = {})
    {
        Zy::Models::instance()->newContext(Zy::String(u"test"), true, withWorkspace);
        const Zy::RegKeys key = dir.key();
        key.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1"));
        key.setDword(Zy::String(u"RemotePort"), uint32_t(scanner.port()));
        key.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1"));
        if (settings)
            settings(key);
        Zy::ChannelConnector::the().setExceptionReporter([this](const Zy::ChannelExceptionPtr &e) {
            std::lock_guard lock(mutex);
            codes.push_back(e->getCode());
        });
        app.init(true);
        app.startChannels(true);
    }
    ~ConnectedInterfaceT()
    {
        app.exit();
        Zy::ChannelConnector::the().setExceptionReporter({});
        Zy::ChannelConnector::the().setReplyTimeout(std::chrono::milliseconds(10000));
    }
    // The scanner took the connection and the interface is idle.
    bool waitUntilIdle(fake_scanner::FakeScanner &scanner)
    {
        return scanner.waitForConnections(1) &&
               waitFor([&] { return app.getOperationState() == ScanAppInterf::StateIdle; });
    }
    bool reported(int code)
    {
        std::lock_guard lock(mutex);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    std::vector<int> reportedCodes()
    {
        std::lock_guard lock(mutex);
        return codes;
    }
    template <typename F>
    auto locked(F read)
    {
        Zy::AllocMain lock(true, Zy::Models::instance()->context(-1));
        return read();
    }

    PrivateSettings dir;
    Interface app {std::make_unique<Zy::ConnectorChannelControl>(Zy::ChannelConnector::the())};
    std::mutex mutex;
    std::vector<int> codes;
};
using ConnectedInterface = ConnectedInterfaceT<>;

// The interface with two scanner peers connected to the plug-in's own server
// (the operations' channels), idle; each peer has forgotten the greeting.
struct TwoScannersOnServer {
    TwoScannersOnServer()
    {
        server.setChannelFactory(std::make_shared<Zy::HostedOpChannelFactory>(host));
        if (!server.listenToPort(0))
            return;
        app.setOperationChannels(&server);
        for (auto *s : {&first, &second}) {
            s->setInterfaceInfo("");
            s->setAutoReply(false);
            // the channel's greeting ends with the connection test
            if (!s->dial(server.port()) || !s->waitForCommand("Test"))
                return;
            s->clearReceived();
        }
        app.resetConnectionData();
        app.updateOperationState(ScanAppInterf::EvChannelsPresent);
        app.updateOperationState(ScanAppInterf::EvConnectionEstablished);
        ready = app.getOperationState() == ScanAppInterf::StateIdle;
    }
    ~TwoScannersOnServer()
    {
        app.setOperationChannels(nullptr);
        server.removeAll();
    }

    PrivateSettings dir;
    ScanAppInterf app {std::make_unique<RecordingChannels>(std::make_shared<RecordingChannels::Shared>())};
    std::shared_ptr<Zy::ScanAppChannelHost> host = std::make_shared<Zy::ScanAppChannelHost>();
    Zy::ChannelServer server;
    fake_scanner::FakeScanner first, second;
    bool ready = false;
};


} // namespace scantest
