/*
 * Creates channel exceptions, falling back on a code's standard text when no message is given, and
 * renders an exception as one line for logs.
 */
#include "ChannelErrors.h"

namespace Zyv4m8p0i23502t0 {

ChannelExceptionPtr makeChannelException(int code, std::string_view info, std::string_view message)
{
    ChannelExceptionPtr e(new ChannelException(code));
    if (!info.empty())
        e->setInfo(String::fromUtf8(info));
    if (message.empty())
        message = channelCodeText(code);
    if (!message.empty())
        e->setMessage(String::fromUtf8(message));
    return e;
}

std::string_view channelCodeText(int code)
{
    switch (code) {
    case ChannelCode::ScannerShutDown: return "The scanner has been shut down.";
    default: return {};
    }
}

std::string describeChannelException(const Exception &e)
{
    std::string s = "Channel error " + std::to_string(e.getCode());
    const std::string message = e.getMessage().toUtf8();
    const std::string info = e.getInfo().toUtf8();
    if (!message.empty())
        s += ": " + message;
    // The info stands in brackets only behind a message; alone it takes the message's place: code
    // 13 with info "a.txt" gives "Channel error 13: a.txt".
    if (!info.empty())
        s += (message.empty() ? ": " : " (") + info + (message.empty() ? "" : ")");
    return s;
}

} // namespace Zyv4m8p0i23502t0
