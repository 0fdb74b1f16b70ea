// The 3-D view in a real main frame, rendering on the X display with Mesa:
// a scan shown where the camera puts it, view parameters carried between
// views, focus (main-window kinds, render priority, preferred point
// loading), resizes and state updates from other threads and nested locks,
// private messages and teardown inside an outer model lock; command routing,
// printing, the focus rules of the input handlers, cursor adoption and the
// point-load observer.
#include <app/App.h>
#include <document/AppDoc.h>
#include <frame/ChildFrm.h>
#include <frame/MainFrm.h>
#include <view3d/App3dView.h>
#include <view3d/AppOverView.h>
#include <view3d/PlovaCommand_View3d.h>
#include <view3d/View3dCommand_Viewpoint.h>
#include <view3d/View3dInputModeCommands.h>
#include <view3d/QuickviewCommands.h>
#include <zy3d/adapters/PickHandlers.h>
#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Sphere.h>
#include <zylib/model/Line.h>
#include <zylib/ui/Object2d.h>

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/adapters/ObjectHandlers.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zy3d/adapters/Create3dVisitors.h>
#include <zy3d/adapters/QuickviewSelectionHandlers.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Transform.h>
#include <zylib/ui/StatusText.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/scan/PtReference.h>
#include <zylib/app/AppInterface.h>
#include <optional>
#include <set>
#include <zylib/exec/Job.h>
#include <zy3d/adapters/_3SkySphere.h>
#include <zy3d/adapters/ExportHelper.h>
#include <zylib/app/ExportSettings.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/ScanPicture.h>
#include <QFile>
#include <QListWidget>
#include <zylib/ui/DlgSelectionList.h>
#include <zylib/model/SelectionList.h>
#include <QRegularExpression>
#include <view3d/View3dCommand_Display.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/ViewParam.h>
#include <zy3d/_3Mesh.h>
#include <zy3d/adapters/MeshAdapter.h>
#include <zy3d/adapters/Merged_mesh.h>
#include <zy3d/adapters/_3DlgTextureTool.h>
#include <zylib/model/_3MeshFit.h>
#include <zylib/model/TextureSettings.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/ui/ProgressBar.h>
#include <QComboBox>
#include <QProgressDialog>

#include <QApplication>
#include <QCheckBox>
#include <zylib/ui/DlgLayerManager.h>
#include <zylib/ui/VisibilityManager.h>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTableWidget>
#include <QTest>
#include <QLabel>
#include <QMenu>
#include <QWheelEvent>
#include <QWindow>
#include <QTimer>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tests/GlFrameSuite.h>
#include <zytest/EventLoopWait.h>
#include <zytest/ModalDialog.h>
#include <zylib/ui/DlgObjectProperties.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <functional>
#include <map>
#include <utility>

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

class App3dViewTest : public suiteapp::GlFrameSuite {
protected:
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

    // "Shown" under the root, holding "Inner": a shown object and its frame.
    std::pair<SmartPtr<Folder>, SmartPtr<Folder>> addNestedFolders()
    {
        SmartPtr<Folder> folder(new Folder(String(u"Shown")));
        SmartPtr<Folder> inner(new Folder(String(u"Inner")));
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(folder.get());
        folder->addChild(inner.get());
        return {folder, inner};
    }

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

// ---- display objects, status texts, view-opening commands

namespace {

// A scan of a small grid of points (red unless told) around (0, 0, 0) in its
// own frame.
SmartPtr<PtSetObject> makeGridScan(const char16_t *name, int side, double spacing, QColor colour = Qt::red)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(side, side, FieldXYZ | FieldColor);
    for (int c = 0; c < side; ++c)
        for (int r = 0; r < side; ++r) {
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = float((c - side / 2) * spacing), p[1] = float((r - side / 2) * spacing), p[2] = 0.5f;
            uint8_t *col = set->color(uint32_t(c)) + r * 3;
            col[0] = uint8_t(colour.red()), col[1] = uint8_t(colour.green()), col[2] = uint8_t(colour.blue());
        }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// Waits for the workspace's point loader and the user-interface queue.
bool pointsArrived(CApp3dView *view)
{
    return waitFor([&] { return !view->isLoadingPoints() && getDelayedOperations().pendingCount() == 0; });
}

std::shared_ptr<Z3::_3PointSet> nodeOf(CApp3dView *view, Object *obj)
{
    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
    return std::dynamic_pointer_cast<Z3::_3PointSet>(view->getOglViewer()->getRoot()->lookupMatchToObject(obj));
}

// Where the graph of `view` puts the point `local` of `obj` (its points
// arrived there): the node's placement about the graph's translation, which
// is kept in double, in the workspace's frame.
struct GraphPlacement {
    bool shown = false;           // `obj` has a cloud in the graph
    const void *frame = nullptr;  // the object the graph's translation places
    Z3::Vec3d translation, point;
};
GraphPlacement placedInGraph(CApp3dView *view, Object *obj, const Z3::Vec4d &local)
{
    GraphPlacement placed;
    const auto node = nodeOf(view, obj);
    if (!node || !node->cloud())
        return placed;
    placed.shown = true;
    Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
    const auto graph = view->getOglViewer()->getRoot();
    placed.frame = graph->getRefObject();
    placed.translation = graph->getParentTranslation();
    placed.point = (node->trafoToWorld() * local).head<3>() + placed.translation;
    return placed;
}

int countOf(const std::shared_ptr<Z3::_3Object> &parent, const char *cls)
{
    int n = 0;
    for (const auto &c : parent->children())
        n += std::strcmp(c->className(), cls) == 0;
    return n;
}

} // namespace

TEST_F(App3dViewTest, AddObjectFramesTheWorkspaceAndASecondObjectBuildsUnderTheSameFrame)
{
    CApp3dView *view = makeView();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W * 2, H * 2);
    RootObject *root = ctx->getRoot();
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    station->setTranslation(5, 0, 0);
    auto first = makeGridScan(u"First", 100, 0.01);
    {
        AllocMain lock(ctx.get());
        root->addChild(station.get());
        station->addChild(first.get());
    }
    view->addObject(SmartPtr<Object>(root));
    // addObject returns before the points are there; they arrive from the loader.
    ASSERT_TRUE(pointsArrived(view));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto graph = viewer->getRoot();
        EXPECT_EQ(graph->getRefObject(), root);
        // The three passes of an ordinary view, wired once.
        EXPECT_EQ(countOf(graph, "_3PostProcessStoreDepth"), 1);
        EXPECT_EQ(countOf(graph, "_3PostProcessMergeDepth"), 1);
        auto merge = view->mergeDepthPass();
        ASSERT_TRUE(merge && view->storeDepthPass() && view->fillGapsPass());
        EXPECT_EQ(view->fillGapsPass()->parent(), merge.get());
        EXPECT_EQ(merge->firstInput(), view->storeDepthPass());
        EXPECT_EQ(merge->secondInput(), view->fillGapsPass());
        EXPECT_TRUE(merge->copyToBackbuffer());
        EXPECT_FALSE(view->storeDepthPass()->copyToBackbuffer());
        EXPECT_FALSE(view->fillGapsPass()->copyToBackbuffer());
        std::vector<QString> names;
        for (size_t i = 0; i < graph->getNumViewPoints(); ++i)
            names.push_back(graph->getViewPoint(i).name);
        EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Origin"), QStringLiteral("Plova")}));
    }
    auto node = nodeOf(view, first.get());
    ASSERT_TRUE(node && node->cloud());
    EXPECT_EQ(node->cloud()->size(), 10000u);
    EXPECT_EQ(view->getObject(), root);
    EXPECT_TRUE(view->isShownInView(first.get()));
    // The framed scan fills the picture's middle.
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    int red = 0, middle = 0;
    for (int y = img.height() * 3 / 8; y < img.height() * 5 / 8; ++y)
        for (int x = img.width() * 3 / 8; x < img.width() * 5 / 8; ++x, ++middle)
            red += img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 60;
    EXPECT_GT(red, middle / 2);

    // A second object of the same workspace: same frame, no new passes.
    auto second = makeGridScan(u"Second", 4, 0.05);
    {
        AllocMain lock(ctx.get());
        station->addChild(second.get());
    }
    view->addObject(SmartPtr<Object>(second.get()));
    ASSERT_TRUE(pointsArrived(view));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto graph = viewer->getRoot();
        EXPECT_EQ(graph->getRefObject(), root);
        EXPECT_EQ(countOf(graph, "_3PostProcessStoreDepth"), 1);
        EXPECT_EQ(countOf(graph, "_3PostProcessMergeDepth"), 1);
    }
    auto secondNode = nodeOf(view, second.get());
    ASSERT_TRUE(secondNode && secondNode->cloud());
    EXPECT_NEAR(secondNode->trafoToWorld()(0, 3), 5.0, 1e-9);
}

// An open view follows the workspace without being asked: a scan added to
// it appears with its points and name, a scan moved is drawn and named where
// it now lies, and a scan deleted or moved out of the shown object leaves.
TEST_F(App3dViewTest, AnOpenViewFollowsScansAddedMovedAndRemoved)
{
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    RootObject *root = ctx->getRoot();
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    station->setTranslation(5, 0, 0);
    SmartPtr<Folder> shown(new Folder(String(u"Shown"))), other(new Folder(String(u"Other")));
    auto first = makeGridScan(u"First", 10, 0.01);
    {
        AllocMain lock(ctx.get());
        root->addChild(station.get());
        root->addChild(other.get());
        station->addChild(shown.get());
        shown->addChild(first.get());
    }
    view->addObject(SmartPtr<Object>(shown.get()));
    ASSERT_TRUE(pointsArrived(view));
    auto labelAt = [&](Object *scan) -> std::optional<Z3::Vec3d> {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        auto label = Z3::findScanLabel(*view->getOglViewer()->getRoot(), scan);
        return label ? std::optional(label->anchor()) : std::nullopt;
    };
    auto xOf = [&](Object *scan) {
        auto node = nodeOf(view, scan);
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        return node ? node->trafoToWorld()(0, 3) : -1.0;
    };
    ASSERT_TRUE(labelAt(first.get()));

    auto second = makeGridScan(u"Second", 4, 0.05);
    {
        AllocMain lock(ctx.get());
        shown->addChild(second.get(), Object::NotifyParent);
    }
    ASSERT_TRUE(waitFor([&] { return view->isShownInView(second.get()); }));
    ASSERT_TRUE(pointsArrived(view));
    auto node = nodeOf(view, second.get());
    ASSERT_TRUE(node && node->cloud());
    EXPECT_EQ(node->cloud()->size(), 16u);
    // The graph's frame is the station's (the shown folder's parent).
    EXPECT_NEAR(xOf(second.get()), 0.0, 1e-9);
    ASSERT_TRUE(labelAt(second.get()));

    Mat4d<double> moved = Mat4d<double>::identity();
    moved.m[12] = 2;
    {
        AllocMain lock(ctx.get());
        second->setTrafoOut(moved);
        second->noteModelChange();
    }
    ASSERT_TRUE(waitFor([&] { return std::fabs(xOf(second.get()) - 2.0) < 1e-9; })) << xOf(second.get());
    ASSERT_TRUE(labelAt(second.get()));
    EXPECT_NEAR(labelAt(second.get())->x(), 2.0, 1e-9);
    EXPECT_NEAR(xOf(first.get()), 0.0, 1e-9) << "the other scan stays";

    {
        AllocMain lock(ctx.get());
        second->remove();
        other->addChild(first.get(), Object::NotifyParent);
    }
    ASSERT_TRUE(waitFor([&] { return !view->isShownInView(second.get()) && !view->isShownInView(first.get()); }));
    EXPECT_FALSE(labelAt(second.get()));
    EXPECT_FALSE(labelAt(first.get()));
}

// The graph stands where its frame lies in the workspace and follows a move
// of the frame or of an object above it; a move elsewhere leaves it.
TEST_F(App3dViewTest, TheRootFollowsMovesOfTheFrameAndItsParents)
{
    CApp3dView *view = makeView();
    Z3::OglViewer *viewer = view->getOglViewer();
    RootObject *root = ctx->getRoot();
    SmartPtr<Transform> site(new Transform(String(u"Site"))), station(new Transform(String(u"Station"))),
        elsewhere(new Transform(String(u"Elsewhere")));
    site->setTranslation(100, 0, 0);
    station->setTranslation(5, 0, 0);
    auto scan = makeGridScan(u"Scan", 4, 0.05);
    {
        AllocMain lock(ctx.get());
        root->addChild(site.get());
        root->addChild(elsewhere.get());
        site->addChild(station.get());
        station->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(scan.get()));
    auto translationX = [&] {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        return viewer->getRoot()->getParentTranslation().x();
    };
    EXPECT_DOUBLE_EQ(translationX(), 105.0);
    const struct Step {
        Transform *moved;
        double x;
        double expected;
    } steps[] = {{station.get(), 7, 107.0}, {site.get(), 200, 207.0}, {elsewhere.get(), 50, 207.0}};
    for (const Step &st : steps) {
        {
            AllocMain lock(ctx.get());
            st.moved->setTranslation(st.x, 0, 0);
            st.moved->postNotice(AttrStrings::TrafoChanged);
        }
        getDelayedOperations().processQueue();
        EXPECT_TRUE(waitFor([&] { return translationX() == st.expected; }))
            << st.moved->getName().toQString().toStdString() << ": " << translationX();
    }
}

TEST_F(App3dViewTest, FarFromTheOriginPointsKeepMillimetrePlacement)
{
    CApp3dView *view = makeView();
    SmartPtr<Transform> site(new Transform(String(u"Site")));
    site->setTranslation(1e6, -2e6, 350.25);
    auto scan = makeGridScan(u"Far", 3, 0.001);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(site.get());
        site->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(scan.get()));
    ASSERT_TRUE(pointsArrived(view));
    // The grid's corner point (-1 mm, -1 mm) lands within a tenth of a millimetre.
    const GraphPlacement placed = placedInGraph(view, scan.get(), Z3::Vec4d(-0.001, -0.001, 0, 1));
    ASSERT_TRUE(placed.shown);
    EXPECT_EQ(placed.frame, site.get()); // the scan's parent
    EXPECT_EQ(placed.translation, Z3::Vec3d(1e6, -2e6, 350.25));
    EXPECT_NEAR(placed.point.x(), 1e6 - 0.001, 1e-4);
    EXPECT_NEAR(placed.point.y(), -2e6 - 0.001, 1e-4);
    EXPECT_NEAR(placed.point.z(), 350.25, 1e-4);
    // The status shows the camera's workspace position, not the graph's.
    EXPECT_EQ(view->getViewerName(), String(u"Far"));
}

// An imported survey cloud carries its map-grid origin in its own placement
// (its points small numbers about it): the graph keeps that placement in
// double, so its points land where they are to a tenth of a millimetre.
TEST_F(App3dViewTest, AScanPlacedAtItsMapGridOriginKeepsMillimetrePlacement)
{
    CApp3dView *view = makeView();
    auto scan = makeGridScan(u"Grid", 3, 0.001);
    Mat4d<double> origin = Mat4d<double>::identity();
    origin.m[12] = 512000;
    origin.m[13] = 5403000;
    {
        AllocMain lock(ctx.get());
        scan->setTrafoOut(origin);
        ctx->getRoot()->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(scan.get()));
    ASSERT_TRUE(pointsArrived(view));
    const GraphPlacement placed = placedInGraph(view, scan.get(), Z3::Vec4d(-0.001, -0.001, 0, 1));
    ASSERT_TRUE(placed.shown);
    EXPECT_NEAR(placed.point.x(), 512000 - 0.001, 1e-4);
    EXPECT_NEAR(placed.point.y(), 5403000 - 0.001, 1e-4);
    EXPECT_NEAR(placed.point.z(), 0, 1e-4);
}

TEST_F(App3dViewTest, ViewsOfOtherRolesHaveNoPassesAndPlanViewsArePrefixed)
{
    struct Case {
        int role;
        const char16_t *name;
    } cases[] = {{BaseWindowDef::RoleQuickView, u"Scan"}, {BaseWindowDef::RoleLayout, u"Layout Scan"},
                 {BaseWindowDef::RoleCorrespondence, u"Correspondence View Scan"}};
    for (const Case &c : cases) {
        CApp3dView *view = makeView(c.role);
        auto scan = makeGridScan(u"Scan", 2, 1.0);
        {
            AllocMain lock(ctx.get());
            ctx->getRoot()->addChild(scan.get());
        }
        view->addObject(SmartPtr<Object>(scan.get()));
        ASSERT_TRUE(pointsArrived(view));
        EXPECT_FALSE(view->storeDepthPass() || view->fillGapsPass() || view->mergeDepthPass()) << c.role;
        EXPECT_EQ(view->getViewerName(), String(c.name));
        auto node = nodeOf(view, scan.get());
        ASSERT_TRUE(node && node->cloud()) << c.role;
        // The correspondence view shows its scans without the octree list.
        EXPECT_EQ(std::strcmp(node->parent()->className(), "_3OctreeVis") == 0,
                  c.role != BaseWindowDef::RoleCorrespondence);
    }
}

TEST_F(App3dViewTest, RemovingTheShownObjectClosesTheViewAlsoFromAWorkerThread)
{
    for (bool fromWorker : {false, true}) {
        CApp3dView *view = makeView();
        const auto shown = addNestedFolders();
        const SmartPtr<Folder> folder = shown.first, inner = shown.second;
        view->addObject(SmartPtr<Object>(inner.get()));
        // Asked for before another addObject: that drops it again.
        view->setCloseOnEmpty(true);
        view->addObject(SmartPtr<Object>(inner.get()));
        EXPECT_FALSE(view->hasCloseOnEmptyObserver());
        view->setCloseOnEmpty(true);
        ASSERT_TRUE(view->hasCloseOnEmptyObserver());
        ASSERT_EQ(view->getObject(), folder.get()); // the frame: the object's parent
        auto remove = [&] {
            AllocMain lock(ctx.get());
            folder->remove();
        };
        if (fromWorker)
            std::thread(remove).join();
        else
            remove();
        ASSERT_TRUE(waitFor([&] { return !view->getWindow(); })) << fromWorker;
    }
}

TEST_F(App3dViewTest, ALateCloseNoticeForAClosedViewDoesNothing)
{
    CApp3dView *view = makeView();
    const auto shown = addNestedFolders();
    const SmartPtr<Folder> folder = shown.first, inner = shown.second;
    view->addObject(SmartPtr<Object>(inner.get()));
    view->setCloseOnEmpty(true);
    ASSERT_EQ(view->getObject(), folder.get());
    // The notice is queued on the worker, then the view goes before it runs.
    std::thread([&] {
        AllocMain lock(ctx.get());
        folder->remove();
    }).join();
    view->destroyWindow();
    ASSERT_TRUE(waitFor([&] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_FALSE(view->getWindow());
}

TEST_F(App3dViewTest, OnlyTheActiveViewWritesTheStatusBar)
{
    CApp3dView *a = makeView();
    CApp3dView *b = makeView();
    frame->switchViewerKind(BaseWindowDef::Role3d, frame->m_currentViewerKind);
    frame->m_currentViewerKind = BaseWindowDef::Role3d;
    CMFCStatusBarZY *bar = frame->statusBarZY();
    const int view = frame->getStatusBarIndex(1), detail = frame->getStatusBarIndex(4);
    ASSERT_GE(view, 0);
    bar->SetPaneText(view, QStringLiteral("untouched"));
    // b is neither first in the viewer list nor the active document viewer.
    ASSERT_EQ(BaseViewer::viewerList().front(), a);
    b->updateState(QPoint());
    EXPECT_EQ(bar->GetPaneText(view), QStringLiteral("untouched"));
    a->updateState(QPoint());
    EXPECT_TRUE(bar->GetPaneText(view).startsWith(QStringLiteral("View: "))) << bar->GetPaneText(view).toStdString();
    EXPECT_TRUE(bar->GetPaneText(detail).startsWith(QStringLiteral("Detail: "))) << bar->GetPaneText(detail).toStdString();
}

TEST_F(App3dViewTest, PlovaView3dAnswersWhatView3dCreateAnswersAfterTheReset)
{
    Command *open = UIDispatcher::the().getCommand(String(u"Plova:View3d"));
    Command *create = UIDispatcher::the().getCommand(String(u"View3d:Create"));
    ASSERT_TRUE(open && create);
    EXPECT_EQ(UIDispatcher::the().getGlobalID(open), UIDispatcher::the().getGlobalID(getResourceModule(), 45058));
    // Whatever the caller selected: the forwarding resets the workspace's state.
    SmartPtr<Folder> folder(new Folder(String(u"Selected")));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(folder.get());
    }
    SmartPtr<StateContext> caller(new StateContext(ctx.get()));
    caller->setSelectedObjects({SmartPtr<Object>(folder.get())});
    const Evaluation forwarded = open->evaluated(caller.get());
    SmartPtr<StateContext> reset(new StateContext(ctx.get()));
    const Evaluation direct = create->evaluated(reset.get());
    EXPECT_EQ(forwarded.accessibility, direct.accessibility);
    EXPECT_EQ(forwarded.switchability, direct.switchability);
    EXPECT_EQ(forwarded.accessibility, Enabled);
    // "Plova:Preview3d" needs a scan: after the reset there is none.
    EXPECT_EQ(UIDispatcher::the().getCommand(String(u"Plova:Preview3d"))->evaluated(caller.get()).accessibility,
              Disabled);

    SmartPtr<BaseNode> made = open->execute(caller.get());
    auto *view = classCast<CApp3dView>(made.get());
    ASSERT_TRUE(view);
    views.emplace_back(view);
    EXPECT_EQ(view->getObject(), ctx->getRoot()); // the whole workspace, not the selection

    // Names without ':' and commands of other view kinds forward the same way.
    int calls = 0;
    FunctionCommand webCreate(String(u"ProbeWeb:Create"), [&](StateContext *s) {
        ++calls;
        EXPECT_EQ(s, ctx->getStateContext());
        return SmartPtr<BaseNode>();
    });
    FunctionCommand plainCreate(String(u"Plain:Create"), [&](StateContext *) { return SmartPtr<BaseNode>(); },
                                [](StateContext *) { return Evaluation{Disabled, NoMark}; });
    Commands::PlovaCommand_View3d web(String(u"Plova:ProbeWeb"), nullptr);
    Commands::PlovaCommand_View3d plain(String(u"Plain"), nullptr);
    Commands::PlovaCommand_View3d missing(String(u"Plova:Nothing"), nullptr);
    EXPECT_EQ(web.getCreateCommand(), &webCreate);
    EXPECT_EQ(plain.getCreateCommand(), &plainCreate);
    EXPECT_EQ(plain.evaluated(caller.get()).accessibility, Disabled);
    EXPECT_EQ(missing.evaluated(caller.get()).accessibility, NotAvailable);
    web.execute(caller.get());
    EXPECT_EQ(calls, 1);
}

// A view of a colourful synthetic scan in the main window, its status bar
// written: the picture of docs/views.md (saved to the binary folder).
TEST_F(App3dViewTest, ScreenshotOfAViewWithItsStatusBar)
{
    frame->resize(900, 600);
    auto *host = new QWidget;
    frame->paneToTabbedDocument(host);
    SmartPtr<CApp3dView> view;
    ASSERT_EQ(createApp3dView(host, nullptr, BaseWindowDef::Role3d, &view), 0);
    views.push_back(view);
    view->getOglViewer()->setAnimationTime(0);
    const uint32_t cols = 720, rows = 300;
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan000")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(cols, rows, FieldXYZ | FieldColor);
    for (uint32_t c = 0; c < cols; ++c)
        for (uint32_t r = 0; r < rows; ++r) {
            const double hz = 2 * M_PI * c / cols, v = M_PI * (0.15 + 0.7 * r / rows);
            const double d = 6.0 + 1.5 * std::sin(4 * hz) * std::sin(2 * v);
            float *p = set->xyz(c) + r * 3;
            p[0] = float(d * std::sin(v) * std::cos(hz)), p[1] = float(d * std::sin(v) * std::sin(hz));
            p[2] = float(d * std::cos(v));
            uint8_t *rgb = set->color(c) + r * 3;
            rgb[0] = uint8_t(60 + 195 * c / cols), rgb[1] = uint8_t(90 + 160 * r / rows), rgb[2] = 160;
        }
    set->validateData(true);
    data->setPointSet(set);
    {
        AllocMain lock(ctx.get());
        findScansFolder(*ctx->getRoot(), true)->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view.get()));
    {
        // Seen from above at an angle, so the shell reads as a room.
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        auto cam = view->getOglViewer()->getRoot()->getCamera();
        cam->setCamDir(Z3::Vec3d(1, 1, -0.8).normalized(), Z3::Vec3d(0, 0, 1));
        cam->fitToBox(view->getOglViewer()->getRoot()->getTotalBBox());
    }
    view->redraw();
    QImage img;
    ASSERT_TRUE(view->getOglViewer()->grabFrame(img, 60000));
    giveFocus(view.get());
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    view->updateState(QPoint());
    CMFCStatusBarZY *bar = frame->statusBarZY();
    EXPECT_TRUE(bar->GetPaneText(frame->getStatusBarIndex(3)).startsWith(QStringLiteral("Loading Done")));
    EXPECT_TRUE(bar->GetPaneText(frame->getStatusBarIndex(5)).startsWith(QStringLiteral("Pts:")));
    EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + "/zyplova-3d-view.png"));
}

// ---- view points

TEST_F(App3dViewTest, ViewPointCommandsStepWithWrapAroundAndMarkTheActiveOne)
{
    CApp3dView *view = makeView();
    auto root = view->getOglViewer()->getRoot();
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    auto cmd = [](const char16_t *name) { return UIDispatcher::the().getCommand(String(name)); };
    Command *next = cmd(u"View3d:NextViewpoint"), *prev = cmd(u"View3d:PrevViewpoint");
    ASSERT_TRUE(next && prev && cmd(u"View3d:SetViewpoint#19"));
    // A view without view points: stepping is disabled, not missing.
    EXPECT_EQ(next->evaluated(state.get()).accessibility, Disabled);
    EXPECT_EQ(cmd(u"View3d:ManageViewpoints")->evaluated(state.get()).accessibility, Disabled);
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        for (const char *n : {"A", "B", "C"})
            root->addViewPoint(QString::fromLatin1(n));
        root->activateViewPoint(size_t(1));
    }
    EXPECT_EQ(cmd(u"View3d:SetViewpoint#3")->evaluated(state.get()).accessibility, NotAvailable);
    const Evaluation second = cmd(u"View3d:SetViewpoint#1")->evaluated(state.get());
    EXPECT_EQ(second.accessibility, Enabled);
    EXPECT_EQ(second.switchability, RadioOn);
    EXPECT_EQ(cmd(u"View3d:SetViewpoint#0")->evaluated(state.get()).switchability, RadioOff);
    // F2 from the second: third, then first; Shift+F2 from the first: third.
    struct Step {
        Command *command;
        long active;
    } steps[] = {{next, 2}, {next, 0}, {prev, 2}, {prev, 1}};
    for (const Step &s : steps) {
        ASSERT_TRUE(s.command->evaluateAndExecute(state.get()));
        EXPECT_EQ(root->getActiveViewPointIndex(), s.active);
    }
    EXPECT_TRUE(StatusText::current().toQString().startsWith(QStringLiteral("Activated view point: B")));
    EXPECT_EQ(next->evaluated(state.get()).switchability, NoMark);
    // The unsigned stepping rules, none active included.
    const uint32_t none = Commands::View3dCommand_SetViewpoint::None;
    EXPECT_EQ(Commands::View3dCommand_SetViewpoint::nextIndex(none, 3), 0u);
    EXPECT_EQ(Commands::View3dCommand_SetViewpoint::prevIndex(0, 0), none);
}

TEST_F(App3dViewTest, ViewPointDialogsNameRenameAndReselectAfterDelete)
{
    auto root = Z3::_3Root::create();
    for (const char *n : {"A", "B", "C"})
        root->addViewPoint(QString::fromLatin1(n));
    SmartPtr<DlgManageViewPoints> dlg(new DlgManageViewPoints(
        nullptr, DlgTemplate{DlgManageViewPoints::Class()->getName(), 0}, getResourceModule()));
    ASSERT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    dlg->setRoot(root);
    dlg->ensureWindowCreated();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Manage View Points"));
    EXPECT_EQ(dlg->selectedRow(), 0);
    // Rename through the "New View Point" road, answered by the user below.
    dlg->askName = [&](String &name) {
        SmartPtr<DlgCreateViewPoint> ask(new DlgCreateViewPoint(
            dlg.get(), DlgTemplate{DlgCreateViewPoint::Class()->getName(), 0}, getResourceModule()));
        ask->setName(name);
        QTimer::singleShot(0, ask.get(), [&] {
            auto *edit = ask->item<QLineEdit>(DlgCreateViewPoint::IdName);
            edit->clear();
            QTest::keyClicks(edit, QStringLiteral("Entrance"));
            ask->item<QPushButton>(1)->click();
        });
        if (ask->DoModal() != 1)
            return false;
        name = ask->getName();
        return true;
    };
    dlg->item<QPushButton>(DlgManageViewPoints::IdRename)->click();
    EXPECT_EQ(root->getViewPoint(0).name, QStringLiteral("Entrance"));
    auto *list = dlg->item<QTableWidget>(DlgManageViewPoints::IdList);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("Entrance"));
    // Deleting the last selects the one before it; deleting the first keeps the first.
    list->selectRow(2);
    dlg->item<QPushButton>(DlgManageViewPoints::IdDelete)->click();
    EXPECT_EQ(root->getNumViewPoints(), 2u);
    EXPECT_EQ(dlg->selectedRow(), 1);
    list->selectRow(0);
    dlg->item<QPushButton>(DlgManageViewPoints::IdDelete)->click();
    EXPECT_EQ(dlg->selectedRow(), 0);
    EXPECT_EQ(root->getViewPoint(0).name, QStringLiteral("B"));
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

// ---- quick view, picking, display commands, printing and exports

namespace {

// A scan of `cols` x `rows` points at distance 5 from the scanner: columns
// turn from `phi0` to `phi1` about Z, rows run from 45 to 135 degrees from
// the zenith; the left half of the columns red, the right half green.
SmartPtr<PtSetObject> makeDomeScan(const char *name, double phi0, double phi1, int cols = 200, int rows = 120)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(uint32_t(cols), uint32_t(rows), FieldXYZ | FieldColor);
    set->colStartAngle = phi0;
    set->colEndAngle = phi1;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const double phi = phi0 + (phi1 - phi0) * c / cols;
            const double theta = M_PI / 4 + (M_PI / 2) * r / rows;
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = float(5 * std::cos(phi) * std::sin(theta));
            p[1] = float(5 * std::sin(phi) * std::sin(theta));
            p[2] = float(5 * std::cos(theta));
            uint8_t *rgb = set->color(uint32_t(c)) + r * 3;
            rgb[0] = c < cols / 2 ? 255 : 0, rgb[1] = c < cols / 2 ? 0 : 255, rgb[2] = 0;
        }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// The strongest colour in the 3 x 3 pixels about (x, y): points may leave
// a pixel between them.
QColor strongestAround(const QImage &img, int x, int y)
{
    QColor best(0, 0, 0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = img.pixelColor(x + dx, y + dy);
            if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                best = c;
        }
    return best;
}

Command *command(const char16_t *name)
{
    return UIDispatcher::the().getCommand(String(name));
}

} // namespace

TEST(App3dViewRules, WindowRectanglesPanoramasAndPrintFigures)
{
    // A projected point (10.5, 20.25) in a view 400 pixels high.
    const QRect r = CApp3dView::windowRectOfPoint(10.5, 20.25, 400);
    EXPECT_EQ(r.left(), 10);
    EXPECT_EQ(r.top(), 379);
    EXPECT_EQ(r.right(), 11);
    EXPECT_EQ(r.bottom(), 380);

    struct Pano {
        double start, range;
        bool full;
    } panos[] = {{0.02, 2 * M_PI, false}, {0, 2 * M_PI, true}, {0, 6.273185307179586, false},
                 {0.009999999776482582, 6.273185307403104, true}, {0, M_PI, false}};
    for (const Pano &p : panos)
        EXPECT_EQ(CApp3dView::isFullPanorama(p.start, p.range), p.full) << p.start << " " << p.range;

    struct Target {
        QSize client, printable;
        bool preview;
        QSize expected;
    } targets[] = {{{800, 400}, {4000, 3000}, false, {2048, 1024}},
                   {{800, 400}, {4000, 3000}, true, {800, 400}},
                   {{400, 800}, {1000, 4000}, false, {1000, 2000}},
                   {{300, 300}, {1000, 500}, false, {500, 500}},
                   // no width: nothing to keep the aspect of, no division
                   {{0, 300}, {1000, 500}, false, {0, 300}}};
    for (const Target &t : targets)
        EXPECT_EQ(CApp3dView::printTargetSize(t.client, t.printable, t.preview), t.expected);

    EXPECT_EQ(CApp3dView::printPointsText(1234567), QStringLiteral("Pts:   1M"));
    EXPECT_EQ(CApp3dView::printPointsText(1000), QStringLiteral("Pts: 1000 "));
    EXPECT_EQ(CApp3dView::printPointsText(1500), QStringLiteral("Pts:   2K"));

    // The page: fitted with a text band above and below; nothing to fit
    // gives an empty page.
    const CApp3dView::PrintLayout page = CApp3dView::printPageLayout({1000, 1000}, {200, 100}, 50);
    EXPECT_EQ(page.image, QRect(100, 300, 800, 400));
    EXPECT_EQ(page.headerY, 250);
    EXPECT_TRUE(CApp3dView::printPageLayout({1000, 1000}, {0, 100}, 50).image.isEmpty());
    EXPECT_TRUE(CApp3dView::printPageLayout({0, 0}, {200, 100}, 50).image.isEmpty());
    EXPECT_TRUE(CApp3dView::printPageLayout({1000, 1000}, {200, 100}, 600).image.isEmpty());
}

TEST(App3dViewRules, PointTogglesStoreOnlyZeroOrOne)
{
    using T = Commands::View3dCommand_PointToggle;
    struct Case {
        T::Member member;
        T::Settings before;
        bool on;
        T::Settings after;
    } cases[] = {
        {T::PointSizeAdjustment, {0, 0, 0}, false, {1, 0, 0}},
        {T::PointSizeAdjustment, {1, 0, 0}, true, {0, 0, 0}},
        {T::PointSizeAdjustment, {0xF6, 0, 0}, false, {1, 0, 0}},
        {T::PointSizeAdjustment, {0xF7, 0, 0}, true, {0, 0, 0}},
        {T::Tomograph, {0, 0, 0}, false, {0, 1, 0}},
        {T::Tomograph, {0, 1, 0}, true, {0, 0, 0}},
        // a stored 2 switches off, never to -1
        {T::Tomograph, {0, 2, 0}, true, {0, 0, 0}},
        {T::Tomograph, {0, -1, 0}, true, {0, 0, 0}},
        {T::ViewPartOptimization, {5, 1, 0}, false, {5, 1, 1}},
        {T::ViewPartOptimization, {5, 1, 7}, true, {5, 1, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(T::isOn(c.before, c.member), c.on);
        EXPECT_EQ(T::toggled(c.before, c.member), c.after) << int(c.member);
    }
}

TEST_F(App3dViewTest, DisplayCommandsFollowTheActiveViewAndItsRole)
{
    CApp3dView *view = makeView();
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    Command *size = command(u"View3d:TogglePointSizeAdjustment"), *tomo = command(u"View3d:ToggleTomograph");
    Command *all = command(u"View3d:VisibleAll"), *zoom = command(u"View3d:ZoomToObject");
    ASSERT_TRUE(size && tomo && all && zoom && command(u"View3d:ToggleViewPartOptimization"));

    // Executed twice: on, off; only the member's 0 or 1 is stored.
    Evaluation e = tomo->evaluated(state.get());
    EXPECT_EQ(e.accessibility, Enabled);
    EXPECT_EQ(e.switchability, CheckOff);
    ASSERT_TRUE(tomo->evaluateAndExecute(state.get()));
    EXPECT_EQ(view->getOglViewer()->getScanPointSettings().tomograph, 1);
    EXPECT_EQ(tomo->evaluated(state.get()).switchability, CheckOn);
    ASSERT_TRUE(tomo->evaluateAndExecute(state.get()));
    EXPECT_EQ(view->getOglViewer()->getScanPointSettings().tomograph, 0);

    // Hidden nodes come back; the zoom needs a selected object shown here.
    auto scan = makeScan(Vec3r(1, 1, 0), Vec3r(4, 3, 1));
    auto node = Z3::makePointSetNode(*scan);
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        node->setVisible(false);
        view->getOglViewer()->getRoot()->addChild(node);
    }
    EXPECT_EQ(all->evaluated(state.get()).accessibility, Enabled);
    ASSERT_TRUE(all->evaluateAndExecute(state.get()));
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(zoom->evaluated(state.get()).accessibility, Disabled);
    SmartPtr<PtSetObject> other = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 1));
    state->setSelectedObjects({SmartPtr<Object>(other.get())});
    EXPECT_EQ(zoom->evaluated(state.get()).accessibility, Disabled);
    state->setSelectedObjects({SmartPtr<Object>(scan.get())});
    EXPECT_EQ(zoom->evaluated(state.get()).accessibility, Enabled);
    ASSERT_TRUE(zoom->evaluateAndExecute(state.get()));
    // The camera now looks at the scan's box.
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        auto cam = view->getOglViewer()->getRoot()->getCamera();
        const Z3::Vec3d toBox = (Z3::Vec3d(2.5, 2, 0.5) - cam->getCamPos()).normalized();
        EXPECT_GT(toBox.dot(cam->extractCamDir()), 0.99);
    }

    // Availability by role: the quick view disables the toggles and the
    // zoom is not offered there; the overview map offers none of them.
    struct Row {
        int role;
        int toggle, visibleAll, zoomToObject;
    } rows[] = {{BaseWindowDef::RoleQuickView, Disabled, Enabled, NotAvailable},
                {BaseWindowDef::RoleOverviewMap, Disabled, NotAvailable, NotAvailable},
                {BaseWindowDef::RoleLayout, Enabled, Enabled, Enabled}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.role);
        view->setViewerRole(row.role);
        EXPECT_EQ(size->evaluated(state.get()).accessibility, row.toggle);
        EXPECT_EQ(all->evaluated(state.get()).accessibility, row.visibleAll);
        EXPECT_EQ(zoom->evaluated(state.get()).accessibility, row.zoomToObject);
    }
    view->setViewerRole(BaseWindowDef::Role3d);
    // A state context of another model: shown but disabled.
    SmartPtr<StateContext> foreign(new StateContext(nullptr));
    foreign->setViewers(view, view);
    EXPECT_EQ(size->evaluated(foreign.get()).accessibility, Disabled);
}

TEST_F(App3dViewTest, AddSelectedPointsShowsTheWorkspaceSelectionWhereItsScanLies)
{
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    station->setTranslation(5, 0, 0);
    auto scan = makeGridScan(u"Grid", 20, 0.1, QColor(0, 255, 0));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(station.get());
        station->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    Command *add = command(u"View3d:AddSelectedPoints");
    ASSERT_TRUE(add);
    CApp3dView *view = makeView();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W * 2, H * 2);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    EXPECT_EQ(add->evaluated(state.get()).accessibility, Disabled) << "no point selection yet";

    // Columns 2..5, rows 3..7 of the grid: 20 cells, all measured.
    SmartPtr<PtSelectionBase> rect(new RectSelection(scan->getScanDataInterf(), 2, 3, 6, 8));
    ASSERT_EQ(AppInterface::the()->select(rect), 0);
    auto *scanView = dynamic_cast<Base2dViewer *>(theApp().openView2d(scan));
    ASSERT_NE(scanView, nullptr);
    struct Row {
        const char *what;
        BaseViewer *viewer;
        int role;
        int accessibility;
    } rows[] = {{"a 3-D view", view, BaseWindowDef::Role3d, Enabled},
                {"a quick view", view, BaseWindowDef::RoleQuickView, Disabled},
                {"a scan view", scanView, -1, NotAvailable},
                {"no view", nullptr, -1, NotAvailable}};
    for (const Row &row : rows) {
        if (row.role >= 0)
            view->setViewerRole(row.role);
        SmartPtr<StateContext> s(new StateContext(ctx.get()));
        if (row.viewer)
            s->setViewers(row.viewer, row.viewer);
        EXPECT_EQ(add->evaluated(s.get()).accessibility, row.accessibility) << row.what;
    }
    view->setViewerRole(BaseWindowDef::Role3d);

    // Executed in the empty view: the reference is shown alone, where the
    // scan lies, and the camera frames it.
    SmartPtr<BaseNode> made;
    ASSERT_TRUE(add->evaluateAndExecute(state.get(), &made));
    auto *reference = dynamic_cast<PtReference *>(made.get());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->getSelectionData(), rect.get());
    auto node = nodeOf(view, reference);
    ASSERT_TRUE(node && node->cloud());
    std::set<uint64_t> cells;
    for (uint64_t i = 0; i < node->cloud()->size(); ++i)
        cells.insert(node->cloud()->sourceIndex(i));
    std::set<uint64_t> expected;
    for (int c = 2; c < 6; ++c)
        for (int r = 3; r < 8; ++r)
            expected.insert(uint64_t(c * 20 + r));
    EXPECT_EQ(cells, expected);
    EXPECT_FALSE(nodeOf(view, scan.get())) << "only the selection, not the whole scan";
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        EXPECT_NEAR(node->trafoToWorld()(0, 3), 0.0, 1e-9) << "the frame is the scan's station";
        EXPECT_EQ(viewer->getRoot()->getRefObject(), station.get());
    }
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    const uint32_t t = Z3::_3SkySphere::tint(Z3::packRgba(0, 255, 0));
    const int tr = int(t & 255), tg = int((t >> 8) & 255), tb = int((t >> 16) & 255);
    int shown = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            shown += std::abs(c.red() - tr) < 8 && std::abs(c.green() - tg) < 8 && std::abs(c.blue() - tb) < 8;
        }
    EXPECT_GT(shown, 20) << "the selected points, tinted";

    // In the quick view the command is off and showing a reference adds nothing.
    CApp3dView *quick = makeView(BaseWindowDef::RoleQuickView);
    quick->showReference(SmartPtr<Object>(reference));
    EXPECT_FALSE(nodeOf(quick, reference));
}

// The application's 3-D view factory given a point reference (a selection
// of a scan's points): the layouter shows it as a reference, only the
// selected points, with the scan-point size adjusted, and the workspace
// stays unmodified.
TEST_F(App3dViewTest, View3dOfAPointReferenceShowsOnlyTheSelectedPoints)
{
    auto scan = makeGridScan(u"Grid", 20, 0.1, QColor(0, 255, 0));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->setModified(false);
    }
    SmartPtr<PtSelectionBase> rect(new RectSelection(scan->getScanDataInterf(), 4, 5, 7, 7));
    SmartPtr<PtReference> reference(new PtReference);
    reference->init(0, nullptr);
    reference->setSelectionData(rect.get());

    auto *view = dynamic_cast<CApp3dView *>(
        theApp().createView3d(SmartPtr<Object>(reference.get()), SmartPtr<Object>(reference.get())));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewerRole(), BaseWindowDef::Role3d);
    EXPECT_EQ(view->getObject(), reference.get());
    auto node = nodeOf(view, reference.get());
    ASSERT_TRUE(node && node->cloud());
    std::set<uint64_t> cells;
    for (uint64_t i = 0; i < node->cloud()->size(); ++i)
        cells.insert(node->cloud()->sourceIndex(i));
    std::set<uint64_t> expected;
    for (int c = 4; c < 7; ++c)
        for (int r = 5; r < 7; ++r)
            expected.insert(uint64_t(c * 20 + r));
    EXPECT_EQ(cells, expected);
    EXPECT_FALSE(nodeOf(view, scan.get())) << "the reference, not its whole scan";
    EXPECT_EQ(Z3::_3Models::theContext()->getScanPointSettings(view->getOglViewer()).flags & 1u, 1u);
    AllocMain lock(ctx.get());
    EXPECT_FALSE(ctx->isModified());
}

TEST_F(App3dViewTest, PickingFindsTheFrontObjectOrEveryObjectInTheQuickView)
{
    CApp3dView *view = makeView();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    // Two scans on the line of sight through the middle pixel, one nearer.
    auto nearScan = makeScan(Vec3r(0.5, -0.5, 10), Vec3r(20, 20, 10));
    auto farScan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(-20, -20, 0));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto root = viewer->getRoot();
        root->setPerspective(false);
        auto cam = root->getCamera();
        static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(H);
        cam->setCamPos(Z3::Vec3d(0, 0, 100));
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        root->addChild(Z3::makePointSetNode(*nearScan));
        root->addChild(Z3::makePointSetNode(*farScan));
    }
    view->redraw();
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    const QPoint middle(32, 24);
    std::vector<Object *> front = view->inqObjectsAt(middle);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_EQ(front[0], nearScan.get());
    view->setViewerRole(BaseWindowDef::RoleQuickView);
    std::vector<Object *> every = view->inqObjectsAt(middle);
    ASSERT_EQ(every.size(), 2u);
    EXPECT_EQ(every[0], nearScan.get());
    EXPECT_EQ(every[1], farScan.get());
    EXPECT_TRUE(view->inqObjectsAt(QPoint(2, 2)).empty());
    view->setViewerRole(BaseWindowDef::Role3d);

    // The window rectangle holds the projected points (one unit a pixel:
    // (0.5, -0.5) is the middle pixel, (20, 20) 20 pixels right and up).
    QRect rect;
    ASSERT_TRUE(view->inqViewRectOf(nearScan.get(), rect));
    EXPECT_LE(rect.left(), 32);
    EXPECT_GE(rect.right(), 51);
    EXPECT_LE(rect.top(), 4);
    EXPECT_GE(rect.bottom(), 24);
    SmartPtr<PtSetObject> absent = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 1));
    EXPECT_FALSE(view->inqViewRectOf(absent.get(), rect));

    // Locate: a fit brings the whole far scan into view; the rotation
    // centre mode only moves the centre; a quick view's navigation turns.
    EXPECT_TRUE(view->locate({farScan.get()}, 0));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto cam = viewer->getRoot()->getCamera();
        EXPECT_GT((Z3::Vec3d(-9.75, -10.25, 0) - cam->getCamPos()).normalized().dot(cam->extractCamDir()), 0.99);
    }
    view->locateObject(nearScan.get(), CApp3dView::LocateRotationCenter);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        EXPECT_TRUE(viewer->getRoot()->getCamera()->getRotCenter().isApprox(Z3::Vec3d(10.25, 9.75, 10)));
    }
    auto nav = std::make_shared<Z3::CameraExaminingHandler>();
    nav->setQuickViewHandler(true);
    view->pushInputMode(nav);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getRoot()->getCamera()->setCamPos(Z3::Vec3d(0, -30, 5));
    }
    // Both boxes together centre on (0, 0, 5).
    view->locateObjects({farScan.get(), nearScan.get()}, CApp3dView::LocateFit);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto cam = viewer->getRoot()->getCamera();
        EXPECT_TRUE(cam->getCamPos().isApprox(Z3::Vec3d(0, -30, 5)));
        EXPECT_GT(Z3::Vec3d(0, 1, 0).dot(cam->extractCamDir()), 0.999);
    }
}

TEST_F(App3dViewTest, QuickViewShowsTheScanAroundTheCameraTurnedToItsMiddle)
{
    SmartPtr<CApp3dView> keep(makeView(BaseWindowDef::RoleQuickView));
    CApp3dView *view = keep.get();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    auto scan = makeDomeScan("Dome", 1.0, 2.0);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    EXPECT_EQ(view->showScanInQuickView(scan.get()), 0);
    EXPECT_EQ(view->getViewerRole(), BaseWindowDef::RoleQuickView);
    EXPECT_EQ(view->getObject(), scan.get());
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    auto sphere = view->getSkySphere();
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->cloud()->size(), 24000u);
    {
        // The camera stands at the scanner, turned to the middle point
        // (column 100 at 1.5 rad, the horizon).
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto cam = viewer->getRoot()->getCamera();
        EXPECT_TRUE(cam->getCamPos().isZero());
        EXPECT_GT(cam->extractCamDir().dot(Z3::Vec3d(std::cos(1.5), std::sin(1.5), 0)), 0.999);
        // Every sphere point lies at the radius about the camera.
        for (const auto &p : sphere->cloud()->points())
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 10.0, 1e-4);
    }
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    // Seen from inside, the columns turn right to left: the later (green)
    // half left of the middle, the red half right of it.
    const QPoint left(W / 2 - 6, H / 2), right(W / 2 + 6, H / 2);
    EXPECT_GT(strongestAround(img, left.x(), left.y()).green(), 200);
    EXPECT_GT(strongestAround(img, right.x(), right.y()).red(), 200);
    // The cell under the cursor and the picking there.
    int col = -1, row = -1;
    ASSERT_TRUE(view->scanCellAt(left, col, row));
    EXPECT_GE(col, 100);
    EXPECT_NEAR(row, 60, 4);
    EXPECT_EQ(view->inqObjectsAt(QPoint(W / 2, H / 2)), std::vector<Object *>{scan.get()});

    // A rectangle of cells selected on the scan's grid is tinted on the
    // sphere, and answers pickScanPoint inside it only.
    SmartPtr<RectSelection> sel(new RectSelection(scan->getScanDataInterf(), 100, 0, 200, 120));
    EXPECT_EQ(view->showPointSelection(sel.get()), 0);
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    const QColor tinted = strongestAround(img, left.x(), left.y());
    EXPECT_GT(tinted.red(), 100);
    EXPECT_LT(tinted.green(), 160);
    EXPECT_GT(strongestAround(img, right.x(), right.y()).red(), 200);
    EXPECT_EQ(view->pickScanPoint(left), sel.get());
    EXPECT_EQ(view->pickScanPoint(right), nullptr);
    {
        // The picture of the documentation: the view at its window's size.
        viewer->disableOffscreenRendering();
        view->redraw();
        QImage shown;
        ASSERT_TRUE(viewer->grabFrame(shown, 60000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(frame->grab().save(qEnvironmentVariable("ZY_BIN_DIR") + "/zyplova-quick-view.png"));
        viewer->enableOffscreenRendering(W, H);
    }
    // Another scan's selection shows nothing.
    auto other = makeDomeScan("Other", 1.0, 2.0);
    SmartPtr<RectSelection> foreign(new RectSelection(other->getScanDataInterf(), 0, 0, 200, 120));
    EXPECT_EQ(view->showPointSelection(foreign.get()), 0);
    EXPECT_EQ(view->pickScanPoint(left), nullptr);

    // The point information of the cell under the cursor.
    const std::array<QString, 5> texts =
        CApp3dView::pointInfoTexts(*scan->getPointSet(), Zy::Mat4d<double>::identity(), 100, 60);
    EXPECT_EQ(texts[1], QStringLiteral("Row:60,Col:100"));
    EXPECT_EQ(texts[4], QStringLiteral("RGB: 0 255 0"));
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("XYZ: ")));
    EXPECT_TRUE(texts[2].contains(QStringLiteral(" d: ")));
    EXPECT_TRUE(CApp3dView::pointInfoTexts(*scan->getPointSet(), Zy::Mat4d<double>::identity(), 200, 0)[1].isEmpty());

    // A full panorama keeps the camera's direction.
    auto pano = makeDomeScan("Pano", 0.0, 2 * M_PI);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getRoot()->getCamera()->setCamDir(Z3::Vec3d(0, -1, 0), Z3::Vec3d(0, 0, 1));
    }
    EXPECT_EQ(view->showScanInQuickView(pano.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 1; }));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        EXPECT_GT(viewer->getRoot()->getCamera()->extractCamDir().dot(Z3::Vec3d(0, -1, 0)), 0.999);
    }
    // Emptied: no sphere, code 0.
    EXPECT_EQ(view->showScanInQuickView(nullptr), 0);
    EXPECT_FALSE(view->getSkySphere());
}

TEST_F(App3dViewTest, TwoQuickViewsOfOneScanDoNotCancelItsLoadAndTitlesCountViews)
{
    CApp3dView *a = makeView(BaseWindowDef::RoleQuickView);
    CApp3dView *b = makeView(BaseWindowDef::RoleQuickView);
    auto scan = makeDomeScan("Shared", 1.0, 2.0);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    EXPECT_EQ(a->showScanInQuickView(scan.get()), 0);
    EXPECT_EQ(b->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return a->skySpheresFilled() > 0 && b->skySpheresFilled() > 0; }));
    // A load job of the scan (as the tree's open would start one).
    SmartPtr<Job> job = scan->createLoadJob();
    ASSERT_TRUE(job);
    a->stopQuickViewScanLoad();
    EXPECT_FALSE(job->isCancelled());
    // Switching `a` to nothing leaves `b` the only quick view of the scan:
    // closing `b` then stops the load.
    a->showScanInQuickView(nullptr);
    EXPECT_FALSE(job->isCancelled());
    b->stopQuickViewScanLoad();
    EXPECT_TRUE(job->isCancelled());
    scan->releaseLoadJob(job.get());

    // Titles: the name alone, with ":0" while another view bears it.
    a->showScanInQuickView(scan.get());
    a->updateTitle();
    EXPECT_EQ(a->titleText(), QStringLiteral("Shared:0"));
    b->showScanInQuickView(nullptr);
    a->updateTitle();
    EXPECT_EQ(a->titleText(), QStringLiteral("Shared"));
    Z3::AllocPlova lock(a->getOglViewer(), Z3::AllocPlova::ReadContext);
    EXPECT_EQ(a->getOglViewer()->getRoot()->getName(), QStringLiteral("Shared"));
    EXPECT_EQ(a->getOglViewer()->getRoot()->getCamera()->getName(), QStringLiteral("Camera Shared"));
}

TEST_F(App3dViewTest, APrintedPageCarriesTheHeaderAndTheViewLine)
{
    for (const char *tool : {"pdfinfo", "pdftotext"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    auto *frameWindow = dynamic_cast<QWidget *>(BaseFrame::getFrameOf(view->getWindow()));
    ASSERT_NE(frameWindow, nullptr);
    frameWindow->setWindowTitle(QStringLiteral("Frame Seven"));
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        auto root = view->getOglViewer()->getRoot();
        root->setParentTranslation(Z3::Vec3d(1000, 0, 0));
        root->getCamera()->setCamPos(Z3::Vec3d(1.234, 2, 3));
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(view->OnFilePrint(true, &printer));
    auto run = [](const QString &tool, const QStringList &args) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(ctx->getName().toQString() + QStringLiteral(" : Frame Seven"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("View: "))) << text.toStdString();
    // The camera in workspace coordinates, rounded to two decimals (the text
    // extraction joins the padding blanks).
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pos: 1001\\.23\\s+2\\.00\\s+3\\.00"))))
        << text.toStdString();
    // The view draws on screen again afterwards.
    EXPECT_FALSE(view->getOglViewer()->isOffscreenRendering());
}

TEST_F(App3dViewTest, ExportsOfAViewReachTheWriters)
{
    CApp3dView *view = makeView();
    auto scan = makeScan(Vec3r(1, 2, 3), Vec3r(4, 5, 6));
    SmartPtr<ReferencePoint> mark(new ReferencePoint(String(u"M1"), 7, 8, 9));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        scan->addChild(mark.get());
    }
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    Command *scans = command(u"View3d:ExportScans"), *objects = command(u"View3d:ExportObjects");
    ASSERT_TRUE(scans && objects);
    // Nothing shown yet: nothing to export.
    EXPECT_EQ(scans->evaluated(state.get()).accessibility, Disabled);
    EXPECT_EQ(objects->evaluated(state.get()).accessibility, Disabled);
    auto root = view->getOglViewer()->getRoot();
    auto node = Z3::makePointSetNode(*scan);
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        root->addChild(node);
        root->getCamera()->fitToBox(root->getTotalBBox());
    }
    EXPECT_EQ(scans->evaluated(state.get()).accessibility, Enabled);
    EXPECT_EQ(objects->evaluated(state.get()).accessibility, Enabled);
    // A hidden scan is not exported; the camera turned away sees no object.
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        node->setVisible(false);
    }
    EXPECT_EQ(scans->evaluated(state.get()).accessibility, Disabled);
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        node->setVisible(true);
    }

    // The writers get the shown scan's points and the named points below
    // the objects in view, in workspace coordinates.
    QTemporaryDir dir;
    ExportSettings settings;
    settings.format = ExportXYZ;
    settings.fileName = String(dir.filePath(QStringLiteral("scans.xyz")));
    String error;
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        EXPECT_EQ(Z3::_3ExportHelper::exportPoints(*root, settings.toStringMap(), &error), 0) << error.toUtf8();
    }
    QFile written(dir.filePath(QStringLiteral("scans.xyz")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1"))) << lines[0].toStdString();
    ExportObjectsSettings objectSettings;
    objectSettings.format = ExportXYZ;
    objectSettings.fileName = String(dir.filePath(QStringLiteral("objects.xyz")));
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        EXPECT_EQ(Z3::_3ExportHelper::exportObjects(*root, objectSettings.toStringMap(), &error), 0) << error.toUtf8();
    }
    QFile objectsFile(dir.filePath(QStringLiteral("objects.xyz")));
    ASSERT_TRUE(objectsFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(objectsFile.readAll()).contains(QStringLiteral("7")));
    // An empty graph has nothing to give: a clear code, no file.
    auto empty = Z3::_3Root::create();
    settings.fileName = String(dir.filePath(QStringLiteral("none.xyz")));
    EXPECT_EQ(Z3::_3ExportHelper::exportPoints(*empty, settings.toStringMap(), &error), RC_MISSING_ARGUMENT);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.xyz"))));
}

TEST_F(App3dViewTest, ViewPointComboBoxFollowsTheActiveViewAndRefillsOnRename)
{
    CApp3dView *view = makeView();
    CApp3dView *other = makeView();
    auto root = view->getOglViewer()->getRoot();
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        for (const char *n : {"A", "B", "C"})
            root->addViewPoint(QString::fromLatin1(n));
        root->activateViewPoint(size_t(1));
    }
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    auto *combo = dynamic_cast<Commands::View3dCommand_Viewpoints *>(command(u"View3d:Viewpoints"));
    ASSERT_NE(combo, nullptr);
    // The 3-D toolbar's button became the combo box, listing the view's
    // view points with the active one selected.
    EXPECT_EQ(combo->evaluated(state.get()).accessibility, Enabled);
    ObservedToolbarComboboxButton *box = combo->findViewpointsComboButton(state.get());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("B"));
    EXPECT_EQ(combo->findViewpointsComboButton(state.get()), box); // replaced once

    // Renamed in "Manage View Points": the box is filled again.
    SmartPtr<DlgManageViewPoints> dlg(new DlgManageViewPoints(
        nullptr, DlgTemplate{DlgManageViewPoints::Class()->getName(), 0}, getResourceModule()));
    dlg->setRoot(root);
    dlg->ensureWindowCreated();
    dlg->askName = [](String &name) {
        name = String(u"Gate");
        return true;
    };
    dlg->OnRename();
    EXPECT_EQ(box->itemText(0), QStringLiteral("Gate"));
    // Picking an entry activates it.
    box->setCurrentIndex(2);
    ASSERT_TRUE(combo->evaluateAndExecute(state.get()));
    EXPECT_EQ(root->getActiveViewPointIndex(), 2);

    // Another active view: its (empty) list, and the box disabled; the
    // overview map offers none.
    SmartPtr<StateContext> second(new StateContext(ctx.get()));
    second->setViewers(other, other);
    EXPECT_EQ(combo->evaluated(second.get()).accessibility, Disabled);
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(combo->evaluated(state.get()).accessibility, Enabled);
    EXPECT_EQ(box->count(), 3);
    view->setViewerRole(BaseWindowDef::RoleOverviewMap);
    EXPECT_EQ(combo->evaluated(state.get()).accessibility, Disabled);
    EXPECT_EQ(box->count(), 0);
    view->setViewerRole(BaseWindowDef::Role3d);
}

TEST_F(App3dViewTest, QuickViewRightButtonAsksForTheContextWhenSeveralQualify)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    auto scan = makeDomeScan("Dome", 1.0, 2.0);
    // An object in front of the middle of the scan.
    const Vec3r front(5 * std::cos(1.5), 5 * std::sin(1.5), 0);
    auto object = makeScan(front, front);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->getRoot()->addChild(object.get());
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getRoot()->addChild(Z3::makePointSetNode(*object));
    }
    view->redraw();
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    SmartPtr<RectSelection> sel(new RectSelection(scan->getScanDataInterf(), 0, 0, 200, 120));
    view->showPointSelection(sel.get());
    SelectionList &selected = ctx->getRoot()->getCurrentSelection();
    auto selectedNow = [&] {
        AllocMain lock(ctx.get());
        std::vector<Object *> out;
        for (int i = 0; i < selected.size(); ++i)
            out.push_back(selected.get(i));
        return out;
    };

    // The list offered: the object, the scan, the point selection; each
    // answer makes its own context, a cancel none.
    struct Case {
        int answer, row;
        bool goesOn;
        std::vector<Object *> context;
    } cases[] = {{1, 0, true, {object.get()}},
                 {1, 2, true, {scan.get()}},
                 {1, 1, true, {scan.get()}},
                 {2, 0, false, {}}};
    const QPoint middle(W / 2, H / 2);
    for (const Case &c : cases) {
        {
            AllocMain lock(ctx.get());
            selected.removeAll();
        }
        std::vector<String> offered;
        String title;
        auto previous = DlgSelectionList::setRunner([&](DlgSelectionList &dlg) {
            offered = dlg.rows();
            title = String(dlg.windowTitle());
            dlg.setSelectedIndex(c.row);
            return c.answer;
        });
        EXPECT_EQ(view->OnRButtonUp(middle, Qt::NoButton), c.goesOn);
        DlgSelectionList::setRunner(previous);
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_EQ(offered[0], object->getName());
        EXPECT_EQ(offered[1], scan->getName());
        EXPECT_EQ(title, String(u"Context of Object"));
        EXPECT_EQ(selectedNow(), c.context);
    }

    // One candidate: no question. Empty space outside the selection: the
    // scan is the context; with the left button down nothing happens.
    int asked = 0;
    auto previous = DlgSelectionList::setRunner([&](DlgSelectionList &) { return ++asked, 2; });
    view->showPointSelection(nullptr);
    {
        AllocMain lock(ctx.get());
        selected.removeAll();
    }
    EXPECT_TRUE(view->OnRButtonUp(QPoint(1, 1), Qt::NoButton));
    EXPECT_EQ(selectedNow(), std::vector<Object *>{scan.get()});
    EXPECT_FALSE(view->OnRButtonUp(middle, Qt::LeftButton));
    EXPECT_EQ(asked, 0);
    DlgSelectionList::setRunner(previous);

    // The real dialog road: the list shown, its first row confirmed.
    view->showPointSelection(sel.get());
    zytest::whenModal([](QWidget *w) {
        auto *dlg = qobject_cast<DlgSelectionList *>(w);
        ASSERT_NE(dlg, nullptr);
        auto *list = dlg->item<QListWidget>(DlgSelectionList::IdList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3);
        dlg->item<QPushButton>(1)->click();
    });
    EXPECT_TRUE(view->OnRButtonUp(middle, Qt::NoButton));
    EXPECT_EQ(selectedNow(), std::vector<Object *>{object.get()});
}

namespace {

// A handler of the object-manipulation line for the template's own rules.
struct TestObjectHandler : Z3::CameraExaminingHandler {
    TestObjectHandler() : CameraExaminingHandler(BaseWindowDef::ModeRotateObject) {}
};

Evaluation evaluatedIn(Command *c, BaseViewer *viewer, ModelContext *model)
{
    SmartPtr<StateContext> state(new StateContext(model));
    if (viewer)
        state->setViewers(viewer);
    return c->evaluated(state.get());
}

void executeIn(Command *c, BaseViewer *viewer, ModelContext *model)
{
    SmartPtr<StateContext> state(new StateContext(model));
    state->setViewers(viewer);
    EXPECT_EQ(c->execute(state.get()), nullptr);
}

} // namespace

// ---- object handlers and the quick view's selection handlers

namespace {

// A mouse event sent to the view's window, as the user makes it.
void sendMouse(CApp3dView *v, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *w = v->getWindow();
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

void drag(CApp3dView *v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(v, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    sendMouse(v, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, mods);
    sendMouse(v, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    sendMouse(v, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}

// Clicks the points of a line or polygon and ends it with a double click.
void clickShape(CApp3dView *v, const std::vector<QPoint> &pts)
{
    for (const QPoint &p : pts) {
        sendMouse(v, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        sendMouse(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(v, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    sendMouse(v, QEvent::MouseButtonDblClick, pts.back(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseButtonRelease, pts.back(), Qt::LeftButton, Qt::NoButton);
}

Z3::Mat4d workspacePlacement(Object *obj)
{
    AllocMain lock(true);
    return Z3::toGraphMatrix(obj->calcTrafoToRoot());
}

// A world point of the view as a window pixel (y from the top).
QPointF onScreen(CApp3dView *v, const Z3::Vec3d &world)
{
    Z3::OglViewer *viewer = v->getOglViewer();
    Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
    const Z3::Vec3d p = viewer->fromCameraToClipSpace(world, *viewer->getCamera());
    return {p.x(), viewer->getViewSizeY() - p.y()};
}

} // namespace

// The input-mode commands on 3-D views: radio marks on the mode on top, the
// overview map and other viewers disabled; a temporary mode keeps the modes
// below it, a lasting one leaves only the view's base handler; the quick
// view gets the quick-view handlers of the 2-D selection commands.
TEST_F(App3dViewTest, InputModeCommandsSwitchAndMarkTheViewsModes)
{
    UIDispatcher &d = UIDispatcher::the();
    Command *examine = d.getCommand(String(u"View3d:Examine")), *walk = d.getCommand(String(u"View3d:Walk"));
    Command *fly = d.getCommand(String(u"View3d:Fly"));
    Command *rotationPoint = d.getCommand(String(u"View3d:SetRotationPoint"));
    Command *rect = d.getCommand(String(u"View2d:SelectRectangle"));
    ASSERT_TRUE(examine && walk && fly && rotationPoint && rect);
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    CApp3dView *overview = makeView(BaseWindowDef::RoleOverviewMap);

    executeIn(examine, view, ctx.get());
    EXPECT_TRUE(std::dynamic_pointer_cast<Z3::CameraExaminingHandler>(view->getTopInputMode()));
    EXPECT_FALSE(view->getTopInputMode()->isQuickViewHandler());
    struct Case {
        const char *name;
        Command *command;
        BaseViewer *viewer;
        int accessibility, mark;
    } cases[] = {
        {"examine on top", examine, view, Enabled, RadioOn},
        {"walk not on top", walk, view, Enabled, RadioOff},
        {"overview map", examine, overview, Disabled, RadioOff},
        {"no viewer", examine, nullptr, Disabled, NoMark},
        {"2-D selection in a 3-D view", rect, view, Disabled, CheckOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Evaluation e = evaluatedIn(c.command, c.viewer, ctx.get());
        EXPECT_EQ(e.accessibility, c.accessibility);
        EXPECT_EQ(e.switchability, c.mark);
    }

    // Temporary over fly: fly stays below; walk (lasting) over that leaves
    // the base handler and itself.
    executeIn(fly, view, ctx.get());
    executeIn(rotationPoint, view, ctx.get());
    auto stack = view->getEventHandlerStack();
    ASSERT_GE(stack->size(), 2u);
    EXPECT_EQ(stack->top()->getId(), BaseWindowDef::ModeSetRotationPoint);
    EXPECT_TRUE(stack->top()->isTemporary());
    EXPECT_EQ(stack->at(stack->size() - 2)->getId(), BaseWindowDef::ModeFly);
    executeIn(walk, view, ctx.get());
    EXPECT_EQ(stack->size(), 2u); // the view's last handler is never popped
    EXPECT_EQ(stack->top()->getId(), BaseWindowDef::ModeWalk);
    EXPECT_FALSE(stack->top()->isTemporary());

    // The object line: a selected object outside quick view and overview map.
    Commands::View3dCommand_ObjectHandler<TestObjectHandler, BaseWindowDef::ModeRotateObject, 0> rotate(
        String(u"Test:RotateObject"));
    EXPECT_TRUE(rotate.getCommandInputDescription()->hasInputKind(1));
    EXPECT_TRUE(rotate.getCommandInputDescription()->hasInputKind(39));
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view);
    EXPECT_EQ(rotate.evaluated(state.get()).accessibility, Disabled);
    SmartPtr<Folder> picked(new Folder(String(u"Picked")));
    state->setSelectedObjects({SmartPtr<Object>(picked.get())});
    EXPECT_EQ(rotate.evaluated(state.get()).accessibility, Enabled);

    // The quick view: its flag on created navigation handlers, its own
    // selection handlers for the 2-D selection commands.
    CApp3dView *quick = makeView(BaseWindowDef::RoleQuickView);
    state->setViewers(quick);
    EXPECT_EQ(rotate.evaluated(state.get()).accessibility, Disabled);
    executeIn(examine, quick, ctx.get());
    ASSERT_TRUE(quick->getTopInputMode());
    EXPECT_TRUE(quick->getTopInputMode()->isQuickViewHandler());
    EXPECT_EQ(evaluatedIn(rect, quick, ctx.get()).accessibility, Enabled);
    EXPECT_EQ(evaluatedIn(rect, quick, ctx.get()).switchability, CheckOff);
    executeIn(rect, quick, ctx.get());
    EXPECT_TRUE(std::dynamic_pointer_cast<Z3::Quickview3dRectSelectionHandler>(quick->getTopInputMode()));
    EXPECT_EQ(quick->getTopInputModeId(), BaseWindowDef::ModeQuickSelectRect);
    EXPECT_EQ(evaluatedIn(rect, quick, ctx.get()).switchability, CheckOn);
}

TEST_F(App3dViewTest, ObjectHandlersMoveTheSelectedObjectByTheDraggedAmount)
{
    CApp3dView *view = makeView();
    CApp3dView *other = makeView();
    SmartPtr<Transform> site(new Transform(String(u"Site")));
    site->setTranslation(1000, -50, 3);
    auto scan = makeScan(Vec3r(0.5, -0.5, 0), Vec3r(10.5, 5.5, 0));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(site.get());
        site->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(site.get()));
    other->addObject(SmartPtr<Object>(site.get()));
    ASSERT_TRUE(pointsArrived(view));
    ASSERT_TRUE(pointsArrived(other));
    auto node = nodeOf(view, scan.get());
    auto otherNode = nodeOf(other, scan.get());
    ASSERT_TRUE(node && node->cloud() && otherNode);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto cam = viewer->getCamera();
        // Looking at the scan from the side and above.
        cam->setCamPos(Z3::Vec3d(1005.5, -80, 23));
        cam->setCamDir(Z3::Vec3d(0, 32.5, -20).normalized(), Z3::Vec3d(0, 0, 1));
        cam->setRotCenter(Z3::Vec3d(1005.5, -47.5, 3));
    }
    auto graphCentre = [&] {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        return Z3::Vec3d(node->getBBox().transformed(node->trafoToWorld()).center());
    };
    // The midpoint of the scan's two points in workspace coordinates.
    auto wsCentre = [&] { return Z3::Vec3d((workspacePlacement(scan.get()) * Z3::Vec4d(5.5, 2.5, 0, 1)).head<3>()); };

    // Nothing selected: the press is not taken, the camera handler below turns.
    auto push = [&](std::shared_ptr<Zy::EventHandler> h) {
        while (view->popInputMode()) {
        }
        view->pushInputMode(h);
    };
    push(std::make_shared<Z3::ObjectTranslatingHandler>());
    const Z3::Mat4d start = workspacePlacement(scan.get());
    ctx->setModified(false);
    drag(view, QPoint(100, 80), QPoint(112, 73));
    EXPECT_TRUE(workspacePlacement(scan.get()).isApprox(start));
    EXPECT_FALSE(ctx->isModified());

    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->getCurrentSelection().add(scan.get());
    }
    // Translating keeps the object under the cursor: its centre moves on
    // screen by the pixels dragged, and so does the other view's node.
    const QPointF before = onScreen(view, graphCentre());
    Z3::Mat4d otherBefore;
    {
        Z3::AllocPlova lock(other->getOglViewer(), Z3::AllocPlova::ReadContext);
        otherBefore = otherNode->trafoToWorld();
    }
    drag(view, QPoint(100, 80), QPoint(112, 73));
    const QPointF after = onScreen(view, graphCentre());
    EXPECT_NEAR(after.x() - before.x(), 12, 0.05);
    EXPECT_NEAR(after.y() - before.y(), -7, 0.05);
    const Z3::Mat4d moved = workspacePlacement(scan.get());
    EXPECT_TRUE((moved.block<3, 3>(0, 0).isApprox(Z3::Mat3d::Identity()))); // translated only
    EXPECT_GT((moved.block<3, 1>(0, 3) - start.block<3, 1>(0, 3)).norm(), 0.1);
    EXPECT_TRUE(ctx->isModified()) << "the drag moved the scan in the workspace";
    {
        Z3::AllocPlova lock(other->getOglViewer(), Z3::AllocPlova::ReadContext);
        const Z3::Mat4d d = otherNode->trafoToWorld() * otherBefore.inverse();
        EXPECT_TRUE(d.isApprox(moved * start.inverse(), 1e-9));
    }
    {
        AllocMain lock(ctx.get());
        Mat4d<double> siteTrafo;
        site->getLocalTrafo(siteTrafo);
        EXPECT_EQ(siteTrafo.m[12], 1000); // the scan moved, not its parent
    }

    // The turning handlers: a drag of 10 pixels turns by 4 degrees about
    // their axis through the object's centre, which stays where it was.
    Z3::Vec3d camDirection, camUp;
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        camDirection = viewer->getCamera()->extractCamDir();
        camUp = viewer->getCamera()->extractCamUpDir();
    }
    struct Case {
        const char *name;
        std::function<std::shared_ptr<Zy::EventHandler>()> make;
        std::function<Z3::Vec3d(const Z3::Mat4d &placement)> axis;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"roll", [] { return std::make_shared<Z3::ObjectRollingHandler>(); }, [&](auto &) { return camDirection; }, {}},
        {"rotate", [] { return std::make_shared<Z3::ObjectRotatingHandler>(); }, [&](auto &) { return camUp; }, {}},
        {"x", [] { return std::make_shared<Z3::ObjectRotatingXHandler>(); },
         [](const Z3::Mat4d &m) { return Z3::Vec3d(m.block<3, 1>(0, 0).normalized()); }, {}},
        {"y", [] { return std::make_shared<Z3::ObjectRotatingYHandler>(); },
         [](const Z3::Mat4d &m) { return Z3::Vec3d(m.block<3, 1>(0, 1).normalized()); }, {}},
        {"z", [] { return std::make_shared<Z3::ObjectRotatingZHandler>(); },
         [](const Z3::Mat4d &m) { return Z3::Vec3d(m.block<3, 1>(0, 2).normalized()); }, {}},
        {"manipulate, shift", [] { return std::make_shared<Z3::ObjectManipulationHandler>(); },
         [](auto &) { return Z3::Vec3d::UnitZ().eval(); }, Qt::ShiftModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto handler = c.make();
        push(handler);
        const Z3::Mat4d was = workspacePlacement(scan.get());
        const Z3::Vec3d centre = wsCentre();
        drag(view, QPoint(100, 80), QPoint(110, 80), c.mods);
        const Z3::Mat4d now = workspacePlacement(scan.get());
        const Z3::Mat4d expected = Z3::rotationAbout(centre, c.axis(was), 4.0);
        EXPECT_TRUE((now * was.inverse()).isApprox(expected, 1e-9)) << (now * was.inverse());
        EXPECT_LT((wsCentre() - centre).norm(), 1e-9);
    }
    // Ctrl with the manipulation handler lifts it along Z.
    {
        const Z3::Mat4d was = workspacePlacement(scan.get());
        drag(view, QPoint(100, 80), QPoint(100, 70), Qt::ControlModifier);
        const Z3::Mat4d d = workspacePlacement(scan.get()) * was.inverse();
        EXPECT_TRUE((d.block<3, 3>(0, 0).isApprox(Z3::Mat3d::Identity())));
        EXPECT_NEAR(d(0, 3), 0, 1e-9);
        EXPECT_NEAR(d(1, 3), 0, 1e-9);
        EXPECT_GT(d(2, 3), 0.01);
    }
    // Object handlers refuse the quick view and the overview map.
    Z3::ObjectTranslatingHandler probe;
    for (int role : {BaseWindowDef::RoleQuickView, BaseWindowDef::RoleOverviewMap, BaseWindowDef::Role3d}) {
        Z3::OglViewer v;
        v.setViewerRole(role);
        EXPECT_EQ(static_cast<const Zy::EventHandler &>(probe).isViewerSupported(v), role == BaseWindowDef::Role3d);
    }
}

TEST_F(App3dViewTest, QuickViewShapesSelectTheGridCellsUnderThem)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    // Dense enough that every pixel about the middle shows a point.
    auto scan = makeDomeScan("Dome", 1.0, 2.0, 1000, 600);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    // A scan view of the same scan shows what the quick view selects.
    auto *scanView = dynamic_cast<Base2dViewer *>(theApp().openView2d(scan));
    ASSERT_NE(scanView, nullptr);

    const int w = viewer->getViewSizeX(), h = viewer->getViewSizeY();
    const QPoint mid(w / 2, h / 2);
    EXPECT_TRUE(Z3::Quickview3dSelectionLineHandler::staticIsViewerSupported(view));
    EXPECT_TRUE(Z3::Quickview3dSelectionLineHandler::staticIsViewerSupported(*viewer));
    // As a command asks, with the state context's active viewer.
    EXPECT_TRUE(Z3::Quickview3dSelectionLineHandler::staticIsViewerSupported(static_cast<const BaseNode *>(view)));
    EXPECT_FALSE(Z3::Quickview3dSelectionLineHandler::staticIsViewerSupported(static_cast<const BaseNode *>(scanView)));
    EXPECT_FALSE(Z3::Quickview3dSelectionLineHandler::staticIsViewerSupported(static_cast<const BaseNode *>(nullptr)));
    auto cellAt = [&](QPoint p) {
        int col = -1, row = -1;
        EXPECT_TRUE(view->scanCellAt(p, col, row)) << p.x() << "," << p.y();
        return std::pair{col, row};
    };
    auto current = [&] { return AppInterface::currentPointSelection(ctx.get()); };
    auto push = [&](std::shared_ptr<Zy::EventHandler> h) {
        while (view->popInputMode()) {
        }
        view->pushInputMode(h);
    };

    // A rectangle: the cells between those under its corners.
    push(std::make_shared<Z3::Quickview3dRectSelectionHandler>());
    const QPoint a = mid - QPoint(20, 15), b = mid + QPoint(20, 15);
    drag(view, a, b);
    auto *rect = dynamic_cast<RectSelection *>(current().get());
    ASSERT_NE(rect, nullptr);
    const auto [c0, r0] = cellAt(a);
    const auto [c1, r1] = cellAt(b);
    EXPECT_NEAR(rect->left(), std::min(c0, c1), 1);
    EXPECT_NEAR(rect->right() - 1, std::max(c0, c1), 1);
    EXPECT_NEAR(rect->top(), std::min(r0, r1), 1);
    EXPECT_NEAR(rect->bottom() - 1, std::max(r0, r1), 1);
    // Tinted on the sphere and shown in the scan view.
    EXPECT_EQ(view->pickScanPoint(mid), rect);
    EXPECT_EQ(view->pickScanPoint(mid + QPoint(30, 0)), nullptr);
    ASSERT_TRUE(waitFor([&] { return scanView->getBitmap() != nullptr; }));
    const auto overlay = scanView->getBitmap()->selections();
    EXPECT_TRUE(std::find(overlay.begin(), overlay.end(), current()) != overlay.end());

    // The other shapes: the cell under the shape's middle is selected, one
    // far outside is not.
    struct Case {
        const char *name;
        std::function<std::shared_ptr<Zy::EventHandler>()> make;
        std::function<void()> draw;
        QPoint inside, outside;
    } cases[] = {
        {"circle", [] { return std::make_shared<Z3::Quickview3dCircleSelectionHandler>(); },
         [&] { drag(view, mid, mid + QPoint(12, 0)); }, mid + QPoint(0, 6), mid + QPoint(0, 30)},
        {"ellipse", [] { return std::make_shared<Z3::Quickview3dEllipseSelectionHandler>(); },
         [&] { drag(view, mid - QPoint(25, 8), mid + QPoint(25, 8)); }, mid + QPoint(18, 0), mid + QPoint(0, 20)},
        {"line", [] { return std::make_shared<Z3::QuickviewLineSelectionHandler>(); },
         [&] { clickShape(view, {mid - QPoint(20, 0), mid + QPoint(20, 0)}); }, mid, mid + QPoint(0, 12)},
        {"polygon", [] { return std::make_shared<Z3::Quickview3dPolygonSelectionHandler>(); },
         [&] { clickShape(view, {mid - QPoint(20, 10), mid + QPoint(20, -10), mid + QPoint(0, 15)}); },
         mid + QPoint(0, 2), mid + QPoint(18, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        push(c.make());
        const auto before = current();
        c.draw();
        const auto sel = current();
        ASSERT_TRUE(sel);
        EXPECT_NE(sel, before);
        const auto [ci, ri] = cellAt(c.inside);
        const auto [co, ro] = cellAt(c.outside);
        EXPECT_TRUE(sel->isInside(ci, ri));
        EXPECT_FALSE(sel->isInside(co, ro));
        EXPECT_EQ(view->pickScanPoint(c.inside), sel.get());
    }
    // Escape drops a shape being drawn; nothing is selected.
    push(std::make_shared<Z3::Quickview3dPolygonSelectionHandler>());
    const auto kept = current();
    sendMouse(view, QEvent::MouseButtonPress, mid, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, mid, Qt::LeftButton, Qt::NoButton);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view->getWindow(), &esc);
    sendMouse(view, QEvent::MouseButtonDblClick, mid, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(current(), kept);
    // A shape away from the scan (behind the camera) selects nothing.
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getCamera()->setCamDir(Z3::Vec3d(-std::cos(1.5), -std::sin(1.5), 0), Z3::Vec3d(0, 0, 1));
    }
    push(std::make_shared<Z3::Quickview3dRectSelectionHandler>());
    drag(view, a, b);
    EXPECT_EQ(current(), kept);
}

namespace {

// A flat square mesh of two triangles, `size` wide at height z, in one colour.
SmartPtr<_3MeshFit> squareMesh(const char16_t *name, double x0, double y0, double size, double z, QColor c)
{
    SmartPtr<_3MeshFit> mesh(new _3MeshFit(String(name)));
    std::vector<_3MeshFit::Vertex> v(4);
    const double xs[4] = {x0, x0 + size, x0 + size, x0}, ys[4] = {y0, y0, y0 + size, y0 + size};
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)].x = float(xs[i]);
        v[size_t(i)].y = float(ys[i]);
        v[size_t(i)].z = float(z);
        v[size_t(i)].rgb[0] = uint8_t(c.red());
        v[size_t(i)].rgb[1] = uint8_t(c.green());
        v[size_t(i)].rgb[2] = uint8_t(c.blue());
    }
    mesh->setMesh(v, {{0, 1, 2}, {0, 2, 3}});
    return mesh;
}

// Looks from above at the whole graph, orthographically.
void lookDown(CApp3dView *view)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
    auto root = viewer->getRoot();
    root->setPerspective(false);
    auto cam = root->getCamera();
    cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
    cam->fitToBox(root->getTotalBBox());
}

} // namespace

TEST_F(App3dViewTest, MergingMeshesGathersTheVisibleOnesBelowScansAndACancelAddsNothing)
{
    CApp3dView *view = makeView();
    // Two scans with meshes below a transform each; a hidden one and one
    // hanging straight below a scan do not take part.
    auto a = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 0)), b = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 0));
    SmartPtr<Transform> ta(new Transform(String(u"Meshes"))), tb(new Transform(String(u"Meshes")));
    auto m1 = squareMesh(u"m1", 0, 0, 4, 0, Qt::red), m2 = squareMesh(u"m2", 5, 0, 4, 0, Qt::green);
    auto m3 = squareMesh(u"m3", 0, 5, 4, 0, Qt::blue), hidden = squareMesh(u"hidden", 5, 5, 4, 0, Qt::white);
    auto direct = squareMesh(u"direct", 10, 0, 4, 0, Qt::yellow);
    b->setTrafoOut([] {
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = 100; // b stands 100 m east of a
        return m;
    }());
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(a.get());
        ctx->getRoot()->addChild(b.get());
        a->addChild(ta.get());
        b->addChild(tb.get());
        ta->addChild(m1.get());
        tb->addChild(m2.get());
        tb->addChild(m3.get());
        tb->addChild(hidden.get());
        a->addChild(direct.get());
    }
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        AllocMain inner(ctx.get());
        ASSERT_TRUE(view->lookupDisplayObject(hidden.get()));
        view->lookupDisplayObject(hidden.get())->setVisible(false);
        EXPECT_EQ(view->lookupDisplayObject(m2.get())->getNumRenderObjects(), 1);
    }
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    state->setSelectedObjects({SmartPtr<Object>(a.get())});
    Command *merge = command(u"_3Mesh:Merge2");
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->evaluated(state.get()).accessibility, Enabled);

    // Cancelled on the progress window while the merge runs on its thread:
    // the model stays as it was.
    const int shown = ProgressBar::showDelay();
    ProgressBar::setShowDelay(0);
    QTimer canceller;
    canceller.setInterval(0);
    QObject::connect(&canceller, &QTimer::timeout, [] {
        ProgressBar *bar = ProgressBar::current();
        QProgressDialog *d = bar ? bar->dialog() : nullptr;
        if (d && d->isVisible() && d->labelText().contains(QStringLiteral("Merging meshes...")))
            if (auto *cancel = d->findChild<QPushButton *>())
                QTest::mouseClick(cancel, Qt::LeftButton);
    });
    canceller.start();
    const int before = a->numChildren();
    ctx->setModified(false);
    SmartPtr<BaseNode> result;
    EXPECT_TRUE(merge->evaluateAndExecute(state.get(), &result));
    canceller.stop();
    ProgressBar::setShowDelay(shown);
    EXPECT_FALSE(classCast<Object>(result.get()));
    EXPECT_EQ(a->numChildren(), before) << "nothing added below the first scan";
    EXPECT_FALSE(ctx->isModified());

    // Again, to the end: m1, m2, m3, each placed where it lies, below the
    // first scan; the view shows the result at once, the workspace is marked.
    result = nullptr;
    EXPECT_TRUE(merge->evaluateAndExecute(state.get(), &result));
    auto *made = classCast<Object>(result.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getParent(), a.get());
    EXPECT_EQ(made->getName(), String(u"Merged mesh"));
    EXPECT_TRUE(ctx->isModified());
    auto *all = classCast<_3MeshFit>(made->getChild(0));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->triangles().size(), 3u * 2u);
    float maxX = -1;
    for (const auto &v : all->vertices())
        maxX = std::max(maxX, v.x);
    EXPECT_FLOAT_EQ(maxX, 109) << "b's meshes in a's frame";
    {
        AllocMain lock(ctx.get());
        EXPECT_TRUE(view->lookupDisplayObject(all));
    }

    // Nothing that may be merged: nothing happens.
    SmartPtr<StateContext> other(new StateContext(ctx.get()));
    CApp3dView *empty = makeView();
    {
        Z3::AllocPlova lock(empty->getOglViewer(), Z3::AllocPlova::WriteContext);
        AllocMain inner(ctx.get());
        empty->getOglViewer()->getRoot()->addChild(Z3::makeMeshNode(*direct, nullptr));
    }
    other->setViewers(empty, empty);
    other->setSelectedObjects({SmartPtr<Object>(a.get())});
    const int children = a->numChildren();
    SmartPtr<BaseNode> none;
    merge->evaluateAndExecute(other.get(), &none);
    EXPECT_FALSE(classCast<Object>(none.get()));
    EXPECT_EQ(a->numChildren(), children);
}

TEST_F(App3dViewTest, MeshingScanPointsMakesAMeshBelowTheScanShownInItsViews)
{
    // 10 x 10 points 1 cm apart, half a metre above the scanner.
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    auto scan = makeGridScan(u"Grid", 10, 0.01, QColor(0, 255, 0));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(station.get());
        station->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    CApp3dView *view = makeView();
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    Command *mesh = command(u"_3MeshFit:MatchAll");
    ASSERT_TRUE(mesh);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    EXPECT_EQ(mesh->evaluated(state.get()).accessibility, Disabled) << "no points to mesh";
    state->setSelectedObjects({SmartPtr<Object>(station.get())});
    EXPECT_EQ(mesh->evaluated(state.get()).accessibility, Disabled) << "not a scan";

    // The whole of a selected scan, then the points of a reference.
    auto made = [&](SmartPtr<BaseNode> node) -> _3MeshFit * {
        auto *holder = dynamic_cast<Transform *>(node.get());
        EXPECT_TRUE(holder);
        if (!holder)
            return nullptr;
        AllocMain lock(ctx.get());
        EXPECT_EQ(holder->getParent(), scan.get());
        return holder->numChildren() == 1 ? classCast<_3MeshFit>(holder->getChild(0)) : nullptr;
    };
    state->setSelectedObjects({SmartPtr<Object>(scan.get())});
    EXPECT_EQ(mesh->evaluated(state.get()).accessibility, Enabled);
    SmartPtr<BaseNode> result;
    ASSERT_TRUE(mesh->evaluateAndExecute(state.get(), &result));
    _3MeshFit *whole = made(result);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->triangles().size(), 9u * 9u * 2u);
    {
        AllocMain lock(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Mesh>(view->lookupDisplayObject(whole));
        ASSERT_TRUE(node) << "the view showing the scan shows the mesh";
        EXPECT_EQ(Z3::Merged_mesh::mergeableScan(*node), scan.get()) << "it can be merged later";
    }

    // Columns 2..5, rows 3..7: 3 x 4 squares of two triangles, in the
    // scanner's frame like the points.
    SmartPtr<PtReference> reference(new PtReference);
    reference->setSelectionData(new RectSelection(scan->getScanDataInterf(), 2, 3, 6, 8));
    state->setSelectedObjects({});
    state->setContextObjects({SmartPtr<Object>(reference.get())});
    EXPECT_EQ(mesh->evaluated(state.get()).accessibility, Enabled);
    ASSERT_TRUE(mesh->evaluateAndExecute(state.get(), &result));
    _3MeshFit *part = made(result);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->triangles().size(), 24u);
    for (const auto &v : part->vertices()) {
        EXPECT_NEAR(v.z, 0.5, 1e-6);
        EXPECT_GE(v.x, -0.03 - 1e-6);
        EXPECT_LE(v.x, 0.0 + 1e-6);
    }

    // The workspace's 2-D selection is taken when no reference is given; a
    // single column gives no surface: a clear error and nothing added.
    state->setContextObjects({});
    ASSERT_EQ(AppInterface::the()->select(SmartPtr<PtSelectionBase>(
                  new RectSelection(scan->getScanDataInterf(), 4, 0, 5, 10))),
              0);
    int children;
    {
        AllocMain lock(ctx.get());
        children = scan->numChildren();
    }
    ExceptionHandler errors;
    ASSERT_TRUE(mesh->evaluateAndExecute(state.get(), &result));
    EXPECT_FALSE(result);
    ASSERT_EQ(errors.getExceptions().size(), 1u);
    EXPECT_EQ(errors.getExceptions().front()->getCode(), RC_NO_POINT_DATA);
    AllocMain lock(ctx.get());
    EXPECT_EQ(scan->numChildren(), children);
}

TEST_F(App3dViewTest, TextureToolColoursTheSelectedObjectThroughItsDialog)
{
    CApp3dView *view = makeView();
    auto scan = makeScan(Vec3r(0, 0, 0), Vec3r(1, 1, 0));
    SmartPtr<Transform> t(new Transform(String(u"Meshes")));
    auto mesh = squareMesh(u"m", -2, -2, 4, 0, Qt::red);
    SmartPtr<Folder> emptyFolder(new Folder(String(u"Nothing")));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->getRoot()->addChild(emptyFolder.get());
        scan->addChild(t.get());
        t->addChild(mesh.get());
    }
    view->addObject(SmartPtr<Object>(t.get()));
    lookDown(view);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view, view);
    Command *texture = command(u"Object3d:Texture");
    ASSERT_TRUE(texture);
    struct Row {
        const char *what;
        std::vector<SmartPtr<Object>> selected;
        int accessibility;
    } rows[] = {{"nothing selected", {}, Disabled},
                {"two selected", {SmartPtr<Object>(mesh.get()), SmartPtr<Object>(t.get())}, Disabled},
                {"not shown here", {SmartPtr<Object>(emptyFolder.get())}, Disabled},
                {"the mesh", {SmartPtr<Object>(mesh.get())}, Enabled}};
    for (const Row &row : rows) {
        state->setSelectedObjects(row.selected);
        EXPECT_EQ(texture->evaluated(state.get()).accessibility, row.accessibility) << row.what;
    }
    SmartPtr<StateContext> noView(new StateContext(ctx.get()));
    EXPECT_EQ(texture->evaluated(noView.get()).accessibility, NotAvailable);

    // The command opens the modeless dialog and returns; Apply colours the
    // mesh in the view, and a view opened later shows it alike.
    state->setSelectedObjects({SmartPtr<Object>(mesh.get())});
    const size_t before = DlgBase::instances().size();
    SmartPtr<BaseNode> opened;
    ASSERT_TRUE(texture->evaluateAndExecute(state.get(), &opened));
    ASSERT_EQ(opened.get(), mesh.get());
    ASSERT_EQ(DlgBase::instances().size(), before + 1);
    auto *dlg = dynamic_cast<Z3::_3DlgTextureTool *>(DlgBase::instances().back());
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(waitFor([&] { return dlg->isVisible(); }));
    dlg->item<QComboBox>(Z3::_3DlgTextureTool::IdKind)->setCurrentIndex(Z3::_3TextureDescriptor::SingleColour);
    dlg->setColour(QColor(0, 0, 255));
    QTest::mouseClick(dlg->item<QPushButton>(DlgBase::IdApply), Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible()) << "Apply leaves the tool open";
    {
        AllocMain lock(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Mesh>(view->lookupDisplayObject(mesh.get()));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->drawColor(), QColor(0, 0, 255));
    }
    view->redraw();
    QImage img;
    ASSERT_TRUE(view->getOglViewer()->grabFrame(img, 60000));
    const QColor middle = img.pixelColor(img.width() / 2, img.height() / 2);
    EXPECT_EQ(middle.red(), 0);
    EXPECT_EQ(middle.green(), 0);
    EXPECT_GT(middle.blue(), 200) << "the mesh, facing the camera, in the chosen colour";

    CApp3dView *later = makeView();
    later->addObject(SmartPtr<Object>(t.get()));
    {
        AllocMain lock(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Mesh>(later->lookupDisplayObject(mesh.get()));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->drawColor(), QColor(0, 0, 255));
    }
    QTest::mouseClick(dlg->item<QPushButton>(2), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return DlgBase::instances().size() == before; }));

    // Opened again, the tool starts from the kept choice.
    ASSERT_TRUE(texture->evaluateAndExecute(state.get(), &opened));
    auto *again = dynamic_cast<Z3::_3DlgTextureTool *>(DlgBase::instances().back());
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitFor([&] { return again->isVisible(); }));
    EXPECT_EQ(again->descriptor().kind, Z3::_3TextureDescriptor::SingleColour);
    EXPECT_EQ(again->descriptor().color, QColor(0, 0, 255));
    QTest::mouseClick(again->item<QPushButton>(2), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return DlgBase::instances().size() == before; }));

    // The choice is kept with the mesh in the workspace file: written,
    // read back and shown alike.
    {
        AllocMain lock(ctx.get());
        ASSERT_TRUE(TextureSettings::of(*mesh));
        EXPECT_EQ(TextureSettings::of(*mesh)->getColour(), 0x0000FFu);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("textured.kvw"));
    ASSERT_EQ(ModelStorage(false).saveModel(String(file), ctx->getRoot(), true), 0);
    ModelStorage storage(false);
    SmartPtr<RootObject> reopened = storage.load(String(file));
    ASSERT_TRUE(reopened) << storage.getResult();
    auto *meshBack = classCast<_3MeshFit>(reopened->findChild(String(u"m"), true));
    ASSERT_TRUE(meshBack);
    ASSERT_TRUE(TextureSettings::of(*meshBack));
    CApp3dView *reopenedView = makeView();
    reopenedView->addObject(SmartPtr<Object>(meshBack->getParent()));
    {
        AllocMain lock(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Mesh>(reopenedView->lookupDisplayObject(meshBack));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->drawColor(), QColor(0, 0, 255));
    }
}

TEST_F(App3dViewTest, QuickViewShowsTheRestOfTheWorkspaceInItsDirectionsFromTheScanner)
{
    SmartPtr<CApp3dView> keep(makeView(BaseWindowDef::RoleQuickView));
    CApp3dView *view = keep.get();
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    auto dome = makeDomeScan("Dome", 1.0, 2.0);
    // A magenta wall 20 m away in the middle direction (1.5 rad, the
    // horizon), below a transform of the dome; a reference point and a
    // second scan elsewhere.
    const Z3::Vec3d mid(std::cos(1.5), std::sin(1.5), 0), side = Z3::Vec3d(0, 0, 1).cross(mid);
    SmartPtr<Transform> holder(new Transform(String(u"Meshes")));
    SmartPtr<_3MeshFit> wall(new _3MeshFit(String(u"Wall")));
    {
        std::vector<_3MeshFit::Vertex> v(4);
        const Z3::Vec3d corners[4] = {mid * 20 - side * 3 - Z3::Vec3d(0, 0, 3), mid * 20 + side * 3 - Z3::Vec3d(0, 0, 3),
                                      mid * 20 + side * 3 + Z3::Vec3d(0, 0, 3), mid * 20 - side * 3 + Z3::Vec3d(0, 0, 3)};
        for (int i = 0; i < 4; ++i) {
            v[size_t(i)] = {float(corners[i].x()), float(corners[i].y()), float(corners[i].z()), {255, 0, 255}};
        }
        wall->setMesh(v, {{0, 1, 2}, {0, 2, 3}});
    }
    SmartPtr<ReferencePoint> mark(new ReferencePoint(String(u"RP"), 30 * std::cos(1.8), 30 * std::sin(1.8), 0));
    auto far = makeScan(Vec3r(0, 0, 0), Vec3r(1, 0, 0));
    far->setName(String(u"Far"));
    far->setTrafoOut([] {
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = 50 * std::cos(1.2);
        m.m[13] = 50 * std::sin(1.2);
        return m;
    }());
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(dome.get());
        ctx->getRoot()->addChild(far.get());
        ctx->getRoot()->addChild(mark.get());
        dome->addChild(holder.get());
        holder->addChild(wall.get());
    }
    EXPECT_EQ(view->showScanInQuickView(dome.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    auto sphere = view->getSkySphere();
    ASSERT_TRUE(sphere);
    EXPECT_EQ(sphere->numExternals(), 3u);
    auto anchorOf = [&](Object *o) {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        AllocMain inner(ctx.get());
        auto label = std::dynamic_pointer_cast<Z3::_3LabelObject>(view->lookupDisplayObject(o));
        return label ? label->anchor() : Z3::Vec3d(Z3::Vec3d::Zero());
    };
    const double r = sphere->externalRadius();
    EXPECT_LT((anchorOf(mark.get()) - Z3::Vec3d(std::cos(1.8), std::sin(1.8), 0) * r).norm(), 1e-9);
    EXPECT_LT((anchorOf(far.get()) - Z3::Vec3d(std::cos(1.2), std::sin(1.2), 0) * r).norm(), 1e-9);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        AllocMain inner(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3Mesh>(view->lookupDisplayObject(wall.get()));
        ASSERT_TRUE(node);
        for (const auto &p : node->mesh()->vertices())
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), r, 1e-4);
    }
    // In front of the dome's points, in the middle of the view; picked
    // before the scan behind it.
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    const QColor middle = img.pixelColor(W / 2, H / 2);
    EXPECT_GT(middle.red(), 150);
    EXPECT_GT(middle.blue(), 150);
    EXPECT_LT(middle.green(), 60);
    const std::vector<Object *> hits = view->inqObjectsAt(QPoint(W / 2, H / 2));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], wall.get());
    EXPECT_EQ(hits[1], dome.get());

    // The far scan moved up in an ordinary view: the quick view shows it in
    // its new direction, and its sphere stays about the camera.
    CApp3dView *ordinary = makeView();
    ordinary->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(Z3::moveObjectInViews(*ordinary->getOglViewer(), *far, [](const Z3::ObjectFrame &) {
        return Z3::translation(Z3::Vec3d(0, 0, 50));
    }));
    const Z3::Vec3d up = Z3::Vec3d(std::cos(1.2), std::sin(1.2), 1).normalized() * r;
    EXPECT_LT((anchorOf(far.get()) - up).norm(), 1e-6);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        EXPECT_TRUE(sphere->trafoOut().isIdentity());
    }
    // An object taken out of the workspace leaves the quick view.
    {
        AllocMain lock(ctx.get());
        mark->remove();
    }
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        sphere->updateExternalTrafos();
    }
    EXPECT_EQ(sphere->numExternals(), 2u);
}

// ---- camera commands, navigation switches, Ctrl and context menus

#include <view3d/Camera3dCommands.h>
#include <zylib/ui/KeyState.h>
#include <QMenu>

namespace {

Command *named(const char16_t *name)
{
    Command *c = UIDispatcher::the().getCommand(String(name));
    EXPECT_NE(c, nullptr) << String(name).toQString().toStdString();
    return c;
}

Z3::Vec3d viewDir(CApp3dView *v)
{
    Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
    return v->getOglViewer()->getCamera()->extractCamDir();
}

void sendKey(CApp3dView *v, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(type, key, mods);
    QCoreApplication::sendEvent(v->getWindow(), &e);
}

} // namespace

// Enabled per role and model; the projection's radio marks; snapping's check
// mark right after start-up, flipped twice back, levelling only when on.
TEST_F(App3dViewTest, CameraCommandsAndSwitchesEvaluatePerRoleAndShowTheirMarks)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    CApp3dView *quick = makeView(BaseWindowDef::RoleQuickView);
    CApp3dView *overview = makeView(BaseWindowDef::RoleOverviewMap);
    view->getOglViewer()->setAnimationTime(0);
    const char16_t *camera[] = {u"Camera3d:ViewAll", u"Camera3d:View#+X", u"Camera3d:ViewAll#-Z",
                                u"Camera3d:ViewISO_BOT_L", u"Camera3d:ActivateNextViewingDirection",
                                u"Camera3d:ViewSnap", u"Camera3d:RotateNinetyLeft", u"View3d:ExamineSnapZ",
                                u"View3d:ToggleNavigationMode", u"View3d:ToggleWalkMode", u"Camera3d:Perspective",
                                u"Camera3d:Orthographic"};
    for (const char16_t *name : camera) {
        SCOPED_TRACE(String(name).toQString().toStdString());
        EXPECT_EQ(evaluatedIn(named(name), view, ctx.get()).accessibility, Enabled);
        EXPECT_EQ(evaluatedIn(named(name), quick, ctx.get()).accessibility, Disabled);
        EXPECT_EQ(evaluatedIn(named(name), overview, ctx.get()).accessibility, Disabled);
        EXPECT_EQ(evaluatedIn(named(name), nullptr, ctx.get()).accessibility, Disabled);
    }
    // Another workspace's state: the switches are disabled.
    SmartPtr<ModelContext> other(new ModelContext);
    EXPECT_EQ(evaluatedIn(named(u"View3d:ToggleWalkMode"), view, other.get()).accessibility, Disabled);

    Command *persp = named(u"Camera3d:Perspective"), *ortho = named(u"Camera3d:Orthographic");
    Command *toggle = named(u"Camera3d:ToggleCameraPerspOrtho");
    executeIn(ortho, view, ctx.get());
    EXPECT_EQ(evaluatedIn(ortho, view, ctx.get()).switchability, RadioOn);
    EXPECT_EQ(evaluatedIn(persp, view, ctx.get()).switchability, RadioOff);
    EXPECT_EQ(evaluatedIn(toggle, view, ctx.get()).switchability, RadioOff);
    executeIn(toggle, view, ctx.get());
    EXPECT_TRUE(view->getOglViewer()->getRoot()->isPerspective());
    EXPECT_EQ(evaluatedIn(persp, view, ctx.get()).switchability, RadioOn);

    Command *snap = named(u"View3d:ExamineSnapZ");
    ASSERT_TRUE(theApp().getNavigationSettings().snapToZAxis);
    EXPECT_EQ(evaluatedIn(snap, view, ctx.get()).switchability, CheckOn);
    {
        // Looking down: switching snapping off keeps the tilt, on levels it.
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        view->getOglViewer()->getCamera()->setRotXVal(-30);
    }
    executeIn(snap, view, ctx.get());
    EXPECT_FALSE(theApp().getNavigationSettings().snapToZAxis);
    EXPECT_EQ(evaluatedIn(snap, view, ctx.get()).switchability, CheckOff);
    EXPECT_NEAR(view->getOglViewer()->getCamera()->getRotXVal(), -30, 1e-9);
    executeIn(snap, view, ctx.get());
    EXPECT_TRUE(theApp().getNavigationSettings().snapToZAxis);
    EXPECT_NEAR(view->getOglViewer()->getCamera()->getRotXVal(), -90, 1e-9);
}

// The mode toggles: examining <-> flying, walking back to examining (not
// flying); flying <-> walking; other handlers: nothing, and the status bar
// says so (the menu item stays enabled). Quarter turns:
// about the centre while examining, of the Z angle otherwise.
TEST_F(App3dViewTest, NavigationTogglesAndQuarterTurnsFollowTheModeOnTop)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    view->getOglViewer()->setAnimationTime(0);
    Command *examine = named(u"View3d:Examine"), *walk = named(u"View3d:Walk");
    Command *mode = named(u"View3d:ToggleNavigationMode"), *walkToggle = named(u"View3d:ToggleWalkMode");
    struct Case {
        Command *start, *toggle;
        int want;
        const char *told; // the status text of a toggle that switched nothing
    };
    const Case cases[] = {{examine, mode, BaseWindowDef::ModeFly, nullptr},
                          {walk, mode, BaseWindowDef::ModeExamine, nullptr},
                          {named(u"View3d:Fly"), mode, BaseWindowDef::ModeExamine, nullptr},
                          {named(u"View3d:Fly"), walkToggle, BaseWindowDef::ModeWalk, nullptr},
                          {walk, walkToggle, BaseWindowDef::ModeFly, nullptr},
                          {examine, walkToggle, BaseWindowDef::ModeExamine, "Toggle Fly/Walk: "},
                          {named(u"View3d:SetRotationPoint"), mode, BaseWindowDef::ModeSetRotationPoint,
                           "Toggle Examine/Fly: "}};
    for (const Case &c : cases) {
        const std::string what = c.toggle->getName().toQString().toStdString() + " from " +
                                 c.start->getName().toQString().toStdString();
        executeIn(c.start, view, ctx.get());
        const unsigned long long texts = StatusText::count();
        executeIn(c.toggle, view, ctx.get());
        EXPECT_EQ(view->getTopInputModeId(), c.want) << what;
        const QString shown = StatusText::count() != texts ? StatusText::current().toQString() : QString();
        if (c.told)
            EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.told)) && shown.endsWith("nothing was switched."))
                << what << ": \"" << shown.toStdString() << '"';
        else
            EXPECT_FALSE(shown.contains("nothing was switched")) << what;
    }

    auto cam = view->getOglViewer()->getCamera();
    executeIn(examine, view, ctx.get());
    cam->setRotXVal(-60);
    cam->setRotZVal(10);
    executeIn(named(u"Camera3d:RotateNinetyRight"), view, ctx.get());
    EXPECT_NEAR(cam->getRotZVal(), -80, 1e-6);
    EXPECT_NEAR(cam->getRotXVal(), -60, 1e-6);
    executeIn(named(u"View3d:Fly"), view, ctx.get());
    executeIn(named(u"Camera3d:RotateNinetyRight"), view, ctx.get());
    EXPECT_NEAR(cam->getRotZVal(), 10, 1e-6);
    executeIn(named(u"Camera3d:RotateNinetyLeft"), view, ctx.get());
    EXPECT_NEAR(cam->getRotZVal(), -80, 1e-6);
}

// Looking along axes with an injected Shift; stepping through predefined
// directions both ways (previous steps backwards, Shift reverses either,
// an empty list does nothing); snapping to quarter turns.
TEST_F(App3dViewTest, CameraCommandsTurnTheCameraAsTheKeysSay)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    view->getOglViewer()->setAnimationTime(0);
    bool shift = false;
    KeyStateScope keys([&](int key) { return key == KeyState::Shift && shift; });
    executeIn(named(u"Camera3d:View#+Z"), view, ctx.get());
    EXPECT_NEAR((viewDir(view) - Z3::Vec3d(0, 0, -1)).norm(), 0, 1e-9);
    shift = true;
    executeIn(named(u"Camera3d:View#+Z"), view, ctx.get());
    EXPECT_NEAR((viewDir(view) - Z3::Vec3d(0, 0, 1)).norm(), 0, 1e-9);
    executeIn(named(u"Camera3d:View#-X"), view, ctx.get());
    EXPECT_NEAR((viewDir(view) - Z3::Vec3d(-1, 0, 0)).norm(), 0, 1e-9);
    shift = false;

    auto root = view->getOglViewer()->getRoot();
    Command *next = named(u"Camera3d:ActivateNextViewingDirection");
    Command *prev = named(u"Camera3d:ActivatePrevViewingDirection");
    root->setPredefinedViewingDirections({});
    root->setCurrentPredefinedViewingDirection(0);
    const Z3::Vec3d before = viewDir(view);
    executeIn(next, view, ctx.get()); // no directions: nothing moves
    EXPECT_NEAR((viewDir(view) - before).norm(), 0, 1e-12);
    EXPECT_EQ(root->getCurrentPredefinedViewingDirection(), 0);
    root->setPredefinedViewingDirections({{1, 0, 0}, {0, 1, 0}, {0, -1, 0}});
    root->setCurrentPredefinedViewingDirection(2);
    struct Step {
        Command *command;
        bool shift;
        long want;
    };
    const Step steps[] = {{next, false, 0}, {prev, false, 2}, {prev, false, 1}, {prev, true, 2}, {next, true, 1}};
    for (const Step &s : steps) {
        shift = s.shift;
        executeIn(s.command, view, ctx.get());
        EXPECT_EQ(root->getCurrentPredefinedViewingDirection(), s.want) << s.command->getName().toQString().toStdString();
        EXPECT_GT(viewDir(view).dot(root->getPredefinedViewingDirection(size_t(s.want))), 0.999);
    }
    shift = false;

    auto cam = view->getOglViewer()->getCamera();
    cam->setRotXVal(-170);
    cam->setRotZVal(136);
    executeIn(named(u"Camera3d:ViewSnap"), view, ctx.get());
    EXPECT_NEAR(cam->getRotXVal(), -180, 1e-9);
    EXPECT_NEAR(cam->getRotZVal(), 180, 1e-9);
}

// "Camera3d:ViewAll#-Z" gives a top view with the scene framed: both points
// of the scan are in the grabbed frame.
TEST_F(App3dViewTest, TopViewFramesTheScene)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    SmartPtr<PtSetObject> scan = makeScan({-5, -3, 1}, {20, 9, 2});
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getRoot()->setBackground(QColor(0, 0, 0));
        viewer->getRoot()->setPointSize(3);
        viewer->getRoot()->addChild(Z3::makePointSetNode(*scan));
        viewer->getCamera()->setCamDir(Z3::Vec3d(1, 0, 0), Z3::Vec3d(0, 0, 1));
    }
    executeIn(named(u"Camera3d:ViewAll#-Z"), view, ctx.get());
    EXPECT_NEAR((viewDir(view) - Z3::Vec3d(0, 0, -1)).norm(), 0, 1e-9);
    QImage img;
    ASSERT_TRUE(viewer->grabFrame(img, 60000));
    img = img.convertToFormat(QImage::Format_RGB32);
    int red = 0, green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 50;
            green += c.green() > 200 && c.red() < 50;
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);
}

// Ctrl held gives a temporary examine that ends on release; while examining
// nothing is pushed.
TEST_F(App3dViewTest, CtrlGivesATemporaryExamineThatEndsOnRelease)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    executeIn(named(u"View3d:Fly"), view, ctx.get());
    auto stack = view->getEventHandlerStack();
    const size_t depth = stack->size();
    sendKey(view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->getTopInputModeId(), BaseWindowDef::ModeExamine);
    EXPECT_TRUE(view->getTopInputMode()->isTemporary());
    EXPECT_EQ(stack->size(), depth + 1);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(view->getTopInputModeId(), BaseWindowDef::ModeFly);
    EXPECT_EQ(stack->size(), depth);

    executeIn(named(u"View3d:Examine"), view, ctx.get());
    const size_t examining = stack->size();
    sendKey(view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(stack->size(), examining);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(stack->size(), examining);
}

// A right click on nothing opens "View3dMenu" on the real popup, whose
// entries run; on an object the objects' own menus (empty name); the
// menu key makes the shown object the context.
TEST_F(App3dViewTest, ContextMenuIsChosenByWhatIsUnderTheCursor)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getCamera()->setRotZVal(33);
    }
    giveFocus(view);
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction *a : popup->actions())
            seen << a->text();
        // The manual's picture (docs/view3d.md): the window with the menu.
        QPixmap shot = frame->grab();
        QPainter painter(&shot);
        painter.drawPixmap(frame->mapFromGlobal(popup->pos()), popup->grab());
        painter.end();
        EXPECT_TRUE(shot.save(qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zyplova-3d-context-menu.png")));
        for (QAction *a : popup->actions())
            if (a->text() == QStringLiteral("Scan Point Size Adjustment"))
                popup->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &enter);
    });
    const QPoint corner(2, 2);
    const auto sizeAdjusted = [&] { return (Z3::_3Models::theContext()->getScanPointSettings(viewer).flags & 1u) != 0; };
    const bool adjustedBefore = sizeAdjusted();
    sendMouse(view, QEvent::MouseButtonPress, corner, Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, corner, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(view->lastContextMenuName(), QStringLiteral("View3dMenu"));
    EXPECT_TRUE(seen.contains(QStringLiteral("View All"))) << seen.join(u'|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Camera"))) << seen.join(u'|').toStdString();
    EXPECT_NE(sizeAdjusted(), adjustedBefore); // the chosen entry ran

    // With a chooser: nothing chosen, only the name is looked at.
    CApp3dView::MenuChooser previous = CApp3dView::setMenuChooser([](QMenu *) { return nullptr; });
    SmartPtr<PtSetObject> scan = makeScan({0, 0, 0}, {1, 0, 0});
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(scan.get()));
    view->setObject(scan.get());
    view->OnContextMenu(QPoint(-1, -1));
    EXPECT_EQ(view->lastContextMenuName(), QString());
    ASSERT_EQ(ctx->getStateContext()->getContextObjects().size(), 1u);
    EXPECT_EQ(ctx->getStateContext()->getContextObjects().front().get(), scan.get());
    {
        KeyStateScope ctrl([](int key) { return key == KeyState::Control; });
        view->OnContextMenu(corner);
        EXPECT_EQ(view->lastContextMenuName(), QString());
    }
    CApp3dView::setMenuChooser(std::move(previous));
}

// ---- point selection by a polygon and a brush in an ordinary 3-D view

#include <zy3d/adapters/Select3dHandlers.h>
#include <zylib/app/AppInterface.h>

#include <set>

namespace {

// A cols x rows grid of points at (col, row, 0), in the workspace.
SmartPtr<PtSetObject> addGridScan(ModelContext *ctx, int cols, int rows)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Grid")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(uint32_t(cols), uint32_t(rows), FieldXYZ | FieldColor);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            float *p = set->xyz(uint32_t(c)) + 3 * r;
            p[0] = float(c), p[1] = float(r), p[2] = 0;
            uint8_t *col = set->color(uint32_t(c)) + 3 * r;
            col[0] = 255, col[1] = 255, col[2] = 255;
        }
    set->validateData(true);
    data->setPointSet(set);
    AllocMain lock(ctx);
    ctx->getRoot()->addChild(scan.get());
    return scan;
}

} // namespace

// A polygon clicked in the window selects exactly the grid points the camera
// shows inside it; a brush dragged along a row selects the points it passes.
TEST_F(App3dViewTest, PolygonAndBrushSelectThePointsTheCameraShowsInside)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    const int cols = 40, rows = 30;
    SmartPtr<PtSetObject> scan = addGridScan(ctx.get(), cols, rows);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto root = viewer->getRoot();
        root->setPerspective(false);
        root->addChild(Z3::makePointSetNode(*scan));
        auto cam = root->getCamera();
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        cam->fitToBox(Z3::Box3d(Z3::Vec3d(0, 0, 0), Z3::Vec3d(cols - 1, rows - 1, 0)));
    }
    giveFocus(view);
    executeIn(named(u"View3d:SelectPolygon"), view, ctx.get());
    auto poly = std::dynamic_pointer_cast<Z3::SelectPoly3dHandler>(view->getTopInputMode());
    ASSERT_TRUE(poly);
    const int w = viewer->getViewSizeX(), h = viewer->getViewSizeY();
    const std::vector<QPointF> corners = {{w * 0.2, h * 0.25}, {w * 0.7, h * 0.15}, {w * 0.6, h * 0.8}, {w * 0.25, h * 0.6}};
    std::vector<QPoint> clicks;
    for (const QPointF &c : corners)
        clicks.push_back(c.toPoint());
    clickShape(view, clicks);
    ASSERT_TRUE(waitFor([&] { return poly->searchesDone() == 1; }));

    // What the camera shows inside the polygon (the clicked pixels).
    std::vector<QPointF> polygon;
    for (const QPoint &p : clicks)
        polygon.push_back(QPointF(p));
    std::set<std::pair<int, int>> want;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const QPointF s = onScreen(view, Z3::Vec3d(c, r, 0));
            if (Z3::insidePolygon(polygon, s.x(), s.y()))
                want.insert({c, r});
        }
    ASSERT_GT(want.size(), 20u);
    ASSERT_LT(want.size(), size_t(cols * rows));
    SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->getScanDataInterf(), scan->getScanDataInterf());
    std::set<std::pair<int, int>> got;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            if (sel->isInside(c, r))
                got.insert({c, r});
    EXPECT_EQ(got, want);

    // A second polygon selects the same; the first search's thread is let go.
    clickShape(view, clicks);
    ASSERT_TRUE(waitFor([&] { return poly->searchesDone() == 2; }));
    EXPECT_EQ(poly->searchThreads(), 1u);
    sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    got.clear();
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            if (sel->isInside(c, r))
                got.insert({c, r});
    EXPECT_EQ(got, want);

    // The brush, pushed as a temporary mode, along the middle row.
    executeIn(named(u"View3d:SelectBrush3d"), view, ctx.get());
    auto brush = std::dynamic_pointer_cast<Z3::SelectBrush3dHandler>(view->getTopInputMode());
    ASSERT_TRUE(brush);
    EXPECT_TRUE(brush->isTemporary());
    const QPoint from = onScreen(view, Z3::Vec3d(5, 15, 0)).toPoint(), to = onScreen(view, Z3::Vec3d(30, 15, 0)).toPoint();
    drag(view, from, to);
    ASSERT_TRUE(waitFor([&] { return brush->searchesDone() == 1; }));
    sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    const std::vector<QPointF> path = {QPointF(from), QPointF((from + to) / 2), QPointF(to)};
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const QPointF s = onScreen(view, Z3::Vec3d(c, r, 0));
            EXPECT_EQ(sel->isInside(c, r), Z3::SelectBrush3dHandler::underBrush(path, Z3::SelectBrush3dHandler::kRadius, s.x(), s.y()))
                << c << "," << r;
        }

    // Not in the quick view.
    CApp3dView *quick = makeView(BaseWindowDef::RoleQuickView);
    EXPECT_EQ(evaluatedIn(named(u"View3d:SelectPolygon"), quick, ctx.get()).accessibility, Disabled);
}

// ---- picking tools: reference points and the triangle's normal

#include <zy3d/adapters/PickHandlers.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Visitors.h>

// A click on a shown point makes it a reference point at its workspace
// coordinates; three clicks turn the camera to look along their triangle's
// normal. Both are disabled where the rules say.
TEST_F(App3dViewTest, PickingToolsSetReferencePointsAndAlignTheCamera)
{
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    SmartPtr<PtSetObject> scan = addGridScan(ctx.get(), 20, 20);
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto root = viewer->getRoot();
        root->setPerspective(false);
        root->setPointSize(3);
        root->addChild(Z3::makePointSetNode(*scan));
        auto cam = root->getCamera();
        cam->setCamDir(Z3::Vec3d(0.3, 0.2, -1), Z3::Vec3d(0, 0, 1));
        cam->fitToBox(Z3::Box3d(Z3::Vec3d(0, 0, 0), Z3::Vec3d(19, 19, 0)));
    }
    view->redraw();
    QImage frameImage;
    ASSERT_TRUE(viewer->grabFrame(frameImage, 60000)); // picking reads the drawn frame's depth
    giveFocus(view);

    executeIn(named(u"View3d:SetReferencePoint"), view, ctx.get());
    auto ref = std::dynamic_pointer_cast<Z3::SetReferencePointHandler>(view->getTopInputMode());
    ASSERT_TRUE(ref);
    const QPoint at = onScreen(view, Z3::Vec3d(7, 11, 0)).toPoint();
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(ref->pointsMade(), 1);
    std::vector<SmartPtr<ReferencePoint>> points;
    {
        AllocMain lock(ctx.get());
        LambdaVisitor collect([&](Object *o) {
            if (auto *p = classCast<ReferencePoint>(o))
                points.emplace_back(p);
            return 0;
        });
        ctx->getRoot()->structureVisitor(collect);
    }
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->getName().toQString(), QStringLiteral("Reference Point 1"));
    EXPECT_NEAR(points[0]->getPosition()[0], 7, 0.51);
    EXPECT_NEAR(points[0]->getPosition()[1], 11, 0.51);
    EXPECT_NEAR(points[0]->getPosition()[2], 0, 1e-6);

    Command *align = named(u"View3d:AlignToTriangleNormal");
    viewer->setRenderPtsByOctreeFlg(false);
    EXPECT_EQ(evaluatedIn(align, view, ctx.get()).accessibility, Disabled);
    viewer->setRenderPtsByOctreeFlg(true);
    ASSERT_EQ(evaluatedIn(align, view, ctx.get()).accessibility, Enabled);
    executeIn(align, view, ctx.get());
    auto tri = std::dynamic_pointer_cast<Z3::DefineCamAlignmentTrianglePointHandler>(view->getTopInputMode());
    ASSERT_TRUE(tri);
    for (const Z3::Vec3d &p : {Z3::Vec3d(3, 3, 0), Z3::Vec3d(15, 4, 0), Z3::Vec3d(6, 16, 0)}) {
        const QPoint q = onScreen(view, p).toPoint();
        sendMouse(view, QEvent::MouseButtonPress, q, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, q, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(tri->pointsPicked(), 0u);
    EXPECT_NEAR((viewDir(view) - Z3::Vec3d(0, 0, -1)).norm(), 0, 1e-6);

    CApp3dView *quick = makeView(BaseWindowDef::RoleQuickView);
    EXPECT_EQ(evaluatedIn(named(u"View3d:SetReferencePoint"), quick, ctx.get()).accessibility, Disabled);
    EXPECT_EQ(evaluatedIn(align, quick, ctx.get()).accessibility, Disabled);
}

// ---- the quick view's tools and picture

namespace {

// A dome like makeDomeScan in grey: reflectance rising over the columns,
// the distance from the scanner from 4 m (first column) to 6 m.
SmartPtr<PtSetObject> makeGreyDomeScan(const char *name, int cols = 400, int rows = 240)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(name)));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(uint32_t(cols), uint32_t(rows), FieldXYZ | FieldIntensity);
    set->colStartAngle = 1.0;
    set->colEndAngle = 2.0;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const double phi = 1.0 + double(c) / cols, theta = M_PI / 4 + (M_PI / 2) * r / rows;
            const double d = 4.0 + 2.0 * c / cols;
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = float(d * std::cos(phi) * std::sin(theta));
            p[1] = float(d * std::sin(phi) * std::sin(theta));
            p[2] = float(d * std::cos(theta));
            set->intensity(uint32_t(c))[r] = uint16_t(65535.0 * c / (cols - 1));
        }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

// Collects what is reported to the user while it lives.
struct ReportedTexts {
    QStringList texts;
    ReportedTexts()
    {
        ExceptionManager::the().setReporter([this](const ExceptionList &list) {
            for (const auto &e : list)
                texts << e->getText().toQString();
        });
    }
    ~ReportedTexts() { ExceptionManager::the().setReporter({}); }
};

} // namespace

// The quick view's tools, each from its command on the real view: a line
// measured between clicked points, a point documented, objects identified
// in a dragged area (a plane found, no sphere of the default radii on a
// 5 m dome, no checkerboard on its plain points), a plane's intersection point, the
// pipe fit's four clicks, and the object measurement (also on a scan view).
TEST_F(App3dViewTest, QuickViewToolsMeasureDocumentIdentifyAndIntersect)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    auto scan = makeDomeScan("Dome", 1.0, 2.0, 1000, 600);
    RootObject *root = ctx->getRoot();
    {
        AllocMain lock(ctx.get());
        root->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    ReportedTexts reported;
    const QPoint mid(viewer->getViewSizeX() / 2, viewer->getViewSizeY() / 2);
    auto click = [&](QPoint p) {
        sendMouse(view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    };
    auto scanPointAt = [&](QPoint p) {
        int col = -1, row = -1;
        EXPECT_TRUE(view->scanCellAt(p, col, row));
        const ScanPt s = scan->getPointSet()->getScanPt(col, row);
        return Zy::Vec3d<double>(s.x, s.y, s.z);
    };

    // A line between two clicked points: a measure object under the scan.
    Command *measure = command(u"ViewQuick:MeasureLine");
    EXPECT_EQ(evaluatedIn(measure, view, ctx.get()).accessibility, Enabled);
    executeIn(measure, view, ctx.get());
    auto line = std::dynamic_pointer_cast<Z3::QuickviewMeasureLineHandler>(view->getTopInputMode());
    ASSERT_TRUE(line);
    EXPECT_EQ(evaluatedIn(measure, view, ctx.get()).switchability, CheckOn);
    clickShape(view, {mid - QPoint(20, 0), mid + QPoint(20, 0)});
    MeasureObject *m = line->lastMeasureObject();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getParent(), scan.get());
    ASSERT_EQ(m->getPoints().size(), 2u);
    EXPECT_NEAR(m->getPoints()[0].length(), 5.0, 1e-3);
    EXPECT_NEAR(m->getLength(), (m->getPoints()[1] - m->getPoints()[0]).length(), 1e-9);
    EXPECT_GT(m->getLength(), 0.1);

    // A documented point: a label at the scan's point under the cursor.
    Command *doc = command(u"View3d:CreatePointDocumentationObject");
    EXPECT_EQ(evaluatedIn(doc, view, ctx.get()).accessibility, Enabled);
    executeIn(doc, view, ctx.get());
    auto docs = std::dynamic_pointer_cast<Z3::CreateDocumentationObjectHandler>(view->getTopInputMode());
    ASSERT_TRUE(docs);
    EXPECT_TRUE(docs->isTemporary());
    click(mid);
    auto *label = classCast<Text2d>(docs->lastObject());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getParent(), scan.get());
    EXPECT_EQ(label->getName(), String(u"Documentation 1"));
    EXPECT_LT((label->getPosition() - scanPointAt(mid)).length(), 1e-4);

    // Identifying objects: the kind and its parameters go to the settings.
    AppInterface *app = AppInterface::the();
    ASSERT_NE(app, nullptr);
    Command *planes = command(u"ViewQuick:IdentifyObjects#Plane"), *spheres = command(u"ViewQuick:IdentifyObjects#Sphere");
    executeIn(planes, view, ctx.get());
    EXPECT_EQ(app->textAttr(119), String(u"Plane"));
    EXPECT_TRUE(app->textAttr(120).isEmpty());
    auto identify = std::dynamic_pointer_cast<Z3::QuickviewIdentifyObjectsHandler>(view->getTopInputMode());
    ASSERT_TRUE(identify);
    EXPECT_EQ(evaluatedIn(planes, view, ctx.get()).switchability, RadioOn);
    EXPECT_EQ(evaluatedIn(spheres, view, ctx.get()).switchability, RadioOff);
    drag(view, mid - QPoint(10, 8), mid + QPoint(10, 8));
    auto *plane = classCast<Plane>(identify->lastObject());
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->getParent(), scan.get());
    {
        // Across the line of sight: the dome's surface there.
        double o[3], n[3];
        plane->inRootFrame(o, n);
        const Zy::Vec3d<double> towards = scanPointAt(mid) * (1.0 / 5.0);
        EXPECT_GT(std::abs(n[0] * towards.x + n[1] * towards.y + n[2] * towards.z), 0.95);
    }
    executeIn(spheres, view, ctx.get());
    EXPECT_EQ(app->textAttr(119), String(u"Sphere"));
    EXPECT_EQ(app->textAttr(120), Commands::InputViewHandler_IdentifyObjects::parametersOf(0));
    EXPECT_TRUE(app->textAttr(120).toQString().startsWith(QStringLiteral("radius={ ")));
    EXPECT_TRUE(app->textAttr(120).toQString().endsWith(QStringLiteral(" } ")));
    EXPECT_EQ(Z3::QuickviewIdentifyObjectsHandler::radiiOf(app->textAttr(120)), SphereFit::getDefaultRadius());
    drag(view, mid - QPoint(10, 8), mid + QPoint(10, 8));
    identify = std::dynamic_pointer_cast<Z3::QuickviewIdentifyObjectsHandler>(view->getTopInputMode());
    ASSERT_TRUE(identify);
    EXPECT_EQ(identify->lastObject(), nullptr);
    ASSERT_FALSE(reported.texts.isEmpty());
    EXPECT_TRUE(reported.texts.back().contains(QStringLiteral("no sphere"))) << reported.texts.back().toStdString();
    // The dome has no pattern in its reflectance: no checkerboard on it.
    executeIn(command(u"ViewQuick:IdentifyObjects#CheckerboardTarget"), view, ctx.get());
    drag(view, mid - QPoint(10, 8), mid + QPoint(10, 8));
    EXPECT_TRUE(reported.texts.back().startsWith(QStringLiteral("Identify checkerboard targets: ")))
        << reported.texts.back().toStdString();

    // A plane 4 m ahead: the ray through the middle meets it there.
    const double wallOrigin[3] = {0, 4, 0}, wallNormal[3] = {0, 1, 0};
    SmartPtr<Plane> wall(new Plane(String(u"Wall"), wallOrigin, wallNormal));
    {
        AllocMain lock(ctx.get());
        root->addChild(wall.get());
    }
    Command *intersection = command(u"Plane:IntersectionPoint");
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view);
    EXPECT_EQ(intersection->evaluated(state.get()).accessibility, NotAvailable);
    state->setSelectedObjects({SmartPtr<Object>(wall.get())});
    EXPECT_EQ(intersection->evaluated(state.get()).accessibility, Enabled);
    EXPECT_EQ(intersection->execute(state.get()).get(), wall.get());
    auto meet = std::dynamic_pointer_cast<Z3::QuickviewIntersectionPtHandler>(view->getTopInputMode());
    ASSERT_TRUE(meet);
    click(mid);
    EXPECT_EQ(meet->pointsMade(), 1);
    ReferencePoint *hit = nullptr;
    {
        AllocMain lock(ctx.get());
        for (const auto &c : root->children())
            if (auto *r = classCast<ReferencePoint>(c.get()); r && r->getName() == String(u"Intersection Point 1"))
                hit = r;
    }
    ASSERT_NE(hit, nullptr);
    EXPECT_NEAR(hit->getPosition()[1], 4.0, 1e-6);
    const Zy::Vec3d<double> through = scanPointAt(mid);
    EXPECT_NEAR(hit->getPosition()[0], through.x * 4.0 / through.y, 0.05);

    // The pipe fit: four clicks select the area between the two lines.
    Command *pipe = command(u"ViewQuick:InteractivePipe");
    executeIn(pipe, view, ctx.get());
    ASSERT_TRUE(std::dynamic_pointer_cast<Z3::QuickviewSelectPipeHandler>(view->getTopInputMode()));
    for (const QPoint p : {mid - QPoint(15, 0), mid + QPoint(15, 0), mid - QPoint(0, 8), mid + QPoint(0, 8)})
        click(p);
    auto *area = dynamic_cast<PolySelection *>(AppInterface::currentPointSelection(ctx.get()).get());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->getPolygon().size(), 4u);

    // Measuring between two objects: in the quick view its 3-D handler, on a
    // scan view the scan views' one, enabled and checked there.
    SmartPtr<ReferencePoint> a(new ReferencePoint(u"A", 1, 2, 3)), b(new ReferencePoint(u"B", 4, 6, 3));
    {
        AllocMain lock(ctx.get());
        root->addChild(a.get());
        root->addChild(b.get());
    }
    Command *between = command(u"View3d:MeasureObjects");
    executeIn(between, view, ctx.get());
    auto pair = std::dynamic_pointer_cast<Z3::MeasureObject3dHandler>(view->getTopInputMode());
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->isTemporary());
    pair->pick(a.get());
    pair->pick(b.get());
    auto *distance = classCast<MeasureObject>(pair->lastResult());
    ASSERT_NE(distance, nullptr);
    EXPECT_DOUBLE_EQ(distance->getLength(), 5.0);
    auto *scanView = dynamic_cast<Base2dViewer *>(theApp().openView2d(scan));
    ASSERT_NE(scanView, nullptr);
    EXPECT_EQ(evaluatedIn(between, scanView, ctx.get()).accessibility, Enabled);
    executeIn(between, scanView, ctx.get());
    auto top = scanView->getTopInputMode();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->getId(), BaseWindowDef::ModeMeasureObject);
    EXPECT_FALSE(std::dynamic_pointer_cast<Z3::MeasureObject3dHandler>(top));
    EXPECT_EQ(evaluatedIn(between, scanView, ctx.get()).switchability, CheckOn);
    // The scan view's own tools for the quick-view commands.
    executeIn(pipe, scanView, ctx.get());
    EXPECT_EQ(scanView->getTopInputModeId(), BaseWindowDef::ModeSelectPipe);
    EXPECT_FALSE(std::dynamic_pointer_cast<Z3::QuickviewSelectPipeHandler>(scanView->getTopInputMode()));
}

// What the quick view shows follows the view settings: an auto-contrast
// level brightens the upper grey values as a scan view paints them, and the
// marked distance range tints the points within it.
TEST_F(App3dViewTest, QuickViewPictureFollowsContrastAndMarkedDistanceRange)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    viewer->enableOffscreenRendering(W, H);
    auto scan = makeGreyDomeScan("Grey");
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    // A pixel showing a column at about 70 % of the grey ramp (the later
    // columns lie left of the middle), and one at about 30 %.
    auto pixelOfColumn = [&](double fraction) {
        for (int x = 2; x < W - 2; ++x) {
            int col = -1, row = -1;
            if (view->scanCellAt(QPoint(x, H / 2), col, row) && std::abs(col - fraction * 400) < 8)
                return QPoint(x, H / 2);
        }
        ADD_FAILURE() << "no pixel shows column " << fraction * 400;
        return QPoint(W / 2, H / 2);
    };
    const QPoint bright = pixelOfColumn(0.7), dark = pixelOfColumn(0.3);
    auto grab = [&] {
        QImage img;
        EXPECT_TRUE(viewer->grabFrame(img, 60000));
        return img.convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = grab();
    const QColor bright0 = strongestAround(before, bright.x(), bright.y()), dark0 = strongestAround(before, dark.x(), dark.y());

    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setViewers(view);
    ASSERT_TRUE(command(u"ViewQuick:AutoContrast#6")->evaluateAndExecute(state.get()));
    EXPECT_EQ(view->getViewSettings().autoContrast, 6);
    const QImage contrasted = grab();
    // Level 6 leaves out a fifth at each end: 0.7 -> 0.83, 0.3 -> 0.17.
    EXPECT_GT(strongestAround(contrasted, bright.x(), bright.y()).green(), bright0.green() + 15);
    EXPECT_LT(strongestAround(contrasted, dark.x(), dark.y()).green(), dark0.green() - 15);

    // The range 5 m .. 6 m: the later half of the columns.
    AppInterface::the()->getViewPropSettings().minDistance = 5.0;
    AppInterface::the()->getViewPropSettings().maxDistance = 6.0;
    ASSERT_TRUE(command(u"ViewQuick:ToggleMarkDistanceRange")->evaluateAndExecute(state.get()));
    EXPECT_TRUE(view->getViewSettings().markDistanceRange);
    const QImage marked = grab();
    const QColor in = strongestAround(marked, bright.x(), bright.y()), out = strongestAround(marked, dark.x(), dark.y());
    EXPECT_GT(in.green(), in.red() + 60);
    EXPECT_NEAR(out.green(), out.red(), 8);
    // Off again: grey.
    ASSERT_TRUE(command(u"ViewQuick:ToggleMarkDistanceRange")->evaluateAndExecute(state.get()));
    const QColor unmarked = strongestAround(grab(), bright.x(), bright.y());
    EXPECT_NEAR(unmarked.green(), unmarked.red(), 8);
}

namespace {

void clickInto(CApp3dView *v, QPoint at)
{
    QApplication::setActiveWindow(v->getWindow()->window());
    sendMouse(v, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(v, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

} // namespace

// The menus a right click in a quick view brings: "Scan3dMenu" beside the
// point selection, "Points2dMenu" inside it, and "Scan3dPoints2dMenu" (the
// framework's menu of the same context) hold every entry in order, each
// bound to its command (some to none, grey) and the point commands enabled.
// Chosen from the menu, the fits make their objects under the scan.
TEST_F(App3dViewTest, PointMenusHoldEveryEntryBoundAndEnabledAsTheSelectionStands)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    // Points 5 m around the scanner, dense enough for every pixel about the middle.
    auto scan = makeDomeScan("Dome", 1.0, 2.0, 1000, 600);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    const QPoint mid(viewer->getViewSizeX() / 2, viewer->getViewSizeY() / 2), beside = mid + QPoint(0, 40);
    // Wide enough that the fits below see the dome's curvature (a sphere fit
    // refuses a radius above 20 times the patch's size).
    view->pushInputMode(std::make_shared<Z3::Quickview3dRectSelectionHandler>());
    drag(view, mid - QPoint(40, 25), mid + QPoint(40, 25));
    ASSERT_NE(view->pickScanPoint(mid), nullptr);
    ASSERT_EQ(view->pickScanPoint(beside), nullptr);
    while (view->popInputMode()) {
    }

    // The entries of the menu that runs, read while it is up; `pick` is chosen.
    struct Entry {
        int id = 0;
        bool enabled = false;
    };
    std::vector<std::pair<QString, Entry>> entries;
    QString pick;
    const CApp3dView::MenuChooser chooser = [&](QMenu *menu) -> QAction * {
        entries.clear();
        QAction *chosen = nullptr;
        std::function<void(QMenu *, const QString &)> collect = [&](QMenu *m, const QString &path) {
            for (QAction *a : m->actions()) {
                if (a->isSeparator())
                    continue;
                const QString here = path.isEmpty() ? a->text() : path + u'/' + a->text();
                if (a->menu()) {
                    collect(a->menu(), here);
                    continue;
                }
                entries.push_back({here, {a->data().toInt(), a->isEnabled()}});
                if (here == pick)
                    chosen = a;
            }
        };
        collect(menu, QString());
        return chosen;
    };
    CApp3dView::MenuChooser previous = CApp3dView::setMenuChooser(chooser);
    QWindow *window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    clickInto(view, beside);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    // The state the quick view prepares for its menus: the scan selected,
    // the context the scan or a reference to the selected points.
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    ASSERT_NE(app, nullptr);
    auto runMenu = [&](const char16_t *name, bool points, bool special) {
        StateContext *state = ctx->getStateContext();
        state->prepareObjectsCall(view, {}, StateContext::CallContextMenu);
        state->setSelectedObjects({SmartPtr<Object>(scan.get())});
        SmartPtr<PtReference> ref(new PtReference);
        ref->setSelectionData(sel.get());
        state->setContextObjects({points ? SmartPtr<Object>(ref.get()) : SmartPtr<Object>(scan.get())});
        if (special)
            QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
        app->runContextMenu(state, String(name), view->getWindow()->mapToGlobal(mid), view->getWindow(), chooser);
        if (special)
            QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
    };

    enum : int { S = 1, P = 2, Q = 4, SP = S | P, SQ = S | Q, PQ = P | Q, All = 7 };
    // -1: enabled or not as the command's own rules say.
    struct Row {
        const char *path;
        const char16_t *command; // null: bound to nothing, grey
        int enabled;
        int menus;
    } rows[] = {
        {"View/Planar View", u"View2d:Create", -1, S},
        {"View/3D View", u"View3d:Create", -1, All},
        {"View/3D Clear View", u"Tomograph3d:Create", -1, S},
        {"Scan Points/Filter/Stray...", u"FilterUI:Stray", -1, SQ},
        {"Scan Points/Filter/Stray", u"FilterUI:Stray", -1, P},
        {"Scan Points/Filter/Distance Based...", u"FilterUI:DistanceZone", -1, SQ},
        {"Scan Points/Filter/Distance Based", u"FilterUI:DistanceZone", -1, P},
        {"Scan Points/Filter/Dark Scan Points...", u"FilterUI:DarkPoints", -1, SQ},
        {"Scan Points/Filter/Dark Scan Points", u"FilterUI:DarkPoints", -1, P},
        {"Scan Points/Filter/Smooth...", u"FilterUI:Smooth", -1, SQ},
        {"Scan Points/Filter/Smooth", u"FilterUI:Smooth", -1, P},
        {"Scan Points/Delete", u"PtSetObject:DeleteScanPoints", 1, PQ},
        {"Scan Points/Push", u"PtMoveRef:MovePush", -1, PQ},
        {"Scan Points/Pull", u"PtMoveRef:MovePull", -1, PQ},
        {"Scan Points/Create Scan", u"PtSetObject:Create", -1, All},
        {"Scan Points/Apply Pictures", u"PtSetObject:Colorize", -1, Q},
        {"Scan Points/Add Text", u"Text2d:Create", -1, S},
        {"Find Objects/Checkerboards", u"Chessboard:Detect", -1, All},
        {"Find Objects/Spheres", u"SphereFit:MatchAll", 1, All},
        {"Find Objects/Corner Points", u"CornerDetection:FindCornerPoints", -1, All},
        {"Find Objects/Planes", u"PlaneExFit:MatchAll", 1, All},
        {"Find Objects/Rectangles", u"RectangleDetection:FindRectangles", -1, All},
        {"Find Objects/Lines", nullptr, 0, All},
        {"Create Objects/Sphere", u"SphereFit:Match", 1, PQ},
        {"Create Objects/Sphere Radius", u"SphereFitRadius:Match", 1, PQ},
        {"Create Objects/Plane", u"PlaneFit:Match", 1, PQ},
        {"Create Objects/Expand Plane", u"PlaneExFit:Match", 1, PQ},
        {"Create Objects/Slab", u"SlabFit:Match", 1, PQ},
        {"Create Objects/Mean Point", u"PointFit:Match", 1, PQ},
        {"Create Objects/Contrast Mean Point", u"PointFit:MatchContrast", 1, PQ},
        {"Create Objects/Line", u"LineFit:Match", 1, PQ},
        {"Create Objects/Pipe", u"PipeFit:Match", 1, PQ},
        {"Create Objects/Mesh", u"_3MeshFit:MatchAll", 1, PQ},
        {"Create Objects/Region", u"Region:Create", -1, PQ},
        {"Create Objects/Drop", u"DropletFit:Match", 1, PQ},
        {"Export/Direct Export", u"Model:Export2", -1, All},
        {"Export/Export Scan Points...", u"Model:Export", -1, SQ},
        {"Export/Export Scan Points", u"Model:Export", -1, P},
        {"Scan Properties", u"View:ObjectProperties", 1, S},
        {"Visibility Settings", u"View:VisibilityManager", -1, S},
        {"Special/View/Structure View", u"ViewTree:Create", -1, S},
        {"Special/Scan Points/Filter/Outlier...", u"FilterUI:Outliners", -1, All},
        {"Special/Scan Points/Filter/Advanced Stray...", nullptr, 0, SP},
        {"Special/Scan Points/Filter/Old Stray...", u"FilterUI:OldStray", -1, Q},
        {"Special/Scan Points/Filter/Fast Stray...", u"FilterUI:StrayCombination", -1, SQ},
        {"Special/Scan Points/Filter/Lambda/Lambda 30", u"Filter:Lambda30", -1, S},
        {"Special/Scan Points/Filter/Lambda/Lambda 30", u"FilterUI:Lambda30", -1, PQ},
        {"Special/Scan Points/Filter/Lambda/Lambda 120", u"Filter:Lambda120", -1, All},
        {"Special/Scan Points/Filter/Lambda/Lambda 960", u"Filter:Jumps", -1, All},
        {"Special/Scan Points/Filter/Lambda/Visualize Lambda", u"View2d:VisualizeLambda", -1, All},
        {"Special/Scan Points/Filter/Rings", u"Filter:Rings", -1, S},
        {"Special/Scan Points/Filter/Rings", nullptr, 0, PQ},
        {"Special/Scan Points/Filter/New Stray...", u"FilterUI:StrayCombination", -1, PQ},
        {"Special/Scan Points/Filter/Distance Grey Distortion...", u"FilterUI:DistanceGreyDelay", -1, All},
        {"Special/Scan Points/Filter/Sky...", u"FilterUI:Sky", -1, All},
        {"Special/Scan Points/Filter/White Noise...", nullptr, 0, S},
        {"Special/Scan Points/Filter/White Noise...", u"FilterUI:WhiteNoise", -1, PQ},
        {"Special/Scan Points/Filter/Streak...", u"FilterUI:Streak", -1, S},
        {"Special/Scan Points/Filter/Streak...", nullptr, 0, PQ},
        {"Special/Find Objects/Edges", u"RegionFit:LineWeb", -1, All},
        {"Special/Expand/Expand Area", u"RegionFit:Match", -1, P},
        {"Special/Expand/Area", u"RegionFit:Match", -1, Q},
        {"Special/Detect Points of Interest", u"PointOfInterestDetection:DetectPOIs", -1, Q},
        {"Special/Compare Scan to...", u"PtSetObject:CompareScan", -1, PQ},
        {"Special/Analyse Distance...", u"View2d:AnalyseDistance", -1, PQ},
        {"Special/Match Plane", u"View2d:MatchPlane", -1, Q},
    };
    // The rows of one menu in their order (the menus keep the order of the
    // table; the "Special" ones follow the "Common" ones).
    auto check = [&](int menu) {
        std::vector<const Row *> wanted;
        for (const Row &r : rows)
            if (r.menus & menu)
                wanted.push_back(&r);
        QStringList got, want;
        for (const auto &e : entries)
            got << e.first;
        for (const Row *r : wanted)
            want << QString::fromLatin1(r->path);
        // Entries compared submenu by submenu, each in its resource order.
        auto sorted = [](QStringList l) {
            std::stable_sort(l.begin(), l.end(), [](const QString &a, const QString &b) {
                return a.section(u'/', 0, -2) < b.section(u'/', 0, -2);
            });
            return l;
        };
        EXPECT_EQ(sorted(got), sorted(want)) << got.join(u'|').toStdString();
        for (const Row *r : wanted) {
            SCOPED_TRACE(r->path);
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const auto &e) { return e.first == QString::fromLatin1(r->path); });
            ASSERT_NE(it, entries.end());
            const QString bound = UIDispatcher::the().getBindingName(it->second.id).toQString();
            EXPECT_EQ(bound, r->command ? QString::fromUtf16(r->command) : QString());
            if (r->enabled >= 0) {
                EXPECT_EQ(it->second.enabled, r->enabled == 1);
            }
        }
    };

    for (auto [name, menu] : {std::pair{u"Scan3dMenu", int(S)}, std::pair{u"Points2dMenu", int(Q)},
                              std::pair{u"Scan3dPoints2dMenu", int(P)}}) {
        SCOPED_TRACE(QString::fromUtf16(name).toStdString());
        runMenu(name, menu != S, true);
        check(menu);
    }

    // The fits chosen from the menu: each makes its object under the scan,
    // in the scan's frame (the points lie 5 m around the scanner).
    struct Fit {
        const char *path;
        std::function<bool(Object *)> made;
    } fits[] = {
        {"Create Objects/Sphere",
         [](Object *o) {
             auto *s = classCast<Sphere>(o);
             return s && std::fabs(s->getRadius() - 5) < 0.01 && s->getCentre().length() < 0.01;
         }},
        {"Create Objects/Mean Point",
         [](Object *o) {
             auto *p = classCast<ReferencePoint>(o);
             const double *x = p ? p->getPosition() : nullptr;
             const double d = x ? std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) : 0;
             return p && d > 4.5 && d < 5;
         }},
        {"Create Objects/Plane",
         [](Object *o) {
             auto *p = classCast<Plane>(o);
             // The normal faces the scanner.
             return p && p->normal().dot(p->origin()) < 0 && p->origin().length() > 4.5;
         }},
        {"Create Objects/Expand Plane",
         [](Object *o) {
             auto *p = classCast<Plane>(o);
             return p && p->normal().dot(p->origin()) < 0 && p->origin().length() > 4.5;
         }},
        {"Create Objects/Line", [](Object *o) { return classCast<Line>(o) && classCast<Line>(o)->length() > 0.01; }},
    };
    for (const Fit &f : fits) {
        SCOPED_TRACE(f.path);
        std::set<Object *> before;
        {
            AllocMain lock(ctx.get());
            for (int i = 0; i < scan->numChildren(); ++i)
                before.insert(scan->getChild(i));
        }
        pick = QString::fromLatin1(f.path);
        runMenu(u"Points2dMenu", true, false);
        AllocMain lock(ctx.get());
        std::vector<Object *> added;
        for (int i = 0; i < scan->numChildren(); ++i)
            if (!before.count(scan->getChild(i)))
                added.push_back(scan->getChild(i));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(f.made(added[0])) << added[0]->getName().toUtf8();
    }
    EXPECT_TRUE(ctx->isModified());

    // "Scan Properties" shows the properties sheet of the shown scan.
    QString sheetFor;
    zytest::whenModal([&](QWidget *w) {
        if (auto *dlg = qobject_cast<DlgObjectProperties *>(w))
            sheetFor = dlg->windowTitle();
        if (auto *dlg = qobject_cast<QDialog *>(w))
            dlg->reject();
    });
    pick = QStringLiteral("Scan Properties");
    runMenu(u"Scan3dMenu", false, false);
    EXPECT_EQ(sheetFor, QStringLiteral("Properties of Dome"));
    CApp3dView::setMenuChooser(std::move(previous));
}

// "Delete" of the quick view's point menu asks first: "No" keeps the points,
// "Yes" takes the selected ones out of the scan and the quick view draws the
// scan anew. The workspace keeps no points of a scan without a file: the
// question says the change is in memory only and the workspace stays
// unmodified.
TEST_F(App3dViewTest, DeletingSelectedPointsAsksFirst)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    auto scan = makeDomeScan("Dome", 1.0, 2.0, 1000, 600);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    const QPoint mid(viewer->getViewSizeX() / 2, viewer->getViewSizeY() / 2);
    view->pushInputMode(std::make_shared<Z3::Quickview3dRectSelectionHandler>());
    drag(view, mid - QPoint(20, 15), mid + QPoint(20, 15));
    SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(ctx.get());
    ASSERT_TRUE(sel);
    while (view->popInputMode()) {
    }
    int col = -1, row = -1;
    ASSERT_TRUE(view->scanCellAt(mid, col, row));
    PointSet *points = scan->getPointSet();
    ASSERT_TRUE(points->isPoint(col, row));
    const size_t selected = sel->selectedColumns(points->sizeCols(), points->sizeRows()).cellCount();
    ASSERT_GT(selected, 10u);
    auto countPoints = [](const PointSet &set) {
        size_t n = 0;
        for (int c = 0; c < set.sizeCols(); ++c)
            for (int r = 0; r < set.sizeRows(); ++r)
                n += set.isPoint(c, r);
        return n;
    };
    const size_t all = countPoints(*points);
    ctx->setModified(false);

    const AppObject::MenuChooser chooser = [](QMenu *menu) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->menu() && a->text() == QStringLiteral("Scan Points"))
                for (QAction *b : a->menu()->actions())
                    if (b->text() == QStringLiteral("Delete"))
                        return b->isEnabled() ? b : nullptr;
        return nullptr;
    };
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    ASSERT_NE(app, nullptr);
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        QString asked;
        QPointer<QTimer> poll = zytest::whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            asked = box->text();
            box->button(answer)->click();
        });
        const int filled = view->skySpheresFilled();
        StateContext *state = ctx->getStateContext();
        state->prepareObjectsCall(view, {}, StateContext::CallContextMenu);
        state->setSelectedObjects({SmartPtr<Object>(scan.get())});
        SmartPtr<PtReference> ref(new PtReference);
        ref->setSelectionData(sel.get());
        state->setContextObjects({SmartPtr<Object>(ref.get())});
        app->runContextMenu(state, String(u"Points2dMenu"), view->getWindow()->mapToGlobal(mid), view->getWindow(),
                            chooser);
        EXPECT_TRUE(asked.contains(QStringLiteral("Delete the selected scan points of \"Dome\"")))
            << asked.toStdString();
        EXPECT_TRUE(asked.contains(QStringLiteral("The scan has no file")) && !asked.contains(u"scan file"))
            << asked.toStdString();
        delete poll.data();
        if (answer == QMessageBox::No) {
            EXPECT_EQ(countPoints(*points), all);
            EXPECT_FALSE(ctx->isModified());
            continue;
        }
        EXPECT_FALSE(points->isPoint(col, row));
        EXPECT_EQ(countPoints(*points), all - selected);
        EXPECT_FALSE(ctx->isModified());
        ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > filled; }));
    }
}

// Identification on the scan's points: a cap of a 10 cm sphere 2 m away is
// found with its radius (of the default radii) and centre; the other kinds
// refuse it, and a kind without an identification is reported.
TEST_F(App3dViewTest, IdentifyingFindsASphereOfTheDefaultRadii)
{
    const int n = 60;
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Target")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(uint32_t(n), uint32_t(n), FieldXYZ);
    const Z3::Vec3d centre(0, 2, 0);
    const double radius = 0.1;
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            // Rays within 0.03 rad of the centre all meet the sphere (0.05).
            const Z3::Vec3d d = Z3::Vec3d((c - n / 2) * 0.001, 1, (r - n / 2) * 0.001).normalized();
            const double b = d.dot(centre), t = b - std::sqrt(b * b - (centre.squaredNorm() - radius * radius));
            float *p = set->xyz(uint32_t(c)) + r * 3;
            p[0] = float(t * d.x()), p[1] = float(t * d.y()), p[2] = float(t * d.z());
        }
    set->validateData(true);
    data->setPointSet(set);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    ReportedTexts reported;
    SmartPtr<PtSelectionBase> marked(new RectSelection(data.get(), 5, 5, 55, 55));
    SmartPtr<Object> found = Z3::QuickviewIdentifyObjectsHandler::identify(
        marked, ClassNames::Sphere, Commands::InputViewHandler_IdentifyObjects::parametersOf(ClassNames::Sphere));
    auto *sphere = classCast<Sphere>(found.get());
    ASSERT_NE(sphere, nullptr) << reported.texts.join('|').toStdString();
    EXPECT_EQ(sphere->getParent(), scan.get());
    EXPECT_NEAR(sphere->getRadius(), 0.1, 1e-9);
    EXPECT_LT((sphere->getCentre() - Zy::Vec3d<double>(0, 2, 0)).length(), 1e-3);
    EXPECT_TRUE(reported.texts.isEmpty());
    // A radius none of the given fits: nothing.
    EXPECT_EQ(Z3::QuickviewIdentifyObjectsHandler::identify(marked, ClassNames::Sphere, String(u"radius={ 0.5 } ")),
              nullptr);
    // A sphere's cap is no flat target and no slab; a kind out of range is
    // not available.
    struct Refusal {
        int kind;
        const char *text;
    } refusals[] = {{ClassNames::CircularFlatTarget, "Identify circular flat targets: "},
                    {ClassNames::CheckerboardTarget, "Identify checkerboard targets: "},
                    {ClassNames::Slab, "Identify slabs: "},
                    {ClassNames::Count, "is not available"}};
    for (const Refusal &r : refusals) {
        EXPECT_EQ(Z3::QuickviewIdentifyObjectsHandler::identify(marked, r.kind, String()), nullptr);
        ASSERT_FALSE(reported.texts.isEmpty());
        EXPECT_TRUE(reported.texts.back().contains(QString::fromUtf8(r.text))) << reported.texts.back().toStdString();
    }
    // The parameter texts and their reading.
    struct Case {
        const char16_t *text;
        std::vector<double> radii;
    } cases[] = {{u"radius={ 0.0725 0.1 } ", {0.0725, 0.1}}, {u"radius={} ", {}}, {u"", {}},
                 {u"radius={ x -1 0.2 } ", {0.2}}, {u"size={ 0.1 } ", {}}};
    for (const Case &c : cases)
        EXPECT_EQ(Z3::QuickviewIdentifyObjectsHandler::radiiOf(String(c.text)), c.radii)
            << String(c.text).toQString().toStdString();
}

namespace {

// A wall 5 m ahead (y = 5) seen over 300 x 200 cells (about 1 cm apart):
// on its left a bright disc of 15 cm radius centred at x = -1, on its
// middle a checkerboard of four 40 cm squares meeting at (0.05, 0.1), and
// on its right (x > 0.7) a plate whose lower half stands 25 cm behind.
SmartPtr<PtSetObject> makeTargetWallScan()
{
    const int cols = 300, rows = 200;
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Targets")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    scan->setScanDataInterf(data.get());
    auto *set = new PointSet;
    set->allocate(uint32_t(cols), uint32_t(rows), FieldXYZ | FieldIntensity);
    set->colStartAngle = M_PI / 2 - 0.3;
    set->colEndAngle = M_PI / 2 + 0.3;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const double phi = M_PI / 2 - 0.3 + 0.6 * c / cols, theta = M_PI / 2 - 0.2 + 0.4 * r / rows;
            const Z3::Vec3d d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
            double t = 5.0 / d.y();
            Z3::Vec3d p = d * t;
            if (p.x() > 0.7 && p.z() < 0)
                p = d * (5.25 / d.y());
            bool bright = false;
            if (std::hypot(p.x() + 1.0, p.z()) < 0.15)
                bright = true;
            else if (std::abs(p.x() - 0.05) < 0.4 && std::abs(p.z() - 0.1) < 0.4)
                bright = (p.x() - 0.05) * (p.z() - 0.1) > 0;
            float *xyz = set->xyz(uint32_t(c)) + r * 3;
            xyz[0] = float(p.x()), xyz[1] = float(p.y()), xyz[2] = float(p.z());
            set->intensity(uint32_t(c))[r] = bright ? 60000 : 4000;
        }
    set->validateData(true);
    data->setPointSet(set);
    return scan;
}

} // namespace

// Each identification kind on the real quick view: the command chosen, a
// rectangle dragged around the object, the object found under the scan;
// a rectangle on plain wall is refused with the reason.
TEST_F(App3dViewTest, IdentifyingFindsFlatTargetsAndSlabsInTheQuickView)
{
    CApp3dView *view = makeView(BaseWindowDef::RoleQuickView);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    auto scan = makeTargetWallScan();
    RootObject *root = ctx->getRoot();
    {
        AllocMain lock(ctx.get());
        root->addChild(scan.get());
        ctx->setSelectionMode(0);
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    ReportedTexts reported;
    // A wall point's pixel is the one of an 8-pixel raster whose scan point
    // lies nearest, searched coarse to fine; each pixel is looked up once.
    const PointSet *set = scan->getPointSet();
    const int viewW = viewer->getViewSizeX(), viewH = viewer->getViewSizeY();
    std::map<std::pair<int, int>, std::optional<ScanPt>> looked;
    auto pointAt = [&](int px, int py) -> const std::optional<ScanPt> & {
        auto [it, added] = looked.try_emplace({px, py});
        int col = -1, row = -1;
        if (added && view->scanCellAt(QPoint(px, py), col, row))
            it->second = set->getScanPt(col, row);
        return it->second;
    };
    auto nearestIn = [&](double x, double z, QRect area, int step, double &bestDist) {
        QPoint best(-1, -1);
        bestDist = 1e9;
        for (int px = std::max(0, area.left()); px <= std::min(viewW - 1, area.right()); px += step)
            for (int py = std::max(0, area.top()); py <= std::min(viewH - 1, area.bottom()); py += step)
                if (const auto &s = pointAt(px, py))
                    if (const double dist = std::hypot(s->x - x, s->z - z); dist < bestDist)
                        bestDist = dist, best = QPoint(px, py);
        return best;
    };
    auto pixelOf = [&](double x, double z) {
        double bestDist = 0;
        const QPoint coarse = nearestIn(x, z, QRect(0, 0, viewW, viewH), 32, bestDist);
        const QPoint best = nearestIn(x, z, QRect(coarse - QPoint(32, 32), coarse + QPoint(32, 32)), 8, bestDist);
        EXPECT_LT(bestDist, 0.1) << x << " " << z;
        return best;
    };
    auto identifyIn = [&](const char16_t *name, double x0, double z0, double x1, double z1) -> Object * {
        executeIn(command(name), view, ctx.get());
        auto identify = std::dynamic_pointer_cast<Z3::QuickviewIdentifyObjectsHandler>(view->getTopInputMode());
        EXPECT_TRUE(identify);
        if (!identify)
            return nullptr;
        drag(view, pixelOf(x0, z0), pixelOf(x1, z1));
        return identify->lastObject();
    };

    auto *disc = classCast<ReferencePoint>(
        identifyIn(u"ViewQuick:IdentifyObjects#CircularFlatTarget", -1.3, -0.3, -0.7, 0.3));
    ASSERT_NE(disc, nullptr) << reported.texts.join(u'|').toStdString();
    EXPECT_EQ(disc->getParent(), scan.get());
    EXPECT_LT(std::hypot(disc->getPosition()[0] + 1.0, disc->getPosition()[1] - 5.0, disc->getPosition()[2]), 0.01);

    auto *board = classCast<ReferencePoint>(
        identifyIn(u"ViewQuick:IdentifyObjects#CheckerboardTarget", -0.25, -0.2, 0.35, 0.4));
    ASSERT_NE(board, nullptr) << reported.texts.join(u'|').toStdString();
    EXPECT_EQ(board->getParent(), scan.get());
    EXPECT_LT(std::hypot(board->getPosition()[0] - 0.05, board->getPosition()[1] - 5.0, board->getPosition()[2] - 0.1),
              0.015);

    auto *slab = classCast<Plane>(identifyIn(u"ViewQuick:IdentifyObjects#Slab", 0.9, -0.3, 1.3, 0.3));
    ASSERT_NE(slab, nullptr) << reported.texts.join(u'|').toStdString();
    EXPECT_EQ(slab->getParent(), scan.get());
    EXPECT_NEAR(slab->getThickness(), 0.25, 0.01);
    EXPECT_NEAR(slab->getOrigin()[1], 5.125, 0.02);
    EXPECT_GT(std::abs(slab->getNormal()[1]), 0.99);

    // Plain wall: no target, no second face; the reasons are reported.
    const int before = int(reported.texts.size());
    EXPECT_EQ(identifyIn(u"ViewQuick:IdentifyObjects#CircularFlatTarget", -0.5, -0.6, -0.6, -0.5), nullptr);
    EXPECT_EQ(identifyIn(u"ViewQuick:IdentifyObjects#Slab", -0.5, -0.6, -0.6, -0.5), nullptr);
    ASSERT_EQ(int(reported.texts.size()), before + 2);
    EXPECT_TRUE(reported.texts[before].contains(QStringLiteral("no bright and dark areas")))
        << reported.texts[before].toStdString();
    EXPECT_TRUE(reported.texts[before + 1].contains(QStringLiteral("one face only")))
        << reported.texts[before + 1].toStdString();
    int objects = 0;
    {
        AllocMain lock(ctx.get());
        objects = int(scan->children().size());
    }
    EXPECT_EQ(objects, 3);
}

// ---- what a user sees of a 3-D view: its status panes, the point under the
// cursor of a quick view, the context menu of an empty spot

namespace {

QLabel *paneOf(CMainFrame *frame, int indicator)
{
    return qobject_cast<QLabel *>(frame->statusBarZY()->paneWidget(frame->getStatusBarIndex(indicator)));
}

QString paneText(CMainFrame *frame, int indicator)
{
    return frame->statusBarZY()->GetPaneText(frame->getStatusBarIndex(indicator));
}

// On a grab of the pane, the rightmost glyph pixel stays off its contents'
// right edge: the text is shown whole.
::testing::AssertionResult paneShowsItsWholeText(CMainFrame *frame, int indicator)
{
    QLabel *label = paneOf(frame, indicator);
    if (!label)
        return ::testing::AssertionFailure() << "no pane " << indicator;
    const QImage img = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect c = label->contentsRect();
    const int ground = label->palette().color(QPalette::Window).lightness();
    int ink = -1;
    for (int x = c.left(); x <= c.right() && x < img.width(); ++x)
        for (int y = c.top(); y <= c.bottom() && y < img.height(); ++y)
            if (QColor(img.pixel(x, y)).lightness() + 60 < ground)
                ink = x;
    if (!label->text().isEmpty() && ink < 0)
        return ::testing::AssertionFailure() << "pane " << indicator << " shows nothing of \""
                                             << label->text().toStdString() << '"';
    if (ink >= c.right() - 1)
        return ::testing::AssertionFailure() << "pane " << indicator << " cuts \"" << label->text().toStdString()
                                             << "\" at " << c.width() << " pixels";
    return ::testing::AssertionSuccess();
}

// No pane shows the text it is sized by.
void expectNoSizingTexts(CMainFrame *frame)
{
    CMFCStatusBarZY *bar = frame->statusBarZY();
    for (int i = 1; i < bar->GetCount(); ++i)
        if (!bar->sizingText(i).isEmpty()) {
            EXPECT_NE(bar->GetPaneText(i), bar->sizingText(i)) << "pane " << i;
        }
}

void wheel(CApp3dView *v, QPoint at, int delta)
{
    QWidget *w = v->getWindow();
    QWheelEvent e(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

// The view-angle and position texts of the view's camera as it stands.
std::pair<QString, QString> cameraTexts(CApp3dView *v)
{
    Z3::AllocPlova lock(v->getOglViewer(), Z3::AllocPlova::ReadContext);
    auto root = v->getOglViewer()->getRoot();
    auto cam = root->getCamera();
    auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get());
    const Z3::Vec3d p = cam->getCamPos().cast<float>().cast<double>()
                        + root->getParentTranslation().cast<float>().cast<double>();
    return {CApp3dView::viewAnglesText(cam->getRotZVal(), cam->getRotXVal(), persp != nullptr,
                                       persp ? persp->getHorizontalFov() : cam->getWidth(1.0)),
            CApp3dView::positionText(p.x(), p.y(), p.z())};
}

// A click into the view's window: the focus, as the user gives it.

} // namespace

// A view of a grid of 20 000 points, clicked, then turned by a drag and
// zoomed by the wheel: the panes show the camera as it stands after each
// step and the points drawn, never a sizing text, and every text whole.
TEST_F(App3dViewTest, MouseTurnAndWheelZoomShowTheNewCameraAndTheDrawnPointsInThePanes)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    addGridScan(ctx.get(), 200, 100);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    const QPoint middle = view->getWindow()->rect().center();
    clickInto(view, middle);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    expectNoSizingTexts(frame);
    const auto drawn = [&] { return view->getOglViewer()->getDraw3dInfo().points; };
    ASSERT_TRUE(waitFor([&] { return drawn() > 0 && paneText(frame, 5) == CApp3dView::renderedPointsText(double(drawn())); }))
        << paneText(frame, 5).toStdString() << " for " << drawn();
    EXPECT_NE(paneText(frame, 5), CApp3dView::renderedPointsText(0));
    EXPECT_TRUE(paneText(frame, 4).startsWith(QStringLiteral("Detail: "))) << paneText(frame, 4).toStdString();

    struct Step {
        const char *what;
        std::function<void()> act;
    } steps[] = {
        {"turned", [&] { drag(view, middle, middle + QPoint(60, 25)); }},
        {"zoomed", [&] { wheel(view, middle, 240); }},
        {"zoomed out", [&] { wheel(view, middle + QPoint(30, 10), -480); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(waitFor([&] { return std::make_pair(paneText(frame, 1), paneText(frame, 2)) == cameraTexts(view); }));
        const QString angles = paneText(frame, 1), position = paneText(frame, 2);
        s.act();
        ASSERT_TRUE(waitFor([&] {
            const auto now = cameraTexts(view);
            return now != std::make_pair(angles, position) && paneText(frame, 1) == now.first
                   && paneText(frame, 2) == now.second;
        })) << paneText(frame, 1).toStdString() << " | " << paneText(frame, 2).toStdString();
        EXPECT_TRUE(waitFor([&] { return paneText(frame, 5) == CApp3dView::renderedPointsText(double(drawn())); }));
        expectNoSizingTexts(frame);
        for (int n = 1; n <= 5; ++n)
            EXPECT_TRUE(paneShowsItsWholeText(frame, n));
    }
}

// The mouse moved over a quick view: the row and column of the scan cell
// under it, its polar position, its workspace coordinates and its colour;
// outside the scan the panes stay as they were.
TEST_F(App3dViewTest, MouseOverAQuickViewShowsThePointUnderTheCursor)
{
    frame->resize(1100, 700);
    SmartPtr<CApp3dView> keep(makeView(BaseWindowDef::RoleQuickView));
    CApp3dView *view = keep.get();
    view->getOglViewer()->setAnimationTime(0);
    auto scan = makeDomeScan("Dome", 1.0, 2.0);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(scan.get());
    }
    ASSERT_EQ(view->showScanInQuickView(scan.get()), 0);
    ASSERT_TRUE(waitFor([&] { return view->skySpheresFilled() > 0; }));
    const QPoint middle = view->getWindow()->rect().center();
    clickInto(view, middle);
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    expectNoSizingTexts(frame);

    for (const QPoint at : {middle, middle + QPoint(-12, 5), middle + QPoint(15, -8)}) {
        int col = -1, row = -1;
        ASSERT_TRUE(view->scanCellAt(at, col, row));
        sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        SCOPED_TRACE(QStringLiteral("cell %1, %2").arg(col).arg(row).toStdString());
        EXPECT_EQ(paneText(frame, 1), QStringLiteral("Row:%1,Col:%2").arg(row).arg(col));
        EXPECT_TRUE(paneText(frame, 2).contains(QStringLiteral(" d: "))) << paneText(frame, 2).toStdString();
        EXPECT_TRUE(paneText(frame, 3).startsWith(QStringLiteral("XYZ: "))) << paneText(frame, 3).toStdString();
        // The dome's first half is red, the second green.
        EXPECT_EQ(paneText(frame, 4), col < 100 ? QStringLiteral("RGB: 255 0 0") : QStringLiteral("RGB: 0 255 0"));
        for (int n = 1; n <= 4; ++n)
            EXPECT_TRUE(paneShowsItsWholeText(frame, n));
    }
    // Over the empty sky nothing is hit: the panes keep the last point.
    const QString last = paneText(frame, 1);
    for (const QPoint corner : {QPoint(1, 1), QPoint(view->getWindow()->width() - 2, 1)}) {
        int col = -1, row = -1;
        if (view->scanCellAt(corner, col, row))
            continue;
        sendMouse(view, QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(paneText(frame, 1), last);
    }
}

// A right click on an empty spot of an ordinary view with Shift held: the
// menu holds every entry of "View3dMenu", each bound to its command and
// enabled as the view stands; "Overview" chosen from it opens the map.
TEST_F(App3dViewTest, ViewContextMenuHoldsEveryEntryBoundAndEnabledAsTheViewStands)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    SmartPtr<PtSetObject> grid = addGridScan(ctx.get(), 20, 10);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    clickInto(view, QPoint(2, 2));
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));

    // The menu goes when it ran: its entries are read while it is up.
    struct Entry {
        int id = 0;
        bool enabled = false;
    };
    std::map<QString, Entry> entries;
    QAction *overviewEntry = nullptr;
    std::function<void(QMenu *, const QString &)> collect = [&](QMenu *menu, const QString &path) {
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QString here = path.isEmpty() ? a->text() : path + u'/' + a->text();
            if (a->menu()) {
                collect(a->menu(), here);
                continue;
            }
            entries[here] = {a->data().toInt(), a->isEnabled()};
            if (here == QStringLiteral("Special/View/Overview"))
                overviewEntry = a;
        }
    };
    CApp3dView::MenuChooser previous = CApp3dView::setMenuChooser([&](QMenu *menu) -> QAction * {
        collect(menu, QString());
        return overviewEntry;
    });
    QWindow *window = frame->windowHandle();
    ASSERT_NE(window, nullptr);
    QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier); // "Special" joins the menu
    sendMouse(view, QEvent::MouseButtonPress, QPoint(2, 2), Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton, Qt::NoButton, Qt::ShiftModifier);
    QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
    CApp3dView::setMenuChooser(std::move(previous));
    EXPECT_EQ(view->lastContextMenuName(), QStringLiteral("View3dMenu"));

    // -1: enabled or not as the command's own rules say.
    struct Row {
        const char *path;
        const char16_t *command; // null: bound to nothing
        int enabled;
    } rows[] = {
        {"Add Scan Points", u"View3d:AddSelectedPoints", 0}, // no 2-D point selection
        {"Export/Scan Points...", u"View3d:ExportScans", 1},
        {"Export/Objects...", u"View3d:ExportObjects", -1},
        {"Show All Objects", u"View3d:VisibleAll", 1},
        {"View All", u"Camera3d:ViewAll", 1},
        {"Camera/Perspective", u"Camera3d:Perspective", 1},
        {"Camera/Orthographic", u"Camera3d:Orthographic", 1},
        {"Camera/Properties...", u"Camera3d:Properties", -1},
        {"Clear View Mode", u"View3d:ToggleTomograph", 1},
        {"Scan Point Size Adjustment", u"View3d:TogglePointSizeAdjustment", 1},
        {"Visibility Settings...", u"View:VisibilityManager", -1},
        {"Special/Current Selection/Delete", u"Selected3d:Delete", 0}, // the workspace itself is selected
        {"Special/View/Overview", u"OverView:CreateOverView", 1},
        {"Special/Tools/Texture Tool...", u"Object3d:Texture", -1},
        {"Special/Tools/Merge meshes", u"_3Mesh:Merge2", -1},
        {"Special/Tools/Adjust Object", nullptr, 0},
        {"Special/Tools/Match to points", u"Object:MatchObject", -1},
        {"Special/Match Plane 3d", u"PlaneFit:Match3d", -1},
        {"Special/View Part Optimization", u"View3d:ToggleViewPartOptimization", 1},
    };
    EXPECT_EQ(entries.size(), std::size(rows));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        auto it = entries.find(QString::fromLatin1(r.path));
        ASSERT_NE(it, entries.end());
        const QString bound = UIDispatcher::the().getBindingName(it->second.id).toQString();
        EXPECT_EQ(bound, r.command ? QString::fromUtf16(r.command) : QString());
        if (r.enabled >= 0) {
            EXPECT_EQ(it->second.enabled, r.enabled == 1);
        }
    }

    // "Overview" ran: a map follows the view.
    auto *overview = dynamic_cast<CAppOverView *>(suiteapp::firstViewerOfRole(BaseWindowDef::RoleOverviewMap));
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(waitFor([&] { return overview->followedViewer() == view; }));
    frame->closeViewer(overview);

    // The main window's commands see the view clicked last and the selection
    // as it stands now (what the tree's click leaves in the workspace), not
    // the state an earlier menu prepared.
    clickInto(view, QPoint(2, 2));
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->getCurrentSelection().set({SmartPtr<Object>(grid.get())});
    }
    const int del = UIDispatcher::the().getGlobalID(getResourceModule(), 46520);
    QAction probe;
    EXPECT_EQ(frame->OnUpdateDispatchCommand(del, &probe).accessibility, Enabled);
    EXPECT_TRUE(frame->OnCmdMsg(del));
    AllocMain lock(ctx.get());
    EXPECT_EQ(grid->getParent(), nullptr);
}

#include <frame/AppTreeView.h>

// The workspace tree writes a transform grey while the active 3-D view does
// not show it; other rows, and the transform once shown again, stay black.
TEST_F(App3dViewTest, TreeWritesTransformsHiddenInTheActiveViewGrey)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    RootObject *root = ctx->getRoot();
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    auto scan = makeGridScan(u"Inside", 10, 0.1);
    {
        AllocMain lock(ctx.get());
        root->addChild(station.get());
        station->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(root));
    ASSERT_TRUE(pointsArrived(view));
    SmartPtr<CAppTreeView> tree(new CAppTreeView);
    tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("Structure"), tree.get()), 1);
    tree->initTree(root, nullptr, true);
    CAppTreeCtrl *ctrl = tree->treeCtrl();
    ASSERT_NE(ctrl, nullptr);
    ctrl->expandAll();
    clickInto(view, QPoint(2, 2));
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));

    // The darkest pixel of a row's label.
    const auto darkest = [&](Object *o) {
        TreeLinkedObject *t = TreeLinkedObject::treeObject(o, tree->treeModel());
        const QRect r = t ? ctrl->visualRect(t->getItem()) : QRect();
        const QImage img = ctrl->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int dark = 255;
        for (int y = r.top(); y <= r.bottom() && y < img.height(); ++y)
            for (int x = r.left() + 20; x <= r.right() && x < img.width(); ++x)
                dark = std::min(dark, QColor(img.pixel(x, y)).lightness());
        return dark;
    };
    // The station's display node, as a registration scope's transform has one.
    auto node = Z3::_3Transform::create();
    node->setCorrespondingZYObject(station.get());
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        view->getOglViewer()->getRoot()->addChild(node);
    }
    ASSERT_EQ(view->lookupDisplayObject(station.get()), node);
    const auto showStation = [&](bool on) {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        node->setVisible(on);
    };
    EXPECT_LT(darkest(station.get()), 60);
    showStation(false);
    EXPECT_TRUE(view->isHiddenInView(station.get()));
    const int grey = darkest(station.get());
    EXPECT_GT(grey, 100);
    EXPECT_LT(grey, 200); // written, in grey
    EXPECT_LT(darkest(scan.get()), 60); // not a transform
    showStation(true);
    EXPECT_LT(darkest(station.get()), 60);
    frame->closeViewer(tree.get());
}

// "Locate" of the workspace tree's empty-area menu: the selected scan's row
// is opened to, selected and scrolled to, and the 3-D view of the workspace
// area's current tab (the tree has the focus) turns about the scan's middle.
// With nothing selected the item is grey.
TEST_F(App3dViewTest, LocateFromTheTreesEmptyAreaSelectsTheRowAndCentresTheView)
{
    frame->resize(1100, 700);
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    RootObject *root = ctx->getRoot();
    SmartPtr<Folder> deep(new Folder(String(u"Deep")));
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    auto scan = makeGridScan(u"Far", 10, 0.1);
    {
        AllocMain lock(ctx.get());
        root->addChild(deep.get());
        deep->addChild(station.get());
        Mat4d<double> away = Mat4d<double>::identity();
        away.m[12] = 7, away.m[13] = -3;
        station->setLocalTrafo(away);
        station->addChild(scan.get());
    }
    view->addObject(SmartPtr<Object>(root));
    ASSERT_TRUE(pointsArrived(view));
    ASSERT_TRUE(view->lookupDisplayObject(scan.get()));
    SmartPtr<CAppTreeView> tree(new CAppTreeView);
    tree->setViewerRole(BaseWindowDef::RoleWorkspaceTree);
    ASSERT_EQ(frame->createViewerPane(QStringLiteral("Structure"), tree.get()), 1);
    tree->initTree(root, nullptr, true);
    CAppTreeCtrl *ctrl = tree->treeCtrl();
    ASSERT_NE(ctrl, nullptr);
    ctrl->collapseAll();
    clickInto(view, QPoint(2, 2));
    ASSERT_TRUE(waitFor([&] { return view->isActiveViewer(); }));
    const auto rotationCentre = [&] {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        return view->getOglViewer()->getRoot()->getCamera()->getRotCenter();
    };
    const Z3::Vec3d before = rotationCentre();

    // The item read from the real popup and chosen with Enter.
    auto runLocate = [&](bool &found, bool &enabled) {
        found = enabled = false;
        QTimer picker;
        picker.setInterval(20);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup)
                return;
            picker.stop();
            for (QAction *a : popup->actions())
                if (a->text().startsWith(QStringLiteral("Locate"))) {
                    found = true;
                    enabled = a->isEnabled();
                    if (!enabled)
                        break; // Enter would leave the menu open
                    popup->setActiveAction(a);
                    QTest::keyClick(popup, Qt::Key_Return);
                    return;
                }
            popup->close();
        });
        picker.start();
        const QPoint empty(20, ctrl->viewport()->height() - 5);
        QTest::mouseClick(ctrl->viewport(), Qt::RightButton, Qt::NoModifier, empty);
        waitFor([&] { return !picker.isActive() && !QApplication::activePopupWidget(); });
    };
    bool found = false, enabled = false;
    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().removeAll();
    }
    runLocate(found, enabled);
    EXPECT_TRUE(found);
    EXPECT_FALSE(enabled);

    {
        AllocMain lock(ctx.get());
        root->getCurrentSelection().set({SmartPtr<Object>(scan.get())});
    }
    runLocate(found, enabled);
    EXPECT_TRUE(found);
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(waitFor([&] {
        TreeLinkedObject *t = TreeLinkedObject::treeObject(scan.get(), tree->treeModel());
        return t && ctrl->currentIndex() == t->getItem();
    }));
    TreeLinkedObject *row = TreeLinkedObject::treeObject(scan.get(), tree->treeModel());
    EXPECT_TRUE(ctrl->viewport()->rect().intersects(ctrl->visualRect(row->getItem())));
    // The scan's grid spans -0.5 .. 0.4 about its frame, 7 m and -3 m off.
    ASSERT_TRUE(waitFor([&] {
        return (rotationCentre() - Z3::Vec3d(6.95, -3.05, 0.5)).norm() < 0.05;
    })) << before.x() << "," << before.y() << "," << before.z();
    frame->closeViewer(tree.get());
}

// "Layer Manager..." of the workspace's menu: the layers (top-level
// objects) of the workspace a 3-D view shows, switched in its dialog; OK
// hides the objects of a layer switched off and shows them again once it
// is switched on. A node hidden by other means stays hidden; grey while no
// 3-D view shows the workspace.
TEST_F(App3dViewTest, LayerManagerHidesAndShowsTheObjectsOfALayerInTheView)
{
    RootObject *root = ctx->getRoot();
    SmartPtr<Transform> station(new Transform(String(u"Station")));
    SmartPtr<Folder> other(new Folder(String(u"Other")));
    auto first = makeGridScan(u"First", 10, 0.01);
    auto second = makeGridScan(u"Second", 10, 0.01);
    {
        AllocMain lock(ctx.get());
        root->addChild(station.get());
        root->addChild(other.get());
        station->addChild(first.get());
        other->addChild(second.get());
    }
    Command *layers = UIDispatcher::the().getCommand(String(u"Model:LayerManager"));
    ASSERT_TRUE(layers);
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    state->setContextObjects({SmartPtr<Object>(root)});
    EXPECT_EQ(layers->evaluated(state.get()).accessibility, Disabled);
    CApp3dView *view = makeView();
    view->getOglViewer()->setAnimationTime(0);
    view->addObject(SmartPtr<Object>(root));
    ASSERT_TRUE(pointsArrived(view));
    ASSERT_EQ(layers->evaluated(state.get()).accessibility, Enabled);

    // Runs the command with the layers' switches set as `shown` says.
    auto choose = [&](const std::map<QString, bool> &shown) {
        QTimer answer;
        std::map<QString, bool> seen;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dlg = qobject_cast<DlgLayerManager *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            answer.stop();
            for (const char *name : {"Station", "Other"})
                if (QCheckBox *box = dlg->layerBox(QString::fromLatin1(name)))
                    seen[QString::fromLatin1(name)] = box->isChecked();
            for (const auto &[name, on] : shown)
                if (QCheckBox *box = dlg->layerBox(name))
                    box->setChecked(on);
            dlg->accept();
        });
        answer.start(20);
        EXPECT_TRUE(layers->execute(state.get()));
        answer.stop();
        return seen;
    };
    using Shown = std::map<QString, bool>;
    EXPECT_EQ(choose({{QStringLiteral("Station"), false}}),
              (Shown{{QStringLiteral("Station"), true}, {QStringLiteral("Other"), true}}));
    EXPECT_TRUE(view->isHiddenInView(first.get()));
    EXPECT_FALSE(view->isHiddenInView(second.get()));
    EXPECT_FALSE(view->getVisibilityManager()->isObjectLayerVisible(first.get()));

    // Hidden otherwise: stays so when its layer is switched on.
    {
        Z3::AllocPlova lock(view->getOglViewer(), Z3::AllocPlova::WriteContext);
        view->lookupDisplayObject(second.get())->setVisible(false);
    }
    EXPECT_EQ(choose({{QStringLiteral("Station"), true}}),
              (Shown{{QStringLiteral("Station"), false}, {QStringLiteral("Other"), true}}));
    EXPECT_FALSE(view->isHiddenInView(first.get()));
    EXPECT_TRUE(view->isHiddenInView(second.get()));

    // A scan added to the open view on a hidden layer comes hidden, and
    // shows with its layer.
    EXPECT_EQ(choose({{QStringLiteral("Station"), false}}),
              (Shown{{QStringLiteral("Station"), true}, {QStringLiteral("Other"), true}}));
    auto third = makeGridScan(u"Third", 10, 0.01);
    {
        AllocMain lock(ctx.get());
        station->addChild(third.get());
    }
    view->addObject(SmartPtr<Object>(third.get()));
    ASSERT_TRUE(view->isShownInView(third.get()));
    EXPECT_TRUE(view->isHiddenInView(third.get()));
    choose({{QStringLiteral("Station"), true}});
    EXPECT_FALSE(view->isHiddenInView(third.get()));
}

// ---- shapes and marks of the workspace in a 3-D view

#include <zylib/algo/PipeFit.h>
#include <zylib/ui/UserInterfaceState.h>

namespace {

// Looks straight down on the grid of addGridScan(ctx, 20, 20), orthographic.
void lookDownOnTheGrid(CApp3dView *view)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        auto root = viewer->getRoot();
        root->setPerspective(false);
        auto cam = root->getCamera();
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        cam->fitToBox(Z3::Box3d(Z3::Vec3d(0, 0, 0), Z3::Vec3d(19, 19, 1)));
    }
    view->redraw();
}

QImage frameOf(CApp3dView *view)
{
    QImage img;
    EXPECT_TRUE(view->getOglViewer()->grabFrame(img, 60000));
    return img.convertToFormat(QImage::Format_RGB32);
}

// Whether a pixel within one of `at` has the colour (a line may fall on
// either row or column of its pixel's border).
bool colourNear(const QImage &img, QPoint at, QColor colour, int tolerance = 8)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (!img.rect().contains(p))
                continue;
            const QColor c = img.pixelColor(p);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

// A right click at a pixel, as the user makes it, with the menu left unchosen.
void rightClick(CApp3dView *view, QPoint at)
{
    CApp3dView::MenuChooser previous = CApp3dView::setMenuChooser([](QMenu *) { return nullptr; });
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    CApp3dView::setMenuChooser(std::move(previous));
}

bool selected(ModelContext *ctx, Object *obj)
{
    AllocMain lock(ctx);
    return ctx->getRoot()->getCurrentSelection().containsObject(obj);
}

} // namespace

// A measurement in the workspace is drawn in the view that opens on it, and
// a reference point set with the toolbar's tool appears in the picture at
// once; a right click on either selects it in the workspace (the trees show
// the selection), and "Zoom to Object" brings the camera to it.
TEST_F(App3dViewTest, MeasurementsAndReferencePointsAreDrawnPickedAndZoomedTo)
{
    addGridScan(ctx.get(), 20, 20);
    SmartPtr<MeasureObject> measure(new MeasureObject);
    measure->setName(String(u"Distance"));
    measure->setPoints({Vec3d<double>(2, 15.5, 1), Vec3d<double>(17, 15.5, 1)});
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(measure.get());
    }
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    ASSERT_TRUE(view->isShownInView(measure.get()));
    lookDownOnTheGrid(view);
    giveFocus(view);

    // The measured line in its colour, away from its caption.
    const QPoint onLine = onScreen(view, Z3::Vec3d(5, 15.5, 1)).toPoint();
    QImage before = frameOf(view);
    EXPECT_TRUE(colourNear(before, onLine, QColor(255, 200, 0)));
    EXPECT_FALSE(colourNear(before, onScreen(view, Z3::Vec3d(5, 13.5, 1)).toPoint(), QColor(255, 200, 0)));
    EXPECT_EQ(view->inqObjectsAt(onLine), std::vector<Object *>{measure.get()});

    // A reference point set on a grid point with the tool: drawn where it lies.
    executeIn(named(u"View3d:SetReferencePoint"), view, ctx.get());
    const QPoint onGrid = onScreen(view, Z3::Vec3d(7, 4, 0)).toPoint();
    EXPECT_FALSE(colourNear(before, onGrid, QColor(255, 40, 40), 30));
    sendMouse(view, QEvent::MouseButtonPress, onGrid, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, onGrid, Qt::LeftButton, Qt::NoButton);
    SmartPtr<ReferencePoint> point;
    {
        AllocMain lock(ctx.get());
        FindObject find(String(u"Reference Point 1"));
        ctx->getRoot()->structureVisitor(find);
        point = classCast<ReferencePoint>(find.getResult());
    }
    ASSERT_TRUE(point);
    ASSERT_TRUE(waitFor([&] { return view->isShownInView(point.get()); }));
    view->popInputMode();
    const QPoint marker = onScreen(view, Z3::Vec3d(point->getPosition()[0], point->getPosition()[1], 0)).toPoint();
    const QImage after = frameOf(view);
    EXPECT_NE(after.pixelColor(marker), before.pixelColor(marker));
    EXPECT_TRUE(colourNear(after, marker, QColor(255, 40, 40), 30));
    EXPECT_EQ(view->inqObjectsAt(marker), std::vector<Object *>{point.get()});

    // Picked by the right button: selected, and the camera zooms to it.
    Command *zoom = named(u"View3d:ZoomToObject");
    struct Case {
        const char *name;
        Object *object;
        QPoint at;
        Z3::Vec3d centre;
    } cases[] = {{"measurement", measure.get(), onLine, Z3::Vec3d(9.5, 15.5, 1)},
                 {"reference point", point.get(), marker,
                  Z3::Vec3d(point->getPosition()[0], point->getPosition()[1], point->getPosition()[2])}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lookDownOnTheGrid(view);
        rightClick(view, c.at);
        EXPECT_TRUE(selected(ctx.get(), c.object));
        SmartPtr<StateContext> state = userInterfaceState(ctx->getStateContext());
        ASSERT_EQ(state->getFirstSelectionObject(), c.object);
        ASSERT_EQ(zoom->evaluated(state.get()).accessibility, Enabled);
        ASSERT_TRUE(zoom->evaluateAndExecute(state.get()));
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto cam = viewer->getRoot()->getCamera();
        EXPECT_LT((cam->getRotCenter() - c.centre).norm(), 1e-6);
        EXPECT_GT((cam->getRotCenter() - cam->getCamPos()).norm(), 0.5) << "the camera stands off the object";
    }
}

// In the 3-D view of one placed scan (as its tree row opens it), a reference
// point set with the tool goes under that scan, in the scan's coordinates,
// and is drawn there; "Zoom to Object" then brings the camera to it.
TEST_F(App3dViewTest, AReferencePointSetInAScansViewGoesUnderTheScan)
{
    SmartPtr<PtSetObject> scan = addGridScan(ctx.get(), 20, 20);
    Mat4d<double> placed = Mat4d<double>::identity();
    placed.m[12] = 100;
    placed.m[13] = -50;
    {
        AllocMain lock(ctx.get());
        scan->setLocalTrafo(placed);
    }
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    // As the scan's tree row opens it: the view is the scan's.
    view->setObject(scan.get());
    view->addObject(SmartPtr<Object>(scan.get()));
    ASSERT_TRUE(pointsArrived(view));
    const auto lookDown = [&] {
        {
            Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
            auto root = viewer->getRoot();
            root->setPerspective(false);
            auto cam = root->getCamera();
            cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
            cam->fitToBox(Z3::Box3d(Z3::Vec3d(100, -50, 0), Z3::Vec3d(119, -31, 1)));
        }
        view->redraw();
        QImage frame;
        EXPECT_TRUE(viewer->grabFrame(frame, 60000)); // picking reads the drawn frame's depth
    };
    lookDown();
    giveFocus(view);
    executeIn(named(u"View3d:SetReferencePoint"), view, ctx.get());
    const QPoint at = onScreen(view, Z3::Vec3d(107, -39, 0)).toPoint();
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    SmartPtr<ReferencePoint> point;
    {
        AllocMain lock(ctx.get());
        point = classCast<ReferencePoint>(scan->findChild(String(u"Reference Point 1")));
        ASSERT_TRUE(point) << "no reference point under the scan";
        EXPECT_NEAR(point->getPosition()[0], 7, 0.51);
        EXPECT_NEAR(point->getPosition()[1], 11, 0.51);
        EXPECT_NEAR(point->getPosition()[2], 0, 1e-6);
    }
    EXPECT_TRUE(ctx->isModified());
    ASSERT_TRUE(waitFor([&] { return view->isShownInView(point.get()); }));
    view->popInputMode();

    // Selected, the point is zoomed to: the camera's centre comes to it.
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->getCurrentSelection().removeAll();
        ctx->getRoot()->getCurrentSelection().add(point.get());
    }
    SmartPtr<StateContext> state = userInterfaceState(ctx->getStateContext());
    Command *zoom = named(u"View3d:ZoomToObject");
    ASSERT_EQ(zoom->evaluated(state.get()).accessibility, Enabled);
    ASSERT_TRUE(zoom->evaluateAndExecute(state.get()));
    Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
    auto cam = viewer->getRoot()->getCamera();
    const Z3::Vec3d where = cam->getRotCenter() + viewer->getRoot()->getParentTranslation();
    EXPECT_LT((where - Z3::Vec3d(100 + point->getPosition()[0], -50 + point->getPosition()[1], 0)).norm(), 1e-3);
}

// "Zoom to Object" on a plane alone faces it along its normal, from the
// side the camera stands on, whatever way the camera looked before (along
// the plane itself it would show nothing); a horizontal one is looked down on.
TEST_F(App3dViewTest, ZoomToAPlaneFacesItAlongItsNormal)
{
    addGridScan(ctx.get(), 20, 20);
    SmartPtr<Plane> wall(new Plane), floor(new Plane);
    wall->setName(String(u"Wall"));
    floor->setName(String(u"Floor"));
    const double wallOrigin[3] = {10, 5, 2}, wallNormal[3] = {-1, 0, 0};
    const double floorOrigin[3] = {5, 5, -1}, floorNormal[3] = {0, 0, 1};
    wall->set(wallOrigin, wallNormal);
    floor->set(floorOrigin, floorNormal);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(wall.get());
        ctx->getRoot()->addChild(floor.get());
    }
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    Z3::OglViewer *viewer = view->getOglViewer();
    viewer->setAnimationTime(0);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    ASSERT_TRUE(view->isShownInView(wall.get()));
    const struct {
        const char *name;
        Plane *plane;
        Z3::Vec3d eye, look;  // where the camera stands and looks first
        Z3::Vec3d facing;     // the direction it looks afterwards
    } cases[] = {
        {"wall, from the scanner's side", wall.get(), Z3::Vec3d(2, -20, 2), Z3::Vec3d(0, 1, 0), Z3::Vec3d(1, 0, 0)},
        {"wall, from behind", wall.get(), Z3::Vec3d(30, -20, 2), Z3::Vec3d(0, 1, 0), Z3::Vec3d(-1, 0, 0)},
        {"floor, seen level", floor.get(), Z3::Vec3d(5, -20, 3), Z3::Vec3d(0, 1, 0), Z3::Vec3d(0, 0, -1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
            auto cam = viewer->getRoot()->getCamera();
            cam->setCamPos(c.eye);
            cam->setCamDir(c.look, Z3::Vec3d(0, 0, 1));
        }
        view->locateObjects({c.plane}, CApp3dView::LocateFit);
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto cam = viewer->getRoot()->getCamera();
        const Z3::Vec3d dir = (cam->getRotCenter() - cam->getCamPos()).normalized();
        EXPECT_LT((dir - c.facing).norm(), 1e-6) << dir.transpose();
        const double *o = c.plane->getOrigin();
        EXPECT_LT((cam->getRotCenter() - Z3::Vec3d(o[0], o[1], o[2])).norm(), 1e-6);
    }
}

// A pipe changed twice in its properties sheet (the sheet's page applied as
// OK does) is drawn as it now is each time: back at its first radius, the
// view shows what it showed before the changes.
TEST_F(App3dViewTest, AShapeChangedInItsPropertiesIsRedrawnEachTime)
{
    addGridScan(ctx.get(), 20, 20);
    SmartPtr<Pipe> pipe(new Pipe);
    pipe->setName(String(u"Pipe"));
    pipe->setPosition(Vec3d<double>(10, 10, 1));
    pipe->setAxis(Vec3d<double>(1, 0, 0));
    pipe->setRadius(0.5);
    pipe->setLength(6);
    {
        AllocMain lock(ctx.get());
        ctx->getRoot()->addChild(pipe.get());
    }
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    view->getOglViewer()->setAnimationTime(0);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    lookDownOnTheGrid(view);
    const auto width = [&] {
        Z3::AllocPlova plova(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        AllocMain lock(ctx.get());
        auto node = view->lookupDisplayObject(pipe.get());
        return node ? node->getTotalBBox().transformed(node->trafoToWorld()).size().y() : -1.0;
    };
    ASSERT_NEAR(width(), 1.0, 1e-6);
    const QImage before = frameOf(view);
    for (const char *radius : {"1.5", "0.5"}) {
        SCOPED_TRACE(radius);
        DlgObjectProperties sheet;
        sheet.setObject(pipe.get());
        DlgObjectAttributesPage &page = sheet.attributesPage();
        page.load();
        std::vector<DlgObjectAttributesPage::Row> &rows = const_cast<std::vector<DlgObjectAttributesPage::Row> &>(page.rows());
        bool found = false;
        for (auto &r : rows)
            if (r.name == String(u"Radius"))
                r.text = String(QString::fromLatin1(radius)), found = true;
        ASSERT_TRUE(found);
        EXPECT_TRUE(page.apply().empty());
        const double want = 2 * QString::fromLatin1(radius).toDouble();
        EXPECT_TRUE(waitFor([&] { return std::abs(width() - want) < 1e-6; })) << width();
    }
    EXPECT_EQ(frameOf(view), before);
}

// Shapes added to the workspace after the view opened appear in it where
// they lie, answer picks, follow a move and a rename, and leave with their
// objects.
TEST_F(App3dViewTest, ShapesAddedAfterTheViewOpenedAppearFollowAndLeave)
{
    addGridScan(ctx.get(), 20, 20);
    CApp3dView *view = makeView(BaseWindowDef::Role3d);
    view->getOglViewer()->setAnimationTime(0);
    view->addObject(SmartPtr<Object>(ctx->getRoot()));
    ASSERT_TRUE(pointsArrived(view));
    lookDownOnTheGrid(view);
    const QImage empty = frameOf(view);

    SmartPtr<Sphere> sphere(new Sphere);
    sphere->setName(String(u"Sphere"));
    sphere->set(Vec3d<double>(4, 4, 0.5), 1.5);
    SmartPtr<Plane> plane(new Plane);
    plane->setName(String(u"Plane"));
    const double origin[3] = {14, 4, 0.5}, normal[3] = {0, 0, 1};
    plane->set(origin, normal);
    SmartPtr<Pipe> pipe(new Pipe);
    pipe->setName(String(u"Pipe"));
    pipe->setPosition(Vec3d<double>(10, 14, 1));
    pipe->setAxis(Vec3d<double>(1, 0, 0));
    pipe->setRadius(0.5);
    pipe->setLength(6);
    SmartPtr<Text2d> label(new Text2d(String(u"Note")));
    label->setPosition(Vec3d<double>(3, 17, 1));
    struct Case {
        const char *name;
        Object *object;
        Z3::Vec3d at;
    } cases[] = {{"sphere", sphere.get(), Z3::Vec3d(4, 4, 2)},
                 {"plane", plane.get(), Z3::Vec3d(14.2, 4.2, 0.5)},
                 {"pipe", pipe.get(), Z3::Vec3d(11, 14, 1.5)},
                 {"label", label.get(), Z3::Vec3d(3, 17, 1)}};
    {
        AllocMain lock(ctx.get());
        for (const Case &c : cases)
            ctx->getRoot()->addChild(c.object, Object::NotifyParent);
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(std::begin(cases), std::end(cases), [&](const Case &c) { return view->isShownInView(c.object); });
    }));
    QImage shown = frameOf(view);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = onScreen(view, c.at).toPoint();
        EXPECT_NE(shown.pixelColor(at), empty.pixelColor(at));
        EXPECT_EQ(view->inqObjectsAt(at), std::vector<Object *>{c.object});
    }
    const QPoint sphereAt = onScreen(view, Z3::Vec3d(4, 4, 2)).toPoint();
    EXPECT_GT(shown.pixelColor(sphereAt).blue(), shown.pixelColor(sphereAt).red() + 100);

    // Moved and renamed: drawn where it now lies, under its new name.
    {
        AllocMain lock(ctx.get());
        sphere->set(Vec3d<double>(4, 9, 0.5), 1.5);
        sphere->noteModelChange();
        label->setName(String(u"Renamed"), 0);
        label->noteModelChange();
    }
    ASSERT_TRUE(waitFor([&] {
        Z3::AllocPlova plova(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        AllocMain lock(ctx.get());
        auto node = view->lookupDisplayObject(sphere.get());
        return node && std::abs(node->getTotalBBox().transformed(node->trafoToWorld()).center().y() - 9) < 1e-9;
    }));
    {
        Z3::AllocPlova plova(view->getOglViewer(), Z3::AllocPlova::ReadContext);
        AllocMain lock(ctx.get());
        auto node = std::dynamic_pointer_cast<Z3::_3LabelObject>(view->lookupDisplayObject(label.get()));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->text(), QStringLiteral("Renamed"));
    }
    const QImage moved = frameOf(view);
    EXPECT_EQ(moved.pixelColor(sphereAt), empty.pixelColor(sphereAt));
    EXPECT_EQ(view->inqObjectsAt(onScreen(view, Z3::Vec3d(4, 9, 2)).toPoint()), std::vector<Object *>{sphere.get()});

    // Removed: gone from the graph and the picture.
    {
        AllocMain lock(ctx.get());
        for (const Case &c : cases)
            c.object->remove();
    }
    ASSERT_TRUE(waitFor([&] {
        return std::none_of(std::begin(cases), std::end(cases), [&](const Case &c) { return view->isShownInView(c.object); });
    }));
    const QImage gone = frameOf(view);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = onScreen(view, c.at).toPoint();
        EXPECT_EQ(gone.pixelColor(at), empty.pixelColor(at));
        EXPECT_TRUE(view->inqObjectsAt(at).empty() || view->inqObjectsAt(at).front() != c.object);
    }
}
