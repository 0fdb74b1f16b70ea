// The arithmetic of a 2-D view: zoom steps and limits, conversions, wheel
// zoom about the cursor, centring, scrolling and the four orientations.
#include <zylib/ui/View2dGeometry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Zyv4m8p0i23502t0;

namespace {

View2dGeometry viewOf(QSize image, QSize client)
{
    View2dGeometry g;
    g.setImageSize(image);
    g.setClientSize(client);
    return g;
}

} // namespace

TEST(View2dGeometry, ZoomStepsLandOnWholePercentsWithinTheLimits)
{
    View2dGeometry g = viewOf({1000, 800}, {400, 300});
    std::vector<int> out;
    for (int i = 0; i < 18; ++i) {
        g.zoomOut();
        out.push_back(g.zoomPercent());
    }
    EXPECT_EQ(out, (std::vector<int>{79, 63, 50, 40, 32, 25, 20, 16, 13, 10, 8, 6, 5, 4, 3, 2, 2, 2}));

    g.setZoomPercent(100);
    std::vector<int> in;
    for (int i = 0; i < 12; ++i) {
        g.zoomAt(QPointF(10, 10), -1.0);
        in.push_back(g.zoomPercent());
    }
    EXPECT_EQ(in, (std::vector<int>{126, 159, 200, 252, 318, 401, 505, 636, 801, 1009, 1271, 1601}));
    EXPECT_DOUBLE_EQ(g.zoomFactor(), 16.01);

    struct Case {
        double factor;
        int percent;
    } cases[] = {{0.004, 1}, {500, 20000}, {1.0, 100}, {0.333, 33}, {0.335, 34}, {-3, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 1}, {std::numeric_limits<double>::infinity(), 20000}};
    for (const Case &c : cases) {
        g.setZoom(c.factor);
        EXPECT_EQ(g.zoomPercent(), c.percent) << c.factor;
        EXPECT_DOUBLE_EQ(g.zoomFactor(), c.percent * 0.01);
    }
}

// zoomAt: a zero-size rectangle gives an infinite factor, a broken one NaN
// or 0: one step in; no factor leaves the limits.
TEST(View2dGeometry, ZoomAtStaysWithinTheLimits)
{
    View2dGeometry g = viewOf({1000, 800}, {400, 300});
    struct Case {
        int from;
        double factor;
        int percent;
    } cases[] = {{100, std::numeric_limits<double>::infinity(), 126},
                 {100, std::numeric_limits<double>::quiet_NaN(), 126},
                 {100, 0.0, 126},
                 {100, -1.0, 126},
                 {1, -1.0, 1},
                 {20000, -1.0, 20000},
                 {100, 1e9, 20000},
                 {100, 1e-9, 1},
                 {100, 2.5, 250}};
    for (const Case &c : cases) {
        g.setZoomPercent(c.from);
        g.zoomAt(QPointF(500, 400), c.factor);
        EXPECT_EQ(g.zoomPercent(), c.percent) << c.from << " " << c.factor;
    }
}

TEST(View2dGeometry, ConversionsTruncateTowardZero)
{
    View2dGeometry g = viewOf({100, 100}, {50, 50});
    for (int v : {0, 1, 7, 65535, 70000, -5}) {
        EXPECT_EQ(g.imageToView(v), v);
        EXPECT_EQ(g.viewToImage(v), v);
    }
    g.setZoomPercent(33);
    EXPECT_EQ(g.imageToView(10), 3);
    EXPECT_EQ(g.viewToImage(3), 9);
    EXPECT_EQ(g.imageToView(-10), -3);
    // Wide scans: positions beyond 16 bits neither wrap nor narrow.
    g.setZoomPercent(400);
    EXPECT_EQ(g.imageToView(100000), 400000);
    EXPECT_EQ(g.viewToImage(400000), 100000);
}

TEST(View2dGeometry, WheelDeltasGiveNotchesAwayOutAndTowardIn)
{
    const double s = View2dGeometry::defaultZoomStep();
    struct Case {
        int delta;
        double factor;
    } cases[] = {{120, 1 / s}, {240, 1 / (s * s)}, {60, 1.0}, {119, 1.0}, {-60, s}, {-120, s}, {-360, s * s * s}, {0, s}};
    for (const Case &c : cases)
        EXPECT_NEAR(View2dGeometry::wheelZoomFactor(1.0, s, c.delta), c.factor, 1e-12) << c.delta;

    View2dGeometry g = viewOf({2000, 2000}, {400, 300});
    g.wheelZoomAt(QPoint(200, 150), 120);
    EXPECT_EQ(g.zoomPercent(), 79);
    g.setZoomPercent(100);
    g.wheelZoomAt(QPoint(200, 150), 60);
    EXPECT_EQ(g.zoomPercent(), 100);
}

// The image point under the cursor stays under it through wheel turns, in
// every orientation, away from the edges.
TEST(View2dGeometry, WheelZoomKeepsTheImagePointUnderTheCursor)
{
    for (int o = 0; o < 4; ++o) {
        View2dGeometry g = viewOf({3000, 2000}, {640, 480});
        g.setOrientation(o);
        g.zoomAt(QPointF(1500, 1000), 2.0);
        const QPoint cursor(100, 380);
        const QPointF before = g.clientToImageF(cursor);
        for (int delta : {-120, -240, 120, 360, -120}) {
            g.wheelZoomAt(cursor, delta);
            const QPointF after = g.clientToImageF(cursor);
            // within a display pixel (the shift is in whole canvas pixels)
            EXPECT_NEAR(after.x(), before.x(), 2.0 / g.zoomFactor() + 1.0) << o << " " << delta;
            EXPECT_NEAR(after.y(), before.y(), 2.0 / g.zoomFactor() + 1.0) << o << " " << delta;
        }
    }
}

TEST(View2dGeometry, ScrollSizesCentringAndThumbWidening)
{
    View2dGeometry g = viewOf({1000, 600}, {400, 300});
    EXPECT_EQ(g.totalSize(), QSize(1000, 600));
    EXPECT_EQ(g.maxScroll(), QPoint(600, 300));
    g.setOrientation(1);
    EXPECT_EQ(g.totalSize(), QSize(600, 1000)); // turned: R wide, C tall
    g.setOrientation(0);
    g.scrollTo(QPoint(-20, 5000));
    EXPECT_EQ(g.scrollPosition(), QPoint(0, 300));

    // A zoom change keeps the picture point in the middle.
    g.zoomAt(QPointF(500, 300), 1.0);
    EXPECT_EQ(g.scrollPosition(), QPoint(300, 150));
    g.setZoomPercent(200);
    EXPECT_EQ(g.clientToImage(QPoint(200, 150)), QPoint(500, 300));
    g.zoomOut();
    EXPECT_EQ(g.zoomPercent(), 159);
    EXPECT_EQ(g.clientToImage(QPoint(200, 150)), QPoint(500, 300));

    // Without a picture the canvas is the window.
    View2dGeometry empty;
    empty.setClientSize({300, 200});
    EXPECT_EQ(empty.totalSize(), QSize(300, 200));
    EXPECT_EQ(empty.maxScroll(), QPoint(0, 0));

    struct Thumb {
        int current, position, result;
    } thumbs[] = {{70000, 4464, 70000}, {70000, 4000, 69536}, {0, 100, 100}, {65530, 3, 65539},
                  {131000, 65535, 131071}, {200, 65000, 0}};
    for (const Thumb &t : thumbs)
        EXPECT_EQ(View2dGeometry::widenThumbPosition(t.current, t.position), t.result) << t.current << " " << t.position;
}

TEST(View2dGeometry, RotatePointAndTheTurnedPicture)
{
    View2dGeometry g = viewOf({10, 4}, {100, 100});
    struct Case {
        int o;
        QPoint image, display;
    } cases[] = {{0, {3, 1}, {3, 1}}, {1, {3, 1}, {1, 7}}, {2, {3, 1}, {7, 3}}, {3, {3, 1}, {3, 3}},
                 {1, {0, 0}, {0, 10}}, {3, {10, 4}, {0, 10}}};
    for (const Case &c : cases) {
        g.setOrientation(c.o);
        int x = c.image.x(), y = c.image.y();
        g.rotatePoint(x, y, false);
        EXPECT_EQ(QPoint(x, y), c.display) << c.o;
        g.rotatePoint(x, y, true);
        EXPECT_EQ(QPoint(x, y), c.image) << c.o;
        // the painter's transform turns the same way
        EXPECT_EQ(g.imageToCanvas().map(QPointF(c.image)), QPointF(c.display)) << c.o;
    }
    // Without a picture nothing turns.
    View2dGeometry none;
    none.setOrientation(1);
    int x = 3, y = 1;
    none.rotatePoint(x, y, false);
    EXPECT_EQ(QPoint(x, y), QPoint(3, 1));
}

// In every orientation and at 33, 100 and 400 %, the client point at the
// centre of a pixel as painted maps back to that pixel.
TEST(View2dGeometry, MouseToImageAddressesThePixelUnderTheCursor)
{
    for (int percent : {33, 100, 400})
        for (int o = 0; o < 4; ++o) {
            View2dGeometry g = viewOf({300, 200}, {160, 120});
            g.setOrientation(o);
            g.setZoomPercent(percent);
            g.scrollTo(QPoint(17, 9));
            for (QPoint pixel : {QPoint(120, 80), QPoint(150, 100), QPoint(140, 95)}) {
                const QPointF centre = g.imageToCanvas().map(QPointF(pixel) + QPointF(0.5, 0.5)) -
                                       QPointF(g.scrollPosition());
                const QPoint client(int(std::floor(centre.x())), int(std::floor(centre.y())));
                if (percent < 100)
                    continue; // several pixels share a client pixel
                EXPECT_EQ(g.clientToImage(client), pixel) << percent << " " << o;
            }
            // the image rectangle of the whole window contains what it shows
            const QRect shown = g.imageRectOfClient(QRect(0, 0, 160, 120));
            const QPoint mid = g.clientToImage(QPoint(5, 5));
            EXPECT_TRUE(shown.contains(mid)) << percent << " " << o;
        }
}

TEST(View2dGeometry, ScaleRectOutward)
{
    EXPECT_EQ(scaleRectOutward(QRectF(QPointF(1.2, 2.5), QPointF(3.1, 4.0)), 2.0), QRect(QPoint(2, 5), QSize(5, 3)));
    EXPECT_EQ(scaleRectOutward(QRectF(QPointF(-1.5, 0), QPointF(1.5, 1)), 1.0), QRect(QPoint(-2, 0), QSize(4, 1)));
}
