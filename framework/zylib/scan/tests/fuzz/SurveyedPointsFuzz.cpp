// Any text given to the surveyed-points reader ends in named points or a FileError.
#include <zylib/scan/FileError.h>
#include <zylib/scan/TextScanImport.h>

#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        Zy::readSurveyedPointsMemory(reinterpret_cast<const char *>(data), size, "fuzz");
    } catch (const Zy::FileError &) {
    }
    return 0;
}
