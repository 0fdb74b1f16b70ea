// Any bytes read back as a stored scan-data stream end in distance sections
// or a broken stream; the first byte chooses the block size and the column
// the file starts at.
#include <zylib/scan/ScanDataStream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t block = std::size_t(data[0]) * 131 + 1;
    Zy::ScanDataStreamReader reader;
    Zy::ScanPtPhaseToDistV5 converter;
    converter.setPhaseOffset(data[0] - 128);
    converter.referencePhases().assign(data[0] % 7, 1000);
    reader.init(converter, 100, data[0] % 3);
    std::vector<std::uint8_t> buffer;
    for (std::size_t pos = 1; pos < size;) {
        const std::size_t n = std::min(block, size - pos);
        buffer.assign(data + pos, data + pos + n);
        if (reader.processStreamData(buffer) == Zy::DorvBusLiteDeMarshaller::Status::Broken)
            break;
        while (auto s = reader.takeSection()) {
            for (std::size_t i = 0; i < s->size(); ++i) {
                std::uint32_t r = 0;
                (void)s->getRow(i);
                (void)s->getCalibratedDistanceAndRefl(i, r);
            }
        }
        pos += n;
    }
    return 0;
}
