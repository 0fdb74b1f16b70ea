#pragma once
// Writes a scan file line by line. Each line goes to the file in one write as
// a self-checking block, so a writer that dies leaves every finished line
// readable; close() adds the line index. Memory use does not grow with the
// scan apart from 8 bytes of index per line.
#include <zylib/scan/KvsFormat.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/uio.h>

namespace Zyv4m8p0i23502t0 {

class KvsWriter {
public:
    struct Options {
        bool exclusive = false;   // fail when the file exists (numbered scan files)
        bool syncOnClose = true;  // fsync before close() returns
        // Lines are gathered up to this many bytes before they go to the file
        // (fewer, larger writes); 0 writes every line at once, so a writer
        // that dies loses nothing it appended (recording).
        std::uint32_t bufferBytes = 256u << 10;
        // The name errors give (the target when the file written is a
        // temporary one); empty: the path written.
        std::string shownName = {};
    };

    KvsWriter() = default;
    KvsWriter(const KvsWriter &) = delete;
    KvsWriter &operator=(const KvsWriter &) = delete;
    ~KvsWriter(); // finishes an open file; errors are swallowed, call close() to see them

    // Creates the file and writes the header. Throws FileError.
    void open(const std::string &path, const KvsHeader &header, Options options);
    void open(const std::string &path, const KvsHeader &header) { open(path, header, Options{}); }

    // Appends one line; its count must not exceed the header's points per line
    // and every field of the layout needs its array. Throws FileError; after
    // a failed write the file is cut back to its last whole line and the
    // writer refuses further lines.
    void appendLine(const KvsLine &line);

    // Hands gathered lines to the file.
    void flush();

    // Appends a stream block: bytes of the scanner's scan-data stream, kept as
    // they came (docs/scan-data-stream.md). Throws FileError like appendLine.
    void appendStream(const void *bytes, std::uint32_t count);
    std::uint64_t streamBlocksWritten() const { return streamBlocks_; }

    // Appends a text block (completion data, statistics); the last one counts.
    void writeInfo(const std::string &text);

    // Appends a picture block (written at once, whatever bufferBytes says,
    // after the lines gathered before it). Throws FileError (26 when the
    // picture is larger than kMaxPictureBytes).
    void writePicture(const KvsPicture &picture);

    // Writes the index and the trailer, flushes and closes. Throws FileError.
    void close();

    // Closes the file as it stands, without its index and without waiting
    // for the disk: for a file about to be removed (a cancelled write).
    void abandon();

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t linesWritten() const { return offsets_.size(); }
    std::uint64_t bytesWritten() const { return end_ + buf_.size(); }
    const std::string &path() const { return path_; }
    const std::string &shownName() const { return options_.shownName.empty() ? path_ : options_.shownName; }
    const KvsHeader &header() const { return header_; }

    // Test hook: the write that would take the file past this many bytes
    // fails as if the disk were full (0 = off).
    void setWriteLimitForTest(std::uint64_t bytes) { limit_ = bytes; }

private:
    void finish();
    void put(const ::iovec *iov, int count, std::uint64_t total);
    void writeAll(const ::iovec *iov, int count, std::uint64_t total);
    void dropUnwritten();
    [[noreturn]] void fail(int code, const std::string &what, int err);

    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
    KvsHeader header_;
    Options options_;
    std::uint64_t end_ = 0;        // bytes of whole blocks in the file
    std::uint64_t infoOffset_ = 0; // last info block, 0 = none
    std::uint64_t limit_ = 0;
    std::uint64_t streamBlocks_ = 0;
    std::vector<std::uint64_t> offsets_;
    std::vector<unsigned char> buf_;
};

} // namespace Zyv4m8p0i23502t0
