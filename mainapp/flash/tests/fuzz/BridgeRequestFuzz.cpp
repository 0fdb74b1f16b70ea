// A movie's request text: parsed, then every value written back and the
// result parsed again. Nothing may crash, and a written request must read
// back with the same name.
#include <flash/bridge/ExternalInterface.h>

#include <cstdint>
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
    BridgeRequest again;
    if (!parseInvokeRequest(written, again) || again.name != request.name)
        std::abort();
    return 0;
}
