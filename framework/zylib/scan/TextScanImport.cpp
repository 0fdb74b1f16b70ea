#include <zylib/scan/TextScanImport.h>

#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zyv4m8p0i23502t0 {

namespace {

// A read-only map of a whole file; empty files map to nothing. The file
// stays open: the bulk of it is read with pread (see Source).
struct MappedFile {
    const char *data = nullptr;
    std::size_t size = 0;
    void *map = nullptr;
    int fd = -1;
    explicit MappedFile(const std::string &path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be opened: " + std::strerror(err));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" is not a regular file");
        }
        size = std::size_t(st.st_size);
        if (size) {
            map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED) {
                const int err = errno;
                ::close(fd);
                throw FileError(FileCode::CannotOpenRead, "File \"" + path + "\" cannot be mapped: " + std::strerror(err));
            }
            ::madvise(map, size, MADV_WILLNEED); // read on every core at once
            data = static_cast<const char *>(map);
        }
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile()
    {
        if (map) ::munmap(map, size);
        ::close(fd);
    }
};

// Where the bulk passes get a stretch's bytes. Touching a mapped page the
// first time costs page-table work that on virtual machines is several times
// a copy out of the page cache (1.6 GB: 3.4 s of processor time mapped, 1.1 s
// read into a reused buffer), so a file is read with pread into a buffer of
// each thread; text given in memory is used as it is.
class Source {
public:
    Source(const char *data, int fd, const std::string &name) : data_(data), fd_(fd), name_(name) {}

    // The bytes of [b, e), pointers into the text: the text itself or a copy.
    const char *bytes(const char *b, const char *e) const
    {
        if (fd_ < 0 || b >= e) return b;
        thread_local std::vector<char> buffer;
        const std::size_t n = std::size_t(e - b);
        if (buffer.size() < n) buffer.resize(n);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, buffer.data() + got, n - got, off_t(b - data_) + off_t(got));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) throw FileError(FileCode::CannotOpenRead, "File \"" + name_ + "\" became shorter while it was read");
            if (r < 0) {
                const int err = errno;
                throw FileError(FileCode::CannotOpenRead, "File \"" + name_ + "\" cannot be read: " + std::strerror(err));
            }
            got += std::size_t(r);
        }
        return buffer.data();
    }

private:
    const char *data_;
    int fd_;
    const std::string &name_;
};

bool isSep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ';'; }

// Splits the text into lines and numbers; never reads past the end. Reads
// the heads of the files (PTX headers, what comes before the first point)
// line by line; the points themselves are read in blocks (below).
class TextCursor {
public:
    TextCursor(const char *d, std::size_t n, const std::string &name) : p_(d), end_(d + n), name_(name) {}

    std::uint64_t lineNo() const { return line_; }
    const char *pos() const { return p_; }
    std::size_t offset(const char *base) const { return std::size_t(p_ - base); }
    // Goes on at `p`, the line after line `lineNo`.
    void seek(const char *p, std::uint64_t lineNo)
    {
        p_ = p;
        line_ = lineNo;
    }

    // Next line's values; false at the end. text = false when a token is not a number.
    bool next(double *vals, int maxVals, int &count, bool &text, bool skipComments)
    {
        for (;;) {
            if (p_ >= end_) return false;
            const char *e = static_cast<const char *>(std::memchr(p_, '\n', std::size_t(end_ - p_)));
            const char *lineEnd = e ? e : end_;
            const char *s = p_;
            p_ = e ? e + 1 : end_;
            ++line_;
            count = 0;
            text = false;
            const char *q = s;
            while (q < lineEnd && isSep(*q)) ++q;
            if (q == lineEnd) continue; // blank line
            if (skipComments && (*q == '#' || (lineEnd - q >= 2 && q[0] == '/' && q[1] == '/'))) continue;
            while (q < lineEnd) {
                double v = 0;
                const auto r = std::from_chars(q, lineEnd, v);
                if (r.ec != std::errc() || (r.ptr < lineEnd && !isSep(*r.ptr)) || !std::isfinite(v)) {
                    text = true;
                    return true;
                }
                if (count < maxVals) vals[count] = v;
                ++count;
                q = r.ptr;
                while (q < lineEnd && isSep(*q)) ++q;
            }
            return true;
        }
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw FileError(FileCode::BadFormat, "File \"" + name_ + "\", line " + std::to_string(line_) + ": " + what);
    }

private:
    const char *p_;
    const char *end_;
    std::string name_;
    std::uint64_t line_ = 0;
};

[[noreturn]] void failAt(const std::string &name, std::uint64_t line, const std::string &what)
{
    throw FileError(FileCode::BadFormat, "File \"" + name + "\", line " + std::to_string(line) + ": " + what);
}

std::uint8_t toByte(double v) { return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v))); }

// PTS intensities run from -2048 to 2047.
std::uint16_t ptsIntensityToValue(double v)
{
    const double c = std::clamp(v, -2048.0, 2047.0);
    return std::uint16_t(std::lround((c + 2048.0) * 65535.0 / 4095.0));
}

// The workers run as batch work at the program's own priority (SCHED_BATCH,
// same nice): beside other busy programs they keep a full share of the
// cores (at nice 5 eight busy loops left them a quarter of the machine),
// while a woken thread of the ordinary kind, the user-interface thread that
// waits and reports, is not held behind them.
void becomeBatchWorker()
{
    sched_param none{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none); // advice: without it the work is the same
}

// Runs the blocks of a read on every core while the calling thread reports
// the progress: a false from it stops the workers within a few thousand
// lines, and the read ends with FileCode::Cancelled.
class BlockRunner {
public:
    BlockRunner(const std::string &name, const ProgressFn &progress, std::uint64_t total, std::uint64_t memoryBound)
        : name_(name), progress_(progress), total_(total), bound_(memoryBound ? memoryBound : importMemoryBound())
    {
    }

    // Takes `bytes` more of the import's memory bound; refused beyond it.
    void hold(std::uint64_t bytes)
    {
        held_ += bytes;
        requireImportMemory("File \"" + name_ + "\"", held_, bound_);
    }

    const std::atomic<bool> &halt() const { return halt_; }
    void addDone(std::uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }

    // Reports `offset` bytes done from the calling thread.
    void progressAt(std::uint64_t offset)
    {
        done_ = offset;
        report();
        throwIfCancelled();
    }

    // fn(i) for every i below n, on as many threads as there are cores.
    template <class Fn> void run(std::size_t n, Fn &&fn)
    {
        const std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), n);
        if (threads <= 1) {
            for (std::size_t i = 0; i < n && !halt_; ++i) {
                fn(i);
                report();
            }
            throwIfCancelled();
            return;
        }
        std::atomic<std::size_t> next{0};
        std::mutex mu;
        std::condition_variable cv;
        std::size_t running = 0;
        std::exception_ptr error;
        auto work = [&] {
            becomeBatchWorker();
            try {
                for (std::size_t i; !halt_.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) fn(i);
            } catch (...) {
                std::lock_guard lk(mu);
                if (!error) error = std::current_exception();
                halt_ = true;
            }
            std::lock_guard lk(mu);
            --running;
            cv.notify_all();
        };
        std::vector<std::thread> pool;
        pool.reserve(threads);
        auto joinAll = [&] {
            for (std::thread &t : pool) t.join();
        };
        try {
            for (std::size_t t = 0; t < threads; ++t) {
                {
                    std::lock_guard lk(mu);
                    ++running;
                }
                try {
                    pool.emplace_back(work);
                } catch (...) {
                    std::lock_guard lk(mu);
                    --running;
                    if (pool.empty()) throw;
                    break; // the threads there are do the work
                }
            }
            std::unique_lock lk(mu);
            while (running > 0) {
                cv.wait_for(lk, std::chrono::milliseconds(20));
                if (running == 0) break;
                lk.unlock();
                report();
                lk.lock();
            }
        } catch (...) {
            halt_ = true;
            joinAll();
            throw;
        }
        joinAll();
        if (error) std::rethrow_exception(error);
        report();
        throwIfCancelled();
    }

private:
    void report()
    {
        if (progress_ && !cancelled_ && !progress_(done_.load(std::memory_order_relaxed), total_)) {
            cancelled_ = true;
            halt_ = true;
        }
    }
    void throwIfCancelled() const
    {
        if (cancelled_) throw FileError(FileCode::Cancelled, "Reading \"" + name_ + "\" was cancelled");
    }

    const std::string &name_;
    const ProgressFn &progress_;
    const std::uint64_t total_;
    const std::uint64_t bound_;
    std::uint64_t held_ = 0;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> halt_{false};
    bool cancelled_ = false;
};

// Blocks of about a megabyte, each ending at a line end: enough of them for
// every core, small enough that a cancel or a progress step is never far.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// A stretch of text starting at a line start.
struct Block {
    const char *b = nullptr, *e = nullptr;
    std::uint64_t firstLine = 0; // number of its first line in the file
    std::uint64_t lines = 0;     // its lines, blank ones too
    std::uint64_t content = 0;   // its lines holding more than separators (or a bound of them)
};

// Counts the lines of [b, e) and those holding more than separators, up to
// and with the `upTo`th of those; answers where it stopped.
const char *countLines(const char *b, const char *e, std::uint64_t upTo, std::uint64_t &lines, std::uint64_t &content)
{
    lines = content = 0;
    const char *p = b;
    while (p < e && content < upTo) {
        const char *q = p;
        while (q < e && isSep(*q)) ++q;
        if (q < e && *q != '\n') ++content;
        const char *nl = q < e ? static_cast<const char *>(std::memchr(q, '\n', std::size_t(e - q))) : nullptr;
        ++lines;
        p = nl ? nl + 1 : e;
    }
    return p;
}

bool blankLine(const char *p, const char *e)
{
    while (p < e && isSep(*p)) ++p;
    return p == e || *p == '\n';
}

// countLines for a whole block, sixteen bytes at a time: only a line that
// starts with a separator or a line end can be blank, so only those are
// looked at one by one.
void countBlock(const char *b, const char *e, std::uint64_t &lines, std::uint64_t &content)
{
    lines = content = 0;
    if (b >= e) return;
    std::uint64_t newlines = 0, blank = blankLine(b, e) ? 1 : 0;
    auto lineAt = [&](const char *s) { // s starts a line (a line end is before it)
        if (s < e && blankLine(s, e)) ++blank;
    };
    const char *p = b;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n'), sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  cr = _mm_set1_epi8('\r'), comma = _mm_set1_epi8(','), semi = _mm_set1_epi8(';');
    for (; e - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)));
        if (!m) continue;
        for (unsigned t = m; t; t &= t - 1) ++newlines;
        const __m128i seps = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, sp), _mm_cmpeq_epi8(x, tab)),
                                          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, comma)),
                                                       _mm_or_si128(_mm_cmpeq_epi8(x, semi), _mm_cmpeq_epi8(x, nl))));
        // lines starting inside these sixteen bytes with a separator or a line end
        for (unsigned starts = (m << 1) & unsigned(_mm_movemask_epi8(seps)) & 0xFFFFu; starts; starts &= starts - 1)
            lineAt(p + __builtin_ctz(starts));
        if (m & 0x8000u) lineAt(p + 16); // the line after the last byte
    }
#endif
    for (; p < e; ++p)
        if (*p == '\n') {
            ++newlines;
            lineAt(p + 1);
        }
    lines = newlines + (e[-1] != '\n' ? 1 : 0);
    content = lines - blank;
}

// The lines of [b, e): its line ends, and one more for an unended last line.
std::uint64_t countNewlines(const char *b, const char *e)
{
    if (b >= e) return 0;
    std::uint64_t n = e[-1] != '\n' ? 1 : 0;
    const char *p = b;
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    while (e - p >= 16) {
        __m128i acc = _mm_setzero_si128(); // up to 255 per byte
        for (int k = 0; k < 255 && e - p >= 16; ++k, p += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl));
        const __m128i sum = _mm_sad_epu8(acc, _mm_setzero_si128());
        n += std::uint64_t(_mm_cvtsi128_si64(sum)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
    }
#endif
    for (; p < e; ++p) n += *p == '\n' ? 1 : 0;
    return n;
}

// [b, e) cut into blocks at line ends, their lines counted on every core.
// `exact`: the lines holding more than separators are counted as such;
// otherwise every line counts as one (a bound for lists of points).
std::vector<Block> splitBlocks(const Source &src, const char *b, const char *e, std::uint64_t firstLine,
                               BlockRunner &run, bool exact)
{
    std::vector<Block> blocks;
    for (const char *p = b; p < e;) {
        const char *q = p + std::min(kBlockBytes, std::size_t(e - p));
        if (q < e) {
            const char *nl = static_cast<const char *>(std::memchr(q - 1, '\n', std::size_t(e - (q - 1))));
            q = nl ? nl + 1 : e;
        }
        Block k;
        k.b = p;
        k.e = q;
        blocks.push_back(k);
        p = q;
    }
    run.run(blocks.size(), [&](std::size_t i) {
        const char *t = src.bytes(blocks[i].b, blocks[i].e), *te = t + (blocks[i].e - blocks[i].b);
        if (exact) countBlock(t, te, blocks[i].lines, blocks[i].content);
        else blocks[i].lines = blocks[i].content = countNewlines(t, te);
    });
    for (Block &k : blocks) {
        k.firstLine = firstLine;
        firstLine += k.lines;
    }
    return blocks;
}

enum class Layout { Xyz, Pts, Ptx };

// Where the points of a stretch go: arrays from the stretch's first point
// on (null: not kept; all null: the stretch is only checked).
struct Sink {
    float *xyz = nullptr;
    std::uint16_t *inten = nullptr;
    std::uint8_t *color = nullptr;
    std::array<double, 3> origin{0, 0, 0}; // subtracted in double before the float is taken
};

// A point of the file as it is kept: relative to the scan's origin, the
// difference taken in double. "0 0 0" stays no point (a PTX's empty cell);
// a point that falls on the origin is kept a hair off zero along an axis
// the origin moves, which adds nothing in double once it is added back.
inline void storePoint(float *d, const double *v, const std::array<double, 3> &o)
{
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
        d[0] = d[1] = d[2] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) d[k] = float(v[k] - o[k]);
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) d[o[0] != 0 ? 0 : o[1] != 0 ? 1 : 2] = std::numeric_limits<float>::min();
}

struct Parsed {
    std::uint64_t points = 0;
    bool intensity = false, color = false;
    std::uint64_t errorLine = 0; // the first bad line; 0: none
    std::string error;
};

// A number "[-]digits[.digits]" of at most 15 digits, read fast: its digits
// and the power of ten it is divided by are both exact doubles, so the one
// rounding of the division gives what std::from_chars gives. Null for
// anything else (from_chars reads or refuses it).
inline const char *quickDecimal(const char *p, const char *e, double &v)
{
    static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *q = p;
    const bool negative = q < e && *q == '-';
    if (negative) ++q;
    std::uint64_t m = 0;
    const char *first = q;
    while (q < e && unsigned(*q - '0') < 10u && q - first < 16) m = m * 10 + unsigned(*q++ - '0');
    std::ptrdiff_t digits = q - first, fraction = 0;
    if (digits == 0) return nullptr;
    if (q < e && *q == '.') {
        const char *f = ++q;
        while (q < e && unsigned(*q - '0') < 10u && digits + (q - f) < 16) m = m * 10 + unsigned(*q++ - '0');
        fraction = q - f;
        digits += fraction;
        if (fraction == 0) return nullptr;
    }
    if (digits > 15 || (q < e && *q != '\n' && !isSep(*q))) return nullptr;
    const double x = fraction ? double(m) / kPow10[fraction] : double(m);
    v = negative ? -x : x;
    return q;
}

// The point lines of [b, e), whose first line is number `line`: each point
// is stored at the next place of `out`. Stops at the first bad line.
Parsed parseLines(const char *b, const char *e, std::uint64_t line, Layout layout, int columns, const Sink &out,
                  const std::atomic<bool> &halt)
{
    Parsed res;
    double v[8];
    std::uint32_t sinceCheck = 0;
    for (const char *p = b; p < e; ++line) {
        if (++sinceCheck == 4096) {
            sinceCheck = 0;
            if (halt.load(std::memory_order_relaxed)) break;
        }
        const char *q = p;
        while (q < e && isSep(*q)) ++q;
        if (q == e || *q == '\n') { // blank line
            p = q < e ? q + 1 : e;
            continue;
        }
        if (layout == Layout::Xyz && (*q == '#' || (*q == '/' && e - q >= 2 && q[1] == '/'))) {
            const char *nl = static_cast<const char *>(std::memchr(q, '\n', std::size_t(e - q)));
            p = nl ? nl + 1 : e;
            continue;
        }
        int n = 0;
        bool text = false;
        for (;;) {
            double x = 0;
            const char *next = quickDecimal(q, e, x);
            if (!next) {
                const auto r = std::from_chars(q, e, x);
                if (r.ec != std::errc() || (r.ptr < e && *r.ptr != '\n' && !isSep(*r.ptr)) || !std::isfinite(x)) {
                    text = true;
                    break;
                }
                next = r.ptr;
            }
            if (n < 8) v[n] = x;
            ++n;
            q = next;
            while (q < e && isSep(*q)) ++q;
            if (q == e || *q == '\n') break;
        }
        if (layout == Layout::Ptx) {
            if (text || (n != 3 && n != 4 && n != 7)) res.error = "a point needs 3, 4 or 7 numbers";
        } else if (text) {
            res.error = "expected numbers";
        } else if (n != 3 && n != 4 && n != 6 && n != 7) {
            res.error = "a point needs 3, 4, 6 or 7 numbers";
        } else if (n != columns) {
            res.error = "expected " + std::to_string(columns) + " numbers as in the first point";
        }
        if (!res.error.empty()) {
            res.errorLine = line;
            return res;
        }
        const std::uint64_t i = res.points++;
        if (out.xyz) storePoint(out.xyz + 3 * i, v, out.origin);
        if (n == 4 || n == 7) {
            res.intensity = true;
            if (out.inten)
                out.inten[i] = layout == Layout::Pts ? ptsIntensityToValue(v[3]) : textIntensityToValue(v[3]);
        }
        if (n >= 6) {
            res.color = true;
            const double *c = n == 7 ? v + 4 : v + 3;
            if (out.color)
                for (int k = 0; k < 3; ++k) out.color[3 * i + std::uint64_t(k)] = toByte(c[k]);
        }
        p = q < e ? q + 1 : e;
    }
    return res;
}

// A stretch of point lines and its place among the points.
struct Piece {
    const char *b = nullptr, *e = nullptr;
    std::uint64_t firstLine = 0;
    std::uint64_t content = 0; // lines holding more than separators: at most that many points
    std::uint64_t first = 0;   // index of its first point
};

// Parses the pieces on every core into `set` (null: only checks them);
// the first bad line in file order is thrown.
std::vector<Parsed> parsePieces(const Source &src, std::vector<Piece> &pieces, Layout layout, int columns,
                                PointSet *set, BlockRunner &run, const std::string &name,
                                const std::array<double, 3> &origin = {0, 0, 0})
{
    std::uint64_t at = 0;
    for (Piece &p : pieces) {
        p.first = at;
        at += p.content;
    }
    float *xyz = set ? set->xyz(0) : nullptr;
    std::uint16_t *inten = set ? set->intensity(0) : nullptr;
    std::uint8_t *color = set ? set->color(0) : nullptr;
    std::vector<Parsed> parsed(pieces.size());
    std::atomic<std::size_t> firstBad{pieces.size()};
    run.run(pieces.size(), [&](std::size_t i) {
        if (i > firstBad.load(std::memory_order_relaxed)) return; // an earlier line is bad already
        const Piece &p = pieces[i];
        Sink s;
        s.origin = origin;
        if (xyz) s.xyz = xyz + 3 * p.first;
        if (inten) s.inten = inten + p.first;
        if (color) s.color = color + 3 * p.first;
        const char *t = src.bytes(p.b, p.e);
        parsed[i] = parseLines(t, t + (p.e - p.b), p.firstLine, layout, columns, s, run.halt());
        if (parsed[i].errorLine) {
            std::size_t bad = firstBad.load();
            while (i < bad && !firstBad.compare_exchange_weak(bad, i)) {
            }
        }
        run.addDone(std::uint64_t(p.e - p.b));
    });
    for (const Parsed &p : parsed)
        if (p.errorLine) failAt(name, p.errorLine, p.error);
    return parsed;
}

// The grid of a list of points: lines of kXyzPointsPerLine points.
std::pair<std::uint32_t, std::uint32_t> listGrid(std::uint64_t points, const std::string &name)
{
    const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(points, kXyzPointsPerLine));
    const std::uint64_t cols = (points + rows - 1) / rows;
    if (cols > 0xFFFFFFFFu) throw FileError(FileCode::NoMemory, "File \"" + name + "\" has too many points");
    return {std::uint32_t(cols), rows};
}

// Line records of a grid whose first `points` cells hold the points.
void finishGrid(PointSet &set, std::uint64_t points)
{
    const std::uint32_t cols = std::uint32_t(set.sizeCols()), rows = std::uint32_t(set.sizeRows());
    for (std::uint32_t c = 0; c < cols; ++c) {
        LineRecord &l = set.lineRecord(c);
        l.lineNumber = std::int32_t(c);
        const std::uint64_t first = std::uint64_t(c) * rows;
        l.count = std::uint32_t(first >= points ? 0 : std::min<std::uint64_t>(rows, points - first));
    }
    set.validateData(true);
}

// The point lines from `b` (line number `line`) to the end of the text as
// one list scan. Parsed on every core straight into the scan's arrays, each
// block at the place its line count gives; blocks with comments or blank
// lines leave gaps that are closed in file order afterwards. `claimed`: the
// count a PTS file starts with, which the points must match.
ImportedScan readList(const Source &src, const char *data, std::size_t size, const char *b, std::uint64_t line,
                      Layout layout, int columns, BlockRunner &run, const std::string &name,
                      const std::uint64_t *claimed, const std::array<double, 3> &origin)
{
    std::vector<Block> blocks = splitBlocks(src, b, data + size, line, run, false);
    std::vector<Piece> pieces;
    std::uint64_t upper = 0;
    for (const Block &k : blocks) {
        Piece p;
        p.b = k.b;
        p.e = k.e;
        p.firstLine = k.firstLine;
        p.content = k.content;
        pieces.push_back(p);
        upper += k.content;
    }
    const std::uint64_t lastLine = blocks.empty() ? line - 1 : blocks.back().firstLine + blocks.back().lines - 1;
    if (upper == 0) {
        if (claimed && *claimed > 0) failAt(name, lastLine, "the file ends after 0 of " + std::to_string(*claimed) + " points");
        throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
    }
    std::uint32_t fields = FieldXYZ;
    if (columns == 4 || columns == 7) fields |= FieldIntensity;
    if (columns >= 6) fields |= FieldColor;
    const auto [cols, rows] = listGrid(upper, name);
    run.hold(PointSet::memoryFor(cols, rows, fields));
    auto set = std::make_unique<PointSet>();
    set->allocate(cols, rows, fields, true);
    const std::vector<Parsed> parsed = parsePieces(src, pieces, layout, columns, set.get(), run, name, origin);

    std::uint64_t points = 0;
    for (const Parsed &p : parsed) points += p.points;
    if (claimed && points != *claimed) {
        if (points < *claimed)
            failAt(name, lastLine,
                   "the file ends after " + std::to_string(points) + " of " + std::to_string(*claimed) + " points");
        // the line of the first point past the count
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (before + parsed[i].points > *claimed) {
                std::uint64_t lines = 0, content = 0;
                countLines(pieces[i].b, pieces[i].e, *claimed - before + 1, lines, content);
                failAt(name, pieces[i].firstLine + lines - 1,
                       "more points than the " + std::to_string(*claimed) + " the file starts with");
            }
            before += parsed[i].points;
        }
    }

    // close the gaps, in file order
    float *xyz = set->xyz(0);
    std::uint16_t *inten = set->intensity(0);
    std::uint8_t *color = set->color(0);
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::uint64_t from = pieces[i].first, n = parsed[i].points;
        if (from != at && n) {
            std::memmove(xyz + 3 * at, xyz + 3 * from, std::size_t(n) * 12);
            if (inten) std::memmove(inten + at, inten + from, std::size_t(n) * 2);
            if (color) std::memmove(color + 3 * at, color + 3 * from, std::size_t(n) * 3);
        }
        at += n;
    }
    const auto [c2, r2] = listGrid(points, name);
    if (c2 == cols && r2 == rows) {
        const std::uint64_t cells = std::uint64_t(cols) * rows;
        std::memset(xyz + 3 * points, 0, std::size_t(cells - points) * 12);
        if (inten) std::memset(inten + points, 0, std::size_t(cells - points) * 2);
        if (color) std::memset(color + 3 * points, 0, std::size_t(cells - points) * 3);
    } else {
        // far fewer points than lines (comments): a grid of their own size
        auto fit = std::make_unique<PointSet>();
        fit->allocate(c2, r2, fields, true);
        std::memcpy(fit->xyz(0), xyz, std::size_t(points) * 12);
        if (inten) std::memcpy(fit->intensity(0), inten, std::size_t(points) * 2);
        if (color) std::memcpy(fit->color(0), color, std::size_t(points) * 3);
        set = std::move(fit);
    }
    finishGrid(*set, points);
    ImportedScan scan;
    scan.points = std::move(set);
    std::copy(origin.begin(), origin.end(), scan.pose.begin() + 12);
    return scan;
}

// The next `k` lines holding more than separators from `from` (whose line
// is number `fromLine`), as pieces along the blocks; fewer at the end of
// the text.
struct Region {
    std::vector<Piece> pieces;
    std::uint64_t found = 0;
    const char *end = nullptr;
    std::uint64_t lastLine = 0; // number of the last line taken
};

Region locate(const std::vector<Block> &blocks, const char *from, std::uint64_t fromLine, std::uint64_t k)
{
    Region r;
    r.end = from;
    r.lastLine = fromLine - 1;
    auto it = std::upper_bound(blocks.begin(), blocks.end(), from, [](const char *p, const Block &b) { return p < b.b; });
    if (it == blocks.begin()) return r;
    std::size_t i = std::size_t(it - blocks.begin()) - 1;
    if (from >= blocks[i].e) return r; // the end of the text
    std::uint64_t lines = 0, content = 0;
    const char *stop = countLines(from, blocks[i].e, k, lines, content);
    r.pieces.push_back({from, stop, fromLine, content, 0});
    r.found = content;
    r.end = stop;
    r.lastLine = fromLine + lines - 1;
    for (++i; r.found < k && i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        if (b.content <= k - r.found) {
            r.pieces.push_back({b.b, b.e, b.firstLine, b.content, 0});
            r.found += b.content;
            r.end = b.e;
            r.lastLine = b.firstLine + b.lines - 1;
            continue;
        }
        stop = countLines(b.b, b.e, k - r.found, lines, content);
        r.pieces.push_back({b.b, stop, b.firstLine, content, 0});
        r.found += content;
        r.end = stop;
        r.lastLine = b.firstLine + lines - 1;
    }
    return r;
}

} // namespace

std::array<double, 3> localOriginFor(const double *p)
{
    std::array<double, 3> o{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const double km = std::round(p[k] / kLocalOriginStep);
        if (std::isfinite(km)) o[std::size_t(k)] = km * kLocalOriginStep;
    }
    return o;
}

ImportedScan importedScanFromPoints(std::vector<float> xyz, std::vector<std::uint8_t> rgb, const std::string &name)
{
    const std::size_t n = xyz.size() / 3;
    if (n == 0) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
    const bool hasColor = rgb.size() == n * 3;
    const auto [cols, rows] = listGrid(n, name);
    auto set = std::make_unique<PointSet>();
    set->allocate(cols, rows, FieldXYZ | (hasColor ? std::uint32_t(FieldColor) : 0u), true);
    std::memcpy(set->xyz(0), xyz.data(), n * 12);
    if (hasColor) std::memcpy(set->color(0), rgb.data(), n * 3);
    finishGrid(*set, n);
    ImportedScan scan;
    scan.points = std::move(set);
    return scan;
}

std::uint16_t textIntensityToValue(double v)
{
    if (v >= 0 && v <= 1) return std::uint16_t(std::lround(v * 65535.0));
    if (v <= 0) return 0;
    if (v >= 65535) return 65535;
    return std::uint16_t(std::lround(v));
}

// How far a PTX scan's first measured cell is looked for (lines).
static constexpr std::uint64_t kOriginSearchLines = 1u << 20;

static std::vector<ImportedScan> readPtxText(const Source &src, const char *data, std::size_t size, const std::string &name,
                                      const ProgressFn &progress, std::uint64_t memoryBound)
{
    BlockRunner run(name, progress, size, memoryBound);
    const std::vector<Block> blocks = splitBlocks(src, data, data + size, 1, run, true);
    std::vector<ImportedScan> scans;
    TextCursor cur(data, size, name);
    double v[8];
    int n = 0;
    bool text = false;
    auto need = [&](int count, const char *what) {
        if (!cur.next(v, 8, n, text, false)) cur.fail(std::string("file ends before the ") + what);
        if (text || n != count) cur.fail(std::string("expected ") + std::to_string(count) + " numbers for the " + what);
    };
    const std::uint64_t lastLine = blocks.empty() ? 0 : blocks.back().firstLine + blocks.back().lines - 1;
    for (;;) {
        if (!cur.next(v, 8, n, text, false)) break; // end of file: no further scan
        if (text || n != 1 || v[0] < 0 || v[0] != std::floor(v[0])) cur.fail("expected the column count of a scan");
        const double colsD = v[0];
        need(1, "row count");
        if (v[0] < 0 || v[0] != std::floor(v[0])) cur.fail("expected the row count of a scan");
        const double rowsD = v[0];
        if (colsD > Kvs::kMaxPointsPerLine || rowsD > Kvs::kMaxPointsPerLine || colsD * rowsD > 4294967295.0)
            cur.fail("grid size out of range");
        const auto cols = std::uint32_t(colsD), rows = std::uint32_t(rowsD);

        ImportedScan scan;
        need(3, "scanner position");
        std::copy(v, v + 3, scan.scannerPosition.begin());
        for (int k = 0; k < 3; ++k) {
            need(3, "scanner axes");
            std::copy(v, v + 3, scan.scannerAxes.begin() + 3 * k);
        }
        for (int k = 0; k < 4; ++k) {
            need(4, "transformation matrix");
            std::copy(v, v + 4, scan.pose.begin() + 4 * k);
        }

        const std::uint64_t total = std::uint64_t(cols) * rows;
        if (total == 0) continue; // an empty scan adds nothing
        // The grid is allocated only once the file holds that many lines:
        // memory grows with the file, never with what a header claims.
        Region r = locate(blocks, cur.pos(), cur.lineNo() + 1, total);
        if (r.found < total) {
            parsePieces(src, r.pieces, Layout::Ptx, 0, nullptr, run, name); // a bad line before the end tells first
            failAt(name, lastLine,
                   "scan " + std::to_string(scans.size() + 1) + " ends after " + std::to_string(r.found) + " of "
                       + std::to_string(total) + " points");
        }
        // The scan's local origin from its first measured cell (a scanner's
        // own frame keeps the origin 0); the pose takes it over.
        std::array<double, 3> origin{0, 0, 0};
        {
            TextCursor first = cur;
            for (std::uint64_t k = 0; k < std::min<std::uint64_t>(total, kOriginSearchLines); ++k) {
                if (!first.next(v, 8, n, text, false) || text || n < 3) break;
                if (v[0] != 0 || v[1] != 0 || v[2] != 0) {
                    origin = localOriginFor(v);
                    break;
                }
            }
        }
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                scan.pose[std::size_t(12 + j)] += origin[std::size_t(i)] * scan.pose[std::size_t(4 * i + j)];
        run.hold(PointSet::memoryFor(cols, rows, FieldXYZ | FieldIntensity | FieldColor));
        auto set = std::make_unique<PointSet>();
        set->allocate(cols, rows, FieldXYZ | FieldIntensity | FieldColor, true);
        bool intensity = false, color = false;
        for (const Parsed &p : parsePieces(src, r.pieces, Layout::Ptx, 0, set.get(), run, name, origin)) {
            intensity = intensity || p.intensity;
            color = color || p.color;
        }
        set->dropFields((intensity ? 0u : std::uint32_t(FieldIntensity)) | (color ? 0u : std::uint32_t(FieldColor)));
        finishGrid(*set, total);
        scan.points = std::move(set);
        scans.push_back(std::move(scan));
        cur.seek(r.end, r.lastLine);
        run.progressAt(cur.offset(data));
    }
    if (scans.empty())
        throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no scan");
    run.progressAt(size);
    return scans;
}

std::vector<ImportedScan> readPtxMemory(const char *data, std::size_t size, const std::string &name,
                                        const ProgressFn &progress, std::uint64_t memoryBound)
{
    return readPtxText(Source(data, -1, name), data, size, name, progress, memoryBound);
}

std::vector<ImportedScan> readPtx(const std::string &path, const ProgressFn &progress, std::uint64_t memoryBound)
{
    MappedFile f(path);
    return readPtxText(Source(f.data, f.fd, path), f.data, f.size, path, progress, memoryBound);
}

static ImportedScan readXyzText(const Source &src, const char *data, std::size_t size, const std::string &name,
                         const ProgressFn &progress, std::uint64_t memoryBound)
{
    BlockRunner run(name, progress, size, memoryBound);
    TextCursor cur(data, size, name);
    double v[8];
    int n = 0;
    bool text = false;
    std::uint64_t lines = 0;
    // the first point gives the layout; header text before it is skipped
    for (;;) {
        const char *at = cur.pos();
        const std::uint64_t line = cur.lineNo() + 1;
        if (!cur.next(v, 8, n, text, true)) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
        if (text) {
            if ((++lines & 0xFFFF) == 0) run.progressAt(cur.offset(data));
            continue;
        }
        if (n != 3 && n != 4 && n != 6 && n != 7) cur.fail("a point needs 3, 4, 6 or 7 numbers");
        ImportedScan scan = readList(src, data, size, at, line, Layout::Xyz, n, run, name, nullptr, localOriginFor(v));
        run.progressAt(size);
        return scan;
    }
}

ImportedScan readXyzMemory(const char *data, std::size_t size, const std::string &name, const ProgressFn &progress,
                           std::uint64_t memoryBound)
{
    return readXyzText(Source(data, -1, name), data, size, name, progress, memoryBound);
}

ImportedScan readXyz(const std::string &path, const ProgressFn &progress, std::uint64_t memoryBound)
{
    MappedFile f(path);
    return readXyzText(Source(f.data, f.fd, path), f.data, f.size, path, progress, memoryBound);
}

static ImportedScan readPtsText(const Source &src, const char *data, std::size_t size, const std::string &name,
                         const ProgressFn &progress, std::uint64_t memoryBound)
{
    BlockRunner run(name, progress, size, memoryBound);
    TextCursor cur(data, size, name);
    double v[8];
    int n = 0;
    bool text = false;
    const char *at = cur.pos();
    std::uint64_t line = 1;
    if (!cur.next(v, 8, n, text, false)) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
    std::uint64_t claimed = 0;
    const bool counted = !text && n == 1;
    if (counted) {
        if (v[0] < 0 || v[0] != std::floor(v[0]) || v[0] > 1e15) cur.fail("expected the point count");
        claimed = std::uint64_t(v[0]);
        at = cur.pos();
        line = cur.lineNo() + 1;
        // the first point gives the layout
        if (!cur.next(v, 8, n, text, false)) {
            if (claimed == 0) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no points");
            cur.fail("the file ends after 0 of " + std::to_string(claimed) + " points");
        }
    }
    if (text) cur.fail(counted ? "expected numbers" : "expected the point count");
    if (n != 3 && n != 4 && n != 6 && n != 7) cur.fail("a point needs 3, 4, 6 or 7 numbers");
    ImportedScan scan = readList(src, data, size, at, line, Layout::Pts, n, run, name, counted ? &claimed : nullptr,
                                 localOriginFor(v));
    run.progressAt(size);
    return scan;
}

ImportedScan readPtsMemory(const char *data, std::size_t size, const std::string &name, const ProgressFn &progress,
                           std::uint64_t memoryBound)
{
    return readPtsText(Source(data, -1, name), data, size, name, progress, memoryBound);
}

ImportedScan readPts(const std::string &path, const ProgressFn &progress, std::uint64_t memoryBound)
{
    MappedFile f(path);
    return readPtsText(Source(f.data, f.fd, path), f.data, f.size, path, progress, memoryBound);
}

std::vector<SurveyedPoint> readSurveyedPointsMemory(const char *data, std::size_t size, const std::string &name)
{
    std::vector<SurveyedPoint> points;
    std::size_t pos = 0;
    std::uint64_t lineNo = 0;
    while (pos < size) {
        std::size_t eol = pos;
        while (eol < size && data[eol] != '\n') ++eol;
        std::string_view line(data + pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (lineNo == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // ";" lines may write decimal commas; else "," separates; else blanks
        const char *seps = line.find(';') != std::string_view::npos   ? ";"
                           : line.find(',') != std::string_view::npos ? ","
                                                                      : " \t";
        const bool separated = seps[0] != ' ';
        const bool decimalComma = seps[0] == ';';
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        while (from <= line.size()) {
            std::size_t at = line.find_first_of(seps, from);
            if (at == std::string_view::npos) at = line.size();
            std::string_view f = line.substr(from, at - from);
            while (!f.empty() && (f.front() == ' ' || f.front() == '\t' || f.front() == '"')) f.remove_prefix(1);
            while (!f.empty() && (f.back() == ' ' || f.back() == '\t' || f.back() == '"')) f.remove_suffix(1);
            if (separated || !f.empty()) fields.push_back(f);
            from = at + 1;
        }
        auto number = [decimalComma](std::string_view f, double &v) {
            if (!f.empty() && f.front() == '+') f.remove_prefix(1);
            std::string t(f);
            if (decimalComma) std::replace(t.begin(), t.end(), ',', '.');
            const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
        };
        SurveyedPoint p;
        const bool ok = fields.size() >= 4 && number(fields[1], p.x) && number(fields[2], p.y) && number(fields[3], p.z);
        if (!ok) {
            if (points.empty()) continue; // a header line
            throw FileError(FileCode::BadFormat, "File \"" + name + "\", line " + std::to_string(lineNo)
                                                     + ": expected a name and three coordinates");
        }
        p.name = std::string(fields[0]);
        if (p.name.empty()) p.name = "Point " + std::to_string(lineNo);
        points.push_back(std::move(p));
    }
    if (points.empty()) throw FileError(FileCode::BadFormat, "File \"" + name + "\" holds no surveyed points");
    return points;
}

std::vector<SurveyedPoint> readSurveyedPoints(const std::string &path)
{
    MappedFile f(path);
    return readSurveyedPointsMemory(f.data, f.size, path);
}

} // namespace Zyv4m8p0i23502t0
