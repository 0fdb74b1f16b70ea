/*
 * Records a scan to its file, line by line or as a raw data stream, and keeps distance statistics
 * meanwhile. The order is open, startAppend (append calls it when needed), the writes, then close,
 * which adds the info text and, when overwriting, renames the temporary file over the old scan.
 * With write-behind on, data is copied into Pending blocks that one thread writes in order, so a
 * write error shows up in a later call; pictures and info wait until that queue is empty. Stream
 * blocks already written are listed as spans that can be read back during recording.
 */
#include <zylib/scan/Scan2DataWriteInterf.h>

#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Scan2DataWriteInterf, BaseNode, u"Scan2DataWriteInterf")

void ScanStatistics::add(double v)
{
    sum += v;
    sumOfSquares += v * v;
    // A value goes into the distinct set only the first time it is seen, when its count reaches 1.
    if (++occurrences[v] == 1) distinct.insert(v);
    // The first value sets both limits, so their initial contents never take part in a comparison.
    if (count == 0) {
        min = max = v;
    } else if (v < min) {
        min = v;
    } else if (v > max) {
        max = v;
    }
    ++count;
}

// Pads to at least three digits: 7 gives "007", 42 gives "042", and 1234 stays "1234".
String numberedScanName(const String &base, int number)
{
    String s = base;
    if (number < 100) s << u"0";
    if (number < 10) s << u"0";
    s << number;
    return s;
}

// Takes the first free number from `number` on (a negative one starts at 0) and leaves an empty
// file there to hold the name. As open() without overwrite refuses an existing path, the returned
// file has to be opened with overwrite. `number` changes only on success.
std::string createNumberedScanFile(const std::string &folder, const String &base, const String &extension, int &number)
{
    for (int n = std::max(number, 0);; ++n) {
        String name = numberedScanName(base, n);
        name << u"." << extension;
        const std::string path = (std::filesystem::path(folder) / name.toUtf8()).string();
        // O_EXCL makes the test for the name and its creation one step, so two programs counting
        // in the same folder cannot both get the same number.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            number = n;
            return path;
        }
        // Only a taken name moves on to the next number; a missing folder or denied access would
        // fail for every number. The upper limit stops the loop before ++n overflows.
        if (errno != EEXIST || n == 0x7FFFFFFF) {
            const int e = errno;
            throw FileError(FileCode::CannotOpenWrite, "Scan file \"" + path + "\" cannot be created: " + std::strerror(e));
        }
    }
}

Scan2DataWriteInterf::Scan2DataWriteInterf() = default;

// Closes a recording still open, with its result dropped, and then ends the thread, because
// destroying a std::thread that is still joinable terminates the program.
Scan2DataWriteInterf::~Scan2DataWriteInterf()
{
    if (m_open) close();
    stopWriteBehind();
}

void Scan2DataWriteInterf::setWriteBehind(bool on)
{
    if (on == m_writeBehind) return;
    // Blocks already queued are written before the mode changes, so lines written directly
    // afterwards cannot overtake them.
    if (!on) {
        drain();
        stopWriteBehind();
    }
    m_writeBehind = on;
}

// The loop returns only when it finds the queue empty, so blocks still waiting are handled before
// the join ends. The flag is cleared again so that a later queue() can start a new thread.
void Scan2DataWriteInterf::stopWriteBehind()
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_queueMutex);
        m_stopThread = true;
    }
    m_queueChanged.notify_all();
    m_thread.join();
    std::lock_guard lock(m_queueMutex);
    m_stopThread = false;
}

// Waits for the queue to empty and for the block in hand as well, since a block leaves the queue
// before it is written. The error it returns stays set until the next open(), so each later call
// reports it again. Without a thread the queue is empty and the call returns at once.
int Scan2DataWriteInterf::drain()
{
    std::unique_lock lock(m_queueMutex);
    m_queueChanged.wait(lock, [&] { return m_queue.empty() && !m_writing; });
    if (m_behindError != 0) m_error = m_behindErrorText;
    return m_behindError;
}

// Starts the thread with the first block. A result of 0 means the block was accepted, not that it
// is on the disk; once a write has failed, new blocks are refused with that first error.
int Scan2DataWriteInterf::queue(std::unique_ptr<Pending> p)
{
    if (!m_thread.joinable()) m_thread = std::thread([this] { writeBehindLoop(); });
    const std::size_t size = p->size();
    std::unique_lock lock(m_queueMutex);
    // a full queue waits for room: the memory held stays bounded
    m_queueChanged.wait(lock, [&] { return m_queuedBytes + size <= QueuedBytes || m_queue.empty() || m_behindError; });
    if (m_behindError != 0) {
        m_error = m_behindErrorText;
        return m_behindError;
    }
    m_queuedBytes += size;
    m_queue.push_back(std::move(p));
    lock.unlock();
    m_queueChanged.notify_all();
    return 0;
}

void Scan2DataWriteInterf::writeBehindLoop()
{
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [&] { return !m_queue.empty() || m_stopThread; });
        if (m_queue.empty()) return;
        std::unique_ptr<Pending> p = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        // After the first error the remaining blocks are taken off without being written, so the
        // file gets nothing behind the gap and callers waiting in drain() or queue() are still
        // released.
        const bool skip = m_behindError != 0;
        // The disk write runs without the lock, so the recording thread can go on queueing during
        // a slow write.
        lock.unlock();
        int r = 0;
        std::string why;
        if (!skip)
            r = p->stream ? writeStream(p->bytes.data(), std::uint32_t(p->bytes.size()), why) : writeLine(p->line, why);
        lock.lock();
        if (r != 0 && m_behindError == 0) {
            m_behindError = r;
            m_behindErrorText = why;
        }
        // The block counts towards the limit until its write has ended, and its size has to be
        // read before giveBack takes it away.
        m_queuedBytes -= std::min(m_queuedBytes, p->size());
        giveBack(std::move(p));
        m_writing = false;
        m_queueChanged.notify_all();
    }
}

int Scan2DataWriteInterf::failed(const FileError &e)
{
    m_error = e.what();
    return e.code();
}

// Creates the file at once, so a bad path is reported here and not with the first line; the writer
// opens it again in startAppend. Without overwrite an existing file gives CannotOpenWrite. A
// recording still open is closed first, and its result is dropped.
int Scan2DataWriteInterf::open(const String &path, bool overwrite, BaseNode *)
{
    if (m_open) close();
    m_path = path;
    m_started = false;
    m_completed = false;
    m_heldPictures.clear();
    resetStatistics();
    m_error.clear();
    {
        std::lock_guard lock(m_queueMutex);
        m_behindError = 0; // of the file before
        m_behindErrorText.clear();
    }
    const std::string p = path.toUtf8();
    // Overwriting records into a temporary file beside the old scan, which
    // stays whole until the new one is complete (close renames it over).
    m_replace = overwrite;
    m_writePath = overwrite ? temporaryPathBeside(p) : p;
    const int fd = ::open(m_writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        m_error = "Scan file \"" + p + "\" cannot be created: " + std::strerror(e);
        return FileCode::CannotOpenWrite;
    }
    struct stat old {};
    // The temporary file was created with default permissions; it gets the old scan's before the
    // rename puts it in that scan's place.
    if (overwrite && ::stat(p.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777); // the scan keeps its permissions
    ::close(fd);
    m_open = true;
    {
        std::lock_guard lock(m_spanMutex);
        m_spans.clear();
        m_spansClosed = false;
    }
    return 0;
}

void Scan2DataWriteInterf::setGrid(std::uint32_t pointsPerLine, std::uint32_t plannedLines, double rowStart,
                                   double rowEnd, double colStart, double colEnd)
{
    m_header.pointsPerLine = pointsPerLine;
    m_header.plannedLines = plannedLines;
    m_header.rowStartAngle = rowStart;
    m_header.rowEndAngle = rowEnd;
    m_header.colStartAngle = colStart;
    m_header.colEndAngle = colEnd;
}

// Fixes the header and starts the file; a second call does nothing and returns 0. Negative
// `lines`, or `points` of 0 or less, keep what setGrid gave. Pictures added before the start are
// written straight after the header.
int Scan2DataWriteInterf::startAppend(int lines, int points)
{
    if (!m_open) return FileCode::InvalidArgument;
    if (m_started) return 0;
    if (lines >= 0) m_header.plannedLines = std::uint32_t(lines);
    if (points > 0) m_header.pointsPerLine = std::uint32_t(points);
    m_header.fields = FieldDistance | FieldIntensity;
    try {
        // recording: every line goes to the disk as it comes
        m_writer.open(m_writePath, m_header, KvsWriter::Options{false, true, 0, m_path.toUtf8()});
        if (m_limit) m_writer.setWriteLimitForTest(m_limit);
    } catch (const FileError &e) {
        return failed(e);
    }
    m_started = true;
    return writeHeldPictures();
}

int Scan2DataWriteInterf::addPicture(const std::string &description, const std::string &bytes)
{
    return putPicture(KvsPicture {KvsPicture::Camera, description, bytes});
}

int Scan2DataWriteInterf::addReferencePicture(const std::string &bytes)
{
    return putPicture(KvsPicture {KvsPicture::Reference, {}, bytes});
}

// Before the file is started a picture is only held, and startAppend or close writes it.
// Afterwards the queue is drained first, because m_writer has no lock here against the
// write-behind thread.
int Scan2DataWriteInterf::putPicture(KvsPicture picture)
{
    if (!m_open) return FileCode::InvalidArgument;
    if (picture.bytes.size() > Kvs::kMaxPictureBytes) {
        m_error = "The picture is larger than a scan file takes";
        return FileCode::InvalidArgument;
    }
    m_heldPictures.push_back(std::move(picture));
    if (!m_started) return 0;
    if (const int r = drain(); r != 0) return r; // the file is written by this thread alone
    return writeHeldPictures();
}

// The list is emptied on failure too, so a picture that could not be written is not tried again by
// close().
int Scan2DataWriteInterf::writeHeldPictures()
{
    try {
        for (const KvsPicture &p : m_heldPictures)
            m_writer.writePicture(p);
    } catch (const FileError &e) {
        m_heldPictures.clear();
        return failed(e);
    }
    m_heldPictures.clear();
    return 0;
}

// The points are copied, so the caller may reuse the line as soon as this returns. The first line
// starts the file if startAppend has not, and sets the points per line if setGrid did not: after a
// first line of 500 points, one of 400 is accepted and one of 501 is refused.
int Scan2DataWriteInterf::append(const ScanLineDescConst &line)
{
    if (!m_open) return FileCode::InvalidArgument;
    const std::uint32_t n = line.pointCount();
    if (!m_started) {
        if (m_header.pointsPerLine == 0) m_header.pointsPerLine = std::max<std::uint32_t>(n, 1);
        if (const int r = startAppend(); r != 0) return r;
    }
    if (n > m_header.pointsPerLine) {
        m_error = "Scan line " + std::to_string(line.lineNumber()) + " has more points than the scan's rows";
        return FileCode::InvalidArgument;
    }
    std::unique_ptr<Pending> p = takeSpare();
    p->stream = false;
    p->bytes.clear();
    p->dist.resize(n);
    p->inten.resize(n);
    line.copyPoints(p->dist.data(), p->inten.data());
    KvsLine &l = p->line;
    // The block may be a reused one, so nothing of its previous line may stay, such as column data
    // when this line has none.
    l = KvsLine {};
    l.lineNumber = line.lineNumber();
    l.horizontal1 = line.firstHorizontal();
    l.horizontal2 = line.secondHorizontal();
    l.rowStartAngle = line.rowStartAngle();
    l.rowEndAngle = line.rowEndAngle();
    if (const unsigned char *c = line.columnData()) std::memcpy(l.columnData, c, 20);
    l.count = n;
    // These pointers lead into the block's own vectors. They stay valid while the block moves
    // through the queue, because only the unique_ptr moves, and as long as the vectors are not
    // resized.
    l.distance = p->dist.data();
    l.intensity = p->inten.data();
    if (m_writeBehind) return queue(std::move(p));
    const int r = writeLine(l, m_error);
    std::lock_guard lock(m_queueMutex);
    giveBack(std::move(p));
    return r;
}

// Reused blocks keep the capacity of their vectors, so a steady run of equal lines needs few
// allocations.
std::unique_ptr<Scan2DataWriteInterf::Pending> Scan2DataWriteInterf::takeSpare()
{
    std::lock_guard lock(m_queueMutex);
    if (m_spare.empty()) return std::make_unique<Pending>();
    std::unique_ptr<Pending> p = std::move(m_spare.back());
    m_spare.pop_back();
    return p;
}

// At most four blocks are kept; a further one is freed here.
void Scan2DataWriteInterf::giveBack(std::unique_ptr<Pending> p)
{
    // under m_queueMutex
    if (m_spare.size() < 4) m_spare.push_back(std::move(p));
}

// Runs in the write-behind thread or in the caller's, so the error text goes to `why` and not
// straight to m_error. Points are counted only once the line is written, which keeps the
// statistics in step with the file.
int Scan2DataWriteInterf::writeLine(const KvsLine &l, std::string &why)
{
    try {
        m_writer.appendLine(l);
    } catch (const FileError &e) {
        why = e.what();
        return e.code();
    }
    countDistances(l.distance, l.count);
    return 0;
}

// Unlike append, this does not start the file: startAppend must have succeeded before, or the data
// is refused.
int Scan2DataWriteInterf::appendScanDataStream(const std::uint8_t *bytes, std::uint32_t count)
{
    if (!m_open || !m_started) return FileCode::InvalidArgument;
    if (m_writeBehind) {
        std::unique_ptr<Pending> p = takeSpare();
        p->stream = true;
        p->dist.clear();
        p->inten.clear();
        p->bytes.assign(bytes, bytes + count);
        return queue(std::move(p));
    }
    return writeStream(bytes, count, m_error);
}

// The position is taken before the append, while bytesWritten() still marks where the new block
// begins; the payload follows the block's header. The span is listed only after the write
// succeeded, so a reader is not sent to bytes that are missing.
int Scan2DataWriteInterf::writeStream(const std::uint8_t *bytes, std::uint32_t count, std::string &why)
{
    // every block goes to the file at once (no write buffer): its bytes can be
    // read back as soon as it is there, and not before
    const std::uint64_t at = m_writer.bytesWritten() + Kvs::kBlockHeader;
    try {
        m_writer.appendStream(bytes, count);
    } catch (const FileError &e) {
        why = e.what();
        return e.code();
    }
    m_streamCount.feed(bytes, count);
    if (count) {
        std::lock_guard lock(m_spanMutex);
        m_spans.push_back({at, count});
    }
    return 0;
}

// Hands over the blocks written since the last call, each of them once. A null result with `more`
// true means nothing new yet, so ask again; null with `more` false is the end. The last stream may
// come together with `more` false.
std::unique_ptr<ScanDataInputStream> Scan2DataWriteInterf::getNextInputScanDataStream(bool &more)
{
    std::lock_guard lock(m_spanMutex);
    more = !m_spansClosed;
    if (m_spans.empty())
        return nullptr;
    // a closed recording may have replaced its target with the file written
    auto stream = std::make_unique<ScanDataInputStream>(m_spansClosed ? m_path.toUtf8() : m_writePath, std::move(m_spans));
    m_spans.clear();
    return stream;
}

ScanDataInputStream::ScanDataInputStream(std::string path, std::vector<Span> spans)
    : m_path(std::move(path)), m_spans(std::move(spans))
{
    // opened at once: a later rename of the file does not lose it
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // The reason is kept and thrown by the first read that needs data, so the constructor itself
    // does not fail on it.
    if (m_fd < 0) m_openError = errno;
}

ScanDataInputStream::~ScanDataInputStream()
{
    if (m_fd >= 0) ::close(m_fd);
}

// Joins the spans into one run of bytes and returns less than `max` only at their end. With spans
// of 50 bytes at 100 and 30 at 200, a read of 60 takes 50 from 100 and 10 from 200; the next one
// goes on at 210.
std::size_t ScanDataInputStream::read(std::uint8_t *out, std::size_t max)
{
    std::size_t got = 0;
    while (got < max && m_next < m_spans.size()) {
        if (m_fd < 0)
            throw FileError(FileCode::CannotOpenRead, "Scan file \"" + m_path + "\" cannot be read: " + std::strerror(m_openError));
        const Span &s = m_spans[m_next];
        const std::size_t want = std::min<std::size_t>(max - got, s.count - m_within);
        // pread takes its own position, and a short read is fine: the loop asks for the rest.
        const ssize_t n = ::pread(m_fd, out + got, want, off_t(s.offset + m_within));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw FileError(FileCode::BadFormat, "Scan file \"" + m_path + "\": its stream ends early");
        got += std::size_t(n);
        m_within += std::uint32_t(n);
        if (m_within == s.count) {
            ++m_next;
            m_within = 0;
        }
    }
    return got;
}

namespace {
// Distances below this (0.1 mm units: 419 m) are counted in a flat table.
constexpr std::int32_t NearLimit = 1 << 22;
} // namespace

void Scan2DataWriteInterf::countDistances(const std::int32_t *d, std::uint32_t n)
{
    // the same sums, in the same order, as ScanStatistics::add of each value
    ScanStatistics &s = m_stats;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t raw = d[i];
        if (raw <= 0) continue; // no measurement
        // The raw unit is 0.1 mm, so 25000 becomes 2.5 m.
        const double v = raw * 1e-4;
        s.sum += v;
        s.sumOfSquares += v * v;
        if (s.count == 0) {
            s.min = s.max = v;
        } else if (v < s.min) {
            s.min = v;
        } else if (v > s.max) {
            s.max = v;
        }
        ++s.count;
        // The histogram is counted by raw integer here and turned into the maps of ScanStatistics
        // only when statistics() is called, which keeps map work off nearly every recorded point.
        if (raw < NearLimit) {
            if (std::size_t(raw) >= m_nearCounts.size())
                m_nearCounts.resize(std::min<std::size_t>(std::size_t(NearLimit), std::size_t(raw) * 2 + 1));
            ++m_nearCounts[std::size_t(raw)];
        } else {
            ++m_farCounts[raw];
        }
        m_histogramStale = true;
    }
}

// Counts lines and points in a stream that arrives in pieces cut anywhere; `head`, `have` and
// `skip` carry a half-read message to the next call. For a "SEC1" message with a payload of 100
// bytes, 8 header bytes and then 16 of its section header are collected, the point count is read,
// and the other 84 bytes are skipped.
void Scan2DataWriteInterf::StreamCount::feed(const std::uint8_t *data, std::size_t n)
{
    // The message layout of docs/scan-data-stream.md: tag, payload length,
    // payload; a section's point count is at offset 12 of its payload.
    constexpr std::uint32_t MaxPayload = 16u << 20;
    constexpr std::size_t SectionHeader = 16;
    bytes += n;
    const auto le32 = [](const std::uint8_t *p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    while (n > 0 && !broken) {
        if (skip > 0) {
            const std::size_t step = std::size_t(std::min<std::uint64_t>(skip, n));
            skip -= step, data += step, n -= step;
            continue;
        }
        const bool section = have >= 8 && std::memcmp(head, "SEC1", 4) == 0;
        const std::uint32_t length = have >= 8 ? le32(head + 4) : 0;
        const std::size_t want = 8 + (section && length >= SectionHeader ? SectionHeader : 0);
        if (have < want) {
            const std::size_t step = std::min(want - have, n);
            std::memcpy(head + have, data, step);
            have += step, data += step, n -= step;
            if (have < want || want > 8)
                continue;
            // the message header is complete
            if (le32(head + 4) > MaxPayload) {
                broken = true;
                break;
            }
            if (std::memcmp(head, "SEC1", 4) == 0 && le32(head + 4) >= SectionHeader)
                continue; // its section header next
        }
        if (std::memcmp(head, "MIF", 3) == 0)
            ++lines;
        if (have == 8 + SectionHeader)
            points += le32(head + 8 + 12);
        // Section header bytes already collected belong to the payload and are taken off what is
        // left to skip.
        skip = le32(head + 4) - (have - 8);
        have = 0;
    }
}

void Scan2DataWriteInterf::resetStatistics()
{
    m_streamCount = StreamCount{};
    m_stats = ScanStatistics{};
    m_nearCounts.clear();
    m_farCounts.clear();
    m_histogramStale = false;
}

// Rebuilds both maps from the raw counts if points came in since the last call. Although const, it
// changes m_stats, so two threads must not call it at once.
const ScanStatistics &Scan2DataWriteInterf::statistics() const
{
    if (m_histogramStale) {
        m_stats.occurrences.clear();
        m_stats.distinct.clear();
        auto put = [&](std::int32_t raw, std::int32_t count) {
            // The same formula as in countDistances, so the smallest and largest keys equal min
            // and max exactly.
            const double v = raw * 1e-4;
            m_stats.occurrences[v] += count;
            m_stats.distinct.insert(v);
        };
        for (std::size_t raw = 1; raw < m_nearCounts.size(); ++raw)
            if (m_nearCounts[raw]) put(std::int32_t(raw), m_nearCounts[raw]);
        for (const auto &[raw, count] : m_farCounts) put(raw, count);
        m_histogramStale = false;
    }
    return m_stats;
}

std::string Scan2DataWriteInterf::infoText() const
{
    std::ostringstream o;
    // 17 significant digits bring a double back unchanged when the text is read.
    o.precision(17);
    // A streamed file's lines and points are those its stream holds.
    const bool stream = m_streamCount.bytes > 0;
    // Lines and points of the stream are added to those appended singly: 3 in the stream and 2
    // appended give lines=5. The distance limits below come from appended lines alone, and are
    // left out when none held a measurement.
    o << "completed=" << (m_completed ? 1 : 0) << "\nlines="
      << (stream ? m_streamCount.lines + m_writer.linesWritten() : m_writer.linesWritten())
      << "\npoints=" << (stream ? m_streamCount.points + m_stats.count : m_stats.count);
    if (m_stats.count) o << "\nminDistance=" << m_stats.min << "\nmaxDistance=" << m_stats.max;
    if (stream) o << "\nstreamBytes=" << m_streamCount.bytes;
    o << "\n";
    return o.str();
}

// Before the file is started there is nothing to write and the result is 0. The drain comes first
// because the text uses counters that the write-behind thread changes.
int Scan2DataWriteInterf::writeInfo(bool)
{
    if (!m_open) return 0; // close() wrote it
    if (!m_started) return 0;
    if (const int r = drain(); r != 0) return r;
    try {
        m_writer.writeInfo(infoText());
    } catch (const FileError &e) {
        return failed(e);
    }
    return 0;
}

// Finishes the file in a fixed order: queued blocks, held pictures, info text, closing the writer,
// and only then the rename, so the old scan is replaced by nothing less than a fully written file.
// The rename depends on these writes succeeding, not on m_completed, which is just noted in the
// info. The thread stays for the next recording.
int Scan2DataWriteInterf::close()
{
    if (!m_open) return FileCode::InvalidArgument;
    // what is still on its way goes first (a failed write makes the info refused below)
    drain();
    // Cleared before the writes, so after a failure a second close(), also the destructor's, does
    // not run them again.
    m_open = false;
    {
        std::lock_guard lock(m_spanMutex);
        m_spansClosed = true;
    }
    const std::string target = m_path.toUtf8();
    // A replacement that did not complete goes; the old scan stays.
    auto dropReplacement = [&] {
        if (!m_replace) return;
        std::error_code ec;
        std::filesystem::remove(m_writePath, ec);
    };
    try {
        if (!m_started) {
            // an empty scan still gets a header, so the file is readable
            if (m_header.pointsPerLine == 0) m_header.pointsPerLine = 1;
            m_header.fields = FieldDistance | FieldIntensity;
            m_writer.open(m_writePath, m_header, KvsWriter::Options{false, true, 0, target});
            m_started = true;
        }
        for (const KvsPicture &p : m_heldPictures)
            m_writer.writePicture(p);
        m_heldPictures.clear();
        m_writer.writeInfo(infoText());
        m_writer.close();
    } catch (const FileError &e) {
        try {
            m_writer.close();
        } catch (const FileError &) {
            // the first error is the one to report
        }
        dropReplacement();
        return failed(e);
    }
    if (m_replace) {
        if (::rename(m_writePath.c_str(), target.c_str()) != 0) {
            // Saved before the removal, which may change errno.
            const int e = errno;
            dropReplacement();
            m_error = "Scan file \"" + target + "\" cannot be replaced: " + std::strerror(e);
            return FileCode::WriteFailed;
        }
        syncParentDirectory(target);
    }
    return 0;
}

} // namespace Zyv4m8p0i23502t0
