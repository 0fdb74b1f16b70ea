/*
 * Names the temporary files used to replace a file whole, and clears away those whose writing
 * process has ended. temporaryPathBeside cleans up before it picks a name; the process id in the
 * name is what later tells a leftover from a file in use. syncParentDirectory belongs after the
 * rename.
 */
#include <zylib/scan/FileReplace.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {
// Shared by all threads, so two calls in one process never get the same number.
std::atomic<unsigned> g_counter{0};
}

int removeStaleTemporaries(const std::string &target)
{
    namespace fs = std::filesystem;
    const fs::path t(target);
    const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string prefix = "." + t.filename().string() + ".";
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // ".<name>.<pid>.<n>.tmp": only whole numbers, so another file's name never matches.
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        // For target "scan.kvs", ".scan.kvs.812.3.tmp" leaves "812.3" here; exactly one dot with
        // digits on both sides is accepted.
        const size_t dot = middle.find('.');
        if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() ||
            middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos)
            continue;
        const long long pid = std::atoll(middle.substr(0, dot).c_str());
        // kill gives 0 and negative numbers a meaning of their own, so they must not reach it.
        // Files of this process are kept, as another thread may be writing one. Signal 0 only
        // probes, and any error but ESRCH counts as still running.
        if (pid <= 0 || pid > INT32_MAX || pid == ::getpid())
            continue;
        // A writer that still runs keeps its file.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code rm;
        // symlink_status does not follow links, so a link with a matching name stays.
        if (fs::is_regular_file(fs::symlink_status(it->path(), rm)) && fs::remove(it->path(), rm))
            ++removed;
    }
    return removed;
}

std::string temporaryPathBeside(const std::string &target)
{
    namespace fs = std::filesystem;
    removeStaleTemporaries(target);
    const fs::path t(target);
    const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string prefix = "." + t.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (;;) {
        const fs::path p = dir / (prefix + std::to_string(g_counter.fetch_add(1)) + ".tmp");
        std::error_code ec;
        // A dangling link counts as taken too. The file is not created here, so the name is only
        // free at this moment.
        if (!fs::exists(fs::symlink_status(p, ec))) return p.string();
    }
}

void syncParentDirectory(const std::string &path)
{
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    // A folder that cannot be opened is passed over without telling the caller.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename itself reaches the disk
        ::close(fd);
    }
}

} // namespace Zyv4m8p0i23502t0
