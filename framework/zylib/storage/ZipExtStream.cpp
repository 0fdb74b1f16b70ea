/*
 * Gives stream access to one archive entry by buffering it whole in memory. The output stream
 * gathers text and stores it at close; the input stream loads the entry at open. Both first ask
 * the registry, where an OpenArchiveScope lists an archive under its normalised path, and turn to
 * the file on disk only when nothing is registered. One mutex guards the registry and stays locked
 * while a callback works on the archive.
 */
#include <zylib/storage/ZipExtStream.h>

#include <zylib/scan/FileError.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/WorkspaceContext.h>
#include <zylib/storage/ZipArchive.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>

namespace Zyv4m8p0i23502t0 {

namespace {

// The entries read whole through a stream (the views and the like) are small;
// one that unpacks to more is refused rather than held.
constexpr std::uint64_t kMaxStreamEntry = std::uint64_t(256) << 20;

// Not recursive: a callback given to with() must not open or close one of these streams, nor make
// or end an OpenArchiveScope, or the thread locks itself out.
std::mutex g_mutex;
std::map<std::string, ZipArchive *> &registry()
{
    // Built on first use, so it exists for callers that run during static initialisation too.
    static std::map<std::string, ZipArchive *> r;
    return r;
}

} // namespace

OpenArchiveScope::OpenArchiveScope(const std::string &path, ZipArchive &archive) : key_(absoluteNormalPath(path))
{
    std::lock_guard g(g_mutex);
    // Only a pointer is kept, so the archive must outlive the scope. A second scope on the same
    // path would replace this entry, and the end of either removes it.
    registry()[key_] = &archive;
}

OpenArchiveScope::~OpenArchiveScope()
{
    std::lock_guard g(g_mutex);
    registry().erase(key_);
}

bool OpenArchiveScope::with(const std::string &path, const std::function<void(ZipArchive &)> &f)
{
    std::lock_guard g(g_mutex);
    // Normalised like the key, so different spellings of one path find the same archive.
    const auto it = registry().find(absoluteNormalPath(path));
    if (it == registry().end()) return false;
    f(*it->second);
    return true;
}

ZipExtOStream::ZipExtOStream(const String &displayName, const String &, int compression)
    : std::ostream(nullptr), display_(displayName.toUtf8()), compress_(compression != 0)
{
    // The base class is built before buf_ exists, so it starts with no buffer and its bad bit set;
    // setting the buffer here also clears that state.
    rdbuf(&buf_);
}

ZipExtOStream::~ZipExtOStream()
{
    // A failure here can reach nobody, so callers who need the outcome must call close()
    // themselves.
    if (open_) close();
}

bool ZipExtOStream::open(const String &archivePath, const String &entryName, int, bool append)
{
    archive_ = archivePath.toUtf8();
    entry_ = entryName.toUtf8();
    error_.clear();
    buf_.str(std::string());
    // Clears error flags left by an earlier use, or writes to the new entry would be ignored.
    clear();
    if (archive_.empty() || entry_.empty()) {
        error_ = "no archive or entry name";
        return false;
    }
    try {
        std::string present;
        // Nothing is changed at open; the archive is only asked for the present content when
        // appending.
        const bool registered = OpenArchiveScope::with(archive_, [&](ZipArchive &a) {
            if (append && a.hasEntry(entry_)) present = a.read(entry_, kMaxStreamEntry);
        });
        if (!registered && std::filesystem::exists(archive_)) {
            // the archive must be one we can rewrite
            auto a = ZipArchive::fromFile(archive_);
            if (append && a->hasEntry(entry_)) present = a->read(entry_, kMaxStreamEntry);
        }
        buf_.str(present);
        // str() leaves the write position at the start: with "abc" present, writing "xy" would
        // give "xyc" instead of "abcxy".
        buf_.pubseekoff(0, std::ios::end, std::ios::out);
    } catch (const FileError &e) {
        error_ = e.what();
        return false;
    } catch (const std::bad_alloc &) {
        error_ = "Workspace \"" + archive_ + "\": entry \"" + entry_ + "\" does not fit in memory";
        return false;
    }
    open_ = true;
    return true;
}

bool ZipExtOStream::close()
{
    if (!open_) return false;
    // Cleared before anything can fail, so a failed close is not tried again by the destructor.
    open_ = false;
    flush();
    if (fail()) {
        error_ = "the entry \"" + entry_ + "\" could not be written";
        return false;
    }
    try {
        std::string data = buf_.str();
        buf_.str(std::string());
        // The data is copied here, since the branch below still needs it when nothing was
        // registered. A registered archive takes the entry in memory only; its owner brings it to
        // disk.
        const bool registered = OpenArchiveScope::with(archive_, [&](ZipArchive &a) { a.write(entry_, data, compress_); });
        if (!registered) {
            std::unique_ptr<ZipArchive> a =
                std::filesystem::exists(archive_) ? ZipArchive::fromFile(archive_) : std::make_unique<ZipArchive>();
            a->write(entry_, std::move(data), compress_);
            // The whole archive is assembled before the file is touched, so a failure up to here
            // leaves the old file as it was.
            const auto bytes = a->bytes();
            replaceFileSafely(archive_, bytes.data(), bytes.size());
        }
    } catch (const FileError &e) {
        error_ = e.what();
        return false;
    }
    return true;
}

ZipExtIStream::ZipExtIStream(const String &displayName, const String &)
    : std::istream(nullptr), display_(displayName.toUtf8())
{
    rdbuf(&buf_);
}

ZipExtIStream::~ZipExtIStream() = default;

bool ZipExtIStream::open(const String &archivePath, const String &entryName)
{
    const std::string path = archivePath.toUtf8(), entry = entryName.toUtf8();
    error_.clear();
    open_ = false;
    found_ = false;
    buf_.str(std::string());
    clear();
    try {
        std::string data;
        const bool registered = OpenArchiveScope::with(path, [&](ZipArchive &a) {
            // found_ is set before the read, so a damaged or too large entry still counts as found
            // when the read throws.
            if ((found_ = a.hasEntry(entry))) data = a.read(entry, kMaxStreamEntry);
        });
        if (!registered) {
            auto a = ZipArchive::fromFile(path);
            if ((found_ = a->hasEntry(entry))) data = a->read(entry, kMaxStreamEntry);
        }
        if (!found_) {
            error_ = "Workspace \"" + path + "\" has no entry \"" + entry + "\"";
            return false;
        }
        buf_.str(std::move(data));
    } catch (const FileError &e) {
        error_ = e.what();
        return false;
    } catch (const std::bad_alloc &) {
        error_ = "Workspace \"" + path + "\": entry \"" + entry + "\" does not fit in memory";
        return false;
    }
    open_ = true;
    return true;
}

void ZipExtIStream::close()
{
    open_ = false;
    // Drops the loaded content, so reading after close finds no more data.
    buf_.str(std::string());
}

} // namespace Zyv4m8p0i23502t0
