// A movie's download chunk as the program takes it: read raw, cut to its
// declared length, decoded as strict base64. Nothing may crash; the cut
// never reaches past the data; a decoded chunk fits the size the decoder
// promised and encodes back to the same text.
#include <flash/bridge/ExternalInterface.h>
#include <zylib/web/Base64Converter.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    DownloadChunk chunk;
    if (!readDownloadRequest(text, chunk))
        return 0;
    if (chunk.length < 0 || size_t(chunk.length) > chunk.data.size())
        std::abort();
    const std::string_view base64 = std::string_view(chunk.data).substr(0, size_t(chunk.length));
    const auto bytes = Zy::Base64Converter::decode(base64);
    if (!bytes)
        return 0;
    if (bytes->size() > Zy::Base64Converter::getBinaryDataLength(int(base64.size())))
        std::abort();
    if (Zy::Base64Converter::encodeToBase64(*bytes) != QByteArray(base64.data(), qsizetype(base64.size()))) {
        // Strict text has one form only up to the unused bits of the last group.
        if (Zy::Base64Converter::decode(Zy::Base64Converter::encodeToBase64(*bytes).toStdString()) != bytes)
            std::abort();
    }
    return 0;
}
