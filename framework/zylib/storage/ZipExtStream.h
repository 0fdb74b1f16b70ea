#pragma once
// Streams on one named entry of a workspace archive. While a workspace is
// being saved or loaded, its archive is held in memory and registered under
// its path: entries written or read through these streams then go to that
// archive (so they are part of the one safe save). Otherwise the archive file
// itself is read, or rewritten safely.
#include <zybase/String.h>

#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace Zyv4m8p0i23502t0 {

class ZipArchive;

class ZipExtOStream : public std::ostream {
public:
    // displayName is used in messages; compression 0 stores, any other deflates.
    explicit ZipExtOStream(const String &displayName = String::NIL, const String &reserved = String::NIL,
                           int compression = 1);
    ~ZipExtOStream() override;

    // Prepares the entry; false when the archive cannot take it (not a
    // workspace, not writable). append keeps the entry's present content.
    bool open(const String &archivePath, const String &entryName, int flags = 0, bool append = false);
    // Stores what was written; false (and error()) when that failed.
    bool close();
    bool isOpen() const { return open_; }
    const std::string &error() const { return error_; }

private:
    std::stringbuf buf_;
    std::string archive_, entry_, display_, error_;
    bool compress_ = true;
    bool open_ = false;
};

class ZipExtIStream : public std::istream {
public:
    explicit ZipExtIStream(const String &displayName = String::NIL, const String &reserved = String::NIL);
    ~ZipExtIStream() override;

    // false when the archive or the entry cannot be read (error() says why).
    bool open(const String &archivePath, const String &entryName);
    void close();
    bool isOpen() const { return open_; }
    // After a failed open: whether the entry is there (and could not be read).
    bool entryFound() const { return found_; }
    const std::string &error() const { return error_; }

private:
    std::stringbuf buf_;
    std::string display_, error_;
    bool open_ = false;
    bool found_ = false;
};

// The archive a save or load is working on, reachable by its path for the
// life of this object (one per path at a time).
class OpenArchiveScope {
public:
    OpenArchiveScope(const std::string &path, ZipArchive &archive);
    ~OpenArchiveScope();
    OpenArchiveScope(const OpenArchiveScope &) = delete;
    OpenArchiveScope &operator=(const OpenArchiveScope &) = delete;

    // Runs f on the registered archive of path under the registry's lock;
    // false when none is registered.
    static bool with(const std::string &path, const std::function<void(ZipArchive &)> &f);

private:
    std::string key_;
};

} // namespace Zyv4m8p0i23502t0
