// Forensic geometry on synthetic scenes with known answers: the point
// nearest to lines, the camera of a picture from point pairs, and a blood
// spatter whose drops were made by rays from a known origin.
#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace Zy;

namespace {

using V = Vec3d<double>;

V unit(V v)
{
    v.normalize();
    return v;
}

double angleBetween(const std::array<double, 9> &a, const std::array<double, 9> &b)
{
    // angle of the rotation a b^T
    double trace = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            trace += a[std::size_t(i * 3 + k)] * b[std::size_t(i * 3 + k)];
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}

constexpr double kPi = 3.14159265358979323846;

// A scan of the wall y = 5 (x -0.1 to 2.5 m, z -0.2 to 2.2 m, a point every
// 2 cm) with a board 0.8 m in front of it (x 1.6 to 2.2, z 0.2 to 0.6),
// taken from a scanner at `scanner` (its points in the scanner's frame).
SmartPtr<PtSetObject> wallScan(const V &scanner)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Wall scan")));
    const int cols = 131, rows = 121, boardCols = 31, boardRows = 21;
    auto *points = new PointSet;
    points->allocate(cols + boardCols, rows, FieldXYZ | FieldIntensity);
    auto put = [&](int c, int r, const V &p) {
        float *q = points->xyz(std::uint32_t(c)) + 3 * r;
        q[0] = float(p.x - scanner.x);
        q[1] = float(p.y - scanner.y);
        q[2] = float(p.z - scanner.z);
        points->intensity(std::uint32_t(c))[r] = 1000;
    };
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            put(c, r, {-0.1 + 0.02 * c, 5, -0.2 + 0.02 * r});
    for (int c = 0; c < boardCols; ++c)
        for (int r = 0; r < boardRows; ++r) // the board's columns have no points below
            put(cols + c, r, {1.6 + 0.02 * c, 4.2, 0.2 + 0.02 * r});
    points->validateData(true);
    scan->getScanDataInterf()->setPointSet(points);
    Mat4d<double> pose = Mat4d<double>::identity();
    pose.at(3, 0) = scanner.x;
    pose.at(3, 1) = scanner.y;
    pose.at(3, 2) = scanner.z;
    scan->setTrafoOut(pose);
    return scan;
}

} // namespace

TEST(ForensicNearestPoint, LinesThroughAKnownPointAndDegenerateSets)
{
    const V p{1.25, -3.5, 2.0};
    struct Case {
        const char *what;
        std::vector<V> points, directions;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"two crossing lines", {p - V{1, 0, 0} * 2, p + V{0, 1, 1} * 5}, {{1, 0, 0}, {0, 1, 1}}, true},
        {"five lines, far starts", {p + V{3, 1, 0}, p - V{0, 2, 7}, p + V{10, 10, 10}, p + V{-4, 0, 1}, p + V{0, 0.5, 0}},
         {{3, 1, 0}, {0, 2, 7}, {1, 1, 1}, {-4, 0, 1}, {0, 1, 0}}, true},
        {"one line", {p}, {{1, 0, 0}}, false},
        {"parallel lines", {p, p + V{0, 1, 0}, p + V{0, 0, 1}}, {{1, 0, 0}, {-2, 0, 0}, {5, 0, 0}}, false},
        {"a line without direction", {p, p + V{0, 1, 0}}, {{1, 0, 0}, {0, 0, 0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ForensicUtils::nearestPoint(c.points, c.directions);
        ASSERT_EQ(r.ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_NEAR(r.point.x, p.x, 1e-9);
        EXPECT_NEAR(r.point.y, p.y, 1e-9);
        EXPECT_NEAR(r.point.z, p.z, 1e-9);
        EXPECT_NEAR(r.spread, 0, 1e-9);
        EXPECT_EQ(r.numLines, int(c.points.size()));
    }
    // two skew lines: the middle of their common perpendicular, half its length as spread
    const auto skew = ForensicUtils::nearestPoint({{0, 0, 0}, {0, 0, 2}}, {{1, 0, 0}, {0, 1, 0}});
    ASSERT_TRUE(skew.ok);
    EXPECT_NEAR((skew.point - V{0, 0, 1}).length(), 0, 1e-12);
    EXPECT_NEAR(skew.spread, 1, 1e-12);
}

TEST(PhotoFit, APictureFromAKnownCameraIsFittedBack)
{
    const int w = 4000, h = 3000;
    struct Case {
        const char *what;
        V centre, target;
        double focal;
        std::vector<V> points;
    };
    const std::vector<Case> cases = {
        {"four points on a slanted wall", {0.3, 1.0, 1.6}, {1.2, 5.0, 1.0}, 3300,
         {{0.2, 5, 0.4}, {1.9, 5, 0.5}, {2.0, 5, 1.8}, {0.4, 5, 1.7}}},
        {"six points on the wall", {-1.0, 2.0, 1.2}, {0.8, 5.0, 1.3}, 2800,
         {{0.2, 5, 0.4}, {1.9, 5, 0.5}, {2.0, 5, 1.8}, {0.4, 5, 1.7}, {1.0, 5, 1.0}, {0.7, 5, 0.2}}},
        {"eight points in a room", {0.5, 0.5, 1.5}, {1.0, 5.0, 1.2}, 3100,
         {{0.2, 5, 0.4}, {1.9, 5, 0.5}, {2.0, 4.2, 1.8}, {0.4, 3.9, 1.7}, {1.0, 4.6, 0.1}, {-0.5, 4.5, 2.1},
          {2.4, 3.5, 0.3}, {1.1, 5, 1.4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PhotoFit truth;
        truth.setImageSize(w, h);
        truth.setCamera(PhotoFit::rotationLookingAt(c.centre, c.target), c.centre, c.focal);
        PhotoFit fit;
        fit.setImageSize(w, h);
        for (const V &p : c.points) {
            double u, v;
            ASSERT_TRUE(truth.project(p, u, v));
            ASSERT_TRUE(u > 0 && u < w && v > 0 && v < h) << u << " " << v;
            fit.addPair(u, v, p);
        }
        ASSERT_EQ(fit.solve(), 0);
        EXPECT_LT(angleBetween(fit.getRotation(), truth.getRotation()) * 180 / kPi, 0.1);
        EXPECT_LT((fit.getCentre() - c.centre).length(), 0.01);
        EXPECT_LT(fit.getResidual(), 0.01);
    }
}

TEST(PhotoFit, RefusesTooFewOrUselessPairs)
{
    PhotoFit fit;
    fit.setImageSize(100, 100);
    for (int i = 0; i < 3; ++i)
        fit.addPair(10 * i, 10, V{double(i), 5, 0});
    EXPECT_NE(fit.solve(), 0); // three pairs
    fit.addPair(40, 10, V{3, 5, 0});
    EXPECT_NE(fit.solve(), 0); // four points on one line
    EXPECT_FALSE(fit.isSolved());
    fit.setPairs({{1, 2, {0, 5, 0}}, {3, 4, {1, 5, 0}}, {5, 6, {1, 5, 1}}, {NAN, 1, {0, 5, 1}}});
    EXPECT_NE(fit.solve(), 0); // a pixel that is no number
}

// The blood-spatter road on a synthetic scene: a picture of a wall taken from
// a known camera is fitted from four marks, drops that rays from a known
// origin left on the wall are marked as ellipses in the picture, and the
// trajectories back from them meet at that origin.
namespace {

// A picture of the wall fitted from four marks (its surface `surface`), drops
// that rays from a known origin left on the wall marked in it, and the
// trajectories back from them, which must meet at that origin.
void spatterFromAKnownOrigin(RootObject *root, Object *surface)
{
    SmartPtr<Picture> picture(new Picture(String(u"Photo")));
    picture->setImage(QImage(400, 300, QImage::Format_RGB32)); // small: it is kept as PNG
    root->addChild(picture.get());
    SmartPtr<PhotoFit> fit;
    ASSERT_EQ(PhotoFit::createFitTo(picture.get(), fit), 0);
    ASSERT_EQ(PhotoFit::getActiveIn(picture.get()), fit.get());
    ASSERT_TRUE(PhotoFit::checkDepthSource(surface));
    ASSERT_FALSE(PhotoFit::checkDepthSource(picture.get()));
    ASSERT_TRUE(fit->setDepthSource(surface));
    ASSERT_EQ(fit->getDepthSource(), surface);

    const V camera{0.9, 2.2, 1.4};
    PhotoFit truth;
    truth.setImageSize(400, 300);
    truth.setCamera(PhotoFit::rotationLookingAt(camera, {1.0, 5, 1.0}), camera, 340);
    for (const V &p : {V{0.3, 5, 0.5}, V{1.7, 5, 0.4}, V{1.8, 5, 1.6}, V{0.2, 5, 1.5}}) {
        double u, v;
        ASSERT_TRUE(truth.project(p, u, v));
        fit->addPair(u, v, p);
    }
    ASSERT_EQ(fit->solve(), 0);

    const V origin{0.7, 3.6, 1.3};
    SmartPtr<Folder> drops(new Folder(String(u"Drops")));
    root->addChild(drops.get());
    const V n{0, -1, 0};
    int made = 0;
    for (double x = 0.4; x <= 1.6; x += 0.3)
        for (double z = 0.5; z <= 1.6; z += 0.35) {
            const V at{x, 5, z};
            const V ray = unit(at - origin);
            const double sinA = std::abs(ray.dot(n));
            const V travel = unit(ray - n * ray.dot(n));
            const double length = 0.008, width = length * sinA;
            // the drop as the user marks it in the picture (taken by the true camera)
            Droplet seen(String(u"seen"), at, travel, n, length, width);
            double u0, v0, u1, v1, ratio;
            ASSERT_TRUE(ForensicUtils::dropletInPicture(truth, seen, u0, v0, u1, v1, ratio));
            SmartPtr<Droplet> drop = ForensicUtils::createDroplet(*fit, u0, v0, u1, v1, ratio);
            ASSERT_TRUE(drop);
            EXPECT_NEAR(ForensicUtils::impactAngle(drop->getWidth(), drop->getLength()), std::asin(sinA), 0.002);
            drops->addChild(drop.get(), Object::MakeNameUnique);
            ++made;
        }
    ASSERT_GE(made, 10);

    SmartPtr<Object> trajectories = ForensicUtils::createTrajectories(drops.get());
    ASSERT_TRUE(trajectories);
    EXPECT_EQ(trajectories->getName(), String(u"Drops Trajectories"));
    EXPECT_EQ(trajectories->numChildren(), made);
    SmartPtr<Origin> found = ForensicUtils::createOrigin(trajectories.get());
    ASSERT_TRUE(found);
    EXPECT_LT((found->getPosition() - origin).length(), 0.01);
    EXPECT_EQ(found->getNumLines(), made);

    // again: the folder is filled anew and the origin updated, not doubled
    EXPECT_EQ(ForensicUtils::createOrigin(trajectories.get()), found);
    EXPECT_EQ(trajectories->numChildren(), made + 1);
    EXPECT_EQ(ForensicUtils::createTrajectories(drops.get()), trajectories);
    EXPECT_EQ(trajectories->numChildren(), made);
    ASSERT_TRUE(ForensicUtils::createOrigin(trajectories.get()));
    EXPECT_EQ(trajectories->numChildren(), made + 1);
    EXPECT_EQ(root->numChildren(), 4); // surface, picture, drops, trajectories
}

} // namespace

TEST(ForensicUtils, DropsFromRaysOfAKnownOriginGiveThatOrigin)
{
    struct Case {
        const char *what;
        SmartPtr<Object> surface;
    };
    const Case cases[] = {
        {"on the plane of the wall",
         new Plane(String(u"Wall"), std::array<double, 3>{0, 5, 0}.data(), std::array<double, 3>{0, 1, 0}.data())},
        {"on the scan of the wall", wallScan({0.4, 0.5, 1.2}).get()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<RootObject> root(new RootObject);
        root->addChild(c.surface.get());
        spatterFromAKnownOrigin(root.get(), c.surface.get());
    }
}

// A scan as the surface of a picture: a pixel is carried to the scan point
// it shows, in front of what lies behind; a ray past the scan, a scan
// without points and objects that are no surface are refused.
TEST(PhotoFit, AScanAsTheSurfaceOfAPicture)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<PtSetObject> scan = wallScan({0.4, 0.5, 1.2});
    root->addChild(scan.get());
    SmartPtr<PtSetObject> empty(new PtSetObject(String(u"Not loaded")));
    root->addChild(empty.get());
    SmartPtr<Picture> picture(new Picture(String(u"Photo")));
    picture->setImage(QImage(400, 300, QImage::Format_RGB32));
    root->addChild(picture.get());
    EXPECT_FALSE(PhotoFit::checkDepthSource(nullptr));
    EXPECT_FALSE(PhotoFit::checkDepthSource(empty.get()));
    EXPECT_FALSE(PhotoFit::checkDepthSource(picture.get()));
    EXPECT_FALSE(PhotoFit::checkDepthSource(root.get()));
    ASSERT_TRUE(PhotoFit::checkDepthSource(scan.get()));

    SmartPtr<PhotoFit> fit;
    ASSERT_EQ(PhotoFit::createFitTo(picture.get(), fit), 0);
    EXPECT_FALSE(fit->setDepthSource(empty.get()));
    ASSERT_TRUE(fit->setDepthSource(scan.get()));
    const V camera{0.9, 2.2, 1.4};
    fit->setCamera(PhotoFit::rotationLookingAt(camera, {1.0, 5, 1.0}), camera, 340);
    struct Case {
        const char *what;
        V shown;     // the point the pixel shows
        V normal;    // the surface's normal there, toward the camera
        bool hits;
    };
    const Case cases[] = {
        {"the wall", {0.7, 5, 1.3}, {0, -1, 0}, true},
        {"the wall near its edge", {-0.05, 5, 1.9}, {0, -1, 0}, true},
        {"the board in front of the wall", {1.9, 4.2, 0.4}, {0, -1, 0}, true},
        {"past the scan's edge", {-0.5, 5, 1.0}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double u, v;
        ASSERT_TRUE(fit->project(c.shown, u, v));
        ASSERT_TRUE(u > 0 && u < 400 && v > 0 && v < 300) << u << " " << v;
        V p, o, n;
        ASSERT_EQ(fit->pixelToSurface(u, v, p), c.hits);
        if (!c.hits)
            continue;
        EXPECT_LT((p - c.shown).length(), 0.001);
        ASSERT_TRUE(fit->surfaceAt(u, v, o, n));
        EXPECT_GT(n.dot(c.normal), 0.9999);
    }
    // a picture whose camera is not known yet carries nothing
    SmartPtr<PhotoFit> open;
    ASSERT_EQ(PhotoFit::createFitTo(picture.get(), open), 0);
    ASSERT_TRUE(open->setDepthSource(scan.get()));
    V p;
    EXPECT_FALSE(open->pixelToSurface(200, 150, p));
}

TEST(ForensicUtils, FoldersWithoutUsableObjectsChangeNothing)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Folder> empty(new Folder(String(u"Empty")));
    root->addChild(empty.get());
    EXPECT_FALSE(ForensicUtils::createTrajectories(empty.get()));
    EXPECT_FALSE(ForensicUtils::createOrigin(empty.get()));
    EXPECT_EQ(root->numChildren(), 1);

    // parallel shots give no origin; lines placed under a moved folder are
    // taken in the workspace's frame
    SmartPtr<Transform> moved(new Transform(String(u"Moved")));
    moved->setTranslation(10, 0, 0);
    root->addChild(moved.get());
    SmartPtr<Folder> shots(new Folder(String(u"Shot Trajectories")));
    moved->addChild(shots.get());
    shots->addChild(SmartPtr<Line>(new Line(String(u"a"), {0, 0, 0}, {1, 0, 0})).get());
    shots->addChild(SmartPtr<Line>(new Line(String(u"b"), {0, 1, 0}, {2, 1, 0})).get());
    EXPECT_FALSE(ForensicUtils::createOrigin(shots.get()));
    EXPECT_EQ(shots->numChildren(), 2);
    shots->addChild(SmartPtr<Line>(new Line(String(u"c"), {3, 3, 0}, {3, 4, 0})).get());
    SmartPtr<Origin> o = ForensicUtils::createOrigin(shots.get());
    ASSERT_TRUE(o);
    // local (3, 0.5, 0): in the folder's frame, as stored
    EXPECT_NEAR((o->getPosition() - V{3, 0.5, 0}).length(), 0, 1e-9);
}
