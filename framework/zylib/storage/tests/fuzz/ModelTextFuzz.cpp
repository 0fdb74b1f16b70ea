// Any model text inside an intact workspace archive: loading ends in a
// workspace or a clear failure, never a crash. (The workspace target mostly
// stops at the archive's checks, so the text reader gets its own target.)
//
// Built with ZY_FUZZ_DEEP (fuzz_model_text_deep) an input describes a text
// far larger than itself, so that nesting and repetition reach depths no
// input of the fuzzer's usual length can:
//   "<count>\n<head>\0<unit>\0<close>\0<tail>"
// reads as head + count x unit + count x close + tail (count up to 300000).
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/ZipArchive.h>

#include <algorithm>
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

#ifdef ZY_FUZZ_DEEP
std::string modelText(const char *data, std::size_t size)
{
    const std::string in(data, size);
    const std::size_t eol = in.find('\n');
    if (eol == std::string::npos || eol == 0 || eol > 6)
        return in;
    std::size_t count = 0;
    for (std::size_t i = 0; i < eol; ++i) {
        if (in[i] < '0' || in[i] > '9')
            return in;
        count = count * 10 + std::size_t(in[i] - '0');
    }
    count = std::min<std::size_t>(count, 300'000);
    std::string part[4];
    std::size_t at = eol + 1;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? in.find('\0', at) : in.size();
        if (end == std::string::npos)
            return in;
        part[i] = in.substr(at, end - at);
        at = end + 1;
    }
    // the text stays within two megabytes whatever the count
    count = std::min(count, std::size_t(2 << 20) / std::max<std::size_t>(1, part[1].size() + part[2].size()));
    std::string text = part[0];
    text.reserve(part[0].size() + count * (part[1].size() + part[2].size()) + part[3].size());
    for (std::size_t i = 0; i < count; ++i)
        text += part[1];
    for (std::size_t i = 0; i < count; ++i)
        text += part[2];
    return text + part[3];
}
#else
std::string modelText(const char *data, std::size_t size)
{
    return std::string(data, size);
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::string path = scratchPath();
    std::vector<unsigned char> bytes;
    {
        Zy::ZipArchive archive;
        archive.write(Zy::ModelStorage::kModelEntry, modelText(reinterpret_cast<const char *>(data), size), false);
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
