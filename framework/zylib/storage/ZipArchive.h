#pragma once
// A zip archive held in memory (libzip): workspaces are read whole, checked,
// and written whole, so a save reaches the disk in one pass that we control
// (temporary file, flush, rename).
#include <zylib/scan/Progress.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;
struct zip_file;

namespace Zyv4m8p0i23502t0 {

class ZipArchive {
public:
    // Largest entry read into memory; larger entries are refused as damage.
    // Memory grows with the bytes an entry really holds, never with the size
    // its header claims.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t(1) << 31;

    // An entry read a slice at a time (the model text), so that its size in
    // memory is one slice whatever it unpacks to. The archive must outlive it.
    // A damaged entry (bad data or checksum, more or fewer bytes than stated)
    // ends the input; failed() and error() tell it from the entry's end.
    class EntryBuf : public std::streambuf {
    public:
        EntryBuf(const ZipArchive &archive, const std::string &entry); // throws FileError as read() does
        ~EntryBuf() override;
        EntryBuf(const EntryBuf &) = delete;
        EntryBuf &operator=(const EntryBuf &) = delete;
        std::uint64_t statedSize() const { return stated_; }
        std::uint64_t consumed() const { return done_ - std::uint64_t(egptr() - gptr()); }
        bool failed() const { return !error_.empty(); }
        const std::string &error() const { return error_; }

    protected:
        int_type underflow() override;

    private:
        const ZipArchive &archive_;
        std::string entry_, error_;
        struct zip_file *file_ = nullptr;
        std::uint64_t stated_ = 0, done_ = 0;
        std::vector<char> slice_;
        bool eof_ = false;
    };

    ZipArchive(); // an empty archive to fill
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // The archive in a file or in bytes; name is used in messages. Throws
    // FileError: 13 cannot be read, 11 not a zip archive or damaged, 22 when
    // `progress` (told of the file's bytes as they are read) answers false.
    static std::unique_ptr<ZipArchive> fromFile(const std::string &path, const ProgressFn &progress = {});
    static std::unique_ptr<ZipArchive> fromBytes(std::vector<unsigned char> bytes, const std::string &name);

    const std::string &name() const { return name_; }
    std::vector<std::string> entryNames() const;
    bool hasEntry(const std::string &entry) const;

    // Whole entry; throws FileError 11 when it is missing, larger than
    // maxSize or fails its checksum.
    std::string read(const std::string &entry, std::uint64_t maxSize = kMaxEntrySize) const;
    // The same, handed to `take` a slice at a time as it is unpacked, so the
    // caller holds it where it wants it (what `take` throws ends the read).
    void readSlices(const std::string &entry, std::uint64_t maxSize,
                    const std::function<void(const char *, std::size_t)> &take) const;
    // The named entries in an archive of their own, copied as they are packed:
    // nothing is unpacked, so what an entry unpacks to costs nothing here.
    // Throws FileError 11 for a missing entry, 17 when the copy cannot be
    // assembled, 22 when `progress` (asked as the bytes are copied) answers false.
    std::unique_ptr<ZipArchive> copyPacked(const std::vector<std::string> &entries,
                                           const ProgressFn &progress = {}) const;
    // Adds or replaces an entry (deflated unless told otherwise).
    void write(const std::string &entry, std::string data, bool compress = true);
    void remove(const std::string &entry);

    // The archive's bytes with every change applied. Throws FileError 17.
    std::vector<unsigned char> bytes();

private:
    void reopen(std::vector<unsigned char> bytes, int flags);
    void makeWritable();
    // Adds `entry` of `from` as its packed bytes (the archive `from` is open
    // on must stay open until this one is assembled or discarded).
    void addPacked(zip_t *from, const std::string &entry);
    // zip_close with the cancel question asked as the bytes go out.
    void assemble(const ProgressFn &progress);
    // The archive (and the bytes it reads) whose entries a changed archive
    // copies packed: open until the change is assembled.
    struct Origin;
    void dropOrigin();
    // The archive an entry is read from: the origin for an entry copied from it.
    zip_t *readerOf(const std::string &entry) const;
    [[noreturn]] void fail(int code, const std::string &what) const;

    std::string name_;
    std::vector<unsigned char> data_;   // bytes the archive was opened from
    zip_source_t *source_ = nullptr;    // kept so the result can be read back
    zip_t *zip_ = nullptr;
    bool writable_ = false; // false while the archive works on bytes it was opened from
    std::vector<std::unique_ptr<std::string>> pending_; // data of added entries until closed
    std::map<std::string, const std::string *> added_;  // readable before they are committed
    std::unique_ptr<Origin> origin_;
};

} // namespace Zyv4m8p0i23502t0
