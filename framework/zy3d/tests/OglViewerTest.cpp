#include <zy3d/OglViewer.h>
#include <zy3d/_3Mesh.h>
#include <zy3d/Overview.h>

#include <zy3d/OglViewWidget.h>

#include <QApplication>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <random>

using namespace Zy3dv4m8p0i23502t0;

namespace {

constexpr int W = 64, H = 48;
const QColor kBackground(0, 0, 0);

// An orthographic camera looking down with one world unit per pixel: the
// centre of pixel (col, row) is world (col - 31.5, 23.5 - row).
Vec3d pixelCentre(int col, int row, double z = 0)
{
    return {col - W / 2 + 0.5, H / 2 - row - 0.5, z};
}

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        if (!OglViewer::isOpenGLAvailable(&why))
            GTEST_SKIP() << "no OpenGL: " << why.toStdString();
        viewer = std::make_unique<OglViewer>();
        ASSERT_EQ(viewer->init(), OglViewer::InitOk);
        viewer->setAnimationTime(0);
        viewer->enableOffscreenRendering(W, H);
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root = viewer->getRoot();
        root->setBackground(kBackground);
        root->setPerspective(false);
        auto cam = root->getCamera();
        static_cast<OrthoCamera *>(cam.get())->setHeight(H);
        cam->setCamPos(Vec3d(0, 0, 100));
        cam->setCamDir(Vec3d(0, 0, -1), Vec3d(0, 1, 0));
    }

    std::shared_ptr<_3PointSet> addPoints(const std::vector<Point3dC> &pts, uint32_t cap = 8192)
    {
        LodOptions opt;
        opt.nodeCapacity = cap;
        auto ps = _3PointSet::create(PointCloud::build(std::vector<Point3dC>(pts), opt));
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(ps);
        return ps;
    }

    QImage grab()
    {
        QImage img;
        EXPECT_TRUE(viewer->grabFrame(img, 60000));
        return img.convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<OglViewer> viewer;
    std::shared_ptr<_3Root> root;
};

int litPixels(const QImage &img)
{
    int lit = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            lit += img.pixelColor(x, y) != kBackground;
    return lit;
}

Point3dC pt(const Vec3d &p, QColor c)
{
    return {float(p.x()), float(p.y()), float(p.z()), packRgba(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()))};
}

} // namespace

TEST_F(ViewerTest, KnownPointsLandOnTheirPixelsAndTheNearestWins)
{
    struct P {
        int col, row;
        QColor color;
    } expected[] = {{0, 0, Qt::red}, {63, 47, Qt::green}, {10, 20, Qt::blue}, {40, 5, QColor(255, 255, 0)}};
    std::vector<Point3dC> pts;
    for (const P &p : expected)
        pts.push_back(pt(pixelCentre(p.col, p.row), p.color));
    // Behind the blue point (further from the camera): hidden.
    pts.push_back(pt(pixelCentre(10, 20, -5), Qt::white));
    addPoints(pts);

    const QImage img = grab();
    ASSERT_EQ(img.size(), QSize(W, H));
    EXPECT_EQ(litPixels(img), 4) << "exactly the four points are drawn";
    for (const P &p : expected)
        EXPECT_EQ(img.pixelColor(p.col, p.row), p.color) << p.col << "," << p.row;
    const Draw3dInfo info = viewer->getDraw3dInfo();
    EXPECT_EQ(info.points, 5u);
    EXPECT_EQ(info.subsample, 1);
}

TEST_F(ViewerTest, PickingReturnsThePointUnderThePixel)
{
    std::vector<Point3dC> pts = {pt(pixelCentre(10, 20), Qt::red), pt(pixelCentre(10, 20, 3), Qt::blue),
                                 pt(pixelCentre(50, 40), Qt::green)};
    auto ps = addPoints(pts);
    int model = 0;
    ps->setCorrespondingZYObject(&model);
    grab();
    PickResult r = viewer->pick(10, 20, 2);
    ASSERT_EQ(r.kind, PickResult::Point);
    EXPECT_EQ(r.pointIndex, 1u);
    EXPECT_EQ(r.object, &model);
    EXPECT_EQ(viewer->pick(51, 40, 2).pointIndex, 2u);
    EXPECT_FALSE(viewer->pick(30, 30, 2).hit());
    // Viewport coordinates count y from the bottom: row 40 is y = H - 1 - 40.
    Vec3d w = viewer->fromViewportToWorldSpace(50, H - 41);
    EXPECT_LT((w - pixelCentre(50, 40)).norm(), 1e-5);
    // Two pixels off diagonally is inside the pick radius of 3, one more row is not.
    w = viewer->fromViewportToWorldSpace(52, H - 1 - 42);
    EXPECT_LT((w - pixelCentre(50, 40)).norm(), 1e-5);
    EXPECT_EQ(viewer->fromViewportToWorldSpace(30, 10), Vec3d::Zero());
}

TEST_F(ViewerTest, PointSetsAreDrawnInTheirFrameAndColour)
{
    auto ps = addPoints({pt(Vec3d(0.5, 0.5, 0), Qt::red)});
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        ps->setTrafoOut(translation(Vec3d(-20, 10, 0))); // to pixel (12, 13)
        ps->setScanPtDrawColor(QColor(0, 128, 255));
    }
    const QImage img = grab();
    EXPECT_EQ(img.pixelColor(12, 13), QColor(0, 128, 255));
    EXPECT_EQ(img.pixelColor(32, 23), kBackground);
}

TEST_F(ViewerTest, ProgressiveRefinementEndsInTheFullFrame)
{
    // 40000 points, one per pixel of a 200x200 grid, seen at 4x reduction:
    // with a small budget the view refines over several frames.
    std::vector<Point3dC> pts;
    std::mt19937 rng(5);
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 200; ++i)
            pts.push_back({float(i) * 0.3f - 30, float(j) * 0.22f - 22, float(rng() % 100) * 0.01f,
                           packRgba(uint8_t(i), uint8_t(j), uint8_t(rng()))});
    addPoints(pts, 512);
    viewer->setPointBudget(20000);
    const QImage refined = grab();
    const FrameStats stats = viewer->lastFrameStats();
    EXPECT_TRUE(stats.complete);
    const Draw3dInfo info = viewer->getDraw3dInfo();
    EXPECT_LE(info.points, 20000u);
    EXPECT_GT(info.points, 15000u);
    EXPECT_EQ(info.visible, 40000u);
    EXPECT_EQ(uint64_t(info.subsample), (40000 + info.points - 1) / info.points);
    EXPECT_DOUBLE_EQ(info.progress, 1.0);
    // Drawing everything again in one go gives the same picture. The reset
    // and the grab ask for a frame each: when the render thread wakes between
    // them, a second frame follows the full one.
    viewer->takeFrameHistory();
    viewer->requestDrawReset();
    const QImage again = grab();
    const std::vector<FrameStats> redrawn = viewer->takeFrameHistory();
    ASSERT_FALSE(redrawn.empty());
    EXPECT_TRUE(redrawn.front().full);
    EXPECT_TRUE(redrawn.front().complete);
    EXPECT_EQ(refined, again);
    // With the budget above the scene every point is drawn.
    viewer->setPointBudget(100000);
    grab();
    EXPECT_EQ(viewer->getDraw3dInfo().points, 40000u);
}

// A new view's frame before any points is its background (no pass runs
// over its empty layers), and its vertex pool, kept to the nodes of the
// scene, grows as scans come: every point of the later, larger scans is
// drawn.
TEST_F(ViewerTest, AnEmptyViewIsItsBackgroundAndScansAddedLaterAreDrawnWhole)
{
    EXPECT_EQ(litPixels(grab()), 0);
    std::mt19937 rng(11);
    uint64_t total = 0;
    for (const int points : {20, 300, 900}) {
        std::vector<Point3dC> pts;
        for (int i = 0; i < points; ++i)
            pts.push_back(pt(pixelCentre(int(rng() % W), int(rng() % H), -double(rng() % 50)), Qt::red));
        addPoints(pts, 4); // more nodes than the pool had, fewer than its least cap (512)
        total += uint64_t(points);
        const QImage img = grab();
        SCOPED_TRACE(total);
        EXPECT_TRUE(viewer->lastFrameStats().complete);
        EXPECT_EQ(viewer->getDraw3dInfo().points, total);
        EXPECT_GT(litPixels(img), 0);
    }
}

TEST_F(ViewerTest, GapFillingAndDepthMergePasses)
{
    // A 9x9 block of points with its centre pixel missing, under a fill pass;
    // a red point nearer the camera under a store-depth pass on top of it.
    std::vector<Point3dC> block;
    for (int r = 10; r < 19; ++r)
        for (int c = 20; c < 29; ++c)
            if (!(r == 14 && c == 24))
                block.push_back(pt(pixelCentre(c, r), Qt::blue));
    auto store = _3PostProcessStoreDepth::create();
    auto merge = _3PostProcessMergeDepth::create();
    auto fill = _3PostProcessFillGaps::create();
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(store);
        root->addChild(merge);
        merge->addChild(fill);
        merge->setFirstInput(store);
        merge->setSecondInput(fill);
        merge->setCopyToBackbuffer(true);
        fill->addChild(_3PointSet::create(PointCloud::build(std::move(block))));
        store->addChild(_3PointSet::create(PointCloud::build({pt(pixelCentre(20, 10, 2), Qt::red)})));
    }
    QImage img = grab();
    EXPECT_EQ(img.pixelColor(24, 14), QColor(Qt::blue)) << "the hole is filled";
    EXPECT_EQ(img.pixelColor(20, 10), QColor(Qt::red)) << "the nearer layer wins the merge";
    EXPECT_EQ(img.pixelColor(19, 14), kBackground) << "edges do not grow";
    viewer->setGapFillingPostProcessingEnabled(false);
    img = grab();
    EXPECT_EQ(img.pixelColor(24, 14), kBackground);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        merge->setCopyToBackbuffer(false);
    }
    img = grab();
    EXPECT_EQ(img.pixelColor(21, 11), kBackground) << "a pass that is not copied shows nothing";
}

TEST_F(ViewerTest, OverlaysAndLabelsAreDrawnOverTheFrame)
{
    QImage green(4, 3, QImage::Format_RGB32);
    green.fill(Qt::green);
    auto overlay = std::make_shared<OverlayImage>(green);
    overlay->setAlignment(OverlayImage::BOTTOM_RIGHT);
    overlay->setAlignmentPosition(QPoint(-4, -3));
    viewer->addOverlay(overlay);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(_3LabelObject::create(QStringLiteral("L"), pixelCentre(5, 40)));
    }
    QImage img = grab();
    EXPECT_EQ(img.pixelColor(W - 1, H - 1), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(W - 4, H - 3), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(W - 5, H - 1), kBackground);
    int labelPixels = 0;
    for (int y = 25; y < 40; ++y)
        for (int x = 5; x < 30; ++x)
            labelPixels += img.pixelColor(x, y) != kBackground;
    EXPECT_GT(labelPixels, 20);
    viewer->rmOverlay(overlay.get());
    img = grab();
    EXPECT_EQ(img.pixelColor(W - 1, H - 1), kBackground);
}

TEST_F(ViewerTest, WaitingUnderALockIsRefusedAndShutdownIsFinal)
{
    {
        AllocPlova lock(viewer.get(), AllocPlova::ReadContext);
        EXPECT_THROW(viewer->waitForRenderSleep(true), RenderLockError);
        QImage img;
        EXPECT_THROW(viewer->grabFrame(img), RenderLockError);
        AllocPlova nested(viewer.get(), AllocPlova::ReadContext); // re-entrant
        EXPECT_THROW(AllocPlova(viewer.get(), AllocPlova::WriteContext), RenderLockError);
    }
    EXPECT_FALSE(AllocPlova::isViewerLockedByCallingThread(viewer.get()));
    bool modelLocked = true;
    OglViewer::setModelLockProbe([&] { return modelLocked; });
    EXPECT_THROW(viewer->waitForRenderSleep(true), RenderLockError);
    modelLocked = false;
    EXPECT_TRUE(viewer->waitForRenderSleep(true));
    OglViewer::setModelLockProbe({});

    // Focus changes are recorded for the render thread.
    viewer->setRenderThreadPriority(OglViewer::ThreadPriority::AboveNormal, true);
    EXPECT_EQ(viewer->getRenderThreadPriority(), OglViewer::ThreadPriority::AboveNormal);
    EXPECT_TRUE(viewer->getRenderThreadBoost());
    EXPECT_NE(viewer->renderThreadId(), 0);

    viewer->abortRender(); // harmless while asleep
    addPoints({pt(pixelCentre(3, 3), Qt::red)});
    EXPECT_EQ(grab().pixelColor(3, 3), QColor(Qt::red));

    viewer->shutdown();
    EXPECT_FALSE(viewer->isRenderThreadRunning());
    QImage img;
    EXPECT_FALSE(viewer->grabFrame(img, 100));
    EXPECT_TRUE(viewer->waitForRenderSleep(true, 100));
    viewer->shutdown();
}

// A render thread stuck past the shutdown wait keeps the viewer's data while
// it runs; once it ends, the data goes (freed on the main thread).
TEST_F(ViewerTest, TheDataOfARenderThreadThatOutlivedItsViewerGoesWhenTheThreadEnds)
{
    // A node that holds the render thread in its walk until released.
    struct Stuck : _3Object {
        std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(0); // 1 held, 2 released
        Mat4d trafoOut() const override
        {
            if (QThread::currentThread() != QCoreApplication::instance()->thread() && *state != 2) {
                *state = 1;
                while (*state != 2)
                    QThread::yieldCurrentThread();
            }
            return Mat4d::Identity();
        }
    };
    auto stuck = std::make_shared<Stuck>();
    const auto state = stuck->state;
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(stuck);
    }
    stuck.reset();
    viewer->update();
    QDeadlineTimer held(60000);
    while (*state != 1 && !held.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(*state, 1);
    const std::weak_ptr<_3Root> graph = root;
    root.reset();
    viewer.reset(); // gives up on the thread after its wait
    EXPECT_FALSE(graph.expired());
    *state = 2;
    QDeadlineTimer freed(60000);
    while (!graph.expired() && !freed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(graph.expired());
}

TEST_F(ViewerTest, RawDrawMeasurementAfterAnAbandonedOneGetsItsOwnResult)
{
    addPoints({pt(pixelCentre(3, 3), Qt::red)});
    auto points = std::make_shared<std::vector<Point3dC>>(2000, pt(pixelCentre(5, 5), Qt::green));
    // Given up at once: the job may still run after the call has returned.
    viewer->measureRawDrawMs(points, 20, 0);
    EXPECT_GE(viewer->measureRawDrawMs(points, 1), 0.0);
    EXPECT_GE(viewer->measureRawDrawMs(points, 1), 0.0);
    EXPECT_EQ(grab().pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(ViewerTest, TwoViewersRenderIndependently)
{
    addPoints({pt(pixelCentre(1, 1), Qt::red)});
    OglViewer other;
    ASSERT_EQ(other.init(), OglViewer::InitOk);
    other.enableOffscreenRendering(8, 8);
    {
        AllocPlova lock(&other, AllocPlova::WriteContext);
        other.getRoot()->setBackground(Qt::white);
    }
    QImage a = grab(), b;
    ASSERT_TRUE(other.grabFrame(b, 60000));
    EXPECT_EQ(a.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(b.size(), QSize(8, 8));
    EXPECT_EQ(b.pixelColor(4, 4), QColor(Qt::white));
    EXPECT_NE(other.renderThreadId(), viewer->renderThreadId());
}

TEST_F(ViewerTest, CameraFitShowsTheWholeBoxInPerspective)
{
    // Points on the eight corners of a box: after the fit each one is drawn.
    const Box3d box(Vec3d(-3, -2, -1), Vec3d(5, 4, 2));
    std::vector<Point3dC> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back(pt(box.corner(i), Qt::white));
    addPoints(pts);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->setPerspective(true);
        auto cam = root->getCamera();
        cam->setCamDir(Vec3d(1, 2, -1), Vec3d(0, 0, 1));
        cam->fitToBox(box.transformed(Mat4d::Identity()));
        // Shrink the box by half a pixel's worth so no corner sits exactly on the border.
        cam->setCamPos(cam->getCamPos() - cam->extractCamDir() * 0.2);
    }
    const QImage img = grab();
    EXPECT_EQ(litPixels(img), 8);
}

TEST_F(ViewerTest, AnimatedCameraMovesEndWhereTheCameraWasSet)
{
    addPoints({pt(pixelCentre(5, 5), Qt::red), pt(pixelCentre(60, 40), Qt::green)});
    viewer->setAnimationTime(0.2);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        CameraAnimation anim(viewer.get());
        root->getCamera()->setCamPos(Vec3d(10, -5, 100)); // the picture moves 10 px left, 5 px up
    }
    EXPECT_EQ(root->getCamera()->getCamPos(), Vec3d(10, -5, 100)) << "the camera is at its goal at once";
    const QImage img = grab(); // waits for the animation to end
    EXPECT_EQ(litPixels(img), 1) << "the red point left the view";
    EXPECT_EQ(img.pixelColor(50, 35), QColor(Qt::green));
}

TEST_F(ViewerTest, PointSizeAdjustmentGrowsThinnedPointsAndWindowCoordinatesMatch)
{
    // Window coordinates (y up) of a world point: the centre of pixel (10, 20).
    const Vec3d win = viewer->fromCameraToClipSpace(pixelCentre(10, 20), *root->getCamera());
    EXPECT_NEAR(win.x(), 10.5, 1e-9);
    EXPECT_NEAR(win.y(), H - 20.5, 1e-9);

    // 40000 points over 240 x 176 pixels, 8192 of them drawn: sparse.
    viewer->enableOffscreenRendering(4 * W, 4 * H);
    std::vector<Point3dC> pts;
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 200; ++i)
            pts.push_back({float(i) * 0.3f - 30, float(j) * 0.22f - 22, 0.f, packRgba(255, 255, 255)});
    addPoints(pts, 512);
    viewer->setPointBudget(8192);
    const int plain = litPixels(grab());
    auto s = viewer->getScanPointSettings();
    s.flags |= 1;
    viewer->setScanPointSettings(s);
    const int grown = litPixels(grab());
    EXPECT_EQ(viewer->getDraw3dInfo().points, 8192u);
    EXPECT_GT(grown, plain * 2);
}

TEST_F(ViewerTest, FarCoordinatesKeepTheirPrecisionAndOversizedFramesFailCleanly)
{
    // A point set and the camera a thousand kilometres out: still exact pixels.
    auto ps = addPoints({pt(pixelCentre(7, 9), Qt::red), pt(pixelCentre(8, 9), Qt::green)});
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        ps->setTrafoOut(translation(Vec3d(1e6, 2e6, 300)));
        root->getCamera()->setCamPos(Vec3d(1e6, 2e6, 400));
    }
    QImage img = grab();
    EXPECT_EQ(img.pixelColor(7, 9), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(8, 9), QColor(Qt::green));

    // Beyond what the GL can hold: no frame, no hang, and the viewer recovers.
    viewer->enableOffscreenRendering(100000, 10);
    QImage big;
    EXPECT_FALSE(viewer->grabFrame(big, 60000));
    viewer->enableOffscreenRendering(W, H);
    img = grab();
    EXPECT_EQ(img.pixelColor(7, 9), QColor(Qt::red));
}

TEST_F(ViewerTest, MeshesAreDrawnLitInTheirFrameHideWhatIsBehindAndArePicked)
{
    // A square of two triangles facing the camera over pixels 10..29 x 10..29
    // (world x -22..-2, y 2..22), a point behind it and one beside it.
    auto corner = [](int col, int row) -> Vec3d { return pixelCentre(col, row) + Vec3d(-0.5, 0.5, 0); };
    std::vector<Point3dC> verts = {pt(corner(10, 10), Qt::green), pt(corner(30, 10), Qt::green),
                                   pt(corner(30, 30), Qt::green), pt(corner(10, 30), Qt::green)};
    auto mesh = _3Mesh::create(MeshData::create(verts, {{0, 1, 2}, {0, 2, 3}, {0, 0, 1}, {0, 1, 9}}));
    EXPECT_EQ(mesh->mesh()->numTriangles(), 2u) << "degenerate and dangling triangles are dropped";
    int model = 0;
    mesh->setCorrespondingZYObject(&model);
    addPoints({pt(pixelCentre(20, 20, -5), Qt::red), pt(pixelCentre(40, 20), Qt::blue)});
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(mesh);
    }
    QImage img = grab();
    // Facing the light (the camera) the mesh shows its full colour.
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::green)) << "the point behind the mesh is hidden";
    EXPECT_EQ(img.pixelColor(12, 27), QColor(Qt::green));
    EXPECT_EQ(img.pixelColor(40, 20), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(35, 20), kBackground);
    EXPECT_EQ(mesh->getNumRenderObjects(), 1);

    PickResult r = viewer->pick(15, 25, 1);
    ASSERT_EQ(r.kind, PickResult::Triangle);
    EXPECT_EQ(r.object, &model);
    EXPECT_LT((r.world - pixelCentre(15, 25)).norm(), 1e-4);
    EXPECT_EQ(viewer->pickAll(20, 20, 1).size(), 2u) << "the mesh and the point behind it";

    // Moved by its transform and drawn in one colour; a tilted mesh is darker.
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        mesh->setTrafoOut(translation(Vec3d(30, 0, 0)));
        mesh->setDrawColor(QColor(255, 0, 255));
    }
    img = grab();
    EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(45, 15), QColor(255, 0, 255));
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        Mat4d tilt = Mat4d::Identity();
        tilt.block<3, 3>(0, 0) = Eigen::AngleAxisd(60 * kDegToRad, Vec3d::UnitX()).toRotationMatrix();
        mesh->setTrafoOut(tilt);
    }
    img = grab();
    const QColor lit = img.pixelColor(20, img.height() / 2 - 4);
    EXPECT_GT(lit.red(), 100);
    EXPECT_LT(lit.red(), 240) << "lit at 60 degrees: 0.35 + 0.65 cos 60 of the colour";
}

TEST_F(ViewerTest, APictureOverAMeshIsSampledPerPixelNotPerVertex)
{
    // A square of two triangles over pixels 10..41 x 8..39, facing the
    // camera; the picture a 2 x 2 checker (64 pixels a side), red at its
    // top left and bottom right, blue elsewhere.
    auto corner = [](int col, int row) -> Vec3d { return pixelCentre(col, row) + Vec3d(-0.5, 0.5, 0); };
    std::vector<Point3dC> verts = {pt(corner(10, 8), Qt::white), pt(corner(42, 8), Qt::white),
                                   pt(corner(42, 40), Qt::white), pt(corner(10, 40), Qt::white)};
    auto mesh = _3Mesh::create(MeshData::create(verts, {{0, 1, 2}, {0, 2, 3}}));
    QImage checker(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixelColor(x, y, (x < 32) == (y < 32) ? QColor(Qt::red) : QColor(Qt::blue));
    // u from the left, v from the top, as the vertices lie.
    auto texture = MeshTexture::create(checker, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ASSERT_TRUE(texture);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        mesh->setTexture(texture);
        root->addChild(mesh);
    }
    QImage img = grab();
    // Inside the first triangle (top right half): two checker cells whose
    // colours no vertex has.
    EXPECT_EQ(img.pixelColor(20, 11), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(34, 16), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(38, 34), QColor(Qt::red)) << "the other cell of the same triangle";
    // The other triangle: the lower left.
    EXPECT_EQ(img.pixelColor(14, 34), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(5, 5), kBackground);

    // A texture that does not fit the mesh is not drawn, one colour wins
    // over the picture, and without a texture the vertex colours come back.
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        mesh->setTexture(MeshTexture::create(checker, {{0, 0}}));
    }
    EXPECT_EQ(grab().pixelColor(20, 11), QColor(Qt::white));
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        mesh->setTexture(texture);
        mesh->setDrawColor(QColor(0, 255, 0));
    }
    EXPECT_EQ(grab().pixelColor(20, 11), QColor(0, 255, 0));
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        mesh->setDrawColor(std::nullopt);
        mesh->setTexture(nullptr);
    }
    EXPECT_EQ(grab().pixelColor(34, 16), QColor(Qt::white));
    EXPECT_FALSE(MeshTexture::create(QImage(), {}));
}

// The overview map's five pictures are drawn by a viewer of their own from a
// copy of the content; the chosen one lies behind the content, and the
// viewer showing it from its direction sees the picture where the content is.
TEST_F(ViewerTest, OverviewMapPicturesShowTheContentFromEachSide)
{
    // A red block of points on x 0..9, y 0..4, z 0..1 in a transform.
    std::vector<Point3dC> pts;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 20; ++j)
            pts.push_back(pt(Vec3d(i * 0.25, j * 0.25, (i % 2) * 1.0), Qt::red));
    auto frame = _3Transform::create();
    frame->setTrafoOut(translation(Vec3d(-5, -2.5, 0)));
    auto set = _3PointSet::create(PointCloud::build(std::move(pts), LodOptions()));
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        frame->addChild(set);
        root->addChild(frame);
    }
    const uint64_t signature = OverviewMapData::contentSignature(*root);
    OverviewMapData data = OverviewMapData::render(*root, 128, QColor(0, 0, 255));
    ASSERT_FALSE(data.isEmpty());
    for (int d = OverviewMapData::Top; d <= OverviewMapData::Front; ++d) {
        const OverviewMapImage &m = data.map(d);
        ASSERT_FALSE(m.isNull()) << d;
        EXPECT_EQ(std::max(m.image.width(), m.image.height()), 128) << d;
        EXPECT_EQ(m.direction, OverviewMapData::directionOf(d));
        int red = 0;
        for (int y = 0; y < m.image.height(); ++y)
            for (int x = 0; x < m.image.width(); ++x)
                red += m.image.pixelColor(x, y) == QColor(Qt::red);
        EXPECT_GT(red, 10) << d;
        // Behind the content as seen along the direction.
        const double farthest[] = {0, 4.75, 5, 2.5, 2.25}; // of the block along the direction
        for (const Vec3d &c : m.corners)
            EXPECT_GT(c.dot(m.direction), farthest[d]) << d;
    }
    // From above the picture is wider than high, as the block.
    EXPECT_GT(data.getTopMap().image.width(), data.getTopMap().image.height());
    EXPECT_EQ(data.getTopMap().corners[0].z(), data.getTopMap().corners[2].z());
    EXPECT_LT(data.getTopMap().corners[0].z(), 0);

    // Shown behind the content: where no point is, the picture shows.
    auto map = _3OverviewMap::create();
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        root->addChild(map);
        map->setOverviewMapData(data);
        set->setVisible(false);
        static_cast<OrthoCamera *>(root->getCamera().get())->setHeight(10);
    }
    EXPECT_EQ(map->activeDirection(), OverviewMapData::Top);
    QImage img = grab();
    // The picture (blue ground, red points, sampled down) covers the block's place.
    int picture = 0, reddish = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const QColor c = img.pixelColor(x, y);
            picture += c != kBackground;
            reddish += c.red() > 10 && c.green() < 40;
        }
    EXPECT_GT(picture, W * H / 4) << "the top picture";
    EXPECT_GT(reddish, W * H / 8) << "with the block's points in it";
    EXPECT_EQ(img.pixelColor(1, 1), kBackground) << "outside the block's place";
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        map->setActiveMap(data.getFrontMap());
    }
    EXPECT_EQ(map->activeDirection(), OverviewMapData::Front);
    EXPECT_EQ(map->texture()->image(), data.getFrontMap().image);
    // The map is no content: the signature ignores it; moving content changes it.
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        set->setVisible(true);
    }
    EXPECT_EQ(OverviewMapData::contentSignature(*root), signature);
    {
        AllocPlova lock(viewer.get(), AllocPlova::WriteContext);
        frame->setTrafoOut(translation(Vec3d(1, 0, 0)));
    }
    EXPECT_NE(OverviewMapData::contentSignature(*root), signature);
}

namespace {
struct CountingHandler : EventHandler {
    int *count;
    explicit CountingHandler(int *c) : EventHandler(0), count(c) {}
    bool handleEvent(OglViewer &, const InputEvent &) override
    {
        ++*count;
        return true;
    }
};
} // namespace

// A widget bound to a workspace's shared stack outlives that stack when the
// workspace is closed before its view: it paints and takes input on its own
// stack from then on.
TEST(OglViewWidgetStack, AStackThatGoesLeavesTheWidgetOnItsOwn)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "needs a widget application";
    auto viewer = std::make_shared<OglViewer>();
    OglViewWidget widget(viewer);
    widget.resize(64, 48);
    int seen = 0;
    auto shared = std::make_shared<EventHandlerStack>();
    shared->push(std::make_shared<CountingHandler>(&seen));
    widget.setHandlerStack(shared);
    EXPECT_EQ(widget.handlerStack(), shared.get());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&widget, &key);
    EXPECT_EQ(seen, 1);

    shared.reset();
    ASSERT_NE(widget.handlerStack(), nullptr);
    QApplication::sendEvent(&widget, &key);
    EXPECT_EQ(seen, 1) << "the gone stack's handler is not reached";
    EXPECT_FALSE(widget.grab().isNull()); // paints with the widget's own stack
}
