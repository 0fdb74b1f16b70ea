/*
 * Checks the cameras' geometry and their change notices against values that can be worked out by
 * hand. The geometry tests set a direction, fit a box or orbit a centre and compare the resulting
 * vectors, angles and projected corners. The last two tests count observer calls, first on a
 * camera alone and then through a viewer whose camera is replaced.
 */
#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>

#include <gtest/gtest.h>
#include <cmath>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// Compares by the length of the difference, so the tolerance limits the whole error and not that
// of one coordinate.
void expectNear(const Vec3d &a, const Vec3d &b, double tol = 1e-9)
{
    EXPECT_LT((a - b).norm(), tol) << "(" << a.transpose() << ") vs (" << b.transpose() << ")";
}

// Normalised device coordinates of the box corners as the camera draws them.
std::vector<Vec3d> ndcCorners(const Camera &c, const Box3d &box)
{
    const Mat4d m = c.projectionMatrix(0.01, 1e6) * c.viewMatrix();
    std::vector<Vec3d> out;
    // hnormalized divides by w, which brings in the perspective shrinking; after it the visible
    // range is -1 to 1 on both x and y.
    for (int i = 0; i < 8; ++i)
        out.push_back((m * box.corner(i).homogeneous()).hnormalized());
    return out;
}

} // namespace

TEST(Camera, DirectionAndUpVectorTable)
{
    // The x angle is 0 looking down, -90 level and -180 looking up. The z angle is 0 for north and
    // grows anticlockwise, so east is -90 and west 90.
    struct Case {
        Vec3d dir, up, expectUp;
        double rotX, rotZ;
    } cases[] = {
        {{0, 0, -1}, {0, 1, 0}, {0, 1, 0}, 0, 0},       // straight down, north up
        {{0, 0, 1}, {0, -1, 0}, {0, -1, 0}, -180, 0},   // straight up
        {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, -90, 0},      // level, looking north
        {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, -90, -90},    // level, looking east
        {{-1, 0, 0}, {0, 0, 1}, {0, 0, 1}, -90, 90},
        {{0, 0, -1}, {1, 0, 0}, {1, 0, 0}, 0, -90},
    };
    for (const Case &c : cases) {
        PerspCamera cam;
        cam.setCamDir(c.dir, c.up);
        expectNear(cam.extractCamDir(), c.dir.normalized());
        expectNear(cam.extractCamUpDir(), c.expectUp);
        EXPECT_NEAR(cam.getRotXVal(), c.rotX, 1e-9);
        // Compared modulo a full turn, so 270 passes for -90: the difference of 360 has remainder
        // 0.
        EXPECT_NEAR(std::remainder(cam.getRotZVal() - c.rotZ, 360.0), 0.0, 1e-9);
        EXPECT_NEAR(cam.extractCamRightDir().dot(cam.extractCamDir()), 0.0, 1e-12);
    }
    // A level view stays level whatever the slant of the direction.
    PerspCamera cam;
    // The up vector is not perpendicular to this slanted direction, so the camera has to
    // straighten it; a right vector with z = 0 shows there is no roll.
    cam.setCamDir(Vec3d(1, 2, -1), Vec3d(0, 0, 1));
    EXPECT_NEAR(cam.extractCamRightDir().z(), 0.0, 1e-12);
    expectNear(cam.extractCamDir(), Vec3d(1, 2, -1).normalized());
}

TEST(Camera, FitToBoxIsExactForBothProjections)
{
    // An uneven box, a long thin one far from the origin where rounding shows, and a flat one
    // without height.
    const Box3d boxes[] = {Box3d(Vec3d(-1, -2, -3), Vec3d(4, 5, 6)), Box3d(Vec3d(1e5, 2e5, 10), Vec3d(1e5 + 50, 2e5 + 1, 12)),
                           Box3d(Vec3d(0, 0, 0), Vec3d(1, 1, 0))};
    const Vec3d dirs[] = {{0, 0, -1}, {1, 1, -1}, {0, 1, 0}, {-0.3, 0.2, 0.9}};
    // Square, wide and tall views, so that the width limits the fit in some cases and the height
    // in others.
    const double aspects[] = {1.0, 16.0 / 9.0, 0.5};
    for (int proj = 0; proj < 2; ++proj) {
        for (const Box3d &box : boxes) {
            for (const Vec3d &dir : dirs) {
                for (double aspect : aspects) {
                    std::unique_ptr<Camera> cam;
                    if (proj == 0)
                        cam = std::make_unique<PerspCamera>();
                    else
                        cam = std::make_unique<OrthoCamera>();
                    cam->setAspect(aspect);
                    // For the first direction, straight down, this up vector is parallel to the
                    // view and cannot define a roll; the fit must still work.
                    cam->setCamDir(dir, Vec3d(0, 0, 1));
                    cam->fitToBox(box);
                    // Minimum and maximum start on the wrong sides, outside the view, so corners
                    // within it replace them.
                    double xmin = 9, xmax = -9, ymin = 9, ymax = -9;
                    for (const Vec3d &p : ndcCorners(*cam, box)) {
                        xmin = std::min(xmin, p.x()); xmax = std::max(xmax, p.x());
                        ymin = std::min(ymin, p.y()); ymax = std::max(ymax, p.y());
                    }
                    SCOPED_TRACE(testing::Message() << "proj " << proj << " dir " << dir.transpose() << " aspect " << aspect);
                    // Inside the view, touching both borders of the tighter axis.
                    EXPECT_GE(xmin, -1 - 1e-9);
                    EXPECT_LE(xmax, 1 + 1e-9);
                    EXPECT_GE(ymin, -1 - 1e-9);
                    EXPECT_LE(ymax, 1 + 1e-9);
                    // Touching both borders proves that the box is neither too small nor off
                    // centre on that axis. Perspective can leave the other axis uneven, as nearer
                    // corners appear larger.
                    const bool xTight = std::abs(xmin + 1) < 1e-7 && std::abs(xmax - 1) < 1e-7;
                    const bool yTight = std::abs(ymin + 1) < 1e-7 && std::abs(ymax - 1) < 1e-7;
                    EXPECT_TRUE(xTight || yTight) << xmin << " " << xmax << " " << ymin << " " << ymax;
                    // In the orthographic view the slack axis is centred too.
                    if (proj == 1) {
                        EXPECT_NEAR(xmin + xmax, 0.0, 1e-7);
                        EXPECT_NEAR(ymin + ymax, 0.0, 1e-7);
                    }
                    // Fitting also moves the rotation centre to the middle of the box and must
                    // leave the viewing direction alone.
                    expectNear(cam->getRotCenter(), box.center());
                    expectNear(cam->extractCamDir(), dir.normalized());
                }
            }
        }
    }
}

TEST(Camera, RotateCenterOrbitsAndQuarterTurnsRight)
{
    PerspCamera cam;
    cam.setCamPos(Vec3d(0, -10, 0));
    cam.setCamDir(Vec3d(0, 1, 0), Vec3d(0, 0, 1));
    cam.setRotCenter(Vec3d(0, 0, 0));
    // A quarter turn from north to east carries the camera from south of the centre to west of it,
    // still 10 away and looking at it.
    cam.rotateCenter(0, -90, true);
    expectNear(cam.extractCamDir(), Vec3d(1, 0, 0));
    expectNear(cam.getCamPos(), Vec3d(-10, 0, 0));
    // Tilting orbits too and keeps the distance; the tilt stops at straight down.
    cam.rotateCenter(60, 0, true);
    EXPECT_NEAR(cam.getCamPos().norm(), 10.0, 1e-9);
    EXPECT_NEAR(cam.getRotXVal(), -30.0, 1e-9);
    cam.rotateCenter(90, 0, true);
    EXPECT_NEAR(cam.getRotXVal(), 0.0, 1e-12);
    // About the document distance when asked.
    PerspCamera c2;
    c2.setCamPos(Vec3d(0, 0, 0));
    c2.setCamDir(Vec3d(0, 1, 0), Vec3d(0, 0, 1));
    // The pivot lies 5 ahead, at (0, 5, 0), so a half turn puts the camera at (0, 10, 0), looking
    // back.
    c2.setDocDistance(5);
    c2.rotateCenter(0, 180, false);
    expectNear(c2.getCamPos(), Vec3d(0, 10, 0));
    expectNear(c2.extractCamDir(), Vec3d(0, -1, 0));
}

TEST(Camera, OrthographicMapsWorldUnitsToPixels)
{
    OrthoCamera cam;
    cam.setAspect(2.0);
    // Height 10 and aspect 2 give a width of 20. Around (5, 5) the view spans x from -5 to 15 and
    // y from 0 to 10, so (15, 10) is its top right corner.
    cam.setHeight(10);
    cam.setCamPos(Vec3d(5, 5, 100));
    cam.setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    const Mat4d m = cam.projectionMatrix(1, 200) * cam.viewMatrix();
    // The expected z is the computed one, so the comparison covers x and y alone.
    expectNear((m * Vec4d(15, 10, 0, 1)).hnormalized(), Vec3d(1, 1, (m * Vec4d(15, 10, 0, 1)).hnormalized().z()));
    EXPECT_NEAR(cam.getWidth(123), 20.0, 1e-12);
    Vec3d o, d;
    // The top left corner of the view. Orthographic rays are parallel, so the origin moves with
    // the picked point while the direction stays the camera's.
    cam.pickRay(-1, 1, o, d);
    expectNear(o, Vec3d(-5, 10, 100));
    expectNear(d, Vec3d(0, 0, -1));
}

TEST(Camera, ObserversHearEveryChange)
{
    struct Count : CameraObserver {
        int n = 0;
        void cameraChanged(Camera *) override { ++n; }
    } obs;
    PerspCamera cam;
    cam.addObserver(&obs);
    cam.setCamPos(Vec3d(1, 2, 3));
    cam.setRotZVal(10);
    // Fitting changes several camera values but must be reported as a single change, which makes
    // three in all.
    cam.fitToBox(Box3d(Vec3d(0, 0, 0), Vec3d(1, 1, 1)));
    EXPECT_EQ(obs.n, 3);
    cam.rmObserver(&obs);
    cam.setRotZVal(20);
    EXPECT_EQ(obs.n, 3);
}

TEST(Camera, ViewerObserversFollowAReplacedCameraAtOnce)
{
    struct Count : CameraObserver {
        int n = 0;
        void cameraChanged(Camera *) override { ++n; }
    } obs;
    OglViewer viewer; // no render thread: nothing draws a frame
    viewer.addCameraObserver(&obs);
    auto root = viewer.getRoot();
    auto old = root->getCamera();
    // Switching the projection puts another camera object in place, and the viewer has to carry
    // its observers over to it.
    root->setPerspective(!root->isPerspective());
    // An assertion that ends the test, because the counts below mean nothing if both names refer
    // to one camera.
    ASSERT_NE(root->getCamera(), old);
    root->getCamera()->setCamPos(Vec3d(1, 2, 3));
    // A count of 1 covers the switch and the move together, so the switch must not add a notice of
    // its own.
    EXPECT_EQ(obs.n, 1);
    old->setCamPos(Vec3d(4, 5, 6)); // the replaced camera is no longer followed
    EXPECT_EQ(obs.n, 1);
    // Removal through the viewer has to reach the new camera, not the one in place when the
    // observer was added.
    viewer.rmCameraObserver(&obs);
    root->getCamera()->setCamPos(Vec3d(0, 0, 0));
    EXPECT_EQ(obs.n, 1);
}
