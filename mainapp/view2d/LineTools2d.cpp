/*
 * Collects clicked or dragged pixels into a line and hands the finished selection to the
 * workspace; the polygon variant differs in selection type, cursor and the closed flag. addPoint
 * starts the selection with the first point and extends it with later ones, while mouse moves
 * stretch a rubber band from the last point. m_scan, set by startSelection, decides which views
 * show the line. Changed areas gather in dirtyRect, in image coordinates, until repaintTrack or
 * erase turns them into window updates. erase has to run before clearSelection, which forgets the
 * scan.
 */
#include "view2d/LineTools2d.h"

#include "document/AppDoc.h"
#include "view2d/App2dView.h"

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/StatusText.h>

#include <zybase/MathHelpers.h>
#include <zybase/Module.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Base2dViewer;
using Zy::SmartPtr;

namespace {

constexpr int kEnter = Zy::ToolBaseHandler::VkReturn;

bool haveWorkspace()
{
    return bool(Zy::Models::instance()->context(-1));
}

// Null for a null view and for a window of another kind; the painting code passes over such views.
QAbstractScrollArea *scrollArea(Base2dViewer *v)
{
    return v ? qobject_cast<QAbstractScrollArea *>(v->getWindow()) : nullptr;
}

// A pixel is the unit square from its index to the next, which is why the rubber band adds 0.5 to
// reach the centre.
QRectF cellRect(Zy::ShortPoint2d p)
{
    return QRectF(p.x, p.y, 1, 1);
}

} // namespace

// Handed out by reference so that the sound can be replaced; beep stays silent when the function
// is empty.
std::function<void()> &SelectLineHandler::beeper()
{
    static std::function<void()> b = [] { QApplication::beep(); };
    return b;
}

void SelectLineHandler::beep()
{
    if (beeper())
        beeper()();
}

// Gives an empty string when there is no resource module or it lacks the text.
QString SelectLineHandler::resourceText(unsigned id)
{
    Zy::Module *m = Zy::getResourceModule();
    return m ? m->loadString(id).value_or(QString()) : QString();
}

SelectLineHandler::SelectLineHandler(int id, Base2dViewer *view) : SelectTool2d(id, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_LINE));
}

SelectLineHandler::~SelectLineHandler()
{
    withdrawPrompt();
    if (selection)
        erase();
    // Named with its class because a destructor does not reach overrides: the derived parts are
    // already gone.
    SelectLineHandler::clearSelection();
}

void SelectLineHandler::informActivated(bool active)
{
    SelectTool2d::informActivated(active);
    if (!active)
        withdrawPrompt();
    showCursorWhenActive(active, IDC_SELECT_LINE);
}

// Records the status text count right after showing, which lets withdrawPrompt recognize its own
// prompt. If the count was 7 then and is 8 later, another text has been shown and is left alone. 0
// stands for no prompt.
void SelectLineHandler::showPrompt(unsigned id)
{
    Zy::StatusText::show(Zy::String(resourceText(id)));
    m_promptShownAs = Zy::StatusText::count();
}

void SelectLineHandler::withdrawPrompt()
{
    if (m_promptShownAs != 0 && Zy::StatusText::count() == m_promptShownAs)
        Zy::StatusText::show(Zy::String());
    m_promptShownAs = 0;
}

// Answers whether the cursor was set, which needs activation, a view and a workspace.
bool SelectLineHandler::showCursorWhenActive(bool active, int cursorId)
{
    if (!active || !view() || !haveWorkspace())
        return false;
    setCursorOfViews2d(tool2dCursor(cursorId));
    return true;
}

QPoint SelectLineHandler::cellUnder(const Base2dViewer &view, QPoint point)
{
    const QPointF p = imagePointOf(view, point);
    // Rounds down instead of toward zero: -0.3 becomes -1, not column 0, so a position outside the
    // picture stays recognizable.
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}

bool SelectLineHandler::OnLButtonDown(unsigned, QPoint point)
{
    if (ignoreNextUp || !activeSupportedView())
        return false;
    // Where a freehand drag starts; OnMouseMove compares cells against it.
    lastPoint = point;
    return true;
}

bool SelectLineHandler::OnLButtonUp(unsigned flags, QPoint point)
{
    return addPoint(flags, point);
}

// Answers true when the click is used up, even if it adds no point, and false when there is no
// view or scan or the release is to be ignored.
bool SelectLineHandler::addPoint(unsigned, QPoint point)
{
    if (ignoreNextUp) {
        // the release that belongs to a double click or a context menu
        ignoreNextUp = false;
        return false;
    }
    Base2dViewer *v = activeSupportedView();
    if (!v)
        return false;
    QPoint cell = cellUnder(*v, point);
    Zy::PointSet *scan = v->getPointSet();
    if (!scan)
        return false;
    // The points must not change while the cell is read; a click while a
    // writer holds them is swallowed.
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryOnce, 0.0);
    if (!dataLock.isLocked())
        return true;
    // The inner max keeps the upper bound from falling below 0 for an empty scan, which clamp does
    // not allow. With 1000 columns, cell 1003 becomes 999. The clamped values are also not
    // negative, as the unsigned conversion below needs.
    cell.setX(std::clamp(cell.x(), 0, std::max(scan->sizeCols() - 1, 0)));
    cell.setY(std::clamp(cell.y(), 0, std::max(scan->sizeRows() - 1, 0)));
    const Zy::ShortPoint2d p{std::uint16_t(cell.x()), std::uint16_t(cell.y())};
    // A second click on the last of two or more points adds nothing.
    if (points.size() > 1 && points.back() == p)
        return true;
    pointDeclined = false;
    if (validPointsOnly && !scan->isPoint(cell.x(), cell.y())) {
        pointDeclined = true;
        showPrompt(6499);
        beep();
        return true;
    }
    // Sizes and validity have been read, so the points are released before the selection is built
    // and the views are updated.
    dataLock.unlock();
    points.push_back(p);
    if (points.size() > 1 && selection) {
        selection->setPolygon(points, false);
        selectionDraw->reset();
        // The union is the bounding rectangle of both cells and so covers the new segment.
        dirtyRect |= cellRect(points[points.size() - 2]) | cellRect(p);
        repaintTrack(true);
        return true;
    }
    if (!startSelection(scan)) {
        // Without a selection the point must not stay, or the next click would find a line already
        // begun.
        points.clear();
        return true;
    }
    selection->setPolygon(points, false);
    dirtyRect = cellRect(p);
    repaintTrack(true);
    return true;
}

// Sets up selection, scan and drawing together, since the paint code uses selectionDraw whenever
// selection is set. The points are left to the caller.
bool SelectLineHandler::startSelection(Zy::PointSet *scan)
{
    selection = createSelection();
    if (!selection)
        return false;
    m_scan = scan;
    selectionDraw = new Zy::SelectionDraw(selection.get());
    return true;
}

bool SelectLineHandler::OnMouseMove(unsigned flags, QPoint point)
{
    Base2dViewer *in = inputView();
    if (suspended || !in || in != Zy::BaseViewer::getActiveViewer())
        return false;
    if (flags & MkLButton) {
        // Freehand: one point per new cell.
        if (cellUnder(*in, point) == cellUnder(*in, lastPoint))
            return false;
        // Goes through the virtual method, so a derived tool's own click handling applies to
        // dragged points too.
        const bool added = OnLButtonUp(flags, point);
        // Two cells plus two window pixels around the dragged stretch: at zoom 3 that is 6 + 2 =
        // 8.
        const int grow = int(Zy::roundHalfAway(2 * in->getZoomFactor())) + 2;
        if (QAbstractScrollArea *area = scrollArea(in))
            area->viewport()->update(QRect(lastPoint, point).normalized().adjusted(-grow, -grow, grow, grow));
        lastPoint = point;
        return added;
    }
    if (selection && !points.empty()) {
        const QPoint c = cellUnder(*in, point);
        setRubberBandTo(QPointF(c.x() + 0.5, c.y() + 0.5));
    }
    return false;
}

// dirtyRect still holds the band's previous rectangle on entry, so the union repaints both the old
// and the new place; afterwards it shrinks to the new one for the next move. From cell (10,10) to
// (20.5,10.5) the rectangle has no height until the margin of 1 makes it 2 high, and repaintTrack
// would skip an empty one.
void SelectLineHandler::setRubberBandTo(QPointF imagePoint)
{
    if (points.empty())
        return;
    const QPointF from(points.back().x + 0.5, points.back().y + 0.5);
    rubberBand = {from, imagePoint};
    const QRectF rect = QRectF(from, imagePoint).normalized().adjusted(-1, -1, 1, 1);
    dirtyRect |= rect;
    repaintTrack(false);
    dirtyRect = rect;
}

// Matches by scan and not by view, so two views of the same scan both follow the line. Empty while
// no selection is started.
std::vector<Base2dViewer *> SelectLineHandler::viewsOfScan() const
{
    std::vector<Base2dViewer *> views;
    if (!m_scan)
        return views;
    for (Zy::BaseViewer *b : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type2d))
        if (auto *v = dynamic_cast<Base2dViewer *>(b); v && v->getPointSet() == m_scan)
            views.push_back(v);
    return views;
}

// With reset the band is dropped and dirtyRect emptied after use; without it both are kept for
// setRubberBandTo.
void SelectLineHandler::repaintTrack(bool reset)
{
    if (reset)
        rubberBand.clear();
    const bool labelled = selection && !selection->label().isEmpty();
    for (Base2dViewer *v : viewsOfScan()) {
        QAbstractScrollArea *area = scrollArea(v);
        if (!area)
            continue;
        if (labelled) {
            // the values beside the line move with it
            area->viewport()->update();
            continue;
        }
        if (dirtyRect.isEmpty())
            continue;
        // dirtyRect is in image pixels, so the window margin grows with the zoom: at zoom 4 it is
        // 4 + 2 = 6.
        const int grow = int(Zy::roundHalfAway(v->getZoomFactor())) + 2;
        area->viewport()->update(v->imageToWindowRect(dirtyRect).adjusted(-grow, -grow, grow, grow));
    }
    if (reset)
        dirtyRect = QRectF();
}

// Schedules a repaint of the outline and of the pending dirty area. update() paints later, when
// the callers have cleared the selection, so draw then leaves the line out.
void SelectLineHandler::erase()
{
    rubberBand.clear();
    QRectF area = dirtyRect;
    if (selection) {
        const Zy::GridExtent e = selection->outlineExtent();
        // Both ends of the extent are inclusive: columns 3 to 7 make a width of 5.
        if (!e.isEmpty())
            area |= QRectF(e.minCol, e.minRow, e.maxCol - e.minCol + 1, e.maxRow - e.minRow + 1);
    }
    dirtyRect = area;
    const bool labelled = selection && !selection->label().isEmpty();
    for (Base2dViewer *v : viewsOfScan())
        if (QAbstractScrollArea *a = scrollArea(v)) {
            const int grow = int(Zy::roundHalfAway(v->getZoomFactor())) + 2;
            if (labelled)
                a->viewport()->update();
            else if (!dirtyRect.isEmpty())
                a->viewport()->update(v->imageToWindowRect(dirtyRect).adjusted(-grow, -grow, grow, grow));
        }
    dirtyRect = QRectF();
}

void SelectLineHandler::finish(bool closedOutline)
{
    if (!selection)
        return;
    Base2dViewer *v = view();
    // A second reference, because clearSelection below resets the member while the finished
    // selection is still needed.
    SmartPtr<Zy::LineSelection> sel = selection;
    {
        Zy::AllocMain lock(true);
        // The outline is set again only if the simplification reports a change, and before the
        // selection is announced and handed over.
        if (Zy::Point2dIntersectionsInterf::simplifyPolygon(&points, closedOutline) > 0)
            sel->setPolygon(points, true);
        sel->selectionDataChanged();
        selectInWorkspace(sel);
    }
    erase();
    clearSelection();
    if (auto *v2 = dynamic_cast<CApp2dView *>(v))
        CAppDoc::invalidateViews2dOfSameScan(v2);
}

bool SelectLineHandler::OnLButtonDblClk(unsigned, QPoint)
{
    if (!activeSupportedView())
        return false;
    // The release that follows must not add a point.
    ignoreNextUp = true;
    // The first click of the pair has already added its point. The flag set above outlasts finish,
    // since clearSelection does not touch it.
    if (selection && Zy::AppInterface::the())
        finish(closed);
    return true;
}

bool SelectLineHandler::OnKeyDown(int key, unsigned)
{
    if (!activeSupportedView())
        return false;
    // Escape is used up even without a line; Enter below is passed on when there is nothing to
    // finish.
    if (key == VkEscape) {
        if (selection) {
            erase();
            clearSelection();
        }
        return true;
    }
    if (key == kEnter) {
        if (!selection || !haveWorkspace() || !Zy::AppInterface::the())
            return false;
        // Enter simplifies the points as a closed outline whatever the closed flag says, while a
        // double click goes by the flag.
        finish(true);
        return true;
    }
    return false;
}

bool SelectLineHandler::OnRButtonUp(unsigned, QPoint)
{
    // Read before clearSelection empties the points.
    const bool had = !points.empty();
    if (selection) {
        erase();
        clearSelection();
    }
    return had;
}

// Unlike resetInput this also ends a suspension, which clearSelection leaves as it is.
void SelectLineHandler::abandon()
{
    if (selection)
        erase();
    clearSelection();
    suspended = false;
}

bool SelectLineHandler::OnActiveViewChanged()
{
    if (selection) {
        // A line belongs to one scan: activating another scan's view (or
        // none) abandons it.
        Base2dViewer *active = as2dView(Zy::BaseViewer::getActiveViewer());
        // Compared by scan, so changing to another view of the same scan keeps the line.
        if (!active || active->getPointSet() != m_scan)
            abandon();
    }
    return SelectTool2d::OnActiveViewChanged();
}

// While another scan has the input, the line is kept and mouse moves are ignored, and the base
// class is not called. Returning to the line's scan, or having no 2D input view, lifts the
// suspension.
bool SelectLineHandler::OnInputViewChanged()
{
    if (selection) {
        Base2dViewer *in = as2dView(Zy::BaseViewer::getInputViewer());
        if (in && in->getPointSet() != m_scan) {
            // another scan has the input: the band waits
            suspended = true;
            return true;
        }
        suspended = false;
    }
    return SelectTool2d::OnInputViewChanged();
}

void SelectLineHandler::resetInput()
{
    if (selection)
        erase();
    clearSelection();
}

// Drops the line without repainting, so callers with something on screen call erase first.
void SelectLineHandler::clearSelection()
{
    selection = nullptr;
    selectionDraw = nullptr;
    rubberBand.clear();
    points.clear();
    dirtyRect = QRectF();
    m_scan = nullptr;
}

// The hook through which startSelection gets its type; an override changes what is selected
// without touching the click handling.
SmartPtr<Zy::LineSelection> SelectLineHandler::createSelection()
{
    return newSelectionOfView<Zy::LineSelection>();
}

// The line appears in any view of its scan, the band only in the view that has the input.
void SelectLineHandler::draw(QPainter &painter, Base2dViewer &viewer)
{
    if (!selection || viewer.getPointSet() != m_scan)
        return;
    const QTransform t = viewer.imageToWindowTransform();
    selectionDraw->draw(painter, t, true);
    if (rubberBand.size() >= 2 && &viewer == inputView()) {
        // dotted yellow over black, so it shows on any picture
        painter.setPen(QPen(QColor(255, 255, 0), 0, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(Qt::black);
        painter.drawLine(t.map(rubberBand[0]), t.map(rubberBand[1]));
    }
}

// ---- polygon

SelectPolyHandler::SelectPolyHandler(Base2dViewer *view) : SelectPolyHandler(Zy::BaseWindowDef::ModeSelectPolygon, view)
{
    // Replaces the line cursor set by the base constructor, which has already run.
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_REGION));
}

SelectPolyHandler::SelectPolyHandler(int id, Base2dViewer *view) : SelectLineHandler(id, view)
{
    // Makes a double click finish the points as a closed outline.
    closed = true;
}

void SelectPolyHandler::informActivated(bool active)
{
    SelectLineHandler::informActivated(active);
    // Has to follow the base call, which sets the line cursor.
    showCursorWhenActive(active, IDC_SELECT_REGION);
}

SmartPtr<Zy::LineSelection> SelectPolyHandler::createSelection()
{
    return newSelectionOfView<Zy::PolySelection>();
}
