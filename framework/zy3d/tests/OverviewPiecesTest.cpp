// The overview's pieces that need no display: overlay placement, the scale
// bar's round lengths, the grid's cells and where it lies, the compass's
// angle, the pick ray through a pixel.
#include <zy3d/Overview.h>
#include <zy3d/_3Root.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace Zy3dv4m8p0i23502t0;

TEST(OverviewPieces, OverlaysArePlacedFromTheirCorner)
{
    const QSize frame(200, 100), size(24, 24);
    struct Case {
        OverlayImage::POSITION_ALIGNMENT alignment;
        QPoint position, topLeft;
    };
    // The corner decides how y is read. At the two left corners y runs up from the corner to the
    // overlay's lower edge: -29 puts that edge 29 below the top, so the top is at 29 - 24 = 5, and
    // 5 gives 100 - 5 - 24 = 71. At BOTTOM_RIGHT the position is simply added to the corner: 200 -
    // 24 = 176 and 100 - 24 = 76.
    const Case cases[] = {
        {OverlayImage::TOP_LEFT, {5, -29}, {5, 5}},            // y up to the lower edge
        {OverlayImage::BOTTOM_RIGHT, {-24, -24}, {176, 76}},   // flush in the corner
        {OverlayImage::BOTTOM_LEFT, {5, 5}, {5, 71}},          // 5 above the bottom
    };
    for (const Case &c : cases) {
        OverlayImage o;
        o.setSize(size);
        o.setAlignment(c.alignment);
        o.setAlignmentPosition(c.position);
        EXPECT_EQ(o.topLeftIn(frame), c.topLeft) << c.alignment;
        EXPECT_TRUE(o.contains(frame, c.topLeft + QPoint(23, 23)));
        // The area is half open: offset 23 is the last pixel of a 24 pixel overlay, and 24 is
        // already outside.
        EXPECT_FALSE(o.contains(frame, c.topLeft + QPoint(24, 0)));
    }
}

TEST(OverviewPieces, ScaleBarTakesTheLongestRoundLengthThatFits)
{
    struct Case {
        double perPixel;
        int maxPixels;
        double length;
        int pixels;
    };
    // Lengths are 1, 2 or 5 times a power of ten. At 0.3 a pixel, 70 pixels span 21, so the bar
    // takes 20 and 20 / 0.3 rounds to 67 pixels. The last case shows that a bar may fill the limit
    // exactly.
    const Case cases[] = {{0.1, 70, 5.0, 50}, {0.01, 70, 0.5, 50}, {1.0, 70, 50.0, 50},
                          {0.3, 70, 20.0, 67}, {0.15, 70, 10.0, 67}, {1.0, 100, 100.0, 100}};
    for (const Case &c : cases) {
        int px = -1;
        EXPECT_DOUBLE_EQ(ScaleOverlay::barLength(c.perPixel, c.maxPixels, &px), c.length) << c.perPixel;
        EXPECT_EQ(px, c.pixels) << c.perPixel;
    }
    // Starting at -1 proves that the call writes 0 for an unusable scale instead of leaving the
    // pixel count untouched.
    int px = -1;
    EXPECT_EQ(ScaleOverlay::barLength(0, 70, &px), 0.0);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(ScaleOverlay::barLength(NAN, 70), 0.0);
    EXPECT_EQ(ScaleOverlay::lengthText(5), QStringLiteral("5 m"));
    EXPECT_EQ(ScaleOverlay::lengthText(0.5), QStringLiteral("50 cm"));
    EXPECT_EQ(ScaleOverlay::lengthText(0.002), QStringLiteral("2 mm"));
    EXPECT_EQ(ScaleOverlay::lengthText(2000), QStringLiteral("2 km"));
}

TEST(OverviewPieces, GridLiesUnderTheContentAndFollowsAnAttachedCamera)
{
    // The cell is a power of ten that fits at least five times into the extent: 5 still gets 1,
    // while 4.9 drops to 0.1.
    EXPECT_DOUBLE_EQ(_3Grid::cellSizeFor(24), 1.0);
    EXPECT_DOUBLE_EQ(_3Grid::cellSizeFor(5), 1.0);
    EXPECT_DOUBLE_EQ(_3Grid::cellSizeFor(4.9), 0.1);
    EXPECT_DOUBLE_EQ(_3Grid::cellSizeFor(300), 10.0);
    auto root = _3Root::create();
    // With false the lookup must not create a grid, so a root that never showed one answers null.
    EXPECT_EQ(_3Grid::getDefaultInstance(*root, false), nullptr);
    // Content from (0, 0, 2) to (20, 10, 3).
    auto lines = _3Lines::create();
    lines->setSegments({Vec3d(0, 0, 2), Vec3d(20, 10, 3)}, Qt::red);
    root->addChild(lines);
    _3Grid::setDefaultInstanceVisible(*root, true);
    auto grid = _3Grid::getDefaultInstance(*root, false);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid, _3Grid::getDefaultInstance(*root));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_DOUBLE_EQ(grid->cellSize(), 1.0);
    // The centre is the middle of the content in x and y, but its lowest z, so the grid lies
    // beneath it.
    EXPECT_EQ(grid->center(), Vec3d(10, 5, 2));
    for (const Vec3d &p : grid->segments())
        EXPECT_DOUBLE_EQ(p.z(), 2.0);
    // The lines cover the content.
    const Box3d b = grid->getBBox();
    EXPECT_LE(b.min.x(), 0);
    EXPECT_GE(b.max.x(), 20);
    EXPECT_LE(b.min.y(), 0);
    EXPECT_GE(b.max.y(), 10);

    // Attached: centred where the camera looks at the plane.
    auto cam = root->getCamera();
    grid->attachToCamera(cam);
    EXPECT_TRUE(grid->isAttachedToCamera());
    cam->setCamPos(Vec3d(100, 200, 50));
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    EXPECT_NEAR(grid->center().x(), 100, grid->cellSize());
    EXPECT_NEAR(grid->center().y(), 200, grid->cellSize());
    // Detaching freezes the grid where it is: the camera move that follows must not shift the
    // centre.
    grid->attachToCamera(nullptr);
    const Vec3d kept = grid->center();
    cam->setCamPos(Vec3d(0, 0, 50));
    EXPECT_EQ(grid->center(), kept);
    _3Grid::setDefaultInstanceVisible(*root, false);
    EXPECT_FALSE(grid->isVisible());
}

TEST(OverviewPieces, CompassPointsNorthAndPickRayHitsThePixelCentre)
{
    auto cam = std::make_shared<OrthoCamera>();
    cam->setHeight(10);
    cam->setAspect(2.0);
    cam->setCamPos(Vec3d(0, 0, 10));
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    EXPECT_NEAR(_3Compass::northAngle(*cam), 0, 1e-9);
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(1, 0, 0)); // east up: north on the left
    EXPECT_NEAR(_3Compass::northAngle(*cam), M_PI / 2, 1e-9);
    // North goes back up first; with east up, the pixel's x and y offsets below would land on
    // other world axes.
    cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    // A 20 x 10 view of 20 x 10 units: pixel (0, 0) from the bottom left.
    Vec3d o, d;
    // One pixel is one unit here, so the centre of pixel (0, 0) lies at -10 + 0.5 and -5 + 0.5
    // from the camera.
    cam->pickRay(0, 0, 20, 10, o, d);
    EXPECT_NEAR((o - Vec3d(-9.5, -4.5, 10)).norm(), 0, 1e-9);
    EXPECT_NEAR((d - Vec3d(0, 0, -1)).norm(), 0, 1e-9);
    cam->setClipping(2, 30);
    EXPECT_EQ(cam->getViewFrustum().getNearDist(), 2);
    EXPECT_EQ(cam->getViewFrustum().getFarDist(), 30);
}
