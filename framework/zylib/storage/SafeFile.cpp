#include <zylib/storage/SafeFile.h>

#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

std::atomic<std::uint64_t> g_writeLimit{0};

} // namespace

void setSafeFileWriteLimitForTest(std::uint64_t bytes) { g_writeLimit = bytes; }

void replaceFileSafely(const std::string &target, const void *data, std::uint64_t size, const ProgressFn &progress)
{
    namespace fs = std::filesystem;
    const fs::path t(target);
    if (t.filename().empty()) throw FileError(FileCode::InvalidArgument, "\"" + target + "\" is not a file name");
    const fs::path tmp = temporaryPathBeside(target);
    auto failWith = [&](int code, const std::string &what, int err) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw FileError(code, "\"" + target + "\" could not be saved: " + what + (err ? ": " + std::string(std::strerror(err)) : ""));
    };

    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        throw FileError(FileCode::CannotOpenWrite, "\"" + target + "\" could not be saved: " + std::strerror(e));
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777); // keep the file's permissions

    const auto *p = static_cast<const unsigned char *>(data);
    const std::uint64_t limit = g_writeLimit.load();
    std::uint64_t done = 0;
    const std::uint64_t chunk = 1u << 20;
    while (done < size) {
        std::size_t n = std::size_t(std::min(chunk, size - done));
        if (limit && done + n > limit) {
            if (done < limit) {
                [[maybe_unused]] auto w = ::write(fd, p + done, std::size_t(limit - done));
            }
            ::close(fd);
            failWith(FileCode::WriteFailed, "write failed", ENOSPC);
        }
        const ssize_t w = ::write(fd, p + done, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int e = w < 0 ? errno : ENOSPC;
            ::close(fd);
            failWith(FileCode::WriteFailed, "write failed", e);
        }
        done += std::uint64_t(w);
        if (progress && !progress(done, size)) {
            ::close(fd);
            failWith(FileCode::Cancelled, "cancelled", 0);
        }
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        failWith(FileCode::WriteFailed, "flush failed", e);
    }
    if (::close(fd) != 0) failWith(FileCode::WriteFailed, "close failed", errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) failWith(FileCode::WriteFailed, "rename failed", errno);
    syncParentDirectory(target);
}

} // namespace Zyv4m8p0i23502t0
