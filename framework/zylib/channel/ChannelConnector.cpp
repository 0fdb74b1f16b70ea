/*
 * Keeps the list of open channels and runs the client connection that fills it. ChannelConnector
 * starts one thread per connectToPort(); it opens a socket, has the factory create a channel,
 * serves it until the connection ends, then waits and tries again until stopped. ChannelContainer
 * lists the channels, sends to them and offers received commands to its listeners. The list and
 * the listeners are guarded by m_mutex, the connection settings by m_runMutex, and callbacks are
 * made on copies after the lock is released. Stopping goes through the Run object, whose flag,
 * eventfd and condition variable reach every place where the thread can block.
 */
#include "ChannelConnector.h"

#include "ChannelListenerBase.h"
#include "ChannelLog.h"

#include <zylib/model/AllocMain.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
constexpr std::string_view LogSource = "ChannelConnector";

// A peer that is switched off or unplugged answers no keep-alive probe, and
// data it never acknowledges times out: either ends the connection.
void applyKeepAlive(int fd, const ChannelConnector::KeepAlive &k)
{
    // An idle time of zero or less leaves the system's settings alone.
    if (k.idle.count() <= 0)
        return;
    const int one = 1;
    const int idle = int(std::max<long long>(1, k.idle.count()));
    const int interval = int(std::max<long long>(1, k.interval.count()));
    const int count = std::max(1, k.probes);
    // The same span the probes need, in milliseconds: idle 10 s, interval 5 s and 3 probes give
    // (10 + 5 * 3) * 1000 = 25000.
    const unsigned userTimeout = unsigned((idle + interval * count) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}
} // namespace

// ================================================================ ChannelContainer

ChannelContainer::~ChannelContainer()
{
    dropListeners();
}

int ChannelContainer::getNumChannels() const
{
    std::lock_guard lock(m_mutex);
    return int(m_channels.size());
}

std::shared_ptr<SockChannel> ChannelContainer::getChannel() const
{
    std::lock_guard lock(m_mutex);
    if (m_channels.empty())
        return nullptr;
    // The modulo keeps the index inside the list whatever the cursor holds.
    return m_channels[m_cursor % m_channels.size()];
}

void ChannelContainer::nextChannel()
{
    std::lock_guard lock(m_mutex);
    if (!m_channels.empty())
        m_cursor = (m_cursor + 1) % m_channels.size();
}

// Returns a copy, so callers can work on the channels without holding the lock. The shared
// pointers keep a channel alive even if it is removed meanwhile.
std::vector<std::shared_ptr<SockChannel>> ChannelContainer::getChannels() const
{
    std::lock_guard lock(m_mutex);
    return m_channels;
}

// Sends to every connected channel; one that fails does not stop the others. True when at least
// one of them accepted the text.
bool ChannelContainer::sendString(std::string_view text, bool final, int kind)
{
    bool any = false;
    for (const auto &c : getChannels())
        if (c->isConnected() && c->sendString(text, final, kind))
            any = true;
    return any;
}

bool ChannelContainer::sendData(const void *bytes, size_t count, bool final, int kind, bool more)
{
    bool any = false;
    for (const auto &c : getChannels())
        if (c->isConnected() && c->sendData(bytes, count, final, kind, more))
            any = true;
    return any;
}

void ChannelContainer::addChannel(const std::shared_ptr<SockChannel> &channel)
{
    {
        std::lock_guard lock(m_mutex);
        m_channels.push_back(channel);
        // Only ever counts up, so waitForChannelsAdded() also notices a connection that has
        // already ended again.
        ++m_added;
    }
    m_changed.notify_all();
}

void ChannelContainer::removeChannel(const SockChannel *channel)
{
    {
        std::lock_guard lock(m_mutex);
        m_channels.erase(std::remove_if(m_channels.begin(), m_channels.end(),
                                        [&](const auto &c) { return c.get() == channel; }),
                         m_channels.end());
        // Removal may leave the cursor behind the end; it then starts over at the first channel.
        if (m_cursor >= m_channels.size())
            m_cursor = 0;
    }
    m_changed.notify_all();
}

// Takes a channel through its whole life on the calling thread and returns when serve does. The
// caller's reference keeps the channel alive after it has left the list.
void ChannelContainer::runChannel(const std::shared_ptr<SockChannel> &channel,
                                  const std::shared_ptr<SocketInOutAdmin> &admin, const std::function<void()> &serve,
                                  const std::function<void()> &listed)
{
    // Attached before the channel is listed, because from then on other threads can find it and
    // send through it.
    channel->attachAdmin(admin);
    channel->setContainer(this);
    channel->setCommandHash();
    addChannel(channel);
    // Called as soon as the channel can be found, before it is told that it is managed.
    if (listed)
        listed();
    channel->informManaged(this);
    channel->initCom(admin.get());
    channelLog(4, LogSource, "channel started, " + std::to_string(getNumChannels()) + " listed");
    // Blocks until the connection ends.
    serve();
    removeChannel(channel.get());
    // From here on commands no longer reach this peer.
    channelLog(4, LogSource, "channel ended, " + std::to_string(getNumChannels()) + " listed");
    channel->informRemoved(this);
    // The channel may still be held elsewhere; its socket goes now.
    channel->detachAdmin();
}

// Only empties the list. A channel still being served is held by its own thread, and its later
// removal finds nothing to erase.
void ChannelContainer::clearChannels()
{
    {
        std::lock_guard lock(m_mutex);
        m_channels.clear();
        m_cursor = 0;
    }
    m_changed.notify_all();
}

bool ChannelContainer::waitForConnected(bool connected, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // True as soon as the list is non-empty (connected) or empty (not connected), at once if that
    // already holds; false after the timeout.
    return m_changed.wait_for(lock, timeout, [&] { return m_channels.empty() != connected; });
}

int ChannelContainer::getChannelsAdded() const
{
    std::lock_guard lock(m_mutex);
    return m_added;
}

// count is a total over the container's life. To wait for one more channel, pass
// getChannelsAdded() + 1, read before the connection is started.
bool ChannelContainer::waitForChannelsAdded(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_added >= count; });
}

void ChannelContainer::setExceptionReporter(ExceptionReporter reporter)
{
    std::lock_guard lock(m_mutex);
    m_reporter = std::move(reporter);
}

void ChannelContainer::reportException(const ChannelExceptionPtr &e)
{
    if (!e)
        return;
    ExceptionReporter reporter;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the reporter runs without the lock and may call back into this container.
        reporter = m_reporter;
    }
    channelLog(3, LogSource, describeChannelException(*e));
    // Without a reporter the exception reports itself.
    if (reporter)
        reporter(e);
    else
        e->report();
}

// ---------------------------------------------------------------- listeners

void ChannelContainer::addListener(const SmartPtr<ChannelListenerBase> &listener)
{
    if (!listener)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A listener already in the list is not added again, nor is attached() called a second
        // time.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            return;
        m_listeners.push_back(listener);
    }
    // Starts the listener's time-out clock.
    listener->attached(this);
}

void ChannelContainer::removeListener(ChannelListenerBase *listener)
{
    SmartPtr<ChannelListenerBase> keep; // released outside the lock
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                               [&](const auto &l) { return l.get() == listener; });
        if (it == m_listeners.end())
            return;
        keep = *it;
        m_listeners.erase(it);
    }
    // Reached only if the listener was in the list, so an unknown one gets no detached().
    keep->detached();
}

void ChannelContainer::dropListeners()
{
    std::vector<SmartPtr<ChannelListenerBase>> listeners;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties the list in one step; detached() is then called outside the lock and
        // may use the container.
        listeners.swap(m_listeners);
    }
    for (const auto &l : listeners) {
        l->detached();
        l->unscheduleTimer();
    }
}

size_t ChannelContainer::getNumListeners() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners.size();
}

// The result says only whether there were listeners at all, not whether one of them used the
// command.
bool ChannelContainer::offerToListeners(SockChannel &channel, const std::string &name, const std::string &args,
                                        const std::vector<uint8_t> &payload)
{
    std::vector<SmartPtr<ChannelListenerBase>> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy, as a handler may add or remove listeners while it runs. One removed
        // during the loop is still visited, but skipped if it no longer listens.
        listeners = m_listeners;
    }
    for (const auto &l : listeners) {
        if (!l->isListening())
            continue;
        // Fresh readers for each listener, so all of them start at the first argument and the
        // first payload byte.
        ArgReader reader(args);
        PayloadReader input(&payload);
        try {
            l->processReply(channel, name, reader, input);
        } catch (const std::bad_alloc &) {
            // what the peer sent sized an allocation this process cannot make
            channel.catchException(makeChannelException(ChannelCode::NoMemory, name, "out of memory"));
        }
    }
    return !listeners.empty();
}

// ================================================================ ChannelConnector

struct ChannelConnector::Run {
    std::string host;
    int port = 0;
    // An eventfd polled beside the socket. It is written once and not drained, so every later poll
    // returns at once as well.
    int wakeFd = -1;
    std::atomic<bool> stop {false};
    std::mutex mutex;
    std::condition_variable cv;
    // True from the start, so isConnecting() already answers true before the thread has begun its
    // first attempt.
    std::atomic<bool> connecting {true};
    ~Run()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    void wake()
    {
        // Set before the two wake-ups, so that whoever they wake finds the flag already true.
        stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
        // Taking the mutex closes the gap between the waiter's check of stop and its going to
        // sleep, where a notification would be lost.
        std::lock_guard lock(mutex);
        cv.notify_all();
    }
};

ChannelConnector::ChannelConnector() : m_factory(std::make_shared<SockChannelFactory>()) {}

ChannelConnector::~ChannelConnector()
{
    // Possibly at the end of the process, after the models: no lock hand-over.
    endRun();
    clearChannels();
    dropListeners();
}

ChannelConnector &ChannelConnector::the()
{
    static ChannelConnector connector;
    return connector;
}

// Null restores the default factory. A new factory is used from the next connection on.
void ChannelConnector::setChannelFactory(std::shared_ptr<ChannelFactory> factory)
{
    std::lock_guard lock(m_runMutex);
    m_factory = factory ? std::move(factory) : std::make_shared<SockChannelFactory>();
}

std::shared_ptr<ChannelFactory> ChannelConnector::getChannelFactory() const
{
    std::lock_guard lock(m_runMutex);
    return m_factory;
}

// Read again before each wait; one already running keeps the old interval.
void ChannelConnector::setReconnectInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_runMutex);
    m_reconnect = interval;
}

void ChannelConnector::setConnectTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_runMutex);
    m_connectTimeout = timeout;
}

// Applied when a socket is opened, so an open connection keeps its settings.
void ChannelConnector::setKeepAlive(KeepAlive keepAlive)
{
    std::lock_guard lock(m_runMutex);
    m_keepAlive = keepAlive;
}

ChannelConnector::KeepAlive ChannelConnector::getKeepAlive() const
{
    std::lock_guard lock(m_runMutex);
    return m_keepAlive;
}

void ChannelConnector::setReplyTimeout(std::chrono::milliseconds timeout)
{
    {
        std::lock_guard lock(m_runMutex);
        m_replyTimeout = timeout;
    }
    // The open connections too, from their next request on.
    for (const auto &channel : getChannels())
        channel->setReplyTimeout(timeout);
}

std::chrono::milliseconds ChannelConnector::getReplyTimeout() const
{
    std::lock_guard lock(m_runMutex);
    return m_replyTimeout;
}

void ChannelConnector::setMaxPayload(size_t bytes)
{
    std::lock_guard lock(m_runMutex);
    m_maxPayload = bytes;
}

// Stays true through the waits between failed attempts. After a connection is lost it is false
// until the next attempt begins.
bool ChannelConnector::isConnecting() const
{
    std::lock_guard lock(m_runMutex);
    return m_run && !m_run->stop && m_run->connecting;
}

// True means only that the connection thread was started. Whether the peer was reached shows in
// waitForConnected().
bool ChannelConnector::connectToPort(int port, const std::string &host)
{
    if (port <= 0 || port > 65535 || host.empty())
        return false;
    // Ends the previous run first, so at most one connection thread belongs to the connector.
    unconnect();
    auto run = std::make_shared<Run>();
    run->host = host;
    run->port = port;
    run->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (run->wakeFd < 0)
        return false;
    // The run and its thread are stored under one lock, so endRun() gets both or neither, even if
    // the new thread starts immediately.
    std::lock_guard lock(m_runMutex);
    m_run = run;
    m_thread = std::thread([this, run] { runConnection(run); });
    return true;
}

void ChannelConnector::unconnect()
{
    // The connection thread may be waiting for a model lock the caller holds:
    // give them up for the join (they are taken back on return).
    ReleaseAllocMain unlocked;
    endRun();
}

void ChannelConnector::endRun()
{
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard lock(m_runMutex);
        // Moved out under the lock and joined without it: the connection thread itself takes
        // m_runMutex to read the settings, and joining under the lock would block both.
        run = std::move(m_run);
        thread = std::move(m_thread);
    }
    // Has to come before the join, as the thread may be in a poll without a time limit or in its
    // reconnect wait.
    if (run)
        run->wake();
    if (thread.joinable()) {
        // From a handler on the connection thread itself: it ends on its own.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void ChannelConnector::removeAll()
{
    // The last reference to a channel may go here; its end may need the
    // model lock on another thread.
    ReleaseAllocMain unlocked;
    clearChannels();
}

// Returns a connected, blocking socket, or -1 with the reason in m_lastError. The host's addresses
// are tried in turn until one answers or the run is stopped.
int ChannelConnector::openSocket(Run &run)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const std::string port = std::to_string(run.port);
    if (const int rc = ::getaddrinfo(run.host.c_str(), port.c_str(), &hints, &list); rc != 0) {
        // All name lookup failures are kept as this one errno value; the exact reason goes to the
        // log.
        m_lastError = EHOSTUNREACH;
        channelLog(4, LogSource, "cannot resolve \"" + run.host + "\": " + ::gai_strerror(rc));
        return -1;
    }
    std::chrono::milliseconds timeout;
    KeepAlive keepAlive;
    {
        std::lock_guard lock(m_runMutex);
        timeout = m_connectTimeout;
        keepAlive = m_keepAlive;
    }
    int result = -1;
    int lastError = ECONNREFUSED;
    for (addrinfo *a = list; a && result < 0 && !run.stop; a = a->ai_next) {
        // Non-blocking, so that the connect can be waited for together with the wake descriptor.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {run.wakeFd, POLLIN, 0}};
            // The timeout applies to each address: two silent ones with 3000 ms can take 6000 ms.
            rc = ::poll(fds, 2, int(timeout.count()));
            if (rc > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                // A finished connect also makes the socket ready when it failed; only SO_ERROR
                // tells the outcome.
                rc = err ? -1 : 0;
                if (err)
                    errno = err;
            } else {
                // 0 means the time ran out. Otherwise the wake descriptor fired or the poll itself
                // failed, and both count as cancelled.
                errno = rc == 0 ? ETIMEDOUT : ECANCELED;
                rc = -1;
            }
        }
        if (rc == 0) {
            // Back to blocking mode for the time the connection is served.
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // Turns off Nagle's algorithm, so small commands go out without waiting for earlier
            // data to be acknowledged.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            applyKeepAlive(fd, keepAlive);
            result = fd;
        } else {
            lastError = errno;
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    m_lastError = result >= 0 ? 0 : lastError;
    return result;
}

void ChannelConnector::serve(Run &run, const std::shared_ptr<SockChannel> &channel, SocketInOutAdmin &socket)
{
    size_t maxPayload;
    {
        std::lock_guard lock(m_runMutex);
        // Read once per connection; a new limit counts from the next one.
        maxPayload = m_maxPayload;
    }
    serveChannel(channel, socket, run.stop, run.wakeFd, maxPayload, run.host + ":" + std::to_string(run.port));
}

// Receives, decodes and dispatches frames on the calling thread until the connection has to end.
// An idleTimeout of zero or less means no idle limit, and activity may be null. The channel is
// only shut down here; taking it off the list is left to the caller.
void serveChannel(const std::shared_ptr<SockChannel> &channel, SocketInOutAdmin &socket, const std::atomic<bool> &stop,
                  int wakeFd, size_t maxPayload, const std::string &peer, std::chrono::milliseconds idleTimeout,
                  ConnectionActivity *activity)
{
    using Clock = std::chrono::steady_clock;
    FrameDecoder decoder(maxPayload);
    std::vector<uint8_t> buffer(512 * 1024); // large reads: few frames straddle two of them
    std::vector<FrameDecoder::Item> items;
    const int fd = socket.fd();
    SocketInOutAdmin *admin = &socket;
    Clock::time_point lastReceived = Clock::now();
    // Also ends when the channel has been given another admin or none, since this socket is then
    // no longer its own.
    while (!stop && admin->isActive() && channel->getAdmin() == admin) {
        // The nearest of: the answer the channel waits for, the end of the idle time.
        std::optional<Clock::time_point> due = channel->replyDeadline();
        bool idleDue = false;
        // The earlier limit wins: with an answer due in 2000 ms and 5000 ms of idle time left,
        // idleDue stays false and the reply limit applies.
        if (idleTimeout.count() > 0 && (!due || lastReceived + idleTimeout < *due)) {
            due = lastReceived + idleTimeout;
            idleDue = true;
        }
        int waitMs = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            // Rounded up, so the poll does not return just before the limit and spin. A wait is at
            // most 60 s; a limit of 150 s takes three rounds.
            waitMs = int(std::clamp<long long>(left, 0, 60000));
        }
        pollfd fds[3] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {channel->deadlineChangedFd(), POLLIN, 0}};
        const int rc = ::poll(fds, 3, waitMs); // negative descriptors are left out
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Another thread changed the reply deadline. The counter is drained, or the poll would
        // return at once forever, and the next round computes the wait anew.
        if (fds[2].revents) {
            uint64_t drained = 0;
            [[maybe_unused]] auto r = ::read(fds[2].fd, &drained, sizeof drained);
            if (!fds[0].revents && !fds[1].revents)
                continue;
        }
        if (rc == 0) {
            // The poll ran out because of the 60 s cap, not because a limit was reached.
            if (!due || Clock::now() < *due)
                continue;
            if (idleDue) {
                channelLog(5, LogSource, peer + ": idle for " + std::to_string(idleTimeout.count()) +
                                             " ms, connection closed");
            } else {
                // A peer that stopped answering counts as lost, like one that closed.
                channelLog(4, LogSource, peer + ": no answer within " +
                                             std::to_string(channel->getReplyTimeout().count()) +
                                             " ms, connection closed");
            }
            break;
        }
        if (fds[1].revents)
            break;
        // The wake and deadline descriptors are dealt with above, so the socket is what made the
        // poll return and this does not block.
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                channelLog(4, LogSource, peer + ": connection lost: " + std::strerror(errno));
            // A close between two frames is a normal end; only one in the middle of a frame is
            // reported as a failed read.
            if (decoder.pendingBytes() > 0)
                channel->catchException(makeChannelException(
                    ChannelCode::ReadFailed, peer,
                    "connection closed inside a frame (" + std::to_string(decoder.pendingBytes()) +
                        " bytes of an unfinished frame)"));
            break;
        }
        items.clear();
        const auto status = decoder.feed(buffer.data(), size_t(n), items);
        if (!items.empty()) {
            // Only finished frames count as activity: a peer trickling bytes stays idle.
            if (activity)
                activity->lastFrame = ConnectionActivity::kBusy;
            for (auto &item : items) {
                // Checked before each frame, as handling the one before may have ended the
                // connection; the rest are then dropped.
                if (stop || !admin->isActive())
                    break;
                channel->dispatch(std::move(item));
            }
            // Taken after the dispatch, so the time spent in handlers does not count as idle.
            lastReceived = Clock::now();
            if (activity)
                activity->lastFrame = ConnectionActivity::now();
        }
        // Tested after the dispatch, so complete frames received ahead of the malformed one are
        // still handled. There is no reading on after it, as the start of the next frame is
        // unknown.
        if (status == FrameDecoder::Status::Fatal) {
            channel->catchException(makeChannelException(ChannelCode::ReadFailed, decoder.error(),
                                                         "malformed frame, connection closed"));
            break;
        }
    }
    // Whoever ends the connection (a wake, a socket shut down) sets `stop`
    // first: reading it orders what that thread did before (its last look at
    // the channel) before the channel's way out, which the wake alone does not.
    [[maybe_unused]] const bool stopping = stop.load(std::memory_order_acquire);
    admin->shutdown();
}

// Body of the connection thread. It holds its own reference to the run, which therefore outlives
// the connector's if the thread was detached.
void ChannelConnector::runConnection(std::shared_ptr<Run> run)
{
    while (!run->stop) {
        run->connecting = true;
        const int fd = openSocket(*run);
        // A stop during the connect may still leave an open socket, which the last branch closes.
        if (fd >= 0 && !run->stop) {
            std::shared_ptr<ChannelFactory> factory = getChannelFactory();
            std::shared_ptr<SockChannel> channel(factory->createChannel(this));
            if (channel) {
                channel->setReplyTimeout(getReplyTimeout());
                auto admin = std::make_shared<SocketInOutAdmin>(fd);
                // Connecting ends when the channel is listed, so a caller who sees isConnecting()
                // turn false can already find it.
                runChannel(channel, admin, [&] { serve(*run, channel, *admin); }, [&] { run->connecting = false; });
                // Given up before the wait below, so this thread does not hold the old socket's
                // admin until the next attempt.
                admin.reset();
                // The channel can forbid another attempt; the run then ends as if it had been
                // stopped.
                if (!channel->isReconnectAllowed()) {
                    run->stop = true;
                    break;
                }
            } else {
                ::close(fd);
            }
        } else if (fd >= 0) {
            ::close(fd);
        }
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(m_runMutex);
            wait = m_reconnect;
        }
        std::unique_lock lock(run->mutex);
        // The same pause follows a failed attempt and a lost connection. wake() cuts it short, and
        // the loop condition then ends the thread.
        run->cv.wait_for(lock, wait, [&] { return run->stop.load(); });
    }
    run->connecting = false;
}

} // namespace Zyv4m8p0i23502t0
