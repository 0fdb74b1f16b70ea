// Any bytes given to the cloud viewer's XYZ reader end in points or an
// error; what it reads keeps its points finite.
#include <zy3d/PointCloud.h>

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace Zy3d = Zy3dv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The reader takes a path: the bytes go into a file in memory.
    const int fd = ::memfd_create("xyz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return 0;
        }
        done += std::size_t(n);
    }
    Zy3d::XyzData out;
    QString error;
    if (Zy3d::readXyzFile(QStringLiteral("/proc/self/fd/%1").arg(fd), out, &error)) {
        for (const auto &p : out.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                std::abort();
    } else if (error.isEmpty()) {
        std::abort(); // a refusal always says why
    }
    ::close(fd);
    return 0;
}
