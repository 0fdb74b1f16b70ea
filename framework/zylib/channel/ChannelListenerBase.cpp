#include "ChannelListenerBase.h"

#include "ChannelConnector.h"

#include <zylib/exec/Timer.h>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ChannelListenerBase, AttrContainer, u"ChannelListenerBase")

// The time-out of one listener on the framework's timer thread. While it is
// scheduled it holds a reference to its listener, so the listener cannot be
// freed under it; stopping the listener (or its container going) drops that
// reference under the lock and unschedules the timer.
class ListenerTimeOut : public ThreadSafeTimer {
public:
    explicit ListenerTimeOut(ChannelListenerBase *listener) : m_listener(listener) {}

    void expire() override
    {
        SmartPtr<ChannelListenerBase> listener;
        {
            std::lock_guard lock(m_mutex);
            listener = std::move(m_listener);
        }
        if (listener)
            listener->expired();
    }

    void forget()
    {
        SmartPtr<ChannelListenerBase> dropped;
        std::lock_guard lock(m_mutex);
        dropped = std::move(m_listener);
        // `dropped` goes after the lock (declared before it).
    }

private:
    std::mutex m_mutex;
    SmartPtr<ChannelListenerBase> m_listener;
};

ChannelListenerBase::ChannelListenerBase()
{
    // The listener part's attributes exist from the start: replies may be
    // published from any thread.
    init(0, nullptr);
}

// A scheduled time-out holds the listener, so none is due here.
ChannelListenerBase::~ChannelListenerBase() = default;

void ChannelListenerBase::initAttributes()
{
    AttrContainer::initAttributes();
    define<StringAttr>(TokAction, String(u"Action"));
    define<StringAttr>(TokReply, String(u"Reply"));
}

void ChannelListenerBase::setTimeOut(double seconds)
{
    SmartPtr<ListenerTimeOut> old;
    {
        std::lock_guard lock(m_mutex);
        m_timeOut = (std::isnan(seconds) || seconds < 0.0) ? -1.0 : seconds;
        old = std::move(m_timer);
        if (m_container)
            scheduleLocked();
    }
    if (old)
        old->forget();
}

double ChannelListenerBase::getTimeOut() const
{
    std::lock_guard lock(m_mutex);
    return m_timeOut;
}

bool ChannelListenerBase::hasTimer() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_timer);
}

void ChannelListenerBase::scheduleLocked()
{
    if (m_timeOut < 0.0)
        return;
    m_timer = new ListenerTimeOut(this);
    // Whole milliseconds, rounded up: a time-out never ends early.
    const double ms = std::ceil(m_timeOut * 1000.0);
    m_timer->setInterval(ms > 2.0e9 ? 2000000000 : int(ms));
    m_timer->schedule();
}

void ChannelListenerBase::unscheduleTimer()
{
    SmartPtr<ListenerTimeOut> timer;
    {
        std::lock_guard lock(m_mutex);
        timer = std::move(m_timer);
    }
    // Not unscheduled: that would wait for a time-out running on the timer
    // thread, which may need a lock the caller holds. A forgotten timer finds
    // no listener when it fires.
    if (timer)
        timer->forget();
}

void ChannelListenerBase::attached(ChannelContainer *container)
{
    std::lock_guard lock(m_mutex);
    m_container = container;
    if (!m_timer)
        scheduleLocked();
}

void ChannelListenerBase::detached()
{
    std::lock_guard lock(m_mutex);
    m_container = nullptr;
}

void ChannelListenerBase::expired()
{
    if (!isListening())
        return;
    // Out of the container first: whoever hears the time-out finds the
    // listener ended.
    stopListening();
    timedOut();
}

void ChannelListenerBase::stopListening()
{
    ChannelContainer *c = nullptr;
    {
        std::lock_guard lock(m_mutex);
        c = m_container;
    }
    unscheduleTimer();
    if (c)
        c->removeListener(this);
}

bool ChannelListenerBase::isListening() const
{
    std::lock_guard lock(m_mutex);
    return m_container != nullptr;
}

StringAttr *ChannelListenerBase::replyAttr() const
{
    return attr<StringAttr>(TokReply);
}

String ChannelListenerBase::getReply() const
{
    StringAttr *a = replyAttr();
    if (!a)
        return String();
    std::lock_guard lock(m_replyMutex);
    return a->getValue();
}

void ChannelListenerBase::sendReply(const String &text)
{
    StringAttr *a = replyAttr();
    if (!a)
        return;
    // Published from the connection's or the timer's thread and read from
    // any: stored under the lock, told outside it (an observer may read it).
    {
        std::lock_guard lock(m_replyMutex);
        a->storeQuietly(text);
    }
    a->touch();
}

bool ChannelListenerBase::sendToChannels(std::string_view text, bool final, int kind)
{
    ChannelContainer *c = nullptr;
    {
        std::lock_guard lock(m_mutex);
        c = m_container;
    }
    return c && c->sendString(text, final, kind);
}

} // namespace Zyv4m8p0i23502t0
