// Any bytes, cut into blocks anywhere, given to the stream demarshaller and
// the line parser end in lines, a broken stream or refused messages; the
// first byte chooses the block size.
#include <zylib/scan/ScanDataStream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t block = std::size_t(data[0]) * 37 + 1;
    Zy::ScanlineParser parser;
    Zy::DorvBusLiteDeMarshaller d(&parser);
    for (std::size_t pos = 1; pos < size;) {
        const std::size_t n = std::min(block, size - pos);
        if (d.demarshall(data + pos, n) == Zy::DorvBusLiteDeMarshaller::Status::Broken)
            break;
        pos += n;
    }
    for (const auto &line : parser.lines())
        for (const auto &p : line->points)
            (void)p;
    return 0;
}
