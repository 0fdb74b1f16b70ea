// The jump filter on made-up scans whose jumps are known.
#include <zylib/algo/FilterJumps.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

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
    std::set<std::pair<int, int>> expected;
    for (int c = 0; c < 20; ++c)
        for (int r = 0; r < 10; ++r) {
            const bool in = c >= 5 && c <= 9 && r >= 3 && r <= 6;
            bool edge = false;
            for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nc = c + dc, nr = r + dr;
                if (nc < 0 || nr < 0 || nc >= 20 || nr >= 10 || (nc == 15 && nr == 2))
                    continue;
                edge = edge || in != (nc >= 5 && nc <= 9 && nr >= 3 && nr <= 6);
            }
            if (edge && !(c == 15 && r == 2))
                expected.insert({c, r});
        }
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
