#pragma once
// A one-off receiver of replies: every command a channel of its container
// receives is offered to it (after the command table's handler), until it
// stops listening or its time-out runs out.
#include "ChannelArgs.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

class ChannelContainer;
class SockChannel;

class ChannelListenerBase : public std::enable_shared_from_this<ChannelListenerBase> {
public:
    virtual ~ChannelListenerBase() = default;

    // Called on the connection's thread for each received command; args and
    // input are this listener's own readers of the command.
    virtual void processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                              PayloadReader &input) = 0;
    // Called once, on the container's timer thread, when no stopListening
    // came before the time-out.
    virtual void timedOut() {}

    // Seconds until timedOut; negative or NaN means none. Set before adding.
    void setTimeOut(double seconds);
    double getTimeOut() const { return m_timeOut; }

    void stopListening();
    bool isListening() const { return m_container.load() != nullptr; }
    // Sends a command to the channels of the container.
    bool sendReply(std::string_view text, bool final = true, int kind = 1);

private:
    friend class ChannelContainer;
    std::atomic<ChannelContainer *> m_container {nullptr};
    double m_timeOut = -1.0;
    std::chrono::steady_clock::time_point m_deadline {};
};

} // namespace Zyv4m8p0i23502t0
