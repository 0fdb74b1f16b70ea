// Plane and pipe fits, edges of a scan's picture, and measure lines on
// scans of made-up scenes.
#include <zylib/algo/EdgeDetector.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/Line.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/TextScanImport.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <zytest/SyntheticScan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <tuple>
#include <sstream>

using namespace Zyv4m8p0i23502t0;
using zytest::V3;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// A scan object holding the points of a scene.
SmartPtr<PtSetObject> scanOf(const zytest::ScanGrid &g, const zytest::Scene &scene)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Synthetic")));
    scan->getScanDataInterf()->setPointSet(zytest::scanScene(g, scene));
    return scan;
}

// 101 x 101 cells looking along +x, 40 degrees each way.
zytest::ScanGrid frontGrid()
{
    return {101, 101, -20 * kDeg, 20 * kDeg, 70 * kDeg, 110 * kDeg};
}

SmartPtr<PtReference> referenceTo(PtSetObject *scan, PtSelectionBase *sel)
{
    SmartPtr<PtReference> ref(new PtReference);
    ref->setSelectionData(sel);
    (void)scan;
    return ref;
}

} // namespace

// A wall 5 m ahead: a one-cell seed grows into a plane with the wall's
// normal (toward the scanner), and a point's signed distance is its height
// above the wall on the scanner's side.
TEST(PlaneFit, FitsTheWallAroundASeedCell)
{
    SmartPtr<PtSetObject> scan = scanOf(frontGrid(), [](const V3 &d) { return zytest::hitPlane(d, V3(1, 0, 0), 5); });
    ScanDataInterf *data = scan->getScanDataInterf();
    SmartPtr<PtReference> ref = referenceTo(scan.get(), new RectSelection(data, 50, 50, 51, 51));
    SmartPtr<Plane> plane = PlaneFit::createFitTo(ref.get());
    ASSERT_NE(plane, nullptr);
    EXPECT_NEAR(plane->normal().x, -1.0, 1e-6);
    EXPECT_NEAR(plane->origin().x, 5.0, 1e-5);
    EXPECT_NEAR(plane->signedDistance(V3(2, 0.3, -0.1)), 3.0, 1e-5);
    EXPECT_LT(plane->getRms(), 1e-5);

    // Moved with a placement: origin and normal follow it.
    Mat4d<double> m = Mat4d<double>::identity();
    m.m[12] = 1.0; // +1 m in x
    plane->adjustGlobalParamsToTrafo(m);
    EXPECT_NEAR(plane->origin().x, 6.0, 1e-5);
    EXPECT_NEAR(plane->normal().x, -1.0, 1e-9);
}

// Points off the plane (a post in front of the wall) near the seed do not
// tilt it; points on a line give no plane.
TEST(PlaneFit, DropsStrayPointsAndRefusesALine)
{
    std::vector<V3> pts;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            pts.emplace_back(i * 0.1, j * 0.1, 2.0);
    for (int k = 0; k < 4; ++k)
        pts.emplace_back(0.5, 0.5 + k * 0.01, 2.05);
    const PlaneFit::Result plain = PlaneFit::fit(pts), robust = PlaneFit::fitRobust(pts);
    ASSERT_TRUE(robust.ok);
    EXPECT_NEAR(std::fabs(robust.normal.z), 1.0, 1e-9);
    EXPECT_NEAR(robust.centroid.z, 2.0, 1e-9);
    EXPECT_GT(plain.rms, robust.rms);

    std::vector<V3> line;
    for (int i = 0; i < 10; ++i)
        line.emplace_back(i, 2.0 * i, 0);
    EXPECT_FALSE(PlaneFit::fit(line).ok);
    EXPECT_FALSE(PlaneFit::fit({V3(1, 2, 3), V3(1, 2, 3)}).ok);
    EXPECT_EQ(PlaneFit::createFitTo(nullptr), nullptr);
}

// The border of a fit: the rectangle its points cover, its long side along
// their main direction, corners in order round it.
TEST(PlaneFit, BorderIsTheRectangleOfItsPoints)
{
    std::vector<V3> pts;
    for (int i = 0; i <= 30; ++i)
        for (int j = 0; j <= 10; ++j)
            pts.emplace_back(1 + i * 0.1, 2 + j * 0.1, 0.5); // x 1..4, y 2..3
    const PlaneFit::Result r = PlaneFit::fit(pts);
    ASSERT_TRUE(r.ok);
    const double side01 = (r.border[1] - r.border[0]).length(), side12 = (r.border[2] - r.border[1]).length();
    EXPECT_NEAR(side01, 3.0, 1e-9) << "the first side along the main direction";
    EXPECT_NEAR(side12, 1.0, 1e-9);
    EXPECT_NEAR((r.border[3] - r.border[2]).length(), 3.0, 1e-9);
    EXPECT_NEAR((r.border[0] - r.border[3]).length(), 1.0, 1e-9);
    for (const V3 &c : r.border) {
        EXPECT_NEAR(c.z, 0.5, 1e-9);
        EXPECT_TRUE(std::fabs(c.x - 1) < 1e-9 || std::fabs(c.x - 4) < 1e-9) << c.x;
        EXPECT_TRUE(std::fabs(c.y - 2) < 1e-9 || std::fabs(c.y - 3) < 1e-9) << c.y;
    }
}

// Points along a line give no plane though noise lifts them off it, across
// the line as well as along the scanner's rays; a narrow strip of wall or a
// patch seen at a grazing angle still does.
TEST(PlaneFit, RefusesANoisyLineAndKeepsANarrowStrip)
{
    std::mt19937 random(11);
    auto noise = [&](double s) { return std::uniform_real_distribution<double>(-s, s)(random); };
    const struct Case {
        const char *what;
        double length, width, across, thickness;
        int n;
        bool plane;
    } cases[] = {
        {"1 m line, 2 mm noise all round", 1.0, 0, 0.002, 0.002, 40, false},
        {"10 cm line, 2 mm noise all round", 0.1, 0, 0.002, 0.002, 12, false},
        {"1 m line, 3 mm noise along the rays only", 1.0, 0, 0.003, 0, 40, false},
        {"1 m x 10 cm strip, 1 mm noise", 1.0, 0.1, 0, 0.001, 60, true},
        {"2 x 2 cm patch, 3 mm noise", 0.02, 0.02, 0, 0.003, 25, true},
        {"1 m x 3 cm patch seen grazing, no noise", 1.0, 0.03, 0, 0, 30, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<V3> pts;
        for (int i = 0; i < t.n; ++i) {
            const double along = t.length * i / (t.n - 1), w = t.width * ((i * 7) % t.n) / (t.n - 1);
            // the line runs along x on the plane z = 3 (tilted about x)
            pts.emplace_back(along, w + noise(t.across), 3.0 + 0.5 * w + noise(t.thickness));
        }
        EXPECT_EQ(PlaneFit::fit(pts).ok, t.plane);
    }
}

// The cylinder fit finds radius and axis of a scanned pipe from a rough
// start, through the points of the seen half only.
TEST(PipeFitSVD, RecoversRadiusAndAxisOfAScannedPipe)
{
    const V3 axisPoint(4, 0.2, 0), axis(0, 0.2, 1);
    V3 a = axis;
    a.normalize();
    SmartPtr<PtSetObject> scan =
        scanOf(frontGrid(), [&](const V3 &d) { return zytest::hitCylinder(d, axisPoint, a, 0.25); });
    ScanDataInterf *data = scan->getScanDataInterf();
    SmartPtr<PtReference> ref = referenceTo(scan.get(), new RectSelection(data, 0, 0, 101, 101));
    SmartPtr<Pipe> pipe(new Pipe);
    pipe->setPosition(V3(3.8, 0, 0));
    pipe->setAxis(V3(0.05, 0.1, 1));
    pipe->setRadius(0.35);
    SmartPtr<PipeFitSVD> fit = PipeFitSVD::createFitTo(ref.get(), pipe.get());
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(PipeFitSVD::getActiveIn(pipe.get()), fit.get());
    EXPECT_EQ(fit->getPipe(), pipe.get());
    EXPECT_NEAR(pipe->getRadius(), 0.25, 0.001);
    const V3 got = pipe->getAxis();
    EXPECT_LT(std::acos(std::min(1.0, std::fabs(got.dot(a)))), 0.2 * kDeg);
    // the fitted axis passes the true one
    const V3 w = pipe->getPosition() - axisPoint;
    EXPECT_LT((w - a * w.dot(a)).length(), 0.002);
    EXPECT_LT(fit->getRms(), 1e-4);
    EXPECT_GT(fit->getNumPoints(), 100);

    // Too few points: no fit.
    SmartPtr<PtReference> tiny = referenceTo(scan.get(), new RectSelection(data, 50, 50, 52, 52));
    EXPECT_EQ(PipeFitSVD::createFitTo(tiny.get(), pipe.get()), nullptr);
}

namespace {

// A wall whose cells in columns and rows [40, 60) are bright.
SmartPtr<PtSetObject> brightSquareScan()
{
    const zytest::ScanGrid g = frontGrid();
    return scanOf(g, [g](const V3 &d) {
        std::optional<zytest::Hit> h = zytest::hitPlane(d, V3(1, 0, 0), 5);
        const long col = std::lround(g.colOf(d)), row = std::lround(g.rowOf(d));
        const bool inside = col >= 40 && col < 60 && row >= 40 && row < 60;
        if (h)
            h->intensity = inside ? 60000 : 5000;
        return h;
    });
}

} // namespace

// The detector finds the square's border near a click within its search
// radius; the follower runs along the border toward a target and stops at
// marked cells.
TEST(EdgeDetector, SnapsToTheBorderAndFollowsIt)
{
    SmartPtr<PtSetObject> scan = brightSquareScan();
    SmartPtr<RectSelection> whole(new RectSelection(scan->getScanDataInterf(), 0, 0, 101, 101));
    SmartPtr<EdgeDetector> detector(new EdgeDetector);
    detector->setPointSource(whole.get());
    EdgePoint e;
    detector->tuning = 10.0;
    ASSERT_EQ(detector->searchForEdgePt(QPoint(33, 50), &e), 0);
    EXPECT_NEAR(e.pos.x(), 39.5, 1.0); // between the last dark and the first bright column
    EXPECT_NEAR(std::fabs(e.dir.y()), 1.0, 1e-9); // along the border
    detector->tuning = 1.0;
    EXPECT_NE(detector->searchForEdgePt(QPoint(33, 50), &e), 0);
    EXPECT_NE(detector->searchForEdgePt(QPoint(50, 50), &e), 0); // inside: flat
    // A start on the way to the cursor, turned toward it.
    ASSERT_EQ(detector->checkEdgePtStart(QPoint(41, 45), QPointF(0, 1), 2, &e), 0);
    EXPECT_GT(e.dir.y(), 0.9);

    SmartPtr<FollowEdge> follower(new FollowEdge);
    follower->setPointSource(whole.get());
    follower->setTarget(QPoint(e.pos.x(), 58));
    ASSERT_EQ(follower->follow(e), 0);
    ASSERT_GE(follower->getNumEdges(), 6);
    for (int i = 0; i < follower->getNumEdges(); ++i)
        EXPECT_NEAR(follower->getEdge(i).pos.x(), 39.5, 1.0) << i;
    EXPECT_NEAR(follower->getEdge(follower->getNumEdges() - 1).pos.y(), 58, 1.0);

    // Marked cells end the trace where it would enter them.
    SmartPtr<MarkGridPosition> grid(new MarkGridPosition(101, 101, 1));
    for (int x = 35; x <= 45; ++x)
        grid->mark(QPoint(x, e.pos.y() + 4));
    follower->setMarkGridPosition(grid.get());
    follower->follow(e);
    EXPECT_LE(follower->getNumEdges(), 3);
}

// The mark grid's cell rule: cell = (pixel - origin) / cell size, bit = cell
// x * cells in y + cell y; pixels outside have no cell.
TEST(MarkGridPosition, CellOfAPixel)
{
    MarkGridPosition grid(10, 5, 2); // 5 x 3 cells
    EXPECT_EQ(grid.cellCountX(), 5);
    EXPECT_EQ(grid.cellCountY(), 3);
    struct Case {
        QPoint pixel;
        bool valid;
        std::size_t index;
    } cases[] = {{{0, 0}, true, 0}, {{3, 4}, true, 5}, {{9, 5}, true, 14}, {{-1, 0}, false, 0},
                 {{10, 0}, false, 0}, {{0, 6}, false, 0}};
    for (const Case &c : cases) {
        std::size_t i = 99;
        EXPECT_EQ(grid.cellIndex(c.pixel, i), c.valid) << c.pixel.x() << "," << c.pixel.y();
        if (c.valid) {
            EXPECT_EQ(i, c.index);
        }
    }
    grid.mark(QPoint(3, 4));
    EXPECT_TRUE(grid.isMarked(QPoint(2, 5)));  // same cell
    EXPECT_FALSE(grid.isMarked(QPoint(4, 4)));
    grid.mark(QPoint(3, 4), false);
    EXPECT_FALSE(grid.isMarked(QPoint(3, 4)));
}

// A measure line reads the points of its cells; a measure object keeps
// them with the length and writes its script line.
TEST(MeasureLine, MeasuresBetweenScanPointsAndKeepsTheMeasurement)
{
    SmartPtr<PtSetObject> scan = scanOf(frontGrid(), [](const V3 &d) { return zytest::hitPlane(d, V3(1, 0, 0), 5); });
    ScanDataInterf *data = scan->getScanDataInterf();
    data->setContainer(scan.get());
    SmartPtr<MeasureLine> line(new MeasureLine(data));
    line->setPolygon({{10, 50}, {90, 50}}, false);
    ASSERT_EQ(line->validate(), 2);
    const ScanPt a = data->getPointSet()->getScanPt(10, 50), b = data->getPointSet()->getScanPt(90, 50);
    const double expected = std::hypot(double(a.x - b.x), double(a.y - b.y), double(a.z - b.z));
    EXPECT_NEAR(line->length(), expected, 1e-6);
    EXPECT_EQ(line->label(), QStringLiteral("d: %1 m").arg(expected, 0, 'f', 3));

    SmartPtr<MeasureObject> m = MeasureObject::create(line.get());
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->getLength(), expected, 1e-6);
    EXPECT_EQ(m->getKind(), MeasureObject::Polyline);
    EXPECT_TRUE(m->attachToModel());
    EXPECT_EQ(m->getParent(), scan.get());
    EXPECT_TRUE(ZyScriptWriter::writeMeasureObjectScript(m.get()).toQString().startsWith(
        QStringLiteral("MeasureObject \"Measurement\" 1 ")));

    // One point is no measurement.
    line->setPolygon({{10, 50}}, false);
    line->validate();
    EXPECT_EQ(MeasureObject::create(line.get()), nullptr);
}

namespace {

// 61 x 61 cells of 0.05 degrees about the +x axis: a target 5 m ahead
// covers some 900 of them.
zytest::ScanGrid targetGrid()
{
    return {61, 61, -1.5 * kDeg, 1.5 * kDeg, 88.5 * kDeg, 91.5 * kDeg};
}

// Points on the sphere (c, r) within `capDegrees` of the pole facing the
// origin, on a regular pattern.
std::vector<V3> capPoints(const V3 &c, double r, double capDegrees)
{
    V3 pole = c * -1.0;
    pole.normalize();
    const V3 u = std::fabs(pole.z) < 0.9 ? V3(0, 0, 1) : V3(1, 0, 0);
    V3 e1 = u - pole * u.dot(pole);
    e1.normalize();
    const V3 e2(pole.y * e1.z - pole.z * e1.y, pole.z * e1.x - pole.x * e1.z, pole.x * e1.y - pole.y * e1.x);
    std::vector<V3> out;
    for (int i = 0; i <= 10; ++i)
        for (int k = 0; k < 24; ++k) {
            const double a = capDegrees * kDeg * i / 10, b = 2 * std::numbers::pi * k / 24;
            out.push_back(c + (pole * std::cos(a) + (e1 * std::cos(b) + e2 * std::sin(b)) * std::sin(a)) * r);
        }
    return out;
}

} // namespace

// A scanned target: the fit finds centre and radius; a known radius gives
// the same centre; the sphere keeps how well it fits.
TEST(SphereFit, FitsAScannedTarget)
{
    const V3 centre(5.0, 0.02, -0.01);
    SmartPtr<PtSetObject> scan = scanOf(targetGrid(), [&](const V3 &d) { return zytest::hitSphere(d, centre, 0.0725); });
    ScanDataInterf *data = scan->getScanDataInterf();
    SmartPtr<PtReference> ref = referenceTo(scan.get(), new RectSelection(data, 0, 0, 61, 61));
    for (double radius : {-1.0, 0.0725}) {
        SmartPtr<Sphere> sphere = SphereFit::createFitTo(ref.get(), radius);
        ASSERT_NE(sphere, nullptr) << radius;
        EXPECT_NEAR((sphere->getCentre() - centre).length(), 0.0, 2e-4) << radius;
        EXPECT_NEAR(sphere->getRadius(), 0.0725, 2e-4) << radius;
        EXPECT_GT(sphere->getNumPoints(), 500);
        EXPECT_LT(sphere->getRms(), 1e-4);
    }
}

// Caps of several sizes, with and without a known radius, and with stray
// points behind the target: the centre comes out within a tenth of a
// millimetre; points that carry no sphere give none.
TEST(SphereFit, CapsStrayPointsAndDegenerateInput)
{
    const V3 c(3.0, 1.0, 0.5);
    struct Case {
        double cap, radius;
        int strays;
    } cases[] = {{80, -1, 0}, {30, -1, 0}, {30, 0.1, 0}, {15, 0.1, 0}, {60, -1, 6}, {60, 0.1, 6}};
    for (const Case &k : cases) {
        std::vector<V3> pts = capPoints(c, 0.1, k.cap);
        for (int i = 0; i < k.strays; ++i)
            pts.push_back(c * 1.2 + V3(0.01 * i, 0, 0));
        const SphereFit::Result r = SphereFit::fitRobust(pts, k.radius);
        ASSERT_TRUE(r.ok) << k.cap << " " << k.radius << " " << k.strays;
        EXPECT_LT((r.centre - c).length(), 1e-4) << k.cap << " " << k.radius << " " << k.strays;
        EXPECT_NEAR(r.radius, 0.1, 1e-4);
    }
    std::vector<V3> flat;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            flat.emplace_back(i * 0.1, j * 0.1, 1.0);
    EXPECT_FALSE(SphereFit::fit(flat).ok);
    EXPECT_FALSE(SphereFit::fit({V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)}).ok);
    EXPECT_FALSE(SphereFit::fit({}).ok);
}

namespace {

// A room corner 6 m ahead (wall and floor) seen over 60 x 40 degrees at a
// quarter of a degree, with whatever stands in it.
zytest::ScanGrid roomGrid()
{
    return {241, 161, -30 * kDeg, 30 * kDeg, 70 * kDeg, 110 * kDeg};
}

struct Ball {
    V3 centre;
    double radius;
};

// The nearest hit of the wall, the floor, the balls and (when given) a
// board at x = 2.5 m that hides the part of the scene with y above
// `boardFrom` and z in -0.2 .. 0.5; distances off by Gaussian noise.
zytest::Scene roomWith(std::vector<Ball> balls, double noise, double boardFrom = 1e9)
{
    auto random = std::make_shared<std::mt19937>(7);
    return [=](const V3 &d) -> std::optional<zytest::Hit> {
        std::optional<zytest::Hit> best;
        auto keep = [&](std::optional<zytest::Hit> h) {
            if (h && (!best || h->distance < best->distance))
                best = h;
        };
        keep(zytest::hitPlane(d, V3(1, 0, 0), 6));
        keep(zytest::hitPlane(d, V3(0, 0, -1), 1.5));
        for (const Ball &b : balls)
            keep(zytest::hitSphere(d, b.centre, b.radius));
        if (std::optional<zytest::Hit> h = zytest::hitPlane(d, V3(1, 0, 0), 2.5)) {
            const V3 at = d * h->distance;
            if (at.y > boardFrom && at.z > -0.2 && at.z < 0.5)
                keep(h);
        }
        if (best && noise > 0)
            best->distance += std::normal_distribution<double>(0, noise)(*random);
        return best;
    };
}

} // namespace

// Every target of the placed sizes in a scan, or in a selection of it: two
// targets with and without noise, one of them half hidden by a board; no
// target where only a wall, the floor and a ball larger than any target
// stand; inside a selection around one target only that one. The centres
// come out within a few millimetres, the radius is the target's.
TEST(SphereFit, FindsEveryTargetOfThePlacedSizes)
{
    const Ball small{V3(3.0, 0.6, 0.2), 0.0725}, large{V3(3.5, -0.8, -0.3), 0.1}, ball{V3(3.2, -0.2, 0.8), 0.25};
    const zytest::ScanGrid grid = roomGrid();
    struct Case {
        const char *what;
        zytest::Scene scene;
        std::vector<Ball> want;
        double within;
        bool aroundLarge = false;
    } cases[] = {
        {"two targets", roomWith({small, large}, 0), {small, large}, 0.001},
        {"two targets, 1 mm noise", roomWith({small, large}, 0.001), {small, large}, 0.003},
        {"no target, a large ball", roomWith({ball}, 0.001), {}, 0},
        {"the small target half hidden", roomWith({small, large}, 0.0005, 0.6), {small, large}, 0.003},
        {"a selection around the large target", roomWith({small, large, ball}, 0.001), {large}, 0.003, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SmartPtr<PtSetObject> scan = scanOf(grid, k.scene);
        ScanDataInterf *data = scan->getScanDataInterf();
        SmartPtr<PtSelectionBase> region;
        if (k.aroundLarge) {
            V3 dir = large.centre;
            dir.normalize();
            const int c = int(std::lround(grid.colOf(dir))), r = int(std::lround(grid.rowOf(dir)));
            region = new RectSelection(data, c - 10, r - 10, c + 10, r + 10);
        }
        const PointSet &points = *data->getPointSet();
        const std::vector<SphereFit::Result> found = SphereFit::findAll(points, region.get());
        ASSERT_EQ(found.size(), k.want.size());
        if (region) {
            // The selection's cells worked out before (a search beside its owner) find the same.
            const std::vector<SphereFit::Result> byCells =
                SphereFit::findAll(points, region->selectedColumns(points.sizeCols(), points.sizeRows()));
            ASSERT_EQ(byCells.size(), found.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(byCells[i].centre, found[i].centre);
                EXPECT_EQ(byCells[i].radius, found[i].radius);
            }
        }
        for (const Ball &b : k.want) {
            auto hit = std::find_if(found.begin(), found.end(), [&](const SphereFit::Result &f) {
                return (f.centre - b.centre).length() < k.within;
            });
            ASSERT_NE(hit, found.end()) << b.radius;
            EXPECT_EQ(hit->radius, b.radius);
            EXPECT_GE(hit->numPoints, SphereFit::kMinSupport);
        }
    }
}

// The search tells how far it got and stops when told, answering nothing.
TEST(SphereFit, FindingReportsProgressAndStopsWhenCancelled)
{
    SmartPtr<PtSetObject> scan = scanOf(roomGrid(), roomWith({{V3(3.0, 0.6, 0.2), 0.0725}}, 0));
    const PointSet &points = *scan->getScanDataInterf()->getPointSet();
    int calls = 0, last = -1, total = 0;
    bool cancelled = true;
    EXPECT_EQ(SphereFit::findAll(points, nullptr, {}, [&](int done, int all) {
                  EXPECT_GE(done, last);
                  last = done;
                  total = all;
                  ++calls;
                  return true;
              }, &cancelled).size(), 1u);
    EXPECT_FALSE(cancelled);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(last, total);
    EXPECT_TRUE(SphereFit::findAll(points, nullptr, {}, [&](int done, int) { return done < 3; }, &cancelled).empty());
    EXPECT_TRUE(cancelled);
}

// The planes of a scan, or of a selection of it: the wall and the floor of
// the room corner with and without noise and targets standing in it, none
// where only a ball is, and only the wall inside a selection on it. A few
// cells picked on the wall or the floor grow over the whole of it.
TEST(PlaneFit, FindsAndGrowsThePlanesOfAScan)
{
    const zytest::ScanGrid grid = roomGrid();
    const V3 wallNormal(-1, 0, 0), floorNormal(0, 0, 1);
    const double wallOffset = -6, floorOffset = -1.5; // normal . point
    struct Want {
        V3 normal;
        double offset;
    };
    auto cellsOn = [&](const PointSet &points, const Want &w) {
        int n = 0;
        for (int c = 0; c < points.sizeCols(); ++c)
            for (int r = 0; r < points.sizeRows(); ++r)
                if (points.isPoint(c, r)) {
                    const ScanPt p = points.getScanPt(c, r);
                    n += std::fabs(V3(p.x, p.y, p.z).dot(w.normal) - w.offset) < 0.004;
                }
        return n;
    };
    auto cellOf = [&](V3 dir) {
        dir.normalize();
        return std::pair{int(std::lround(grid.colOf(dir))), int(std::lround(grid.rowOf(dir)))};
    };
    const Ball small{V3(3.0, 0.6, 0.2), 0.0725}, ball{V3(3.2, -0.2, 0.8), 0.25};
    struct Case {
        const char *what;
        zytest::Scene scene;
        std::vector<Want> want;
        bool onTheWall = false;
    } cases[] = {
        {"wall and floor", roomWith({}, 0), {{wallNormal, wallOffset}, {floorNormal, floorOffset}}},
        {"with noise and targets", roomWith({small, ball}, 0.001), {{wallNormal, wallOffset}, {floorNormal, floorOffset}}},
        {"a ball alone",
         [&](const V3 &d) { return zytest::hitSphere(d, ball.centre, ball.radius); },
         {}},
        {"a selection on the wall", roomWith({small}, 0.001), {{wallNormal, wallOffset}}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SmartPtr<PtSetObject> scan = scanOf(grid, k.scene);
        ScanDataInterf *data = scan->getScanDataInterf();
        const PointSet &points = *data->getPointSet();
        SmartPtr<PtSelectionBase> region;
        if (k.onTheWall) {
            const auto [c, r] = cellOf(V3(6, -0.5, 0.5));
            region = new RectSelection(data, c - 30, r - 20, c + 30, r + 20);
        }
        const std::vector<PlaneFit::Grown> found = PlaneFit::findAll(points, region.get());
        ASSERT_EQ(found.size(), k.want.size());
        if (region) {
            // The selection's cells worked out before find the same.
            const std::vector<PlaneFit::Grown> byCells =
                PlaneFit::findAll(points, region->selectedColumns(points.sizeCols(), points.sizeRows()));
            ASSERT_EQ(byCells.size(), found.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(byCells[i].numPoints, found[i].numPoints);
                EXPECT_EQ(byCells[i].plane.normal, found[i].plane.normal);
            }
        }
        for (const Want &w : k.want) {
            auto hit = std::find_if(found.begin(), found.end(), [&](const PlaneFit::Grown &f) {
                return f.plane.normal.dot(w.normal) > 0.9999 && std::fabs(f.plane.centroid.dot(w.normal) - w.offset) < 0.002;
            });
            ASSERT_NE(hit, found.end()) << w.offset;
            if (!region) {
                // Nearly every cell of the surface: a few at the edge go to the other plane.
                EXPECT_GT(hit->numPoints, 0.97 * cellsOn(points, w));
            }
        }
    }

    // Expand Plane: one cell on the wall, then two by two on the floor.
    SmartPtr<PtSetObject> scan = scanOf(grid, roomWith({small}, 0.001));
    ScanDataInterf *data = scan->getScanDataInterf();
    const PointSet &points = *data->getPointSet();
    for (const auto &[at, side, w] : {std::tuple{V3(6, -1, 0.3), 1, Want{wallNormal, wallOffset}},
                                      std::tuple{V3(5, 0.5, -1.5), 2, Want{floorNormal, floorOffset}}}) {
        const auto [c, r] = cellOf(at);
        SmartPtr<PtSelectionBase> seed(new RectSelection(data, c, r, c + side, r + side));
        const PlaneFit::Grown g = PlaneFit::grow(points, *seed);
        ASSERT_TRUE(g.plane.ok) << w.offset << " at " << c << "," << r;
        // From the seed's cells worked out before: the same plane.
        const PlaneFit::Grown byCells = PlaneFit::grow(points, seed->selectedColumns(points.sizeCols(), points.sizeRows()));
        EXPECT_EQ(byCells.numPoints, g.numPoints);
        EXPECT_EQ(byCells.plane.normal, g.plane.normal);
        EXPECT_GT(g.plane.normal.dot(w.normal), 0.9999);
        EXPECT_NEAR(g.plane.centroid.dot(w.normal), w.offset, 0.002);
        EXPECT_GT(g.numPoints, 0.97 * cellsOn(points, w));
        EXPECT_LT(g.plane.rms, 0.002);
    }
    // Cells outside the scan hold no points: no plane.
    const int cols = points.sizeCols();
    EXPECT_FALSE(PlaneFit::grow(points, *SmartPtr<PtSelectionBase>(new RectSelection(data, cols + 5, 0, cols + 8, 3))).plane.ok);
    EXPECT_FALSE(PlaneFit::grow(points, SmartPtr<PtSelectionBase>(new RectSelection(data, cols + 5, 0, cols + 8, 3))
                                            ->selectedColumns(cols, points.sizeRows()))
                     .plane.ok);
}

// A wall across the first and last columns of a scan that goes once round
// is one plane, not two; a scan that stops short of the round keeps its
// ends apart.
TEST(PlaneFit, JoinsTheEndsOfAScanThatGoesRound)
{
    const struct Case {
        const char *what;
        double lastColumn; // degrees
        size_t planes;
    } cases[] = {{"round", 359, 1}, {"10 degrees short", 350, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        zytest::ScanGrid grid;
        grid.cols = int(k.lastColumn) + 1;
        grid.rows = 40;
        grid.phi0 = 0;
        grid.phi1 = k.lastColumn * kDeg;
        grid.theta0 = 70 * kDeg;
        grid.theta1 = 110 * kDeg;
        // A wall 4 m ahead at azimuth 0, 6 m wide (columns near both ends).
        SmartPtr<PtSetObject> scan = scanOf(grid, [](const V3 &d) -> std::optional<zytest::Hit> {
            const std::optional<zytest::Hit> h = zytest::hitPlane(d, V3(1, 0, 0), 4);
            return h && std::fabs(d.y * h->distance) < 3 ? h : std::nullopt;
        });
        const PointSet &points = *scan->getPointSet();
        const std::vector<PlaneFit::Grown> found = PlaneFit::findAll(points, nullptr);
        ASSERT_EQ(found.size(), k.planes);
        for (const PlaneFit::Grown &f : found)
            EXPECT_NEAR(std::fabs(f.plane.normal.x), 1.0, 1e-6);
    }
}

// A selection on a wall gives no sphere, and the workspace learns why.
TEST(SphereFit, AFailedFitIsReportedOnTheRoot)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<PtSetObject> scan = scanOf(frontGrid(), [](const V3 &d) { return zytest::hitPlane(d, V3(1, 0, 0), 5); });
    root->addChild(scan.get());
    SmartPtr<PtReference> ref = referenceTo(scan.get(), new RectSelection(scan->getScanDataInterf(), 40, 40, 60, 60));
    EXPECT_EQ(SphereFit::createFitTo(ref.get()), nullptr);
    ASSERT_EQ(root->getNumExceptions(), 1);
    EXPECT_EQ(root->getException(0)->getCode(), 26);
    EXPECT_EQ(SphereFit::createFitTo(nullptr), nullptr);
}

namespace {

// Millimetres as the metres a survey file writes ("-12.345").
std::string metresText(long long mm)
{
    const long long a = mm < 0 ? -mm : mm;
    const std::string frac = std::to_string(a % 1000);
    return (mm < 0 ? "-" : "") + std::to_string(a / 1000) + "." + std::string(3 - frac.size(), '0') + frac;
}

// The sphere fitted to every point of an imported XYZ text, its centre in
// the workspace (through the scan's placement).
Vec3d<double> sphereCentreOfImport(const std::string &text)
{
    ImportedScan in = readXyzMemory(text.data(), text.size(), "target.xyz");
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Target")));
    Mat4d<double> pose;
    std::copy(in.pose.begin(), in.pose.end(), pose.m);
    scan->setTrafoOut(pose);
    const int cols = in.points->sizeCols(), rows = in.points->sizeRows();
    scan->getScanDataInterf()->setPointSet(in.points.release());
    SmartPtr<PtReference> ref = referenceTo(scan.get(), new RectSelection(scan->getScanDataInterf(), 0, 0, cols, rows));
    SmartPtr<Sphere> sphere = SphereFit::createFitTo(ref.get());
    if (!sphere) return Vec3d<double>(0, 0, 0);
    return transformPoint(scan->calcTrafoToRoot(), sphere->getCentre());
}

} // namespace

// A sphere target surveyed in map-grid coordinates (5.4 million metres
// north), written to the millimetre and imported: its fitted centre lies
// within a millimetre of the fit of the same file near the origin, shifted.
TEST(SphereFit, TargetInMapGridCoordinatesFitsAsNearTheOrigin)
{
    const long long shift[3] = {512300000, 5403200000, 300000}; // mm
    const V3 centre(50.164, 9.105, 12.344);
    const double radius = 0.0725;
    std::string near, far;
    // the cap a scanner at the origin sees, every 3 degrees
    V3 toScanner = V3(0, 0, 0) - centre;
    toScanner.normalize();
    for (int a = 0; a < 120; ++a)
        for (int b = 0; b < 60; ++b) {
            const double phi = a * 3 * kDeg, theta = b * 3 * kDeg;
            const V3 d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            if (d.dot(toScanner) < 0.3) continue;
            const V3 p = centre + d * radius;
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                const long long mm = std::llround(c[k] * 1000);
                near += metresText(mm) + (k < 2 ? " " : "\n");
                far += metresText(mm + shift[k]) + (k < 2 ? " " : "\n");
            }
        }
    const Vec3d<double> n = sphereCentreOfImport(near), f = sphereCentreOfImport(far);
    EXPECT_NEAR(n.x, centre.x, 5e-4);
    EXPECT_NEAR(n.y, centre.y, 5e-4);
    EXPECT_NEAR(n.z, centre.z, 5e-4);
    EXPECT_NEAR(f.x, n.x + double(shift[0]) / 1000, 1e-3);
    EXPECT_NEAR(f.y, n.y + double(shift[1]) / 1000, 1e-3);
    EXPECT_NEAR(f.z, n.z + double(shift[2]) / 1000, 1e-3);
}

// A fitted sphere and a trajectory line keep their values through the
// workspace's text form; a damaged or impossible value is refused.
TEST(Sphere, TextRoundTripAndRefusedValues)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Sphere> sphere(new Sphere);
    sphere->set(V3(1.25, -2.5, 0.125), 0.0725);
    sphere->setFitQuality(0.0004, 812);
    SmartPtr<Line> line(new Line(String(u"Trajectory"), V3(0, 1, 2), V3(3, 5, 2)));
    root->addChild(sphere.get());
    root->addChild(line.get());
    EXPECT_DOUBLE_EQ(line->length(), 5.0);
    std::stringstream text;
    WriteContextBase w;
    ASSERT_EQ(root->writeTo(text, &w), 0);
    ReadContextBase r;
    int result = -1;
    SmartPtr<Object> back = Object::readObject(text, &r, &result);
    ASSERT_TRUE(back) << text.str();
    EXPECT_EQ(result, 0);
    auto *s2 = classCast<Sphere>(back->findChild(String(u"Sphere")));
    auto *l2 = classCast<Line>(back->findChild(String(u"Trajectory")));
    ASSERT_TRUE(s2 && l2);
    EXPECT_EQ(s2->getCentre().y, -2.5);
    EXPECT_EQ(s2->getRadius(), 0.0725);
    EXPECT_EQ(s2->getRms(), 0.0004);
    EXPECT_EQ(s2->getNumPoints(), 812);
    EXPECT_EQ(l2->getEnd().y, 5.0);

    for (const char *bad : {"RootObject \"w\" { Sphere \"s\" { sphere 1 2 3 -0.5 0 10 } }",
                            "RootObject \"w\" { Sphere \"s\" { sphere 1 2 nan 0.5 0 10 } }",
                            "RootObject \"w\" { Sphere \"s\" { sphere 1 2 3 0.5 0 -1 } }",
                            "RootObject \"w\" { Line \"l\" { line 1 2 3 4 5 } }"}) {
        std::istringstream in(bad);
        ReadContextBase rr;
        int code = 0;
        SmartPtr<Object> o = Object::readObject(in, &rr, &code);
        EXPECT_FALSE(o) << bad;
        EXPECT_NE(code, 0) << bad;
    }
}

// Lines and mean points of marked points: a noisy rod's axis and extent
// (a stray point dropped), the mean and the reflectance-weighted mean of a
// bright disc on a dark ground, and the refusals.
#include <zylib/algo/PointFit.h>

TEST(LineFit, FindsARodsAxisAndExtentAndRefusesOneSpot)
{
    std::vector<Vec3d<double>> rod;
    for (int i = 0; i <= 100; ++i) {
        const double t = i / 100.0, wobble = 0.001 * std::sin(i * 1.7);
        rod.emplace_back(1 + 2 * t + wobble, 3 - t, 0.5 + wobble);
    }
    rod.emplace_back(2, 2.5, 1.5); // a stray point half a metre off
    const LineFit::Result r = LineFit::fitRobust(rod);
    ASSERT_TRUE(r.ok);
    Vec3d<double> axis(2, -1, 0);
    axis.normalize();
    EXPECT_NEAR(std::fabs(r.direction.dot(axis)), 1, 1e-5);
    EXPECT_NEAR(r.rms, 0, 0.002);
    EXPECT_EQ(r.numPoints, 101);
    EXPECT_NEAR((r.end - r.start).length(), std::sqrt(5.0), 0.005);
    const Vec3d<double> ends[2] = {{1, 3, 0.5}, {3, 2, 0.5}};
    EXPECT_NEAR(std::min((r.start - ends[0]).length(), (r.start - ends[1]).length()), 0, 0.005);

    EXPECT_FALSE(LineFit::fit({}).ok);
    EXPECT_FALSE(LineFit::fit({{1, 2, 3}}).ok);
    EXPECT_FALSE(LineFit::fit({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}).ok);
}

TEST(PointFit, MeanAndContrastMeanOfABrightDisc)
{
    std::vector<Vec3d<double>> pts;
    std::vector<double> reflectance;
    for (int x = -10; x <= 10; ++x)
        for (int y = -10; y <= 10; ++y) {
            pts.emplace_back(0.01 * x, 2, 0.01 * y);
            // The disc stands off the middle of the marked square.
            const bool bright = (x - 4) * (x - 4) + (y + 3) * (y + 3) <= 9;
            reflectance.push_back(bright ? 3000 : 200);
        }
    const PointFit::Result m = PointFit::mean(pts);
    ASSERT_TRUE(m.ok);
    EXPECT_NEAR((m.point - Vec3d<double>(0, 2, 0)).length(), 0, 1e-9);
    EXPECT_EQ(m.numPoints, 441);
    const PointFit::Result c = PointFit::contrastMean(pts, reflectance);
    ASSERT_TRUE(c.ok);
    EXPECT_NEAR((c.point - Vec3d<double>(0.04, 2, -0.03)).length(), 0, 1e-9);

    EXPECT_FALSE(PointFit::mean({}).ok);
    EXPECT_FALSE(PointFit::contrastMean(pts, std::vector<double>(pts.size(), 500)).ok); // no contrast
    EXPECT_FALSE(PointFit::contrastMean(pts, {1, 2}).ok);
}
