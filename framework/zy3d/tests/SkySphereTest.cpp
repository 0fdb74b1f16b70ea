#include <zy3d/adapters/_3SkySphere.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace Zy3dv4m8p0i23502t0;
namespace Zy = ::Zyv4m8p0i23502t0;

namespace {

constexpr int kCols = 40, kRows = 30;
constexpr double kRadius = 10.0;

// A scan of kCols x kRows cells; only its grid's size matters to the sphere.
Zy::SmartPtr<Zy::PtSetObject> makeGridScan()
{
    Zy::SmartPtr<Zy::PtSetObject> scan(new Zy::PtSetObject(Zy::String("Sky")));
    Zy::SmartPtr<Zy::ScanDataInterf> data(new Zy::ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new Zy::PointSet;
    set->allocate(kCols, kRows, Zy::FieldXYZ);
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// The whole sky at the radius, poles included, cell col * rows + row; a
// twist per column keeps rows from lining up. Two cells share one
// direction (a tie), and some cells hold no point.
std::shared_ptr<const PointCloud> makeSphereCloud(double twist)
{
    std::vector<Point3dC> pts;
    std::vector<uint32_t> cells;
    for (int c = 0; c < kCols; ++c)
        for (int r = 0; r < kRows; ++r) {
            if ((c * 7 + r) % 23 == 0)
                continue;
            const int at = c == 5 && r == 9 ? 10 : r; // (5, 9) lies where (5, 10) does
            const double theta = M_PI * at / (kRows - 1), phi = 2 * M_PI * c / kCols + twist * at;
            pts.push_back({float(kRadius * std::cos(phi) * std::sin(theta)),
                           float(kRadius * std::sin(phi) * std::sin(theta)), float(kRadius * std::cos(theta)),
                           packRgba(1, 2, 3)});
            cells.push_back(uint32_t(c * kRows + r));
        }
    LodOptions options;
    options.nodeCapacity = 64; // several levels: the cloud's order is not the grid's
    return PointCloud::build(std::move(pts), std::move(cells), options);
}

// The answer by walking every point: the largest dot product, the first
// point of the cloud among equal ones.
_3SkySphere::NearestCell walk(const PointCloud &cloud, const Vec3d &direction)
{
    const Vec3d d = direction.squaredNorm() > 0 ? Vec3d(direction.normalized()) : Vec3d::UnitX();
    double best = -2.0;
    uint64_t index = 0;
    for (uint64_t i = 0; i < cloud.size(); ++i) {
        const Point3dC &p = cloud.points()[i];
        const double c = (Vec3d(p.x, p.y, p.z) / kRadius).dot(d);
        if (c > best)
            best = c, index = i;
    }
    const uint32_t cell = uint32_t(cloud.sourceIndex(index));
    return {int(cell / kRows), int(cell % kRows), std::acos(std::clamp(best, -1.0, 1.0))};
}

} // namespace

// The indexed look-up answers what walking every point answers: random
// directions, the points' own directions (exact hits and the tie), the
// poles, no direction at all; and again after the cloud was replaced.
TEST(SkySphere, NearestCellsAgreeWithWalkingEveryPoint)
{
    auto scan = makeGridScan();
    auto [code, sphere] = _3SkySphere::create(*scan, kRadius);
    ASSERT_EQ(code, _3SkySphere::Ok);
    EXPECT_TRUE(sphere->nearestCells({Vec3d(1, 0, 0)}).empty()); // no points yet
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    for (const double twist : {0.013, 0.041}) {
        sphere->updateSkySphere(makeSphereCloud(twist));
        const PointCloud &cloud = *sphere->cloud();
        std::vector<Vec3d> dirs = {Vec3d(0, 0, 1), Vec3d(0, 0, -1), Vec3d::Zero(), Vec3d(1e-300, 0, 0)};
        for (uint64_t i = 0; i < cloud.size(); ++i) {
            const Point3dC &p = cloud.points()[i];
            dirs.emplace_back(p.x, p.y, p.z);
        }
        for (int k = 0; k < 2000; ++k)
            dirs.emplace_back(normal(random), normal(random), normal(random));
        const auto found = sphere->nearestCells(dirs);
        ASSERT_EQ(found.size(), dirs.size());
        int mismatches = 0;
        for (size_t k = 0; k < dirs.size(); ++k) {
            const auto expected = walk(cloud, dirs[k]);
            if (found[k].col != expected.col || found[k].row != expected.row || found[k].angle != expected.angle)
                ADD_FAILURE() << "direction " << k << ": (" << found[k].col << ", " << found[k].row << ") at "
                              << found[k].angle << ", the walk (" << expected.col << ", " << expected.row
                              << ") at " << expected.angle;
            mismatches += found[k].col != expected.col || found[k].row != expected.row;
            if (mismatches > 5)
                break;
        }
        // cellAt takes the same answer, within its angle only.
        int col = -1, row = -1;
        const auto expected = walk(cloud, Vec3d(1, 2, 3));
        EXPECT_EQ(sphere->cellAt(Vec3d(1, 2, 3), col, row, expected.angle + 1e-9), true);
        EXPECT_EQ(std::make_pair(col, row), std::make_pair(expected.col, expected.row));
        EXPECT_FALSE(sphere->cellAt(Vec3d(1, 2, 3), col, row, expected.angle));
    }
}
