/*
 * Keeps the text behind what() in step with code, info and message by composing it again after
 * each change.
 */
#include "ChannelException.h"

namespace Zyv4m8p0i23502t0 {

ChannelException::ChannelException(int code, std::string info, std::string message)
    : m_code(code), m_info(std::move(info)), m_message(std::move(message))
{
    rebuild();
}

void ChannelException::setInfo(std::string info)
{
    m_info = std::move(info);
    rebuild();
}

void ChannelException::setMessage(std::string message)
{
    m_message = std::move(message);
    rebuild();
}

void ChannelException::rebuild()
{
    // Composed here because what() may not throw and returns a pointer into m_what; a later setter
    // can invalidate that pointer.
    m_what = "Channel error " + std::to_string(m_code);
    if (!m_message.empty())
        m_what += ": " + m_message;
    if (!m_info.empty())
        m_what += (m_message.empty() ? ": " : " (") + m_info + (m_message.empty() ? "" : ")");
}

} // namespace Zyv4m8p0i23502t0
