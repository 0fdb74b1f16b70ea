/*
 * Writes new content to a temporary file and swaps it in by a rename. The constructor opens the
 * temporary, append and patch fill it through one descriptor, and commit flushes, closes and
 * renames in that order. Errors in these three go through one exit that removes the temporary and
 * throws, after which the writer accepts nothing more; a writer dropped without a commit removes
 * its temporary in the destructor.
 */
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

SafeFileWriter::SafeFileWriter(const std::string &target) : m_target(target)
{
    namespace fs = std::filesystem;
    const fs::path t(target);
    if (t.filename().empty()) throw FileError(FileCode::InvalidArgument, "\"" + target + "\" is not a file name");
    // A folder of that name is never replaced (nor removed).
    std::error_code ec;
    if (fs::is_directory(t, ec))
        throw FileError(FileCode::CannotOpenWrite, "\"" + target + "\" could not be saved: it is a folder");
    m_tmp = temporaryPathBeside(target);
    // O_EXCL refuses a name that already exists, so no other file is truncated, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    m_fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        // Saved at once, since building the message may change errno.
        const int e = errno;
        throw FileError(FileCode::CannotOpenWrite, "\"" + target + "\" could not be saved: " + std::strerror(e));
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(m_fd, old.st_mode & 07777); // keep the file's permissions
}

SafeFileWriter::~SafeFileWriter()
{
    if (m_fd >= 0) ::close(m_fd);
    if (!m_done) {
        std::error_code ec;
        std::filesystem::remove(m_tmp, ec);
    }
}

void SafeFileWriter::fail(int code, const std::string &what, int err)
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    std::error_code ec;
    std::filesystem::remove(m_tmp, ec);
    // Tells the destructor that the temporary has been dealt with.
    m_done = true;
    throw FileError(code, "\"" + m_target + "\" could not be saved: " + what + (err ? ": " + std::string(std::strerror(err)) : ""));
}

void SafeFileWriter::append(const void *data, std::uint64_t size)
{
    if (m_fd < 0) fail(FileCode::WriteFailed, "write failed", EBADF);
    const auto *p = static_cast<const unsigned char *>(data);
    const std::uint64_t limit = g_writeLimit.load();
    std::uint64_t done = 0;
    while (done < size) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(1u << 24, size - done));
        // The test limit imitates a disk filling up: with limit 100, 90 bytes written and 20 to
        // come, 10 more are written before the failure.
        if (limit && m_written + n > limit) {
            if (m_written < limit) {
                [[maybe_unused]] auto w = ::write(m_fd, p + done, std::size_t(limit - m_written));
            }
            fail(FileCode::WriteFailed, "write failed", ENOSPC);
        }
        const ssize_t w = ::write(m_fd, p + done, n);
        // A signal that interrupts the call before it wrote anything is no error, so the same
        // piece is tried again. A short write goes round the loop with the rest.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail(FileCode::WriteFailed, "write failed", w < 0 ? errno : ENOSPC);
        done += std::uint64_t(w);
        m_written += std::uint64_t(w);
    }
}

void SafeFileWriter::patch(std::uint64_t offset, const void *data, std::uint64_t size)
{
    if (m_fd < 0 || offset + size > m_written) fail(FileCode::WriteFailed, "write failed", EINVAL);
    const auto *p = static_cast<const unsigned char *>(data);
    std::uint64_t done = 0;
    while (done < size) {
        // pwrite leaves the file position alone, so a later append still continues at the end, and
        // m_written does not change.
        const ssize_t w = ::pwrite(m_fd, p + done, std::size_t(size - done), off_t(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail(FileCode::WriteFailed, "write failed", w < 0 ? errno : ENOSPC);
        done += std::uint64_t(w);
    }
}

void SafeFileWriter::commit()
{
    if (m_fd < 0) fail(FileCode::WriteFailed, "write failed", EBADF);
    // The content must be on the disk before the rename, or a crash could leave the target's name
    // on incomplete data.
    if (::fsync(m_fd) != 0) fail(FileCode::WriteFailed, "flush failed", errno);
    const int fd = m_fd;
    // Cleared before closing, so that fail() does not close the same descriptor a second time.
    m_fd = -1;
    if (::close(fd) != 0) fail(FileCode::WriteFailed, "close failed", errno);
    if (::rename(m_tmp.c_str(), m_target.c_str()) != 0) fail(FileCode::WriteFailed, "rename failed", errno);
    m_done = true;
    syncParentDirectory(m_target);
}

void replaceFileSafely(const std::string &target, const void *data, std::uint64_t size, const ProgressFn &progress)
{
    SafeFileWriter out(target);
    const auto *p = static_cast<const unsigned char *>(data);
    std::uint64_t done = 0;
    const std::uint64_t chunk = 1u << 20;
    // Progress follows each piece of at most 1 MiB: 2.5 MiB give three calls. Even the last can
    // cancel, as the commit comes after the loop. Size 0 makes no call and commits an empty file.
    while (done < size) {
        const std::uint64_t n = std::min(chunk, size - done);
        out.append(p + done, n);
        done += n;
        if (progress && !progress(done, size))
            throw FileError(FileCode::Cancelled, "\"" + target + "\" could not be saved: cancelled");
    }
    out.commit();
}

} // namespace Zyv4m8p0i23502t0
