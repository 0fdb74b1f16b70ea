// The search behind the 3-D polygon and brush selections: the tile tests
// never contradict the exact tests, and the search over a projected grid
// finds exactly the points the exact test puts inside, with or without
// tiles and with any number of threads.
#include <zy3d/Camera.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zy3d/ParallelTasks.h>
#include <zy3d/adapters/Select3dHandlers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

const std::vector<QPointF> kPolygon = {{10, 10}, {90, 20}, {60, 50}, {95, 90}, {15, 70}};
const std::vector<QPointF> kPath = {{5, 50}, {40, 45}, {70, 60}, {90, 30}};
constexpr double kRadius = 7.5;

// The parallel camera of a root set to parallel projection looking down on
// the square (0, 0) - (100, 100).
void lookDownOnSquare(Z3::_3Root &root)
{
    auto cam = root.getCamera();
    cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    cam->setAspect(1.0);
    static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(100);
    cam->setCamPos(Z3::Vec3d(50, 50, 100));
}

} // namespace

TEST(Select3dRegions, TileTestsAgreeWithTheExactTests)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(-5, 105), size(0.5, 12), in(0, 1);
    const Z3::BrushRegion region(kPath, kRadius); // its buckets answer as the whole path
    int decided = 0;
    for (int k = 0; k < 3000; ++k) {
        const QRectF box(pos(rng), pos(rng), size(rng), size(rng));
        const int poly = Z3::polygonBoxTest(kPolygon, box);
        const int brush = Z3::SelectBrush3dHandler::brushBoxTest(kPath, kRadius, box);
        ASSERT_EQ(region.boxTest(box), brush) << k;
        decided += (poly != 0) + (brush != 0);
        for (int s = 0; s < 20; ++s) {
            const double x = box.left() + in(rng) * box.width(), y = box.top() + in(rng) * box.height();
            if (poly != 0) {
                ASSERT_EQ(Z3::insidePolygon(kPolygon, x, y), poly > 0) << k;
            }
            if (brush != 0) {
                ASSERT_EQ(Z3::SelectBrush3dHandler::underBrush(kPath, kRadius, x, y), brush > 0) << k;
            }
            ASSERT_EQ(region.inside(x, y), Z3::SelectBrush3dHandler::underBrush(kPath, kRadius, x, y)) << k;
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
    lookDownOnSquare(*root);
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

namespace {

// The plain search the fast one must match point for point: every point of
// every set projected on its own and asked of the region.
std::vector<std::vector<uint32_t>> referenceSearch(const Z3::ProjectionSnapshot &snap, const Z3::WindowRegion &inside)
{
    std::vector<std::vector<uint32_t>> out;
    for (const auto &set : snap.sets) {
        const Z3::WindowProjection project(set.toClip, snap.width, snap.height);
        std::vector<uint32_t> cells;
        for (uint64_t i = 0; i < set.cloud->size(); ++i) {
            double x, y;
            if (project(set.cloud->points()[i], x, y) && inside(x, y))
                cells.push_back(uint32_t(set.cloud->sourceIndex(i)));
        }
        std::sort(cells.begin(), cells.end());
        out.push_back(std::move(cells));
    }
    return out;
}

Z3::LodOptions smallNodes()
{
    Z3::LodOptions options;
    options.nodeCapacity = 32; // many small nodes: most are decided by their boxes
    return options;
}

// Three scans in a 64 x 64 window: a grid on whole and half pixels seen
// straight from above (points fall exactly on the shapes' edges and
// corners), a scattered cloud with cells of its own numbering reaching in
// front of and behind the camera, and a moved copy of the grid that keeps no
// cell numbers. Zoomed in, most nodes lie beside the window, some across its
// edges.
std::shared_ptr<Z3::_3Root> threeScans(bool perspective, bool zoomed)
{
    auto root = Z3::_3Root::create();
    root->setPerspective(perspective);
    std::vector<Z3::Point3dC> grid;
    for (int c = 0; c <= 128; ++c)
        for (int r = 0; r <= 128; ++r)
            grid.push_back({c * 0.5f, r * 0.5f, 0.f, 0xffffffffu});
    std::vector<Z3::Point3dC> copy = grid;
    root->addChild(Z3::_3PointSet::create(Z3::PointCloud::build(std::move(grid), smallNodes())));

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-20, 84), z(-150, 150);
    std::vector<Z3::Point3dC> cloud;
    std::vector<uint32_t> cells;
    for (uint32_t k = 0; k < 20000; ++k) {
        cloud.push_back({xy(rng), xy(rng), z(rng), 0xffffffffu});
        cells.push_back(k * 7919u % 100003u);
    }
    root->addChild(Z3::_3PointSet::create(Z3::PointCloud::build(std::move(cloud), std::move(cells), smallNodes())));

    Z3::LodOptions noCells = smallNodes();
    noCells.keepSourceIndex = false;
    auto moved = Z3::_3Transform::create();
    Z3::Mat4d m = Z3::Mat4d::Identity();
    m(0, 3) = 10;
    m(1, 3) = -6;
    m(2, 3) = 3;
    moved->setTrafoOut(m);
    moved->addChild(Z3::_3PointSet::create(Z3::PointCloud::buildInPlace(
        Z3::PointArray(copy.begin(), copy.end()), {}, noCells)));
    root->addChild(moved);

    auto cam = root->getCamera();
    cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    cam->setAspect(1.0);
    if (!perspective)
        static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(zoomed ? 12 : 64);
    cam->setCamPos(zoomed ? Z3::Vec3d(21, 40, perspective ? 20 : 100) : Z3::Vec3d(32, 32, 100));
    return root;
}

} // namespace

// The search over whole nodes, tiles, buckets and threads selects exactly
// what the plain search selects: shapes with edges through points, concave
// ones, ones leaving the window, a brush along the border, several scans,
// views from afar and zoomed in.
TEST(Select3dRegions, SearchMatchesThePlainSearchPointForPoint)
{
    struct Shape {
        const char *name;
        std::vector<QPointF> points;
        bool brush;
    };
    const std::vector<Shape> shapes = {
        {"square on whole pixels", {{8, 8}, {40, 8}, {40, 40}, {8, 40}}, false},
        {"concave U", {{4, 4}, {60, 4}, {60, 60}, {44, 60}, {44, 20}, {20, 20}, {20, 60}, {4, 60}}, false},
        {"star crossing itself", {{32, 2}, {44, 62}, {2, 22}, {62, 22}, {20, 62}}, false},
        {"past the window", {{-30, 10}, {50, -20}, {90, 50}, {30, 95}}, false},
        {"thin sliver", {{0, 0}, {64, 63.5}, {64, 64}}, false},
        {"brush across", {{5, 50}, {20, 30.5}, {40, 32}, {60, 10}}, true},
        {"brush along the border", {{0, 0}, {0, 32}, {0, 64}, {32, 64}, {70, 64}}, true},
        {"brush on one spot", {{32, 32}}, true},
        {"brush off the window", {{-40, -40}, {-15, 70}}, true},
    };
    for (int view = 0; view < 4; ++view) {
        const bool perspective = view & 1, zoomed = view & 2;
        auto root = threeScans(perspective, zoomed);
        const Z3::ProjectionSnapshot snap = Z3::snapshotForSelection(*root, 64, 64);
        ASSERT_EQ(snap.sets.size(), 3u);
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + (perspective ? " (perspective" : " (parallel") +
                         (zoomed ? ", zoomed)" : ")"));
            Z3::WindowRegion fast, plain;
            Z3::WindowBoxTest tiles;
            if (shape.brush) {
                auto brush = std::make_shared<Z3::BrushRegion>(shape.points, Z3::SelectBrush3dHandler::kRadius);
                fast = [brush](double x, double y) { return brush->inside(x, y); };
                tiles = [brush](const QRectF &b) { return brush->boxTest(b); };
                plain = [&shape](double x, double y) {
                    return Z3::SelectBrush3dHandler::underBrush(shape.points, Z3::SelectBrush3dHandler::kRadius, x, y);
                };
            } else {
                fast = plain = [&shape](double x, double y) { return Z3::insidePolygon(shape.points, x, y); };
                tiles = [&shape](const QRectF &b) { return Z3::polygonBoxTest(shape.points, b); };
            }
            const auto want = referenceSearch(snap, plain);
            size_t total = 0;
            for (const auto &w : want)
                total += w.size();
            EXPECT_GT(total, 0u);
            for (unsigned threads : {1u, 4u}) {
                const std::vector<Z3::FoundCells> got = Z3::pointsInWindowRegion(snap, fast, tiles, threads);
                ASSERT_EQ(got.size(), want.size());
                for (size_t s = 0; s < want.size(); ++s) {
                    EXPECT_EQ(got[s].indexes(), want[s]) << "scan " << s << ", threads " << threads;
                    EXPECT_EQ(got[s].count, want[s].size()) << "scan " << s;
                }
            }
        }
    }
}

// Sets large enough for many tasks (whole subtrees and the nodes above
// them): a scan-like grid whose nodes' cells lie close together, and a
// scattered cloud whose cells spread far beyond a worker's own window of the
// bitmap. Point for point the plain search on one thread and on many, search
// after search on the working memory the one before kept.
TEST(Select3dRegions, LargeSetsMatchThePlainSearch)
{
    Z3::LodOptions options, largeNodes; // a large node's points go in several runs
    options.nodeCapacity = 256;
    largeNodes.nodeCapacity = 1000;
    auto root = Z3::_3Root::create();
    root->setPerspective(false);
    std::vector<Z3::Point3dC> grid;
    std::vector<uint32_t> gridCells;
    for (uint32_t c = 0; c < 600; ++c)
        for (uint32_t r = 0; r < 500; ++r) {
            grid.push_back({c / 6.f, r / 5.f, float((c * 7 + r * 13) % 10) * 0.1f, 0xffffffffu});
            gridCells.push_back(c * 500 + r);
        }
    root->addChild(Z3::_3PointSet::create(Z3::PointCloud::build(std::move(grid), std::move(gridCells), largeNodes)));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(0, 100), z(-1, 1);
    std::vector<Z3::Point3dC> scattered;
    std::vector<uint32_t> scatteredCells;
    for (uint32_t k = 0; k < 300000; ++k) {
        scattered.push_back({xy(rng), xy(rng), z(rng), 0xffffffffu});
        scatteredCells.push_back(k * 37u);
    }
    root->addChild(Z3::_3PointSet::create(
        Z3::PointCloud::build(std::move(scattered), std::move(scatteredCells), options)));
    lookDownOnSquare(*root);
    const Z3::ProjectionSnapshot snap = Z3::snapshotForSelection(*root, 200, 200);
    ASSERT_EQ(snap.sets.size(), 2u);

    const std::vector<QPointF> polygon = {{10, 10}, {190, 30}, {120, 100}, {185, 185}, {30, 140}};
    auto brush = std::make_shared<Z3::BrushRegion>(std::vector<QPointF>{{5, 100}, {80, 60}, {150, 150}, {199, 20}},
                                                   Z3::SelectBrush3dHandler::kRadius);
    struct Case {
        Z3::WindowRegion inside;
        Z3::WindowBoxTest tiles;
    };
    const Case cases[] = {
        {[&](double x, double y) { return Z3::insidePolygon(polygon, x, y); },
         [&](const QRectF &b) { return Z3::polygonBoxTest(polygon, b); }},
        {[brush](double x, double y) { return brush->inside(x, y); },
         [brush](const QRectF &b) { return brush->boxTest(b); }},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        const auto want = referenceSearch(snap, cases[c].inside);
        ASSERT_GT(want[0].size(), 1000u);
        ASSERT_GT(want[1].size(), 1000u);
        for (unsigned threads : {1u, 8u}) {
            const std::vector<Z3::FoundCells> got =
                Z3::pointsInWindowRegion(snap, cases[c].inside, cases[c].tiles, threads);
            ASSERT_EQ(got.size(), 2u);
            for (size_t s = 0; s < 2; ++s) {
                EXPECT_EQ(got[s].indexes(), want[s]) << "case " << c << ", scan " << s << ", threads " << threads;
                EXPECT_EQ(got[s].count, want[s].size());
            }
        }
    }
}

// The kept threads run every task once, each on one worker number at a
// time, with as many threads as asked at most, jobs started from tasks
// included; a task's exception comes out of run once the job is over.
TEST(Select3dRegions, KeptThreadsRunEveryTaskOnce)
{
    Z3::TaskPool pool(3);
    for (unsigned threads : {1u, 2u, 4u, 9u}) {
        SCOPED_TRACE(threads);
        constexpr int64_t kCount = 2000;
        std::vector<std::atomic<int>> runs(kCount);
        std::vector<std::atomic<int>> busy(threads);
        std::atomic<bool> shared{false}, outOfRange{false};
        pool.run(kCount, threads, [&](int64_t i, unsigned w) {
            if (w >= threads) {
                outOfRange = true;
                return;
            }
            if (busy[w]++ != 0)
                shared = true;
            if (i % 500 == 0) { // a job of its own from a task
                std::atomic<int> inner{0};
                pool.run(50, 4, [&](int64_t, unsigned) { ++inner; });
                EXPECT_EQ(inner.load(), 50);
            }
            ++runs[size_t(i)];
            --busy[w];
        });
        EXPECT_FALSE(outOfRange.load());
        EXPECT_FALSE(shared.load());
        EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int> &n) { return n == 1; }));
    }
    std::atomic<int> done{0};
    EXPECT_THROW(pool.run(100, 4,
                          [&](int64_t i, unsigned) {
                              if (i == 37)
                                  throw std::runtime_error("task 37");
                              ++done;
                          }),
                 std::runtime_error);
    EXPECT_LE(done.load(), 99);
    std::atomic<int> after{0};
    pool.run(100, 4, [&](int64_t, unsigned) { ++after; }); // the pool still works
    EXPECT_EQ(after.load(), 100);
}
