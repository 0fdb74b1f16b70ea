#pragma once
// The container of a process's channels and the connector that opens TCP
// connections to a peer, creates a channel for each through its factory, runs
// each connection on its own thread and reconnects after a loss.
#include "ChannelErrors.h"
#include "ChannelListenerBase.h"
#include "SockChannel.h"

#include <zybase/BaseNode.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ChannelListenerBase;

class ChannelFactory {
public:
    virtual ~ChannelFactory() = default;
    virtual std::unique_ptr<SockChannel> createChannel(ChannelContainer *container) = 0;
};

// The framework's plain channel.
class SockChannelFactory : public ChannelFactory {
public:
    std::unique_ptr<SockChannel> createChannel(ChannelContainer *container) override
    {
        return std::make_unique<SockChannel>(container);
    }
};

class ChannelContainer {
public:
    using ExceptionReporter = std::function<void(const ChannelExceptionPtr &)>;

    ChannelContainer() = default;
    virtual ~ChannelContainer();
    ChannelContainer(const ChannelContainer &) = delete;
    ChannelContainer &operator=(const ChannelContainer &) = delete;

    int getNumChannels() const;
    // The channel at the cursor (null when there is none); nextChannel moves
    // the cursor on, round the list.
    std::shared_ptr<SockChannel> getChannel() const;
    void nextChannel();
    std::vector<std::shared_ptr<SockChannel>> getChannels() const;

    // Sends to every connected channel; false when none took it.
    bool sendString(std::string_view text, bool final = true, int kind = 1);
    bool sendData(const void *bytes, size_t count, bool final = true, int kind = 0, bool more = false);

    // The container holds a reference while the listener listens.
    void addListener(const SmartPtr<ChannelListenerBase> &listener);
    void removeListener(ChannelListenerBase *listener);
    size_t getNumListeners() const;
    // Every listener stops listening (the container goes away, or its owner
    // ends the requests in flight).
    void dropListeners();
    // Offers a received command to every listener; true when there was one.
    bool offerToListeners(SockChannel &channel, const std::string &name, const std::string &args,
                          const std::vector<uint8_t> &payload);

    // Where channel exceptions go; without a reporter they are reported
    // through the framework's exception manager.
    void setExceptionReporter(ExceptionReporter reporter);
    void reportException(const ChannelExceptionPtr &e);

    // Waits until the number of connected channels is (not) zero.
    bool waitForConnected(bool connected, std::chrono::milliseconds timeout) const;
    // Channels taken in so far, and a wait until that many were.
    int getChannelsAdded() const;
    bool waitForChannelsAdded(int count, std::chrono::milliseconds timeout) const;

protected:
    void addChannel(const std::shared_ptr<SockChannel> &channel);
    void removeChannel(const SockChannel *channel);
    // One connection's life: the channel takes the socket, this container and
    // its commands and joins the channel list (then `listed` runs), is told it
    // is managed, greets the peer, is served until `serve` returns, and leaves
    // the list and the socket again.
    void runChannel(const std::shared_ptr<SockChannel> &channel, const std::shared_ptr<SocketInOutAdmin> &admin,
                    const std::function<void()> &serve, const std::function<void()> &listed = {});
    void clearChannels();

private:

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::shared_ptr<SockChannel>> m_channels;
    size_t m_cursor = 0;
    int m_added = 0;
    std::vector<SmartPtr<ChannelListenerBase>> m_listeners;
    ExceptionReporter m_reporter;
};

class ChannelConnector : public ChannelContainer {
public:
    ChannelConnector();
    ~ChannelConnector() override;

    // The process's connector.
    static ChannelConnector &the();

    void setChannelFactory(std::shared_ptr<ChannelFactory> factory);
    std::shared_ptr<ChannelFactory> getChannelFactory() const;

    // Starts connecting to host:port on a connection thread, which keeps
    // reconnecting after a loss until unconnect. false for a port outside
    // 1..65535 or an empty host.
    bool connectToPort(int port, const std::string &host);
    // Ends the connection and its thread; no reconnection. The caller's model
    // locks are given up while it waits for the thread, and taken back.
    void unconnect();
    // Drops every channel still held (model locks given up as by unconnect).
    void removeAll();
    bool isConnected() const { return getNumChannels() > 0; }
    bool isConnecting() const;

    void setReconnectInterval(std::chrono::milliseconds interval);
    void setConnectTimeout(std::chrono::milliseconds timeout);
    void setMaxPayload(size_t bytes);

    // TCP keep-alive of each connection: the first probe after `idle` without
    // traffic, then every `interval`; `probes` unanswered ones end the
    // connection (as does data unacknowledged for idle + interval * probes).
    // idle 0 switches it off.
    struct KeepAlive {
        std::chrono::seconds idle {5};
        std::chrono::seconds interval {2};
        int probes = 3;
    };
    void setKeepAlive(KeepAlive keepAlive);
    KeepAlive getKeepAlive() const;
    // How long a peer may stay silent after a request its channel waits for
    // (SockChannel::expectsReply) before the connection counts as lost; 0: for
    // ever. Applies to the open connections from their next request on.
    void setReplyTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds getReplyTimeout() const;
    // errno of the last failed connection attempt, 0 after a success.
    int getLastSocketError() const { return m_lastError.load(); }

private:
    struct Run;
    void endRun();
    void runConnection(std::shared_ptr<Run> run);
    int openSocket(Run &run);
    void serve(Run &run, const std::shared_ptr<SockChannel> &channel, SocketInOutAdmin &socket);

    mutable std::mutex m_runMutex;
    std::shared_ptr<Run> m_run;
    std::thread m_thread;
    std::shared_ptr<ChannelFactory> m_factory;
    std::chrono::milliseconds m_reconnect {2000};
    std::chrono::milliseconds m_connectTimeout {5000};
    size_t m_maxPayload = ChannelFrame::DefaultMaxPayload;
    KeepAlive m_keepAlive;
    std::chrono::milliseconds m_replyTimeout {10000};
    std::atomic<int> m_lastError {0};
};

// When a served connection last finished a frame (steady-clock ticks), or
// kBusy while one is being handled; a listener closes the connection idle
// longest when it runs out of slots.
struct ConnectionActivity
{
    static constexpr long long kBusy = std::numeric_limits<long long>::max();
    static long long now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    std::atomic<long long> lastFrame{now()};
};

// Reads frames from `socket` and dispatches them to `channel` until the peer
// closes, a frame is malformed, `stop` is set or `wakeFd` becomes readable;
// then shuts the socket down. Runs on the connection's own thread; a thread
// that ends it sets `stop` before it wakes it or shuts the socket down. The
// connection also ends when an answer the channel waits for is overdue
// (SockChannel::replyDeadline) and, with idleTimeout, when no frame was
// completed for that long (bytes of an unfinished frame do not count).
// `activity`, when given, follows the frames handled.
void serveChannel(const std::shared_ptr<SockChannel> &channel, SocketInOutAdmin &socket, const std::atomic<bool> &stop,
                  int wakeFd, size_t maxPayload, const std::string &peer,
                  std::chrono::milliseconds idleTimeout = std::chrono::milliseconds(0),
                  ConnectionActivity *activity = nullptr);

} // namespace Zyv4m8p0i23502t0
