// Replacing a file whole without ever damaging it. The new bytes go to a
// hidden temporary file in the target's folder; commit() pushes them to the
// disk (fsync), renames the temporary over the target and pushes the folder
// entry too. Until then the old file stays as it was, and a replacement that
// is never committed removes its temporary file.
//
// A target that is a symbolic link is written through: the link stays and
// the file it leads to is replaced. An existing target keeps its permission
// bits and, as far as the process may set them, its owner and group; the
// temporary file is private (0600) until it takes them, so a 0600 file never
// shows its new content to others. A new file gets 0666 less the umask.
//
// Failures throw FileReplacement::Failure, whose text names the target as the
// caller gave it, never the temporary file; a full disk or quota says so.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace HarvoIO {

class FileReplacement
{
public:
    class Failure : public std::runtime_error
    {
    public:
        Failure(int err, bool creating, const std::string &what)
            : std::runtime_error(what), m_err(err), m_creating(creating)
        {
        }
        // The errno of the cause (0 when there was none).
        int error() const { return m_err; }
        // The file could not even be created (as opposed to written or renamed).
        bool creating() const { return m_creating; }
        bool diskFull() const;

    private:
        int m_err;
        bool m_creating;
    };

    // Creates the temporary file; throws Failure when it cannot (a missing
    // folder, no rights, a target that is a folder, a loop of links).
    explicit FileReplacement(const std::string &target);
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement();

    // Buffered; a large write goes to the file directly. Once a write has
    // failed the stream stays failed and commit() reports why.
    std::ostream &stream();

    // Flush, sync, rename, sync the folder; throws Failure (the temporary file
    // is then removed and the target untouched).
    void commit();

    const std::string &target() const { return m_target; }
    // The file that is replaced: the target, or where its links lead.
    const std::string &resolved() const { return m_resolved; }

    // A short text for a failing system call on the target, naming a full
    // disk or quota plainly.
    static std::string describe(const std::string &target, const char *doing, int err);

private:
    class Buffer;
    [[noreturn]] void fail(const char *doing, int err, bool creating = false);

    std::string m_target;
    std::string m_resolved;
    std::string m_temporary;
    int m_fd = -1;
    std::unique_ptr<Buffer> m_buffer;
    std::unique_ptr<std::ostream> m_stream;
    bool m_committed = false;
};

// Tests: every later replacement's writes fail with err once this many bytes
// were written (0: off), as a full disk would make them fail.
void setFileReplacementWriteLimitForTest(uint64_t bytes, int err);

} // namespace HarvoIO
