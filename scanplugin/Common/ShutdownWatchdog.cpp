#include "ShutdownWatchdog.h"

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/SockChannel.h>

#include <cerrno>
#include <thread>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ShutdownWatchdog, BaseNode, u"ShutdownWatchdog")

namespace {
// Port 8 is only tried, never spoken to: a connection made is closed again.
class NoChannelFactory : public ChannelFactory {
public:
    std::unique_ptr<SockChannel> createChannel(ChannelContainer *) override { return nullptr; }
};
} // namespace

ShutdownWatchdog::ShutdownWatchdog(String host) : m_host(std::move(host))
{
    m_connector = std::make_unique<ChannelConnector>();
    m_connector->setChannelFactory(std::make_shared<NoChannelFactory>());
    // A fresh result every poll or two: a host that went stops answering
    // within the connect time-out.
    m_connector->setReconnectInterval(PollInterval);
    m_connector->setConnectTimeout(std::chrono::milliseconds(1000));
}

void ShutdownWatchdog::startWatch()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_threadStarting = true;
    }
    addRef(); // the watch thread's reference, dropped by shutdown()
    m_connector->connectToPort(WatchPort, m_host.toUtf8());
    std::thread(&ShutdownWatchdog::watchThread, this).detach();
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    m_connector.reset();
    // Normally destroyed by the thread's own last reference after it left its
    // loop; a creator that dropped too many references still must not free
    // the object under a running thread.
    std::unique_lock lock(m_mutex);
    m_stopRequested = true;
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return !m_threadStarting && !m_threadRunning; });
}

void ShutdownWatchdog::endWatch()
{
    // Told under the lock: once it is let go the thread may leave, drop the
    // last reference and free the watchdog, its condition variable too.
    std::lock_guard lock(m_mutex);
    m_stopRequested = true;
    m_wake.notify_all();
}

int ShutdownWatchdog::lastSocketError() const
{
    return m_connector ? m_connector->getLastSocketError() : 0;
}

bool ShutdownWatchdog::hostGone(int socketError)
{
    return socketError != 0 && socketError != ECONNREFUSED;
}

void ShutdownWatchdog::shutdown()
{
    release();
}

void ShutdownWatchdog::watchThread(ShutdownWatchdog *self)
{
    {
        std::unique_lock lock(self->m_mutex);
        self->m_threadRunning = true;
        self->m_threadStarting = false;
        while (!self->m_stopRequested) {
            if (hostGone(self->lastSocketError())) {
                self->m_stopRequested = true;
                break;
            }
            self->m_wake.wait_for(lock, PollInterval, [self] { return self->m_stopRequested.load(); });
        }
        self->m_stopRequested = false;
        self->m_threadRunning = false;
    }
    self->m_wake.notify_all();
    self->shutdown();
}

} // namespace Zyv4m8p0i23502t0
