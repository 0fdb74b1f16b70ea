// Any bytes given to the VRML point reader (plain or gzip) end in points or a FileError.
#include <zylib/scan/FileError.h>
#include <zylib/scan/VrmlImport.h>

#include <cstddef>
#include <cstdint>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        // within the fuzzer's memory limit, whatever the machine has free
        const Zy::VrmlImport r =
            Zy::readVrmlPointsMemory(reinterpret_cast<const char *>(data), size, "fuzz", {}, std::uint64_t(512) << 20);
        r.scan.points->getScanPt(0, 0);
    } catch (const Zy::FileError &) {
    }
    return 0;
}
