// Any text given to the PTX, XYZ and PTS readers ends in scans or a FileError.
#include <zylib/scan/FileError.h>
#include <zylib/scan/TextScanImport.h>

#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *text = reinterpret_cast<const char *>(data);
    try {
        auto scans = Zy::readPtxMemory(text, size, "fuzz");
        for (const auto &s : scans) s.points->getScanPt(0, 0);
    } catch (const Zy::FileError &) {
    }
    try {
        Zy::readXyzMemory(text, size, "fuzz");
    } catch (const Zy::FileError &) {
    }
    try {
        Zy::readPtsMemory(text, size, "fuzz");
    } catch (const Zy::FileError &) {
    }
    return 0;
}
