#include "ChannelLog.h"

#include <zybase/Log.h>

#include <string>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
ChannelLogSink &sinkRef()
{
    static ChannelLogSink s;
    return s;
}
} // namespace

void setChannelLogSink(ChannelLogSink sink)
{
    std::lock_guard lock(sinkMutex());
    sinkRef() = std::move(sink);
}

void channelLog(int level, std::string_view source, std::string_view text)
{
    ChannelLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkRef();
    }
    if (sink) {
        sink(level, source, text);
        return;
    }
    if (Log::isEnabled(level))
        Log::write(level, std::string(source).c_str(), 0, std::string(text).c_str());
}

} // namespace Zyv4m8p0i23502t0
