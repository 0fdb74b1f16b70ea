// The search behind the 3-D polygon and brush selections: the tile tests
// never contradict the exact tests, and the search over a projected grid
// finds exactly the points the exact test puts inside, with or without
// tiles and with any number of threads.
#include <zy3d/Camera.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/Select3dHandlers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

const std::vector<QPointF> kPolygon = {{10, 10}, {90, 20}, {60, 50}, {95, 90}, {15, 70}};
const std::vector<QPointF> kPath = {{5, 50}, {40, 45}, {70, 60}, {90, 30}};
constexpr double kRadius = 7.5;

} // namespace

TEST(Select3dRegions, TileTestsAgreeWithTheExactTests)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-5, 105), size(0.5, 12), in(0, 1);
    int decided = 0;
    for (int k = 0; k < 3000; ++k) {
        const QRectF box(pos(rng), pos(rng), size(rng), size(rng));
        const int poly = Z3::polygonBoxTest(kPolygon, box);
        const int brush = Z3::SelectBrush3dHandler::brushBoxTest(kPath, kRadius, box);
        decided += (poly != 0) + (brush != 0);
        for (int s = 0; s < 20; ++s) {
            const double x = box.left() + in(rng) * box.width(), y = box.top() + in(rng) * box.height();
            if (poly != 0)
                ASSERT_EQ(Z3::insidePolygon(kPolygon, x, y), poly > 0) << k;
            if (brush != 0)
                ASSERT_EQ(Z3::SelectBrush3dHandler::underBrush(kPath, kRadius, x, y), brush > 0) << k;
        }
    }
    EXPECT_GT(decided, 3000); // most tiles are decided without testing points
}

TEST(Select3dRegions, SearchFindsExactlyThePointsInsideWithAnyThreads)
{
    // A 100 x 100 grid seen from above, one world unit a pixel, with points
    // behind the camera that must never count.
    std::vector<Z3::Point3dC> pts;
    std::vector<uint32_t> index;
    for (uint32_t c = 0; c < 100; ++c)
        for (uint32_t r = 0; r < 100; ++r) {
            pts.push_back({float(c) + 0.3f, float(r) + 0.6f, (c + r) % 7 == 0 ? 500.f : 0.f, 0xffffffffu});
            index.push_back(c * 100 + r);
        }
    auto root = Z3::_3Root::create();
    root->setPerspective(false);
    root->addChild(Z3::_3PointSet::create(Z3::PointCloud::build(std::move(pts), std::move(index))));
    auto cam = root->getCamera();
    cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    cam->setAspect(1.0);
    static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(100);
    cam->setCamPos(Z3::Vec3d(50, 50, 100));
    const Z3::ProjectionSnapshot snap = Z3::snapshotForSelection(*root, 100, 100);
    ASSERT_EQ(snap.sets.size(), 1u);

    auto expected = [&](const Z3::WindowRegion &inside) {
        std::vector<uint32_t> want;
        for (uint32_t c = 0; c < 100; ++c)
            for (uint32_t r = 0; r < 100; ++r)
                if ((c + r) % 7 != 0 && inside(c + 0.3, 100 - (r + 0.6)))
                    want.push_back(c * 100 + r);
        return want;
    };
    const Z3::WindowRegion poly = [](double x, double y) { return Z3::insidePolygon(kPolygon, x, y); };
    const Z3::WindowRegion brush = [](double x, double y) {
        return Z3::SelectBrush3dHandler::underBrush(kPath, kRadius, x, y);
    };
    const Z3::WindowBoxTest polyTiles = [](const QRectF &b) { return Z3::polygonBoxTest(kPolygon, b); };
    const Z3::WindowBoxTest brushTiles = [](const QRectF &b) {
        return Z3::SelectBrush3dHandler::brushBoxTest(kPath, kRadius, b);
    };
    const std::vector<uint32_t> wantPoly = expected(poly), wantBrush = expected(brush);
    ASSERT_GT(wantPoly.size(), 1000u);
    ASSERT_GT(wantBrush.size(), 300u);
    auto sorted = [](const std::vector<Z3::FoundCells> &found) { return found.front().indexes(); };
    for (unsigned threads : {1u, 3u, 0u}) {
        EXPECT_EQ(sorted(Z3::pointsInWindowRegion(snap, poly, {}, threads)), wantPoly) << threads;
        EXPECT_EQ(sorted(Z3::pointsInWindowRegion(snap, poly, polyTiles, threads)), wantPoly) << threads;
        EXPECT_EQ(sorted(Z3::pointsInWindowRegion(snap, brush, brushTiles, threads)), wantBrush) << threads;
    }
}
