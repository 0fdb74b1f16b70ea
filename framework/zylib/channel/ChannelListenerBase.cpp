#include "ChannelListenerBase.h"

#include "ChannelConnector.h"

#include <cmath>

namespace Zyv4m8p0i23502t0 {

void ChannelListenerBase::setTimeOut(double seconds)
{
    m_timeOut = std::isnan(seconds) ? -1.0 : seconds;
}

void ChannelListenerBase::stopListening()
{
    if (ChannelContainer *c = m_container.exchange(nullptr))
        c->removeListener(this);
}

bool ChannelListenerBase::sendReply(std::string_view text, bool final, int kind)
{
    ChannelContainer *c = m_container.load();
    return c && c->sendString(text, final, kind);
}

} // namespace Zyv4m8p0i23502t0
