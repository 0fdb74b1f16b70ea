/*
 * Exercises a scan grid of columns and rows, and the conversion between Cartesian and polar
 * coordinates that its points go through. Most tests follow one path: allocate a grid with chosen
 * fields, fill cells through the per-column accessors, then ask the grid for points, directions or
 * state and compare with values worked out by hand. Others cover who may use the data: the loading
 * state and the read and write locks, probed from a second thread. Column angles come either from
 * the line records or from the grid's start and end angles, so a test sets whichever its question
 * depends on.
 */
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/FileError.h>

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;

TEST(PolarConverter, PolarAndCartesianRoundTrip)
{
    // Theta is measured down from the +z axis and phi runs from 0 up to 2 pi. So (1, -1, 1), whose
    // atan2 is -pi/4, is expected at 1.75 pi, and (0, 0, -1) has theta pi with phi 0.
    struct {
        double x, y, z, phi, theta;
    } cases[] = {
        {1, 0, 0, 0, M_PI / 2},  {0, 2, 0, M_PI / 2, M_PI / 2}, {0, 0, 3, 0, 0},
        {0, 0, -1, 0, M_PI},     {-1, 0, 0, M_PI, M_PI / 2},     {1, -1, 1, 1.75 * M_PI, std::acos(1 / std::sqrt(3.0))},
    };
    for (const auto &c : cases) {
        const auto p = Zy::ScanPolar3dGen<double>::makePolar3d(c.x, c.y, c.z);
        // the framework's conversion works with float values of pi
        EXPECT_NEAR(p.r, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 1e-12);
        EXPECT_NEAR(p.phi, c.phi, 1e-6);
        EXPECT_NEAR(p.theta, c.theta, 1e-6);
        const auto back = Zy::ScanPolar3dGen<double>::makeCart3d(p);
        EXPECT_NEAR(back.x, c.x, 1e-6);
        EXPECT_NEAR(back.y, c.y, 1e-6);
        EXPECT_NEAR(back.z, c.z, 1e-6);
    }
    // At the origin a plain acos(z / r) would divide zero by zero and give NaN, which would spread
    // into later calculations. Theta is not pinned to a value here, it only has to be a number.
    const auto zero = Zy::ScanPolar3dGen<float>::makePolar3d(0, 0, 0);
    EXPECT_EQ(zero.r, 0.f);
    EXPECT_EQ(zero.phi, 0.f);
    EXPECT_FALSE(std::isnan(zero.theta));
    EXPECT_NEAR(Zy::normalizeAngle2Pi(-M_PI / 2), 1.5 * M_PI, 1e-12);
    // anything but a finite distance above 0 is no measurement; beyond the range it holds at the top
    const struct {
        // A unit is a tenth of a millimetre and the result is rounded: 12.34567 m is 123456.7
        // units and becomes 123457, where cutting off would give 123456. 1e12 m would be 1e16
        // units, far beyond int32_t, so it stops at 2147483647.
        double metres;
        int32_t units;
    } units[] = {{12.34567, 123457},
                 {-1, 0},
                 {0, 0},
                 {std::nan(""), 0},
                 {-std::numeric_limits<double>::infinity(), 0},
                 {std::numeric_limits<double>::infinity(), 2147483647},
                 {1e12, 2147483647}};
    for (const auto &c : units)
        EXPECT_EQ(Zy::metresToDistanceUnits(c.metres), c.units) << c.metres;
}

TEST(PointSet, PolarGridAnswersPointsColoursAndAngles)
{
    Zy::PointSet s;
    s.allocate(3, 5, Zy::FieldDistance | Zy::FieldIntensity);
    for (std::uint32_t c = 0; c < 3; ++c) {
        auto &l = s.lineRecord(c);
        // Each column gets its own azimuth, while the rows spread evenly from 0.5 to 1.5. Cell (1,
        // 2) therefore looks along phi 0.1 and theta 0.5 + 2 * (1.0 / 4) = 1.0.
        l.horizontal1 = 0.1 * c;
        l.rowStartAngle = 0.5;
        l.rowEndAngle = 1.5;
        l.count = 5;
    }
    s.distance(1)[2] = 20000; // 2 m
    s.intensity(1)[2] = 0x0A0B;
    EXPECT_FALSE(s.hitTestRel(1, 3).valid()); // distance 0: no point
    // One step outside the 3 x 5 grid on the left, the right and below the last row: the answer is
    // an invalid hit, not an error.
    EXPECT_FALSE(s.hitTestRel(-1, 0).valid());
    EXPECT_FALSE(s.hitTestRel(3, 0).valid());
    EXPECT_FALSE(s.hitTestRel(0, 5).valid());
    const auto hit = s.hitTestRel(1, 2);
    ASSERT_TRUE(hit.valid());
    const auto pt = s.getScanPt(hit);
    const auto polar = Zy::ScanPolar3dGen<double>::makePolar3d(pt.x, pt.y, pt.z);
    EXPECT_NEAR(polar.r, 2.0, 1e-6);
    EXPECT_NEAR(polar.phi, 0.1, 1e-6);
    EXPECT_NEAR(polar.theta, 1.0, 1e-6); // middle row between 0.5 and 1.5
    // Without a colour field the record carries the intensity, low byte first: 0x0A0B gives 0x0B,
    // then 0x0A. Bit 0 of the last byte stays clear, which tells a reader that these bytes are not
    // a colour.
    const auto rec = s.colorRecord(hit);
    EXPECT_EQ(rec[0], 0x0B);
    EXPECT_EQ(rec[1], 0x0A);
    EXPECT_EQ(rec[3] & 1, 0);
    EXPECT_EQ(pt.color[3] & 1, 0);
}

TEST(PointSet, ColourRecordCarriesItsFlag)
{
    Zy::PointSet s;
    s.allocate(1, 2, Zy::FieldXYZ | Zy::FieldColor);
    float *p = s.xyz(0);
    // One coordinate other than zero is enough to make the cell a point; y and z stay 0.
    p[0] = 1;
    s.color(0)[0] = 100;
    s.color(0)[1] = 50;
    s.color(0)[2] = 75;
    const auto item = s.hitTestRel(0, 0);
    const auto rec = s.colorRecord(item);
    EXPECT_EQ(rec, (std::array<std::uint8_t, 4>{100, 50, 75, 1}));
    EXPECT_EQ(s.getScanPt(item).color[3], 1);
    EXPECT_FALSE(s.hitTestRel(0, 1).valid()); // 0 0 0 is an empty cell
}

TEST(PointSet, AvailabilityFollowsLoadingThreadAndAdmittedThreads)
{
    Zy::PointSet s;
    s.allocate(1, 1, Zy::FieldDistance);
    // Asks from a fresh thread and waits for its answer, so the state cannot change between the
    // question and the next step.
    auto onOtherThread = [&] { return std::async(std::launch::async, [&] { return s.isAvailableToThread(); }).get(); };
    EXPECT_FALSE(s.isAvailableToThread()); // not valid yet
    s.validateData();
    EXPECT_TRUE(s.isAvailableToThread());
    EXPECT_TRUE(onOtherThread());
    s.setLoading(true); // this thread records into it
    EXPECT_EQ(s.stateFlags() & 0x40u, 0x40u);
    EXPECT_TRUE(s.isAvailableToThread());
    EXPECT_FALSE(onOtherThread());
    // Two promises fix the order: the thread hands out its id, then waits until it has been
    // admitted. Without the wait it could ask before admitThread ran and be refused.
    std::promise<void> go;
    std::promise<std::thread::id> idp;
    auto fut = std::async(std::launch::async, [&] {
        idp.set_value(std::this_thread::get_id());
        go.get_future().wait();
        return s.isAvailableToThread();
    });
    s.admitThread(idp.get_future().get());
    go.set_value();
    EXPECT_TRUE(fut.get());
    s.setLoading(false);
    EXPECT_TRUE(onOtherThread());
    s.clear();
    EXPECT_FALSE(s.isAvailableToThread());
}

TEST(PointSet, DataLockSharesReadersAndExcludesWriters)
{
    Zy::PointSet s;
    // Runs an attempt on another thread and waits for it, so this thread keeps its lock for the
    // whole attempt and the two threads really compete.
    auto elsewhere = [](auto f) { return std::async(std::launch::async, f).get(); };
    s.lock(Zy::PtDataAccess::Read);
    EXPECT_TRUE(elsewhere([&] {
        // The guard has to give its read lock back at the end of the lambda; a leftover one would
        // block the write lock taken further down.
        Zy::PtDataAccessLock l(&s); // lock id 1: a viewer reading
        return l.isLocked();
    }));
    EXPECT_FALSE(elsewhere([&] { return s.tryLock(Zy::PtDataAccess::Write); }));
    EXPECT_FALSE(elsewhere([&] { return s.tryLockTimeout(Zy::PtDataAccess::Write, 0.01); }));
    s.releaseLock(Zy::PtDataAccess::Read);

    // a writer holds the points: a reader's lock gives up with error 32769
    s.lock(Zy::PtDataAccess::Write);
    // Getting the lock would return 0, which differs from the expected code, so a wrongly granted
    // lock fails the test as well.
    EXPECT_EQ(elsewhere([&] {
        Zy::PtDataAccessLock l(&s, Zy::PtDataAccessLock::TryWithTimeout, 0.01);
        return l.isLocked() ? 0 : l.getErrorCode();
    }),
              int(Zy::PtDataAccessLock::ErrorLockFailed));
    s.unlock(Zy::PtDataAccess::Write);
    // Succeeds only if no lock is left over, neither from the writer nor from the attempts that
    // were refused.
    EXPECT_TRUE(s.tryLock(Zy::PtDataAccess::Write));
    s.unlock(Zy::PtDataAccess::Write);
}

TEST(PointSet, ImpossibleGridIsRefusedAsOutOfMemory)
{
    Zy::PointSet s;
    try {
        // The cell count, (2^32 - 1) squared, just fits into 64 bits, but times the bytes per cell
        // it does not. A size that wrapped around could look small enough to allocate.
        s.allocate(0xFFFFFFFFu, 0xFFFFFFFFu, Zy::FieldAll);
        ADD_FAILURE();
    } catch (const Zy::FileError &e) {
        EXPECT_EQ(e.code(), Zy::FileCode::NoMemory);
    }
    // A refused allocation must not leave the set claiming columns that have no memory behind
    // them.
    EXPECT_EQ(s.sizeCols(), 0);
}

// A grid asked for zeroed reads as zeros, small (from the heap) or large
// (fresh huge-page mappings), also when it replaces a written one.
TEST(PointSet, ZeroedGridsReadAsZerosWhateverTheirSize)
{
    for (std::uint32_t cols : {3u, 700u}) { // 700 x 1000 cells: 8.4 MB of coordinates
        SCOPED_TRACE(cols);
        Zy::PointSet s;
        // The second round allocates over a grid filled with 1.5 and 9, so memory that is reused
        // without clearing shows up.
        for (int round = 0; round < 2; ++round) {
            s.allocate(cols, 1000, Zy::FieldXYZ | Zy::FieldColor | Zy::FieldIntensity);
            // Samples columns: 700 / 7 gives steps of 100, while 3 / 7 is 0 and needs the max, or
            // the loop would never advance.
            for (std::uint32_t c = 0; c < cols; c += std::max(1u, cols / 7)) {
                const float *p = s.xyz(c);
                const std::uint8_t *rgb = s.color(c);
                for (int r = 0; r < 1000; ++r) {
                    ASSERT_TRUE(p[r * 3] == 0 && p[r * 3 + 1] == 0 && p[r * 3 + 2] == 0) << c << " " << r;
                    ASSERT_TRUE(rgb[r * 3] == 0 && rgb[r * 3 + 2] == 0 && s.intensity(c)[r] == 0);
                }
            }
            for (std::uint32_t c = 0; c < cols; ++c) {
                std::fill_n(s.xyz(c), 3000, 1.5f);
                std::fill_n(s.color(c), 3000, std::uint8_t(9));
            }
        }
    }
}

// Mirroring moves every field of a point with it (a 3 x 2 grid with all
// fields, each value naming its cell); twice gives the grid back.
TEST(PointSet, MirrorMovesEveryFieldOfAPoint)
{
    using namespace Zy;
    PointSet set;
    set.allocate(3, 2, FieldXYZ | FieldDistance | FieldIntensity | FieldColor | FieldFlags);
    // Gives the six cells the values 1, 2, 11, 12, 21 and 22. The + 1 keeps cell (0, 0) away from
    // 0, and even with 2 added they fit into a byte.
    auto cell = [](int c, int r) { return 10 * c + r + 1; };
    for (uint32_t c = 0; c < 3; ++c) {
        // Remembers the original column, which shows that line records travel with their columns
        // in mirrorX and stay put in mirrorY.
        set.lineRecord(c).lineNumber = int(c);
        for (uint32_t r = 0; r < 2; ++r) {
            const int v = cell(int(c), int(r));
            for (int k = 0; k < 3; ++k) {
                set.xyz(c)[3 * r + k] = float(v + k);
                set.color(c)[3 * r + k] = uint8_t(v + k);
            }
            set.distance(c)[r] = v;
            set.intensity(c)[r] = uint16_t(v);
            set.pointFlags(c)[r] = uint8_t(v);
        }
    }
    // Which original cell sits at (c, r) after the mirror.
    auto check = [&](const char *what, auto from) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 2; ++r) {
                // Named orow because "or" is a reserved operator word in C++.
                const auto [oc, orow] = from(c, r);
                const int v = cell(oc, orow);
                SCOPED_TRACE(std::string(what) + " " + std::to_string(c) + "," + std::to_string(r));
                EXPECT_EQ(set.xyz(c)[3 * r + 2], float(v + 2));
                EXPECT_EQ(set.color(c)[3 * r + 1], uint8_t(v + 1));
                EXPECT_EQ(set.distance(c)[r], v);
                EXPECT_EQ(set.intensity(c)[r], v);
                EXPECT_EQ(set.pointFlags(c)[r], v);
                EXPECT_EQ(set.lineRecord(c).lineNumber, oc);
            }
    };
    set.mirrorX();
    check("x", [](int c, int r) { return std::pair(2 - c, r); });
    // Undoes the first mirror, so that the check of mirrorY starts from the original columns.
    set.mirrorX();
    set.mirrorY();
    check("y", [](int c, int r) { return std::pair(c, 1 - r); });
    set.mirrorY();
    check("back", [](int c, int r) { return std::pair(c, r); });
}

// A direction's grid position, also for a scan whose columns start below
// azimuth 0 (directions come with azimuths in [0, 2pi)).
TEST(PointSet, ImagePositionOfDirectionsAcrossAzimuthZero)
{
    Zyv4m8p0i23502t0::PointSet p;
    p.allocate(49, 11, Zyv4m8p0i23502t0::FieldXYZ);
    const double deg = std::numbers::pi / 180;
    // 49 columns over 48 degrees are 1 degree apart, 11 rows over 20 degrees are 2 apart. Azimuth
    // 350 is the same as -10, which is 14 columns after -24; 330 is -30 and lies outside.
    p.colStartAngle = -24 * deg;
    p.colEndAngle = 24 * deg;
    p.rowStartAngle = 80 * deg;
    p.rowEndAngle = 100 * deg;
    struct Case {
        double phi, theta;
        bool inside;
        double col, row;
    } cases[] = {{0, 90, true, 24, 5},    {350, 80, true, 14, 0},  {336, 100, true, 0, 10},
                 {24, 90, true, 48, 5},   {30, 90, false, 0, 0},   {180, 90, false, 0, 0},
                 {330, 90, false, 0, 0}};
    for (const Case &c : cases) {
        double col = -1, row = -1;
        const Zyv4m8p0i23502t0::Polar3d<double> dir(1, c.phi * deg, c.theta * deg);
        EXPECT_EQ(p.imagePosition(dir, col, row), c.inside) << c.phi;
        if (c.inside) {
            EXPECT_NEAR(col, c.col, 1e-9) << c.phi;
            EXPECT_NEAR(row, c.row, 1e-9) << c.phi;
        }
    }
}

// A cell's own direction leads back to that cell, whichever way the scan's
// columns were laid out: a full turn whose end angle is the turn's end (no
// column stands there), a sector whose end is its last column, half lines
// split into columns half a turn apart, and a scan mirrored left to right.
TEST(PointSet, EveryCellsDirectionLeadsBackToThatCell)
{
    const double pi = std::numbers::pi;
    struct Layout {
        const char *name;
        std::uint32_t lines, rows;
        // In the full turn the last column stands at 719 * 0.5 = 359.5 degrees, short of colEnd.
        // In the sector, 48 steps of 0.8 / 48 put the last column exactly on colEnd.
        double colStart, colEnd, firstLine, step;
        bool split, mirror;
    } layouts[] = {
        {"full turn", 720, 9, 0, 2 * pi, 0, 2 * pi / 720, false, false},
        {"sector", 49, 9, -0.4, 0.4, -0.4, 0.8 / 48, false, false},
        {"half lines", 360, 18, 0, pi, 0, pi / 360, true, false},
        {"mirrored", 720, 9, 0, 2 * pi, 0, 2 * pi / 720, false, true},
    };
    for (const Layout &l : layouts) {
        Zy::PointSet set;
        set.allocate(l.lines, l.rows, Zy::FieldXYZ);
        set.rowStartAngle = 0.2;
        set.rowEndAngle = pi - 0.2;
        set.colStartAngle = l.colStart;
        set.colEndAngle = l.colEnd;
        for (std::uint32_t c = 0; c < l.lines; ++c) {
            Zy::LineRecord &r = set.lineRecord(c);
            r.horizontal1 = r.horizontal2 = l.firstLine + l.step * c;
            r.count = l.rows;
        }
        if (l.split)
            set.splitHalfLines();
        if (l.mirror)
            set.mirrorX();
        // Read after the split and the mirror, since splitting lines into columns changes the grid
        // the loops below walk over.
        const int cols = set.sizeCols(), rows = set.sizeRows();
        // The first and last two columns are where a wrong step or a wrong wrap at the seam shows;
        // the middle one guards against drift.
        for (int c : {0, 1, cols / 2, cols - 2, cols - 1}) {
            for (int r : {0, rows / 2, rows - 1}) {
                Zy::Polar3d<double> dir = set.nominalAngles(c, r);
                dir.r = 1;
                // fmod keeps the sign of its first argument, so 4 pi is added first: -0.4 becomes
                // 2 pi - 0.4, within the range directions come in.
                dir.phi = std::fmod(dir.phi + 4 * pi, 2 * pi);
                double col = -1, row = -1;
                ASSERT_TRUE(set.imagePosition(dir, col, row)) << l.name << " col " << c << " row " << r;
                EXPECT_NEAR(col, c, 1e-6) << l.name << " row " << r;
                EXPECT_NEAR(row, r, 1e-6) << l.name << " col " << c;
            }
        }
    }
}

TEST(PointSet, RevisionMovesWithEveryWayToChangeThePoints)
{
    Zy::PointSet set, other;
    const unsigned all = Zy::FieldXYZ | Zy::FieldDistance | Zy::FieldIntensity | Zy::FieldColor | Zy::FieldFlags;
    set.allocate(4, 3, all);
    other.allocate(4, 3, all);
    // Both sets have the same history, so a revision is more than a per-set count of changes: it
    // also tells one set from another.
    EXPECT_NE(set.revision(), other.revision());
    struct Step {
        const char *what;
        std::function<void()> apply;
        bool changes;
    };
    // The const reference selects the read-only accessors. Through the set itself the same calls
    // hand out writable pointers and count as a change.
    const Zy::PointSet &reader = set;
    // The steps share one set and run in this order: line record 3 needs the 4 x 3 grid, so the
    // smaller grid and the clearing come last.
    const Step steps[] = {
        {"reading", [&] { (void)reader.distance(1), (void)reader.intensity(1), (void)reader.xyz(1), (void)reader.color(1),
                          (void)reader.pointFlags(1), (void)reader.lineRecord(1), (void)reader.isPoint(1, 1); }, false},
        {"xyz", [&] { set.xyz(1)[0] = 1; }, true},
        {"distance", [&] { set.distance(1)[0] = 1; }, true},
        {"intensity", [&] { set.intensity(2)[1] = 7; }, true},
        {"colour", [&] { set.color(0)[0] = 7; }, true},
        {"flags", [&] { set.pointFlags(0)[0] = 1; }, true},
        {"line record", [&] { set.lineRecord(3).count = 2; }, true},
        {"mirror X", [&] { set.mirrorX(); }, true},
        {"mirror Y", [&] { set.mirrorY(); }, true},
        {"a new grid", [&] { set.allocate(2, 2, all); }, true},
        {"cleared", [&] { set.clear(); }, true},
    };
    for (const Step &step : steps) {
        const std::uint64_t before = set.revision();
        step.apply();
        // Compares two truths, so a revision that moves on mere reading fails just like one that
        // misses a change.
        EXPECT_EQ(set.revision() != before, step.changes) << step.what;
    }
}
