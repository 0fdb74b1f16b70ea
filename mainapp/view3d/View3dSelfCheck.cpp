// The program's own check of the 3-D view commands ("view3dcommands" of
// "-unittest"): in a 3-D view of the open workspace, the main window's
// "top view" entry (ID_VIEW_TOP, "Camera3d:ViewAll#-Z") looks straight down
// with the workspace's points framed in the drawn frame; Ctrl pressed on the
// view's window gives a temporary examine over flying that its release
// ends; a right click on an empty corner opens "View3dMenu". When
// ZY_VIEW3D_SHOT names a file, the top view's frame is saved there. An empty
// answer: passed.
//
// "tomographview": View > 3D Tomograph View chosen from the menu bar opens a
// plan of the workspace: orthographic (the status bar gives the view's
// width as a length, not an angle), View > 3D Display > Tomograph ticked,
// and the view's input pans (the 3-D toolbar's Move on, Examine off).
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include "frame/MainFrm.h"
#include "view3d/App3dView.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QAction>
#include <QCoreApplication>
#include <QApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace {

void key(QWidget *w, QEvent::Type type, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(type, Qt::Key_Control, mods);
    QApplication::sendEvent(w, &e);
}

void rightClick(QWidget *w, QPoint at)
{
    const QPointF p(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Share of the frame's middle half that differs from its corner.
double drawnShare(const QImage &frame)
{
    const QImage img = frame.convertToFormat(QImage::Format_RGB32);
    const QRgb corner = img.pixel(0, img.height() - 1);
    int drawn = 0, all = 0;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; ++x, ++all)
            drawn += img.pixel(x, y) != corner;
    return all ? double(drawn) / all : 0.0;
}

QString checkIn(CApp3dView *view, CMainFrame *frame)
{
    Z3::OglViewer *viewer = view->getOglViewer();
    QWidget *window = view->getWindow();
    viewer->setAnimationTime(0);
    QApplication::setActiveWindow(window->window());
    window->setFocus();
    view->onFocusIn();
    QCoreApplication::processEvents();

    // The main window's entry, routed as a menu choice is.
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::WriteContext);
        viewer->getCamera()->setCamDir(Z3::Vec3d(1, 0, 0), Z3::Vec3d(0, 0, 1));
    }
    const int topView = Zy::UIDispatcher::the().getGlobalID(Zy::String(u"Camera3d:ViewAll#-Z"));
    if (topView <= 0 || !frame->OnCmdMsg(topView))
        return QStringLiteral("the top view entry did not run");
    Z3::Vec3d dir;
    {
        Z3::AllocPlova lock(viewer, Z3::AllocPlova::ReadContext);
        dir = viewer->getCamera()->extractCamDir();
    }
    if ((dir - Z3::Vec3d(0, 0, -1)).norm() > 1e-6)
        return QStringLiteral("the top view looks along (%1, %2, %3)").arg(dir.x()).arg(dir.y()).arg(dir.z());
    viewer->enableOffscreenRendering(std::max(viewer->getViewSizeX(), 64), std::max(viewer->getViewSizeY(), 48));
    QImage img;
    const bool grabbed = viewer->grabFrame(img, 60000);
    viewer->disableOffscreenRendering();
    if (!grabbed)
        return QStringLiteral("no frame was drawn");
    if (const QString shot = qEnvironmentVariable("ZY_VIEW3D_SHOT"); !shot.isEmpty())
        img.save(shot);
    if (drawnShare(img) < 0.02)
        return QStringLiteral("the top view does not show the workspace's points framed");

    // Ctrl over flying: a temporary examine until its release.
    const int fly = Zy::UIDispatcher::the().getGlobalID(Zy::String(u"View3d:Fly"));
    if (fly <= 0 || !frame->OnCmdMsg(fly) || view->getTopInputModeId() != Zy::BaseWindowDef::ModeFly)
        return QStringLiteral("\"View3d:Fly\" did not put flying on top");
    key(window, QEvent::KeyPress, Qt::ControlModifier);
    const bool examining = view->getTopInputModeId() == Zy::BaseWindowDef::ModeExamine &&
                           view->getTopInputMode()->isTemporary();
    key(window, QEvent::KeyRelease, Qt::NoModifier);
    if (!examining)
        return QStringLiteral("Ctrl gave no temporary examine");
    if (view->getTopInputModeId() != Zy::BaseWindowDef::ModeFly)
        return QStringLiteral("releasing Ctrl did not bring flying back");

    // A right click on an empty corner.
    QStringList items;
    CApp3dView::MenuChooser before = CApp3dView::setMenuChooser([&](QMenu *menu) {
        for (QAction *a : menu->actions())
            items << a->text();
        return nullptr;
    });
    rightClick(window, QPoint(1, 1));
    CApp3dView::setMenuChooser(std::move(before));
    if (view->lastContextMenuName() != QStringLiteral("View3dMenu") || !items.contains(QStringLiteral("View All")))
        return QStringLiteral("the view's context menu is \"%1\" with %2")
            .arg(view->lastContextMenuName(), items.join(QLatin1Char('|')));
    return {};
}

QString checkView3dCommands()
{
    if (!Z3::OglViewer::isOpenGLAvailable())
        return {}; // "view3d" checks the failing creation
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    Zy::Command *open = Zy::UIDispatcher::the().getCommand(Zy::String(u"Plova:View3d"));
    if (!ctx || !frame || !open)
        return QStringLiteral("no workspace, main window or \"Plova:View3d\"");
    SmartPtr<Zy::StateContext> state(new Zy::StateContext(ctx.get()));
    SmartPtr<CApp3dView> view(Zy::classCast<CApp3dView>(open->execute(state.get()).get()));
    if (!view || !view->getOglViewer() || !view->getWindow())
        return QStringLiteral("\"Plova:View3d\" made no 3-D view");
    if (Zy::PointLoadHandler *loader = ctx->getPointLoadHandler(); loader && !loader->waitIdle(120000))
        return QStringLiteral("the points did not arrive");
    Zy::getDelayedOperations().processQueue();
    QCoreApplication::processEvents();
    const QString failure = checkIn(view.get(), frame);
    view->destroyWindowFrame();
    if (view->getWindow())
        view->destroyWindow();
    return failure;
}

// The status bar's camera pane of the active 3-D view ("View: ... w: ..."),
// or empty.
QString cameraPaneText(CMainFrame *frame)
{
    Zy::CMFCStatusBarZY *bar = frame->statusBarZY();
    for (int i = 0; bar && i < bar->GetCount(); ++i)
        if (const QString t = bar->GetPaneText(i); t.startsWith(QStringLiteral("View: ")) && t.contains(QStringLiteral(" w: ")))
            return t;
    return {};
}

// Radio mark of a command's button as the frame's toolbar refresh sets it.
bool radioOn(CMainFrame *frame, const char16_t *command)
{
    const int id = Zy::UIDispatcher::the().getGlobalID(Zy::String(command));
    return id > 0 && frame->OnUpdateDispatchCommand(id, nullptr).switchability == Zy::RadioOn;
}

QString checkTomographView()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,tomographview"), Qt::CaseInsensitive))
        return {};
    if (!Z3::OglViewer::isOpenGLAvailable())
        return QStringLiteral("no OpenGL here: no 3-D view can be made");
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    if (!frame)
        return QStringLiteral("no main window");
    frame->show();
    const std::vector<Zy::BaseViewer *> before = Zy::BaseViewer::getViewerList(Zy::BaseViewer::Type3d);
    if (const QString why = chooseFromMenuBar(frame, QStringLiteral("View"), QStringLiteral("3D Tomograph View"));
        !why.isEmpty())
        return why;
    SmartPtr<CApp3dView> view;
    Zy::UnitTest::waitUntil([&] {
        for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseViewer::Type3d))
            if (std::find(before.begin(), before.end(), v) == before.end())
                view = dynamic_cast<CApp3dView *>(v);
        return bool(view);
    });
    if (!view || !view->getWindow())
        return QStringLiteral("View > 3D Tomograph View opened no 3-D view");
    if (!Zy::UnitTest::waitUntil([&] { return Zy::BaseViewer::getActiveViewer() == view.get(); }))
        return QStringLiteral("the tomograph view did not become the active view");
    QString failure;
    QString pane;
    // The width is a length once the view's first frame has written the pane.
    if (!Zy::UnitTest::waitUntil([&] {
            pane = cameraPaneText(frame);
            return !pane.isEmpty() && !pane.section(QStringLiteral(" w: "), 1).contains(u'\u00b0');
        }))
        failure = QStringLiteral("the status bar shows \"%1\": not orthographic").arg(pane);
    const MenuItemSeen tomograph = menuBarItem(frame, {QStringLiteral("View"), QStringLiteral("3D Display"),
                                                       QStringLiteral("Tomograph")});
    if (failure.isEmpty() && !(tomograph.found && tomograph.enabled && tomograph.checked))
        failure = QStringLiteral("View > 3D Display > Tomograph is not ticked %1").arg(tomograph.why);
    if (failure.isEmpty() && !(radioOn(frame, u"View3d:Move") && !radioOn(frame, u"View3d:Examine")))
        failure = QStringLiteral("the view's input mode is not Move");
    view->destroyWindowFrame();
    if (view->getWindow())
        view->destroyWindow();
    return failure;
}

Zy::UnitTest::Registration s_tomographView(Zy::String(u"tomographview"), checkTomographView,
                                           SelfCheckRank::TomographView);

Zy::UnitTest::Registration s_view3dCommands(Zy::String(u"view3dcommands"), checkView3dCommands,
                                            SelfCheckRank::View3dCommands);

} // namespace
