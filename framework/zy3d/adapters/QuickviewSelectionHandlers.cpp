#include "QuickviewSelectionHandlers.h"

#include "_3SkySphere.h"

#include <zy3d/OglViewer.h>
#include <zylib/app/AppInterface.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Outline points per side of a rectangle, and around a circle.
constexpr int kSamplesPerSide = 8;
constexpr int kSamplesAround = 32;

// Points along a polyline, `per` per segment (closed: back to the start).
std::vector<QPointF> densify(const std::vector<QPointF> &pts, bool closed, int per)
{
    std::vector<QPointF> out;
    const size_t n = pts.size();
    const size_t segments = n < 2 ? 0 : (closed ? n : n - 1);
    for (size_t i = 0; i < segments; ++i)
        for (int k = 0; k < per; ++k)
            out.push_back(pts[i] + (pts[(i + 1) % n] - pts[i]) * (double(k) / per));
    if (n == 1 || (n >= 2 && !closed))
        out.push_back(pts.back());
    else if (n >= 2)
        out.push_back(pts.front());
    return out;
}

QRectF boundsOf(const std::vector<QPointF> &pts)
{
    double l = pts[0].x(), r = l, t = pts[0].y(), b = t;
    for (const QPointF &p : pts) {
        l = std::min(l, p.x()), r = std::max(r, p.x());
        t = std::min(t, p.y()), b = std::max(b, p.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// The outline's cells (centres at col + 0.5, row + 0.5) as the grid points
// line and polygon selections take, repeats dropped.
Zy::Point2dSet selectionPoints(const std::vector<QPointF> &cells)
{
    Zy::Point2dSet out;
    for (const QPointF &c : cells) {
        const Zy::ShortPoint2d p{std::uint16_t(std::clamp(std::floor(c.x()), 0.0, 65535.0)),
                                 std::uint16_t(std::clamp(std::floor(c.y()), 0.0, 65535.0))};
        if (out.empty() || !(out.back() == p))
            out.push_back(p);
    }
    return out;
}

} // namespace

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const Zy::BaseViewer *viewer)
{
    return viewer && dynamic_cast<const Zy::Base3dViewer *>(viewer)
           && viewer->getViewerRole() == Zy::BaseWindowDef::RoleQuickView;
}

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const Zy::BaseNode *viewer)
{
    return staticIsViewerSupported(dynamic_cast<const Zy::BaseViewer *>(viewer));
}

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const OglViewer &viewer)
{
    return viewer.getViewerRole() == Zy::BaseWindowDef::RoleQuickView;
}

void Quickview3dSelectionLineHandler::resetInput()
{
    m_shape.clear();
    m_active = false;
}

bool Quickview3dSelectionLineHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    const QPointF at(e.pos.x() + 0.5, e.pos.y() + 0.5);
    auto repaint = [&] { viewer.update(true); };
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        if (isDragShape() || !m_active) {
            m_shape = {at, at};
            m_active = true;
        } else {
            m_shape.back() = at; // the floating point stays where clicked
            m_shape.push_back(at);
        }
        repaint();
        return true;
    case InputEvent::Move:
        if (!m_active)
            return false;
        if (isDragShape() && !(e.buttons & Qt::LeftButton))
            return false;
        m_shape.back() = at;
        repaint();
        return true;
    case InputEvent::Release:
        if (!m_active || e.button != Qt::LeftButton)
            return false;
        if (isDragShape()) {
            m_shape.back() = at;
            finish(viewer);
        }
        return true;
    case InputEvent::DoubleClick:
        if (!m_active || isDragShape())
            return false;
        // The double click's press added a point on the last one: drop it.
        if (m_shape.size() > 1)
            m_shape.pop_back();
        finish(viewer);
        return true;
    case InputEvent::KeyPress:
        if (!m_active)
            return false;
        if (e.key == Qt::Key_Escape) {
            resetInput();
            repaint();
            return true;
        }
        if (!isDragShape() && (e.key == Qt::Key_Return || e.key == Qt::Key_Enter)) {
            if (m_shape.size() > 1)
                m_shape.pop_back(); // the floating point
            finish(viewer);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool Quickview3dSelectionLineHandler::finish(OglViewer &viewer)
{
    const std::vector<QPointF> shape = m_shape;
    resetInput();
    viewer.update(true);
    Zy::SmartPtr<Zy::PtSelectionBase> sel = selectionOf(viewer, shape);
    Zy::AppInterface *app = Zy::AppInterface::the();
    return sel && app && app->select(sel) == 0;
}

void Quickview3dSelectionLineHandler::draw(QPainter &p, OglViewer &)
{
    if (!m_active || m_shape.empty())
        return;
    const std::vector<QPointF> pts = outline(m_shape);
    if (pts.size() < 2)
        return;
    p.save();
    p.setPen(QPen(QColor(255, 255, 0), 0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    p.drawPolyline(pts.data(), int(pts.size()));
    p.restore();
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dSelectionLineHandler::selectionOf(OglViewer &viewer,
                                                                               const std::vector<QPointF> &shape) const
{
    if (shape.empty())
        return nullptr;
    const std::vector<QPointF> line = outline(shape);
    const int w = std::max(1, viewer.getViewSizeX()), h = std::max(1, viewer.getViewSizeY());
    std::shared_ptr<_3SkySphere> sphere;
    std::vector<Vec3d> dirs;
    decltype(sphere->nearestCells(dirs)) found;
    {
        // The search walks the sphere's cloud, which a refill replaces under
        // the write lock: it runs under the read lock.
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        sphere = _3SkySphere::find(*viewer.getRoot());
        auto cam = viewer.getCamera();
        if (!sphere || !cam)
            return nullptr;
        for (const QPointF &pt : line)
            dirs.push_back(sphere->directionAt(*cam, pt.x(), pt.y(), w, h));
        found = sphere->nearestCells(dirs);
    }
    const auto *scan = static_cast<const Zy::PtSetObject *>(sphere->scanObject());
    Zy::ScanDataInterf *data = scan ? scan->getScanDataInterf() : nullptr;
    if (!data || found.empty()
        || std::none_of(found.begin(), found.end(), [](const auto &f) { return f.angle <= kHitAngle; }))
        return nullptr;
    std::vector<QPointF> cells;
    for (const auto &f : found)
        cells.emplace_back(f.col + 0.5, f.row + 0.5);
    return makeSelection(data, cells);
}

// ---- rectangle

std::vector<QPointF> Quickview3dRectSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    const QRectF r = QRectF(s.front(), s.back()).normalized();
    return densify({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}, true, kSamplesPerSide);
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dRectSelectionHandler::makeSelection(Zy::ScanDataInterf *data,
                                                                                 const std::vector<QPointF> &cells) const
{
    const QRectF b = boundsOf(cells);
    return Zy::SmartPtr<Zy::PtSelectionBase>(new Zy::RectSelection(data, int(std::floor(b.left())),
                                                                   int(std::floor(b.top())),
                                                                   int(std::floor(b.right())) + 1,
                                                                   int(std::floor(b.bottom())) + 1));
}

// ---- circle and ellipse

std::vector<QPointF> Quickview3dCircleSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    const QPointF d = s.back() - s.front();
    const double radius = std::hypot(d.x(), d.y());
    std::vector<QPointF> out;
    for (int k = 0; k <= kSamplesAround; ++k) {
        const double a = 2 * std::numbers::pi * k / kSamplesAround;
        out.push_back(s.front() + QPointF(radius * std::cos(a), radius * std::sin(a)));
    }
    return out;
}

std::vector<QPointF> Quickview3dEllipseSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    const QRectF r = QRectF(s.front(), s.back()).normalized();
    std::vector<QPointF> out;
    for (int k = 0; k <= kSamplesAround; ++k) {
        const double a = 2 * std::numbers::pi * k / kSamplesAround;
        out.push_back(r.center() + QPointF(r.width() / 2 * std::cos(a), r.height() / 2 * std::sin(a)));
    }
    return out;
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dCircleSelectionHandler::makeSelection(
    Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const
{
    // The outline's cells lie on the ellipse: its axes run along the grid.
    const QRectF b = boundsOf(cells);
    return Zy::SmartPtr<Zy::PtSelectionBase>(
        new Zy::EllipseSelection(data, b.center().x(), b.center().y(), b.width() / 2, b.height() / 2, 0.0));
}

// ---- line and polygon

std::vector<QPointF> QuickviewLineSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    return densify(s, false, 4);
}

Zy::SmartPtr<Zy::PtSelectionBase> QuickviewLineSelectionHandler::makeSelection(Zy::ScanDataInterf *data,
                                                                               const std::vector<QPointF> &cells) const
{
    Zy::SmartPtr<Zy::LineSelection> sel(new Zy::LineSelection(data));
    sel->setPolygon(selectionPoints(cells), true);
    return Zy::SmartPtr<Zy::PtSelectionBase>(sel.get());
}

std::vector<QPointF> Quickview3dPolygonSelectionHandler::outline(const std::vector<QPointF> &s) const
{
    return densify(s, true, 4);
}

Zy::SmartPtr<Zy::PtSelectionBase> Quickview3dPolygonSelectionHandler::makeSelection(
    Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const
{
    Zy::SmartPtr<Zy::PolySelection> sel(new Zy::PolySelection(data));
    sel->setPolygon(selectionPoints(cells), true);
    return Zy::SmartPtr<Zy::PtSelectionBase>(sel.get());
}

} // namespace Zy3dv4m8p0i23502t0
