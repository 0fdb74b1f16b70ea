// Which points an export writes, and the ordered parallel pipeline that
// formats them. The formats themselves are in ExportFormats.cpp.
#include <zylib/storage/export/ExportFormats.h>

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/SafeFile.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zyv4m8p0i23502t0 {

namespace fs = std::filesystem;

namespace {

// The value k from 0 to 99 has its two characters at offset 2 * k, so 42 is copied from offset 84.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Exactly `n` digits of u (u < 10^n) at `at`, two at a time from the end
// (in 32 bits where the value allows: the division by 100 is cheaper).
template <class U> inline void putDigits(char *at, U u, int n)
{
    // Leading zeros are kept, which the decimals need: u = 7 with n = 3 first puts "07" at the
    // end, then '0' before it, giving "007".
    char *e = at + n;
    while (n >= 2) {
        e -= 2;
        std::memcpy(e, kDigitPairs + 2 * (u % 100), 2);
        u /= 100;
        n -= 2;
    }
    // An odd n leaves one leading place. By now u is below 10 because u < 10^n held at the start;
    // a larger u would give a character that is no digit.
    if (n) *--e = char('0' + u);
}
// The same for a number of digits known when compiling (the decimals).
template <int N> inline void putDigitsN(char *at, std::uint32_t u)
{
    // The recursion writes the last pair and leaves the rest to the call for N - 2. With N = 4 and
    // u = 123 it puts "23" at at + 2, then "01" at at. N = 0 writes nothing.
    if constexpr (N >= 2) {
        std::memcpy(at + N - 2, kDigitPairs + 2 * (u % 100), 2);
        putDigitsN<N - 2>(at, u / 100);
    } else if constexpr (N == 1) {
        *at = char('0' + u);
    }
}

// Indexed up to 19, the highest estimate digitCount makes for a 64 bit value; 10^19 still fits in
// 64 bits.
constexpr std::uint64_t kPow10u[] = {1u,
                                     10u,
                                     100u,
                                     1000u,
                                     10000u,
                                     100000u,
                                     1000000u,
                                     10000000u,
                                     100000000u,
                                     1000000000u,
                                     10000000000u,
                                     100000000000u,
                                     1000000000000u,
                                     10000000000000u,
                                     100000000000000u,
                                     1000000000000000u,
                                     10000000000000000u,
                                     100000000000000000u,
                                     1000000000000000000u,
                                     10000000000000000000u};
// One entry for each D from 0 to 9 that putFixed hands to putFixedFast. These powers are exact as
// doubles, so only the multiplication itself can round.
constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Digits of u: from its bit length, put right by one comparison.
inline int digitCount(std::uint64_t u)
{
    // 999 and 1000 both have 10 bits, so t is 3 for both. 999 is below 10^3 and gives 3 digits,
    // 1000 is not and gives 4. The | 1 never changes the number of digits, as it only makes an
    // even number odd.
    const std::uint64_t x = u | 1; // 0 has one digit too
    const int bits = 64 - std::countl_zero(x);
    const int t = (bits * 1233) >> 12; // about bits * log10(2)
    return t - (x < kPow10u[t]) + 1;
}

// The fast road for D decimals: the scaled value rounded as an integer. The
// product can be off by an ulp, which only matters next to a half: those
// (and large values, and NaN) return null for the exact road. The rounding
// is the processor's to nearest, taken only when the integer is less than
// half a unit away (so a rounding mode set elsewhere cannot change a digit).
template <int D> inline char *putFixedFast(char *at, double v)
{
    // Example with D = 4: -12.34567 scales to -123456.7 and rounds to n = -123457. Then u = 123457
    // splits into ip = 12 and the rest 3457, and the text is "-12.3457".
    const double scaled = v * kPow10[D];
    // The limit lies below 2^53, so n goes back to double without loss for the check that follows.
    // Written as a negated "less than", the test catches NaN and the infinities too.
    if (!(std::fabs(scaled) < 9e15)) return nullptr;
#if defined(__SSE2__)
    const std::int64_t n = _mm_cvtsd_si64(_mm_set_sd(scaled));
#else
    const std::int64_t n = std::int64_t(std::nearbyint(scaled));
#endif
    // A value next to a half is turned away here: 0.00005 with D = 4 scales to about 0.5, whose
    // distance to either neighbour is not below 0.499999. Nothing has been written to `at` yet, so
    // the exact road can start at the same place.
    if (!(std::fabs(scaled - double(n)) < 0.5 - 1e-6)) return nullptr;
    std::uint64_t u = n < 0 ? std::uint64_t(-n) : std::uint64_t(n);
    if (n < 0) *at++ = '-'; // n != 0 here: never "-0"
    const std::uint64_t ip = u / kPow10u[D];
    const int id = digitCount(ip);
    // id fits the value exactly, so the whole part gets no leading zeros, and 0 gives a single
    // "0".
    if (ip <= 0xffffffffu) putDigits(at, std::uint32_t(ip), id);
    else putDigits(at, ip, id);
    at += id;
    if constexpr (D > 0) {
        *at++ = '.';
        // The remainder is below 10^D, at most 999999999, so it fits in 32 bits. putDigitsN pads
        // it with zeros: 12.0034 keeps its "0034".
        putDigitsN<D>(at, std::uint32_t(u - ip * kPow10u[D]));
        at += D;
    }
    return at;
}

char *putFixedExact(char *at, double v, int decimals)
{
    // The text is made here first because the sign may have to be dropped before anything reaches
    // `at`.
    char buf[kFixedRoom];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    const char *b = buf;
    // Only a sign before nothing but zeros and the point goes. "-0.0001" keeps it, as does "-inf",
    // whose letters fail the test.
    if (buf[0] == '-' && std::all_of(buf + 1, r.ptr, [](char c) { return c == '0' || c == '.'; }))
        ++b; // -0.0000 is 0.0000
    const std::size_t n = std::size_t(r.ptr - b);
    std::memcpy(at, b, n);
    return at + n;
}

} // namespace

// Writes v with the given decimals at `at`, which must have kFixedRoom bytes free, and returns the
// place after the last character. No terminating zero is written. The switch turns the run time
// count into a template argument, so the loop over the decimals is unrolled when compiling.
char *putFixed(char *at, double v, int decimals)
{
    char *e = nullptr;
    switch (decimals) {
    case 0: e = putFixedFast<0>(at, v); break;
    case 1: e = putFixedFast<1>(at, v); break;
    case 2: e = putFixedFast<2>(at, v); break;
    case 3: e = putFixedFast<3>(at, v); break;
    case 4: e = putFixedFast<4>(at, v); break;
    case 5: e = putFixedFast<5>(at, v); break;
    case 6: e = putFixedFast<6>(at, v); break;
    case 7: e = putFixedFast<7>(at, v); break;
    case 8: e = putFixedFast<8>(at, v); break;
    case 9: e = putFixedFast<9>(at, v); break;
    default: break;
    }
    // Null means that the fast road refused the value or that decimals is outside 0 to 9. The
    // exact road then formats from v itself, not from the scaled product.
    return e ? e : putFixedExact(at, v, decimals);
}

void appendFixed(std::string &out, double v, int decimals)
{
    char buf[kFixedRoom];
    out.append(buf, std::size_t(putFixed(buf, v, decimals) - buf));
}

// The decimals needed to show a tenth of a millimetre in the unit. For metres the step is 0.0001,
// which gives 4; for millimetres it is 0.1, which gives 1.
int exportDecimals(int lengthUnit)
{
    // 0.1 mm in the unit
    const double step = 1e-4 / LengthConverterOnUsage::metresPerUnit(lengthUnit);
    // The 1e-9 keeps a logarithm that comes out a hair above a whole number from adding a decimal:
    // 4.0000000000001 must stay 4. A unit so small that the step exceeds 1 gets 0 decimals, not a
    // negative count.
    return std::max(0, int(std::ceil(-std::log10(step) - 1e-9)));
}

// Turns a selection into one byte per cell, 1 for selected, column after column: cell (c, r) is at
// c * rows + r. Selector::visit reads the mask with the same formula, so the two must change
// together. A size of zero or below in either direction gives an empty mask.
std::vector<std::uint8_t> selectionCells(const PtSelectionBase &selection, int cols, int rows)
{
    std::vector<std::uint8_t> cells(std::size_t(std::max(cols, 0)) * std::size_t(std::max(rows, 0)), 0);
    const SelectedColumns selected = selection.selectedColumns(cols, rows);
    for (int c = selected.firstColumn(); c <= selected.lastColumn(); ++c)
        for (const auto &[first, last] : selected.ranges(c)) {
            auto column = cells.begin() + std::ptrdiff_t(std::size_t(c) * std::size_t(rows));
            // `last` belongs to the range, hence the + 1. The fill makes no bounds check, so the
            // ranges have to lie inside the grid of cols by rows that was asked for.
            std::fill(column + first, column + last + 1, std::uint8_t(1));
        }
    return cells;
}

// The extension comes with its dot; an unknown format gives an empty string instead of an error.
std::string exportExtension(int format)
{
    switch (format) {
    case ExportVRML: return ".wrl";
    case ExportDXF: return ".dxf";
    case ExportXYZ: return ".xyz";
    case ExportXYZBinary: return ".xyb";
    case ExportIGES: return ".igs";
    case ExportPTS: return ".pts";
    case ExportPTX: return ".ptx";
    case ExportPKX: return ".pkx";
    case ExportPOD: return ".pod";
    case ExportMicroStation: return ".rc";
    case ExportXYZim: return ".XYZim";
    default: return {};
    }
}

namespace {

// Also the number of ready cells in a tomograph block. Smaller blocks mean more locking in the
// pipeline, larger ones more memory in its waiting texts.
constexpr std::uint32_t kChunkPoints = 1u << 15; // cells per block: small buffers, reused

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Scales v to length 1. A zero, NaN or infinite length returns false and leaves v as it was, so
// callers that take their vector from settings must look at the result.
bool normalise(double *v)
{
    const double n = std::sqrt(dot(v, v));
    if (!(n > 0) || !std::isfinite(n)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= n;
    return true;
}

// Two unit vectors spanning the plane of normal n.
void planeAxes(const double *n, double *e1, double *e2)
{
    // The helper axis is x unless n runs nearly along x, then y. Either way it is well away from
    // n, so the cross product is not near zero and e1 can be normalised. For n = (0, 0, 1) the
    // results are e1 = (0, -1, 0) and e2 = (1, 0, 0).
    const double a[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    e1[0] = a[1] * n[2] - a[2] * n[1];
    e1[1] = a[2] * n[0] - a[0] * n[2];
    e1[2] = a[0] * n[1] - a[1] * n[0];
    normalise(e1);
    // n and e1 are perpendicular unit vectors, so their cross product has length 1 already. This
    // relies on n coming in normalised.
    e2[0] = n[1] * e1[2] - n[2] * e1[1];
    e2[1] = n[2] * e1[0] - n[0] * e1[2];
    e2[2] = n[0] * e1[1] - n[1] * e1[0];
}

// A layer between two heights, both included. The heights are in workspace metres along one axis,
// or along `normal` from `origin` for a free reference plane.
struct Slab {
    int direction = 0; // 0 none, else as sliceDirection
    double bottom = 0, top = 0;
    double origin[3] = {0, 0, 0};
    // Must have length 1, otherwise height() would not be in metres; makeSelector normalises it.
    double normal[3] = {0, 0, 1};
    // height of a workspace point across the slab
    double height(const double *w) const
    {
        switch (direction) {
        case 1: return w[2];
        case 2: return w[0];
        case 3: return w[1];
        default: {
            const double d[3] = {w[0] - origin[0], w[1] - origin[1], w[2] - origin[2]};
            return dot(d, normal);
        }
        }
    }
};

// A slice around one plane, reaching `half` to each side of it. A radius above 0 also limits it to
// a disc around the origin; with 0 or less it has no edge.
struct PlaneSlice {
    double origin[3];
    double normal[3];
    double half;
    double radius;
};

// What decides whether a point goes; built once per export.
struct Selector {
    const ExportSettings *s = nullptr;
    // At least 1, as visit() divides by one and steps by the other.
    int subRows = 1, subCols = 1;
    bool useSelection = false;
    // In metres from the scanner. A maxDist of 0 or less sets no upper limit.
    double minDist = 0, maxDist = 0;
    bool gridKeepsAll = false; // PTX: every cell of the (subsampled) grid, rejected ones empty
    bool slabOn = false;
    Slab slab;
    // Not used together with the slab: makeSelector returns before the slab is set up when slices
    // by planes are asked for.
    std::vector<PlaneSlice> slices;
    bool tomograph = false;
    double unit = 1; // units per metre

    // Cells of one scan visited by a block: columns [c0, c1).
    template <class F> void visit(const ExportScanSource &src, int scanIndex, std::uint32_t c0, std::uint32_t c1,
                                  F &&f) const
    {
        const PointSet &ps = *src.points;
        const std::uint32_t rows = std::uint32_t(ps.sizeRows());
        const bool hasXyz = ps.hasField(FieldXYZ);
        const bool hasColor = ps.hasField(FieldColor);
        const bool hasInten = ps.hasField(FieldIntensity);
        // The matrix is stored column by column, with the translation in m[12] to m[14].
        const double *m = src.pose.m;
        // A scan without a mask passes all its cells even when the selection is switched on.
        const std::vector<std::uint8_t> *sel = useSelection ? src.selection : nullptr;
        // One object serves all cells of the call, so f must copy what it wants to keep beyond its
        // own run.
        ExportPoint p;
        p.scan = scanIndex;
        p.hasColor = hasColor;
        for (std::uint32_t c = c0; c < c1; ++c) {
            // The test uses the column's number in the scan, not in the block, so the pattern does
            // not depend on where blocks are cut. With subCols = 3, a block starting at column 32
            // begins with column 33.
            if (c % std::uint32_t(subCols) != 0) continue;
            const float *xyz = hasXyz ? ps.xyz(c) : nullptr;
            const std::uint8_t *col = hasColor ? ps.color(c) : nullptr;
            const std::uint16_t *inten = hasInten ? ps.intensity(c) : nullptr;
            for (std::uint32_t r = 0; r < rows; r += std::uint32_t(subRows)) {
                p.col = int(c);
                p.row = int(r);
                p.kept = false;
                double l[3];
                bool present;
                if (xyz) {
                    l[0] = xyz[3 * r];
                    l[1] = xyz[3 * r + 1];
                    l[2] = xyz[3 * r + 2];
                    // With stored coordinates, exactly (0, 0, 0) marks an empty cell.
                    present = l[0] != 0 || l[1] != 0 || l[2] != 0;
                } else {
                    // Without the XYZ field the point comes from the set cell by cell, and the set
                    // itself says whether there is one.
                    const ScanPt sp = ps.getScanPt(int(c), int(r));
                    l[0] = sp.x;
                    l[1] = sp.y;
                    l[2] = sp.z;
                    present = ps.isPoint(int(c), int(r));
                }
                if (present && sel) {
                    const std::size_t cell = std::size_t(c) * rows + r;
                    // A mask shorter than the grid counts as not selected beyond its end, and is
                    // never read there.
                    present = cell < sel->size() && (*sel)[cell] != 0;
                }
                if (present && (minDist > 0 || maxDist > 0)) {
                    // Local coordinates have the scanner at their origin, so the length is the
                    // distance to it. The root is taken only when a limit is set.
                    const double d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                    present = d >= minDist && (maxDist <= 0 || d <= maxDist);
                }
                double w[3];
                w[0] = l[0] * m[0] + l[1] * m[4] + l[2] * m[8] + m[12];
                w[1] = l[0] * m[1] + l[1] * m[5] + l[2] * m[9] + m[13];
                w[2] = l[0] * m[2] + l[1] * m[6] + l[2] * m[10] + m[14];
                if (present && slabOn) {
                    const double h = slab.height(w);
                    present = h >= slab.bottom && h <= slab.top;
                }
                if (present && !slices.empty()) {
                    // The slices are joined, not intersected: lying in one of them is enough, and
                    // the search ends there.
                    present = false;
                    for (const PlaneSlice &s : slices) {
                        const double d[3] = {w[0] - s.origin[0], w[1] - s.origin[1], w[2] - s.origin[2]};
                        const double h = dot(d, s.normal);
                        if (std::fabs(h) > s.half) continue;
                        if (s.radius > 0) {
                            // The squared distance to the origin within the plane, by Pythagoras.
                            // For d = (3, 4, 1) and a normal along z it is 26 - 1 = 25, so a
                            // radius of 5 still takes the point.
                            const double in2 = dot(d, d) - h * h;
                            if (in2 > s.radius * s.radius) continue;
                        }
                        present = true;
                        break;
                    }
                }
                // Ordinary formats never see a rejected cell. A grid format gets it with kept ==
                // false, still carrying its coordinates, and must go by that flag.
                if (!present && !gridKeepsAll) continue;
                p.kept = present;
                p.local[0] = l[0];
                p.local[1] = l[1];
                p.local[2] = l[2];
                p.world[0] = w[0];
                p.world[1] = w[1];
                p.world[2] = w[2];
                p.rawIntensity = inten ? inten[r] : 0;
                if (col) {
                    p.rgb[0] = col[3 * r];
                    p.rgb[1] = col[3 * r + 1];
                    p.rgb[2] = col[3 * r + 2];
                } else {
                    // The high byte of the 16 bit value: 32768 becomes grey 128. Without an
                    // intensity field the grey is 0.
                    const std::uint8_t g = std::uint8_t(p.rawIntensity >> 8);
                    p.rgb[0] = p.rgb[1] = p.rgb[2] = g;
                }
                f(p);
            }
        }
    }
};

// A block of work: columns of a scan, or a range of ready points
// (tomograph cells, named points).
struct Block {
    int scan = -1;                 // index into the job's scans, or -1
    std::uint32_t c0 = 0, c1 = 0;  // columns
    // When set, r0 and r1 choose from this vector and the columns are not used. The vector is not
    // owned, so it must outlive the block and not grow.
    const std::vector<ExportPoint> *ready = nullptr;
    std::size_t r0 = 0, r1 = 0;
    // Also the measure for reserving output buffers, so it should stay close to the number of
    // points a block can give.
    std::uint64_t cells = 0;       // for progress
};

// Formats blocks on `threads` workers and hands the texts to `sink` in
// block order; at most a few blocks per worker wait to be written.
// The writing thread is the pace of the whole export (the kernel's copy
// into the page cache is as long as a plain write's), so it is woken only
// for the block it waits for, and a written block wakes one waiting worker
// for the slot it freed: waking every thread for every block put them all
// on the run queue beside the writer, which on a loaded machine cost the
// writer its processor time.
// Up to `count` threads running `work` into `pool`: a thread the system
// cannot give (its address space or thread limit reached) is one worker
// fewer, never the end of the program; the caller's work is shared so that
// any number of them, none too, gets it done.
template <class Work> void startWorkers(std::vector<std::thread> &pool, int count, const Work &work)
{
    for (int t = 0; t < count; ++t) {
        try {
            // Each thread gets its own copy of `work`, but the lambdas passed in capture by
            // reference. The caller must therefore join the pool before the captured variables go
            // away.
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            // The threads started so far remain in the pool and share the work.
            return;
        } catch (const std::bad_alloc &) {
            return;
        }
    }
}

template <class Buffer> class OrderedPipeline {
public:
    using Format = std::function<void(std::size_t block, Buffer &out)>;
    using Sink = std::function<void(std::size_t block, Buffer &out)>;

    // Runs format once per block, at the same time for different blocks, and sink in block order
    // on the calling thread. The first exception of either stops the run and is rethrown here once
    // all workers have ended; until then some blocks may have been formatted that never reach the
    // sink.
    static void run(std::size_t blocks, int threads, const Format &format, const Sink &sink)
    {
        if (blocks == 0) return;
        auto here = [&] {
            Buffer out;
            for (std::size_t b = 0; b < blocks; ++b) {
                out.clear();
                format(b, out);
                sink(b, out);
            }
        };
        if (threads <= 1 || blocks == 1) {
            here();
            return;
        }
        // The slots form a ring in which block b uses slot b % window. With 4 threads there are 8
        // slots, and block 11 goes to slot 3 once block 3 is written.
        const std::size_t window = std::size_t(threads) * 2;
        std::vector<Buffer> texts(window);
        std::vector<char> ready(window, 0);
        std::mutex mu;
        std::condition_variable writerCv, workerCv;
        // `next` is the first block not yet taken, `written` the number the sink has finished.
        // Under the lock, written <= next <= written + window. Only the calling thread changes
        // `written`, so it may read it without the lock.
        std::size_t next = 0, written = 0;
        int waitingWorkers = 0;
        bool writerWaits = false;
        bool stop = false;
        std::exception_ptr error;
        auto fail = [&](std::exception_ptr e) {
            std::lock_guard lk(mu);
            // Later errors are dropped: the first one is what the caller gets.
            if (!error) error = e;
            stop = true;
            writerCv.notify_all();
            workerCv.notify_all();
        };
        auto worker = [&] {
            Buffer out;
            for (;;) {
                std::size_t b;
                {
                    std::unique_lock lk(mu);
                    // Waiting before taking a block guarantees that its slot is free: b < written
                    // + window means block b - window has left the ring. It also bounds the memory
                    // when the sink is slower than the workers.
                    while (!stop && next < blocks && next >= written + window) {
                        ++waitingWorkers;
                        workerCv.wait(lk);
                        --waitingWorkers;
                    }
                    if (stop || next >= blocks) return;
                    b = next++;
                }
                out.clear();
                try {
                    format(b, out);
                } catch (...) {
                    fail(std::current_exception());
                    return;
                }
                std::lock_guard lk(mu);
                // The swap gives the worker the slot's old buffer in return, so memory already
                // grown goes round and is not allocated anew for each block.
                std::swap(texts[b % window], out);
                ready[b % window] = 1;
                // A block finished ahead of its turn wakes nobody; the writer finds its ready flag
                // when it gets there.
                if (writerWaits && b == written) writerCv.notify_one();
            }
        };
        std::vector<std::thread> pool;
        // the calling thread writes: one worker fewer keeps it a core of its own
        startWorkers(pool, threads - 1, worker);
        // Without this the loop below would wait for ever, as nobody would fill a slot.
        if (pool.empty()) {
            here(); // no worker could be had: the blocks are formatted here
            return;
        }
        try {
            Buffer out;
            while (written < blocks) {
                {
                    std::unique_lock lk(mu);
                    while (!stop && !ready[written % window]) {
                        writerWaits = true;
                        writerCv.wait(lk);
                        writerWaits = false;
                    }
                    // A worker has failed. The remaining blocks are not written, even if some are
                    // ready.
                    if (stop) break;
                    std::swap(out, texts[written % window]);
                    ready[written % window] = 0;
                }
                // Outside the lock, so that workers can take and hand in blocks during a slow
                // write. `written` rises only afterwards, so a block being written still counts
                // against the window.
                sink(written, out);
                std::lock_guard lk(mu);
                ++written;
                if (waitingWorkers > 0) workerCv.notify_one(); // one slot came free
            }
        } catch (...) {
            // An exception from the sink, such as a cancelled export, must not leave here
            // directly: destroying a thread that has not been joined ends the program.
            fail(std::current_exception());
        }
        {
            std::lock_guard lk(mu);
            stop = true;
            workerCv.notify_all();
        }
        for (auto &t : pool) t.join();
        // Safe to read without the lock, as the workers are joined.
        if (error) std::rethrow_exception(error);
    }
};

int threadCount(int wanted)
{
    if (wanted > 0) return wanted;
    // The standard allows 0 here when the number is not known.
    const unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}

[[noreturn]] void invalid(const std::string &what) { throw FileError(FileCode::InvalidArgument, what); }

// Turns the settings into a Selector, checking them on the way and throwing InvalidArgument for
// what cannot be used. Slices by planes come before the slab direction, and the tomograph is
// possible only with a slab.
Selector makeSelector(const ExportJob &job, bool grid)
{
    const ExportSettings &s = job.settings;
    Selector sel;
    sel.s = &s;
    sel.subRows = std::max(1, s.subsampleRows);
    sel.subCols = std::max(1, s.subsampleColumns);
    sel.useSelection = s.useSelection;
    sel.minDist = std::max(0.0, s.minDistance);
    sel.maxDist = s.maxDistance;
    sel.gridKeepsAll = grid;
    // Lengths in the Selector stay in metres; this factor is for the output. For millimetres it is
    // 1 / 0.001 = 1000.
    sel.unit = 1.0 / LengthConverterOnUsage::metresPerUnit(s.exportLengthUnit);
    // Subsampling, the selection and the distance limits are already set and still apply to the
    // grid.
    if (grid) return sel; // the grid format has no slices
    if (s.slicesByPlanes) {
        if (s.slices.empty()) invalid("Slices by planes were asked for, but the model has no plane to slice along");
        for (const ExportSlice &e : s.slices) {
            PlaneSlice p{};
            std::copy(e.origin, e.origin + 3, p.origin);
            std::copy(e.normal, e.normal + 3, p.normal);
            if (!normalise(p.normal)) invalid("The plane \"" + e.planePath.toUtf8() + "\" has no direction");
            // Written this way so that NaN is refused as well.
            if (!(e.thickness > 0)) invalid("The slice thickness must be above 0");
            p.half = e.thickness / 2;
            p.radius = e.radius;
            sel.slices.push_back(p);
        }
        return sel;
    }
    if (s.sliceDirection != 0) {
        sel.slabOn = true;
        sel.slab.direction = s.sliceDirection;
        // The two limits may be given in either order.
        sel.slab.bottom = std::min(s.sliceBottom, s.sliceTop);
        sel.slab.top = std::max(s.sliceBottom, s.sliceTop);
        if (s.sliceDirection == -1) {
            if (!job.customPlane)
                invalid("The reference plane \"" + s.customPlanePath.toUtf8() + "\" of the slice was not found");
            std::copy(job.customPlane->origin, job.customPlane->origin + 3, sel.slab.origin);
            std::copy(job.customPlane->normal, job.customPlane->normal + 3, sel.slab.normal);
            if (!normalise(sel.slab.normal)) invalid("The reference plane of the slice has no direction");
        } else if (s.sliceDirection < -1 || s.sliceDirection > 3) {
            invalid("Unknown slice direction " + std::to_string(s.sliceDirection));
        }
        if (s.sliceWithTomograph) {
            if (!(s.tomographRasterSize > 0)) invalid("The tomograph raster size must be above 0");
            sel.tomograph = true;
        }
    }
    return sel;
}

// Cuts the scans into runs of whole columns. Blocks of one scan follow each other, in the order of
// `scans`; writeOneFile relies on this to open and close each scan once per pass.
std::vector<Block> scanBlocks(const ExportJob &job, const std::vector<int> &scans)
{
    std::vector<Block> blocks;
    for (int i : scans) {
        const PointSet &ps = *job.scans[std::size_t(i)].points;
        const std::uint32_t cols = std::uint32_t(ps.sizeCols());
        // At least 1, as the next line divides by it.
        const std::uint32_t rows = std::max<std::uint32_t>(1, std::uint32_t(ps.sizeRows()));
        // 1000 rows give 32 columns per block. A column longer than kChunkPoints is still one
        // block of its own.
        const std::uint32_t per = std::max<std::uint32_t>(1, kChunkPoints / rows);
        for (std::uint32_t c = 0; c < cols; c += per) {
            Block b;
            b.scan = i;
            b.c0 = c;
            b.c1 = std::min(cols, c + per);
            // Counts every cell, subsampled away or not, so the progress follows the columns
            // covered and not the points found.
            b.cells = std::uint64_t(b.c1 - c) * rows;
            blocks.push_back(b);
        }
    }
    return blocks;
}

// Tomograph: the slab's cells with their hits, as points at the cell centres.
std::vector<ExportPoint> tomographCells(const ExportJob &job, const Selector &sel, const std::vector<int> &scans,
                                        int threads)
{
    const ExportSettings &s = job.settings;
    const double size = s.tomographRasterSize;
    // n is the direction of the height, e1 and e2 span the raster in u and v. The defaults serve
    // direction 1, with height along z and the raster in x and y.
    double n[3] = {0, 0, 1}, e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, o[3] = {0, 0, 0};
    switch (sel.slab.direction) {
    case 1: break;
    case 2: n[0] = 1, n[2] = 0, e1[0] = 0, e1[1] = 1, e2[1] = 0, e2[2] = 1; break; // u=y v=z
    case 3: n[1] = 1, n[2] = 0, e1[0] = 0, e1[2] = 1, e2[1] = 0, e2[0] = 1; break; // u=z v=x
    default:
        std::copy(sel.slab.normal, sel.slab.normal + 3, n);
        std::copy(sel.slab.origin, sel.slab.origin + 3, o);
        planeAxes(n, e1, e2);
    }
    struct Cell {
        std::uint64_t hits = 0;
        // The sum of the heights, divided by hits when the mean is wanted.
        double heights = 0;
    };
    using Map = std::unordered_map<std::uint64_t, Cell>;
    auto key = [](std::int64_t u, std::int64_t v) {
        // Packs the two signed cell numbers into one key, u above v. The casts to 32 bits keep the
        // sign bits of v out of the upper half: u = -1, v = 2 becomes ffffffff00000002 in
        // hexadecimal.
        return (std::uint64_t(std::uint32_t(std::int32_t(u))) << 32) | std::uint32_t(std::int32_t(v));
    };
    const std::vector<Block> blocks = scanBlocks(job, scans);
    // Each block fills a map of its own, so the workers need no lock while counting.
    std::vector<Map> parts(blocks.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t b; (b = next++) < blocks.size();) {
            Map &m = parts[b];
            sel.visit(job.scans[std::size_t(blocks[b].scan)], blocks[b].scan, blocks[b].c0, blocks[b].c1,
                      [&](const ExportPoint &p) {
                          const double d[3] = {p.world[0] - o[0], p.world[1] - o[1], p.world[2] - o[2]};
                          // floor, not a cast, which would round towards zero and join the cells
                          // on both sides of 0. With size 0.5, a coordinate of 1.3 falls in cell 2
                          // and one of -0.2 in cell -1.
                          const double u = std::floor(dot(d, e1) / size), v = std::floor(dot(d, e2) / size);
                          // Beyond this the cell number might not fit the 32 bits it has in the
                          // key, and distant cells would fall together.
                          if (std::fabs(u) > 2e9 || std::fabs(v) > 2e9) return;
                          Cell &c = m[key(std::int64_t(u), std::int64_t(v))];
                          ++c.hits;
                          c.heights += sel.slab.height(p.world);
                      });
        }
    };
    std::vector<std::thread> pool;
    startWorkers(pool, threads - 1, work);
    work();
    for (auto &t : pool) t.join();
    // An ordered map, so that the cells come out in the same order on each run. The parts are
    // merged in block order, so the sums do not depend on the number of threads either.
    std::map<std::uint64_t, Cell> all;
    for (const Map &m : parts)
        for (const auto &[k, c] : m) {
            Cell &a = all[k];
            a.hits += c.hits;
            a.heights += c.heights;
        }
    std::vector<ExportPoint> out;
    const double mid = (sel.slab.bottom + sel.slab.top) / 2;
    for (const auto &[k, c] : all) {
        // A maximum of 0 or less means no upper limit; a negative minimum counts as 0.
        if (c.hits < std::uint64_t(std::max(0, s.tomographMinHits))) continue;
        if (s.tomographMaxHits > 0 && c.hits > std::uint64_t(s.tomographMaxHits)) continue;
        // The half moves from the cell's edge to its centre: cell 2 of size 0.5 gives 1.25. The
        // cast back to a signed 32 bit number restores negative cells.
        const double u = (double(std::int32_t(k >> 32)) + 0.5) * size;
        const double v = (double(std::int32_t(std::uint32_t(k))) + 0.5) * size;
        // Either the mean height of the hits or the middle of the slab, the same for all cells.
        // hits is at least 1, as a cell exists only once a point fell into it.
        const double h = s.tomographExportHeight ? c.heights / double(c.hits) : mid;
        ExportPoint p;
        for (int a = 0; a < 3; ++a) p.world[a] = o[a] + u * e1[a] + v * e2[a] + h * n[a];
        if (sel.slab.direction == -1) {
            // the height was measured from the plane's origin along n: o + h n already holds it
        }
        std::copy(p.world, p.world + 3, p.local);
        // The hit count goes out as the intensity, capped at what 16 bits hold.
        p.rawIntensity = std::uint16_t(std::min<std::uint64_t>(c.hits, 65535));
        p.kept = true;
        p.scan = 0;
        out.push_back(p);
    }
    return out;
}

// Works on the UTF-8 bytes. The bytes of a multibyte character are all above 127, so none of them
// is taken for one of the replaced characters.
std::string sanitizeFilePart(const String &name)
{
    std::string s = name.toUtf8();
    for (char &c : s)
        if (c == '/' || c == '\0' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<'
            || c == '>' || c == '|')
            c = '_';
    if (s.empty() || s == "." || s == "..") s = "scan";
    return s;
}

// Writes the scans `scans` (indices into the job) and, when asked, the named
// points into one file.
std::uint64_t writeOneFile(const ExportJob &job, const std::vector<int> &scans, bool withNamed,
                           const std::string &path, int threads, const ProgressFn &progress)
{
    const ExportSettings &s = job.settings;
    std::unique_ptr<ExportFormatWriter> writer = makeExportFormatWriter(s.format);
    const Selector sel = makeSelector(job, writer->isGrid());

    ExportFileInfo info;
    info.settings = &s;
    info.decimals = exportDecimals(s.exportLengthUnit);
    info.unit = sel.unit;
    info.fileName = fs::path(path).filename().string();
    for (int i : scans) {
        ExportScanInfo si;
        si.name = job.scans[std::size_t(i)].name;
        si.points = job.scans[std::size_t(i)].points;
        si.pose = job.scans[std::size_t(i)].pose;
        si.hasColor = si.points->hasField(FieldColor);
        info.scans.push_back(si);
    }
    info.anyColor = std::any_of(info.scans.begin(), info.scans.end(), [](const ExportScanInfo &i) { return i.hasColor; });

    // the blocks, in file order
    std::vector<ExportPoint> cells;
    std::vector<Block> blocks;
    std::vector<int> blockScan; // position in info.scans, -1 for named points
    if (sel.tomograph) {
        cells = tomographCells(job, sel, scans, threads);
        // The cells of all scans are merged, so one made-up scan without a point set or pose of
        // its own stands for them, and each block belongs to position 0.
        info.scans.clear();
        ExportScanInfo si;
        si.name = String(u"Tomograph");
        info.scans.push_back(si);
        info.anyColor = false;
        for (std::size_t r = 0; r < cells.size(); r += kChunkPoints) {
            Block b;
            b.ready = &cells;
            b.r0 = r;
            b.r1 = std::min(cells.size(), r + kChunkPoints);
            b.cells = b.r1 - r;
            blocks.push_back(b);
            blockScan.push_back(0);
        }
    } else {
        blocks = scanBlocks(job, scans);
        for (const Block &b : blocks)
            blockScan.push_back(int(std::find(scans.begin(), scans.end(), b.scan) - scans.begin()));
    }
    std::vector<ExportPoint> named;
    if (withNamed && !job.namedPoints.empty()) {
        // One past the last scan, so the writers can tell the layer from a real scan.
        info.namedLayer = int(info.scans.size());
        for (const ExportNamedPoint &np : job.namedPoints) {
            ExportPoint p;
            // Named points bypass the Selector: neither subsampling nor slices or distance limits
            // touch them.
            p.world[0] = p.local[0] = np.x;
            p.world[1] = p.local[1] = np.y;
            p.world[2] = p.local[2] = np.z;
            p.kept = true;
            p.scan = info.namedLayer;
            // Points into the job, which must stay alive and unchanged until the file is written.
            p.name = &np.name;
            named.push_back(p);
        }
        Block b;
        b.ready = &named;
        b.r0 = 0;
        b.r1 = named.size();
        b.cells = named.size();
        blocks.push_back(b);
        blockScan.push_back(info.namedLayer);
    }
    info.writeNames = job.writeNames;
    // Tied to the named points so that, with separate files, only the first one gets the shapes.
    if (withNamed) info.shapes = &job.shapes;
    info.objects = job.objects;
    info.objectLevel = job.objectLevel;
    info.unboundedPlanes = job.unboundedPlanes;

    auto visitBlock = [&](const Block &b, auto &&f) {
        if (b.ready) {
            for (std::size_t i = b.r0; i < b.r1; ++i) f((*b.ready)[i]);
        } else {
            const int pos = int(std::find(scans.begin(), scans.end(), b.scan) - scans.begin());
            sel.visit(job.scans[std::size_t(b.scan)], pos, b.c0, b.c1, f);
        }
    };

    // counts first where the format needs them (header counts, entity numbers)
    std::vector<std::uint64_t> firstIndex(blocks.size() + 1, 0);
    if (writer->needsCount()) {
        std::vector<std::uint64_t> counts(blocks.size(), 0);
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t b; (b = next++) < blocks.size();) {
                std::uint64_t n = 0;
                // Uses the same visit as the writing below. Both must choose the same points, or
                // the counts given to the writer would not match what follows.
                visitBlock(blocks[b], [&](const ExportPoint &p) { n += p.kept ? 1 : 0; });
                counts[b] = n;
            }
        };
        std::vector<std::thread> pool;
        startWorkers(pool, threads - 1, work);
        work();
        for (auto &t : pool) t.join();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            firstIndex[b + 1] = firstIndex[b] + counts[b];
            const int sp = blockScan[b];
            // The named points lie at scans.size(), so they enter the total but no scan's count.
            if (sp >= 0 && sp < int(info.scans.size())) info.scans[std::size_t(sp)].count += counts[b];
        }
        info.total = firstIndex.back();
    }

    SafeFileWriter file(path);
    std::string text;
    writer->begin(text, info);
    file.append(text);
    std::uint64_t totalCells = 0;
    for (const Block &b : blocks) totalCells += b.cells;
    std::uint64_t written = 0, doneCells = 0;
    for (int pass = 0; pass < writer->passes(info); ++pass) {
        text.clear();
        writer->passBegin(text, info, pass);
        file.append(text);
        // -2 means that no scan has been opened in this pass.
        int openScan = -2;
        // Each worker writes only the elements of its own blocks. The sink reads one after the
        // block was handed over under the pipeline's lock, so the value is visible to it.
        std::vector<std::uint64_t> keptPerBlock(blocks.size(), 0);
        OrderedPipeline<ExportText>::run(
            blocks.size(), threads,
            [&](std::size_t b, ExportText &out) {
                std::uint64_t index = firstIndex[b];
                std::uint64_t kept = 0;
                // A starting size only; the text grows when its points need more.
                out.reserve(std::size_t(blocks[b].cells) * 40);
                visitBlock(blocks[b], [&](const ExportPoint &p) {
                    writer->point(out, info, p, index, pass);
                    // An empty grid cell is written but takes no number, in line with the counting
                    // above.
                    if (p.kept) {
                        ++index;
                        ++kept;
                    }
                });
                keptPerBlock[b] = kept;
            },
            [&](std::size_t b, ExportText &out) {
                const int sp = blockScan[b];
                // The blocks arrive in file order, so a change of position ends one scan and
                // begins the next. A scan with no columns has no block and gets neither call.
                if (sp != openScan) {
                    text.clear();
                    if (openScan != -2) writer->scanEnd(text, info, openScan, pass);
                    writer->scanBegin(text, info, sp, pass);
                    file.append(text);
                    openScan = sp;
                }
                file.append(out.data(), out.size());
                // Later passes go over the same points again, so only the first one counts them.
                if (pass == 0) written += keptPerBlock[b];
                doneCells += blocks[b].cells;
                // Progress counts cells over all passes. Returning false cancels: the exception
                // stops the pipeline and leaves this function before commit().
                if (progress && !progress(doneCells, totalCells * std::uint64_t(writer->passes(info))))
                    throw FileError(FileCode::Cancelled, "The export to \"" + path + "\" was cancelled");
            });
        text.clear();
        // Nothing follows the last scan to close it in the sink, so it is closed here. Without any
        // block there is none to close.
        if (openScan != -2) writer->scanEnd(text, info, openScan, pass);
        writer->passEnd(text, info, pass);
        file.append(text);
    }
    // Now the true count for every format, also those that did not ask for counting; end() and
    // finish() may rely on it.
    info.total = written;
    text.clear();
    writer->end(text, info);
    file.append(text);
    // Must come before commit(), while the written bytes can still be changed.
    writer->finish(file, info);
    file.commit();
    return written;
}

} // namespace

ExportResult writePointExport(const ExportJob &job, const std::string &path, const ProgressFn &progress)
{
    const ExportSettings &s = job.settings;
    if (path.empty()) invalid("No file name to export to");
    // Checked for all scans at once, since scanBlocks and visit use the pointer without looking.
    for (const ExportScanSource &src : job.scans)
        if (!src.points) invalid("The scan \"" + src.name.toUtf8() + "\" has no points loaded");
    ExportResult result;
    const int threads = threadCount(job.threads);
    // pkx has no ExportFormatWriter and goes its own way: the pipeline yields points instead of
    // text, and all scans go to one path whatever separateFiles says.
    if (s.format == ExportPKX) {
        const Selector sel = makeSelector(job, false);
        if (sel.tomograph) invalid("Tomograph cells cannot be written to pkx files");
        std::vector<int> all(job.scans.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = int(i);
        const std::vector<Block> blocks = scanBlocks(job, all);
        // the points are chosen and scaled on all cores; the writer takes them in order
        result.points = writePkxExport(job, path, [&](const ExportPkxSink &sink) {
            using Points = std::vector<ExportPkxPoint>;
            OrderedPipeline<Points>::run(
                blocks.size(), threads,
                [&](std::size_t b, Points &out) {
                    out.clear();
                    out.reserve(std::size_t(blocks[b].cells));
                    sel.visit(job.scans[std::size_t(blocks[b].scan)], blocks[b].scan, blocks[b].c0, blocks[b].c1,
                              [&](const ExportPoint &p) {
                                  // The scaling is done here on the workers, so the sink only
                                  // passes finished points on.
                                  if (p.kept) out.push_back(pkxPoint(p, sel.unit));
                              });
                },
                [&](std::size_t, Points &out) { sink(out.data(), out.size()); });
        });
        result.files.push_back(path);
        return result;
    }
    // a format we cannot write is refused before anything is touched
    makeExportFormatWriter(s.format);
    if (!job.shapes.empty() && s.format != ExportIGES)
        invalid("Planes, spheres, lines and pipes are written to IGES files only; choose IGES to export them");
    if (s.separateFiles && job.scans.size() > 1) {
        const fs::path p(path);
        const std::string ext = p.extension().string();
        // The scan's name goes between stem and extension: "/a/site.pts" with the scan "S1"
        // becomes "/a/site-S1.pts".
        const fs::path base = p.parent_path() / p.stem();
        for (std::size_t i = 0; i < job.scans.size(); ++i) {
            const std::string file = base.string() + "-" + sanitizeFilePart(job.scans[i].name) + ext;
            // Named points go into the first file only, so they are not repeated. Each file is
            // committed by itself and reports its own progress from zero; if a later one fails,
            // the earlier ones are already complete.
            result.points += writeOneFile(job, {int(i)}, i == 0, file, threads, progress);
            result.files.push_back(file);
        }
        return result;
    }
    // With no scans in the job the list is empty, and the file still gets the named points and
    // shapes.
    std::vector<int> all(job.scans.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    result.points = writeOneFile(job, all, true, path, threads, progress);
    result.files.push_back(path);
    return result;
}

} // namespace Zyv4m8p0i23502t0
