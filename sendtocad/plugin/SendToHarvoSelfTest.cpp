/*
 * Checks the plug-in from inside the running program, by driving its real toolbar, menus and
 * views. The toolbar and menu check runs each time; environment variables add a Connect click and
 * then picks in a scan view made for the purpose. The picks go through real mouse events, and the
 * results are read from the pick mode on top of the event handler stack. Each step returns a text
 * at the first failure and an empty string on success, so later steps can rely on earlier ones.
 */
#include "SendToHarvoSelfTest.h"

#include "SendToHarvoAppInterf.h"

#include <pick/SendToHarvoHandler.h>

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/EventHandler.h>

#include <zybase/Module.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <chrono>
#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

QMainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(w))
            return m;
    return nullptr;
}

// The menu action of a global id anywhere in the menu bar, or null.
QAction *menuAction(const QList<QAction *> &actions, int id)
{
    // Searches depth first and returns the first match. Entries that open a submenu are searched
    // but not matched themselves. An action without data reads as id 0, so a useful search needs a
    // positive id.
    for (QAction *a : actions) {
        if (!a->isSeparator() && !a->menu() && a->data().toInt() == id)
            return a;
        if (a->menu())
            if (QAction *found = menuAction(a->menu()->actions(), id))
                return found;
    }
    return nullptr;
}

void click(QWidget *w, QPoint pos, Qt::MouseButton button)
{
    // sendEvent delivers at once, so the widget has handled both events when this returns. The
    // release carries no held buttons because Qt reports the state after the event.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button,
                      type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons(Qt::NoButton),
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

// Transfer 3D started from the menu and one cell picked; then the scan view
// is closed the way its window's close button does it, with the mode still
// on: the view leaves the program's view list, and the mode picks no more.
QString closeDuringPickMode(QMainWindow *window, const Module *module, BaseViewer *view, QWidget *viewport,
                            const std::shared_ptr<EventHandlerStack> &stack)
{
    QAction *transfer = menuAction(window->menuBar()->actions(), UIDispatcher::the().getGlobalID(module, 40002));
    if (!transfer)
        return QStringLiteral("no menu entry for Transfer 3D");
    transfer->trigger();
    // A plain pointer to a handler the stack holds: use it only while the mode is still on the
    // stack.
    auto *mode = stack ? dynamic_cast<SendToHarvoHandler *>(stack->top().get()) : nullptr;
    if (!mode)
        return QStringLiteral("Transfer 3D started no pick mode");
    auto *scanView = dynamic_cast<Base2dViewer *>(view);
    // The centre of cell (3, 2) is (3.5, 2.5) in the image, well away from the borders to its
    // neighbours.
    click(viewport, scanView->imageToWindowRect(QRectF(QPoint(3, 2), QSizeF(1, 1))).center(), Qt::LeftButton);
    if (mode->pickedPixels().size() != 1)
        return QStringLiteral("the pick before the close was not marked");
    // The view's own window lies inside the child window, so climb the parents to reach the frame
    // that has the close button.
    QWidget *frame = view->getWindow();
    while (frame && !qobject_cast<QMdiSubWindow *>(frame))
        frame = frame->parentWidget();
    if (!frame)
        return QStringLiteral("the scan view stands in no child window");
    frame->close();
    const bool gone = UnitTest::waitUntil([&] { return BaseViewer::getViewerIndex(view) == -1; });
    // Read before the pop below, which may destroy the mode.
    const bool forgotten = mode->getCurrentViewer() == nullptr;
    // The mode comes off the stack before the results are judged, so a failed check does not leave
    // it active.
    if (stack->top().get() == mode)
        stack->pop();
    if (!gone)
        return QStringLiteral("the scan view closed during a pick mode stays in the view list");
    if (!forgotten)
        return QStringLiteral("the pick mode still holds the closed scan view");
    return QString();
}

// Picks in the program's own scan view: a scan of 8 x 6 points, point
// (c, r) = (c + 0.25, 0.5 r, 1.5 + c / 8), placed turned (x to y, y to -x)
// and shifted by (10, 20, 30), shown through the host's 2-D view; export
// unit feet. Transfer 3D picks cells (2, 3), (5, 1), (7, 4), a right click
// ends it; Transfer 2D picks (1, 0), (6, 5). The CAD side records them.
QString pickInScanView(QMainWindow *window, const Module *module)
{
    UIDispatcher &d = UIDispatcher::the();
    AppInterface *app = AppInterface::the();
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!app || !root)
        return QStringLiteral("no application or no workspace");
    if (auto *unit = app->attr<IntAttr>(117))
        unit->setValue(LengthConverterOnUsage::Foot);
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Pick grid")));
    {
        // The model lock covers building the scan and adding it to the workspace. The block ends
        // before the view is opened, so the waiting and event handling below run without this
        // lock.
        AllocMain lock(ctx.get());
        auto *points = new PointSet;
        points->allocate(8, 6, FieldXYZ);
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 6; ++r) {
                // Points are stored column by column with three floats each, so row r starts 3 * r
                // floats into its column. Cell (5, 1) gets (5.25, 0.5, 2.125).
                float *p = points->xyz(std::uint32_t(c)) + 3 * r;
                p[0] = float(c) + 0.25f, p[1] = float(r) * 0.5f, p[2] = 1.5f + float(c) / 8.0f;
            }
        points->validateData(true);
        scan->getScanDataInterf()->setPointSet(points);
        Mat4d<double> pose;
        // Points are row vectors, with the shift in the last row: x' = 10 - y, y' = 20 + x, z' =
        // 30 + z. Cell (5, 1) thus lands at (9.5, 25.25, 32.125) m, about (31.168, 82.841,
        // 105.397) ft.
        pose.at(0, 1) = 1, pose.at(1, 0) = -1, pose.at(2, 2) = 1;
        pose.at(3, 0) = 10, pose.at(3, 1) = 20, pose.at(3, 2) = 30, pose.at(3, 3) = 1;
        scan->setTrafoOut(pose);
        root->addChild(scan.get());
    }
    auto *view = dynamic_cast<Base2dViewer *>(app->openView2d(scan));
    // The bitmap may appear only after openView2d() has returned, and the clicks below need a
    // drawn view.
    if (!view || !UnitTest::waitUntil([&] { return view->getBitmap() != nullptr; }))
        return QStringLiteral("the host opened no scan view");
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    if (!area)
        return QStringLiteral("the scan view has no window");
    QWidget *vp = area->viewport();
    // (4, 3) is the middle of the 8 x 6 grid, which at this zoom covers 160 x 120 window pixels.
    view->zoomAt(QPointF(4, 3), 20.0); // a cell 20 window pixels wide
    view->makeActiveViewer();
    QCoreApplication::processEvents();
    std::shared_ptr<EventHandlerStack> stack = EventHandlerStack::of(ctx.get());
    // Runs one whole transfer: triggers the menu entry, left-clicks the centre of each cell,
    // compares the marks and ends the mode with a right click. It leaves the stack without a pick
    // mode only if it gets as far as that right click.
    auto pick = [&](int local, const std::vector<QPoint> &cells) -> QString {
        QAction *transfer = menuAction(window->menuBar()->actions(), d.getGlobalID(module, local));
        if (!transfer)
            return QStringLiteral("no menu entry for command %1").arg(local);
        // Opening the menu brings its entries up to date.
        for (QObject *o : transfer->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(o))
                Q_EMIT menu->aboutToShow();
        if (!transfer->isEnabled())
            return QStringLiteral("command %1 stays disabled with a scan view active").arg(local);
        transfer->trigger();
        auto *mode = stack ? dynamic_cast<SendToHarvoHandler *>(stack->top().get()) : nullptr;
        if (!mode)
            return QStringLiteral("command %1 started no pick mode").arg(local);
        for (QPoint cell : cells)
            click(vp, view->imageToWindowRect(QRectF(cell, QSizeF(1, 1))).center(), Qt::LeftButton);
        // Both the cells and their order must match. The text gives only the counts, so "3 of 3"
        // in it means that wrong cells were marked or their order differs.
        if (mode->pickedPixels() != cells)
            return QStringLiteral("command %1 marked %2 of %3 picks").arg(local).arg(mode->pickedPixels().size()).arg(cells.size());
        click(vp, QPoint(2, 2), Qt::RightButton);
        // Asks the stack again instead of using mode, which may be gone once the right click has
        // ended it.
        if (dynamic_cast<SendToHarvoHandler *>(stack->top().get()))
            return QStringLiteral("a right click did not end the pick mode");
        return QString();
    };
    QString failure = pick(40002, {QPoint(2, 3), QPoint(5, 1), QPoint(7, 4)});
    if (failure.isEmpty())
        failure = pick(40001, {QPoint(1, 0), QPoint(6, 5)});
    // After good picks the close check shuts the view itself; the clean-up below serves only
    // failed picks.
    if (failure.isEmpty())
        return closeDuringPickMode(window, module, view, vp, stack);
    view->destroyWindowFrame();
    // Taking down the frame can already have removed the window, so ask before destroying it.
    if (view->getWindow())
        view->destroyWindow();
    return failure;
}

} // namespace

QString runSendToHarvoSelfTest()
{
    UIDispatcher &d = UIDispatcher::the();
    const Module *module = getResourceModule();
    QMainWindow *window = mainWindow();
    if (!window)
        return QStringLiteral("no main window");
    auto *bar = window->findChild<QToolBar *>(QStringLiteral("ToolBarSendToHarvo"));
    if (!bar)
        return QStringLiteral("the Linvora toolbar is missing");
    std::vector<int> buttons;
    // Actions carry global ids, which the dispatcher hands out; they are turned back into the
    // plug-in's own ids to compare with fixed numbers.
    for (QAction *a : bar->actions())
        if (!a->isSeparator())
            buttons.push_back(d.getLocalID(a->data().toInt()));
    // The order counts too: the same three buttons in another sequence fail.
    if (buttons != std::vector<int>{40003, 40001, 40002})
        return QStringLiteral("the Linvora toolbar does not hold Connect, Transfer 2D, Transfer 3D");
    QAction *connect = nullptr;
    // 40005 is expected in the menu only, not on the toolbar. Each entry needs a positive global
    // id, a menu action and a command behind that id.
    for (int local : {40003, 40001, 40002, 40005}) {
        const int id = d.getGlobalID(module, local);
        QAction *a = id > 0 ? menuAction(window->menuBar()->actions(), id) : nullptr;
        if (!a || !d.getCommand(id))
            return QStringLiteral("the menu entry of command %1 is missing").arg(local);
        if (local == 40003)
            connect = a;
    }
    // Only a value that reads as the number 1 switches this on; an unset variable or a word such
    // as "yes" reads as 0.
    if (qEnvironmentVariableIntValue("ZY_SENDTOHARVO_SELFTEST_CONNECT") == 1) {
        connect->trigger();
        SendToHarvoAppInterf *app = SendToHarvoAppInterf::the();
        if (!app || !app->isConnected() || !app->getActiveInterf())
            return QStringLiteral("Connect in the menu did not reach a CAD program");
        // Looked at only after Connect has succeeded, because the transfers need a connected CAD
        // program. Without the first variable this one has no effect.
        if (qEnvironmentVariableIntValue("ZY_SENDTOHARVO_SELFTEST_PICK") == 1)
            return pickInScanView(window, module);
        return QString();
    }
    return QString();
}

} // namespace Zyv4m8p0i23502t0
