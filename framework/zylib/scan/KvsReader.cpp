/*
 * Maps a scan file, or copies it from memory, and gives access to its lines, stream blocks,
 * pictures and info text. Both open calls set data_ and size_ and run parse(), which checks the
 * header and then takes the line offsets from the closing index, or from walk() when there is no
 * such index. Once a valid trailer is found, damage ends in a FileError and not in recovery. For
 * an indexed file, line and stream checksums wait until the block is asked for, so a successful
 * open does not prove them good. Lines and stream blocks point into data_ and must not outlive
 * close().
 */
#include <zylib/scan/KvsReader.h>

#include <zylib/scan/Crc32c.h>
#include <zylib/scan/FileError.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

using namespace Kvs;

KvsReader::~KvsReader() { close(); }

// Returns the reader to its empty state and may be called repeatedly. Pointers handed out by
// line() and streamBlock() dangle afterwards. name_ is kept, so after a failed open name() still
// tells which file was refused.
void KvsReader::close()
{
    if (map_) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    copy_.reset();
    data_ = nullptr;
    size_ = 0;
    offsets_.clear();
    pictureOffsets_.clear();
    header_ = KvsHeader{};
    recovered_ = false;
    note_.clear();
    info_.clear();
    blocksEnd_ = 0;
    streamOffsets_.clear();
    streamsFound_ = false;
}

// Callers rely on this never returning: the code after a failed check goes on to use the values
// that were just tested.
void KvsReader::bad(const std::string &what) const
{
    throw FileError(FileCode::BadFormat, "Scan file \"" + name_ + "\" " + what);
}

// A failure in parse() closes the reader again before the error leaves, so a caller never sees a
// half-read file.
void KvsReader::open(const std::string &path)
{
    close();
    name_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved first because building the message may itself change it.
        const int err = errno;
        throw FileError(FileCode::CannotOpenRead, "Scan file \"" + path + "\" cannot be opened: " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(FileCode::CannotOpenRead, "Scan file \"" + path + "\" is not a regular file");
    }
    // Mapping zero bytes fails with EINVAL, so an empty file is caught here and reported as a
    // format error instead of a mapping error.
    if (st.st_size == 0) {
        ::close(fd);
        bad("is empty");
    }
    void *m = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without the descriptor, which is closed at once on success and
    // failure alike. errno is taken before that close can overwrite it.
    const int err = errno;
    ::close(fd);
    if (m == MAP_FAILED)
        throw FileError(FileCode::CannotOpenRead, "Scan file \"" + path + "\" cannot be mapped: " + std::strerror(err));
    map_ = m;
    mapSize_ = std::size_t(st.st_size);
    data_ = static_cast<const unsigned char *>(m);
    size_ = std::uint64_t(st.st_size);
    try {
        parse();
    } catch (...) {
        close();
        throw;
    }
}

void KvsReader::openMemory(const void *data, std::size_t size, const std::string &name)
{
    close();
    name_ = name;
    // an aligned private copy, so the point arrays may be read in place
    copy_.reset(new std::uint64_t[(size + 7) / 8 + 1]);
    // The buffer is counted in 8-byte words with one to spare: 9 bytes give (9 + 7) / 8 + 1 = 3
    // words, and 0 bytes still give one, so data_ is never null when parse() refuses the empty
    // input.
    if (size) std::memcpy(copy_.get(), data, size);
    data_ = reinterpret_cast<const unsigned char *>(copy_.get());
    size_ = size;
    try {
        parse();
    } catch (...) {
        close();
        throw;
    }
}

// Checks run from the outside in: magic, version, header size, header checksum, then the values. A
// field is used to find other bytes only after its own range has been checked.
void KvsReader::parse()
{
    // Too few bytes for the magic counts as a foreign file; only a file that carries the magic can
    // be called truncated.
    if (size_ < 8 || std::memcmp(data_, kMagic, 8) != 0) bad("is not a scan file");
    if (size_ < kHeaderFixed + 4) bad("is truncated inside its header");
    header_.versionMajor = load<std::uint16_t>(data_ + 8);
    header_.versionMinor = load<std::uint16_t>(data_ + 10);
    // The major version is judged before the rest of the header, even before its checksum, so a
    // file with a later layout is reported as newer and not as damaged. A higher minor version is
    // accepted.
    if (header_.versionMajor > kVersionMajor)
        throw FileError(FileCode::NewerVersion, "Scan file \"" + name_ + "\" was written by a newer program (format "
                                + std::to_string(header_.versionMajor) + "." + std::to_string(header_.versionMinor) + ")");
    if (header_.versionMajor == 0) bad("has an unknown format version");
    headerSize_ = load<std::uint32_t>(data_ + 12);
    const std::uint32_t textSize = load<std::uint32_t>(data_ + 28);
    // The size must be a multiple of 8 because the first block starts right behind the header and
    // blocks are read in place at aligned offsets. The sum is made in 64 bits so that a huge
    // textSize cannot wrap around and pass.
    if (headerSize_ < kHeaderFixed + 4 || headerSize_ > kMaxHeaderSize || headerSize_ % 8
        || std::uint64_t(kHeaderFixed) + textSize + 4 > headerSize_)
        bad("has a damaged header");
    if (headerSize_ > size_) bad("is truncated inside its header");
    // The header's last four bytes hold the checksum of everything before them, padding included.
    if (load<std::uint32_t>(data_ + headerSize_ - 4) != crc32c(0, data_, headerSize_ - 4))
        bad("has a damaged header (checksum mismatch)");
    header_.fields = load<std::uint32_t>(data_ + 16);
    header_.pointsPerLine = load<std::uint32_t>(data_ + 20);
    header_.plannedLines = load<std::uint32_t>(data_ + 24);
    header_.rowStartAngle = load<double>(data_ + 32);
    header_.rowEndAngle = load<double>(data_ + 40);
    header_.colStartAngle = load<double>(data_ + 48);
    header_.colEndAngle = load<double>(data_ + 56);
    // At least one known field must be set and no unknown one, since an unknown field would make
    // the payload size of a line impossible to work out.
    if ((header_.fields & FieldAll) == 0 || (header_.fields & ~std::uint32_t(FieldAll)))
        bad("has an unknown point layout");
    if (header_.pointsPerLine == 0 || header_.pointsPerLine > kMaxPointsPerLine) bad("has an invalid grid size");
    if (!decodeKvsParams(std::string(reinterpret_cast<const char *>(data_ + kHeaderFixed), textSize), header_.params))
        bad("has damaged scanner parameters");

    std::string why;
    // A false return means the recording was not closed, and only then is the file walked. Damage
    // behind a valid trailer throws out of useIndex() and never gets here.
    if (!useIndex(why)) {
        offsets_.clear();
        pictureOffsets_.clear();
        info_.clear();
        recovered_ = true;
        note_ = why;
        walk();
    }
}

// Reads the closing index; false (with the reason) when it is absent or unusable.
bool KvsReader::useIndex(std::string &why)
{
    // This also keeps the trailer from overlapping the header. Both false returns come before any
    // member is changed.
    if (size_ < headerSize_ + kTrailerSize) {
        why = "the file has no closing index (the recording did not finish)";
        return false;
    }
    const unsigned char *t = data_ + size_ - kTrailerSize;
    // The trailer needs its magic, its end mark and a checksum over its first 24 bytes. A file cut
    // off in the middle of a recording fails here and goes to walk().
    if (std::memcmp(t, kTrailerMagic, 8) != 0 || load<std::uint32_t>(t + 28) != kTrailerEnd
        || load<std::uint32_t>(t + 24) != crc32c(0, t, 24)) {
        why = "the file has no closing index (the recording did not finish)";
        return false;
    }
    // From here on the file was closed properly: anything that does not fit
    // is damage, and the file is refused rather than partly read.
    const std::uint64_t at = load<std::uint64_t>(t + 8);
    const std::uint64_t lines = load<std::uint32_t>(t + 16);
    // With 3 lines the index takes 32 + 8 * 3 = 56 bytes and must fill the space between its start
    // and the trailer exactly. lines is held in 64 bits so the product cannot wrap.
    const std::uint64_t indexSize = 32 + 8 * lines;
    if (at < headerSize_ || at % 8 || at > size_ - kTrailerSize || indexSize != size_ - kTrailerSize - at)
        bad("has a damaged index");
    const unsigned char *x = data_ + at;
    if (load<std::uint32_t>(x) != kTagIndex || load<std::uint32_t>(x + 4) != indexSize
        || load<std::uint32_t>(x + 8) != lines)
        bad("has a damaged index");
    // Block checksums skip their own four bytes at offset 20: the first 20 bytes are summed, then
    // the sum goes on from byte 24.
    std::uint32_t crc = crc32c(0, x, 20);
    crc = crc32c(crc, x + 24, indexSize - 24);
    if (crc != load<std::uint32_t>(x + 20)) bad("has a damaged index (checksum mismatch)");
    // The line count was matched against the file size above, so a damaged count cannot ask for a
    // huge allocation here.
    std::vector<std::uint64_t> offsets(lines);
    std::uint64_t prevEnd = headerSize_;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const std::uint64_t o = load<std::uint64_t>(x + 32 + 8 * i);
        // Offsets must rise without overlap, but gaps are allowed because stream, info and picture
        // blocks may lie between lines. Only tag and size are looked at here; the count, sequence
        // number and checksum of a line are left to decodeLine().
        if (o < prevEnd || o % 8 || o > at - kLineHeader || load<std::uint32_t>(data_ + o) != kTagLine)
            bad("has an index that does not match its lines");
        const std::uint64_t b = load<std::uint32_t>(data_ + o + 4);
        if (b < kLineHeader || o + b > at) bad("has an index that does not match its lines");
        offsets[i] = o;
        prevEnd = o + b;
    }
    const std::uint64_t infoAt = load<std::uint64_t>(x + 24);
    // Zero means there is no info block; it cannot be a real position because the header lies
    // there.
    if (infoAt) {
        if (infoAt < headerSize_ || infoAt % 8 || infoAt > at - kBlockHeader || load<std::uint32_t>(data_ + infoAt) != kTagInfo)
            bad("has a damaged index");
        const std::uint64_t b = load<std::uint32_t>(data_ + infoAt + 4);
        const std::uint64_t n = load<std::uint32_t>(data_ + infoAt + 16);
        if (b < kBlockHeader || infoAt + b > at || kBlockHeader + n > b) bad("has a damaged info block");
        std::uint32_t c = crc32c(0, data_ + infoAt, 20);
        c = crc32c(c, data_ + infoAt + 24, b - 24);
        if (c != load<std::uint32_t>(data_ + infoAt + 20)) bad("has a damaged info block (checksum mismatch)");
        info_.assign(reinterpret_cast<const char *>(data_ + infoAt + kBlockHeader), n);
    }
    // The offsets are taken over only after the index and the info block have passed their checks.
    offsets_ = std::move(offsets);
    blocksEnd_ = at;
    // Pictures are not indexed: they are the PICT blocks in the gaps
    // between the indexed blocks.
    pictureOffsets_.clear();
    // A size below the block header would stall or misalign this loop, and one past the index
    // would lead it out of the blocks, so both refuse the file.
    for (std::uint64_t o = headerSize_; o + kBlockHeader <= at;) {
        const std::uint32_t tagv = load<std::uint32_t>(data_ + o);
        const std::uint64_t b = load<std::uint32_t>(data_ + o + 4);
        if (b < kBlockHeader || b % 8 || b > at - o || (tagv == kTagPicture && !pictureSizeOk(o, b)))
            bad("is damaged at byte " + std::to_string(o) + " (bad block size)");
        if (tagv == kTagPicture)
            pictureOffsets_.push_back(o);
        o += b;
    }
    return true;
}

// Description and picture bytes follow each other without a gap and are padded together. Matching
// b against both counts is what lets pictures() use them without further range checks.
bool KvsReader::pictureSizeOk(std::uint64_t at, std::uint64_t b) const
{
    if (size_ - at < kBlockHeader) return false;
    const std::uint64_t d = load<std::uint32_t>(data_ + at + 12);
    const std::uint64_t n = load<std::uint32_t>(data_ + at + 16);
    return n <= kMaxPictureBytes && b == pad8(kBlockHeader + d + n);
}

// Unlike lines, the pictures are copied out and survive close(). One damaged picture makes the
// whole call throw, so no partial list is returned.
std::vector<KvsPicture> KvsReader::pictures() const
{
    std::vector<KvsPicture> out;
    for (const std::uint64_t at : pictureOffsets_) {
        const std::uint64_t b = load<std::uint32_t>(data_ + at + 4);
        std::uint32_t crc = crc32c(0, data_ + at, 20);
        crc = crc32c(crc, data_ + at + 24, b - 24);
        if (crc != load<std::uint32_t>(data_ + at + 20))
            bad("has a damaged picture at byte " + std::to_string(at) + " (checksum mismatch)");
        KvsPicture p;
        p.kind = load<std::uint32_t>(data_ + at + 8);
        const std::uint32_t d = load<std::uint32_t>(data_ + at + 12);
        const std::uint32_t n = load<std::uint32_t>(data_ + at + 16);
        p.description.assign(reinterpret_cast<const char *>(data_ + at + kBlockHeader), d);
        p.bytes.assign(reinterpret_cast<const char *>(data_ + at + kBlockHeader + d), n);
        out.push_back(std::move(p));
    }
    return out;
}

// Finds the lines of a file without a usable index. Stops at a block that runs
// past the end (the writer died while writing it); a whole block with a bad
// checksum that is not the file's last is damage and refuses the file.
void KvsReader::walk()
{
    std::uint64_t at = headerSize_;
    streamOffsets_.clear();
    // The walk collects the stream blocks itself, so findStreams() has nothing left to do for a
    // recovered file.
    streamsFound_ = true;
    for (;;) {
        if (size_ - at < kBlockHeader) break; // torn block header at the end
        const std::uint32_t tagv = load<std::uint32_t>(data_ + at);
        const std::uint64_t b = load<std::uint32_t>(data_ + at + 4);
        if (tagv != kTagLine && tagv != kTagInfo && tagv != kTagIndex && tagv != kTagStream
            && tagv != kTagPicture) {
            // a tail of zeros is what a crash leaves when the size grew first
            bool zeros = true;
            for (std::uint64_t i = at; i < size_ && zeros; ++i) zeros = data_[i] == 0;
            if (zeros) break;
            bad("is damaged at byte " + std::to_string(at) + " (unknown block)");
        }
        // the size must agree with the block's own count, also for a torn block
        bool sizeOk = b >= kBlockHeader && b % 8 == 0;
        // Without this test a damaged, far too large size would look like an unfinished last block
        // further down, and the lines behind it would be dropped silently.
        if (sizeOk && tagv == kTagLine && size_ - at >= kLineHeader) {
            const std::uint32_t n = load<std::uint32_t>(data_ + at + 16);
            sizeOk = n <= header_.pointsPerLine && b == kLineHeader + linePayloadSize(header_.fields, n);
        } else if (sizeOk && tagv == kTagInfo) {
            sizeOk = b == pad8(kBlockHeader + std::uint64_t(load<std::uint32_t>(data_ + at + 16)));
        } else if (sizeOk && tagv == kTagStream) {
            sizeOk = streamBlockFits(at, b);
        } else if (sizeOk && tagv == kTagPicture) {
            sizeOk = pictureSizeOk(at, b);
        } else if (sizeOk && tagv == kTagIndex && size_ - at >= 12) {
            sizeOk = b == 32 + 8 * std::uint64_t(load<std::uint32_t>(data_ + at + 8));
        }
        if (!sizeOk) bad("is damaged at byte " + std::to_string(at) + " (bad block size)");
        if (b > size_ - at) break; // the last block was not finished
        // walk() runs only when the trailer is unusable, so an index met here belongs to a close
        // that did not complete. Its offsets are not used.
        if (tagv == kTagIndex) break; // everything before a (damaged) index is whole
        std::uint32_t crc = crc32c(0, data_ + at, 20);
        crc = crc32c(crc, data_ + at + 24, b - 24);
        if (crc != load<std::uint32_t>(data_ + at + 20)) {
            // The file may have grown to full size before all its data arrived, so a bad checksum
            // on the block that ends the file counts as torn. With other blocks behind it, the
            // same mismatch is damage.
            if (at + b == size_) break; // torn last block
            bad("is damaged at byte " + std::to_string(at) + " (checksum mismatch)");
        }
        if (tagv == kTagLine) {
            // The checksum was verified just above, so it is not computed again. The number of
            // lines found so far is the sequence number this line must carry.
            decodeLine(at, offsets_.size(), false); // checks the line's own sizes
            offsets_.push_back(at);
        } else if (tagv == kTagStream) {
            if (load<std::uint32_t>(data_ + at + 8) != streamOffsets_.size())
                bad("is damaged at byte " + std::to_string(at) + " (stream block out of sequence)");
            streamOffsets_.push_back(at);
        } else if (tagv == kTagPicture) {
            pictureOffsets_.push_back(at);
        } else {
            // Only info blocks get this far. If there are several, the last one wins.
            const std::uint64_t n = load<std::uint32_t>(data_ + at + 16);
            if (kBlockHeader + n > b) bad("has a damaged info block");
            info_.assign(reinterpret_cast<const char *>(data_ + at + kBlockHeader), n);
        }
        at += b;
    }
    // Everything before this position has been accepted; a torn tail or an index begins here.
    blocksEnd_ = at;
}

bool KvsReader::streamBlockFits(std::uint64_t at, std::uint64_t b) const
{
    if (size_ - at < kBlockHeader) return false;
    const std::uint64_t n = load<std::uint32_t>(data_ + at + 16);
    return n <= kMaxStreamBlock && b == pad8(kBlockHeader + n);
}

// A closed file's index names only its lines: the stream blocks are found by
// stepping over the blocks before the index.
void KvsReader::findStreams() const
{
    // The result is kept in mutable members, so the const callers pay for one pass over the
    // blocks. It is stored only when the pass succeeds; after a throw the next call starts over.
    if (streamsFound_) return;
    std::vector<std::uint64_t> found;
    for (std::uint64_t at = headerSize_; at < blocksEnd_;) {
        if (blocksEnd_ - at < kBlockHeader) bad("is damaged at byte " + std::to_string(at) + " (torn block)");
        const std::uint32_t tagv = load<std::uint32_t>(data_ + at);
        const std::uint64_t b = load<std::uint32_t>(data_ + at + 4);
        if (b < kBlockHeader || b % 8 || b > blocksEnd_ - at)
            bad("is damaged at byte " + std::to_string(at) + " (bad block size)");
        // every block's size must agree with its own count, or a damaged size
        // could step over a stream block unseen
        bool fits = false;
        if (tagv == kTagStream) {
            fits = streamBlockFits(at, b) && load<std::uint32_t>(data_ + at + 8) == found.size();
            found.push_back(at);
        } else if (tagv == kTagLine) {
            fits = b >= kLineHeader
                && b == kLineHeader + linePayloadSize(header_.fields, load<std::uint32_t>(data_ + at + 16));
        } else if (tagv == kTagInfo) {
            fits = b == pad8(kBlockHeader + std::uint64_t(load<std::uint32_t>(data_ + at + 16)));
        } else if (tagv == kTagPicture) {
            fits = pictureSizeOk(at, b);
        }
        // An unknown tag leaves fits false and is refused too. A missing or repeated stream block
        // shows up as a sequence number that differs from the count so far.
        if (!fits) bad("is damaged at byte " + std::to_string(at) + " (bad block)");
        at += b;
    }
    streamOffsets_ = std::move(found);
    streamsFound_ = true;
}

std::size_t KvsReader::streamBlockCount() const
{
    findStreams();
    return streamOffsets_.size();
}

// The returned count leaves out the padding, and the checksum is computed anew on each call. An
// index out of range is the caller's error and is reported as InvalidArgument, not as a bad
// format.
std::pair<const unsigned char *, std::uint32_t> KvsReader::streamBlock(std::size_t i) const
{
    findStreams();
    if (i >= streamOffsets_.size())
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + name_ + "\": stream block " + std::to_string(i) + " does not exist");
    const std::uint64_t at = streamOffsets_[i];
    const std::uint64_t b = load<std::uint32_t>(data_ + at + 4);
    const std::uint32_t n = load<std::uint32_t>(data_ + at + 16);
    std::uint32_t crc = crc32c(0, data_ + at, 20);
    crc = crc32c(crc, data_ + at + 24, b - 24);
    if (crc != load<std::uint32_t>(data_ + at + 20))
        bad("is damaged in stream block " + std::to_string(i) + " (checksum mismatch)");
    return {data_ + at + kBlockHeader, n};
}

// Turns the block at o into a KvsLine without copying the point arrays. walk() passes check as
// false after its own checksum test; line() passes true.
KvsLine KvsReader::decodeLine(std::uint64_t o, std::size_t seq, bool check) const
{
    const unsigned char *p = data_ + o;
    const std::uint64_t b = load<std::uint32_t>(p + 4);
    KvsLine l;
    l.count = load<std::uint32_t>(p + 16);
    if (load<std::uint32_t>(p) != kTagLine || b < kLineHeader || o + b > size_)
        bad("is damaged in line " + std::to_string(seq));
    if (load<std::uint32_t>(p + 8) != seq) bad("is damaged in line " + std::to_string(seq) + " (out of sequence)");
    if (l.count > header_.pointsPerLine) bad("is damaged in line " + std::to_string(seq) + " (too many points)");
    // This equality bounds the field loop below: the arrays it steps over add up to the payload
    // size, so q ends at the end of the block.
    if (kLineHeader + linePayloadSize(header_.fields, l.count) != b)
        bad("is damaged in line " + std::to_string(seq) + " (size does not match its points)");
    if (check) {
        std::uint32_t crc = crc32c(0, p, 20);
        crc = crc32c(crc, p + 24, b - 24);
        if (crc != load<std::uint32_t>(p + 20)) bad("is damaged in line " + std::to_string(seq) + " (checksum mismatch)");
    }
    l.lineNumber = load<std::int32_t>(p + 12);
    l.horizontal1 = load<double>(p + 24);
    l.horizontal2 = load<double>(p + 32);
    l.rowStartAngle = load<double>(p + 40);
    l.rowEndAngle = load<double>(p + 48);
    std::memcpy(l.columnData, p + 56, 20);
    const unsigned char *q = p + kLineHeader;
    // Arrays are stored in kFieldOrder, and only those named in the header's layout are present.
    // The writer must use the same order.
    for (auto f : kFieldOrder) {
        if (!(header_.fields & f)) continue;
        switch (f) {
        case FieldXYZ: l.xyz = reinterpret_cast<const float *>(q); break;
        case FieldDistance: l.distance = reinterpret_cast<const std::int32_t *>(q); break;
        case FieldIntensity: l.intensity = reinterpret_cast<const std::uint16_t *>(q); break;
        case FieldColor: l.color = q; break;
        case FieldFlags: l.flags = q; break;
        }
        // Each array is padded so that the next one starts aligned: 3 points of 2 bytes take 6
        // bytes, and q moves on by 8.
        q += pad8(std::uint64_t(fieldSize(f)) * l.count);
    }
    return l;
}

KvsLine KvsReader::line(std::size_t i) const
{
    if (i >= offsets_.size())
        throw FileError(FileCode::InvalidArgument, "Scan file \"" + name_ + "\": line " + std::to_string(i) + " does not exist");
    return decodeLine(offsets_[i], i, true);
}

void KvsReader::adviseReadAll() const
{
    // This is only a hint, so its result is ignored. Data given to openMemory() has no mapping and
    // is in memory already.
    if (map_) ::madvise(map_, mapSize_, MADV_WILLNEED);
}

void KvsReader::verifyAll() const
{
    // The decoded lines are thrown away; only the checks matter. Stream blocks and pictures are
    // not covered, as they are checked when fetched.
    for (std::size_t i = 0; i < offsets_.size(); ++i) line(i);
}

} // namespace Zyv4m8p0i23502t0
