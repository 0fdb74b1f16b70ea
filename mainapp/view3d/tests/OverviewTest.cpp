// The overview map in the real main frame, rendering with Mesa: where it puts
// its camera for the followed camera in each mode and direction, one
// placement per idle turn for many camera changes, the double click that
// moves the followed camera, the buttons and the scale in a grabbed frame,
// the followed view closing under it, and its commands.
#include <app/App.h>
#include <frame/MainFrm.h>
#include <view3d/App3dView.h>
#include <view3d/AppOverView.h>
#include <view3d/OverviewCommands.h>

#include <zy3d/Camera.h>
#include <zy3d/EventHandler.h>
#include <zy3d/OglViewer.h>
#include <zy3d/Overview.h>
#include <zy3d/_3Root.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/IdleManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include <zytest/EventLoopWait.h>

#include <cmath>
#include <thread>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 30000, [] { getDelayedOperations().processQueue(); });
}

// A 20 x 10 grid of coloured points over x 0..19, y 0..9, rising in z to 2.
SmartPtr<PtSetObject> makeField()
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String("Field")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    const uint32_t cols = 20, rows = 10;
    set->allocate(cols, rows, FieldXYZ | FieldColor);
    for (uint32_t c = 0; c < cols; ++c)
        for (uint32_t r = 0; r < rows; ++r) {
            // A column holds its rows one after the other.
            float *p = set->xyz(c) + r * 3;
            p[0] = float(c), p[1] = float(r), p[2] = float(c) * 0.1f;
            uint8_t *col = set->color(c) + r * 3;
            col[0] = uint8_t(40 + c * 10), col[1] = uint8_t(60 + r * 15), col[2] = 200;
        }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

struct Pose {
    Z3::Vec3d pos, dir, up;
};

Pose poseOf(Z3::OglViewer *v)
{
    Z3::AllocPlova lock(v, Z3::AllocPlova::ReadContext);
    auto cam = v->getCamera();
    return {cam->getCamPos(), cam->extractCamDir(), cam->extractCamUpDir()};
}

void placeFollowed(CApp3dView *view, const Z3::Vec3d &pos, const Z3::Vec3d &dir, const Z3::Vec3d &up)
{
    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
    auto cam = view->getOglViewer()->getCamera();
    cam->setCamPos(pos);
    cam->setCamDir(dir.normalized(), up);
}

void expectVec(const Z3::Vec3d &got, const Z3::Vec3d &want, const char *what, double tol = 1e-6)
{
    EXPECT_NEAR((got - want).norm(), 0.0, tol) << what << ": got (" << got.x() << ", " << got.y() << ", "
                                                << got.z() << "), want (" << want.x() << ", " << want.y() << ", "
                                                << want.z() << ")";
}

// Where the overview must stand for a target: the target in the middle of
// its depth range, the distance summed in single precision.
Z3::Vec3d expectedPosition(Z3::OglViewer *overview, const Z3::Vec3d &target, const Z3::Vec3d &dir)
{
    Z3::AllocPlova lock(overview, Z3::AllocPlova::ReadContext);
    const Z3::ViewFrustum f = overview->getCamera()->getViewFrustum();
    const float dist = (float(f.getFarDist()) + float(f.getNearDist())) * 0.5f;
    return target - dir * double(dist);
}

class OverviewTest : public suiteapp::GlFrameSuite {
protected:
    void SetUp() override
    {
        suiteapp::GlFrameSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        scan = makeField();
        {
            AllocMain lock(ctx.get());
            ctx->getRoot()->addChild(scan.get());
        }
        view = dynamic_cast<CApp3dView *>(theApp().createView3d(scan, scan));
        ASSERT_NE(view, nullptr);
        view->makeActiveViewer();
        overview = dynamic_cast<CAppOverView *>(theApp().createOverviewMap(view));
        ASSERT_NE(overview, nullptr);
        own = overview->getOglViewer();
        ASSERT_NE(own, nullptr);
        own->setAnimationTime(0);
        view->getOglViewer()->setAnimationTime(0);
        // Both graphs complete: no framing of arriving points moves a camera later.
        ASSERT_TRUE(waitFor([&] { return !view->isLoadingPoints() && !overview->isLoadingPoints(); }));
        // The followed view has framed its points (its "Plova" view point).
        ASSERT_TRUE(waitFor([&] {
            Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
            return view->getOglViewer()->getRoot()->getNumViewPoints() > 0;
        }));
        ASSERT_TRUE(waitFor([&] { return overview->followedViewer() == view; }));
        overview->onIdle();
    }
    void TearDown() override
    {
        if (frame) {
            if (overview && BaseViewer::getViewerIndex(overview) != -1)
                frame->closeViewer(overview);
            if (view && BaseViewer::getViewerIndex(view) != -1)
                frame->closeViewer(view);
            theApp().setMainWnd(nullptr);
            delete frame;
        }
    }
    SmartPtr<StateContext> stateOf(BaseViewer *active)
    {
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setViewers(active);
        return state;
    }
    Command *command(const char16_t *name) { return UIDispatcher::the().getCommand(String(name)); }

    SmartPtr<PtSetObject> scan;
    CApp3dView *view = nullptr;
    CAppOverView *overview = nullptr;
    Z3::OglViewer *own = nullptr;
};

} // namespace

// FollowMe from above: straight over the followed camera, looking down, the
// map turned by the followed camera's heading; many changes, one placement.
TEST_F(OverviewTest, FollowMeFromAboveSitsOverTheFollowedCameraTurnedByItsHeading)
{
    EXPECT_EQ(overview->getNavigationMode(), CAppOverView::FollowMe);
    EXPECT_EQ(overview->getCameraDirectionMode(), CAppOverView::Top);
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        EXPECT_FALSE(own->getRoot()->isPerspective());
    }
    const Z3::Vec3d p(3, 4, 20);
    placeFollowed(view, p, Z3::Vec3d(1, 1, -1), Z3::Vec3d(0, 0, 1));
    EXPECT_TRUE(overview->isCameraChangePending());
    const int redraws = overview->redraws();
    overview->onIdle();
    EXPECT_FALSE(overview->isCameraChangePending());
    EXPECT_EQ(overview->redraws(), redraws + 1);
    Pose o = poseOf(own);
    expectVec(o.dir, Z3::Vec3d(0, 0, -1), "direction");
    expectVec(o.pos, expectedPosition(own, p, Z3::Vec3d(0, 0, -1)), "position");
    expectVec(o.up, Z3::Vec3d(1, 1, 0).normalized(), "up: the heading");

    // Many changes between two idle turns: one placement, one redraw, for the last.
    const Z3::Vec3d q(-2, 7, 15);
    for (int i = 0; i < 5; ++i)
        placeFollowed(view, q + Z3::Vec3d(i, 0, 0), Z3::Vec3d(0, -1, -0.5), Z3::Vec3d(0, 0, 1));
    Zy::IdleManager::the().runIdle();
    EXPECT_EQ(overview->redraws(), redraws + 2);
    o = poseOf(own);
    expectVec(o.pos, expectedPosition(own, q + Z3::Vec3d(4, 0, 0), Z3::Vec3d(0, 0, -1)), "last position");
    expectVec(o.up, Z3::Vec3d(0, -1, 0), "up: heading south");
    Zy::IdleManager::the().runIdle();
    EXPECT_EQ(overview->redraws(), redraws + 2) << "no change, no redraw";

    // A followed camera looking straight down has no heading: up is X.
    placeFollowed(view, p, Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    overview->onIdle();
    expectVec(poseOf(own).up, Z3::Vec3d(1, 0, 0), "up without a heading");
}

// Scans arriving after the map opened are framed by the map's own rule, never
// by the 3-D view's: the map stays over the followed camera with the content
// inside its depth range (a 3-D framing moved the camera and left the range
// behind, so the map drew nothing until the followed camera moved).
TEST_F(OverviewTest, ArrivingScansKeepTheMapOverTheFollowedCamera)
{
    // The view's framing of arriving scans, reached as the point loader does.
    struct Arrival : CAppOverView {
        using CAppOverView::frameContent;
    };
    const Z3::Vec3d p(3, 4, 40);
    placeFollowed(view, p, Z3::Vec3d(1, 0, -1), Z3::Vec3d(0, 0, 1));
    overview->onIdle();
    // Somewhere else, as a framing of the content from above puts it.
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        own->getCamera()->setCamPos(Z3::Vec3d(9.5, 4.5, 90));
    }
    const int redraws = overview->redraws();
    (overview->*&Arrival::frameContent)();
    EXPECT_EQ(overview->redraws(), redraws + 1);
    const Pose o = poseOf(own);
    expectVec(o.dir, Z3::Vec3d(0, 0, -1), "direction");
    expectVec(o.pos, expectedPosition(own, p, Z3::Vec3d(0, 0, -1)), "position");
    // The field (z 0..1.9) lies between the near and the far plane.
    Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
    const Z3::ViewFrustum f = own->getCamera()->getViewFrustum();
    EXPECT_LE(f.getNearDist(), o.pos.z() - 1.9);
    EXPECT_GE(f.getFarDist(), o.pos.z());
}

// Navigate keeps the overview where it is; computeTarget is the foot of the
// perpendicular from the followed camera to the viewing axis; FollowMe
// re-centres at once.
TEST_F(OverviewTest, NavigateKeepsItsPlaceAndAimsAtTheFootOfThePerpendicular)
{
    overview->setNavigationMode(CAppOverView::Navigate);
    {
        // Somewhere off the followed camera, looking down.
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        own->getCamera()->setCamPos(Z3::Vec3d(10, 5, 50));
        own->getCamera()->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    }
    const Pose before = poseOf(own);
    const Z3::Vec3d p(2, -3, 7);
    placeFollowed(view, p, Z3::Vec3d(1, 0, -1), Z3::Vec3d(0, 0, 1));
    const int redraws = overview->redraws();
    overview->onIdle();
    EXPECT_EQ(overview->redraws(), redraws + 1) << "the followed camera's marker moved";
    const Pose after = poseOf(own);
    expectVec(after.pos, before.pos, "Navigate does not move");
    expectVec(after.dir, before.dir, "nor turn");
    // Q + ((P - Q) . d) d with Q (10, 5, 50), d (0, 0, -1).
    expectVec(overview->computeTarget(), Z3::Vec3d(10, 5, 7), "foot of the perpendicular");

    // The same mode again: nothing, no redraw.
    overview->setNavigationMode(CAppOverView::Navigate);
    EXPECT_EQ(overview->redraws(), redraws + 1);

    overview->setNavigationMode(CAppOverView::FollowMe);
    expectVec(overview->computeTarget(), p, "FollowMe aims at the camera");
    expectVec(poseOf(own).pos, expectedPosition(own, p, Z3::Vec3d(0, 0, -1)), "re-centred at once");
}

// The four sides look along their axes with Z up; the same direction twice
// neither moves nor redraws.
TEST_F(OverviewTest, SideDirectionsLookAlongTheirAxesWithZUp)
{
    const Z3::Vec3d p(5, 2, 3);
    placeFollowed(view, p, Z3::Vec3d(0, 1, 0), Z3::Vec3d(0, 0, 1));
    overview->onIdle();
    struct Side {
        int mode;
        Z3::Vec3d dir;
    };
    const Side sides[] = {{CAppOverView::Left, {1, 0, 0}},
                          {CAppOverView::Right, {-1, 0, 0}},
                          {CAppOverView::Back, {0, -1, 0}},
                          {CAppOverView::Front, {0, 1, 0}},
                          {CAppOverView::Top, {0, 0, -1}}};
    for (const Side &s : sides) {
        SCOPED_TRACE(s.mode);
        overview->setCameraDirectionMode(s.mode);
        const Pose o = poseOf(own);
        expectVec(o.dir, s.dir, "direction");
        expectVec(o.pos, expectedPosition(own, p, s.dir), "position");
        if (s.mode != CAppOverView::Top)
            expectVec(o.up, Z3::Vec3d(0, 0, 1), "up");
        const int redraws = overview->redraws();
        overview->setCameraDirectionMode(s.mode);
        EXPECT_EQ(overview->redraws(), redraws);
        expectVec(poseOf(own).pos, o.pos, "the same mode again");
    }
}

// A double click on the map puts the followed camera under the clicked point
// at its former depth, looking the same way; it goes through the window.
TEST_F(OverviewTest, DoubleClickMovesTheFollowedCameraUnderThePoint)
{
    QWidget *w = overview->getWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return own->getViewSizeX() > 32 && own->getViewSizeY() > 32; }))
        << own->getViewSizeX() << " x " << own->getViewSizeY() << ", window " << w->width() << " x " << w->height()
        << (w->isVisible() ? " shown" : " hidden");
    const Z3::Vec3d p(3, 3, 12), dir = Z3::Vec3d(1, 2, -1).normalized();
    placeFollowed(view, p, dir, Z3::Vec3d(0, 0, 1));
    overview->onIdle();
    const int sx = own->getViewSizeX(), sy = own->getViewSizeY();
    const QPoint click(sx / 2 + sx / 8, sy / 2 + sy / 16); // right of and below the centre
    Z3::Vec3d origin, ray;
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        own->getCamera()->pickRay(click.x(), sy - 1 - click.y(), sx, sy, origin, ray);
    }
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, click);
    const Pose f = poseOf(view->getOglViewer());
    // Under the clicked point (the ray through it) at the former height.
    expectVec(f.pos, Z3::Vec3d(origin.x(), origin.y(), p.z()), "under the point", 1e-4);
    expectVec(f.dir, dir, "direction kept");
    // Right of the centre is east, below is south on a map turned by the
    // heading (1, 2): the move is to the right of that heading, backwards.
    const Z3::Vec3d move = f.pos - p, heading = Z3::Vec3d(1, 2, 0).normalized();
    EXPECT_GT(move.dot(Z3::Vec3d(heading.y(), -heading.x(), 0)), 0);
    EXPECT_LT(move.dot(heading), 0);

    // Without a followed view a double click changes nothing.
    overview->followViewer(nullptr);
    const Pose before = poseOf(view->getOglViewer());
    overview->onDoubleClick(QPoint(5, 5));
    expectVec(poseOf(view->getOglViewer()).pos, before.pos, "nothing followed");
}

// The buttons stand in a row at the top left, the direction button in the
// bottom-right corner and the scale at the bottom left, drawn over the frame;
// a press on a button runs its command.
TEST_F(OverviewTest, OverlaysAtTheirPlacesInAGrabbedFrame)
{
    const int fw = 240, fh = 160;
    own->enableOffscreenRendering(fw, fh);
    auto compass = Z3::_3Compass::getDefaultInstance(*own, false);
    ASSERT_TRUE(compass);
    EXPECT_TRUE(compass->isVisible());
    struct Placed {
        std::shared_ptr<Z3::OverlayImage> overlay;
        QRect rect;
    };
    const Placed placed[] = {{overview->navigationModeOverlay(), QRect(5, 5, 24, 24)},
                             {overview->gridOverlay(), QRect(34, 5, 24, 24)},
                             {overview->viewAllOverlay(), QRect(63, 5, 24, 24)},
                             {overview->cameraDirectionOverlay(), QRect(fw - 24, fh - 24, 24, 24)},
                             {overview->scaleOverlay(), QRect(5, fh - 45, 80, 40)}};
    // The order added is the order built.
    const auto overlays = own->overlays();
    ASSERT_EQ(overlays.size(), 6u); // the compass first
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(overlays[i + 1], placed[i].overlay) << i;
    for (const Placed &p : placed)
        EXPECT_EQ(QRect(p.overlay->topLeftIn(QSize(fw, fh)), p.overlay->getSize()), p.rect);
    EXPECT_EQ(overview->scaleOverlay()->getSize(), QSize(80, 40));

    compass->setVisible(false);
    QImage with, without;
    ASSERT_TRUE(own->grabFrame(with, 60000));
    for (const Placed &p : placed)
        p.overlay->setVisible(false);
    ASSERT_TRUE(own->grabFrame(without, 60000));
    for (const Placed &p : placed)
        p.overlay->setVisible(true);
    with = with.convertToFormat(QImage::Format_RGB32);
    without = without.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(with.size(), QSize(fw, fh));
    auto differing = [&](const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += with.pixel(x, y) != without.pixel(x, y);
        return n;
    };
    for (const Placed &p : placed)
        EXPECT_GT(differing(p.rect), p.rect.width() * p.rect.height() / 2) << p.rect.x() << "," << p.rect.y();
    // Between and around them the frame is untouched.
    EXPECT_EQ(differing(QRect(30, 5, 3, 24)), 0);
    EXPECT_EQ(differing(QRect(90, 40, 100, 60)), 0);
    if (const QByteArray out = qgetenv("OVERVIEW_SCREENSHOT"); !out.isEmpty()) {
        compass->setVisible(true);
        own->enableOffscreenRendering(480, 320);
        command(u"Overview:ShowGrid")->execute(stateOf(overview).get());
        {
            Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
            static_cast<Z3::OrthoCamera *>(own->getCamera().get())->setHeight(36);
        }
        overview->refocus(true);
        QImage shot;
        if (own->grabFrame(shot, 60000))
            shot.save(QString::fromLocal8Bit(out));
        own->enableOffscreenRendering(fw, fh);
    }

    // A press on the navigation button switches the mode through its command.
    auto nav = overview->navigationModeOverlay();
    EXPECT_EQ(Z3::OverviewNavigationHandler::buttonAt(*own, QPoint(10, 10)), nav.get());
    EXPECT_EQ(Z3::OverviewNavigationHandler::buttonAt(*own, QPoint(31, 10)), nullptr);
    Zy::InputEvent press;
    press.type = Zy::InputEvent::Press;
    press.pos = QPoint(10, 10);
    press.button = Qt::LeftButton;
    press.buttons = Qt::LeftButton;
    EXPECT_TRUE(overview->getEventHandlerStack()->dispatch(*own, press));
    EXPECT_EQ(overview->getNavigationMode(), CAppOverView::Navigate);
    EXPECT_EQ(nav->state(), CAppOverView::Navigate);
    auto *top = dynamic_cast<Z3::OverviewNavigationHandler *>(overview->getEventHandlerStack()->top().get());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->follow, 0) << "the handler's follow flag matches the mode";
}

// The followed view closes: the overview lets go of it (no observer left on
// a viewer that is gone), empties itself or follows what is active next.
TEST_F(OverviewTest, ClosingTheFollowedViewLeavesNothingBehind)
{
    frame->closeViewer(view);
    view = nullptr;
    EXPECT_EQ(overview->followedViewer(), nullptr);
    EXPECT_EQ(overview->getFollowedCamera(), nullptr);
    // Nothing else to follow: the overview is emptied.
    ASSERT_TRUE(waitFor([&] { return !overview->showsFollowedContent(); }));
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        EXPECT_EQ(own->getRoot()->children().size(), 0u);
    }
    overview->markCameraChanged();
    overview->onIdle();
    overview->followViewer(nullptr);
    overview->refocus(true);
    EXPECT_EQ(overview->computeTarget(), Z3::Vec3d(0, 0, 0));
    // A new view is followed once it is the active one.
    auto *next = dynamic_cast<CApp3dView *>(theApp().createView3d(scan, scan));
    ASSERT_NE(next, nullptr);
    next->makeActiveViewer();
    view = next;
    ASSERT_TRUE(waitFor([&] { return overview->followedViewer() == next; }));
    EXPECT_TRUE(overview->showsFollowedContent());
    EXPECT_EQ(overview->getObject(), scan.get());
}

// The commands on the active overview and on the view it follows.
TEST_F(OverviewTest, CommandsActOnTheActiveOverview)
{
    // Not offered on an overview; offered on the 3-D view, where it opens one.
    Command *create = command(u"OverView:CreateOverView");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->evaluated(stateOf(overview).get()).accessibility, NotAvailable);
    EXPECT_EQ(create->evaluated(stateOf(view).get()).accessibility, Enabled);
    for (const char16_t *name : {u"Overview:SetNavigationMode#FollowMe", u"Overview:SetCamDirMode#Top",
                                 u"Overview:ViewAll"})
        EXPECT_EQ(command(name)->evaluated(stateOf(view).get()).accessibility, NotAvailable)
            << String(name).toUtf8();
    const int overviews = int(BaseViewer::getViewerList(BaseWindowDef::TypeOverviewMap).size());
    SmartPtr<BaseNode> made = create->execute(stateOf(view).get());
    EXPECT_EQ(made.get(), scan.get()) << "answers the new overview's object";
    auto list = BaseViewer::getViewerList(BaseWindowDef::TypeOverviewMap);
    ASSERT_EQ(int(list.size()), overviews + 1);
    frame->closeViewer(list.back());

    // A frame of its own size: the framing below does not depend on the pane's.
    own->enableOffscreenRendering(160, 120);
    // The map pictures of the content; Front looks along +Y and shows its picture.
    ASSERT_TRUE(overview->renewOverviewMap());
    Command *front = command(u"Overview:SetCamDirMode#Front");
    EXPECT_EQ(front->evaluated(stateOf(overview).get()).accessibility, Enabled);
    EXPECT_EQ(front->execute(stateOf(overview).get()).get(), scan.get());
    expectVec(poseOf(own).dir, Z3::Vec3d(0, 1, 0), "Front");
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        std::shared_ptr<Z3::_3OverviewMap> map;
        for (const auto &c : own->getRoot()->children())
            if (auto m = std::dynamic_pointer_cast<Z3::_3OverviewMap>(c))
                map = m;
        ASSERT_TRUE(map);
        EXPECT_EQ(map->activeDirection(), Z3::OverviewMapData::Front);
        ASSERT_TRUE(map->texture());
        EXPECT_EQ(map->texture()->image(), map->getOverviewMapData().getFrontMap().image);
        EXPECT_NE(map->getOverviewMapData().getFrontMap().image, map->getOverviewMapData().getTopMap().image);
    }

    // HideGrid hides and answers nothing, even with the grid's command enabled.
    Command *show = command(u"Overview:ShowGrid"), *hide = command(u"Overview:HideGrid");
    EXPECT_EQ(show->evaluated(stateOf(overview).get()).accessibility, Enabled);
    EXPECT_EQ(show->execute(stateOf(overview).get()).get(), nullptr);
    std::shared_ptr<Z3::_3Grid> grid;
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        grid = Z3::_3Grid::getDefaultInstance(*own->getRoot(), false);
    }
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isVisible());
    EXPECT_TRUE(grid->isAttachedToCamera()) << "ShowGrid attaches it to the camera";
    EXPECT_EQ(overview->gridOverlay()->state(), 1);
    EXPECT_EQ(command(u"Grid3d:AttachToCamera")->evaluated(stateOf(overview).get()).accessibility, Enabled);
    EXPECT_EQ(hide->execute(stateOf(overview).get()).get(), nullptr);
    EXPECT_FALSE(grid->isVisible());
    EXPECT_EQ(overview->gridOverlay()->state(), 0);

    // ViewAll frames everything shown and answers the camera.
    Command *all = command(u"Overview:ViewAll");
    EXPECT_EQ(all->evaluated(stateOf(overview).get()).accessibility, Enabled);
    placeFollowed(view, Z3::Vec3d(9.5, 4.5, 30), Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    overview->setCameraDirectionMode(CAppOverView::Top);
    overview->onIdle();
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::WriteContext);
        static_cast<Z3::OrthoCamera *>(own->getCamera().get())->setHeight(1000);
    }
    SmartPtr<BaseNode> answered = all->execute(stateOf(overview).get());
    auto *camera = dynamic_cast<Commands::CameraResult *>(answered.get());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->camera, own->getCamera());
    {
        Z3::AllocPlova lock(own, Z3::AllocPlova::ReadContext);
        const double h = static_cast<Z3::OrthoCamera *>(own->getCamera().get())->getHeight();
        EXPECT_LT(h, 100) << "framed, not the wide view it had";
        const Z3::Vec3d c = own->getCamera()->getCamPos();
        EXPECT_NEAR(c.x(), 9.5, 3);
        EXPECT_NEAR(c.y(), 4.5, 3);
    }

    // SetNavigationMode from another thread is queued for the interface thread.
    Command *navigate = command(u"Overview:SetNavigationMode#Navigate");
    SmartPtr<StateContext> state = stateOf(overview);
    bool answeredNothing = false;
    std::thread([&] { answeredNothing = !navigate->execute(state.get()); }).join();
    EXPECT_TRUE(answeredNothing);
    EXPECT_EQ(overview->getNavigationMode(), CAppOverView::FollowMe);
    ASSERT_TRUE(waitFor([&] { return overview->getNavigationMode() == CAppOverView::Navigate; }));
    const int redraws = overview->redraws();
    EXPECT_EQ(navigate->execute(stateOf(overview).get()).get(), scan.get());
    EXPECT_EQ(overview->redraws(), redraws) << "Navigate again: no redraw";
}

// ---- the overview map from the main window's View menu

namespace {

class OverviewMenuTest : public suiteapp::GlFrameSuite {
protected:
    void TearDown() override
    {
        if (frame) {
            theApp().setMainWnd(nullptr);
            delete frame;
        }
    }
};

// The main menu's entry of a global command id (searched through every
// popup), or null; `menu` gets the popup it stands in.
QAction *menuEntry(const QList<QAction *> &actions, int id, QMenu *&menu)
{
    for (QAction *a : actions) {
        if (QMenu *sub = a->menu()) {
            if (QAction *found = menuEntry(sub->actions(), id, menu)) {
                if (!menu)
                    menu = sub;
                return found;
            }
        } else if (!a->isSeparator() && a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

// A click in the middle of a view's window, as the user gives it the focus.
void clickInto(BaseViewer *v)
{
    QWidget *w = v->getWindow();
    QApplication::setActiveWindow(w->window());
    const QPoint at = w->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
}

} // namespace

// A 3-D view opened by the program's factory and clicked: View > Overview
// Map is offered and opens a map following it; clicked in turn, the map is
// what the mode commands act on, reached by name as the automation bus
// reaches them, and the menu entry is grey while the map is the active view.
TEST_F(OverviewMenuTest, ViewMenuOpensAMapOfTheClickedViewWhoseCommandsActOnIt)
{
    SmartPtr<PtSetObject> scan = makeField();
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    auto *view = dynamic_cast<CApp3dView *>(theApp().createView3d(scan, scan));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return !view->isLoadingPoints(); }));
    QMenu *viewMenu = nullptr;
    QAction *entry = menuEntry(frame->menuBar()->actions(), UIDispatcher::the().getGlobalID(getResourceModule(), 45552),
                               viewMenu);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_EQ(entry->text().remove(u'&'), QStringLiteral("Overview Map"));

    clickInto(view);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    Q_EMIT viewMenu->aboutToShow(); // the user opens the menu
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    auto *overview = dynamic_cast<CAppOverView *>(suiteapp::firstViewerOfRole(BaseWindowDef::RoleOverviewMap));
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(waitFor([&] { return overview->followedViewer() == view; }));
    overview->getOglViewer()->setAnimationTime(0);

    clickInto(overview);
    ASSERT_TRUE(waitFor([&] { return overview->isActiveViewer(); }));
    Q_EMIT viewMenu->aboutToShow();
    EXPECT_FALSE(entry->isEnabled()); // no map of a map
    struct Row {
        const char16_t *command;
        int direction, navigation;
    } rows[] = {
        {u"Overview:SetCamDirMode#Front", CAppOverView::Front, CAppOverView::FollowMe},
        {u"Overview:SetNavigationMode#Navigate", CAppOverView::Front, CAppOverView::Navigate},
        {u"Overview:SetCamDirMode#Left", CAppOverView::Left, CAppOverView::Navigate},
        {u"Overview:SetNavigationMode#FollowMe", CAppOverView::Left, CAppOverView::FollowMe},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(QString::fromUtf16(r.command).toStdString());
        Command *command = UIDispatcher::the().getCommand(String(r.command));
        ASSERT_NE(command, nullptr);
        SmartPtr<StateContext> state = CMainFrame::currentStateContext();
        ASSERT_EQ(command->evaluated(state.get()).accessibility, Enabled);
        command->execute(state.get());
        EXPECT_EQ(overview->getCameraDirectionMode(), r.direction);
        EXPECT_EQ(overview->getNavigationMode(), r.navigation);
    }
    expectVec(poseOf(overview->getOglViewer()).dir, Z3::Vec3d(1, 0, 0), "Left looks along +x");

    frame->closeViewer(overview);
    frame->closeViewer(view);
    EXPECT_TRUE(waitFor([&] { return BaseViewer::getViewerList(-1, BaseWindowDef::RoleOverviewMap).empty(); }));
}
