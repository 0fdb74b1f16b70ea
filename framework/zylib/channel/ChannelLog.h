#pragma once
// Log lines of the channel layer, to the framework's log: level 1 error .. 7
// trace, with a source name.
#include <string_view>

namespace Zyv4m8p0i23502t0 {

void channelLog(int level, std::string_view source, std::string_view text);

} // namespace Zyv4m8p0i23502t0
