// The camera's replies with any arguments and payloads: the first byte picks
// the reply, the next one the length of its argument text, the rest is the
// argument text and the payload. They go through the plug-in's reply table
// into the real host: the camera status record, the workspace's pictures and
// numbered picture files (in a private temporary folder). The status text
// also goes to its reader directly. Nothing may crash, hang, read past the
// payload or allocate what the frame does not hold.
#include "PluginFixture.h"

#include <ZyOpChannel_common.h>

#include <zylib/channel/ChannelFrame.h>
#include <zylib/channel/ChannelRecords.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const names[] = {"CameraPicture", "DigitalCameraStatus", "QueryCameraRun",
                                        "InformCameraProblem", "ReferencePicture"};
    if (size < 2)
        return 0;
    const std::string name = names[data[0] % 5];
    const size_t argLength = std::min<size_t>(data[1], size - 2);
    const std::string args(reinterpret_cast<const char *>(data + 2), argLength);
    Zy::FrameDecoder::Item item;
    item.message.text = name + " " + args;
    item.message.payload.assign(data + 2 + argLength, data + size);
    item.line.name = name;
    item.line.args = args;

    static OpChannel channel(&fuzzplugin::Plugin::the().host);
    static const bool hashed = (channel.setCommandHash(), true);
    (void)hashed;
    channel.dispatch(std::move(item));
    // Pictures that went to files: gone again, so every run numbers from 0.
    std::error_code ec;
    for (const auto &f : std::filesystem::directory_iterator(
             fuzzplugin::Plugin::the().settingsDir.path().toStdString(), ec))
        if (f.path().filename().string().rfind("ScanPic", 0) == 0)
            std::filesystem::remove(f.path(), ec);

    Zy::PTPDeviceStatusText::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
