// The jump filter on made-up scans whose jumps are known.
#include <zylib/algo/Filter30.h>
#include <zylib/algo/FilterJumps.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

#include <QRect>

#include <functional>
#include <set>
#include <utility>

using namespace Zyv4m8p0i23502t0;

namespace {

// A scan of cols x rows whose distance (0: no point) a function gives.
SmartPtr<ScanDataInterf> scanOf(int cols, int rows, const std::function<int(int, int)> &distance, bool asXyz = false)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    auto *points = new PointSet;
    points->allocate(std::uint32_t(cols), std::uint32_t(rows), asXyz ? FieldXYZ : FieldDistance);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const int d = distance(c, r);
            if (asXyz)
                points->xyz(std::uint32_t(c))[3 * r] = float(d);
            else
                points->distance(std::uint32_t(c))[r] = d;
        }
    points->validateData(true);
    data->setPointSet(points);
    return data;
}

std::set<std::pair<int, int>> cellsOf(const CellSetSelection &s)
{
    std::set<std::pair<int, int>> out;
    for (int c = 0; c < s.columns(); ++c)
        for (int r = 0; r < s.rows(); ++r)
            if (s.isInside(c, r))
                out.insert({c, r});
    return out;
}

// The cells of a cols x rows grid with a 4-neighbour on the other side of a
// rectangle's border (a cell `hole` has no point: it is no such cell and no
// neighbour).
std::set<std::pair<int, int>> outlineCells(int cols, int rows, QRect box, std::pair<int, int> hole = {-1, -1})
{
    std::set<std::pair<int, int>> out;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            bool edge = false;
            for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nc = c + dc, nr = r + dr;
                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows || std::pair{nc, nr} == hole)
                    continue;
                edge = edge || box.contains(c, r) != box.contains(nc, nr);
            }
            if (edge && std::pair{c, r} != hole)
                out.insert({c, r});
        }
    return out;
}

} // namespace

// A wall at 2000 with a box at 1000 in columns 5..9 and rows 3..6, a hole at
// (15, 2) and a slope too gentle to count: exactly the cells on both sides
// of the box's outline are marked, from distances and from points alike.
TEST(FilterJumps, MarksExactlyTheCellsAtJumps)
{
    auto distance = [](int c, int r) {
        if (c == 15 && r == 2)
            return 0;
        if (c >= 5 && c <= 9 && r >= 3 && r <= 6)
            return 1000;
        return 2000 + 20 * c; // 1 % a column: no jump
    };
    const std::set<std::pair<int, int>> expected = outlineCells(20, 10, QRect(QPoint(5, 3), QPoint(9, 6)), {15, 2});
    for (bool asXyz : {false, true}) {
        SmartPtr<ScanDataInterf> data = scanOf(20, 10, distance, asXyz);
        FilterJumps filter;
        SmartPtr<CellSetSelection> marked = filter.run(*data->getPointSet(), data.get(), nullptr);
        ASSERT_TRUE(marked);
        EXPECT_EQ(cellsOf(*marked), expected) << (asXyz ? "points" : "distances");
        EXPECT_EQ(marked->count(), expected.size());
        EXPECT_EQ(marked->getScanDataInterf(), data.get());
    }
}

// Inside a region only its cells are marked (their neighbours outside still
// count); a cancelled run answers nothing; an empty scan marks nothing.
TEST(FilterJumps, RegionCancelAndEmptyScan)
{
    SmartPtr<ScanDataInterf> data = scanOf(30, 8, [](int c, int) { return c < 12 ? 1000 : 3000; });
    FilterJumps filter;
    SmartPtr<RectSelection> region(new RectSelection(data.get(), 12, 2, 20, 5));
    SmartPtr<CellSetSelection> marked = filter.run(*data->getPointSet(), data.get(), region.get());
    ASSERT_TRUE(marked);
    std::set<std::pair<int, int>> expected;
    for (int r = 2; r < 5; ++r)
        expected.insert({12, r});
    EXPECT_EQ(cellsOf(*marked), expected);

    SmartPtr<ScanDataInterf> wide = scanOf(300, 2, [](int c, int) { return 1000 + 500 * (c % 2); });
    EXPECT_FALSE(filter.run(*wide->getPointSet(), wide.get(), nullptr, [](int, int) { return false; }));

    SmartPtr<ScanDataInterf> empty = scanOf(4, 4, [](int, int) { return 0; });
    SmartPtr<CellSetSelection> none = filter.run(*empty->getPointSet(), empty.get(), nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->count(), 0u);
    EXPECT_TRUE(none->extentIn(4, 4).isEmpty());
}

// A step of a given size between two halves of a scan at 10 m (distances in
// 0.1 mm): the relative and the absolute threshold both decide.
TEST(FilterJumps, RelativeAndAbsoluteThresholds)
{
    struct Case {
        int stepMm;
        double lambda, minJump;
        bool marked;
    } cases[] = {
        {400, 0.05, 0.0, false}, // 4 % of the range
        {600, 0.05, 0.0, true},
        {600, 0.05, 1.0, false}, // more than 5 %, but not 1 m
        {31, 0.0, 0.030, true},
        {29, 0.0, 0.030, false},
        {0, 0.0, 0.0, false},
    };
    for (const Case &k : cases) {
        SmartPtr<ScanDataInterf> data = scanOf(8, 3, [&](int c, int) { return 100000 + (c >= 4 ? 10 * k.stepMm : 0); });
        FilterJumps filter;
        filter.lambda = k.lambda;
        filter.minJump = k.minJump;
        SmartPtr<CellSetSelection> marked = filter.run(*data->getPointSet(), data.get(), nullptr);
        ASSERT_TRUE(marked);
        std::set<std::pair<int, int>> expected;
        if (k.marked)
            for (int r = 0; r < 3; ++r)
                expected.insert({{3, r}, {4, r}});
        EXPECT_EQ(cellsOf(*marked), expected) << k.stepMm << " mm, " << k.lambda << ", " << k.minJump;
    }
}

// The fine filter removes exactly the points at jumps of more than 30 mm
// inside the selection; everything else stays, also the far side of a jump
// that lies outside the selection.
TEST(Filter30, RemovesTheJumpPointsOfTheSelectionOnly)
{
    // A wall at 5 m, a panel 5 cm in front of it in columns 4..7, rows 2..5,
    // and a 1 cm step at column 12.
    auto distance = [](int c, int r) {
        if (c >= 4 && c <= 7 && r >= 2 && r <= 5)
            return 49500;
        return c >= 12 ? 50100 : 50000;
    };
    for (bool asXyz : {false, true}) {
        SmartPtr<ScanDataInterf> data = scanOf(16, 8, [&](int c, int r) { return asXyz ? distance(c, r) / 10 : distance(c, r); }, asXyz);
        PointSet *points = data->getPointSet();
        if (asXyz) // x in metres
            for (int c = 0; c < 16; ++c)
                for (int r = 0; r < 8; ++r)
                    points->xyz(std::uint32_t(c))[3 * r] = float(distance(c, r)) * 1e-4f;
        // The selection covers the panel's left edge only (columns 0..5).
        SmartPtr<RectSelection> sel(new RectSelection(data.get(), 0, 0, 6, 8));
        std::set<std::pair<int, int>> expected;
        for (const auto &cell : outlineCells(16, 8, QRect(QPoint(4, 2), QPoint(7, 5))))
            if (cell.first < 6)
                expected.insert(cell);
        std::vector<Filter30::Removed> removed;
        EXPECT_EQ(Filter30().filter(sel.get(), &removed), (long long)expected.size());
        EXPECT_EQ(removed.size(), expected.size());
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 8; ++r)
                EXPECT_EQ(points->isPoint(c, r), !expected.count({c, r})) << c << "," << r << (asXyz ? " points" : "");
        // Put back, every cell holds its point again (a scan file that
        // cannot take the change keeps the scan as it was).
        Filter30::putBack(*points, removed);
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 8; ++r)
                EXPECT_TRUE(points->isPoint(c, r)) << c << "," << r << (asXyz ? " points" : "");
    }
}

// A selection whose points another reader holds changes nothing; no scan,
// no filter.
TEST(Filter30, BusyPointsOrNoScanChangeNothing)
{
    SmartPtr<ScanDataInterf> data = scanOf(6, 4, [](int c, int) { return c < 3 ? 10000 : 20000; });
    SmartPtr<RectSelection> sel(new RectSelection(data.get(), 0, 0, 6, 4));
    Filter30 filter;
    filter.lockTimeout = 0.01;
    data->getPointSet()->lock(PtDataAccess::Read);
    EXPECT_EQ(filter.filter(sel.get()), -1);
    data->getPointSet()->unlock(PtDataAccess::Read);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(data->getPointSet()->isPoint(2, r));
    EXPECT_EQ(filter.filter(sel.get()), 8);
    EXPECT_EQ(filter.filter(nullptr), -1);
    // A caller that holds the write lock (to write the scan file under the
    // same lock) has the filter remove under it.
    SmartPtr<ScanDataInterf> held = scanOf(6, 4, [](int c, int) { return c < 3 ? 10000 : 20000; });
    SmartPtr<RectSelection> heldSel(new RectSelection(held.get(), 0, 0, 6, 4));
    filter.writeLockHeld = true;
    held->getPointSet()->lock(PtDataAccess::Write);
    EXPECT_EQ(filter.filter(heldSel.get()), 8);
    EXPECT_FALSE(held->getPointSet()->tryLock(PtDataAccess::Read)) << "still the caller's";
    held->getPointSet()->unlock(PtDataAccess::Write);
}
