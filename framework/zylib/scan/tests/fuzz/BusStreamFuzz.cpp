// Any bytes, cut into blocks anywhere, given to the stream demarshaller and
// the line parser end in lines, a broken stream or refused messages; the
// first byte chooses the block size. Every line then goes the live
// preview's way: reference evaluation and conversion into a raw line.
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
    Zy::ReferenceMeasurementEvaluation reference;
    Zy::ScanPtPhaseToDistV5 converter;
    Zy::RawScanLine raw;
    for (const auto &line : parser.lines()) {
        reference.evaluateRefPhasesOfScanline(*line, line->line % 2 ? 1.0 : 1.0 / 18.0);
        converter.referencePhases().resize(line->points.size());
        reference.copyInto(converter.referencePhases());
        converter.setPhaseOffset(Zy::ScanPtPhaseToDistV5::offsetForDistance(line->horizontal1));
        Zy::ScanlineConverter::convert(*line, raw, &converter, converter.referencePhases(), line->horizontal2);
    }
    return 0;
}
