// The program's own checks of the 3-D view in the main window: "view3d" (a
// 3-D view draws a scan's point where its camera puts it) and
// "workspaceview" ("Plova:View3d" shows every scan of the open workspace,
// framed by the camera).
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/MainFrm.h>
#include <view3d/App3dView.h>

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <QCoreApplication>
#include <QImage>
#include <QMdiSubWindow>

#include <algorithm>
#include <memory>

using namespace Zy;

namespace {

// A 3-D view in the main window shows one red point of a scan on the pixel
// its camera puts it; without OpenGL the creation fails cleanly with the
// code on the workspace root.
QString checkView3d()
{
    namespace Z3 = Zy3dv4m8p0i23502t0;
    // A check reports through the returned string: a message means it failed, an empty string
    // means it passed.
    RootObject *root = Models::instance()->theRoot();
    if (!root)
        return QStringLiteral("no workspace is open");
    // Other code may have left exceptions on the root already, so the check counts from here. With
    // 3 before, the failed creation must make it 4, and the new entry is read at index 3.
    const int exceptionsBefore = root->getNumExceptions();
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    auto *host = new QWidget;
    host->resize(64, 48);
    // Owns the host only when there is no main window to dock it in. Declared before the view, it
    // is destroyed after it, so the host outlives the view's last use.
    std::unique_ptr<QWidget> ownHost;
    if (frame)
        frame->paneToTabbedDocument(host);
    else
        ownHost.reset(host);
    SmartPtr<CApp3dView> view;
    const int created = createApp3dView(host, nullptr, BaseWindowDef::Role3d, &view);
    // Failures are collected here rather than returned at once, so that the clean-up at the end
    // runs on each path below.
    QString failure;
    if (!Z3::OglViewer::isOpenGLAvailable()) {
        if (created != -1)
            failure = QStringLiteral("a view was made without OpenGL");
        else if (root->getNumExceptions() != exceptionsBefore + 1
                 || root->getException(exceptionsBefore)->getCode() != 1)
            failure = QStringLiteral("the failed creation left no code on the workspace");
    } else if (created != 0) {
        failure = QStringLiteral("the view was not created (code %1)").arg(view->initCode());
    } else {
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Self-test scan")));
        SmartPtr<ScanDataInterf> data(new ScanDataInterf);
        scan->setScanDataInterf(data.get());
        auto *set = new PointSet;
        set->allocate(1, 1, FieldXYZ | FieldColor);
        float *p = set->xyz(0);
        // With one unit per pixel and the camera's axis on the picture's centre (32, 24), x = 10.5
        // lands at 42.5 and y = 5.5, counted upwards, at 24 - 5.5 = 18.5. That is the middle of
        // pixel (42, 18), so small rounding cannot move the point to a neighbour.
        p[0] = 10.5f, p[1] = 5.5f, p[2] = 0;
        uint8_t *c = set->color(0);
        c[0] = 255, c[1] = 0, c[2] = 0;
        set->validateData(true);
        data->setPointSet(set);
        Z3::OglViewer *viewer = view->getOglViewer();
        viewer->setAnimationTime(0);
        // The picture size, the camera height of 48 and the pixel tested below belong together;
        // changing one means working out the others again.
        viewer->enableOffscreenRendering(64, 48);
        {
            // Held only while the graph is changed; the block ends before the redraw and the grab.
            Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
            auto graph = viewer->getRoot();
            graph->setBackground(QColor(0, 0, 0));
            graph->setPerspective(false);
            auto cam = graph->getCamera();
            // The cast is unchecked and relies on setPerspective(false) having come before
            // getCamera().
            static_cast<Z3::OrthoCamera *>(cam.get())->setHeight(48);
            cam->setCamPos(Z3::Vec3d(0, 0, 100));
            cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
            // A missing node is not reported here; the pixel test below then finds no red point.
            if (auto node = Z3::makePointSetNode(*scan))
                graph->addChild(node);
        }
        view->redraw();
        QImage img;
        if (!viewer->grabFrame(img, 60000))
            failure = QStringLiteral("no frame was drawn");
        else if (img.convertToFormat(QImage::Format_RGB32).pixelColor(42, 18) != QColor(255, 0, 0))
            failure = QStringLiteral("the scan's point is not where the camera puts it");
    }
    view->destroyWindow();
    if (frame) {
        // The child frame that wraps the host goes with it.
        QWidget *top = host;
        // Stops at the MDI sub-window around the host, or at the top-level widget when there is
        // none. In the second case only the host is deleted, because the top-level widget may be
        // the main window itself.
        while (top->parentWidget() && !qobject_cast<QMdiSubWindow *>(top))
            top = top->parentWidget();
        delete (qobject_cast<QMdiSubWindow *>(top) ? top : host);
    }
    return failure;
}

// "Plova:View3d" opens a view of the whole open workspace: its scans' points
// arrive from the point loader, the camera frames them (a "Plova" view
// point) and the drawn frame shows them.
QString checkWorkspaceView()
{
    namespace Z3 = Zy3dv4m8p0i23502t0;
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {}; // "view3d" checks the failing creation
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    Command *command = UIDispatcher::the().getCommand(String(u"Plova:View3d"));
    if (!root || !command)
        return QStringLiteral("no workspace or no \"Plova:View3d\"");
    SmartPtr<StateContext> state(new StateContext(ctx.get()));
    if (command->evaluated(state.get()).accessibility != Enabled)
        return QStringLiteral("\"Plova:View3d\" is not enabled with a workspace open");
    // The result of execute() lives until the end of this statement, long enough for the view to
    // take its own hold. A result of another class gives null and is caught by the next test.
    SmartPtr<CApp3dView> view(classCast<CApp3dView>(command->execute(state.get()).get()));
    if (!view || !view->getOglViewer())
        return QStringLiteral("\"Plova:View3d\" made no 3-D view");
    QString failure;
    // A workspace without a loader has nothing to wait for. A failed wait is only noted, since the
    // view is open by now and has to be closed below.
    if (PointLoadHandler *loader = ctx->getPointLoadHandler(); loader && !loader->waitIdle(120000))
        failure = QStringLiteral("the points did not arrive");
    // Runs the queued operations and the pending Qt events first, so that the graph is inspected
    // after they have taken effect.
    getDelayedOperations().processQueue();
    QCoreApplication::processEvents();
    Z3::OglViewer *viewer = view->getOglViewer();
    // The smart pointers hold the scans after the model lock is gone, for the look-ups made under
    // the graph lock.
    std::vector<SmartPtr<PtSetObject>> scans;
    {
        // The model lock ends with this block, so this function does not hold it together with the
        // graph lock taken next.
        AllocMain lock(ctx.get());
        LambdaVisitor collect([&](Object *o) {
            if (auto *scan = classCast<PtSetObject>(o))
                scans.emplace_back(scan);
            return 0;
        });
        root->structureVisitor(collect);
    }
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        auto graph = viewer->getRoot();
        // Each test from here on asks whether a failure is already noted, so the first one is the
        // one reported.
        if (failure.isEmpty() && graph->getRefObject() != root)
            failure = QStringLiteral("the view does not show the workspace's frame");
        for (const auto &scan : scans) {
            // Null when the scan has no node or its node is not a point set. An empty cloud fails
            // as well, so each scan of the workspace must have points for this check to pass.
            auto node = std::dynamic_pointer_cast<Z3::_3PointSet>(graph->lookupMatchToObject(scan.get()));
            if (failure.isEmpty() && (!node || !node->cloud() || node->cloud()->size() == 0))
                failure = QStringLiteral("scan \"%1\" has no points in the view").arg(scan->getName().toQString());
        }
        bool framed = false;
        for (size_t i = 0; i < graph->getNumViewPoints(); ++i)
            framed = framed || graph->getViewPoint(i).name == QStringLiteral("Plova");
        // A workspace without scans has nothing to frame and passes without the view point.
        if (failure.isEmpty() && !scans.empty() && !framed)
            failure = QStringLiteral("the camera did not frame the workspace");
    }
    // The frame at the view's own size, drawn for reading back.
    viewer->setAnimationTime(0);
    // The lower limits keep the picture usable when the view is tiny or has no size yet: a view of
    // 40 x 200 is drawn at 64 x 200.
    viewer->enableOffscreenRendering(std::max(viewer->getViewSizeX(), 64), std::max(viewer->getViewSizeY(), 48));
    QImage img;
    if (failure.isEmpty() && !viewer->grabFrame(img, 60000))
        failure = QStringLiteral("no frame was drawn");
    if (failure.isEmpty() && !scans.empty()) {
        // Framed points cover a good part of the picture, not its corner.
        img = img.convertToFormat(QImage::Format_RGB32);
        // The bottom left pixel stands for the background, which assumes that the framed points
        // leave that corner free.
        const QRgb corner = img.pixel(0, img.height() - 1);
        int drawn = 0;
        // Looks at the middle half in each direction, a quarter of the picture. At 640 x 480 that
        // is x 160 to 479 and y 120 to 359, or 76800 pixels.
        for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
            for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x)
                drawn += img.pixel(x, y) != corner;
        // One fortieth of the whole picture is a tenth of the part looked at: 7680 of the 76800
        // pixels at 640 x 480.
        if (drawn < img.width() * img.height() / 40)
            failure = QStringLiteral("the framed points are not in the picture");
    }
    // The frame goes first; the window is destroyed separately only if the view still has one
    // afterwards.
    view->destroyWindowFrame();
    if (view->getWindow())
        view->destroyWindow();
    return failure;
}

// Constructing these static objects registers the checks under their names, so nothing here calls
// the two functions directly.
UnitTest::Registration s_view3d(String(u"view3d"), checkView3d, SelfCheckRank::View3d);
UnitTest::Registration s_workspaceView(String(u"workspaceview"), checkWorkspaceView, SelfCheckRank::WorkspaceView);

} // namespace
