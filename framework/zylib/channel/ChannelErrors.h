#pragma once
// Channel exceptions as the channel layer raises them: the framework's
// ChannelException with a code, the info text (host, file, version text) and
// a message.
#include <zybase/BaseNode.h>
#include <zylib/model/Exception.h>

#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

namespace ChannelCode {
enum : int {
    GpsParse = 1,
    NoData = 3,
    Failed = 4,
    FileOpen = 13,
    ScanSetup = 14,
    ReadFailed = 17, // a payload or a frame could not be read
    NoMemory = 25,
    MissingData = 26,
    NotConnected = 67,
    ScannerShutDown = 85, // the scanner left the network after a shutdown
    Incompatible = 86, // interface versions do not fit
    RawDataWrite = 87,
    ScanTooSmall = 94, // a recorded scan below 2 x 2 points
    ScanNumberRefused = 136,
    DiskSpace = 157,
};
}

using ChannelExceptionPtr = SmartPtr<ChannelException>;

// Without a message, the code's own text (channelCodeText) when it has one.
ChannelExceptionPtr makeChannelException(int code, std::string_view info = {}, std::string_view message = {});

// The standard text of a channel code (empty for codes without one).
std::string_view channelCodeText(int code);

// "Channel error <code>: <message> (<info>)", for logs and tests.
std::string describeChannelException(const Exception &e);

} // namespace Zyv4m8p0i23502t0
