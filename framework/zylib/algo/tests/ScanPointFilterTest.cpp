// The scan-point filters on small made-up grids whose answers are known.
#include <zylib/algo/ScanPointFilter.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>

using namespace Zyv4m8p0i23502t0;

namespace {

using Cells = std::set<std::pair<int, int>>;

// A scan of cols x rows: distance (0.1 mm, 0: no point) and reflectance per
// cell; with asXyz the points lie along x at that range instead.
SmartPtr<ScanDataInterf> scanOf(int cols, int rows, const std::function<int(int, int)> &distance,
                                const std::function<int(int, int)> &reflectance = nullptr, bool asXyz = false)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    auto *points = new PointSet;
    points->allocate(std::uint32_t(cols), std::uint32_t(rows),
                     std::uint32_t(asXyz ? FieldXYZ : FieldDistance) | (reflectance ? std::uint32_t(FieldIntensity) : 0u));
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const int d = distance(c, r);
            if (asXyz)
                points->xyz(std::uint32_t(c))[3 * r] = float(d * 1e-4);
            else
                points->distance(std::uint32_t(c))[r] = d;
            if (reflectance)
                points->intensity(std::uint32_t(c))[r] = std::uint16_t(reflectance(c, r));
        }
    points->validateData(true);
    data->setPointSet(points);
    return data;
}

Cells cellsOf(const CellSetSelection &s)
{
    Cells out;
    for (int c = 0; c < s.columns(); ++c)
        for (int r = 0; r < s.rows(); ++r)
            if (s.isInside(c, r))
                out.insert({c, r});
    return out;
}

Cells marked(ScanPointFilter::Kind kind, const ScanPointFilter::Params &p, ScanDataInterf *data,
             const PtSelectionBase *region = nullptr)
{
    SmartPtr<CellSetSelection> s = ScanPointFilter::mark(kind, p, *data->getPointSet(), data, region);
    return s ? cellsOf(*s) : Cells{{-1, -1}};
}

// The cells of a rectangle (columns c0..c1, rows r0..r1) as a selection.
SmartPtr<CellSetSelection> box(ScanDataInterf *data, int c0, int c1, int r0, int r1)
{
    const PointSet &p = *data->getPointSet();
    SmartPtr<CellSetSelection> s(new CellSetSelection(data, p.sizeCols(), p.sizeRows()));
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            s->add(c, r);
    return s;
}

} // namespace

// A wall at 2 m over a 20 x 12 grid with an empty band in columns 12..15:
// a flying point in front of the wall, a point alone in the band and a pair
// in the band are stray; the wall's own border and corner points are not
// (cells outside the grid do not count against them). Distances and
// coordinates give the same marks; a region keeps the marks inside it.
TEST(ScanPointFilter, StrayMarksIsolatedPointsOnly)
{
    auto distance = [](int c, int r) {
        if (c == 4 && r == 5)
            return 50000; // flying point at 5 m in front of the wall
        if (c >= 12 && c <= 15)
            return (c == 13 && r == 2) || (c == 14 && (r == 8 || r == 9)) ? 20000 : 0;
        return 20000 + (c + r) % 3 * 10; // the wall, rough by 2 mm
    };
    const Cells stray{{4, 5}, {13, 2}, {14, 8}, {14, 9}};
    ScanPointFilter::Params p;
    for (bool asXyz : {false, true}) {
        SmartPtr<ScanDataInterf> data = scanOf(20, 12, distance, nullptr, asXyz);
        EXPECT_EQ(marked(ScanPointFilter::Stray, p, data.get()), stray) << asXyz;
        SmartPtr<CellSetSelection> left = box(data.get(), 0, 13, 0, 11);
        EXPECT_EQ(marked(ScanPointFilter::Stray, p, data.get(), left.get()), (Cells{{4, 5}, {13, 2}})) << asXyz;
    }
    // The wall's columns at the band have 5 of 8 agreeing neighbours: a
    // stricter share marks them too, a looser one leaves the pair.
    SmartPtr<ScanDataInterf> data = scanOf(20, 12, distance);
    p.minAgreeingShare = 70;
    Cells strict = marked(ScanPointFilter::Stray, p, data.get());
    EXPECT_TRUE(strict.count({11, 5}) && strict.count({16, 5})) << strict.size();
    p.minAgreeingShare = 10;
    EXPECT_EQ(marked(ScanPointFilter::Stray, p, data.get()), (Cells{{4, 5}, {13, 2}}));
    // A larger range tolerance takes the flying point in.
    p = {};
    p.maxRangeDifference = 5.0;
    EXPECT_EQ(marked(ScanPointFilter::Stray, p, data.get()), (Cells{{13, 2}, {14, 8}, {14, 9}}));
}

// Distance Based marks the points outside [min, max], the limits kept;
// empty cells are never marked. Dark marks the points below the share of
// the scan's reflectance range, the range taken over the whole scan even
// for a region.
TEST(ScanPointFilter, DistanceZoneAndDarkMarkByRangeAndReflectance)
{
    // Ranges 1.0 .. 3.0 m along the columns; reflectance 1000 .. 2000.
    SmartPtr<ScanDataInterf> data = scanOf(
        21, 3, [](int c, int r) { return r == 1 && c == 7 ? 0 : 10000 + 1000 * c; },
        [](int c, int) { return 1000 + 50 * c; });
    struct Case {
        ScanPointFilter::Kind kind;
        double a, b; // min and max distance, or the dark share and nothing
        std::set<int> columns; // every measured cell of these columns
    };
    const Case cases[] = {
        {ScanPointFilter::DistanceZone, 1.5, 2.5, {0, 1, 2, 3, 4, 16, 17, 18, 19, 20}},
        {ScanPointFilter::DistanceZone, 2.5, 1.5, {0, 1, 2, 3, 4, 16, 17, 18, 19, 20}}, // swapped limits
        {ScanPointFilter::DistanceZone, 0.0, 100.0, {}},
        {ScanPointFilter::Dark, 25.0, 0, {0, 1, 2, 3, 4}}, // below 1250
        {ScanPointFilter::Dark, 0.0, 0, {}},
        {ScanPointFilter::Dark, 100.0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Case &c : cases) {
        ScanPointFilter::Params p;
        if (c.kind == ScanPointFilter::Dark)
            p.darkPercent = c.a;
        else {
            p.minDistance = c.a;
            p.maxDistance = c.b;
        }
        Cells want;
        for (int col : c.columns)
            for (int r = 0; r < 3; ++r)
                if (!(r == 1 && col == 7))
                    want.insert({col, r});
        EXPECT_EQ(marked(c.kind, p, data.get()), want) << c.kind << " " << c.a << " " << c.b;
    }
    // A region of the bright end: the range of the whole scan still counts.
    ScanPointFilter::Params p;
    p.darkPercent = 25;
    SmartPtr<CellSetSelection> region = box(data.get(), 3, 20, 0, 0);
    EXPECT_EQ(marked(ScanPointFilter::Dark, p, data.get(), region.get()), (Cells{{3, 0}, {4, 0}}));
}

// Dark reads the grey of the colours of a scan without reflectance; a scan
// with neither, or without ranges for the others, is not filtered.
TEST(ScanPointFilter, DarkOnColoursAndWhatCannotBeFiltered)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    auto *points = new PointSet;
    points->allocate(4, 1, FieldDistance | FieldColor);
    const std::uint8_t grey[4] = {5, 20, 200, 12};
    for (std::uint32_t c = 0; c < 4; ++c) {
        points->distance(c)[0] = 10000;
        std::fill_n(points->color(c), 3, grey[c]);
    }
    points->validateData(true);
    data->setPointSet(points);
    ScanPointFilter::Params p; // 5 %: grey below 12.75
    EXPECT_EQ(marked(ScanPointFilter::Dark, p, data.get()), (Cells{{0, 0}, {3, 0}}));

    PointSet bare;
    bare.allocate(3, 3, FieldDistance);
    EXPECT_FALSE(ScanPointFilter::canFilter(ScanPointFilter::Dark, bare));
    EXPECT_TRUE(ScanPointFilter::canFilter(ScanPointFilter::Stray, bare));
    PointSet greyOnly;
    greyOnly.allocate(3, 3, FieldIntensity);
    EXPECT_TRUE(ScanPointFilter::canFilter(ScanPointFilter::Dark, greyOnly));
    for (auto k : {ScanPointFilter::Stray, ScanPointFilter::DistanceZone, ScanPointFilter::Smooth})
        EXPECT_FALSE(ScanPointFilter::canFilter(k, greyOnly)) << k;
    EXPECT_FALSE(ScanPointFilter::canFilter(ScanPointFilter::Stray, PointSet()));
}

// Smooth averages a rough wall to its mean, keeps the step to a box in front
// of it sharp, moves each point along its ray only, leaves the scan it
// reads and the cells outside the region as they were and copies every
// other field.
TEST(ScanPointFilter, SmoothAveragesAlongTheGridIntoACopy)
{
    // Wall at 2 m, rough by +-2 mm in a checkerboard; a box at 1 m in
    // columns 6..9; reflectance carried along.
    auto distance = [](int c, int r) {
        if (c >= 6 && c <= 9)
            return 10000;
        return 20000 + ((c + r) % 2 ? 20 : -20);
    };
    for (bool asXyz : {false, true}) {
        SmartPtr<ScanDataInterf> data = scanOf(16, 9, distance, [](int c, int r) { return c * 100 + r; }, asXyz);
        const PointSet &in = *data->getPointSet();
        auto range = [](const PointSet &s, int c, int r) {
            if (const std::int32_t *d = s.distance(std::uint32_t(c)))
                return d[r] * 1e-4;
            const float *p = s.xyz(std::uint32_t(c)) + 3 * r;
            return std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        };
        ScanPointFilter::Params p;
        p.gridSize = 5;
        PointSet out;
        std::size_t moved = 0;
        SmartPtr<CellSetSelection> region = box(data.get(), 0, 11, 0, 8);
        ASSERT_TRUE(ScanPointFilter::smooth(p, in, out, region.get(), nullptr, &moved));
        ASSERT_EQ(out.sizeCols(), 16);
        ASSERT_EQ(out.sizeRows(), 9);
        EXPECT_EQ(out.fields(), in.fields());
        std::size_t changed = 0;
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 9; ++r) {
                EXPECT_EQ(out.intensity(std::uint32_t(c))[r], in.intensity(std::uint32_t(c))[r]);
                const double before = range(in, c, r), after = range(out, c, r);
                EXPECT_NEAR(before, distance(c, r) * 1e-4, 1e-6) << "the source stays";
                changed += std::fabs(after - before) > 1e-6;
                if (c >= 6 && c <= 9)
                    EXPECT_NEAR(after, 1.0, 1e-6) << c << "," << r << " the box keeps its face";
                else if (c >= 12)
                    EXPECT_NEAR(after, before, 1e-6) << c << "," << r << " outside the region";
                else
                    EXPECT_NEAR(after, 2.0, 0.0011) << c << "," << r << " the wall is smoothed";
                if (asXyz) {
                    const float *q = out.xyz(std::uint32_t(c)) + 3 * r;
                    EXPECT_EQ(q[1], 0.0f);
                    EXPECT_EQ(q[2], 0.0f);
                }
            }
        EXPECT_EQ(moved, changed);
        EXPECT_GT(moved, 40u);
    }
}

// Every kind stops when its progress says so: nothing is answered then.
TEST(ScanPointFilter, CancelledRunsAnswerNothing)
{
    SmartPtr<ScanDataInterf> data = scanOf(40, 4, [](int c, int) { return 10000 + c; }, [](int c, int) { return c; });
    int calls = 0;
    auto cancel = [&calls](int done, int total) {
        ++calls;
        EXPECT_LE(done, total);
        return false;
    };
    for (auto kind : {ScanPointFilter::Stray, ScanPointFilter::DistanceZone, ScanPointFilter::Dark,
                      ScanPointFilter::Outlier, ScanPointFilter::FastStray, ScanPointFilter::WhiteNoise,
                      ScanPointFilter::Streak, ScanPointFilter::GreyDistortion}) {
        calls = 0;
        EXPECT_FALSE(ScanPointFilter::mark(kind, {}, *data->getPointSet(), data.get(), nullptr, cancel)) << kind;
        EXPECT_EQ(calls, 1) << kind;
    }
    PointSet out;
    EXPECT_FALSE(ScanPointFilter::smooth({}, *data->getPointSet(), out, nullptr, cancel));
}

// Parameters from a settings file or a form are brought into their ranges.
TEST(ScanPointFilter, ParametersAreBroughtIntoRange)
{
    const double nan = std::nan("");
    struct Case {
        ScanPointFilter::Params in;
        int grid;
        double diff, share, lo, hi, dark;
    };
    const Case cases[] = {
        {{4, -1, 150, 5, 2, -3}, 5, 0, 100, 2, 5, 0},
        {{1, nan, nan, nan, nan, nan}, 3, 0.02, 50, 0, 0, 5},
        {{99, 0.1, 20, -1, 50, 250}, 15, 0.1, 20, 0, 50, 100},
    };
    for (const Case &c : cases) {
        const ScanPointFilter::Params p = ScanPointFilter::sane(c.in);
        EXPECT_EQ(p.gridSize, c.grid);
        EXPECT_DOUBLE_EQ(p.maxRangeDifference, c.diff);
        EXPECT_DOUBLE_EQ(p.minAgreeingShare, c.share);
        EXPECT_DOUBLE_EQ(p.minDistance, c.lo);
        EXPECT_DOUBLE_EQ(p.maxDistance, c.hi);
        EXPECT_DOUBLE_EQ(p.darkPercent, c.dark);
    }
}

namespace {

// Cells of every row of the given columns, or of every column of the given
// rows, of a cols x rows grid.
Cells columns(std::initializer_list<int> cs, int rows)
{
    Cells out;
    for (int c : cs)
        for (int r = 0; r < rows; ++r)
            out.insert({c, r});
    return out;
}
Cells rowsOf(std::initializer_list<int> rs, int cols)
{
    Cells out;
    for (int r : rs)
        for (int c = 0; c < cols; ++c)
            out.insert({c, r});
    return out;
}

// A scan whose point (c, r) lies `range(c, r)` metres away at the elevation
// 10 r - 40 degrees (rows 0..9: -40 .. 50), as coordinates; or, without
// coordinates, as distances with the scan's row angles running from the
// polar angle 40 to 130 degrees (elevations 50 .. -40).
SmartPtr<ScanDataInterf> skyScan(bool asXyz, const std::function<double(int, int)> &range)
{
    constexpr double deg = 3.14159265358979323846 / 180.0;
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    auto *points = new PointSet;
    points->allocate(4, 10, asXyz ? FieldXYZ : FieldDistance);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 10; ++r) {
            if (asXyz) {
                const double e = (10 * r - 40) * deg, a = c * 10 * deg;
                float *q = points->xyz(std::uint32_t(c)) + 3 * r;
                q[0] = float(range(c, r) * std::cos(e) * std::cos(a));
                q[1] = float(range(c, r) * std::cos(e) * std::sin(a));
                q[2] = float(range(c, r) * std::sin(e));
            } else {
                points->distance(std::uint32_t(c))[r] = int(range(c, r) * 1e4);
            }
        }
    if (!asXyz) {
        points->rowStartAngle = 40 * deg;
        points->rowEndAngle = 130 * deg;
    }
    points->validateData(true);
    data->setPointSet(points);
    return data;
}

} // namespace

// The special filters, each on a grid whose answer is known: the outlier
// in front of a wall and the lone point, the single returns, the mixed
// points between a near and a far surface along columns and along rows, the
// dark points measured off their bright neighbours, the jumps over 30, 120
// and 960 mm, and Fast Stray as Stray on the eight neighbours whatever
// neighbourhood is asked for.
TEST(ScanPointFilter, SpecialFiltersMarkWhatTheirRulesSay)
{
    auto wall = [](int c, int r) {
        if (c == 4 && r == 5)
            return 25000; // half a metre in front of the wall
        if (c >= 12 && c <= 15)
            return (c == 13 && r == 2) || (c == 14 && (r == 8 || r == 9)) ? 20000 : 0;
        return 20000 + (c + r) % 3 * 10;
    };
    // A near surface at 1 m, one mixed measurement, a far one at 2 m.
    auto stepDown = [](int, int r) { return r < 4 ? 10000 : r == 4 ? 15000 : 20000; };
    auto stepRight = [](int c, int) { return c < 3 ? 10000 : c == 3 ? 15000 : 20000; };
    auto nearlyNear = [](int, int r) { return r < 4 ? 10000 : r == 4 ? 10100 : 20000; };
    // Steps of 50, 200 and 1050 mm between columns 2|3, 5|6 and 7|8.
    auto steps = [](int c, int) { return c < 3 ? 20000 : c < 6 ? 20500 : c < 8 ? 22500 : 33000; };
    // A wall at 2 m, bright but for two dark points: one measured 5 cm too
    // far, one right.
    auto greyWall = [](int c, int r) { return r == 2 && c == 2 ? 20500 : r == 2 && c == 6 ? 20010 : 20000; };
    auto greyOf = [](int c, int r) { return r == 2 && (c == 2 || c == 6) ? 100 : 1000; };

    struct Case {
        const char *what;
        ScanPointFilter::Kind kind;
        std::function<void(ScanPointFilter::Params &)> set;
        int cols, rows;
        std::function<int(int, int)> distance, reflectance;
        Cells want;
    };
    const Case cases[] = {
        {"outlier", ScanPointFilter::Outlier, [](auto &p) { p.outlierFactor = 3; }, 20, 12, wall, nullptr,
         {{4, 5}, {13, 2}}},
        {"white noise", ScanPointFilter::WhiteNoise, [](auto &) {}, 20, 12, wall, nullptr, {{13, 2}}},
        {"white noise, one neighbour", ScanPointFilter::WhiteNoise, [](auto &p) { p.maxNeighbours = 1; }, 20, 12, wall,
         nullptr, {{13, 2}, {14, 8}, {14, 9}}},
        {"white noise, 5 x 5", ScanPointFilter::WhiteNoise, [](auto &p) { p.gridSize = 5; }, 20, 12, wall, nullptr, {}},
        {"fast stray", ScanPointFilter::FastStray, [](auto &p) { p.gridSize = 9; }, 20, 12, wall, nullptr,
         {{4, 5}, {13, 2}, {14, 8}, {14, 9}}},
        {"streak in columns", ScanPointFilter::Streak, [](auto &) {}, 6, 10, stepDown, nullptr, rowsOf({4}, 6)},
        {"streak in rows", ScanPointFilter::Streak, [](auto &) {}, 8, 5, stepRight, nullptr, columns({3}, 5)},
        {"streak, jump too small", ScanPointFilter::Streak, [](auto &p) { p.minJump = 1.5; }, 6, 10, stepDown, nullptr,
         {}},
        {"streak, near a surface", ScanPointFilter::Streak, [](auto &) {}, 6, 10, nearlyNear, nullptr, {}},
        {"grey distortion", ScanPointFilter::GreyDistortion, [](auto &) {}, 10, 5, greyWall, greyOf, {{2, 2}}},
        {"grey distortion, 1 cm", ScanPointFilter::GreyDistortion, [](auto &p) { p.maxRangeDifference = 0.1; }, 10, 5,
         greyWall, greyOf, {}},
        {"lambda 30", ScanPointFilter::Lambda30, [](auto &) {}, 10, 3, steps, nullptr, columns({2, 3, 5, 6, 7, 8}, 3)},
        {"lambda 120", ScanPointFilter::Lambda120, [](auto &) {}, 10, 3, steps, nullptr, columns({5, 6, 7, 8}, 3)},
        {"lambda 960", ScanPointFilter::Lambda960, [](auto &) {}, 10, 3, steps, nullptr, columns({7, 8}, 3)},
    };
    for (const Case &c : cases) {
        ScanPointFilter::Params p;
        c.set(p);
        SmartPtr<ScanDataInterf> data = scanOf(c.cols, c.rows, c.distance, c.reflectance);
        EXPECT_EQ(marked(c.kind, p, data.get()), c.want) << c.what;
    }
    // Fast Stray and Stray agree on the eight neighbours.
    SmartPtr<ScanDataInterf> data = scanOf(20, 12, wall);
    EXPECT_EQ(marked(ScanPointFilter::FastStray, {}, data.get()), marked(ScanPointFilter::Stray, {}, data.get()));
    // A region keeps the marks inside it.
    SmartPtr<CellSetSelection> left = box(data.get(), 0, 11, 0, 11);
    ScanPointFilter::Params p;
    p.outlierFactor = 3;
    EXPECT_EQ(marked(ScanPointFilter::Outlier, p, data.get(), left.get()), (Cells{{4, 5}}));
}

// Sky marks the far points above the horizon's limit, from coordinates or
// from the rows' angles of a scan of distances; a scan of distances without
// row angles cannot say where the sky is.
TEST(ScanPointFilter, SkyMarksFarPointsAboveTheHorizon)
{
    // Columns 0 and 1 near (10 m), 2 and 3 far (100 m).
    auto range = [](int c, int) { return c < 2 ? 10.0 : 100.0; };
    struct Case {
        bool asXyz;
        double elevation, distance;
        Cells want;
    };
    const auto cells = [](std::initializer_list<int> cols, std::initializer_list<int> rows) {
        Cells out;
        for (int r : rows)
            for (int c : cols)
                out.insert({c, r});
        return out;
    };
    const Case cases[] = {
        {true, 15, 60, cells({2, 3}, {6, 7, 8, 9})},  // elevations 20 .. 50
        {false, 15, 60, cells({2, 3}, {0, 1, 2, 3})}, // the rows run from the zenith down
        {true, -45, 60, cells({2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {true, 15, 5, cells({0, 1, 2, 3}, {6, 7, 8, 9})},
        {true, 55, 5, {}},
    };
    for (const Case &c : cases) {
        SmartPtr<ScanDataInterf> data = skyScan(c.asXyz, range);
        ScanPointFilter::Params p;
        p.skyElevation = c.elevation;
        p.skyDistance = c.distance;
        EXPECT_EQ(marked(ScanPointFilter::Sky, p, data.get()), c.want) << c.asXyz << " " << c.elevation;
    }
    PointSet bare;
    bare.allocate(3, 3, FieldDistance);
    EXPECT_FALSE(ScanPointFilter::canFilter(ScanPointFilter::Sky, bare));
    bare.rowEndAngle = 1;
    EXPECT_TRUE(ScanPointFilter::canFilter(ScanPointFilter::Sky, bare));
    EXPECT_FALSE(ScanPointFilter::canFilter(ScanPointFilter::GreyDistortion, bare));
    PointSet both;
    both.allocate(3, 3, FieldDistance | FieldIntensity);
    EXPECT_TRUE(ScanPointFilter::canFilter(ScanPointFilter::GreyDistortion, both));
    EXPECT_FALSE(ScanPointFilter::hasParams(ScanPointFilter::Lambda960));
    EXPECT_TRUE(ScanPointFilter::hasParams(ScanPointFilter::Streak));
}

// Create Scan's copy keeps the selected points with every field and empties
// the other cells, from distances or coordinates; the scan it reads stays.
TEST(ScanPointFilter, ExtractKeepsTheSelectedPointsOnly)
{
    auto distance = [](int c, int r) { return c == 2 && r == 1 ? 0 : 10000 + 100 * c + r; };
    for (bool asXyz : {false, true}) {
        SCOPED_TRACE(asXyz);
        SmartPtr<ScanDataInterf> data = scanOf(6, 4, distance, [](int c, int r) { return 10 * c + r + 1; }, asXyz);
        const PointSet &in = *data->getPointSet();
        SmartPtr<CellSetSelection> region = box(data.get(), 1, 3, 1, 2); // (2, 1) holds no point
        PointSet out;
        std::size_t kept = 0;
        ASSERT_TRUE(ScanPointFilter::extract(in, out, *region, nullptr, &kept));
        EXPECT_EQ(kept, 5u);
        EXPECT_EQ(out.fields(), in.fields());
        std::size_t points = 0;
        for (int c = 0; c < 6; ++c) {
            std::uint32_t inColumn = 0;
            for (int r = 0; r < 4; ++r) {
                const bool want = region->isInside(c, r) && in.isPoint(c, r);
                EXPECT_EQ(out.isPoint(c, r), want) << c << "," << r;
                EXPECT_TRUE(in.isPoint(c, r) || (c == 2 && r == 1)) << "the source stays";
                if (want) {
                    EXPECT_EQ(out.intensity(std::uint32_t(c))[r], in.intensity(std::uint32_t(c))[r]);
                    EXPECT_EQ(out.getScanPt(out.hitTestRel(c, r)).x, in.getScanPt(in.hitTestRel(c, r)).x);
                } else if (!region->isInside(c, r)) {
                    EXPECT_EQ(out.intensity(std::uint32_t(c))[r], 0);
                }
                inColumn += want;
            }
            EXPECT_EQ(out.lineRecord(std::uint32_t(c)).count, in.lineRecord(std::uint32_t(c)).count) << c;
            points += inColumn;
        }
        EXPECT_EQ(points, kept);
    }
    // Cancelled: nothing answered.
    SmartPtr<ScanDataInterf> data = scanOf(40, 2, distance);
    SmartPtr<CellSetSelection> all = box(data.get(), 0, 39, 0, 1);
    PointSet out;
    EXPECT_FALSE(ScanPointFilter::extract(*data->getPointSet(), out, *all, [](int, int) { return false; }));
}

// A selection's cells taken for work beside its owner: the snapshot holds
// the cells of the grid the selection held then (a rectangle reaching past
// the grid, a rectangle with a hole), on the same scan, and keeps them when
// the selection changes afterwards.
TEST(CellSetSelection, SnapshotHoldsTheCellsOfTheSelectionWhenTaken)
{
    SmartPtr<ScanDataInterf> data = scanOf(20, 12, [](int, int) { return 20000; });
    SmartPtr<RectSelection> past(new RectSelection(data.get(), 15, -3, 25, 4));
    SmartPtr<RectSelection> outer(new RectSelection(data.get(), 2, 2, 10, 9)), hole(new RectSelection(data.get(), 4, 4, 6, 6));
    const struct {
        const char *what;
        SmartPtr<PtSelectionBase> selection;
        RectSelection *changed; // changed after the snapshot
    } cases[] = {
        {"a rectangle past the grid", SmartPtr<PtSelectionBase>(past.get()), past.get()},
        {"a rectangle with a hole",
         SmartPtr<PtSelectionBase>(new CombinedSelection(SmartPtr<PtSelectionBase>(outer.get()),
                                                         SmartPtr<PtSelectionBase>(hole.get()), CombinedSelection::Subtract)),
         hole.get()},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Cells want;
        for (int c = 0; c < 20; ++c)
            for (int r = 0; r < 12; ++r)
                if (k.selection->isInside(c, r))
                    want.insert({c, r});
        ASSERT_FALSE(want.empty());
        const SmartPtr<CellSetSelection> snapshot = CellSetSelection::snapshotOf(*k.selection, 20, 12);
        EXPECT_EQ(snapshot->getScanDataInterf(), data.get());
        EXPECT_EQ(cellsOf(*snapshot), want);
        k.changed->setRect(0, 0, 1, 1);
        EXPECT_EQ(cellsOf(*snapshot), want);
        EXPECT_EQ(snapshot->count(), want.size());
    }
}
