#pragma once
// Replacing a file without ever damaging it: the new content goes to a
// temporary file beside the target, is flushed to the disk and only then
// renamed over the target (and the folder flushed). Whatever fails on the
// way, the previous file stays as it was and the caller gets a FileError.
#include <zylib/scan/Progress.h>

#include <cstdint>
#include <string>

namespace Zyv4m8p0i23502t0 {

// progress gets (bytes written, total); false cancels (FileCode::Cancelled).
void replaceFileSafely(const std::string &target, const void *data, std::uint64_t size,
                       const ProgressFn &progress = {});

// The same for content made piece by piece (exports): append() writes to the
// temporary file, commit() flushes it and renames it over the target. Without
// commit() (an exception on the way, a cancel) the temporary goes and the
// target stays as it was. Not for several threads at once.
class SafeFileWriter {
public:
    explicit SafeFileWriter(const std::string &target); // throws FileError
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter &) = delete;
    SafeFileWriter &operator=(const SafeFileWriter &) = delete;

    void append(const void *data, std::uint64_t size);
    void append(const std::string &s) { append(s.data(), s.size()); }
    // Overwrites bytes already written (a count in a header).
    void patch(std::uint64_t offset, const void *data, std::uint64_t size);
    std::uint64_t written() const { return m_written; }
    void commit();
    const std::string &target() const { return m_target; }

private:
    [[noreturn]] void fail(int code, const std::string &what, int err);
    std::string m_target;
    std::string m_tmp;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    bool m_done = false;
};

// Test hook: writes of every later safe replacement fail with ENOSPC once
// this many bytes were written (0 = off).
void setSafeFileWriteLimitForTest(std::uint64_t bytes);

} // namespace Zyv4m8p0i23502t0
