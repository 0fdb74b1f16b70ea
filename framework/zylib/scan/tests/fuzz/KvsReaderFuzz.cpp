// Any bytes given to the scan-file reader end in lines or a FileError.
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/FileError.h>

#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Zy::KvsReader r;
    try {
        r.openMemory(data, size, "fuzz");
        for (std::size_t i = 0; i < r.lineCount(); ++i) r.line(i);
        if (std::uint64_t(r.lineCount()) * r.header().pointsPerLine <= (1u << 20)) {
            Zy::PointSet set;
            Zy::readScanFile(r, set);
        }
    } catch (const Zy::FileError &) {
    }
    return 0;
}
