#pragma once
// A listening channel end: accepts TCP connections on a port and serves each
// on its own thread with a channel made by the server's channel factory. Used
// for the main program's control channel. It listens on the loopback
// interface unless told otherwise.

#include "ChannelConnector.h"

#include <atomic>
#include <list>

namespace Zyv4m8p0i23502t0 {

class ChannelServer : public ChannelContainer
{
public:
    ChannelServer();
    ~ChannelServer() override;

    // Framework initialisation (both arguments are kept for callers; unused).
    void init(int a = 0, int b = 0);
    void setChannelFactory(std::shared_ptr<ChannelFactory> factory);
    // At most this many connections at once. When they are all open, a new
    // one takes the slot of the connection idle longest (the one that
    // finished no frame for the longest time); only when every connection is
    // busy with a frame is the new one closed at once.
    void setMaxConnections(int n) { m_maxConnections = n; }
    // A connection that finishes no frame for this long is closed (0: never).
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeoutMs = timeout.count(); }
    std::chrono::milliseconds getIdleTimeout() const { return std::chrono::milliseconds(m_idleTimeoutMs.load()); }
    // Serve only peers on this machine whose socket belongs to our own user
    // (loopbackPeerUid); others are closed unserved. Off by default.
    void setOwnUserOnly(bool on) { m_ownUserOnly = on; }

    // Starts listening on `address` (numeric, default loopback) and `port`
    // (0: any free port). False, with errno-style error(), when that failed.
    bool listenToPort(int port, const std::string &address = "127.0.0.1");
    // The port listened on, 0 when not listening.
    int port() const { return m_port.load(); }
    int error() const { return m_error.load(); }
    bool isListening() const { return m_listenFd >= 0; }

    // Stops accepting; open connections stay.
    void stopListen();
    // Closes every open connection and waits for their threads.
    void removeAll();

private:
    struct Connection
    {
        std::thread thread;
        std::shared_ptr<SocketInOutAdmin> admin;
        std::atomic<bool> done{false};
        ConnectionActivity activity;
    };
    static constexpr int kAcceptRetryMs = 100; // pause after a failed accept
    void acceptLoop();
    void serve(Connection *c, int fd);
    void reapFinished();
    bool makeRoom();

    std::shared_ptr<ChannelFactory> m_factory;
    int m_listenFd = -1;
    int m_acceptWakeFd = -1;
    std::atomic<int> m_port{0};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeAll{false};
    std::thread m_acceptThread;
    std::mutex m_connMutex;
    std::list<Connection> m_connections;
    int m_maxConnections = 16;
    std::atomic<long long> m_idleTimeoutMs{60000};
    std::atomic<bool> m_ownUserOnly{false};
};

// The control channel's factory: plain framework channels.
class ZyControlChannelFactory : public SockChannelFactory
{
};

} // namespace Zyv4m8p0i23502t0
