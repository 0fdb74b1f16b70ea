#pragma once
// Log lines of the channel layer: level 1 error .. 7 trace, with a source name.
// The sink can be replaced by the application's log.
#include <functional>
#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

using ChannelLogSink = std::function<void(int level, std::string_view source, std::string_view text)>;

// Installs a sink; an empty one restores the default, the framework's log.
void setChannelLogSink(ChannelLogSink sink);
void channelLog(int level, std::string_view source, std::string_view text);

} // namespace Zyv4m8p0i23502t0
