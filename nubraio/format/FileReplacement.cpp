#include "format/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HarvoIO {

namespace {

// More links than this in a row is a loop (the kernel's own limit).
constexpr int kMostLinks = 40;

std::atomic<uint64_t> g_writeLimit{0};
std::atomic<int> g_writeLimitError{0};

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the links starting at path lead; path itself when it is no link or
// does not exist. A dangling link leads to the file it names.
int resolveLinks(const std::string &path, std::string &out)
{
    out = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(out.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hops == kMostLinks)
            return ELOOP;
        std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(out.c_str(), text.data(), text.size());
        if (n < 0)
            return errno;
        if (size_t(n) >= text.size())
            return ENAMETOOLONG; // the link changed while it was read
        const std::string link(text.data(), size_t(n));
        out = !link.empty() && link[0] == '/' ? link : folderOf(out) + "/" + link;
    }
}

} // namespace

bool FileReplacement::Failure::diskFull() const
{
    return m_err == ENOSPC || m_err == EDQUOT;
}

std::string FileReplacement::describe(const std::string &target, const char *doing, int err)
{
    std::string s = std::string("cannot ") + doing + " \"" + target + "\"";
    if (err == ENOSPC)
        s += ": the disk is full";
    else if (err == EDQUOT)
        s += ": the disk quota is exhausted";
    if (err)
        s += std::string(err == ENOSPC || err == EDQUOT ? " (" : ": ") + std::strerror(err) +
             (err == ENOSPC || err == EDQUOT ? ")" : "");
    return s;
}

// Writes to the file descriptor through a large buffer; keeps the first
// failure's errno and refuses everything after it.
class FileReplacement::Buffer : public std::streambuf
{
public:
    explicit Buffer(int fd) : m_fd(fd), m_buffer(new char[kBufferBytes]) // not cleared: only what is used gets memory
    {
        setp(m_buffer.get(), m_buffer.get() + kBufferBytes);
    }
    int error() const { return m_error; }
    bool flushAll() { return drain(); }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        if (m_error)
            return 0;
        const std::streamsize room = epptr() - pptr();
        if (n < kDirectBytes && n <= room) {
            std::memcpy(pptr(), s, size_t(n));
            pbump(int(n));
            return n;
        }
        // Large pieces (the tree's batches) go to the file directly: no copy
        // through the buffer, whose pages then never become memory.
        if (!drain() || !put(s, size_t(n)))
            return 0;
        return n;
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        if (m_error)
            return false;
        const size_t n = size_t(pptr() - pbase());
        setp(m_buffer.get(), m_buffer.get() + kBufferBytes);
        return put(m_buffer.get(), n);
    }

    bool put(const char *p, size_t n)
    {
        while (n) {
            size_t take = n;
            if (const uint64_t limit = g_writeLimit.load(std::memory_order_relaxed)) {
                if (m_written >= limit) {
                    m_error = g_writeLimitError.load(std::memory_order_relaxed);
                    return false;
                }
                take = size_t(std::min<uint64_t>(take, limit - m_written));
            }
            const ssize_t w = ::write(m_fd, p, take);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_error = w < 0 ? errno : ENOSPC; // nothing taken: the file system has no room
                return false;
            }
            p += w;
            n -= size_t(w);
            m_written += uint64_t(w);
        }
        startWriteback();
        return true;
    }

    // Starts pushing each written stretch to the disk without waiting for
    // it, so that the sync at the end has little left to do: the write of a
    // large file and its writeback overlap instead of following each other.
    void startWriteback()
    {
        if (m_written - m_pushed < kWritebackBytes)
            return;
        ::sync_file_range(m_fd, off64_t(m_pushed), off64_t(m_written - m_pushed), SYNC_FILE_RANGE_WRITE); // advice
        m_pushed = m_written;
    }

    static constexpr uint64_t kWritebackBytes = uint64_t(4) << 20;
    static constexpr size_t kBufferBytes = size_t(1) << 20;
    static constexpr std::streamsize kDirectBytes = 64 * 1024;

    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    uint64_t m_written = 0;
    uint64_t m_pushed = 0; // bytes whose writeback was started
    int m_error = 0;
};

FileReplacement::FileReplacement(const std::string &target) : m_target(target)
{
    if (target.empty())
        throw Failure(ENOENT, true, "cannot create a file without a name");
    if (const int err = resolveLinks(target, m_resolved))
        fail("create", err, true);
    struct stat old;
    const bool exists = ::stat(m_resolved.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        fail("create", EISDIR, true);
    if (exists && !S_ISREG(old.st_mode))
        fail("replace", EINVAL, true); // a device or pipe is not replaced by a plain file

    static std::mt19937_64 gen{std::random_device{}()};
    static std::atomic<uint64_t> serial{0};
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".part-%d-%08llx", int(::getpid()),
                      static_cast<unsigned long long>((gen() ^ serial.fetch_add(1)) & 0xFFFFFFFFu));
        m_temporary = m_resolved + suffix;
        // Private until the end: an existing file's mode is set just before the rename.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        err = m_fd < 0 ? errno : 0;
        if (m_fd < 0 && err != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_temporary.clear();
        fail("create", err, true);
    }
    if (exists) {
        // The owner as far as this process may set it (root: both; a member of
        // the group: the group), then the mode (chown clears set-id bits).
        if (::fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(m_fd, uid_t(-1), old.st_gid);
        }
        if (::fchmod(m_fd, old.st_mode & 07777) != 0)
            fail("replace", errno, true);
    }
    try {
        m_buffer = std::make_unique<Buffer>(m_fd);
        m_stream = std::make_unique<std::ostream>(m_buffer.get());
    } catch (const std::bad_alloc &) {
        fail("write", ENOMEM, true);
    }
}

FileReplacement::~FileReplacement()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

std::ostream &FileReplacement::stream()
{
    return *m_stream;
}

void FileReplacement::fail(const char *doing, int err, bool creating)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    throw Failure(err, creating, describe(m_target, doing, err));
}

void FileReplacement::commit()
{
    if (m_committed || m_fd < 0)
        throw Failure(EBADF, false, describe(m_target, "write", EBADF));
    if (!m_buffer->flushAll() || !*m_stream)
        fail("write", m_buffer->error() ? m_buffer->error() : EIO);
    // The bytes reach the disk before the name does: after a crash the target
    // is the old file or the complete new one.
    if (::fsync(m_fd) != 0)
        fail("write", errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        if (err != EINTR) {
            ::unlink(m_temporary.c_str());
            m_temporary.clear();
            throw Failure(err, false, describe(m_target, "write", err));
        }
    }
    if (::rename(m_temporary.c_str(), m_resolved.c_str()) != 0)
        fail("replace", errno);
    m_committed = true;
    const int dir = ::open(folderOf(m_resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir); // the rename itself reaches the disk
        ::close(dir);
    }
}

void setFileReplacementWriteLimitForTest(uint64_t bytes, int err)
{
    g_writeLimitError.store(err, std::memory_order_relaxed);
    g_writeLimit.store(bytes, std::memory_order_relaxed);
}

} // namespace HarvoIO
