// Feeds arbitrary bytes to the frame decoder, the command splitter, the
// argument reader and the record readers: none may crash or read out of bounds.
#include <zylib/channel/ChannelArgs.h>
#include <zylib/channel/ChannelFrame.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/channel/ChannelVersion.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As a stream, fed in two pieces.
    Zy::FrameDecoder decoder(1 << 16);
    std::vector<Zy::FrameDecoder::Item> items;
    const size_t half = size / 2;
    if (decoder.feed(data, half, items) == Zy::FrameDecoder::Status::Ok)
        decoder.feed(data + half, size - half, items);
    for (const auto &item : items) {
        if (!item.rejected.empty())
            continue;
        Zy::ArgReader args(item.line.args);
        int i = 0;
        double d = 0;
        uint64_t u = 0;
        char32_t c = 0;
        std::string s;
        for (int k = 0; k < 32 && !args.failed(); ++k) {
            switch (k % 5) {
            case 0: args.readChar(c); break;
            case 1: args.readInt(i); break;
            case 2: args.readDouble(d); break;
            case 3: args.readUInt64(u); break;
            default: args.readString(s); break;
            }
        }
        Zy::PayloadReader input(&item.message.payload);
        std::string text;
        input.readText(size_t(i < 0 ? 0 : i), text);
        Zy::ScanPtCodeInfoText::parse(item.line.args);
        Zy::parseVersionPrefix(item.line.args);
    }
    // As a text.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Zy::ScannerParamText::parse(text);
    Zy::NetworkProfilesText::parse(text);
    Zy::ModuleStatusText::parse(text);
    Zy::parseNMEA(text);
    Zy::ChannelFrame::splitCommand(text);
    return 0;
}
