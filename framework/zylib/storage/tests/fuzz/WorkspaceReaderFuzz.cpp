// Any bytes opened as a workspace end in a workspace or a clear failure.
#include <zylib/storage/ModelStorage.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // memory-backed when possible: rewriting a file on disk thousands of times waits on the disk
    static const std::string path = [] {
        std::string t = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/zy-fuzz-kvw-XXXXXX" : "/tmp/zy-fuzz-kvw-XXXXXX";
        const int fd = ::mkstemp(t.data());
        if (fd >= 0) ::close(fd);
        ::unlink(t.c_str());
        return t + ".kvw";
    }();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Zy::ModelStorage s(false);
    s.setReportErrors(false);
    auto root = s.load(Zy::String::fromUtf8(path));
    if (!root && s.getResult() == 0) __builtin_trap(); // a failure must say so
    ::unlink(path.c_str());
    return 0;
}
