#pragma once
// A one-off receiver of replies: every command a channel of its container
// receives is offered to it (after the command table's handler), until it
// stops listening or its time-out runs out.
//
// A listener is a model container: attribute 1 ("Action") is free for the
// requester, attribute 2 ("Reply") carries what the listener publishes with
// sendReply (a result text or a reason key); observers registered on it hear
// every publication on the thread that made it (the connection's thread for
// replies, the framework's timer thread for a time-out). Listeners are
// reference counted: the container holds one reference while it listens.
#include "ChannelArgs.h"

#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <mutex>
#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

class ChannelContainer;
class SockChannel;
class ListenerTimeOut;

class ChannelListenerBase : public AttrContainer {
    ZYLIB_CLASS(ChannelListenerBase)
public:
    enum Token { TokAction = 1, TokReply = 2 };
    // The last attribute the listener part defines.
    static constexpr int LastAttrToken = TokReply;

    ChannelListenerBase();
    ~ChannelListenerBase() override;

    // Called on the connection's thread for each received command; args and
    // input are this listener's own readers of the command. True when the
    // listener took it.
    virtual bool processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                              PayloadReader &input) = 0;
    // Called once, on the framework's timer thread, when the time-out ran out
    // while the listener still listened; it has stopped listening by then.
    virtual void timedOut() {}

    // Seconds until timedOut; negative or NaN means none. The clock starts
    // when the listener is added to a container (or now, when it already
    // is); a new value replaces the running one.
    void setTimeOut(double seconds);
    double getTimeOut() const;
    bool hasTimer() const;

    void stopListening();
    bool isListening() const;

    // Publishes `text` on attribute 2 (observers are told).
    void sendReply(const String &text);
    StringAttr *replyAttr() const;
    String getReply() const;
    // Sends a command to the channels of the container.
    bool sendToChannels(std::string_view text, bool final = true, int kind = 1);

protected:
    void initAttributes() override;

private:
    friend class ChannelContainer;
    friend class ListenerTimeOut;
    void attached(ChannelContainer *container);
    void detached();
    void scheduleLocked();
    void unscheduleTimer();
    void expired();

    mutable std::mutex m_mutex;
    mutable std::mutex m_replyMutex; // the reply's value
    ChannelContainer *m_container = nullptr;
    double m_timeOut = -1.0;
    SmartPtr<ListenerTimeOut> m_timer;
};

} // namespace Zyv4m8p0i23502t0
