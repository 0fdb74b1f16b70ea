// Request frames from untrusted peers: whatever the bytes and however they are
// split, the reader decides without holding more than the header and the limit.
#include <endpoint/LocalEndpoint.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t limit = data[0] * 8u;
    ZyPlatform::EndpointRequestReader reader(limit);
    std::size_t pos = 1;
    std::size_t step = 1 + data[0] % 7;
    auto state = ZyPlatform::EndpointRequestReader::State::NeedMore;
    while (pos < size) {
        const std::size_t n = std::min(step, size - pos);
        state = reader.feed(reinterpret_cast<const char *>(data) + pos, n);
        pos += n;
        step = step * 3 % 17 + 1;
        if (std::size_t(reader.payload().size()) > limit)
            std::abort();
    }
    if (state == ZyPlatform::EndpointRequestReader::State::Complete
        && std::size_t(reader.payload().size()) != reader.declaredSize())
        std::abort();
    const auto reply = ZyPlatform::decodeEndpointReply(reinterpret_cast<const char *>(data), size);
    if (reply && ZyPlatform::encodeEndpointReply(*reply)
                     != QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)))
        std::abort();
    return 0;
}
