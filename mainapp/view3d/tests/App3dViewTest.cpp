// The 3-D view in a real main frame, rendering on the X display with Mesa:
// a scan shown where the camera puts it, view parameters carried between
// views, focus (main-window kinds, render priority, preferred point
// loading), resizes and state updates from other threads and nested locks,
// private messages and teardown inside an outer model lock; command routing,
// printing, the focus rules of the input handlers, cursor adoption and the
// point-load observer.
#include <core/App.h>
#include <core/AppDoc.h>
#include <frame/ChildFrm.h>
#include <frame/MainFrm.h>
#include <view3d/App3dView.h>
#include <view3d/AppOverView.h>
#include <view3d/NotifyViewPointLoadHandler.h>

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>
#include <zytest/ModalDialog.h>

#include <thread>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

// The event loop and the user-interface queue run while `cond` is awaited.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 20000, [] { getDelayedOperations().processQueue(); });
}

constexpr int W = 64, H = 48;

// Two coloured points in a 2 x 1 grid, placed by the identity.
SmartPtr<PtSetObject> makeScan(const Vec3r &a, const Vec3r &b)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String("Scan 1")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(2, 1, FieldXYZ | FieldColor);
    const Vec3r pts[2] = {a, b};
    for (uint32_t c = 0; c < 2; ++c) {
        float *p = set->xyz(c);
        p[0] = float(pts[c].x), p[1] = float(pts[c].y), p[2] = float(pts[c].z);
        uint8_t *col = set->color(c);
        col[0] = c == 0 ? 255 : 0, col[1] = c == 0 ? 0 : 255, col[2] = 0;
    }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// Focus as the user gives it: the window made active first, so the focus
// change does not wait on the display server (other tests' windows share it).
void giveFocus(BaseViewer *v)
{
    QWidget *w = v->getWindow();
    QApplication::setActiveWindow(w->window());
    w->setFocus();
}

class App3dViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(suiteapp::make()); }
    static void TearDownTestSuite() { suiteapp::drop(); }
    void SetUp() override
    {
        QString why;
        if (!Z3::OglViewer::isOpenGLAvailable(&why))
            GTEST_SKIP() << "no OpenGL: " << why.toStdString();
        theApp().OnFileNew();
        ctx = Models::instance()->context();
        ASSERT_TRUE(ctx);
        frame = suiteapp::showMainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override
    {
        for (auto &v : views)
            v->destroyWindow();
        views.clear();
        if (frame) {
            theApp().setMainWnd(nullptr);
            delete frame;
        }
    }
    // A view of `role` in a new child frame of the workspace area.
    CApp3dView *makeView(int role = BaseWindowDef::Role3d)
    {
        auto *host = new QWidget;
        host->resize(W * 4, H * 4);
        frame->paneToTabbedDocument(host);
        SmartPtr<CApp3dView> view;
        EXPECT_EQ(createApp3dView(host, nullptr, role, &view), 0);
        EXPECT_TRUE(view->getOglViewer());
        views.push_back(view);
        return view.get();
    }

    SmartPtr<ModelContext> ctx;
    CMainFrame *frame = nullptr;
    std::vector<SmartPtr<CApp3dView>> views;
};

Vec3r worldPos(CApp3dView *v)
{
    Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
    auto root = v->getOglViewer()->getRoot();
    const Z3::Vec3d p = root->getCamera()->getCamPos() + root->getParentTranslation();
    return {p.x(), p.y(), p.z()};
}

Vec3r camDir(CApp3dView *v)
{
    Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
    const Z3::Vec3d d = v->getOglViewer()->getRoot()->getCamera()->extractCamDir();
    return {d.x(), d.y(), d.z()};
}

void expectNear(const Vec3r &a, const Vec3r &b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

// The scan of makeScan((0.5, -0.5, 0), (10.5, 5.5, 0)) seen orthographically
// from above, one world unit per pixel: the centre of pixel (col, row) is
// world (col - 31.5, 23.5 - row); red and green points on black.
void expectKnownScene(CApp3dView *view, PtSetObject &scan)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    auto node = Z3::makePointSetNode(scan);
    ASSERT_TRUE(node);
    viewer->setAnimationTime(0);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto root = viewer->getRoot();
        root->setBackground(QColor(0, 0, 0));
        root->setPerspective(false);
        auto cam = root->getCamera();
        static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(H);
        cam->setCamPos(Z3::Vec3d(0, 0, 100));
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        root->addChild(node);
    }
    view->redraw();
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(W, H));
    EXPECT_EQ(img.pixelColor(32, 24), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(42, 18), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0, 0, 0));
}

} // namespace

TEST_F(App3dViewTest, ShowsAScanWhereTheCameraPutsItsPoints)
{
    CApp3dView *view = makeView();
    EXPECT_TRUE(classCast<Base3dViewer>(view));
    EXPECT_EQ(view->getClassType()->getName(), u"CApp3dView");
    EXPECT_EQ(view->getViewerType(), BaseWindowDef::Type3d);
    // Init code 5 is recorded on the workspace root and still makes the view.
    EXPECT_EQ(view->initCode(), Z3::OglViewer::InitOk);
    RootObject *root = ctx->getRoot();
    ASSERT_GT(root->getNumExceptions(), 0);
    EXPECT_EQ(root->getException(root->getNumExceptions() - 1)->getCode(), 5);
    auto scan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(10.5, 5.5, 0));
    view->getOglViewer()->enableOffscreenRendering(W, H);
    expectKnownScene(view, *scan);
}

TEST_F(App3dViewTest, ViewParametersPlaceAnotherViewAtTheSameWorldPose)
{
    CApp3dView *a = makeView();
    CApp3dView *b = makeView();
    {
        Z3::AllocPlova lock(a->getOglViewer(), Z3::AllocPlova::WriteContext);
        auto root = a->getOglViewer()->getRoot();
        root->setParentTranslation(Z3::Vec3d(1000, -50, 3));
        root->getCamera()->setCamPos(Z3::Vec3d(4, 5, 6));
        root->getCamera()->setCamDir(Z3::Vec3d(1, 1, 0).normalized(), Z3::Vec3d(0, 0, 1));
    }
    {
        Z3::AllocPlova lock(b->getOglViewer(), Z3::AllocPlova::WriteContext);
        b->getOglViewer()->getRoot()->setParentTranslation(Z3::Vec3d(-7, 8, 0));
    }
    SmartPtr<BaseViewParam> param = a->getBaseViewParam();
    {
        AllocMain lock(true);
        EXPECT_EQ(param->viewerType(), BaseWindowDef::Type3d);
        expectNear(param->position(), Vec3r(1004, -45, 9));
    }
    EXPECT_EQ(b->setBaseViewParam(param.get()), 0);
    expectNear(worldPos(b), Vec3r(1004, -45, 9));
    expectNear(camDir(b), camDir(a));

    // A record without a direction turns the camera to +x.
    SmartPtr<BaseViewParam> none(new BaseViewParam);
    none->init(0, nullptr);
    b->setBaseViewParam(none.get());
    expectNear(camDir(b), Vec3r(1, 0, 0));
    expectNear(worldPos(b), Vec3r(0, 0, 0));
}

TEST_F(App3dViewTest, FocusSwitchesTheKindAndOnlyTheLastFocusedViewIsPreferred)
{
    struct Case {
        int role, kind;
    };
    for (Case c : {Case{BaseWindowDef::RoleQuickView, 6}, Case{BaseWindowDef::RoleCorrespondence, 8},
                   Case{BaseWindowDef::RoleLayout, 5}, Case{BaseWindowDef::Role3d, 5}}) {
        SCOPED_TRACE(c.role);
        CApp3dView *v = makeView(c.role);
        giveFocus(v);
        ASSERT_TRUE(waitFor([&] { return v->isActiveViewer(); }));
        EXPECT_EQ(frame->m_currentViewerKind, c.kind);
    }
    // The workspace's stack had no handler: the focused view gave it one to navigate with.
    EXPECT_TRUE(std::dynamic_pointer_cast<Z3::CameraExaminingHandler>(views[3]->getTopInputMode()));
    // While a layout changes the kind stays.
    BaseViewer::setLayoutChanging(true);
    CApp3dView *q = makeView(BaseWindowDef::RoleQuickView);
    giveFocus(q);
    ASSERT_TRUE(waitFor([&] { return q->isActiveViewer(); }));
    EXPECT_EQ(frame->m_currentViewerKind, 5);
    BaseViewer::setLayoutChanging(false);

    CApp3dView *first = views[0].get();
    CApp3dView *last = views.back().get();
    for (CApp3dView *focused : {first, last}) {
        giveFocus(focused);
        ASSERT_TRUE(waitFor([&] { return focused->isActiveViewer(); }));
        for (auto &v : views) {
            const bool isIt = v.get() == focused;
            EXPECT_EQ(v->getOglViewer()->isPreferredPointLoadContext(), isIt);
            EXPECT_EQ(v->getOglViewer()->getRenderThreadPriority() == Z3::OglViewer::ThreadPriority::AboveNormal,
                      isIt);
        }
    }
    // A quick view's scan is the active scan while it has the focus.
    SmartPtr<PtSetObject> scan = makeScan(Vec3r(0, 0, 0), Vec3r(1, 0, 0));
    q->setObject(scan.get());
    giveFocus(first);
    ASSERT_TRUE(waitFor([&] { return first->isActiveViewer(); }));
    giveFocus(q);
    ASSERT_TRUE(waitFor([&] { return ctx->getActiveScan() == scan.get(); }));
    giveFocus(first);
    ASSERT_TRUE(waitFor([&] { return ctx->getActiveScan() == nullptr; }));
    // Plan and correspondence views are orthographic and have a stack of their own.
    EXPECT_FALSE(views[2]->getOglViewer()->getRoot()->isPerspective());
    EXPECT_TRUE(views[3]->getOglViewer()->getRoot()->isPerspective());
    EXPECT_NE(views[2]->getEventHandlerStack(), views[3]->getEventHandlerStack());
}

TEST_F(App3dViewTest, PopsKeepTheLastHandlerAndDropTemporaryOnesFromTheTop)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleLayout); // a stack of its own, panning
    ASSERT_EQ(view->getEventHandlerStack()->size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Z3::CameraTranslatingHandler>(view->getTopInputMode()));
    auto handler = [](bool temporary) {
        struct Mode : EventHandler {
            Mode() : EventHandler(BaseWindowDef::ModeExamine) {}
            bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
        };
        auto h = std::make_shared<Mode>();
        h->setTemporary(temporary);
        return h;
    };
    EXPECT_EQ(view->popInputMode(), nullptr);
    EXPECT_EQ(view->getEventHandlerStack()->size(), 1u);

    struct Case {
        bool all;
        size_t left;
        bool answer;
    };
    for (Case c : {Case{false, 2, true}, Case{true, 1, false}}) {
        SCOPED_TRACE(c.all);
        while (view->getEventHandlerStack()->size() > 1)
            view->getEventHandlerStack()->pop();
        view->pushInputMode(handler(true));
        view->pushInputMode(handler(true));
        EXPECT_EQ(view->dropTemporaryInputModes(c.all), c.answer);
        EXPECT_EQ(view->getEventHandlerStack()->size(), c.left);
    }
    // Losing the focus drops the temporary modes.
    view->pushInputMode(handler(true));
    giveFocus(view);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    view->getWindow()->clearFocus();
    ASSERT_TRUE(waitFor([&] { return view->getEventHandlerStack()->size() == 1; }));
    EXPECT_EQ(view->getOglViewer()->getRenderThreadPriority(), Z3::OglViewer::ThreadPriority::BelowNormal);
}

TEST_F(App3dViewTest, ResizeAndStateFromOtherThreadsOrNestedLocksRunOnceAndNeverAfterTheView)
{
    CApp3dView *view = makeView();
    view->onSize(0, 50); // a minimised frame never reaches the viewer
    const int x0 = view->getOglViewer()->getViewSizeX();
    EXPECT_NE(x0, 0);
    std::thread([&] {
        view->onSize(123, 77);
        view->updateState(QPoint());
    }).join();
    {
        AllocMain outer(ctx.get());
        AllocMain inner(ctx.get());
        view->onSize(130, 70); // queued: the user-interface thread holds the lock
        EXPECT_EQ(view->getOglViewer()->getViewSizeX(), x0);
    }
    EXPECT_EQ(view->stateUpdates(), 0);
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_EQ(view->getOglViewer()->getViewSizeX(), 130);
    EXPECT_EQ(view->getOglViewer()->getViewSizeY(), 70);
    EXPECT_EQ(view->stateUpdates(), 1);

    // Private messages: both refresh the state.
    view->postMessage(CApp3dView::MsgUpdateState);
    view->postMessage(CApp3dView::MsgPointsLoaded, 5, 6);
    ASSERT_TRUE(waitFor([&] { return view->stateUpdates() == 3; }));

    // Queued for a view that is closed before the queue runs: nothing happens.
    std::thread([&] {
        view->onSize(99, 99);
        view->updateState(QPoint());
    }).join();
    view->destroyWindow();
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_EQ(view->stateUpdates(), 3);
    EXPECT_EQ(view->getOglViewer(), nullptr);
}

TEST_F(App3dViewTest, ClosingARenderingViewInsideAnOuterModelLockEnds)
{
    CApp3dView *view = makeView();
    auto scan = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 1));
    auto node = Z3::makePointSetNode(*scan);
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        view->getOglViewer()->getRoot()->addChild(node);
    }
    std::weak_ptr<Z3::OglViewer> viewer = view->sharedOglViewer();
    view->redraw();
    {
        AllocMain outer(ctx.get());
        AllocMain inner(ctx.get());
        EXPECT_NO_THROW(view->destroyWindow());
        EXPECT_TRUE(inner.isHeld()); // the locks are back
        EXPECT_EQ(inner.lockDepth(), 2);
    }
    EXPECT_TRUE(viewer.expired());
}

namespace {
QMdiSubWindow *tabOf(BaseViewer *v)
{
    for (QWidget *w = v && v->getWindow() ? v->getWindow() : nullptr; w; w = w->parentWidget())
        if (auto *tab = qobject_cast<QMdiSubWindow *>(w))
            return tab;
    return nullptr;
}
} // namespace

// The 3-D views the factories place: each role set and applied, the
// workspace's views folder made once, every open 3-D view with a camera
// visualiser, a scan's views marked for point-size adjustment, the overview
// map following its view, the quick view showing its scan; the workspace
// stays unmodified throughout.
TEST_F(App3dViewTest, FactoryViewsAreSetUpForTheirRoles)
{
    RootObject *root = ctx->getRoot();
    auto scan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(10.5, 5.5, 0));
    {
        AllocMain lock(ctx.get());
        root->addChild(scan.get());
        ctx->setModified(false);
    }
    ASSERT_EQ(root->findViews(false), nullptr);
    auto perspective = [](Base3dViewer *v) {
        Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
        return v->getOglViewer()->getRoot()->isPerspective();
    };
    struct Case {
        std::function<Base3dViewer *()> make;
        int role;
        bool perspective;
    } cases[] = {
        {[&] { return theApp().createView3d(scan, scan); }, BaseWindowDef::Role3d, true},
        {[&] { return theApp().createLayoutXY(scan, nullptr); }, BaseWindowDef::RoleLayout, false},
        {[&] { return theApp().createImage3d(scan); }, BaseWindowDef::RoleQuickView, true},
    };
    std::vector<Base3dViewer *> made;
    for (const Case &c : cases) {
        Base3dViewer *v = c.make();
        ASSERT_NE(v, nullptr) << c.role;
        made.push_back(v);
        EXPECT_EQ(v->getViewerRole(), c.role);
        EXPECT_EQ(v->getOglViewer()->getViewerRole(), c.role);
        EXPECT_EQ(perspective(v), c.perspective) << c.role;
        EXPECT_EQ(v->getObject(), scan.get());
        EXPECT_NE(tabOf(v), nullptr);
        EXPECT_FALSE(ctx->isModified()) << c.role;
    }
    // A scan's 3-D view adjusts its point size.
    EXPECT_EQ(Z3::_3Models::theContext()->getScanPointSettings(made[0]->getOglViewer()).flags & 1u, 1u);
    // One views folder; every 3-D view has its camera visualiser.
    Object *views = root->findViews(false);
    ASSERT_NE(views, nullptr);
    int folders = 0;
    for (const auto &c : root->children())
        folders += c->isKindOf(Views::Class());
    EXPECT_EQ(folders, 1);
    for (Base3dViewer *v : made) {
        Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
        EXPECT_TRUE(v->getOglViewer()->getRoot()->inqCameraVisualizer());
    }

    // The overview map follows a 3-D view (and only a 3-D view).
    auto *overview = dynamic_cast<CAppOverView *>(theApp().createOverviewMap(made[0]));
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->getViewerType(), BaseWindowDef::TypeOverviewMap);
    EXPECT_EQ(overview->getViewerRole(), BaseWindowDef::RoleOverviewMap);
    EXPECT_EQ(overview->followedViewer(), made[0]);
    EXPECT_EQ(overview->getObject(), scan.get());
    // A move of the followed camera makes the overview draw again.
    const uint64_t frames = overview->getOglViewer()->frameCount();
    overview->getOglViewer()->enableOffscreenRendering(W, H);
    {
        Z3::AllocPlova lock(made[0]->getOglViewer(), Z3::AllocPlova::WriteContext);
        made[0]->getOglViewer()->getCamera()->setCamPos(Z3::Vec3d(1, 2, 3));
    }
    EXPECT_TRUE(waitFor([&] { return overview->getOglViewer()->frameCount() > frames; }));
    EXPECT_FALSE(ctx->isModified());
    // Nothing but the viewers' init codes (5, "ok") was recorded.
    for (int i = 0; i < root->getNumExceptions(); ++i)
        EXPECT_EQ(root->getException(i)->getCode(), 5);
    for (Base3dViewer *v : made)
        frame->closeViewer(v);
    frame->closeViewer(overview);
}

// The offscreen factory: a hidden view of the object rendering at its own
// size, registered like the others; a known scene gives known pixels.
TEST_F(App3dViewTest, OffscreenViewRendersAKnownScene)
{
    RootObject *root = ctx->getRoot();
    auto scan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(10.5, 5.5, 0));
    {
        AllocMain lock(ctx.get());
        root->addChild(scan.get());
    }
    const auto tabs = frame->mdiArea()->subWindowList().size();
    auto *view = dynamic_cast<CApp3dView *>(theApp().createView3dOffscreen(W, H, scan, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isOffscreen());
    EXPECT_FALSE(view->getWindow()->isVisible());
    EXPECT_EQ(frame->mdiArea()->subWindowList().size(), tabs);
    EXPECT_EQ(view->getViewerRole(), BaseWindowDef::Role3d);
    EXPECT_EQ(view->getObject(), scan.get());
    EXPECT_NE(root->findViews(false), nullptr);
    Z3::OglViewer *viewer = view->getOglViewer();
    ASSERT_TRUE(viewer->isOffscreenRendering());
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        EXPECT_TRUE(viewer->getRoot()->inqCameraVisualizer());
    }
    expectKnownScene(view, *scan);
    view->destroyWindow();
}

// The photographer draws the object's scans from above at its size: both
// points of the scan appear, in their colours, on the background.
TEST_F(App3dViewTest, PhotographerTakesAPictureOfTheScans)
{
    RootObject *root = ctx->getRoot();
    auto scan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(10.5, 5.5, 0));
    {
        AllocMain lock(ctx.get());
        root->addChild(scan.get());
    }
    SmartPtr<IPhotographer> photographer = theApp().createPhotographer3D(SmartPtr<Object>(root), W, H);
    ASSERT_TRUE(photographer);
    EXPECT_EQ(photographer->getPictureSize(), QSize(W, H));
    QImage img = photographer->takePicture();
    ASSERT_EQ(img.size(), QSize(W, H));
    img = img.convertToFormat(QImage::Format_RGB32);
    int red = 0, green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c == QColor(255, 0, 0);
            green += c == QColor(0, 255, 0);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);

    // Nothing to photograph: no picture.
    SmartPtr<Object> empty(new Folder(u"Empty"));
    EXPECT_TRUE(theApp().createPhotographer3D(empty, W, H)->takePicture().isNull());
}

namespace {

// A handler that records what the view routes to it.
struct Probe : EventHandler {
    explicit Probe(int id = BaseWindowDef::ModeMeasureObject) : EventHandler(id) {}
    bool handleEvent(EventTarget &, const InputEvent &) override { return false; }
    bool isViewerSupported(const EventTarget &) const override { return supported; }
    bool OnCmdMsg(int id, int code, void *) override
    {
        if (id != takes)
            return false;
        if (code == CmdExecute)
            ++commands;
        return true;
    }
    bool OnActiveViewChanged() override { return ++viewChanges > 0; }
    bool OnKillFocus(QWidget *) override { return keepsFocusChange; }
    int takes = -1;
    int commands = 0;
    int viewChanges = 0;
    bool supported = true;
    bool keepsFocusChange = false;
};

} // namespace

TEST_F(App3dViewTest, CommandsReachTheViewAndItsTopHandlerBeforeTheFrame)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleLayout);
    giveFocus(view);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    // The active viewer of the workspace area, for the commands that ask.
    EXPECT_EQ(theApp().getActiveMDIViewer(), view);
    auto probe = std::make_shared<Probe>();
    probe->takes = 40001;
    view->pushInputMode(probe);
    EXPECT_TRUE(frame->OnCmdMsg(40001));
    EXPECT_EQ(probe->commands, 1);
    // Asked for the enabled state only, the handler runs nothing.
    EXPECT_TRUE(view->OnCmdMsg(40001, EventHandler::CmdUpdate, nullptr));
    EXPECT_EQ(probe->commands, 1);
    EXPECT_FALSE(view->OnCmdMsg(40002, EventHandler::CmdExecute, nullptr));

    // Print goes from the frame's routing to the view, the print adapter
    // and its dialog; cancelled there, no page is printed.
    theApp().setPagePrinted(false);
    QString dialogClass;
    zytest::whenModal([&](QWidget *w) {
        dialogClass = QString::fromLatin1(w->metaObject()->className());
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
    });
    EXPECT_TRUE(frame->OnCmdMsg(CApp3dView::IdFilePrint));
    EXPECT_EQ(dialogClass, QStringLiteral("QPrintDialog"));
    EXPECT_FALSE(theApp().pagePrinted());

    // Closing the active view tells the handlers that it is no longer active.
    const int before = probe->viewChanges;
    view->destroyWindow();
    EXPECT_EQ(probe->viewChanges, before + 1);
    EXPECT_FALSE(view->isActiveViewer());

    // The overview map (viewer type 4) is no view of the workspace area.
    CApp3dView *map = makeView(BaseWindowDef::RoleOverviewMap);
    giveFocus(map);
    ASSERT_TRUE(waitFor([&] { return map->isActiveViewer(); }));
    EXPECT_EQ(theApp().getActiveMDIViewer(), nullptr);
}

TEST_F(App3dViewTest, PrintingPutsTheFrameOnOnePageAndSetsThePagePrintedFlag)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    CApp3dView *view = makeView();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getRoot()->setBackground(QColor(0, 0, 255));
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    theApp().setPagePrinted(false);
    ASSERT_TRUE(view->OnFilePrint(true, &printer));
    EXPECT_TRUE(theApp().pagePrinted());
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(60000));
    QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // One page; the frame (blue) fills its width in the middle, the margins stay white.
    const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
    EXPECT_GT(middle.blue(), 200);
    EXPECT_LT(middle.red(), 60);
    EXPECT_EQ(page.pixelColor(0, 0), QColor(255, 255, 255));
}

TEST_F(App3dViewTest, FocusRulesForUnsupportedHandlersLostFocusAndQuickViews)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleLayout); // a stack of its own
    CApp3dView *other = makeView();
    auto stack = view->getEventHandlerStack();
    // Focus settled on `v` (its frame's activation done).
    auto focusOn = [&](CApp3dView *v) {
        giveFocus(v);
        return waitFor([&] { return v->isActiveViewer() && v->getWindow()->hasFocus(); });
    };
    // A top handler that cannot serve the view gives way on focus: to the
    // default handler when it serves, else to a new examining one.
    struct Case {
        bool withDefault;
        bool defaultOnTop;
    };
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.withDefault);
        view->setDefaultHandler(nullptr);
        auto def = std::make_shared<Probe>(BaseWindowDef::ModeFly);
        if (c.withDefault)
            view->setDefaultHandler(def);
        auto refusing = std::make_shared<Probe>();
        refusing->supported = false;
        view->pushInputMode(refusing);
        ASSERT_TRUE(focusOn(other)); // focus elsewhere first
        ASSERT_TRUE(focusOn(view));
        EXPECT_NE(stack->top(), refusing);
        EXPECT_EQ(stack->top() == def, c.defaultOnTop);
        if (!c.defaultOnTop) {
            EXPECT_EQ(view->getTopInputModeId(), BaseWindowDef::ModeExamine);
        }
    }

    // Losing the focus: a handler that takes the change keeps everything.
    auto keeper = std::make_shared<Probe>();
    keeper->keepsFocusChange = true;
    keeper->setTemporary(true);
    view->pushInputMode(keeper);
    const size_t depth = stack->size();
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(stack->size(), depth);
    EXPECT_EQ(view->getOglViewer()->getRenderThreadPriority(), Z3::OglViewer::ThreadPriority::AboveNormal);
    // Otherwise the temporary modes go and the top becomes the default handler.
    keeper->keepsFocusChange = false;
    auto oldDefault = view->getDefaultHandler();
    ASSERT_TRUE(focusOn(view));
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(stack->size(), depth - 1);
    EXPECT_EQ(view->getDefaultHandler(), stack->top());
    EXPECT_TRUE(stack->top()->isDefault());
    if (oldDefault && oldDefault != stack->top()) {
        EXPECT_FALSE(oldDefault->isDefault());
    }
    EXPECT_EQ(view->getOglViewer()->getRenderThreadPriority(), Z3::OglViewer::ThreadPriority::BelowNormal);

    // The navigation handler on top works on one scan in a quick view only.
    for (int role : {BaseWindowDef::RoleQuickView, BaseWindowDef::Role3d}) {
        SCOPED_TRACE(role);
        CApp3dView *v = makeView(role);
        giveFocus(v);
        ASSERT_TRUE(waitFor([&] { return v->isActiveViewer(); }));
        auto nav = std::dynamic_pointer_cast<Z3::NavigationHandler>(v->getTopInputMode());
        ASSERT_TRUE(nav);
        EXPECT_EQ(nav->isQuickViewHandler(), role == BaseWindowDef::RoleQuickView);
    }
}

TEST_F(App3dViewTest, MouseOverAViewTakesTheFocusFromAViewerOfItsFrameOnly)
{
    auto *host = new QWidget;
    host->resize(W * 4, H * 4);
    auto *left = new QWidget(host);
    auto *right = new QWidget(host);
    left->setGeometry(0, 0, W * 2, H * 4);
    right->setGeometry(W * 2, 0, W * 2, H * 4);
    CChildFrame *child = frame->paneToTabbedDocument(host);
    SmartPtr<CApp3dView> a, b;
    ASSERT_EQ(createApp3dView(left, nullptr, BaseWindowDef::Role3d, &a), 0);
    ASSERT_EQ(createApp3dView(right, nullptr, BaseWindowDef::Role3d, &b), 0);
    views.push_back(a);
    views.push_back(b);
    EXPECT_TRUE(child->isViewerWindow(a->getWindow()));
    EXPECT_FALSE(child->isViewerWindow(host));
    CApp3dView *elsewhere = makeView();
    EXPECT_FALSE(child->isViewerWindow(elsewhere->getWindow()));

    auto moveOver = [](CApp3dView *v) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), v->getWindow()->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v->getWindow(), &move);
    };
    giveFocus(a.get());
    ASSERT_TRUE(waitFor([&] { return a->isActiveViewer(); }));
    moveOver(b.get());
    ASSERT_TRUE(waitFor([&] { return b->isActiveViewer(); }));
    EXPECT_FALSE(b->takeFocusOnMouseMove()); // it has the focus already
    // A viewer of another frame keeps its focus.
    giveFocus(elsewhere);
    ASSERT_TRUE(waitFor([&] { return elsewhere->isActiveViewer(); }));
    EXPECT_FALSE(a->takeFocusOnMouseMove());
    EXPECT_EQ(QApplication::focusWidget(), elsewhere->getWindow());
}

TEST_F(App3dViewTest, NewViewsAdoptTheCursorOfTheirClass)
{
    CApp3dView *first = makeView();
    const CursorShape wait(32514);
    first->setCursor(wait);
    CApp3dView *second = makeView();
    EXPECT_EQ(second->getCursor(), wait);
}

TEST_F(App3dViewTest, PointLoadNoticesFromAnyThreadRefreshTheStateUntilTheViewCloses)
{
    CApp3dView *view = makeView();
    NotifyViewPointLoadHandler *observer = view->viewPointLoadObserver();
    ASSERT_TRUE(observer);
    SmartPtr<Observer> loadHandler(new Observer);
    observer->attachToLoadHandler(loadHandler.get());
    EXPECT_TRUE(loadHandler->hasObserver(observer));
    const int before = view->stateUpdates();
    std::thread([&] { loadHandler->updateObservers(nullptr); }).join();
    ASSERT_TRUE(waitFor([&] { return view->stateUpdates() == before + 1; }));

    // A second application of the role replaces the observer; the old one lets go.
    SmartPtr<NotifyViewPointLoadHandler> old(observer);
    view->applyViewerRole();
    EXPECT_NE(view->viewPointLoadObserver(), observer);
    old->detachFromLoadHandler();
    EXPECT_FALSE(loadHandler->hasObserver(old.get()));
    old->attachToLoadHandler(loadHandler.get());
    loadHandler->updateObservers(nullptr); // posts nothing: the view is gone from it
    view->viewPointLoadObserver()->attachToLoadHandler(loadHandler.get());
    view->destroyWindow();
    std::thread([&] { loadHandler->updateObservers(nullptr); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->stateUpdates(), before + 1);
}
