#include "PtSelection.h"

#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <cmath>
#include <climits>

namespace Zyv4m8p0i23502t0 {

void RectSelection::setRect(int left, int top, int right, int bottom)
{
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    invalidateExtent();
}

bool RectSelection::isInside(int col, int row) const
{
    return col >= m_left && col < m_right && row >= m_top && row < m_bottom;
}

GridExtent RectSelection::extentIn(int cols, int rows) const
{
    GridExtent e;
    // The rectangle clipped to the grid; a rectangle with right <= left (or
    // bottom <= top) selects nothing, as isInside says.
    const int l = std::max(m_left, 0);
    const int t = std::max(m_top, 0);
    const int r = std::min(m_right, cols);
    const int b = std::min(m_bottom, rows);
    if (l < r && t < b) {
        e.minCol = l;
        e.minRow = t;
        e.maxCol = r - 1;
        e.maxRow = b - 1;
    }
    m_extent = e;
    return e;
}

void EllipseSelection::setCenter(double x, double y)
{
    m_x = x;
    m_y = y;
    invalidateExtent();
}

void EllipseSelection::setSemiAxes(double a, double b)
{
    m_a = a;
    m_b = b;
    invalidateExtent();
}

void EllipseSelection::setAngle(double angle)
{
    m_angle = angle;
    invalidateExtent();
}

bool EllipseSelection::isInside(int col, int row) const
{
    const double dx = col + 0.5 - m_x, dy = row + 0.5 - m_y;
    const double c = std::cos(m_angle), s = std::sin(m_angle);
    // in the ellipse's own axes
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    const double a = std::fabs(m_a), b = std::fabs(m_b);
    if (!(a > 0) && !(b > 0))
        return std::fabs(dx) <= 0.5 && std::fabs(dy) <= 0.5;
    // A flat ellipse keeps the cells its axis passes through.
    if (!(b > 0))
        return std::fabs(u) <= a && std::fabs(v) <= 0.5;
    if (!(a > 0))
        return std::fabs(v) <= b && std::fabs(u) <= 0.5;
    return (u * u) / (a * a) + (v * v) / (b * b) <= 1.0;
}

namespace {

int clampInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(v, double(INT_MIN) / 2, double(INT_MAX) / 2));
}

// The cells of the grid inside `sel`, scanned over a bounding box.
GridExtent extentInBox(const PtSelectionBase &sel, int l, int t, int r, int b, int cols, int rows)
{
    GridExtent e;
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, cols);
    b = std::min(b, rows);
    for (int c = l; c < r; ++c)
        for (int w = t; w < b; ++w)
            if (sel.isInside(c, w)) {
                e.minCol = std::min(e.minCol, c);
                e.maxCol = std::max(e.maxCol, c);
                e.minRow = std::min(e.minRow, w);
                e.maxRow = std::max(e.maxRow, w);
            }
    return e;
}

} // namespace

GridExtent EllipseSelection::extentIn(int cols, int rows) const
{
    // The turned ellipse's bounding box, grown by the half cell the flat
    // cases keep.
    const double c = std::cos(m_angle), s = std::sin(m_angle);
    const double a = std::fabs(m_a) + 0.5, b = std::fabs(m_b) + 0.5;
    const double hx = std::sqrt(a * a * c * c + b * b * s * s), hy = std::sqrt(a * a * s * s + b * b * c * c);
    m_extent = extentInBox(*this, clampInt(std::floor(m_x - hx - 1)), clampInt(std::floor(m_y - hy - 1)),
                           clampInt(std::ceil(m_x + hx + 1)), clampInt(std::ceil(m_y + hy + 1)), cols, rows);
    return m_extent;
}

void LineSelection::setPolygon(std::vector<SelectionPoint> points, bool closed)
{
    m_points = std::move(points);
    m_closed = closed;
    invalidateExtent();
}

bool LineSelection::nearOutline(double x, double y) const
{
    const size_t n = m_points.size();
    if (n == 1)
        return std::fabs(m_points[0].x - x) <= 0.5 && std::fabs(m_points[0].y - y) <= 0.5;
    const size_t segments = m_closed && n > 2 ? n : n - 1;
    for (size_t i = 0; n > 1 && i < segments; ++i) {
        const SelectionPoint &a = m_points[i], &b = m_points[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
        if (ex * ex + ey * ey <= 0.25)
            return true;
    }
    return false;
}

bool LineSelection::isInside(int col, int row) const
{
    return !m_points.empty() && nearOutline(col + 0.5, row + 0.5);
}

GridExtent LineSelection::extentIn(int cols, int rows) const
{
    if (m_points.empty()) {
        m_extent = GridExtent();
        return m_extent;
    }
    double l = m_points[0].x, r = l, t = m_points[0].y, b = t;
    for (const SelectionPoint &p : m_points) {
        l = std::min(l, p.x), r = std::max(r, p.x);
        t = std::min(t, p.y), b = std::max(b, p.y);
    }
    m_extent = extentInBox(*this, clampInt(std::floor(l - 1)), clampInt(std::floor(t - 1)), clampInt(std::ceil(r + 1)),
                           clampInt(std::ceil(b + 1)), cols, rows);
    return m_extent;
}

bool PolySelection::isInside(int col, int row) const
{
    const double x = col + 0.5, y = row + 0.5;
    const size_t n = m_points.size();
    bool in = false;
    for (size_t i = 0, j = n - 1; n > 2 && i < n; j = i++) {
        const SelectionPoint &a = m_points[i], &b = m_points[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in || LineSelection::isInside(col, row);
}

CombinedSelection::CombinedSelection(const SmartPtr<PtSelectionBase> &first, const SmartPtr<PtSelectionBase> &second,
                                     Op op)
    : PtSelectionBase(first->getScanDataInterf()), m_first(first), m_second(second), m_op(op)
{
}

bool CombinedSelection::isInside(int col, int row) const
{
    const bool a = m_first->isInside(col, row), b = m_second->isInside(col, row);
    switch (m_op) {
    case Unite:
        return a || b;
    case Subtract:
        return a && !b;
    default:
        return a && b;
    }
}

GridExtent CombinedSelection::extentIn(int cols, int rows) const
{
    const GridExtent a = m_first->extentIn(cols, rows), b = m_second->extentIn(cols, rows);
    GridExtent e;
    if (m_op == Subtract) {
        e = a;
    } else if (m_op == Unite) {
        e.minCol = std::min(a.minCol, b.minCol);
        e.minRow = std::min(a.minRow, b.minRow);
        e.maxCol = std::max(a.maxCol, b.maxCol);
        e.maxRow = std::max(a.maxRow, b.maxRow);
    } else if (!a.isEmpty() && !b.isEmpty()) {
        e.minCol = std::max(a.minCol, b.minCol);
        e.minRow = std::max(a.minRow, b.minRow);
        e.maxCol = std::min(a.maxCol, b.maxCol);
        e.maxRow = std::min(a.maxRow, b.maxRow);
    }
    if (e.isEmpty())
        e = GridExtent();
    m_extent = e;
    return e;
}

SmartPtr<PtSelectionBase> combineSelections(const SmartPtr<PtSelectionBase> &current,
                                            const SmartPtr<PtSelectionBase> &added, int mode)
{
    if (!added || !current || mode < 1 || mode > 3 || current->getScanDataInterf() != added->getScanDataInterf())
        return added;
    return SmartPtr<PtSelectionBase>(new CombinedSelection(current, added, CombinedSelection::Op(mode)));
}

} // namespace Zyv4m8p0i23502t0
