// The payloads of the scan road from the scanner: "ScanToStart",
// "ScanStarted", "ScanLine", "RawScanLine" and the end of a scan
// ("InformScanCompleted", "ScanStopped"). The first byte picks the
// reply, the bytes up to the first line feed are its argument text, the
// rest its payload. Lines go into a scan prepared once in a private folder
// (its files are split every 50 lines), so the whole intake runs: parsing,
// subsampling, column records, the live picture and the writer. Nothing may
// crash, hang or read past the frame.
#include "PluginFixture.h"

#include <ZyOpChannel_common.h>

#include <zylib/scan/ScanRecords.h>
#include <zylib/ui/ScanPicture.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

void send(OpChannel &channel, const std::string &text, const uint8_t *payload, size_t size)
{
    std::vector<uint8_t> frame;
    if (!Zy::ChannelFrame::encode(text, payload, size, frame))
        return;
    Zy::FrameDecoder decoder;
    std::vector<Zy::FrameDecoder::Item> items;
    decoder.feed(frame.data(), frame.size(), items);
    for (auto &item : items)
        channel.dispatch(std::move(item));
}

struct Recording {
    Recording()
    {
        auto &plugin = fuzzplugin::Plugin::the();
        Zy::ScannerParamText p;
        Zy::ScanStorage st;
        st.localFolder = Zy::String::fromUtf8(scans.path().toStdString());
        st.linesPerFile = 50;
        st.writeTo(p);
        Zy::ScanViewDef v;
        v.columns = 400;
        v.rows = 16;
        v.count = 400;
        v.writeTo(p);
        plugin.host.setScannerParam(p);
        channel = std::make_unique<OpChannel>(&plugin.host);
        channel->setCommandHash();
        send(*channel, "ScanToStart (0;0;2;0;)", nullptr, 0);
        if (Scan2DataWriteInterfExt *w = channel->writerManager().current())
            if (Zy::Scan2DataR *sd = w->getScanData()) {
                picture = new Zy::ScanPicture(sd->columnCount(), sd->rowCount());
                Zy::ScanPicture::attach(sd, picture.get());
            }
    }
    QTemporaryDir scans;
    std::unique_ptr<OpChannel> channel;
    Zy::SmartPtr<Zy::ScanPicture> picture;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Recording recording;
    if (size < 1)
        return 0;
    static const char *const names[] = {"ScanToStart", "ScanStarted",         "ScanLine",
                                        "RawScanLine", "InformScanCompleted", "ScanStopped"};
    const char *name = names[data[0] % 6];
    const uint8_t *rest = data + 1;
    const size_t restSize = size - 1;
    size_t nl = 0;
    while (nl < restSize && nl < 200 && rest[nl] != '\n')
        ++nl;
    const std::string args(reinterpret_cast<const char *>(rest), nl);
    const size_t payloadAt = nl < restSize ? nl + 1 : restSize;
    // ScanToStart prepares a new scan: only into the private folder
    send(*recording.channel, std::string(name) + " " + args, rest + payloadAt, restSize - payloadAt);
    return 0;
}
