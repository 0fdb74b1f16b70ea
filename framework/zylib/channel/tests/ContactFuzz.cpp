// Any datagram on the contact port: it is read as one announcement or
// refused, never a crash, and what it announces is within range.
#include <zylib/channel/BroadCastChannels.h>

#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto contact = Zy::BroadCastChannels::parseAnnouncement(data, size);
    if (contact && (contact->port <= 0 || contact->port > 65535))
        __builtin_trap();
    return 0;
}
