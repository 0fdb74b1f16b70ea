/*
 * Writes a scan file front to back: a header, then line, stream, info and picture blocks, and on
 * close an index of the lines with a trailer. Blocks go through put(), which gathers small ones in
 * buf_ and hands the rest to writeAll(); end_ counts the bytes known to be in the file, so end_ +
 * buf_.size() is where the next block will start. After a failed write failed_ stays set, further
 * appends are refused and no index is written, which leaves a file the reader can recover by
 * walking its blocks. Also holds the text coding of the scanner parameters that both reader and
 * writer use.
 */
#include <zylib/scan/KvsWriter.h>

#include <zylib/scan/Crc32c.h>
#include <zylib/scan/FileError.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

using namespace Kvs;

namespace {

// Source of padding bytes; a block or array needs at most 7 of them to reach a multiple of 8.
const unsigned char kZeros[8] = {};
constexpr int kMaxIov = 1 + 2 * 5; // line header, then each field array and its padding

std::string sysText(int err) { return std::strerror(err); }

} // namespace

// Writes one key=value line per entry, with the three special characters escaped so that a raw
// newline or equals sign is always a separator. The key a=b with value c becomes a\eb=c and a
// newline. The map's order makes the result the same for equal parameters.
std::string encodeKvsParams(const std::map<std::string, std::string> &params)
{
    auto esc = [](const std::string &s, std::string &out) {
        for (char c : s) {
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '=') out += "\\e";
            else out += c;
        }
    };
    std::string out;
    for (const auto &[k, v] : params) {
        esc(k, out);
        out += '=';
        esc(v, out);
        out += '\n';
    }
    return out;
}

// Reverses encodeKvsParams() in one pass, with cur pointing at the half being filled. Unknown
// escapes, a line without an equals sign and a last line without its newline return false, while
// params may already hold the entries before the fault. A second equals sign in a line is taken as
// part of the value, and a repeated key keeps its last value.
bool decodeKvsParams(const std::string &text, std::map<std::string, std::string> &params)
{
    params.clear();
    std::string key, value, *cur = &key;
    bool sawEq = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= text.size()) return false;
            const char e = text[i];
            if (e == '\\') *cur += '\\';
            else if (e == 'n') *cur += '\n';
            else if (e == 'e') *cur += '=';
            else return false;
        } else if (c == '=' && !sawEq) {
            sawEq = true;
            cur = &value;
        } else if (c == '\n') {
            if (!sawEq) return false;
            params[key] = value;
            key.clear();
            value.clear();
            cur = &key;
            sawEq = false;
        } else {
            *cur += c;
        }
    }
    // Leftover text means the last line was cut off. Empty text passes and gives an empty map.
    return key.empty() && !sawEq;
}

KvsWriter::~KvsWriter()
{
    // Errors cannot leave a destructor, so a caller who must know that the file is complete has to
    // call close() itself.
    if (fd_ >= 0) {
        try {
            close();
        } catch (...) {
            // the file keeps its whole lines; a reader recovers them
        }
    }
}

void KvsWriter::dropUnwritten()
{
    // blocks that never reached the file are not lines of it
    buf_.clear();
    while (!offsets_.empty() && offsets_.back() >= end_) offsets_.pop_back();
    // The same rule as for the lines: a position at or past end_ was never written, and zero
    // stands for no info block.
    if (infoOffset_ >= end_) infoOffset_ = 0;
}

// With bufferBytes 1000 and 900 bytes waiting, a block of 200 first sends out the 900 and is then
// buffered; a block of 1200 sends them out and is written directly. Waiting bytes always go first,
// which keeps the blocks in file order. A bufferBytes of 0 turns buffering off.
void KvsWriter::put(const iovec *iov, int count, std::uint64_t total)
{
    if (options_.bufferBytes && total <= options_.bufferBytes) {
        if (buf_.size() + total > options_.bufferBytes) flush();
        for (int i = 0; i < count; ++i) {
            const auto *b = static_cast<const unsigned char *>(iov[i].iov_base);
            buf_.insert(buf_.end(), b, b + iov[i].iov_len);
        }
        return;
    }
    flush();
    writeAll(iov, count, total);
}

// The buffer is emptied only after the write went through, since writeAll() reads from it.
void KvsWriter::flush()
{
    if (fd_ < 0 || buf_.empty()) return;
    const iovec v{buf_.data(), buf_.size()};
    writeAll(&v, 1, buf_.size());
    buf_.clear();
}

// Always throws. The state is put in order first, so that lineup of offsets_ and end_ matches what
// the file really holds.
void KvsWriter::fail(int code, const std::string &what, int err)
{
    failed_ = true;
    dropUnwritten();
    throw FileError(code, "Scan file \"" + shownName() + "\": " + what + (err ? ": " + sysText(err) : std::string()));
}

void KvsWriter::open(const std::string &realPath, const KvsHeader &header, Options options)
{
    // Errors name the file the user asked for, not a temporary one behind it.
    const std::string &path = options.shownName.empty() ? realPath : options.shownName;
    // The arguments are checked before any member changes and before the file is touched, so a
    // refused call neither disturbs a file being written nor truncates an old one.
    if (fd_ >= 0) throw FileError(FileCode::InvalidArgument, "Scan file writer is already open on \"" + shownName() + "\"");
    if (header.pointsPerLine == 0 || header.pointsPerLine > kMaxPointsPerLine)
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + path + "\": points per line out of range");
    if ((header.fields & FieldAll) == 0 || (header.fields & ~std::uint32_t(FieldAll)) != 0)
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + path + "\": invalid point layout");

    const std::string text = encodeKvsParams(header.params);
    // The four extra bytes are the checksum, which sits at the very end, behind any padding.
    const std::uint64_t headerSize = pad8(kHeaderFixed + text.size() + 4);
    if (headerSize > kMaxHeaderSize)
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + path + "\": parameters too large");

    path_ = realPath;
    header_ = header;
    header_.versionMajor = kVersionMajor;
    header_.versionMinor = kVersionMinor;
    options_ = options;
    failed_ = false;
    offsets_.clear();
    infoOffset_ = 0;
    streamBlocks_ = 0;

    // With exclusive set, an existing file makes the open fail; otherwise its old content is
    // discarded.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(realPath.c_str(), flags, 0666);
    if (fd < 0) {
        const int err = errno;
        throw FileError(FileCode::CannotOpenWrite, "Scan file \"" + path + "\" cannot be created: " + sysText(err));
    }
    fd_ = fd;
    end_ = 0;
    buf_.clear();
    buf_.reserve(options.bufferBytes);

    std::vector<unsigned char> h(headerSize, 0);
    std::memcpy(h.data(), kMagic, 8);
    store<std::uint16_t>(&h[8], kVersionMajor);
    store<std::uint16_t>(&h[10], kVersionMinor);
    store<std::uint32_t>(&h[12], std::uint32_t(headerSize));
    store<std::uint32_t>(&h[16], header.fields);
    store<std::uint32_t>(&h[20], header.pointsPerLine);
    store<std::uint32_t>(&h[24], header.plannedLines);
    store<std::uint32_t>(&h[28], std::uint32_t(text.size()));
    store<double>(&h[32], header.rowStartAngle);
    store<double>(&h[40], header.rowEndAngle);
    store<double>(&h[48], header.colStartAngle);
    store<double>(&h[56], header.colEndAngle);
    std::memcpy(&h[kHeaderFixed], text.data(), text.size());
    // Computed last because it covers all the fields stored above, and the zero padding as well.
    store<std::uint32_t>(&h[headerSize - 4], crc32c(0, h.data(), headerSize - 4));
    iovec iov{h.data(), h.size()};
    // The header skips the buffer, so it is in the file before the first block is accepted. If
    // this write fails, the descriptor stays open until close(), abandon() or the destructor
    // releases it.
    writeAll(&iov, 1, h.size());
}

// Writes the vectors at end_ as one unit: end_ moves only when all bytes are out, and a failure
// tries to cut the file back to end_. Positions are given explicitly, so the descriptor's own file
// position plays no part.
void KvsWriter::writeAll(const iovec *iovIn, int count, std::uint64_t total)
{
    // A nonzero limit_ caps the file size. With limit_ 1000, end_ 900 and a block of 300, up to
    // 100 bytes of its first vector are written and cut off again, and the call fails with ENOSPC.
    if (limit_ && end_ + total > limit_) {
        // behave like a disk that filled up part-way through the block
        const std::uint64_t room = limit_ > end_ ? limit_ - end_ : 0;
        if (room && iovIn[0].iov_len) {
            [[maybe_unused]] auto n = ::pwrite(fd_, iovIn[0].iov_base, std::min<std::uint64_t>(room, iovIn[0].iov_len), off_t(end_));
        }
        if (::ftruncate(fd_, off_t(end_)) != 0) { /* the reader skips a torn tail */ }
        fail(FileCode::WriteFailed, "write failed", ENOSPC);
    }
    iovec iov[kMaxIov];
    // The vectors are changed as the write proceeds, so a copy is used. count must not exceed
    // kMaxIov.
    std::memcpy(iov, iovIn, sizeof(iovec) * std::size_t(count));
    int first = 0;
    std::uint64_t done = 0;
    while (done < total) {
        const ssize_t n = ::pwritev(fd_, iov + first, count - first, off_t(end_ + done));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            const int err = errno;
            // cut the torn block off so later lines would not follow garbage
            if (::ftruncate(fd_, off_t(end_)) != 0) { /* the reader skips a torn tail */ }
            fail(FileCode::WriteFailed, "write failed", err);
        }
        // Without progress the loop would never end, so a write of zero bytes is treated as a full
        // disk.
        if (n == 0) {
            if (::ftruncate(fd_, off_t(end_)) != 0) { /* see above */ }
            fail(FileCode::WriteFailed, "write failed", ENOSPC);
        }
        done += std::uint64_t(n);
        // A short write can stop inside a vector. With vectors of 100 and 60 bytes and 120
        // written, the first is skipped and the second goes on at byte 20 with 40 left.
        std::size_t left = std::size_t(n);
        while (first < count && left >= iov[first].iov_len) left -= iov[first++].iov_len;
        if (first < count) {
            iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    end_ += total;
}

// Builds the header on the stack and points the vectors at the caller's arrays, so the points are
// not copied here. Everything is checked before offsets_ changes, so a refused line leaves the
// writer usable.
void KvsWriter::appendLine(const KvsLine &line)
{
    if (fd_ < 0) throw FileError(FileCode::InvalidArgument, "Scan file writer is not open");
    if (failed_) throw FileError(FileCode::WriteFailed, "Scan file \"" + shownName() + "\": an earlier write failed");
    if (line.count > header_.pointsPerLine)
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": line has more points than the scan's rows");
    // Keeps the index size within its 32-bit field: 8 * 2^28 + 32 is 2147483680, which still fits.
    if (offsets_.size() >= (1u << 28))
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": too many lines");

    // The order must match kFieldOrder, because the same i picks both the field and its array.
    const void *arrays[5] = {line.xyz, line.distance, line.intensity, line.color, line.flags};
    unsigned char head[kLineHeader] = {};
    iovec iov[kMaxIov];
    int nv = 1;
    std::uint64_t total = kLineHeader;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t f = kFieldOrder[i];
        if (!(header_.fields & f)) continue;
        const std::uint64_t bytes = std::uint64_t(fieldSize(f)) * line.count;
        // A line without points is valid and needs no arrays, so null pointers are not looked at
        // in that case.
        if (bytes == 0) continue;
        if (!arrays[i]) throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": a point field of the layout is missing");
        iov[nv++] = iovec{const_cast<void *>(arrays[i]), std::size_t(bytes)};
        total += bytes;
        if (pad8(bytes) != bytes) {
            iov[nv++] = iovec{const_cast<unsigned char *>(kZeros), std::size_t(pad8(bytes) - bytes)};
            total += pad8(bytes) - bytes;
        }
    }
    store<std::uint32_t>(&head[0], kTagLine);
    store<std::uint32_t>(&head[4], std::uint32_t(total));
    // The line's position in the file, counted from 0. The reader compares it to detect missing or
    // swapped lines; lineNumber is the caller's own and is not checked.
    store<std::uint32_t>(&head[8], std::uint32_t(offsets_.size()));
    store<std::int32_t>(&head[12], line.lineNumber);
    store<std::uint32_t>(&head[16], line.count);
    store<double>(&head[24], line.horizontal1);
    store<double>(&head[32], line.horizontal2);
    store<double>(&head[40], line.rowStartAngle);
    store<double>(&head[48], line.rowEndAngle);
    std::memcpy(&head[56], line.columnData, 20);
    std::uint32_t crc = crc32c(0, head, 20);
    crc = crc32c(crc, head + 24, kLineHeader - 24);
    // Runs over the arrays and their padding in the order they are written, because the reader
    // sums the block as one continuous run.
    for (int i = 1; i < nv; ++i) crc = crc32c(crc, iov[i].iov_base, iov[i].iov_len);
    store<std::uint32_t>(&head[20], crc);
    iov[0] = iovec{head, kLineHeader};

    // The sum holds even if put() flushes first, since that moves the same bytes from buf_ to
    // end_. It is recorded before the write, and if the write fails dropUnwritten() takes it out
    // again.
    offsets_.push_back(end_ + buf_.size());
    put(iov, nv, total);
}

// Stream blocks carry their own sequence number and are not entered in the index; the reader finds
// them by stepping over the blocks. An empty block is allowed and may have null bytes.
void KvsWriter::appendStream(const void *bytes, std::uint32_t count)
{
    if (fd_ < 0) throw FileError(FileCode::InvalidArgument, "Scan file writer is not open");
    if (failed_) throw FileError(FileCode::WriteFailed, "Scan file \"" + shownName() + "\": an earlier write failed");
    if (count > kMaxStreamBlock || (count && !bytes))
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": stream block too large");
    const std::uint64_t total = pad8(kBlockHeader + std::uint64_t(count));
    unsigned char head[kBlockHeader] = {};
    store<std::uint32_t>(&head[0], kTagStream);
    store<std::uint32_t>(&head[4], std::uint32_t(total));
    store<std::uint32_t>(&head[8], std::uint32_t(streamBlocks_));
    store<std::uint32_t>(&head[16], count);
    const std::size_t pad = std::size_t(total - kBlockHeader - count);
    std::uint32_t crc = crc32c(0, head, 20);
    crc = crc32c(crc, bytes, count);
    crc = crc32c(crc, kZeros, pad);
    store<std::uint32_t>(&head[20], crc);
    iovec iov[3] = {{head, kBlockHeader}, {const_cast<void *>(bytes), count}, {const_cast<unsigned char *>(kZeros), pad}};
    put(iov, pad ? 3 : 2, total);
    // Counted only after put() succeeded, so the numbers in the file run without gaps.
    ++streamBlocks_;
}

void KvsWriter::writeInfo(const std::string &text)
{
    if (fd_ < 0) throw FileError(FileCode::InvalidArgument, "Scan file writer is not open");
    if (failed_) throw FileError(FileCode::WriteFailed, "Scan file \"" + shownName() + "\": an earlier write failed");
    if (text.size() > kMaxHeaderSize) throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": info text too large");
    const std::uint64_t total = pad8(kBlockHeader + text.size());
    std::vector<unsigned char> b(total, 0);
    store<std::uint32_t>(&b[0], kTagInfo);
    store<std::uint32_t>(&b[4], std::uint32_t(total));
    store<std::uint32_t>(&b[16], std::uint32_t(text.size()));
    std::memcpy(&b[kBlockHeader], text.data(), text.size());
    std::uint32_t crc = crc32c(0, b.data(), 20);
    crc = crc32c(crc, b.data() + 24, total - 24);
    store<std::uint32_t>(&b[20], crc);
    // Taken before put() changes end_ and buf_. infoOffset_ is set only after success, and a later
    // info block replaces an earlier one in the index.
    const std::uint64_t at = end_ + buf_.size();
    iovec iov{b.data(), b.size()};
    put(&iov, 1, total);
    infoOffset_ = at;
}

// The picture has no index entry either. Both lengths are stored in the block because the
// description and the bytes follow each other with no separator.
void KvsWriter::writePicture(const KvsPicture &picture)
{
    if (fd_ < 0) throw FileError(FileCode::InvalidArgument, "Scan file writer is not open");
    if (failed_) throw FileError(FileCode::WriteFailed, "Scan file \"" + shownName() + "\": an earlier write failed");
    if (picture.bytes.size() > kMaxPictureBytes || picture.description.size() > kMaxHeaderSize)
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + shownName() + "\": picture too large");
    const std::uint64_t total = pad8(kBlockHeader + picture.description.size() + picture.bytes.size());
    std::vector<unsigned char> b(total, 0);
    store<std::uint32_t>(&b[0], kTagPicture);
    store<std::uint32_t>(&b[4], std::uint32_t(total));
    store<std::uint32_t>(&b[8], picture.kind);
    store<std::uint32_t>(&b[12], std::uint32_t(picture.description.size()));
    store<std::uint32_t>(&b[16], std::uint32_t(picture.bytes.size()));
    std::memcpy(&b[kBlockHeader], picture.description.data(), picture.description.size());
    if (!picture.bytes.empty())
        std::memcpy(&b[kBlockHeader + picture.description.size()], picture.bytes.data(), picture.bytes.size());
    std::uint32_t crc = crc32c(0, b.data(), 20);
    crc = crc32c(crc, b.data() + 24, total - 24);
    store<std::uint32_t>(&b[20], crc);
    iovec iov{b.data(), b.size()};
    put(&iov, 1, total);
    // Sends out the picture together with any lines still waiting, so they no longer depend on a
    // later flush.
    flush();
}

// Does nothing when the writer is not open. If finish() throws, the descriptor is still released,
// so the writer can be opened again.
void KvsWriter::close()
{
    if (fd_ < 0) return;
    try {
        finish();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    const int fd = fd_;
    // Cleared before the result is known, so that a failing close is not tried a second time by
    // the destructor on a descriptor number that may have been reused.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        fail(FileCode::WriteFailed, "close failed", err);
    }
}

// Drops the buffered blocks and writes no index, so the reader treats the file as an unfinished
// recording. The file itself is not removed.
void KvsWriter::abandon()
{
    if (fd_ < 0) return;
    buf_.clear();
    ::close(fd_);
    fd_ = -1;
}

void KvsWriter::finish()
{
    // Without an index and trailer the reader falls back to walking the blocks, which suits a file
    // that ended in a failed write.
    if (failed_) throw FileError(FileCode::WriteFailed, "Scan file \"" + shownName() + "\" is incomplete: an earlier write failed");

    const std::uint64_t lines = offsets_.size();
    const std::uint64_t indexSize = 32 + 8 * lines;
    std::vector<unsigned char> b(indexSize + kTrailerSize, 0);
    store<std::uint32_t>(&b[0], kTagIndex);
    store<std::uint32_t>(&b[4], std::uint32_t(indexSize));
    store<std::uint32_t>(&b[8], std::uint32_t(lines));
    store<std::uint64_t>(&b[24], infoOffset_);
    if (lines) std::memcpy(&b[32], offsets_.data(), 8 * lines);
    std::uint32_t crc = crc32c(0, b.data(), 20);
    crc = crc32c(crc, b.data() + 24, indexSize - 24);
    store<std::uint32_t>(&b[20], crc);

    // The trailer has a fixed size and ends the file, so the reader can find it from the file size
    // alone and follow it to the index.
    unsigned char *t = &b[indexSize];
    std::memcpy(t, kTrailerMagic, 8);
    // The index will start here, behind any blocks still in buf_, so this has to be worked out
    // before put() adds to them.
    store<std::uint64_t>(t + 8, end_ + buf_.size());
    store<std::uint32_t>(t + 16, std::uint32_t(lines));
    store<std::uint32_t>(t + 24, crc32c(0, t, 24));
    store<std::uint32_t>(t + 28, kTrailerEnd);

    iovec iov{b.data(), b.size()};
    put(&iov, 1, b.size());
    flush();
    // Runs after flush(), as only bytes already handed to the system can be synced. A failure is
    // reported through fail(), although the index may already be in the file.
    if (options_.syncOnClose && ::fsync(fd_) != 0) {
        const int err = errno;
        fail(FileCode::WriteFailed, "flush failed", err);
    }
}

} // namespace Zyv4m8p0i23502t0
