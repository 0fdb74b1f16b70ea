// Any bytes from the scanner: the frames are decoded as the connection does
// and each command goes through the plug-in's real reply table into the real
// host and its records. Nothing may crash, hang or read past a frame.
#include "PluginFixture.h"

#include <ZyOpChannel_common.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OpChannel channel(&fuzzplugin::Plugin::the().host);
    channel.setCommandHash();
    Zy::FrameDecoder decoder;
    std::vector<Zy::FrameDecoder::Item> items;
    // As the connection reads: in two pieces.
    const size_t half = size / 2;
    if (decoder.feed(data, half, items) == Zy::FrameDecoder::Status::Ok)
        decoder.feed(data + half, size - half, items);
    for (auto &item : items)
        channel.dispatch(std::move(item));
    return 0;
}
