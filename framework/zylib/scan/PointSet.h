#pragma once
// The points of one scan: a grid of lines (columns) x points per line (rows).
// Each point field of the layout is one array, line after line, so a line of
// a field is contiguous and a scan file line is copied in one go.
#include <zylib/scan/KvsFormat.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/Progress.h>
#include <zybase/BaseNode.h>
#include <zybase/HugePageAllocator.h>
#include <zybase/ZyClass.h>
#include <zylib/model/PtDataAccessLock.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PtSetObject;
class ScanDataInterf;

// A point as the viewers read it: colour bytes (red, green, blue, flags; flag
// bit 0 = the point carries a colour) and its place in the scanner's frame.
struct ScanPt {
    std::uint8_t color[4] = {0, 0, 0, 0};
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(ScanPt) == 16);

// A hit on the grid; index -1 means no point there.
struct SelectItem {
    std::int64_t index = -1;
    std::int32_t col = 0;
    std::int32_t row = 0;
    bool valid() const { return index != -1; }
};

// Per-line values kept with the grid.
struct LineRecord {
    std::int32_t lineNumber = 0;
    double horizontal1 = 0;
    double horizontal2 = 0;
    double rowStartAngle = 0;
    double rowEndAngle = 0;
    unsigned char columnData[20] = {};
    std::uint32_t count = 0; // points measured in this line (<= rows)
};

// Lock ids of the point data: readers share the lock, a writer has it alone.
namespace PtDataAccess {
enum LockAccessMode { Read = 1, Write = 2 };
}

class PointSet : public BaseNode, public PtDataLockTarget {
    ZY_DECLARE_CLASS(PointSet)
public:
    // State flags: data complete and usable / held by one thread / being loaded
    // or recorded.
    enum StateFlag : std::uint32_t { DataValid = 0x10, LockedByThread = 0x40, Loading = 0x1000 };

    PointSet() = default;
    PointSet(const PointSet &) = delete;
    PointSet &operator=(const PointSet &) = delete;
    virtual ~PointSet() = default;

    // Allocates the grid; zero fills every field (no points). Throws
    // FileError(NoMemory) when the grid does not fit.
    void allocate(std::uint32_t cols, std::uint32_t rows, std::uint32_t fields, bool zero = true);
    // Bytes allocate() takes for that grid.
    static std::uint64_t memoryFor(std::uint32_t cols, std::uint32_t rows, std::uint32_t fields);
    void clear(); // frees the points; the data is no longer valid
    // Frees the arrays of `fields` (a reader that allocated every field it
    // might meet gives back those the data did not have).
    void dropFields(std::uint32_t fields);
    // Commits the memory of the point arrays now (a large grid is otherwise
    // given its pages by whoever writes them first): a recording fills every
    // cell, and paying for the pages while the scan is set up keeps the line
    // intake at the data's pace.
    void commitMemory();

    std::uint32_t fields() const { return fields_; }
    bool hasField(std::uint32_t f) const { return (fields_ & f) == f; }
    int sizeCols() const { return int(cols_); }
    int sizeRows() const { return int(rows_); }
    std::uint64_t numCells() const { return std::uint64_t(cols_) * rows_; }

    // The writable accessors count as a change (see revision); read
    // through a const set.
    float *xyz(std::uint32_t col) { return touched(xyzAt(col)); }
    std::int32_t *distance(std::uint32_t col) { return touched(distAt(col)); }
    std::uint16_t *intensity(std::uint32_t col) { return touched(intenAt(col)); }
    std::uint8_t *color(std::uint32_t col) { return touched(colorAt(col)); }
    std::uint8_t *pointFlags(std::uint32_t col) { return touched(flagsAt(col)); }
    const float *xyz(std::uint32_t col) const { return xyzAt(col); }
    const std::int32_t *distance(std::uint32_t col) const { return distAt(col); }
    const std::uint16_t *intensity(std::uint32_t col) const { return intenAt(col); }
    const std::uint8_t *color(std::uint32_t col) const { return colorAt(col); }
    const std::uint8_t *pointFlags(std::uint32_t col) const { return flagsAt(col); }
    LineRecord &lineRecord(std::uint32_t col) { return *touched(&lines_[col]); }
    const LineRecord &lineRecord(std::uint32_t col) const { return lines_[col]; }
    // Changes whenever the points may have changed: a new grid, a mirror,
    // or a writable accessor called (a writer takes its pointers under the
    // write lock it writes under). What is worked out from the points can
    // be kept while it stays; no two sets of a process have the same.
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

    // Scan-wide values (angles in radians) and scanner parameters.
    double rowStartAngle = 0, rowEndAngle = 0, colStartAngle = 0, colEndAngle = 0;
    std::map<std::string, std::string> params;

    // Mirrors the grid in place, every field with it: X reverses the order
    // of the lines (columns, with their line records), Y the order of the
    // points within each line. The points keep their coordinates; only
    // their places in the grid (and so in the scan's picture) change. The
    // caller holds the write lock when others may read.
    void mirrorX();
    void mirrorY();
    // Whether the grid is mirrored about each axis now (each mirror flips
    // its axis; twice is the original order).
    bool isMirroredAboutX() const { return mirrored_.load(std::memory_order_acquire) & MirrorX; }
    bool isMirroredAboutY() const { return mirrored_.load(std::memory_order_acquire) & MirrorY; }
    // The lines of a scan file laid out as the recording lays them out in
    // its grid (docs/scan-recording.md, "Column modes"), so that every cell
    // points along its line record as in the picture: turnLinesOver
    // reverses the points of each line (a line measured from the bottom up),
    // splitHalfLines makes each line of 2 x rows points two columns (the
    // first half turned over in column c, the second in column c + lines,
    // its record half a turn on). Neither counts as a mirror.
    void turnLinesOver();
    void splitHalfLines();

    // Grid queries of the viewers. Out-of-range positions answer "no point".
    bool isPoint(int col, int row) const;
    // isPoint for a whole column at once: out[r] = 1 for the measured rows
    // of `col`, else 0 (rows() bytes; all 0 for a column outside the grid).
    void measuredRows(int col, std::uint8_t *out) const;
    // The same for rows firstRow .. firstRow + count - 1 (count bytes; rows
    // outside the grid answer 0).
    void measuredRows(int col, int firstRow, int count, std::uint8_t *out) const;
    SelectItem hitTestRel(int col, int row) const;
    ScanPt getScanPt(const SelectItem &item) const;
    ScanPt getScanPt(int col, int row) const { return getScanPt(hitTestRel(col, row)); }
    // Colour record: bit 0 of byte 3 set = bytes 0..2 are red, green, blue;
    // clear = bytes 0 and 1 are the 16-bit reflectance (little-endian).
    std::array<std::uint8_t, 4> colorRecord(const SelectItem &item) const;
    // Nominal angles of a grid position (distance 0).
    Polar3d<double> nominalAngles(int col, int row) const;
    double horizontalAngularWidth() const;
    // Grid position of a direction; false when it lies outside the scan.
    bool imagePosition(const Polar3d<double> &dir, double &col, double &row) const;
    int columnOffset(int /*col*/) const { return 0; }
    // The viewers' default for the first view-settings field: 1 for a scan
    // with colours (shown in colour), 0 otherwise (reflectance in grey).
    int getDefaultViewSetting() const { return hasField(FieldColor) ? 1 : 0; }
    // The point data as the viewers address it (the set holds its own points).
    PointSet &scan() { return *this; }
    const PointSet &const_scan() const { return *this; }

    // Thread availability.
    std::uint32_t stateFlags() const { return state_.load(std::memory_order_acquire); }
    bool isAvailableToThread() const;
    void setLoading(bool on);   // on: this thread alone may use the points until off
    void validateData(bool valid = true);
    void admitThread(std::thread::id id);
    void revokeThread(std::thread::id id);

    // Point-data lock (PtDataAccessLock's target): lock id 2 (Write) is
    // exclusive, every other id (Read = 1) shared.
    void lock(int lockId) override;
    bool tryLock(int lockId) override;
    void unlock(int lockId) override;
    double waitForUnlock(int lockId, double maxSeconds) override;
    bool tryLockTimeout(int lockId, double seconds);
    void releaseLock(int lockId) { unlock(lockId); }

    // The scan object in the workspace tree, if any (not owned).
    PtSetObject *getContainer() const { return container_; }
    void setContainer(PtSetObject *c) { container_ = c; }
    ScanDataInterf *getScanDataInterf() const { return scanData_; }
    void setScanDataInterf(ScanDataInterf *s) { scanData_ = s; }

    // Load time (seconds since the epoch; 0 = never loaded). A recorded scan's
    // channel thread and its preview on the user-interface thread both set it.
    std::atomic<double> loadTime {0};
    void setLoadTimeToCurrent();

private:
    // The grid's arrays, in huge pages when large (loading a scan touches
    // every page once).
    template <class T> using Array = std::unique_ptr<T[], LargeDeleter>;
    template <class T> static Array<T> grab(std::uint64_t n, bool zero);

    float *xyzAt(std::uint32_t col) const { return xyz_ ? xyz_.get() + std::size_t(col) * rows_ * 3 : nullptr; }
    std::int32_t *distAt(std::uint32_t col) const { return dist_ ? dist_.get() + std::size_t(col) * rows_ : nullptr; }
    std::uint16_t *intenAt(std::uint32_t col) const { return inten_ ? inten_.get() + std::size_t(col) * rows_ : nullptr; }
    std::uint8_t *colorAt(std::uint32_t col) const
    {
        return color_ ? color_.get() + std::size_t(col) * rows_ * 3 : nullptr;
    }
    std::uint8_t *flagsAt(std::uint32_t col) const { return flags_ ? flags_.get() + std::size_t(col) * rows_ : nullptr; }
    // A plain load and store, no locked add: loaders call the accessors per
    // point, and writers are kept apart by the write lock anyway.
    template <class T> T *touched(T *p)
    {
        revision_.store(revision_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return p;
    }

    std::uint32_t cols_ = 0, rows_ = 0, fields_ = 0;
    Array<float> xyz_;
    Array<std::int32_t> dist_;
    Array<std::uint16_t> inten_;
    Array<std::uint8_t> color_;
    Array<std::uint8_t> flags_;
    std::vector<LineRecord> lines_;

    std::atomic<std::uint32_t> state_{0};
    mutable std::mutex threadMutex_;
    std::thread::id owner_;
    std::vector<std::thread::id> admitted_;
    std::shared_timed_mutex dataLock_;
    PtSetObject *container_ = nullptr;
    ScanDataInterf *scanData_ = nullptr;
    enum : std::uint32_t { MirrorX = 1, MirrorY = 2 };
    std::atomic<std::uint32_t> mirrored_{0};
    // Each set counts from its own start, so two sets never share a value.
    static std::uint64_t firstRevision();
    std::atomic<std::uint64_t> revision_{firstRevision()};
};

// Reads every line of an open scan file into the set (line i -> column i) and
// marks the data valid. The lines of a recording in column mode 0, 1 or 3
// (parameter `columnMode`) are then laid out as the recording laid them out
// (arrangeRecordedLines). Throws FileError; 22 when progress cancels.
void readScanFile(const class KvsReader &reader, PointSet &set, const ProgressFn &progress = {});
// Lays out the lines of a set read from a file as its recording's column
// mode (`columnMode` of its parameters) did: mode 1 lines turned over, modes
// 0 and 3 split into half-lines; the parameter then says 2 (full lines from
// the top down), which is how the grid is written back.
void arrangeRecordedLines(PointSet &set);
// Writes the set to path through a temporary file beside it, renamed over the
// target only when complete and flushed. Throws FileError.
void writeScanFile(const std::string &path, const PointSet &set, const ProgressFn &progress = {});

} // namespace Zyv4m8p0i23502t0
