/*
 * Holds a scan as a grid of columns by rows, one array per field stored column after column, with
 * a LineRecord beside each column, and moves that grid to and from scan files. In a load,
 * readScanFile has allocate size the grid, fills it from lines or stream, and lets
 * arrangeRecordedLines settle the layout; validateData marks it readable. Writing goes to a
 * temporary file that is renamed over the target. Edits such as mirrorX or splitHalfLines take no
 * lock, so keeping other threads out is the caller's part, as deleteScanPoints shows with
 * tryLockTimeout.
 */
#include <zylib/scan/PointSet.h>

#include <zylib/scan/KvsReader.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/ScanDataStream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PointSet, BaseNode, u"PointSet")

template <class T> PointSet::Array<T> PointSet::grab(std::uint64_t n, bool zero)
{
    // The block is raw memory that is cast, cleared with memset and copied with memcpy; no
    // constructor ever runs on it, so T must not need one.
    static_assert(std::is_trivial_v<T>);
    // Keeps n * sizeof(T) from overflowing: for float, a count above 2^61 - 1 is refused here
    // instead of wrapping to a small size that would seem to succeed.
    if (n > std::uint64_t(PTRDIFF_MAX) / sizeof(T)) return nullptr;
    const std::size_t bytes = std::size_t(n) * sizeof(T);
    void *p = nullptr;
    try {
        p = allocateLarge(bytes);
    } catch (const std::bad_alloc &) {
        // A null array lets allocate release what it already holds and throw one error that names
        // the grid size.
        return nullptr;
    }
    // Huge-page blocks are fresh mappings, zero already: not writing them
    // leaves the pages to whoever fills them first.
    if (zero && !isFreshlyMappedLarge(bytes)) std::memset(p, 0, bytes);
    // The deleter carries the byte count, because the array pointer alone does not tell how large
    // the block was.
    return Array<T>(static_cast<T *>(p), LargeDeleter{bytes});
}

namespace {
// Has the pages behind a range backed by memory now, with their contents kept, so that later
// writes do not stop for page faults.
void commitRange(void *data, std::size_t bytes)
{
    if (!data || bytes == 0) return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096);
    // madvise wants a start on a page boundary, so the start is rounded down. With 4096-byte
    // pages, data at 10000 and 5000 bytes, begin is 8192, end is 15000 and the length passed is
    // 6808.
    const std::uintptr_t begin = std::uintptr_t(data) / page * page;
    const std::uintptr_t end = std::uintptr_t(data) + bytes;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) == 0) return;
#endif
    // older kernels: touch every page (writing back what is there)
    auto *p = static_cast<volatile unsigned char *>(data);
    // The volatile pointer keeps the compiler from dropping a store that writes back the value
    // just read.
    for (std::size_t i = 0; i < bytes; i += page) p[i] = p[i];
}
} // namespace

// Hands each set its own starting number, 2^40 apart: 0, then 1099511627776, and so on. Relaxed
// order is enough, since the atomic add alone keeps the numbers distinct and no other data hangs
// on it.
std::uint64_t PointSet::firstRevision()
{
    // 2^40 changes a set before its values could reach the next set's
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(std::uint64_t(1) << 40, std::memory_order_relaxed);
}

// Fields the set does not hold have a null array, which commitRange skips, so no check of fields_
// is needed. An empty set gives n = 0 and does nothing.
void PointSet::commitMemory()
{
    const std::size_t n = std::size_t(cols_) * rows_;
    commitRange(xyz_.get(), n * 3 * sizeof(float));
    commitRange(dist_.get(), n * sizeof(std::int32_t));
    commitRange(inten_.get(), n * sizeof(std::uint16_t));
    commitRange(color_.get(), n * 3);
    commitRange(flags_.get(), n);
}

// Adds one LineRecord per column to the cell size of each requested field. The product is taken in
// 64 bits, since 100000 x 50000 cells already pass what 32 bits hold. allocate compares the result
// with the machine's memory.
std::uint64_t PointSet::memoryFor(std::uint32_t cols, std::uint32_t rows, std::uint32_t fields)
{
    const std::uint64_t n = std::uint64_t(cols) * rows;
    std::uint64_t bytes = std::uint64_t(cols) * sizeof(LineRecord);
    for (auto f : kFieldOrder)
        if (fields & f) bytes += n * fieldSize(f);
    return bytes;
}

// Gives the set a new grid, or throws and leaves it empty. The old arrays go first, so two grids
// are not held at once. With `zero` false the cells hold whatever the memory held, and the caller
// must write each one, as readScanFile does. The set stays marked as not valid until
// validateData(true).
void PointSet::allocate(std::uint32_t cols, std::uint32_t rows, std::uint32_t fields, bool zero)
{
    clear();
    if ((fields & ~std::uint32_t(FieldAll)) != 0)
        throw FileError(FileCode::InvalidArgument, "Point set: unknown point layout");
    const std::uint64_t n = std::uint64_t(cols) * rows;
    const std::uint64_t bytes = memoryFor(cols, rows, fields);
    // more than the machine has can only fail later, page by page
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it does not know, and the check is then skipped. With 4096-byte
    // pages and 2097152 of them (8 GiB), a grid of 8 GiB or more is refused before anything is
    // taken.
    bool ok = pages <= 0 || pageSize <= 0 || bytes / std::uint64_t(pageSize) < std::uint64_t(pages);
    try {
        if (ok) lines_.assign(cols, LineRecord{});
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // Each step runs only while the ones before it worked, so after the first failure nothing more
    // is requested.
    if (ok && (fields & FieldXYZ)) ok = bool(xyz_ = grab<float>(n * 3, zero));
    if (ok && (fields & FieldDistance)) ok = bool(dist_ = grab<std::int32_t>(n, zero));
    if (ok && (fields & FieldIntensity)) ok = bool(inten_ = grab<std::uint16_t>(n, zero));
    if (ok && (fields & FieldColor)) ok = bool(color_ = grab<std::uint8_t>(n * 3, zero));
    if (ok && (fields & FieldFlags)) ok = bool(flags_ = grab<std::uint8_t>(n, zero));
    if (!ok) {
        // Releases the arrays that were obtained before the one that failed.
        clear();
        throw FileError(FileCode::NoMemory, "Not enough memory for a scan of " + std::to_string(cols) + " x "
                                                    + std::to_string(rows) + " points");
    }
    // The size is set only once the arrays exist, so a failed call never leaves dimensions without
    // memory behind them.
    cols_ = cols;
    rows_ = rows;
    fields_ = fields;
    // a new grid is in the order it is filled, whatever the old one showed
    mirrored_.store(0, std::memory_order_release);
    touched(this);
}

// Marks the data invalid before the arrays go, so isAvailableToThread already answers no while
// they are released. It takes no lock: a thread still using a pointer into the grid must be kept
// out by the caller. The mirror bits stay as they are until allocate resets them.
void PointSet::clear()
{
    state_.fetch_and(~std::uint32_t(DataValid), std::memory_order_acq_rel);
    xyz_.reset();
    dist_.reset();
    inten_.reset();
    color_.reset();
    flags_.reset();
    lines_.clear();
    // clear() on a vector keeps its capacity; this asks for the memory back as well.
    lines_.shrink_to_fit();
    cols_ = rows_ = fields_ = 0;
    touched(this);
}

// Frees single fields while the grid size and line records stay. This can change what counts as a
// point: isPoint looks at coordinates, then distances, then the line's count, so dropping the
// coordinates hands the decision to the next one present.
void PointSet::dropFields(std::uint32_t fields)
{
    if (fields & FieldXYZ) xyz_.reset();
    if (fields & FieldDistance) dist_.reset();
    if (fields & FieldIntensity) inten_.reset();
    if (fields & FieldColor) color_.reset();
    if (fields & FieldFlags) flags_.reset();
    fields_ &= ~fields;
    touched(this);
}

namespace {
// Swaps the columns end for end; a column has `colSize` elements.
template <typename T>
void swapColumns(T *data, std::uint32_t cols, std::size_t colSize)
{
    if (!data)
        return;
    // The test on cols keeps cols - 1 from wrapping to 4294967295 for an empty grid. With 5
    // columns, 0 and 4 then 1 and 3 change places, and column 2 stays.
    for (std::uint32_t a = 0, b = cols ? cols - 1 : 0; a < b; ++a, --b)
        std::swap_ranges(data + a * colSize, data + (a + 1) * colSize, data + b * colSize);
}
// Reverses the rows of each column; a row has `width` elements.
template <typename T>
void reverseRows(T *data, std::uint32_t cols, std::uint32_t rows, std::size_t width)
{
    if (!data)
        return;
    for (std::uint32_t c = 0; c < cols; ++c) {
        T *col = data + std::size_t(c) * rows * width;
        // Whole rows of `width` elements change places, so the x, y, z or the colour bytes of one
        // point keep their own order.
        for (std::uint32_t a = 0, b = rows ? rows - 1 : 0; a < b; ++a, --b)
            std::swap_ranges(col + a * width, col + (a + 1) * width, col + b * width);
    }
}
} // namespace

// Turns the order of the columns round; calling it twice restores the grid and clears the mark
// again. Fields not held are null and skipped by swapColumns.
void PointSet::mirrorX()
{
    swapColumns(xyz_.get(), cols_, std::size_t(rows_) * 3);
    swapColumns(dist_.get(), cols_, rows_);
    swapColumns(inten_.get(), cols_, rows_);
    swapColumns(color_.get(), cols_, std::size_t(rows_) * 3);
    swapColumns(flags_.get(), cols_, rows_);
    // The records must move with their columns, or angles, line numbers and counts would belong to
    // other points.
    std::reverse(lines_.begin(), lines_.end());
    mirrored_.fetch_xor(MirrorX, std::memory_order_acq_rel);
    touched(this);
}

// Reverses the points inside each column while the columns stay where they are. The MirrorY bit is
// what lets writeScanFileWith put the points back in recorded order.
void PointSet::mirrorY()
{
    reverseRows(xyz_.get(), cols_, rows_, 3);
    reverseRows(dist_.get(), cols_, rows_, 1);
    reverseRows(inten_.get(), cols_, rows_, 1);
    reverseRows(color_.get(), cols_, rows_, 3);
    reverseRows(flags_.get(), cols_, rows_, 1);
    mirrored_.fetch_xor(MirrorY, std::memory_order_acq_rel);
    touched(this);
}

// Reverses each line for good. The grid ends up in its true order, so the file must get the lines
// this way too, not turned back.
void PointSet::turnLinesOver()
{
    // the mirror's reversal, which is no mirror here: the lines were measured so
    mirrorY();
    // mirrorY has just flipped this bit; flipping it again cancels that, and a later write will
    // not undo the reversal. The counts then follow: with 100 rows and a count of 30, the points
    // were in rows 0 to 29 and now fill 70 to 99, so the count has to become 100.
    mirrored_.fetch_xor(MirrorY, std::memory_order_acq_rel);
    // the measured points were the line's first; now they end it
    for (LineRecord &l : lines_)
        if (l.count != 0)
            l.count = rows_;
    touched(this);
}

// Cuts each line in the middle and makes two columns of it, the first halves in columns 0 to lines
// - 1, the second halves after them. With 6 rows, column c takes old rows 2, 1, 0 and column lines
// + c takes 3, 4, 5. An odd row count loses its last row. If memory runs out, some fields may
// already have the new layout, so the caller must discard the grid.
void PointSet::splitHalfLines()
{
    const std::uint32_t lines = cols_, half = rows_ / 2;
    if (lines == 0 || half == 0)
        return;
    // Builds one field's new array beside the old one and swaps it in when complete, so the extra
    // memory is that of one field at a time. It reads rows_, which must therefore keep its old
    // value until the last field is done.
    auto split = [&](auto &array, std::size_t width) {
        using T = std::remove_reference_t<decltype(array[0])>;
        if (!array)
            return;
        // No clearing is needed: the loops below write all 2 * lines * half cells.
        Array<T> out = grab<T>(std::uint64_t(lines) * 2 * half * width, false);
        if (!out)
            throw FileError(FileCode::NoMemory, "Not enough memory for a scan of " + std::to_string(2 * lines) +
                                                    " x " + std::to_string(half) + " points");
        for (std::uint32_t c = 0; c < lines; ++c) {
            const T *line = array.get() + std::size_t(c) * rows_ * width;
            T *first = out.get() + std::size_t(c) * half * width;
            // The cast comes before the sum and product, so the offset is worked out in 64 bits.
            T *second = out.get() + (std::size_t(lines) + c) * half * width;
            for (std::uint32_t m = 0; m < half; ++m) {
                // The first half is read from the middle outwards, so both half-lines begin at the
                // point where the line was cut.
                std::copy_n(line + std::size_t(half - 1 - m) * width, width, first + std::size_t(m) * width);
                std::copy_n(line + std::size_t(half + m) * width, width, second + std::size_t(m) * width);
            }
        }
        array = std::move(out);
    };
    split(xyz_, 3);
    split(dist_, 1);
    split(inten_, 1);
    split(color_, 3);
    split(flags_, 1);
    std::vector<LineRecord> records(std::size_t(lines) * 2);
    for (std::uint32_t c = 0; c < lines; ++c) {
        LineRecord r = lines_[c];
        // A half-line of a line with points gets the full half as its count, since reversed points
        // may sit at its end; cells without a point are told by their zeros.
        r.count = r.count != 0 ? half : 0;
        records[c] = r;
        // the second half-line looks half a turn on
        r.horizontal1 += std::numbers::pi;
        r.horizontal2 += std::numbers::pi;
        records[std::size_t(lines) + c] = r;
    }
    // Records and dimensions change only after the fields are split, because the code above still
    // counts with the old ones.
    lines_ = std::move(records);
    cols_ = 2 * lines;
    rows_ = half;
    touched(this);
}

// Decides what counts as measured, by the first of these the set holds: coordinates not all zero,
// a distance above zero, or a row below the line's count. So a point exactly at the origin counts
// as empty. Positions outside the grid give false.
bool PointSet::isPoint(int col, int row) const
{
    // The signs are tested before the casts, as -1 would turn into a very large unsigned number.
    if (col < 0 || row < 0 || std::uint32_t(col) >= cols_ || std::uint32_t(row) >= rows_) return false;
    // Cells lie column after column: with 1000 rows, column 3, row 7 is cell 3007.
    const std::size_t i = std::size_t(col) * rows_ + std::size_t(row);
    if (xyz_) {
        const float *p = xyz_.get() + i * 3;
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    }
    if (dist_) return dist_[i] > 0;
    return std::uint32_t(row) < lines_[std::size_t(col)].count;
}

void PointSet::measuredRows(int col, std::uint8_t *out) const
{
    measuredRows(col, 0, int(rows_), out);
}

// Gives the same answer as isPoint for a run of rows, as 1 or 0 in each of the `count` bytes of
// `out`. The range may stick out of the grid, and those bytes become 0. With firstRow -2, count 5
// and 100 rows, from is 0 and to is 3: out[0] and out[1] are cleared, out[2] to out[4] are tested.
void PointSet::measuredRows(int col, int firstRow, int count, std::uint8_t *out) const
{
    if (count <= 0)
        return;
    // the part of the range inside the grid; the rest is cleared
    const std::int64_t from = std::max<std::int64_t>(firstRow, 0);
    // The sum is taken in 64 bits, because firstRow + count could overflow an int.
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(firstRow) + count, rows_);
    if (col < 0 || std::uint32_t(col) >= cols_ || from >= to) {
        std::fill(out, out + count, std::uint8_t(0));
        return;
    }
    std::fill(out, out + (from - firstRow), std::uint8_t(0));
    std::fill(out + (to - firstRow), out + count, std::uint8_t(0));
    std::uint8_t *o = out + (from - firstRow);
    const std::size_t n = std::size_t(to - from);
    const std::size_t first = std::size_t(col) * rows_ + std::size_t(from);
    // The field is chosen once, outside the loops, in the order isPoint uses; the two must be
    // changed together.
    if (xyz_) {
        const float *p = xyz_.get() + first * 3;
        for (std::size_t r = 0; r < n; ++r, p += 3)
            o[r] = p[0] != 0 || p[1] != 0 || p[2] != 0;
    } else if (dist_) {
        const std::int32_t *d = dist_.get() + first;
        for (std::size_t r = 0; r < n; ++r)
            o[r] = d[r] > 0;
    } else {
        // a line's first `count` points are measured
        const std::int64_t measured = std::min<std::int64_t>(lines_[std::size_t(col)].count, rows_);
        for (std::int64_t r = from; r < to; ++r)
            o[r - from] = r < measured;
    }
}

// Column and row are filled in even where nothing was measured; only the index tells the
// difference, as it keeps its default there.
SelectItem PointSet::hitTestRel(int col, int row) const
{
    SelectItem s;
    s.col = col;
    s.row = row;
    if (isPoint(col, row)) s.index = std::int64_t(col) * rows_ + row;
    return s;
}

// Works out the direction of a cell from its line's azimuth and evenly spaced row angles; r is
// left for the caller. With 5 rows from 0 to 2, row 1 gives t = 0.25 and theta 0.5. Outside the
// grid the default value comes back.
Polar3d<double> PointSet::nominalAngles(int col, int row) const
{
    Polar3d<double> p;
    if (col < 0 || row < 0 || std::uint32_t(col) >= cols_ || std::uint32_t(row) >= rows_) return p;
    const LineRecord &l = lines_[std::size_t(col)];
    p.phi = l.horizontal1;
    // a line without row angles of its own (a streamed line) spans the scan's
    const bool own = l.rowStartAngle != l.rowEndAngle;
    const double start = own ? l.rowStartAngle : rowStartAngle, end = own ? l.rowEndAngle : rowEndAngle;
    // A single row has no span to divide by, so it takes the start angle.
    const double t = rows_ > 1 ? double(row) / double(rows_ - 1) : 0.0;
    p.theta = start + (end - start) * t;
    return p;
}

// Stored coordinates win; otherwise they are computed from the distance and the nominal angles. It
// goes by the item's column and row, not by its index, and gives a default point where isPoint
// finds none.
ScanPt PointSet::getScanPt(const SelectItem &item) const
{
    ScanPt pt;
    if (!item.valid() || !isPoint(item.col, item.row)) return pt;
    const std::size_t i = std::size_t(item.col) * rows_ + std::size_t(item.row);
    if (xyz_) {
        pt.x = xyz_[i * 3];
        pt.y = xyz_[i * 3 + 1];
        pt.z = xyz_[i * 3 + 2];
    } else if (dist_) {
        Polar3d<double> p = nominalAngles(item.col, item.row);
        p.r = dist_[i] * kDistanceUnit;
        const auto c = ScanPolar3dGen<double>::makeCart3d(p);
        pt.x = float(c.x);
        pt.y = float(c.y);
        pt.z = float(c.z);
    }
    if (color_) {
        pt.color[0] = color_[i * 3];
        pt.color[1] = color_[i * 3 + 1];
        pt.color[2] = color_[i * 3 + 2];
        pt.color[3] = 1;
    }
    return pt;
}

// Packs either colour or intensity into four bytes. The last byte tells them apart: 1 with colour,
// 0 with intensity or with no point.
std::array<std::uint8_t, 4> PointSet::colorRecord(const SelectItem &item) const
{
    std::array<std::uint8_t, 4> c{0, 0, 0, 0};
    if (!item.valid() || !isPoint(item.col, item.row)) return c;
    const std::size_t i = std::size_t(item.col) * rows_ + std::size_t(item.row);
    if (color_) {
        c = {color_[i * 3], color_[i * 3 + 1], color_[i * 3 + 2], 1};
    } else if (inten_) {
        // Intensity goes low byte first: 0x1234 gives 0x34, then 0x12.
        c[0] = std::uint8_t(inten_[i] & 0xFF);
        c[1] = std::uint8_t(inten_[i] >> 8);
    }
    return c;
}

// The grid's angles come first; when they are equal, the first and last line's azimuths stand in.
// The result carries no direction, and is 0 for a single column without grid angles.
double PointSet::horizontalAngularWidth() const
{
    double w = std::fabs(colEndAngle - colStartAngle);
    if (w == 0 && cols_ > 1) w = std::fabs(lines_.back().horizontal1 - lines_.front().horizontal1);
    return w;
}

// Finds the fractional column and row that a direction falls on, where whole numbers are cell
// centres. `col` and `row` are left alone when the grid has no extent, but are written when the
// direction merely misses the grid, so the return value must be checked.
bool PointSet::imagePosition(const Polar3d<double> &dir, double &col, double &row) const
{
    if (cols_ == 0 || rows_ == 0) return false;
    // The columns stand where their lines were measured: the grid's end angle
    // may be the end of a full turn, where no column stands, and split half
    // lines or a mirror leave the grid's angles behind. Only a grid whose
    // lines carry no angles is placed by the grid's angles.
    double first = colStartAngle, cs = cols_ > 1 ? colEndAngle - colStartAngle : 0;
    if (cols_ > 1 && lines_.size() == cols_ && lines_.back().horizontal1 != lines_.front().horizontal1) {
        first = lines_.front().horizontal1;
        cs = lines_.back().horizontal1 - first;
    }
    const double rs = rowEndAngle - rowStartAngle;
    // Either span would be a divisor below; a grid of one column ends here, since its column span
    // is 0.
    if (cs == 0 || rs == 0) return false;
    // The azimuth comes in [0, 2pi); a scan's columns may start below 0 or
    // run past 2pi: take the turn nearest the middle of the scan.
    const double mid = first + cs / 2;
    // remainder gives a value from -pi to pi, so phi lands within half a turn of the middle. With
    // 101 columns from -0.5 to 0.5 and an azimuth of 6.0, phi becomes about -0.283 and the column
    // about 21.7.
    const double phi = mid + std::remainder(dir.phi - mid, 2 * std::numbers::pi);
    col = (phi - first) / cs * double(cols_ - 1);
    row = (dir.theta - rowStartAngle) / rs * double(rows_ - 1);
    // The outermost cells reach half a cell beyond their centres, hence the margin of 0.5 on each
    // side.
    return col >= -0.5 && col <= cols_ - 0.5 && row >= -0.5 && row <= rows_ - 0.5;
}

void PointSet::setLoadTimeToCurrent()
{
    loadTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Data that is not valid is closed to every thread, the loading one included. Valid data is open
// to everyone unless a load holds the set; then only the owner and admitted threads get through.
// The answer holds for the moment of the call and locks nothing.
bool PointSet::isAvailableToThread() const
{
    const std::uint32_t s = stateFlags();
    if (!(s & DataValid)) return false;
    if (!(s & LockedByThread)) return true;
    const auto me = std::this_thread::get_id();
    std::lock_guard g(threadMutex_);
    if (owner_ == me) return true;
    for (const auto &id : admitted_)
        if (id == me) return true;
    return false;
}

// The calling thread becomes the owner until loading is switched off. Admitted threads stay on
// their list after that, until revokeThread removes them.
void PointSet::setLoading(bool on)
{
    std::lock_guard g(threadMutex_);
    if (on) {
        // Owner and flags change under threadMutex_, so a thread that sees the flag and then takes
        // the mutex does not find an owner not yet set.
        owner_ = std::this_thread::get_id();
        state_.fetch_or(LockedByThread | Loading, std::memory_order_acq_rel);
    } else {
        state_.fetch_and(~std::uint32_t(LockedByThread | Loading), std::memory_order_acq_rel);
        owner_ = std::thread::id();
    }
}

void PointSet::validateData(bool valid)
{
    if (valid) state_.fetch_or(DataValid, std::memory_order_acq_rel);
    else state_.fetch_and(~std::uint32_t(DataValid), std::memory_order_acq_rel);
}

// An id is listed once however often it is admitted, so a single revokeThread takes the admission
// back.
void PointSet::admitThread(std::thread::id id)
{
    std::lock_guard g(threadMutex_);
    for (const auto &a : admitted_)
        if (a == id) return;
    admitted_.push_back(id);
}

void PointSet::revokeThread(std::thread::id id)
{
    std::lock_guard g(threadMutex_);
    std::erase(admitted_, id);
}

// Any id other than Write takes the shared lock. unlock has to be given the same id, since it
// picks the kind of release from it alone.
void PointSet::lock(int lockId)
{
    if (lockId == PtDataAccess::Write) dataLock_.lock();
    else dataLock_.lock_shared();
}

bool PointSet::tryLock(int lockId)
{
    return lockId == PtDataAccess::Write ? dataLock_.try_lock() : dataLock_.try_lock_shared();
}

void PointSet::unlock(int lockId)
{
    if (lockId == PtDataAccess::Write) dataLock_.unlock();
    else dataLock_.unlock_shared();
}

bool PointSet::tryLockTimeout(int lockId, double seconds)
{
    // Fractions of a microsecond are cut off, so a very small wait becomes a single attempt.
    const auto d = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    return lockId == PtDataAccess::Write ? dataLock_.try_lock_for(d) : dataLock_.try_lock_shared_for(d);
}

// Waits by taking the lock and giving it straight back. The result is the time spent, not whether
// the lock came free, and the caller holds nothing afterwards.
double PointSet::waitForUnlock(int lockId, double maxSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    if (tryLockTimeout(lockId, maxSeconds)) unlock(lockId);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

// A streamed scan's file holds its stream, not lines: the sections become
// grid columns counted from the file's first line that has points. The
// distances are converted as the recording converted them: phase to distance
// (the recording's stream road has no reference phases and no offset), then
// the compensation data the recording used, which the file keeps with it.
void readScanStream(const KvsReader &reader, PointSet &set, const ProgressFn &progress)
{
    const KvsHeader &h = reader.header();
    std::optional<Scan2DataDistCalib> compensation;
    if (const auto it = h.params.find(std::string(kStreamCompensationKey)); it != h.params.end()) {
        compensation.emplace();
        std::string why;
        // ReadUnnamed is accepted like success; any other code ends the read, because the
        // distances would come out different from the recorded ones.
        const int code = compensation->readData(it->second, String(), &why);
        if (code != 0 && code != Scan2DataDistCalib::ReadUnnamed)
            throw FileError(FileCode::BadFormat,
                            "Scan file \"" + reader.name() + "\": its compensation data cannot be read (" + why + ")");
        compensation->prepareForCalibration(true);
    }
    const std::size_t blocks = reader.streamBlockCount();
    // Runs the blocks in file order through one pass's decoder and stops at the first broken one.
    // What was decoded up to there is kept, so a damaged tail costs only the lines after it.
    auto feed = [&](auto &&each) {
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto [bytes, n] = reader.streamBlock(b);
            if (each(bytes, n) == DorvBusLiteDeMarshaller::Status::Broken) break;
        }
    };
    // first pass: which lines carry points
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = -1;
    MessageProcessorFunction lines([&](const DorvBusLiteMessage &m) {
        BusSectionHeader sh;
        if (m.is(BusStream::SectionTag) && BusSectionHeader::decode(m, sh) && sh.line >= 0) {
            // Only the range of line numbers is needed in this pass, to size the grid before any
            // point is stored. Negative numbers were filtered out above.
            first = std::min<std::int64_t>(first, sh.line);
            last = std::max<std::int64_t>(last, sh.line);
        }
        return true;
    });
    DorvBusLiteDeMarshaller scan(&lines);
    feed([&](const unsigned char *p, std::uint32_t n) { return scan.demarshall(p, n); });
    const std::uint64_t cols = last < 0 ? 0 : std::uint64_t(last - first + 1);
    const std::uint64_t cells = cols * h.pointsPerLine;
    // Bounds the grid before memory is taken: at most 2^28 columns, and above 4194304 cells the
    // file must have at least one byte for every 16 cells.
    if (cols > (std::uint64_t(1) << 28) || (cells > (std::uint64_t(1) << 22) && cells > reader.fileSize() * 16))
        throw FileError(FileCode::BadFormat, "Scan file \"" + reader.name() + "\" is damaged (grid larger than its data)");
    // Cleared, unlike in readScanFile, because the stream fills just the cells it has points for
    // and the others must read as empty.
    set.allocate(std::uint32_t(cols), h.pointsPerLine, FieldDistance | FieldIntensity, true);
    set.rowStartAngle = h.rowStartAngle;
    set.rowEndAngle = h.rowEndAngle;
    set.colStartAngle = h.colStartAngle;
    set.colEndAngle = h.colEndAngle;
    set.params = h.params;
    // second pass: the points
    ScanDataStreamReader decoder;
    decoder.init(ScanPtPhaseToDistV5 {}, std::int32_t(cols), std::int32_t(std::max<std::int64_t>(first, 0)));
    std::vector<std::uint8_t> block;
    std::size_t done = 0;
    feed([&](const unsigned char *p, std::uint32_t n) {
        block.assign(p, p + n);
        const auto status = decoder.processStreamData(block);
        // One block may complete several sections or none, so the decoder is drained after each
        // block.
        while (auto sec = decoder.takeSection()) {
            // The cast turns a negative column into a very large one, so this one test drops both
            // kinds.
            if (std::uint64_t(sec->column) >= cols) continue;
            const auto c = std::uint32_t(sec->column);
            LineRecord &r = set.lineRecord(c);
            r.lineNumber = std::int32_t(first + c);
            r.horizontal1 = sec->horizontal1;
            r.horizontal2 = sec->horizontal2;
            for (std::size_t i = 0; i < sec->size(); ++i) {
                const std::uint32_t row = sec->getRow(i);
                if (row >= std::uint32_t(set.sizeRows())) continue;
                std::uint32_t word = 0;
                std::int32_t d = metresToDistanceUnits(sec->getCalibratedDistanceAndRefl(i, word));
                std::uint16_t in = streamIntensity(word);
                if (compensation)
                    compensation->compensatePoint(d, in);
                set.distance(c)[row] = d;
                set.intensity(c)[row] = in;
                // The count reaches to the highest row seen, not the number of points: points in
                // rows 0 and 9 give 10, and the rows between stay zero.
                r.count = std::max(r.count, row + 1);
            }
        }
        if (progress && !progress(++done, blocks)) {
            // Empties the set before throwing, so a cancelled read does not leave part of a scan.
            set.clear();
            throw FileError(FileCode::Cancelled, "Reading scan file \"" + reader.name() + "\" was cancelled");
        }
        return status;
    });
    set.validateData(true);
}

} // namespace

// Brings a freshly read grid to one layout, according to the column mode kept in its params: "1"
// turns each line over, "0" and "3" split it into half-lines. Other values, or no entry, leave the
// grid alone.
void arrangeRecordedLines(PointSet &set)
{
    const auto it = set.params.find(Scan2DataR::ColumnModeKey);
    if (it == set.params.end())
        return;
    if (it->second == "1") {
        set.turnLinesOver();
    } else if (it->second == "0" || it->second == "3") {
        try {
            set.splitHalfLines();
        } catch (...) {
            set.clear(); // no grid half laid out
            throw;
        }
    } else {
        return;
    }
    // The params go into the file on the next write. Marked "2", the grid is not rearranged again
    // when that file is read.
    it->second = "2";
}

// Fills the set from the file's lines, or from its stream blocks when it has no lines. If it
// throws after the grid was allocated, the caller must not expect the set's old contents, which
// allocate has released.
void readScanFile(const KvsReader &reader, PointSet &set, const ProgressFn &progress)
{
    const KvsHeader &h = reader.header();
    const std::uint64_t lines = reader.lineCount();
    // Lines win when a file holds both, as one written by rewriteScanFile can: its stream blocks
    // are the old ones, while its lines carry the changes.
    if (lines == 0 && reader.streamBlockCount() > 0) {
        readScanStream(reader, set, progress);
        arrangeRecordedLines(set);
        return;
    }
    // Lines shorter than the grid leave empty cells; refuse grids far larger
    // than the file could describe, so a forged count cannot exhaust memory.
    const std::uint64_t cells = lines * h.pointsPerLine;
    // Grids up to 4194304 cells pass whatever the file size. Above that, 16000000 cells need a
    // file of at least 1000000 bytes.
    if (cells > (std::uint64_t(1) << 22) && cells > reader.fileSize() * 16)
        throw FileError(FileCode::BadFormat, "Scan file \"" + reader.name() + "\" is damaged (grid larger than its data)");
    reader.adviseReadAll();
    // Clearing is skipped because the loop below writes each cell of the layout, with data or with
    // zeros.
    set.allocate(std::uint32_t(lines), h.pointsPerLine, h.fields, false);
    set.rowStartAngle = h.rowStartAngle;
    set.rowEndAngle = h.rowEndAngle;
    set.colStartAngle = h.colStartAngle;
    set.colEndAngle = h.colEndAngle;
    set.params = h.params;
    const std::uint32_t rows = h.pointsPerLine;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const KvsLine l = reader.line(std::size_t(i));
        const auto c = std::uint32_t(i);
        LineRecord &r = set.lineRecord(c);
        r.lineNumber = l.lineNumber;
        r.horizontal1 = l.horizontal1;
        r.horizontal2 = l.horizontal2;
        r.rowStartAngle = l.rowStartAngle;
        r.rowEndAngle = l.rowEndAngle;
        std::memcpy(r.columnData, l.columnData, 20);
        r.count = l.count;
        // Relies on a count no larger than the grid's rows, as `rest` is unsigned.
        const std::size_t n = l.count, rest = rows - n;
        // The unused end of each line is zeroed so that isPoint sees no point there. With 1000
        // rows and 800 points, 9600 bytes are copied and 2400 cleared. The fields below follow the
        // same pattern.
        if (l.xyz) {
            std::memcpy(set.xyz(c), l.xyz, n * 12);
            std::memset(set.xyz(c) + n * 3, 0, rest * 12);
        }
        if (l.distance) {
            std::memcpy(set.distance(c), l.distance, n * 4);
            std::memset(set.distance(c) + n, 0, rest * 4);
        }
        if (l.intensity) {
            std::memcpy(set.intensity(c), l.intensity, n * 2);
            std::memset(set.intensity(c) + n, 0, rest * 2);
        }
        if (l.color) {
            std::memcpy(set.color(c), l.color, n * 3);
            std::memset(set.color(c) + n * 3, 0, rest * 3);
        }
        if (l.flags) {
            std::memcpy(set.pointFlags(c), l.flags, n);
            std::memset(set.pointFlags(c) + n, 0, rest);
        }
        // Reports every 64 lines and at the last one: 130 lines give calls at 64, 128 and 130.
        if (progress && (i % 64 == 63 || i + 1 == lines) && !progress(i + 1, lines)) {
            set.clear();
            throw FileError(FileCode::Cancelled, "Reading scan file \"" + reader.name() + "\" was cancelled");
        }
    }
    // The rearranging comes before the set is marked valid, so a thread asking isAvailableToThread
    // is not let in while fields are being swapped.
    arrangeRecordedLines(set);
    set.validateData(true);
}

namespace {

// Writes the set to a temporary file and renames it over the target once it is complete, so a
// failure or cancel before the rename leaves the old file as it was. `carried`, when given,
// supplies stream blocks, pictures and info text to copy along.
void writeScanFileWith(const std::string &path, const PointSet &set, const ProgressFn &progress,
                       const KvsReader *carried)
{
    if (set.sizeRows() <= 0) throw FileError(FileCode::InvalidArgument, "Scan \"" + path + "\" has no points to write");
    namespace fs = std::filesystem;
    const fs::path target(path);
    // Beside the target means on the same file system, which a rename needs to replace the file in
    // one step.
    const fs::path tmp = temporaryPathBeside(path);
    KvsHeader h;
    h.fields = set.fields();
    h.pointsPerLine = std::uint32_t(set.sizeRows());
    h.plannedLines = std::uint32_t(set.sizeCols());
    h.rowStartAngle = set.rowStartAngle;
    h.rowEndAngle = set.rowEndAngle;
    h.colStartAngle = set.colStartAngle;
    h.colEndAngle = set.colEndAngle;
    h.params = set.params;
    KvsWriter w;
    try {
        // Exclusive creation refuses to write into a temporary file that already exists, and
        // `path` is passed so that errors name the target.
        w.open(tmp.string(), h, KvsWriter::Options{true, true, 256u << 10, path});
        const std::uint32_t cols = std::uint32_t(set.sizeCols());
        // A mirror is how the scan is shown, never what its file keeps: the
        // lines and their points go out in the order they were recorded.
        const bool flipCols = set.isMirroredAboutX(), flipRows = set.isMirroredAboutY();
        const std::size_t rows = h.pointsPerLine;
        // Scratch space for one turned line, reused from line to line. Each field has its own,
        // since appendLine gets pointers to all of them at once.
        std::vector<float> xyz;
        std::vector<std::int32_t> distance;
        std::vector<std::uint16_t> intensity;
        std::vector<std::uint8_t> color, flags;
        // `from` with its points turned back into `to` (width values a point).
        auto recorded = [&](const auto *from, auto &to, std::size_t width) {
            using T = std::remove_const_t<std::remove_pointer_t<decltype(from)>>;
            // Unturned data is passed on without a copy, and a field that is not held stays null.
            if (!flipRows || !from)
                return from;
            to.resize(rows * width);
            for (std::size_t r = 0; r < rows; ++r)
                std::copy_n(from + (rows - 1 - r) * width, width, to.data() + r * width);
            return static_cast<const T *>(to.data());
        };
        for (std::uint32_t c = 0; c < cols; ++c) {
            // Reads the columns backwards under a column mirror: of 500 columns, the first line
            // written is column 499. Its record comes from the same column.
            const std::uint32_t g = flipCols ? cols - 1 - c : c;
            const LineRecord &r = set.lineRecord(g);
            KvsLine l;
            l.lineNumber = r.lineNumber;
            l.horizontal1 = r.horizontal1;
            l.horizontal2 = r.horizontal2;
            l.rowStartAngle = r.rowStartAngle;
            l.rowEndAngle = r.rowEndAngle;
            std::memcpy(l.columnData, r.columnData, 20);
            l.count = std::min<std::uint32_t>(r.count, h.pointsPerLine);
            l.xyz = recorded(set.xyz(g), xyz, 3);
            l.distance = recorded(set.distance(g), distance, 1);
            l.intensity = recorded(set.intensity(g), intensity, 1);
            l.color = recorded(set.color(g), color, 3);
            l.flags = recorded(set.pointFlags(g), flags, 1);
            w.appendLine(l);
            if (progress && (c % 64 == 63 || c + 1 == cols) && !progress(c + 1, cols))
                throw FileError(FileCode::Cancelled, "Writing scan file \"" + path + "\" was cancelled");
        }
        // The set has no place for these blocks, so they come straight from the old file.
        if (carried) {
            for (std::size_t i = 0; i < carried->streamBlockCount(); ++i) {
                const auto block = carried->streamBlock(i);
                w.appendStream(block.first, block.second);
            }
            for (const KvsPicture &picture : carried->pictures())
                w.writePicture(picture);
            if (!carried->info().empty())
                w.writeInfo(carried->info());
        }
        // close() adds the index and syncs the data, and must come before the rename, or an
        // incomplete file could take the target's name.
        w.close();
        std::error_code ec;
        fs::rename(tmp, target, ec);
        if (ec) throw FileError(FileCode::WriteFailed, "Scan file \"" + path + "\" cannot be replaced: " + ec.message());
        // The new name lives in the directory, which needs its own sync for the rename to outlast
        // a power cut.
        syncParentDirectory(path);
    } catch (...) {
        // Finished and synced by the writer's destructor, a cancelled file of
        // a large scan would hold the caller for as long as the disk takes.
        w.abandon();
        std::error_code ec;
        // The error code overload does not throw, so the first exception is the one that reaches
        // the caller.
        fs::remove(tmp, ec);
        throw;
    }
}

} // namespace

// Replaces the whole file: stream blocks, pictures and info text of a file already at `path` are
// not kept. Use rewriteScanFile for that.
void writeScanFile(const std::string &path, const PointSet &set, const ProgressFn &progress)
{
    writeScanFileWith(path, set, progress, nullptr);
}

// `path` is both source and target. That works because the rename only gives the name to the new
// file, and the old one lives on while it is mapped.
void rewriteScanFile(const std::string &path, const PointSet &set, const ProgressFn &progress)
{
    KvsReader old;
    old.open(path); // the file stays mapped while its blocks are copied
    writeScanFileWith(path, set, progress, &old);
}

// Empties the selected cells in memory, then rewrites the file, and puts the cells back if the
// file cannot be written. Returns how many cells held a point. With an empty path only the memory
// changes. Each of the two lock attempts may wait `lockSeconds`.
std::size_t deleteScanPoints(PointSet &set, const SelectedColumns &cells, const std::string &path,
                             const ProgressFn &progress, double lockSeconds)
{
    // What each emptied cell held, to put back when the file cannot take
    // the change.
    struct Kept {
        std::uint32_t col;
        int row;
        float xyz[3];
        std::int32_t distance;
        std::uint16_t intensity;
        std::uint8_t color[3], flags;
    };
    std::vector<Kept> kept;
    const std::string inUse = "The scan's points are in use; nothing was deleted.";
    // Nothing has changed yet at this point, so a timeout needs no undoing.
    if (!set.tryLockTimeout(PtDataAccess::Write, lockSeconds))
        throw FileError(RC_POINT_LOCK_FAILED, inUse);
    const int rows = set.sizeRows();
    // The selection may reach beyond the grid; columns and rows are cut to it. The ranges include
    // their last row.
    for (int c = std::max(0, cells.firstColumn()); c <= std::min(cells.lastColumn(), set.sizeCols() - 1); ++c)
        for (const auto &[first, last] : cells.ranges(c))
            for (int r = std::max(0, first); r <= std::min(last, rows - 1); ++r) {
                // Cells without a point are neither kept nor counted, so the result is the number
                // of points removed.
                if (!set.isPoint(c, r))
                    continue;
                const std::uint32_t col = std::uint32_t(c);
                Kept k{col, r, {0, 0, 0}, 0, 0, {0, 0, 0}, 0};
                if (float *p = set.xyz(col)) {
                    std::memcpy(k.xyz, p + std::size_t(r) * 3, sizeof k.xyz);
                    std::fill_n(p + std::size_t(r) * 3, 3, 0.0f);
                }
                if (std::int32_t *d = set.distance(col))
                    k.distance = std::exchange(d[r], 0);
                if (std::uint16_t *i = set.intensity(col))
                    k.intensity = std::exchange(i[r], std::uint16_t(0));
                if (std::uint8_t *rgb = set.color(col)) {
                    std::memcpy(k.color, rgb + std::size_t(r) * 3, 3);
                    std::fill_n(rgb + std::size_t(r) * 3, 3, std::uint8_t(0));
                }
                if (std::uint8_t *f = set.pointFlags(col))
                    k.flags = std::exchange(f[r], std::uint8_t(0));
                kept.push_back(k);
            }
    // The write lock is given up before the slow file work, so other threads can read meanwhile;
    // the rewrite itself needs no more than a read lock.
    set.unlock(PtDataAccess::Write);
    if (kept.empty() || path.empty())
        return kept.size();
    try {
        // A timeout here lands in the outer handler too, as the cells are already empty and have
        // to be restored.
        if (!set.tryLockTimeout(PtDataAccess::Read, lockSeconds))
            throw FileError(RC_POINT_LOCK_FAILED, inUse);
        try {
            rewriteScanFile(path, set, progress);
        } catch (...) {
            // The read lock must go before the handler below takes the write lock, or this thread
            // would wait for itself.
            set.unlock(PtDataAccess::Read);
            throw;
        }
        set.unlock(PtDataAccess::Read);
    } catch (...) {
        // The file is as it was: so are the points.
        set.lock(PtDataAccess::Write);
        // Restoring runs under a lock taken without a time limit, since giving up here would leave
        // memory and file disagreeing.
        for (const Kept &k : kept) {
            if (float *p = set.xyz(k.col))
                std::memcpy(p + std::size_t(k.row) * 3, k.xyz, sizeof k.xyz);
            if (std::int32_t *d = set.distance(k.col))
                d[k.row] = k.distance;
            if (std::uint16_t *i = set.intensity(k.col))
                i[k.row] = k.intensity;
            if (std::uint8_t *rgb = set.color(k.col))
                std::memcpy(rgb + std::size_t(k.row) * 3, k.color, 3);
            if (std::uint8_t *f = set.pointFlags(k.col))
                f[k.row] = k.flags;
        }
        set.unlock(PtDataAccess::Write);
        throw;
    }
    return kept.size();
}

} // namespace Zyv4m8p0i23502t0
