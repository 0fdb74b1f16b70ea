/*
 * Turns small hand-made scans into point clouds and scene nodes and checks each point against the
 * grid cell it came from. Since building reorders the points, the tests go back through
 * sourceIndex, which holds column * rows + row, and recompute the expected position and colour
 * from that cell. Scans are filled column by column and then validated before they are converted.
 * Further tests cover the scan's placement, scans that give no cloud, grey from intensity, and a
 * larger grid built on one and on several threads.
 */
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <gtest/gtest.h>

using namespace Zy3dv4m8p0i23502t0;
namespace Zy = ::Zyv4m8p0i23502t0;

namespace {

// A 3 x 4 grid with colour; cells (1, 2) and (2, 0) hold no point.
Zy::SmartPtr<Zy::PtSetObject> makeScan()
{
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String("Scan 7")));
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new Zy::PointSet;
    set->allocate(3, 4, Zy::FieldXYZ | Zy::FieldColor);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) {
            if ((c == 1 && r == 2) || (c == 2 && r == 0))
                continue;
            // xyz and color give the start of a column; each row takes three values from there,
            // hence r * 3.
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = float(c) + 1;
            p[1] = float(r) * 0.5f;
            p[2] = 2;
            uint8_t *col = set->color(uint32_t(c)) + r * 3;
            col[0] = uint8_t(10 * c);
            col[1] = uint8_t(10 * r);
            col[2] = 99;
        }
    }
    // Validation comes after the cells are filled. The two skipped cells then yield no points,
    // which leaves 12 - 2 = 10.
    set->validateData(true);
    data->setPointSet(set);
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    m.at(3, 0) = 1000; // row vectors: the translation is the last row
    m.at(3, 1) = -50;
    m.at(0, 1) = 1;    // x goes to y, y to -x (a quarter turn)
    m.at(1, 0) = -1;
    // The identity's ones must go from the diagonal, or x and y would also keep their old parts
    // beside the quarter turn.
    m.at(0, 0) = m.at(1, 1) = 0;
    scan->setTrafoOut(m);
    return scan;
}

} // namespace

TEST(PtSetAdapter, ScanBecomesANodeInItsFrameWithGridCellsAsIndices)
{
    auto scan = makeScan();
    auto node = makePointSetNode(*scan);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->cloud()->size(), 10u);
    EXPECT_EQ(node->getName(), QStringLiteral("Scan 7"));
    const PointCloud &cloud = *node->cloud();
    for (uint64_t i = 0; i < cloud.size(); ++i) {
        // Empty cells keep their numbers, so the index is not a running count of points: cell 9 is
        // column 2, row 1, although cells 6 and 8 are empty.
        const uint64_t cell = cloud.sourceIndex(i);
        const int c = int(cell / 4), r = int(cell % 4);
        const Point3dC &p = cloud.points()[i];
        EXPECT_FLOAT_EQ(p.x, float(c) + 1);
        EXPECT_FLOAT_EQ(p.y, float(r) * 0.5f);
        EXPECT_EQ(p.rgba, packRgba(uint8_t(10 * c), uint8_t(10 * r), 99));
    }
    // The scan's placement: (1, 0, 0) in the scan is (1000, -49, 0) outside.
    const Vec3d w = (node->trafoOut() * Vec4d(1, 0, 0, 1)).head<3>();
    // The turn takes (1, 0, 0) to (0, 1, 0), and the translation adds (1000, -50, 0). The graph's
    // matrix multiplies a column vector, while the scan's is written for row vectors.
    EXPECT_LT((w - Vec3d(1000, -49, 0)).norm(), 1e-12);
    // Converting to the graph's form and back must be exact, without any tolerance.
    EXPECT_EQ(toModelMatrix(toGraphMatrix(scan->getTrafoOut())), scan->getTrafoOut());

    auto root = _3Root::create();
    root->addChild(node);
    EXPECT_EQ(root->lookupMatchToObject(scan.get()), node);
}

TEST(PtSetAdapter, UnloadedOrLockedScansGiveNoNode)
{
    Zy::SmartPtr<Zy::PtSetObject> empty(new Zy::PtSetObject(Zy::String("Empty")));
    EXPECT_EQ(makePointSetNode(*empty), nullptr);
    auto scan = makeScan();
    Zy::PointSet *set = scan->getPointSet();
    // While the set is locked for writing, the conversion gives null instead of a cloud; after the
    // release the same call succeeds, so the refusal leaves nothing behind.
    set->lock(Zy::PtDataAccess::Write);
    EXPECT_EQ(makePointCloud(*set, {}, 0.0), nullptr);
    set->releaseLock(Zy::PtDataAccess::Write);
    EXPECT_NE(makePointCloud(*set, {}, 0.0), nullptr);
}

// Scanners fill a small part of the 16-bit intensity range: grey spans the
// range the scan holds, not the intensity's high byte (which left scans black).
TEST(PtSetAdapter, GreyScalesTheScansIntensityRange)
{
    // Grey is (value - lowest) * 255 / (highest - lowest), rounded: 150 in 100 to 300 gives 63.75,
    // so 64. When all values are equal that range is zero, and the expected result is the middle
    // grey 128.
    struct Case
    {
        const char *what;
        std::vector<uint16_t> values;
        std::vector<uint8_t> greys;
    } cases[] = {
        {"low values", {100, 150, 200, 300}, {0, 64, 128, 255}},
        {"the whole range", {0, 0xFFFF, 0x8000}, {0, 255, 128}},
        {"high byte only", {0x0100, 0x0180, 0x0200}, {0, 128, 255}},
        {"one value throughout", {700, 700}, {128, 128}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Zy::PointSet set;
        // One column per value and a single row make the cell number equal to the index into
        // values and greys.
        set.allocate(uint32_t(c.values.size()), 1, Zy::FieldXYZ | Zy::FieldIntensity);
        for (uint32_t i = 0; i < c.values.size(); ++i) {
            float *p = set.xyz(i);
            p[0] = float(i) + 1;
            p[1] = p[2] = 1;
            *set.intensity(i) = c.values[i];
        }
        set.validateData(true);
        auto cloud = makePointCloud(set);
        ASSERT_TRUE(cloud);
        ASSERT_EQ(cloud->size(), c.values.size());
        for (uint64_t i = 0; i < cloud->size(); ++i) {
            const uint64_t cell = cloud->sourceIndex(i);
            const uint8_t g = c.greys[cell];
            EXPECT_EQ(cloud->points()[i].rgba, packRgba(g, g, g)) << "cell " << cell;
        }
    }
}

// A grid larger than the ranges the build reads at a time, with columns that
// straddle them and empty cells: every measured cell once, in its place and
// colour, the same on one thread and on several.
TEST(PtSetAdapter, LargeGridGivesEveryMeasuredCellOnceWhateverTheThreadCount)
{
    const uint32_t cols = 90, rows = 333; // 29970 cells: ranges end inside columns
    Zy::PointSet set;
    set.allocate(cols, rows, Zy::FieldXYZ | Zy::FieldColor);
    // One cell in five is empty, and the pattern shifts by two rows from column to column, so gaps
    // do not line up across the grid.
    auto measured = [](uint32_t c, uint32_t r) { return (c * 7 + r) % 5 != 0; };
    uint64_t expected = 0;
    for (uint32_t c = 0; c < cols; ++c) {
        for (uint32_t r = 0; r < rows; ++r) {
            if (!measured(c, r))
                continue;
            ++expected;
            float *p = set.xyz(c) + r * 3;
            p[0] = float(c) * 0.1f - 4;
            // y is at least 1, so no measured point lies at the origin and each has a direction
            // for the sphere below.
            p[1] = float(r) * 0.01f + 1;
            p[2] = float((c * r) % 17) * 0.2f;
            uint8_t *col = set.color(c) + r * 3;
            col[0] = uint8_t(c);
            // Rows above 255 wrap, for example 300 to 44; the checks use the same casts and so
            // expect the same bytes.
            col[1] = uint8_t(r);
            col[2] = uint8_t(c + r);
        }
    }
    set.validateData(true);
    LodOptions one, many;
    one.nodeCapacity = many.nodeCapacity = 256;
    one.threads = 1;
    many.threads = 4;
    auto a = makePointCloud(set, one);
    auto b = makePointCloud(set, many);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), expected);
    EXPECT_GT(a->nodes().size(), 8u);
    ASSERT_EQ(b->size(), expected);
    EXPECT_EQ(0, memcmp(a->points().data(), b->points().data(), a->size() * sizeof(Point3dC)));
    std::vector<int> seen(size_t(cols) * rows, 0);
    for (uint64_t i = 0; i < a->size(); ++i) {
        const uint64_t cell = a->sourceIndex(i);
        ASSERT_EQ(cell, b->sourceIndex(i));
        ASSERT_LT(cell, seen.size());
        ++seen[size_t(cell)];
        const uint32_t c = uint32_t(cell / rows), r = uint32_t(cell % rows);
        ASSERT_TRUE(measured(c, r)) << "cell " << cell;
        const Point3dC &p = a->points()[i];
        // Exact equality works because this repeats the float expression the cell was filled with,
        // and the build must keep coordinates unchanged.
        ASSERT_EQ(p.x, float(c) * 0.1f - 4);
        ASSERT_EQ(p.y, float(r) * 0.01f + 1);
        ASSERT_EQ(p.rgba, packRgba(uint8_t(c), uint8_t(r), uint8_t(c + r)));
    }
    // No cell occurs twice, each one found was measured, and the size equals expected: together
    // this means that no measured cell is missing.
    for (size_t cell = 0; cell < seen.size(); ++cell)
        ASSERT_LE(seen[cell], 1) << "cell " << cell;

    // The sky sphere's build: the same cells, each at its direction at the
    // radius, in its colour.
    auto sphere = makePointCloud(set, many, 5.0, 10.0);
    ASSERT_TRUE(sphere);
    ASSERT_EQ(sphere->size(), expected);
    for (uint64_t i = 0; i < sphere->size(); ++i) {
        const uint64_t cell = sphere->sourceIndex(i);
        const uint32_t c = uint32_t(cell / rows), r = uint32_t(cell % rows);
        const Point3dC &p = sphere->points()[i];
        const Vec3d dir = Vec3d(float(c) * 0.1f - 4, float(r) * 0.01f + 1, float((c * r) % 17) * 0.2f).normalized();
        // The expected place is computed in double while the cloud stores floats, so this needs a
        // tolerance, unlike the exact checks above.
        ASSERT_NEAR((Vec3d(p.x, p.y, p.z) - dir * 10).norm(), 0, 1e-4) << "cell " << cell;
        ASSERT_EQ(p.rgba, packRgba(uint8_t(c), uint8_t(r), uint8_t(c + r)));
    }
}
