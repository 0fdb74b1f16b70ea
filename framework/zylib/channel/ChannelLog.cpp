/*
 * Passes lines of an enabled level to the framework log, copying both views into null-terminated
 * strings.
 */
#include "ChannelLog.h"

#include <zybase/Log.h>

#include <string>

namespace Zyv4m8p0i23502t0 {

void channelLog(int level, std::string_view source, std::string_view text)
{
    if (Log::isEnabled(level))
        Log::write(level, std::string(source).c_str(), 0, std::string(text).c_str());
}

} // namespace Zyv4m8p0i23502t0
