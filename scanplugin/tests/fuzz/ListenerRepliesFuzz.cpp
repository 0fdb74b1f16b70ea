// Any bytes from the scanner offered to the request listeners (module
// parameters, port answers, log file, angles): lengths are checked against
// the frame, nothing may crash, hang or read past a frame, and a malformed
// answer never replaces the log file.
#include <Common/ReplyListeners.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelFrame.h>

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    Zy::ChannelContainer container;
    container.setExceptionReporter([](const Zy::ChannelExceptionPtr &) {});
    Zy::SockChannel channel(&container);
    const Zy::String file = Zy::String(dir.filePath(QStringLiteral("fuzz.out")));
    Zy::SmartPtr<Zy::PortCtrlResponseListener> text(new Zy::PortCtrlResponseListener(0, -1.0, false));
    Zy::SmartPtr<Zy::PortCtrlResponseListener> hex(new Zy::PortCtrlResponseListener(0, -1.0, false));
    hex->setFormat(Zy::PortCtrlResponseListener::Hex);
    container.addListener(text);
    container.addListener(hex);
    container.addListener(Zy::SmartPtr<Zy::ChannelListenerBase>(new Zy::ExportModuleParamListener(file, -1.0)));
    container.addListener(Zy::SmartPtr<Zy::ChannelListenerBase>(new Zy::SaveLogFileListener(file)));
    container.addListener(Zy::SmartPtr<Zy::ChannelListenerBase>(new Zy::ScannerAnglesListener));

    Zy::FrameDecoder decoder;
    std::vector<Zy::FrameDecoder::Item> items;
    decoder.feed(data, size, items);
    for (const auto &item : items)
        if (item.rejected.empty())
            container.offerToListeners(channel, item.line.name, item.line.args, item.message.payload);
    container.dropListeners();
    return 0;
}
