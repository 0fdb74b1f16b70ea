// The program's own check that File > New closes the views of the workspace
// it replaces ("newclosesviews" of "-unittest"; it runs only when named).
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zy3d/OglViewer.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTreeView>

#include <utility>

using namespace Zy;

namespace {

// File > New, chosen in the menu bar as a user does, with a planar view of
// a scan of the workspace open (opened by a double click on the scan's row)
// and a quick view of it: both views go with the workspace, the new
// workspace follows, and nothing of the old one is left to touch.
QString checkNewClosesViews()
{
    // It replaces the workspace: it runs only when named, never among all
    // the checks (those after it would find another workspace).
    ScanRowCheck c;
    if (const QString why = c.start(QStringLiteral("newclosesviews")); !why.isEmpty() || !c.scan)
        return why;
    auto *frame = qobject_cast<CMainFrame *>(c.frame);
    if (!frame)
        return QStringLiteral("no main window");
    // Held here only: both are let go below, before the old workspace goes.
    SmartPtr<ModelContext> ctx = std::exchange(c.ctx, nullptr);
    SmartPtr<PtSetObject> scan = std::exchange(c.scan, nullptr);
    QTreeView *tree = c.tree;
    const QModelIndex row = c.row;
    sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(row).center(), Qt::LeftButton,
              Qt::LeftButton);
    QPointer<QWidget> window;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan, scan.get()))
            if (auto *view = dynamic_cast<CAppView *>(v); view && view->getBitmap())
                window = view->getWindow();
        return !window.isNull();
    });
    if (!window)
        return QStringLiteral("a double click on the scan's row opened no planar view");
    // And a quick view of it, where 3-D views can be made.
    QPointer<QWidget> window3d;
    if (Zy3dv4m8p0i23502t0::OglViewer::isOpenGLAvailable()) {
        Command *command = UIDispatcher::the().getCommand(String(u"Preview3d:Create"));
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        state->setSelectedObjects({SmartPtr<Object>(scan.get())});
        if (!command || command->evaluated(state.get()).accessibility != Enabled)
            return QStringLiteral("\"Preview3d:Create\" is not enabled for the scan");
        SmartPtr<BaseViewer> view3d(classCast<BaseViewer>(command->execute(state.get()).get()));
        if (!view3d || !view3d->getWindow())
            return QStringLiteral("\"Preview3d:Create\" made no view");
        window3d = view3d->getWindow();
    }
    const int before = ctx->getID();
    // Nothing of the old workspace is held from here on.
    scan = nullptr;
    ctx = nullptr;

    if (const QString why = chooseFromMenuBar(frame, QStringLiteral("File"), QStringLiteral("New")); !why.isEmpty())
        return why;
    const auto replaced = [&] {
        SmartPtr<ModelContext> now = Models::instance()->context();
        return now && now->getRoot() && now->getID() != before;
    };
    if (!UnitTest::waitUntil(replaced))
        return QStringLiteral("File > New did not replace the workspace");
    if (!UnitTest::waitUntil([&] { return window.isNull(); }))
        return QStringLiteral("the planar view of the closed workspace is still open");
    if (!UnitTest::waitUntil([&] { return window3d.isNull(); }))
        return QStringLiteral("the quick view of the closed workspace is still open");
    // The pending work (the panes' deferred clean-up, repaints) runs over
    // the new workspace without touching the old one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    getDelayedOperations().processQueue();
    SmartPtr<ModelContext> now = Models::instance()->context();
    if (!now)
        return QStringLiteral("no workspace after File > New");
    AllocMain lock(now.get());
    for (BaseViewer *v : BaseViewer::getViewerList())
        if (v->getViewerType() == BaseWindowDef::Type2d || v->getViewerType() == BaseWindowDef::Type3d)
            if (Object *shown = v->getObject(); shown && shown->getRootObject() != now->getRoot())
                return QStringLiteral("a view of type %1, role %2 outlived the workspace")
                    .arg(v->getViewerType()).arg(v->getViewerRole());
    return QString();
}

UnitTest::Registration s_newClosesViews(String(u"newclosesviews"), checkNewClosesViews, SelfCheckRank::NewClosesViews);

} // namespace
