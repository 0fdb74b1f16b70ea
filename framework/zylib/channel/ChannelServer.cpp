/*
 * Accepts TCP connections on one thread and serves each accepted socket on a thread of its own,
 * through a channel made by the factory. The accept loop joins finished connection threads, makes
 * room by closing the longest idle connection when the limit is reached, and then adds the new one
 * to a list shared under m_connMutex. Stopping the listener leaves open connections running, while
 * removeAll shuts their sockets down and joins their threads. Both waits are ended from outside:
 * an eventfd wakes the accept loop and a socket shutdown wakes a connection thread.
 */
#include "ChannelServer.h"

#include "ChannelLog.h"
#include "PeerCredentials.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

ChannelServer::ChannelServer()
    : m_factory(std::make_shared<SockChannelFactory>())
{
}

ChannelServer::~ChannelServer()
{
    // The accept thread has to end first, otherwise it could add a connection after removeAll has
    // emptied the list.
    stopListen();
    removeAll();
}

void ChannelServer::init(int, int) {}

void ChannelServer::setChannelFactory(std::shared_ptr<ChannelFactory> factory)
{
    // A null factory is ignored, so serve can use m_factory without a check.
    if (factory)
        m_factory = std::move(factory);
}

bool ChannelServer::listenToPort(int port, const std::string &address)
{
    // A server already listening refuses a second call; stopListen has to come first.
    if (m_listenFd >= 0 || port < 0 || port > 65535)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    // Only dotted IPv4 text converts here, so a host name such as "localhost" ends with EINVAL.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        m_error = EINVAL;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        // Saved before close, which may overwrite errno.
        m_error = errno;
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    // With port 0 the kernel picks the port at bind, so the number is read back from the socket.
    m_port = ntohs(addr.sin_port);
    m_acceptWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = fd;
    m_error = 0;
    // Cleared before the thread starts, because an earlier stopListen leaves it true and the loop
    // would end at once.
    m_stop = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void ChannelServer::acceptLoop()
{
    while (!m_stop) {
        // The poll has no timeout, so the eventfd is what ends the wait when no connection
        // arrives.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_acceptWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents || m_stop)
            break;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: the connection stays queued and poll would report it
            // again at once. Wait a little before retrying; stopListen still wakes the wait.
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                pollfd wake{m_acceptWakeFd, POLLIN, 0};
                ::poll(&wake, 1, kAcceptRetryMs);
            }
            continue;
        }
        // Another user's process is turned away before it can take a slot.
        if (m_ownUserOnly) {
            const auto owner = loopbackPeerUid(fd);
            // A peer whose owner cannot be determined is refused like one of another user.
            if (!owner || *owner != ::geteuid()) {
                channelLog(3, "ChannelServer",
                           "control connection refused: " +
                               (owner ? "its process belongs to user " + std::to_string(*owner)
                                      : std::string("its process is not on this machine")));
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
                continue;
            }
        }
        // Called before the lock is taken, since it locks m_connMutex itself and the mutex is not
        // recursive.
        reapFinished();
        std::lock_guard lock(m_connMutex);
        if (!makeRoom()) {
            channelLog(3, "ChannelServer", "control connection refused: every connection is busy");
            ::close(fd);
            continue;
        }
        // List elements keep their address, so the thread may hold a pointer to its entry while
        // others come and go. The lock is held until admin and thread are both set, so no other
        // holder of it sees a half-built entry.
        Connection &c = m_connections.emplace_back();
        c.admin = std::make_shared<SocketInOutAdmin>(fd);
        c.thread = std::thread([this, p = &c, fd] { serve(p, fd); });
    }
}

// With m_connMutex held. True when a slot is free, or was freed by closing
// the connection idle longest; false when every connection is busy.
bool ChannelServer::makeRoom()
{
    Connection *idlest = nullptr;
    int open = 0;
    for (Connection &k : m_connections) {
        // A connection already shut down (finishing on its thread) holds no slot.
        if (!k.admin->isActive())
            continue;
        ++open;
        const long long last = k.activity.lastFrame.load();
        // A connection in the middle of a frame is marked kBusy and never chosen. With last frames
        // at 500, 200 and kBusy, the one at 200 is picked.
        if (last != ConnectionActivity::kBusy && (!idlest || last < idlest->activity.lastFrame.load()))
            idlest = &k;
    }
    // With a limit of 16, 15 active connections pass here and nothing is closed.
    if (open < m_maxConnections)
        return true;
    if (!idlest)
        return false;
    const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::duration(ConnectionActivity::now() - idlest->activity.lastFrame.load()));
    channelLog(4, "ChannelServer",
               "all " + std::to_string(m_maxConnections) + " control connections are open: the one idle for " +
                   std::to_string(idleMs.count()) + " ms is closed for a new one");
    // Its thread wakes on the shut-down socket and ends; the slot counts as free now.
    idlest->admin->shutdown();
    return true;
}

// Body of a connection thread. If the factory returns no channel, the socket is shut down
// unserved.
void ChannelServer::serve(Connection *c, int fd)
{
    // Sends small frames at once instead of letting the kernel hold them back to combine them.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::shared_ptr<SockChannel> channel(m_factory->createChannel(this));
    if (channel) {
        runChannel(channel, c->admin, [&] {
            // removeAll shuts the sockets down, which ends the wait without a wake fd
            serveChannel(channel, *c->admin, m_closeAll, -1, ChannelFrame::DefaultMaxPayload,
                         "control connection on port " + std::to_string(m_port.load()), getIdleTimeout(),
                         &c->activity);
        });
    }
    c->admin->shutdown();
    // Set last, so that reapFinished joins only threads with nothing left to do.
    c->done = true;
}

void ChannelServer::reapFinished()
{
    // Finished entries are moved here under the lock and joined after it is released. Splicing
    // moves the node without copying it, so its thread and address stay valid.
    std::list<Connection> finished;
    {
        std::lock_guard lock(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Taken before the splice, after which the iterator would walk the other list.
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (Connection &c : finished)
        if (c.thread.joinable())
            c.thread.join();
}

void ChannelServer::stopListen()
{
    if (m_listenFd < 0)
        return;
    m_stop = true;
    const uint64_t one = 1;
    // The wake has to precede the join, and the descriptors are closed only after it because the
    // loop still polls them until then.
    [[maybe_unused]] auto n = ::write(m_acceptWakeFd, &one, sizeof one);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listenFd);
    ::close(m_acceptWakeFd);
    m_listenFd = -1;
    m_acceptWakeFd = -1;
    m_port = 0;
}

void ChannelServer::removeAll()
{
    std::list<Connection> all;
    {
        std::lock_guard lock(m_connMutex);
        // Taking the whole list lets the joins run without holding m_connMutex.
        all.splice(all.end(), m_connections);
    }
    m_closeAll = true;
    // Shutting the sockets down wakes every connection thread.
    for (Connection &c : all)
        c.admin->shutdown();
    for (Connection &c : all)
        if (c.thread.joinable())
            c.thread.join();
    // Runs after the joins, when none of these connection threads can still be using a channel.
    clearChannels();
    // Reset so that connections accepted later are not told to close at once.
    m_closeAll = false;
}

} // namespace Zyv4m8p0i23502t0
