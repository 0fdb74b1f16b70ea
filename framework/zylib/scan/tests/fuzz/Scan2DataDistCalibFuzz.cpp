// Any bytes given to the compensation reader end in data or a result code,
// and data read once writes back to a text that reads to the same data.
#include <zylib/scan/Scan2DataDistCalib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Zy::Scan2DataDistCalib calib;
    const int code = calib.readData(std::string_view(reinterpret_cast<const char *>(data), size));
    if (code == 0 || code == Zy::Scan2DataDistCalib::ReadUnnamed) {
        Zy::Scan2DataDistCalib again;
        if (again.readData(calib.text()) != 0 || !(again.points() == calib.points()))
            std::abort();
        double d = 1.0, e = 0.0;
        calib.convertBasic2Real(d, e);
    }
    return 0;
}
