// Any model text inside an intact workspace archive: loading ends in a
// workspace or a clear failure, never a crash. (The workspace target mostly
// stops at the archive's checks, so the text reader gets its own target.)
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/ZipArchive.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// A 1x1 PNG the texts may embed as "Pictures/1.png".
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x02, 0x01,
    0xe2, 0xa7, 0xc5, 0xd9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string scratchPath()
{
    // memory-backed when possible: the archive is rewritten for every input
    std::string t = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/zy-fuzz-model-XXXXXX" : "/tmp/zy-fuzz-model-XXXXXX";
    const int fd = ::mkstemp(t.data());
    if (fd >= 0)
        ::close(fd);
    ::unlink(t.c_str());
    static const std::string path = t + ".kvw";
    std::atexit([] { ::unlink(path.c_str()); });
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = scratchPath();
    std::vector<unsigned char> bytes;
    {
        Zy::ZipArchive archive;
        archive.write(Zy::ModelStorage::kModelEntry, std::string(reinterpret_cast<const char *>(data), size), false);
        archive.write("Pictures/1.png", std::string(reinterpret_cast<const char *>(kPicture), sizeof kPicture), false);
        bytes = archive.bytes();
    }
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Zy::ModelStorage s(false);
    s.setReportErrors(false);
    auto root = s.load(Zy::String::fromUtf8(path));
    if (!root && s.getResult() == 0)
        __builtin_trap(); // a failure must say so
    ::unlink(path.c_str());
    return 0;
}
