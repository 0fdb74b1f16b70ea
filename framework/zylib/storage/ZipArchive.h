#pragma once
// A zip archive held in memory (libzip): workspaces are read whole, checked,
// and written whole, so a save reaches the disk in one pass that we control
// (temporary file, flush, rename).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace Zyv4m8p0i23502t0 {

class ZipArchive {
public:
    // Largest entry read into memory; larger entries are refused as damage.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t(1) << 31;

    ZipArchive(); // an empty archive to fill
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The archive in a file or in bytes; name is used in messages. Throws
    // FileError: 13 cannot be read, 11 not a zip archive or damaged.
    static std::unique_ptr<ZipArchive> fromFile(const std::string &path);
    static std::unique_ptr<ZipArchive> fromBytes(std::vector<unsigned char> bytes, const std::string &name);

    const std::string &name() const { return name_; }
    std::vector<std::string> entryNames() const;
    bool hasEntry(const std::string &entry) const;

    // Whole entry; throws FileError 11 when it is missing, too large or fails
    // its checksum.
    std::string read(const std::string &entry) const;
    // Adds or replaces an entry (deflated unless told otherwise).
    void write(const std::string &entry, std::string data, bool compress = true);
    void remove(const std::string &entry);

    // The archive's bytes with every change applied. Throws FileError 17.
    std::vector<unsigned char> bytes();

private:
    void reopen(std::vector<unsigned char> bytes, int flags);
    void makeWritable();
    [[noreturn]] void fail(int code, const std::string &what) const;

    std::string name_;
    std::vector<unsigned char> data_;   // bytes the archive was opened from
    zip_source_t *source_ = nullptr;    // kept so the result can be read back
    zip_t *zip_ = nullptr;
    bool writable_ = false; // false while the archive works on bytes it was opened from
    std::vector<std::unique_ptr<std::string>> pending_; // data of added entries until closed
    std::map<std::string, const std::string *> added_;  // readable before they are committed
};

} // namespace Zyv4m8p0i23502t0
