#pragma once
// Tells when a scanner that was told to shut down has really left the
// network, without using the scanner channel: a connector of its own keeps
// trying port 8 of the scanner host. Refused (ECONNREFUSED) means the host's
// network stack still answers; any other error means it has gone. 0 (no
// result yet, or a connection made) keeps watching.
//
// startWatch (once the object is whole, so the thread never meets a half-made
// override) starts the watch thread, which holds one reference until it calls
// shutdown() once, when the watch ends for either reason (the host went, or
// endWatch). The base shutdown() drops that reference; an override reacts
// and then calls the base. A watchdog serves one shutdown only.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class ChannelConnector;

class ShutdownWatchdog : public BaseNode {
    ZYLIB_CLASS(ShutdownWatchdog)
public:
    // The port the watch tries; the scanner never serves on it.
    static constexpr int WatchPort = 8;
    static constexpr std::chrono::milliseconds PollInterval {100};

    explicit ShutdownWatchdog(String host);
    ~ShutdownWatchdog() override;

    // Starts trying the host and the watch thread (once).
    void startWatch();
    ShutdownWatchdog(const ShutdownWatchdog &) = delete;
    ShutdownWatchdog &operator=(const ShutdownWatchdog &) = delete;

    // Ends the watch; the thread leaves its loop at once and calls shutdown().
    virtual void endWatch();

    const String &getHost() const { return m_host; }
    // The socket error of the last attempt to reach the host (0: none known).
    int lastSocketError() const;
    // Whether the error tells that the host has gone.
    static bool hostGone(int socketError);

protected:
    // Called once on the watch thread when the watch ends. Drops the watch
    // thread's reference (which may destroy the watchdog).
    virtual void shutdown();

private:
    static void watchThread(ShutdownWatchdog *self);

    std::atomic<bool> m_stopRequested {false};
    std::atomic<bool> m_threadRunning {false};
    std::atomic<bool> m_threadStarting {false};
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    String m_host;
    std::unique_ptr<ChannelConnector> m_connector;
};

} // namespace Zyv4m8p0i23502t0
