#include <zylib/scan/FileReplace.h>

#include <atomic>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
std::atomic<unsigned> g_counter{0};
}

std::string temporaryPathBeside(const std::string &target)
{
    namespace fs = std::filesystem;
    const fs::path t(target);
    const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string prefix = "." + t.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (;;) {
        const fs::path p = dir / (prefix + std::to_string(g_counter.fetch_add(1)) + ".tmp");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) return p.string();
    }
}

void syncParentDirectory(const std::string &path)
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename itself reaches the disk
        ::close(fd);
    }
}

} // namespace Zyv4m8p0i23502t0
