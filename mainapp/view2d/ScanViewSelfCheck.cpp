// The program's own check of the scan view ("scanview" of "-unittest"),
// driven through its window.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2d.h>

#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineF>
#include <QTreeView>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace Zy;

namespace {

// A synthetic scan opened from the tree (a double click on its row) shows in
// a scan view: at 100, 25 and 400 % and in every turn the window shows the
// cell the mouse addresses; the wheel keeps the cell under the cursor;
// dragging pans; the status bar names the cell under the mouse; a rectangle
// drawn with the selection tool reaches the workspace and is drawn.
QString checkScanView()
{
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    if (!root || !frame)
        return QStringLiteral("no workspace or no main window");
    // The check runs before start-up shows the window; the tree and the
    // view follow the model only while shown.
    frame->show();
    const int cols = 700, rows = 500;
    const QString name = QStringLiteral("Self-test grid");
    SmartPtr<PtSetObject> scan;
    {
        AllocMain lock(ctx.get());
        scan = makeCellScan(root, u"Self-test grid", cols, rows);
    }
    QTreeView *tree = nullptr;
    QModelIndex row;
    const bool hasTree = !frame->findChildren<QTreeView *>().isEmpty();
    if (hasTree)
        waitForTreeRow(frame, name, tree, row);
    if (!hasTree) {
        // A layout without the workspace tree (the start view): the action
        // its double click runs.
        AllocMain lock(ctx.get());
        scan->runAction(AttrStrings::OpenObject);
    } else if (!tree) {
        QStringList seen;
        for (QTreeView *t : frame->findChildren<QTreeView *>())
            if (QAbstractItemModel *m = t->model())
                for (int r = 0; r < m->rowCount(); ++r) {
                    const QModelIndex i = m->index(r, 0);
                    seen << i.data().toString() + QStringLiteral("(%1)").arg(m->rowCount(i));
                    for (int k = 0; k < m->rowCount(i); ++k)
                        seen << QStringLiteral("  ") + m->index(k, 0, i).data().toString();
                }
        return QStringLiteral("the scan has no row in the tree: %1").arg(seen.join(QStringLiteral(", ")));
    }
    if (tree) {
        tree->scrollTo(row);
        sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(row).center(), Qt::LeftButton,
                  Qt::LeftButton);
    }
    CAppView *view = nullptr;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan, scan.get()))
            view = dynamic_cast<CAppView *>(v);
        return view && view->getBitmap();
    });
    if (!view)
        return QStringLiteral("a double click on the scan's row opened no scan view");
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    QWidget *vp = area ? area->viewport() : nullptr;
    if (!vp)
        return QStringLiteral("the scan view has no window");
    view->getWindow()->setFocus();
    view->onFocusIn();
    QCoreApplication::processEvents();
    const QSize client = vp->size();
    QString failure;
    auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
    };

    // The cell painted under a window point is the one the mouse addresses.
    for (int percent : {100, 25, 400})
        for (int turn = 0; turn < 4; ++turn) {
            view->setOrientation(turn);
            view->setZoomPercent(percent);
            view->scrollTo(view->getScrollPosition() + QPoint(9, 4));
            const QImage shot = vp->grab().toImage();
            for (QPoint q : {QPoint(client.width() / 2, client.height() / 2), QPoint(12, 14)}) {
                const QPointF addressed = view->mouseToViewCoord(q);
                if (addressed.x() < 0 || addressed.y() < 0 || addressed.x() >= cols || addressed.y() >= rows)
                    continue;
                const QPoint painted = cellOfColour(shot.pixel(q));
                const double slack = percent < 100 ? 100.0 / percent : 0.0;
                if (std::abs(painted.x() - addressed.x()) > slack || std::abs(painted.y() - addressed.y()) > slack)
                    fail(QStringLiteral("at %1 %, turn %2, the window shows cell %3,%4 where the mouse addresses %5,%6")
                             .arg(percent).arg(turn).arg(painted.x()).arg(painted.y())
                             .arg(addressed.x()).arg(addressed.y()));
            }
        }
    view->setOrientation(0);
    view->zoomAt(QPointF(cols / 2.0, rows / 2.0), 4.0); // room to scroll every way

    // The wheel toward the user zooms in a step about the cursor.
    const QPoint q(client.width() / 3, client.height() / 3);
    const QPointF before = view->windowToImageF(q);
    {
        QWheelEvent e(QPointF(q), vp->mapToGlobal(QPointF(q)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    }
    if (view->getZoomPercent() != 504)
        fail(QStringLiteral("one wheel notch gave %1 %").arg(view->getZoomPercent()));
    if (QLineF(before, view->windowToImageF(q)).length() > 1.0)
        fail(QStringLiteral("the wheel moved the cell under the cursor"));

    // Dragging with the move tool pans.
    const QPoint scroll = view->getScrollPosition();
    sendMouse(vp, QEvent::MouseButtonPress, q, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, q + QPoint(-30, -20), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, q + QPoint(-30, -20), Qt::LeftButton, Qt::NoButton);
    if (view->getScrollPosition() != scroll + QPoint(30, 20))
        fail(QStringLiteral("a drag did not pan the picture"));

    // The status bar names the cell under the mouse.
    sendMouse(vp, QEvent::MouseMove, q, Qt::NoButton, Qt::NoButton);
    const QPoint cell = view->windowToImage(q);
    const int pane = frame->getStatusBarIndex(1);
    const QString text = pane >= 0 ? frame->statusBarZY()->GetPaneText(pane) : QString();
    if (!text.endsWith(QStringLiteral("%1,Col:%2").arg(cell.y()).arg(cell.x())))
        fail(QStringLiteral("the status bar reads \"%1\" over cell %2,%3").arg(text).arg(cell.x()).arg(cell.y()));

    // A rectangle selection reaches the workspace and is drawn.
    view->pushInputMode(std::make_shared<SelectRectHandler>(view));
    sendMouse(vp, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(60, 50), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    SmartPtr<PtSelectionBase> selected = AppInterface::currentPointSelection(ctx.get());
    if (!selected || selected->getScanDataInterf() != scan->getScanDataInterf())
        fail(QStringLiteral("the rectangle did not reach the workspace"));
    const QPoint inside(40, 35);
    const QPoint insideCell = view->windowToImage(inside);
    const QRgb shown = vp->grab().toImage().pixel(inside);
    if (cellOfColour(shown) == insideCell)
        fail(QStringLiteral("the selected cells are not tinted"));
    view->popInputMode();

    view->destroyWindowFrame();
    if (view->getWindow())
        view->destroyWindow();
    {
        AllocMain lock(ctx.get());
        root->rmChild(scan.get());
    }
    return failure;
}

UnitTest::Registration s_scanView(String(u"scanview"), checkScanView, SelfCheckRank::ScanView);

} // namespace
