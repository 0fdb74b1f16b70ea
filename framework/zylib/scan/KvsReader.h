#pragma once
// Reads scan files: the file is mapped into memory and each line is checked
// against its checksum when it is read. A file without its closing index (the
// writer died) is recovered up to its last whole line; a damaged file is
// refused with a FileError that says what is wrong.
#include <zylib/scan/KvsFormat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class KvsReader {
public:
    KvsReader() = default;
    KvsReader(const KvsReader &) = delete;
    KvsReader &operator=(const KvsReader &) = delete;
    ~KvsReader();

    // Throws FileError (13 cannot open, 11 foreign or damaged, 19 newer version).
    void open(const std::string &path);
    // The same on bytes in memory (copied); name is used in messages.
    void openMemory(const void *data, std::size_t size, const std::string &name = "<memory>");
    void close();

    const KvsHeader &header() const { return header_; }
    std::size_t lineCount() const { return offsets_.size(); }
    // True when the index was missing or unusable and the lines were found by
    // walking the file; recoveryNote() then says why.
    bool recovered() const { return recovered_; }
    const std::string &recoveryNote() const { return note_; }
    const std::string &info() const { return info_; }
    const std::string &name() const { return name_; }
    std::uint64_t fileSize() const { return size_; }

    // Line i, checked against its checksum; the arrays point into the mapped
    // file and stay valid until close(). Throws FileError.
    KvsLine line(std::size_t i) const;

    // Asks the system to read the whole file ahead (before reading every line).
    void adviseReadAll() const;

    // Checks every line's checksum; throws on the first damaged one.
    void verifyAll() const;

    // Stream blocks (format 1.1: the scanner's scan-data stream as it came),
    // found on first use. Throws FileError.
    std::size_t streamBlockCount() const;
    // The bytes of stream block i, checked against its checksum; they point
    // into the mapped file and stay valid until close(). Throws FileError.
    std::pair<const unsigned char *, std::uint32_t> streamBlock(std::size_t i) const;
    // The picture blocks of the file, in file order, each checked against
    // its checksum. Throws FileError for a damaged picture block.
    std::vector<KvsPicture> pictures() const;

private:
    void parse();
    bool useIndex(std::string &why);
    void walk();
    // The sizes a picture block at `at` declares agree with its size `b`.
    bool pictureSizeOk(std::uint64_t at, std::uint64_t b) const;
    KvsLine decodeLine(std::uint64_t offset, std::size_t seq, bool check) const;
    // Checks a stream block's size against its count; false when it does not fit.
    bool streamBlockFits(std::uint64_t at, std::uint64_t size) const;
    void findStreams() const;
    [[noreturn]] void bad(const std::string &what) const;

    const unsigned char *data_ = nullptr;
    std::uint64_t size_ = 0;
    void *map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::unique_ptr<std::uint64_t[]> copy_;
    std::vector<std::uint64_t> pictureOffsets_;
    std::string name_;
    KvsHeader header_;
    std::uint64_t headerSize_ = 0;
    std::vector<std::uint64_t> offsets_;
    bool recovered_ = false;
    std::string note_;
    std::string info_;
    std::uint64_t blocksEnd_ = 0; // where the blocks end (the index, or the walk's end)
    mutable std::vector<std::uint64_t> streamOffsets_;
    mutable bool streamsFound_ = false;
};

} // namespace Zyv4m8p0i23502t0
