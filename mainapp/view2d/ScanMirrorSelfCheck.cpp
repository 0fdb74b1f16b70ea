// The program's own checks of mirroring a scan ("mirrordelete" and
// "mirrorreopened" of "-unittest"), driven through a scan view of the
// workspace's first scan as a user does. ZY_MIRROR_CHECK names the mirror
// and the cells the user chooses, as recorded: "X 273 157 293 177" (axis,
// first column and row, last column and row). Without it there is nothing
// to choose and both checks pass at once.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QTreeView>

#include <cmath>
#include <functional>

using namespace Zy;

namespace {

// The mirror and the cells (both corners inside) the user chooses.
struct Chosen {
    bool inX = true;
    QRect cells;
};

bool chosenOfEnvironment(Chosen &out)
{
    const QStringList v = qEnvironmentVariable("ZY_MIRROR_CHECK").split(u' ', Qt::SkipEmptyParts);
    if (v.size() != 5 || (v[0] != QLatin1String("X") && v[0] != QLatin1String("Y")))
        return false;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = v[i + 1].toInt(&ok);
        if (!ok)
            return false;
    }
    out.inX = v[0] == QLatin1String("X");
    out.cells = QRect(QPoint(n[0], n[1]), QPoint(n[2], n[3]));
    return out.cells.isValid();
}

// Where `cells` lie once the grid of `cols` x `rows` is mirrored.
QRect mirroredCells(QRect cells, bool inX, int cols, int rows)
{
    if (inX)
        return QRect(QPoint(cols - 1 - cells.right(), cells.top()), QPoint(cols - 1 - cells.left(), cells.bottom()));
    return QRect(QPoint(cells.left(), rows - 1 - cells.bottom()), QPoint(cells.right(), rows - 1 - cells.top()));
}

QWidget *viewportOf(CAppView *view)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    return area ? area->viewport() : nullptr;
}

// The window point over the middle of a cell.
QPoint windowPointOf(CAppView *view, QPoint cell)
{
    const QPointF w = view->imageToWindowTransform().map(QPointF(cell) + QPointF(0.5, 0.5));
    return QPoint(int(std::floor(w.x())), int(std::floor(w.y())));
}

// The workspace's first scan opened as a user opens it, by a double click on
// its tree row; the view once it shows the scan's picture, which holds the
// cells the environment chooses (null without a word when it chooses none).
CAppView *openFirstScan(Chosen &chosen, QString &why)
{
    if (!chosenOfEnvironment(chosen))
        return nullptr;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    SmartPtr<PtSetObject> scan = root ? firstScanOf(ctx.get(), root) : nullptr;
    if (!scan) {
        why = QStringLiteral("the workspace has no scan");
        return nullptr;
    }
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    if (!frame) {
        why = QStringLiteral("no main window");
        return nullptr;
    }
    frame->show();
    QString name;
    {
        AllocMain lock(true);
        name = scan->getName().toQString();
    }
    QTreeView *tree = nullptr;
    QModelIndex row;
    if (!waitForTreeRow(frame, name, tree, row) || !tree) {
        why = QStringLiteral("the scan \"%1\" has no row in the tree").arg(name);
        return nullptr;
    }
    tree->scrollTo(row);
    sendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(row).center(), Qt::LeftButton,
              Qt::LeftButton);
    CAppView *view = nullptr;
    UnitTest::waitUntil(
        [&] {
            for (BaseViewer *v :
                 BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::Role2dScan, scan.get()))
                view = dynamic_cast<CAppView *>(v);
            return view && view->getBitmap() && view->shownPointSet()
                   && view->shownPointSet()->isAvailableToThread();
        },
        120000);
    if (!view || !view->getBitmap() || !viewportOf(view)) {
        why = QStringLiteral("a double click on the scan's row opened no scan view");
        return nullptr;
    }
    const PointSet *points = view->shownPointSet();
    if (!QRect(0, 0, points->sizeCols(), points->sizeRows()).contains(chosen.cells)) {
        why = QStringLiteral("the chosen cells lie outside the scan's %1 x %2")
                  .arg(points->sizeCols()).arg(points->sizeRows());
        return nullptr;
    }
    view->getWindow()->setFocus();
    view->onFocusIn();
    QCoreApplication::processEvents();
    return view;
}

// What a right click at a window point showed: the menu's name, its items
// ("Scan Points/Delete"), those ticked, and whether `item` was chosen.
struct MenuSeen {
    QString name;
    QStringList items, ticked;
    bool chosen = false;
};

MenuSeen rightClickChoosing(CAppView *view, QPoint at, const QString &item = QString())
{
    MenuSeen seen;
    CAppView::MenuChooser before = CAppView::setMenuChooser([&](QMenu *menu) -> QAction * {
        QAction *found = nullptr;
        std::function<void(QMenu *, const QString &)> walk = [&](QMenu *m, const QString &path) {
            for (QAction *a : m->actions()) {
                if (a->isSeparator())
                    continue;
                const QString text = a->text().section(u'\t', 0, 0).remove(u'&');
                const QString entry = path.isEmpty() ? text : path + u'/' + text;
                seen.items << entry;
                if (a->isChecked())
                    seen.ticked << entry;
                if (a->menu())
                    walk(a->menu(), entry);
                else if (!found && !item.isEmpty() && (entry == item || entry.endsWith(u'/' + item)) && a->isEnabled())
                    found = a;
            }
        };
        walk(menu, QString());
        seen.chosen = found != nullptr;
        return found;
    });
    QWidget *vp = viewportOf(view);
    sendMouse(vp, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    sendMouse(vp, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    QCoreApplication::processEvents();
    CAppView::setMenuChooser(before);
    seen.name = view->lastContextMenuName();
    return seen;
}

// A rectangle dragged with the selection tool from the first cell to the
// last, the cells brought into the window first as the user scrolls there.
void dragOver(CAppView *view, QRect cells)
{
    view->zoomAt(QRectF(cells).center(), 2.0);
    QCoreApplication::processEvents();
    QWidget *vp = viewportOf(view);
    const QPoint from = windowPointOf(view, cells.topLeft()), to = windowPointOf(view, cells.bottomRight());
    sendMouse(vp, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

// Empty when the workspace's point selection is exactly `cells` of `points`.
QString selectionIs(const PointSet &points, QRect cells)
{
    SmartPtr<PtSelectionBase> sel = AppInterface::currentPointSelection(Models::instance()->context().get());
    if (!sel)
        return QStringLiteral("nothing is selected");
    const std::size_t count = sel->selectedColumns(points.sizeCols(), points.sizeRows()).cellCount();
    if (count != std::size_t(cells.width()) * std::size_t(cells.height()) || !sel->isInside(cells.left(), cells.top())
        || !sel->isInside(cells.right(), cells.bottom()))
        return QStringLiteral("%1 cells are selected, not the %2 of columns %3-%4, rows %5-%6")
            .arg(count).arg(cells.width() * cells.height())
            .arg(cells.left()).arg(cells.right()).arg(cells.top()).arg(cells.bottom());
    return {};
}

// In the first scan's view: the chosen cells selected with "Select
// Rectangle" of the view's menu, the scan mirrored with its "Mirror X" or
// "Mirror Y"; no selection is left (a right click where it was opens the
// view's menu, no "Delete"); the cells the user then drags over at their
// mirrored place are deleted with "Scan Points" > "Delete", agreed to in
// its question.
QString checkMirrorDelete()
{
    Chosen chosen;
    QString why;
    CAppView *view = openFirstScan(chosen, why);
    if (!view)
        return why;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    SmartPtr<PointSet> points(view->shownPointSet());
    const int cols = points->sizeCols(), rows = points->sizeRows();

    view->zoomAt(QRectF(chosen.cells).center(), 2.0);
    QCoreApplication::processEvents();
    // A point of the picture well away from the chosen cells.
    const QPoint aside = windowPointOf(view, chosen.cells.topLeft()) - QPoint(30, 30);
    if (MenuSeen m = rightClickChoosing(view, aside, QStringLiteral("Select Rectangle")); !m.chosen)
        return QStringLiteral("no \"Select Rectangle\" in the view's menu \"%1\": %2").arg(m.name, m.items.join(u'|'));
    dragOver(view, chosen.cells);
    if (QString wrong = selectionIs(*points, chosen.cells); !wrong.isEmpty())
        return QStringLiteral("the dragged rectangle: ") + wrong;

    const QString mirror = chosen.inX ? QStringLiteral("Mirror X") : QStringLiteral("Mirror Y");
    if (MenuSeen m = rightClickChoosing(view, aside, mirror); !m.chosen)
        return QStringLiteral("no \"%1\" in the view's menu \"%2\": %3").arg(mirror, m.name, m.items.join(u'|'));
    if (!(chosen.inX ? points->isMirroredAboutX() : points->isMirroredAboutY()))
        return QStringLiteral("\"%1\" did not mirror the scan").arg(mirror);
    if (AppInterface::currentPointSelection(ctx.get()))
        return QStringLiteral("the point selection stayed on its cells over the mirrored scan");
    {
        const MenuSeen m = rightClickChoosing(view, windowPointOf(view, chosen.cells.center()));
        if (m.name != QLatin1String("View2dMenu") || !m.items.filter(QStringLiteral("Scan Points/Delete")).isEmpty())
            return QStringLiteral("a right click where the selection was opened \"%1\": %2")
                .arg(m.name, m.items.join(u'|'));
    }

    // The user finds the cells again where the mirrored picture shows them.
    const QRect shown = mirroredCells(chosen.cells, chosen.inX, cols, rows);
    dragOver(view, shown);
    if (QString wrong = selectionIs(*points, shown); !wrong.isEmpty())
        return QStringLiteral("the rectangle dragged over the mirrored scan: ") + wrong;
    MenuSeen m;
    bool asked;
    {
        YesToTheNextBox answer;
        m = rightClickChoosing(view, windowPointOf(view, shown.center()), QStringLiteral("Scan Points/Delete"));
        asked = answer.asked();
    }
    if (!m.chosen)
        return QStringLiteral("no \"Scan Points/Delete\" in the menu \"%1\" over the selection: %2")
            .arg(m.name, m.items.join(u'|'));
    if (!asked)
        return QStringLiteral("\"Delete\" did not ask");
    for (int c = shown.left(); c <= shown.right(); ++c)
        for (int r = shown.top(); r <= shown.bottom(); ++r)
            if (points->isPoint(c, r))
                return QStringLiteral("\"Delete\" left the point of the shown cell %1,%2").arg(c).arg(r);
    return {};
}

// The workspace opened again after "mirrordelete": its first scan's view
// shows the scan as recorded, the view's menu ticks no mirror, the chosen
// cells are empty (black) and their mirror images keep their points (the
// darkest of those is drawn black too: only the grid tells).
QString checkMirrorReopened()
{
    Chosen chosen;
    QString why;
    CAppView *view = openFirstScan(chosen, why);
    if (!view)
        return why;
    SmartPtr<PointSet> points(view->shownPointSet());
    const int cols = points->sizeCols(), rows = points->sizeRows();
    const MenuSeen m = rightClickChoosing(view, QPoint(5, 5));
    if (!m.items.contains(QStringLiteral("Mirror X")) && m.items.filter(QStringLiteral("/Mirror X")).isEmpty())
        return QStringLiteral("no \"Mirror X\" in the view's menu: %1").arg(m.items.join(u'|'));
    if (!m.ticked.filter(QStringLiteral("Mirror")).isEmpty())
        return QStringLiteral("the reopened scan shows as mirrored: %1 ticked").arg(m.ticked.join(u'|'));
    const QImage picture = view->shownImage();
    const QRect image = mirroredCells(chosen.cells, chosen.inX, cols, rows);
    for (int c = chosen.cells.left(); c <= chosen.cells.right(); ++c)
        for (int r = chosen.cells.top(); r <= chosen.cells.bottom(); ++r)
            if (points->isPoint(c, r) || picture.pixel(c, r) != qRgb(0, 0, 0))
                return QStringLiteral("the chosen cell %1,%2 shows a point").arg(c).arg(r);
    for (int c = image.left(); c <= image.right(); ++c)
        for (int r = image.top(); r <= image.bottom(); ++r)
            if (!points->isPoint(c, r))
                return QStringLiteral("the cell %1,%2, which the user never chose, shows no point").arg(c).arg(r);
    return {};
}

UnitTest::Registration s_mirrorDelete(String(u"mirrordelete"), checkMirrorDelete, SelfCheckRank::ScanMirror);
UnitTest::Registration s_mirrorReopened(String(u"mirrorreopened"), checkMirrorReopened,
                                        SelfCheckRank::ScanMirrorReopened);

} // namespace
