// Any bytes from the scanner while a raw-data transfer writes its dump: every
// count is checked against its frame before anything is read, and the dump
// never reads past a payload. The dump goes to a scratch file, emptied per run.
#include "PluginFixture.h"

#include <ZyOpChannel_common.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string dump =
        (std::filesystem::path(fuzzplugin::Plugin::the().settingsDir.path().toStdString()) / "readdata.txt").string();
    std::filesystem::remove(dump);
    OpChannel channel(&fuzzplugin::Plugin::the().host);
    channel.setCommandHash();
    channel.rawDataPath = dump;
    channel.scanTest(8); // opens the dump (the unconnected channel sends nothing)
    Zy::FrameDecoder decoder;
    std::vector<Zy::FrameDecoder::Item> items;
    if (decoder.feed(data, size, items) != Zy::FrameDecoder::Status::Ok)
        items.clear();
    for (auto &item : items)
        channel.dispatch(std::move(item));
    return 0;
}
