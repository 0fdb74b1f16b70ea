// A movie's request text: parsed, then every value written back and the
// result parsed again. Nothing may crash, and a written request must read
// back with the same name (when that name is valid UTF-8).
#include <flash/bridge/ExternalInterface.h>

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    BridgeRequest request;
    parseInvokeRequest(text, request);

    DownloadChunk chunk;
    if (readDownloadRequest(text, chunk) && (chunk.length < 0 || size_t(chunk.length) > chunk.data.size()))
        std::abort();

    std::string written;
    try {
        buildInvokeRequest(request.name, request.args, written);
    } catch (const CBridgeException &) {
        return 0; // a function without id cannot be written: refused, not crashed
    }
    // Text from a control is always valid UTF-8; other bytes need not survive.
    const QByteArray name = QByteArray::fromStdString(request.name);
    if (QString::fromUtf8(name).toUtf8() != name)
        return 0;
    BridgeRequest again;
    if (!parseInvokeRequest(written, again) || again.name != request.name) {
        std::fprintf(stderr, "name changed: [%s] -> [%s] via %s\n", request.name.c_str(), again.name.c_str(),
                     written.c_str());
        std::abort();
    }
    return 0;
}
