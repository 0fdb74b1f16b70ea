/*
 * Mouse and key tools for 2-D views: zooming, panning, and selecting points with a rectangle,
 * circle or ellipse. A selection tool keeps its unfinished shape in its own members, asks the view
 * to repaint, and paints the shape over the picture when the view calls draw. A finished shape on
 * a scan passes through scanOf for the data and grid size, becomes a selection object and goes to
 * selectInWorkspace. The rectangle is tracked in window pixels, the circle and ellipse in image
 * units, so only the latter two follow zoom and turn while being drawn. A tool can exist without a
 * view, so the handlers test for null before using one.
 */
#include "view2d/Tools2d.h"

#include "view2d/App2dView.h"

#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/View2dGeometry.h>

#include <zybase/MathHelpers.h>
#include <zybase/Module.h>

#include <QAbstractScrollArea>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Base2dViewer;
using Zy::SmartPtr;

Zy::CursorShape tool2dCursor(int id)
{
    return Zy::CursorShape(id, Zy::getResourceModule());
}

// Returns 26 when there is no application interface, otherwise what select answers. Callers should
// hold no point-data lock here, which is why the rectangle tool unlocks first.
int selectInWorkspace(const SmartPtr<Zy::PtSelectionBase> &selection)
{
    Zy::AppInterface *app = Zy::AppInterface::the();
    if (!app)
        return 26;
    // The views repaint and the application may ask the user: no lock held.
    Zy::ReleaseAllocMain released;
    return app->select(selection);
}

namespace {

// The yellow pen and hollow brush of the shapes, drawn over a black
// background so they show on any picture.
void shapePen(QPainter &p)
{
    // Width 0 makes a cosmetic pen, one pixel wide under any transform. The circle and ellipse are
    // drawn through the image-to-window transform, where a pen of width 1 would grow with the
    // zoom.
    p.setPen(QPen(QColor(255, 255, 0), 0));
    p.setBrush(Qt::NoBrush);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
}

// The window rectangle of an image rectangle in a view.
QRect windowRect(const Base2dViewer &view, const QRectF &image)
{
    return view.imageToWindowRect(image);
}

// The scan data and grid size a selection tool works on; false without them.
bool scanOf(Base2dViewer *view, Zy::ScanDataInterf *&data, int &cols, int &rows)
{
    // The lock covers only these lookups and is gone on return. On false, cols and rows are left
    // unset, so callers must not read them; a view whose picture is not there yet also counts as
    // false.
    Zy::AllocMain lock(true);
    Zy::PointSet *points = view ? view->getPointSet() : nullptr;
    data = view ? view->getScanDataInterf() : nullptr;
    if (!points || !data || !view->getBitmap())
        return false;
    cols = points->sizeCols();
    rows = points->sizeRows();
    return true;
}

} // namespace

// ---- zoom

ZoomInHandler::ZoomInHandler(Base2dViewer *view) : ToolBaseHandler(Zy::BaseWindowDef::ModeZoomIn2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_ZOOM_INTO));
}

// Claims the press but does nothing with it: the zoom happens on release, about the point where
// the button comes up.
bool ZoomInHandler::OnLButtonDown(unsigned, QPoint)
{
    return view() != nullptr;
}

bool ZoomInHandler::OnLButtonUp(unsigned, QPoint point)
{
    Base2dViewer *v = view();
    if (!v)
        return false;
    v->zoomAt(imagePointOf(*v, point), -1.0);
    return true;
}

// Holding Shift turns zoom-in into zoom-out by pushing a second tool over this one.
// ZoomOutHandler::OnKeyUp pops it again, so the push and the pop have to stay paired.
bool ZoomInHandler::OnKeyDown(int key, unsigned)
{
    Base2dViewer *v = view();
    if (key != VkShift || !v)
        return false;
    // Key repeat must not stack zoom-out tools.
    if (v->getTopInputModeId() == Zy::BaseWindowDef::ModeZoomOut2d)
        return false;
    v->pushInputMode(std::make_shared<ZoomOutHandler>(v));
    return true;
}

ZoomOutHandler::ZoomOutHandler(Base2dViewer *view) : ToolBaseHandler(Zy::BaseWindowDef::ModeZoomOut2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_ZOOM_OUT));
}

bool ZoomOutHandler::OnLButtonDown(unsigned, QPoint)
{
    return view() != nullptr;
}

bool ZoomOutHandler::OnLButtonUp(unsigned, QPoint)
{
    Base2dViewer *v = view();
    if (!v)
        return false;
    v->zoomOut();
    return true;
}

bool ZoomOutHandler::OnKeyUp(int key, unsigned)
{
    Base2dViewer *v = view();
    if (key != VkShift || !v)
        return false;
    v->popInputMode();
    // Back in the zoom-in tool: its cursor again.
    setCursorOfViews2d(tool2dCursor(IDC_ZOOM_INTO));
    return true;
}

// ---- move

Move2dHandler::Move2dHandler(int id, Base2dViewer *view) : ToolBaseHandler(id, view) {}

void Move2dHandler::informActivated(bool active)
{
    ToolBaseHandler::informActivated(active);
    if (!active || !view())
        return;
    setCursorOfViews2d(tool2dCursor(IDC_HAND_ARROW));
    // A tool with id -1 pans only as an input tool. With another id it also becomes the active
    // viewer's navigation handler, created without a view of its own, unless a handler with the
    // same id is already there.
    if (getId() == -1)
        return;
    if (Zy::BaseViewer *a = Zy::BaseViewer::getActiveViewer()) {
        std::shared_ptr<Zy::EventHandler> nav = a->getNavigationHandler();
        if (!nav || nav->getId() != getId())
            a->setNavigationHandler(std::make_shared<Move2dHandler>(getId(), nullptr));
    }
}

bool Move2dHandler::OnLButtonDown(unsigned, QPoint point)
{
    Base2dViewer *v = view();
    if (v && v->isActiveViewer() && isViewerSupported(v)) {
        // The scroll position and the press point stay fixed for the whole drag, and each move is
        // computed from them, so rounding cannot add up. Scroll 100,50 pressed at 200,200 and
        // moved to 170,180 gives 130,70.
        m_dragStartScroll = v->getScrollPosition();
        m_dragging = true;
        lastPoint = point;
        setCursorOfViews2d(tool2dCursor(IDC_HAND_MOVE));
    }
    return false;
}

bool Move2dHandler::OnMouseMove(unsigned flags, QPoint point)
{
    Base2dViewer *v = inputView();
    // The button flag is tested besides m_dragging, so a release that never reached this tool does
    // not leave the picture sticking to the mouse.
    if (v && m_dragging && (flags & MkLButton))
        v->scrollTo(m_dragStartScroll + lastPoint - point);
    return false;
}

bool Move2dHandler::OnLButtonUp(unsigned, QPoint)
{
    Base2dViewer *v = view();
    if (v && v->isActiveViewer() && isViewerSupported(v)) {
        setCursorOfViews2d(tool2dCursor(IDC_HAND_ARROW));
        m_dragging = false;
    }
    return false;
}

void Move2dHandler::resetInput()
{
    if (view()) {
        setCursorOfViews2d(tool2dCursor(IDC_HAND_ARROW));
        m_dragging = false;
    }
}

bool Move2dHandler::OnMouseWheel(unsigned, int delta, QPoint point)
{
    Base2dViewer *v = view();
    if (!v)
        return false;
    (inputView() ? inputView() : v)->wheelZoomAt(point, delta);
    // A drag in progress goes on from here without a jump.
    lastPoint = point;
    // Read after the zoom, because zooming about the cursor scrolls the view. Together with the
    // new lastPoint this restarts the drag from the present state.
    m_dragStartScroll = (inputView() ? inputView() : v)->getScrollPosition();
    return true;
}

// ---- selection tools: the base

bool SelectTool2d::takesViewer(const Zy::BaseViewer *viewer)
{
    return viewer && viewer->getViewerRole() == Zy::BaseWindowDef::Role2dScan;
}

Base2dViewer *SelectTool2d::activeSupportedView() const
{
    Base2dViewer *v = view();
    return v && v->isActiveViewer() && isViewerSupported(v) ? v : nullptr;
}

// The rectangle is in image units but grow is in window pixels, added after the conversion to
// cover the pen's width at any zoom. An empty rectangle repaints nothing.
void SelectTool2d::repaintImageRect(const QRectF &image, int grow)
{
    Base2dViewer *v = inputView();
    auto *area = v ? qobject_cast<QAbstractScrollArea *>(v->getWindow()) : nullptr;
    if (!area || image.isEmpty())
        return;
    area->viewport()->update(windowRect(*v, image).adjusted(-grow, -grow, grow, grow));
}

// ---- rectangle

SelectRectHandler::SelectRectHandler(Base2dViewer *view) : SelectTool2d(Zy::BaseWindowDef::ModeSelectRect2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_RECT));
}

void SelectRectHandler::informActivated(bool active)
{
    ToolBaseHandler::informActivated(active);
    if (!active)
        resetInput();
    else if (view())
        setCursorOfViews2d(tool2dCursor(IDC_SELECT_RECT));
}

bool SelectRectHandler::OnLButtonDown(unsigned, QPoint point)
{
    if (!activeSupportedView())
        return false;
    // The band follows the mouse until the button is released; the rest of
    // the program keeps running meanwhile.
    m_tracking = true;
    lastPoint = point;
    trackRect = QRect(point, point);
    return true;
}

bool SelectRectHandler::OnMouseMove(unsigned, QPoint point)
{
    Base2dViewer *v = view();
    if (!m_tracking || !v)
        return false;
    auto *area = qobject_cast<QAbstractScrollArea *>(v->getWindow());
    const QRect before = trackRect.normalized();
    // lastPoint stays the corner where the button went down, so a drag up or to the left gives a
    // rectangle of negative size. It is therefore normalized for repainting and drawing. The old
    // and new bands are repainted together, or the old outline would remain.
    trackRect = QRect(lastPoint, point);
    if (area)
        area->viewport()->update(before.united(trackRect.normalized()).adjusted(-2, -2, 2, 2));
    return true;
}

void SelectRectHandler::resetInput()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    if (Base2dViewer *v = view())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(v->getWindow()))
            area->viewport()->update();
}

bool SelectRectHandler::OnRButtonUp(unsigned, QPoint)
{
    // Read before resetInput clears it: the right button cancels a band, and the answer tells
    // whether there was one to cancel.
    const bool was = m_tracking;
    resetInput();
    return was;
}

bool SelectRectHandler::OnLButtonUp(unsigned, QPoint point)
{
    Base2dViewer *v = activeSupportedView();
    if (!m_tracking)
        return v != nullptr;
    // Cleared before the view is checked, so the band ends even when the view is no longer active
    // or supported at the release.
    m_tracking = false;
    if (!v)
        return false;
    // Taken from the release point, since the last mouse move may have been reported somewhere
    // else.
    trackRect = QRect(lastPoint, point);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(v->getWindow()))
        area->viewport()->update();
    Zy::ScanDataInterf *data;
    int cols, rows;
    if (!scanOf(v, data, cols, rows))
        return true;
    Zy::PointSet *points = v->getPointSet();
    auto *scanView = dynamic_cast<CAppView *>(v);
    // The points stay as they are while the selection is made; a writer
    // holding them too long selects nothing.
    Zy::PtDataAccessLock dataLock(points, Zy::PtDataAccessLock::TryWithTimeout,
                                  scanView ? scanView->pointLockTimeout : 5.0);
    // (lock id 1: readers share the data)
    if (!dataLock.isLocked())
        return false;
    // The band's corners to image pixels (whole pixels touched, in every
    // orientation), cut at the grid.
    const QPointF a = v->windowToImageF(trackRect.topLeft()), b = v->windowToImageF(trackRect.bottomRight());
    // In a turned view the band's top left need not be the smaller image corner, hence min and
    // max. Corners 10.3,5.2 and 14.1,8.0 give left 10, top 5, right 15, bottom 8.
    int left = int(std::floor(std::min(a.x(), b.x()))), right = int(std::ceil(std::max(a.x(), b.x())));
    int top = int(std::floor(std::min(a.y(), b.y()))), bottom = int(std::ceil(std::max(a.y(), b.y())));
    // The column offset is added before the clamp, so the shifted value also stays within 0 to
    // cols. With 700 columns and no offset, -3 becomes 0 and 712 becomes 700.
    left = std::clamp(left + points->columnOffset(left), 0, cols);
    right = std::clamp(right + points->columnOffset(right), 0, cols);
    top = std::clamp(top, 0, rows);
    bottom = std::clamp(bottom, 0, rows);
    SmartPtr<Zy::PtSelectionBase> sel(new Zy::RectSelection(data, 0, 0, 0, 0));
    static_cast<Zy::RectSelection *>(sel.get())->setRect(left, top, right, bottom);
    // Released before selecting, because the views repaint and the user may be asked something,
    // and writers would have to wait all that time.
    dataLock.unlock();
    selectInWorkspace(sel);
    return true;
}

void SelectRectHandler::draw(QPainter &painter, Base2dViewer &viewer)
{
    // The band is in window pixels of one view, so other views showing the same scan must not draw
    // it.
    if (!m_tracking || &viewer != view())
        return;
    painter.setPen(QPen(QColor(255, 255, 0), 0, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(trackRect.normalized());
}

// ---- circle

SelectCircleHandler::SelectCircleHandler(Base2dViewer *view)
    : SelectTool2d(Zy::BaseWindowDef::ModeSelectCircle2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_CIRCLE));
}

// Asks for a repaint of the circle's area, so that its outline does not stay on the screen after
// the tool is gone.
SelectCircleHandler::~SelectCircleHandler()
{
    m_shown = false;
    repaint();
}

void SelectCircleHandler::informActivated(bool active)
{
    ToolBaseHandler::informActivated(active);
    if (active && view())
        setCursorOfViews2d(tool2dCursor(IDC_SELECT_CIRCLE));
}

// Snaps to the middle of the cell under the cursor: 10.3 and 10.9 both give 10.5, while 11.0 gives
// 11.5.
QPointF SelectCircleHandler::pixelCentreUnder(const Base2dViewer &v, QPoint point) const
{
    const QPointF p = v.windowToImageF(point);
    return QPointF(Zy::roundHalfAway(p.x() - 0.5) + 0.5, Zy::roundHalfAway(p.y() - 0.5) + 0.5);
}

void SelectCircleHandler::repaint()
{
    const QRectF now(m_centre - QPointF(m_radius, m_radius), QSizeF(2 * m_radius, 2 * m_radius));
    Base2dViewer *v = inputView();
    // The margin grows with the zoom: at factor 4 it is 8 + 2 = 10 window pixels.
    const int grow = v ? int(Zy::roundHalfAway(2 * v->getZoomFactor())) + 2 : 2;
    repaintImageRect(m_lastDrawn.isEmpty() ? now : now.united(m_lastDrawn), grow);
}

bool SelectCircleHandler::OnMouseMove(unsigned, QPoint point)
{
    Base2dViewer *v = inputView();
    if (v && m_shown) {
        m_centre = pixelCentreUnder(*v, point);
        repaint();
    }
    return false;
}

bool SelectCircleHandler::OnMouseWheel(unsigned, int delta, QPoint)
{
    if (!view() || !m_shown)
        return false;
    // A full notch changes the radius by a tenth: delta -120 takes 10 to 11, +120 takes it to 9. A
    // delta smaller than 120 divides to 0 and leaves the radius alone. The floor of 0.5 keeps the
    // circle at least one cell wide.
    const int n = delta / 120;
    m_radius = std::max(0.5, m_radius - 0.1 * n * m_radius);
    repaint();
    return true;
}

bool SelectCircleHandler::OnLButtonDown(unsigned, QPoint point)
{
    Base2dViewer *v = activeSupportedView();
    if (!v)
        return false;
    if (!m_shown) {
        // After a selection the click only brings the circle back.
        m_shown = true;
        m_centre = pixelCentreUnder(*v, point);
        repaint();
        return true;
    }
    Zy::ScanDataInterf *data;
    int cols, rows;
    if (!scanOf(v, data, cols, rows))
        return true;
    QPointF centre = pixelCentreUnder(*v, point);
    // Only the selection's centre gets the column offset. m_centre stays unshifted, so the drawn
    // circle remains under the cursor.
    centre.rx() += v->getPointSet()->columnOffset(int(centre.x()));
    SmartPtr<Zy::PtSelectionBase> sel(new Zy::EllipseSelection(data, 0, 0, 1, 1, 0));
    auto *ellipse = static_cast<Zy::EllipseSelection *>(sel.get());
    ellipse->setCenter(centre.x(), centre.y());
    ellipse->setSemiAxes(m_radius, m_radius);
    selectInWorkspace(sel);
    m_shown = false;
    repaint();
    return true;
}

bool SelectCircleHandler::OnLButtonUp(unsigned, QPoint)
{
    return activeSupportedView() != nullptr;
}

bool SelectCircleHandler::OnRButtonUp(unsigned, QPoint)
{
    const bool was = m_shown;
    m_shown = false;
    repaint();
    // Forgotten only after repaint, which needs the old area to erase the circle.
    m_lastDrawn = QRectF();
    return was;
}

void SelectCircleHandler::draw(QPainter &painter, Base2dViewer &viewer)
{
    if (!m_shown || &viewer != inputView())
        return;
    // Remembered in image units at each paint, so the next repaint can cover this circle after the
    // centre or radius has changed.
    m_lastDrawn = QRectF(m_centre - QPointF(m_radius, m_radius), QSizeF(2 * m_radius, 2 * m_radius));
    shapePen(painter);
    // In image units: the circle zooms and turns with the picture.
    painter.setTransform(viewer.imageToWindowTransform(), true);
    painter.drawEllipse(m_centre, m_radius, m_radius);
}

// ---- ellipse

SelectEllipseHandler::SelectEllipseHandler(Base2dViewer *view)
    : SelectTool2d(Zy::BaseWindowDef::ModeSelectEllipse2d, view)
{
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_CIRCLE));
}

SelectEllipseHandler::~SelectEllipseHandler()
{
    m_started = false;
    repaint();
}

// Pictures are accepted besides scans, because OnLButtonDown can finish an ellipse on a picture
// view without any point data.
bool SelectEllipseHandler::takesViewer(const Zy::BaseViewer *viewer)
{
    return SelectTool2d::takesViewer(viewer) ||
           (viewer && viewer->getViewerRole() == Zy::BaseWindowDef::RolePicture);
}

void SelectEllipseHandler::informActivated(bool active)
{
    ToolBaseHandler::informActivated(active);
    if (!active || !view())
        m_started = false;
    else
        setCursorOfViews2d(tool2dCursor(IDC_SELECT_CIRCLE));
}

// The vector runs from the cursor to the first click. Start 10,20 and cursor 40,60 give -30,-40:
// length 50, angle about -127 degrees, stored in radians. Two equal points give length 0 and angle
// 0.
void SelectEllipseHandler::updateAxis()
{
    const double dx = m_start.x() - m_cursor.x(), dy = m_start.y() - m_cursor.y();
    m_angle = std::atan2(dy, dx);
    const double sq = dx * dx + dy * dy;
    m_axisLength = sq > 0 ? std::sqrt(sq) : 0.0;
}

void SelectEllipseHandler::repaint()
{
    const double l = m_axisLength;
    // A square around the cursor reaching one axis length each way holds the ellipse in every
    // direction, as its far end lies exactly that far off.
    const QRectF now(m_cursor - QPointF(l, l), QSizeF(2 * l, 2 * l));
    Base2dViewer *v = inputView();
    const int grow = v ? int(Zy::roundHalfAway(2 * v->getZoomFactor())) + 2 : 2;
    repaintImageRect(m_lastDrawn.isEmpty() ? now : now.united(m_lastDrawn), grow);
}

bool SelectEllipseHandler::OnLButtonDown(unsigned, QPoint point)
{
    Base2dViewer *v = view();
    if (!v)
        return false;
    if (!m_started) {
        m_started = true;
        m_otherScan = false;
        m_start = m_cursor = v->windowToImageF(point);
        // Here lastPoint holds an image pixel, not a window point as in the move and rectangle
        // tools.
        lastPoint = QPoint(int(m_start.x()), int(m_start.y()));
        updateAxis();
        return true;
    }
    m_cursor = v->windowToImageF(point);
    updateAxis();
    // A picture view receives the two clicked points and the ratio as they are, and the method
    // returns before scanOf, which would ask for point data.
    if (auto *pictureView = dynamic_cast<CAppImageView *>(v)) {
        // The major axis runs from the first click, where the blood came from.
        pictureView->setMarkedEllipse(CAppImageView::MarkedEllipse{m_start, m_cursor, m_axisRatio});
        m_started = false;
        repaint();
        return true;
    }
    Zy::ScanDataInterf *data;
    int cols, rows;
    if (!scanOf(v, data, cols, rows))
        return true;
    Zy::PointSet *points = v->getPointSet();
    QPointF end = m_cursor, start = m_start;
    end.rx() += points->columnOffset(int(end.x()));
    start.rx() += points->columnOffset(int(start.x()));
    // The major axis runs from the first click to the second.
    const QPointF centre = (start + end) / 2.0;
    SmartPtr<Zy::PtSelectionBase> sel(new Zy::EllipseSelection(data, 0, 0, 1, 1, 0));
    auto *ellipse = static_cast<Zy::EllipseSelection *>(sel.get());
    ellipse->setAngle(m_angle);
    // The clicks span the whole major axis, so both values are halved: length 50 and ratio 0.4
    // give semi-axes 25 and 10, matching the outline in draw.
    ellipse->setSemiAxes(m_axisLength / 2, m_axisLength * m_axisRatio / 2);
    ellipse->setCenter(centre.x(), centre.y());
    selectInWorkspace(sel);
    m_started = false;
    repaint();
    return true;
}

bool SelectEllipseHandler::OnLButtonUp(unsigned, QPoint)
{
    return view() != nullptr;
}

bool SelectEllipseHandler::OnMouseMove(unsigned, QPoint point)
{
    Base2dViewer *v = inputView();
    if (!v || m_otherScan || !m_started)
        return false;
    m_cursor = v->windowToImageF(point);
    updateAxis();
    repaint();
    return false;
}

bool SelectEllipseHandler::OnMouseWheel(unsigned, int delta, QPoint)
{
    if (!view() || !m_started)
        return false;
    // A notch moves the ratio by 0.01, with delta -120 making the ellipse rounder. The limits run
    // from a flat line at 0 to a circle at 1.
    m_axisRatio = std::clamp(m_axisRatio - 0.01 * (delta / 120), 0.0, 1.0);
    repaint();
    return true;
}

bool SelectEllipseHandler::OnRButtonUp(unsigned, QPoint)
{
    const bool was = m_started;
    m_started = false;
    repaint();
    m_lastDrawn = QRectF();
    return was;
}

bool SelectEllipseHandler::OnInputViewChanged()
{
    if (m_started) {
        auto *now = as2dView(Zy::BaseViewer::getInputViewer());
        // Another view of the same object does not suspend the band; it goes on to the base class.
        // For a different object the base class is not called, and OnMouseMove and draw stay idle
        // until this check passes again.
        if (now && now != inputView() && now->getObject() != (view() ? view()->getObject() : nullptr)) {
            // The rubber band waits in the view of the first click (a view
            // of another scan or picture).
            m_otherScan = true;
            return true;
        }
    }
    m_otherScan = false;
    return ToolBaseHandler::OnInputViewChanged();
}

void SelectEllipseHandler::draw(QPainter &painter, Base2dViewer &viewer)
{
    if (!m_started || m_otherScan || &viewer != inputView())
        return;
    const double l = m_axisLength, h = l * m_axisRatio * 0.5;
    m_lastDrawn = QRectF(m_cursor - QPointF(l, l), QSizeF(2 * l, 2 * l));
    shapePen(painter);
    // In image units, turned about the cursor end of the major axis, which
    // runs to the first click.
    painter.setTransform(viewer.imageToWindowTransform(), true);
    // Moves the origin to the cursor before turning, so the local x axis points to the first
    // click. With length 50 and ratio 0.4 the rectangle starts at 0,-10 and measures 50 by 20.
    // Turning first would swing the cursor end away from the mouse.
    painter.translate(m_cursor);
    painter.rotate(m_angle * 180.0 / std::numbers::pi);
    painter.drawEllipse(QRectF(0, -h, l, 2 * h));
}
