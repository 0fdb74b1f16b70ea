/*
 * Decides which grid cells a rectangle, ellipse, polyline, polygon or pair of combined selections
 * covers, and answers by cell, by row or by column. selectedColumns takes the extent first, then
 * turns row ranges inside it into column ranges by comparing each row with the one before. Setters
 * store the new shape and drop the cached extent, which also raises the revision. Lines and
 * polygons answer from sorted tables that are rebuilt on each change. Ranges include both ends,
 * while boundary lists hold the end plus one.
 */
#include "PtSelection.h"

#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <cmath>
#include <climits>

namespace Zyv4m8p0i23502t0 {

// A selected cell either lengthens the last range or starts a new one: cells 2, 3 and 5 give (2,
// 3) and (5, 5).
void PtSelectionBase::rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const
{
    for (int c = first; c <= last; ++c) {
        if (!isInside(c, row))
            continue;
        if (!out.empty() && out.back().second == c - 1)
            out.back().second = c;
        else
            out.emplace_back(c, c);
    }
}

namespace {

// Column ranges [a, b] as their boundaries a, b + 1, in order, touching and
// overlapping ranges joined.
void toBoundaries(std::vector<std::pair<int, int>> &ranges, std::vector<int> &out)
{
    out.clear();
    // Once sorted, a range can only join the one kept last, so one pass is enough. (2, 4), (5, 7),
    // (9, 9) become 2, 8, 9, 10. The boundaries rise strictly, which walkBoundaries relies on.
    std::sort(ranges.begin(), ranges.end());
    for (const auto &[a, b] : ranges)
        if (!out.empty() && a <= out.back())
            out.back() = std::max(out.back(), b + 1);
        else
            out.insert(out.end(), {a, b + 1});
}

// Both rows' boundaries in order: between two of them each row is either
// inside or not; `stretch(from, to, inA, inB)` hears each stretch [from, to)
// where one of them is.
template <typename Stretch>
void walkBoundaries(const std::vector<int> &a, const std::vector<int> &b, Stretch stretch)
{
    std::size_t i = 0, j = 0;
    bool inA = false, inB = false;
    int from = 0;
    while (i < a.size() || j < b.size()) {
        const int to = std::min(i < a.size() ? a[i] : INT_MAX, j < b.size() ? b[j] : INT_MAX);
        if (inA || inB)
            stretch(from, to, inA, inB);
        from = to;
        // Both lists are tested against `to`, so a boundary they share flips both flags in one
        // step and no empty stretch is reported.
        if (i < a.size() && a[i] == to) {
            inA = !inA;
            ++i;
        }
        if (j < b.size() && b[j] == to) {
            inB = !inB;
            ++j;
        }
    }
}

} // namespace

SelectedColumns PtSelectionBase::selectedColumns(int cols, int rows) const
{
    SelectedColumns out;
    GridExtent e = extentIn(cols, rows);
    e.minCol = std::max(e.minCol, 0);
    e.minRow = std::max(e.minRow, 0);
    e.maxCol = std::min(e.maxCol, cols - 1);
    e.maxRow = std::min(e.maxRow, rows - 1);
    if (e.isEmpty())
        return out;
    // Down the rows, a column's range opens where the column enters the
    // selection and closes where it leaves: only the columns where this
    // row's ranges differ from the last row's are touched. Each row is kept
    // as its boundaries (first, last + 1).
    const std::size_t n = std::size_t(e.maxCol - e.minCol) + 1;
    std::vector<int> openedAt(n, 0);
    std::vector<std::vector<std::pair<int, int>>> perColumn(n);
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> before, now;
    // The walk goes one row past the extent, with no ranges there, to close columns still open at
    // maxRow: a column selected in rows 3 to 5 opens at 3 and gives (3, 5) at row 6.
    for (int r = e.minRow; r <= e.maxRow + 1; ++r) {
        ranges.clear();
        if (r <= e.maxRow)
            rowRanges(r, e.minCol, e.maxCol, ranges);
        toBoundaries(ranges, now);
        walkBoundaries(before, now, [&](int from, int to, bool inBefore, bool inNow) {
            if (inBefore == inNow)
                return;
            for (int c = from; c < to; ++c) {
                const std::size_t k = std::size_t(c - e.minCol);
                if (inNow)
                    openedAt[k] = r;
                else
                    perColumn[k].emplace_back(openedAt[k], r - 1);
            }
        });
        std::swap(before, now);
    }
    out.m_firstCol = e.minCol;
    out.m_colStart.reserve(n + 1);
    for (const auto &column : perColumn) {
        // Column k owns the ranges from m_colStart[k] up to m_colStart[k + 1], so an empty column
        // simply has two equal entries; the push after the loop ends the last column.
        out.m_colStart.push_back(out.m_spans.size());
        for (const auto &span : column) {
            out.m_spans.push_back(span);
            out.m_cells += std::size_t(span.second - span.first) + 1;
        }
    }
    out.m_colStart.push_back(out.m_spans.size());
    return out;
}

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
    // Written as !(x > 0) so that NaN takes the flat path as well as 0, which keeps the divisions
    // below off a zero axis. A centre exactly on a cell border keeps the cells on both sides.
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

// Converting a double outside the int range is undefined, so the value is limited first. NaN would
// pass through std::clamp unchanged and is turned into 0 before it.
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
    // Half width and half height of the turned box. With m_a = 3, angle 0 and m_x = 10, hx is 3.5
    // and columns 5 to 14 are scanned; isInside then narrows that to the cells really selected.
    const double hx = std::sqrt(a * a * c * c + b * b * s * s), hy = std::sqrt(a * a * s * s + b * b * c * c);
    m_extent = extentInBox(*this, clampInt(std::floor(m_x - hx - 1)), clampInt(std::floor(m_y - hy - 1)),
                           clampInt(std::ceil(m_x + hx + 1)), clampInt(std::ceil(m_y + hy + 1)), cols, rows);
    return m_extent;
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

void CombinedSelection::rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const
{
    // The operands' ranges combined, not a lookup per cell.
    std::vector<std::pair<int, int>> a, b;
    m_first->rowRanges(row, first, last, a);
    m_second->rowRanges(row, first, last, b);
    std::vector<int> boundsA, boundsB;
    toBoundaries(a, boundsA);
    toBoundaries(b, boundsB);
    // Overlapping operands arrive in pieces, so kept neighbours are joined again. (2, 5) and (4,
    // 8) give stretches [2, 4), [4, 6), [6, 9): Unite yields (2, 8), Subtract (2, 3), Intersect
    // (4, 5).
    walkBoundaries(boundsA, boundsB, [&](int from, int to, bool inA, bool inB) {
        const bool keep = m_op == Unite ? true : m_op == Subtract ? inA && !inB : inA && inB;
        if (!keep)
            return;
        if (!out.empty() && out.back().second == from - 1)
            out.back().second = to - 1;
        else
            out.emplace_back(from, to - 1);
    });
}

// Works from the operands' boxes, not their cells, so the result may be wider than the selection:
// two boxes can overlap without sharing a selected cell.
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
    // Boxes that do not meet leave crossed bounds such as 8 to 3. They are reset because an
    // enclosing Unite would otherwise take those numbers into its own box.
    if (e.isEmpty())
        e = GridExtent();
    m_extent = e;
    return e;
}

SmartPtr<PtSelectionBase> combineSelections(const SmartPtr<PtSelectionBase> &current,
                                            const SmartPtr<PtSelectionBase> &added, int mode)
{
    // The range test also makes the cast to Op valid, as its values are 1 to 3. A null `added` is
    // returned as null, even when there is a current selection.
    if (!added || !current || mode < 1 || mode > 3 || current->getScanDataInterf() != added->getScanDataInterf())
        return added;
    return SmartPtr<PtSelectionBase>(new CombinedSelection(current, added, CombinedSelection::Op(mode)));
}

// Null selections are dropped here, because one in the list would make combineSelections return
// null and lose the terms before it.
void PtSelectionFormula::addTerm(const SmartPtr<PtSelectionBase> &selection, int mode)
{
    if (selection)
        m_terms.emplace_back(selection, mode);
}

SmartPtr<PtSelectionBase> PtSelectionFormula::result() const
{
    SmartPtr<PtSelectionBase> out;
    // `out` starts null, so the first term's mode has no effect. A, then B with mode 1, then C
    // with mode 2 gives (A or B) without C.
    for (const auto &[selection, mode] : m_terms)
        out = combineSelections(out, selection, mode);
    return out;
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

namespace {

// The row fills the upper 32 bits, so sorted keys run row by row, then by column: row 2, column 3
// gives 2 * 2^32 + 3. Negative values would wrap to large ones.
std::uint64_t cellKey(int col, int row)
{
    return (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(col);
}

// Cross product of the steps a to b and b to c, 0 when they are parallel. Coordinates differ by up
// to 65535, so a product can exceed int, hence long long.
long long turnOf(ShortPoint2d a, ShortPoint2d b, ShortPoint2d c)
{
    return (long long)(b.x - a.x) * (c.y - b.y) - (long long)(b.y - a.y) * (c.x - b.x);
}

long long runOf(ShortPoint2d a, ShortPoint2d b, ShortPoint2d c)
{
    return (long long)(b.x - a.x) * (c.x - b.x) + (long long)(b.y - a.y) * (c.y - b.y);
}

} // namespace

int Point2dIntersectionsInterf::simplifyPolygon(Point2dSet *points, bool closed)
{
    if (!points)
        return 0;
    Point2dSet &p = *points;
    // Repeats go first: a step of length 0 makes runOf 0, so the test below would keep them.
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (closed)
        while (p.size() > 1 && p.back() == p.front())
            p.pop_back();
    // A point between two others on one straight run (same direction on
    // both sides) adds nothing; a spike back along the run is kept.
    bool changed = true;
    while (changed && p.size() > 2) {
        changed = false;
        const std::size_t n = p.size();
        for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1) && p.size() > 2; ++i) {
            const std::size_t m = p.size();
            if (i >= m)
                break;
            const ShortPoint2d a = p[(i + m - 1) % m], b = p[i], c = p[(i + 1) % m];
            // (0,0), (1,1), (3,3) has turn 0 and run 4, so the middle point goes; (0,0), (5,0),
            // (2,0) has turn 0 but run -15 and stays.
            if (turnOf(a, b, c) == 0 && runOf(a, b, c) > 0) {
                p.erase(p.begin() + std::ptrdiff_t(i));
                changed = true;
                break;
            }
        }
    }
    return int(p.size());
}

void LineSelection::setPolygon(const Point2dSet &points, bool final)
{
    m_points = points;
    m_final = final;
    rebuildCells();
    invalidateExtent();
}

// Goes through the virtual setPolygon, so a polygon rebuilds its row table too. The points are
// passed as a copy because setPolygon assigns to m_points while reading its argument.
void LineSelection::selectionDataChanged()
{
    m_final = true;
    setPolygon(Point2dSet(m_points), true);
}

void LineSelection::rebuildCells()
{
    m_cells.clear();
    const std::size_t n = m_points.size();
    auto addSegment = [&](ShortPoint2d a, ShortPoint2d b) {
        // Every cell the straight line between the two centres passes.
        int x = a.x, y = a.y;
        // Bresenham stepping with dy held negative. From (0,0) to (3,1) err starts at 2 and the
        // cells are (0,0), (1,0), (2,1), (3,1); at (1,0) both tests pass, so that step is
        // diagonal.
        const int dx = std::abs(int(b.x) - x), dy = -std::abs(int(b.y) - y);
        const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            m_cells.push_back(cellKey(x, y));
            if (x == b.x && y == b.y)
                break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    };
    if (n == 1)
        m_cells.push_back(cellKey(m_points[0].x, m_points[0].y));
    for (std::size_t i = 1; i < n; ++i)
        addSegment(m_points[i - 1], m_points[i]);
    if (isClosed() && n > 2)
        addSegment(m_points[n - 1], m_points[0]);
    // Binary search needs the order. Joined segments share their end cells, and a duplicate left
    // in would make rowRanges open a second range on the same column.
    std::sort(m_cells.begin(), m_cells.end());
    m_cells.erase(std::unique(m_cells.begin(), m_cells.end()), m_cells.end());
}

GridExtent LineSelection::outlineExtent() const
{
    GridExtent e;
    for (const ShortPoint2d &p : m_points) {
        e.minCol = std::min(e.minCol, int(p.x));
        e.maxCol = std::max(e.maxCol, int(p.x));
        e.minRow = std::min(e.minRow, int(p.y));
        e.maxRow = std::max(e.maxRow, int(p.y));
    }
    return e;
}

bool LineSelection::isInside(int col, int row) const
{
    if (col < 0 || row < 0)
        return false;
    return std::binary_search(m_cells.begin(), m_cells.end(), cellKey(col, row));
}

void LineSelection::rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const
{
    if (row < 0 || first > last)
        return;
    // The outline's cells of the row lie together (row major).
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), cellKey(std::max(first, 0), row));
    for (; it != m_cells.end() && int(*it >> 32) == row; ++it) {
        const int c = int(std::uint32_t(*it));
        if (c > last)
            break;
        if (!out.empty() && out.back().second == c - 1)
            out.back().second = c;
        else
            out.emplace_back(c, c);
    }
}

GridExtent LineSelection::extentIn(int cols, int rows) const
{
    GridExtent e = outlineExtent();
    if (!e.isEmpty()) {
        e.minCol = std::max(e.minCol, 0);
        e.minRow = std::max(e.minRow, 0);
        e.maxCol = std::min(e.maxCol, cols - 1);
        e.maxRow = std::min(e.maxRow, rows - 1);
        if (e.isEmpty())
            e = GridExtent();
    }
    m_extent = e;
    return e;
}

void PolySelection::setPolygon(const Point2dSet &points, bool final)
{
    // The base call comes first, because rebuildRows reads the points and outline cells it stores.
    LineSelection::setPolygon(points, final);
    rebuildRows();
}

void PolySelection::rebuildRows()
{
    m_rowStart.clear();
    m_spans.clear();
    const GridExtent e = outlineExtent();
    const std::size_t n = m_points.size();
    // Without points m_rowStart stays empty, and the size tests in isInside and rowRanges then
    // reject any row.
    if (e.isEmpty())
        return;
    m_firstRow = e.minRow;
    std::vector<double> crossings;
    std::vector<std::pair<int, int>> row;
    auto outline = m_cells.begin(); // row major, so rows are met in order
    for (int r = e.minRow; r <= e.maxRow; ++r) {
        m_rowStart.push_back(std::uint32_t(m_spans.size()));
        row.clear();
        crossings.clear();
        for (std::size_t i = 0; n > 2 && i < n; ++i) {
            // A horizontal edge has both ends on the same side of the test and is skipped, so the
            // division below never gets a zero height.
            const ShortPoint2d a = m_points[i], b = m_points[(i + 1) % n];
            // Half-open in y, so a vertex on the row counts once.
            if ((a.y > r) != (b.y > r))
                crossings.push_back(a.x + double(r - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // Inside where an odd number of crossings lies at or left of the centre.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Crossings at 2.5 and 6.0 give columns 3 to 5. Column 6 lies on the edge itself and
            // comes in with the outline cells below.
            const int first = int(std::ceil(crossings[k])), last = int(std::ceil(crossings[k + 1])) - 1;
            if (first <= last)
                row.emplace_back(first, last);
        }
        // Outline cells join as one-column ranges. They are all that shapes of one or two points
        // have, since those get no crossings.
        for (; outline != m_cells.end() && int(*outline >> 32) == r; ++outline) {
            const int c = int(std::uint32_t(*outline));
            row.emplace_back(c, c);
        }
        std::sort(row.begin(), row.end());
        // The size test keeps a row from growing the previous row's last range. Touching ranges
        // are joined as well: (3, 5) and (6, 6) become (3, 6).
        for (const auto &span : row)
            if (!m_spans.empty() && m_spans.size() > m_rowStart.back() && span.first <= m_spans.back().second + 1)
                m_spans.back().second = std::max(m_spans.back().second, span.second);
            else
                m_spans.push_back(span);
    }
    m_rowStart.push_back(std::uint32_t(m_spans.size()));
}

bool PolySelection::isInside(int col, int row) const
{
    const int i = row - m_firstRow;
    if (i < 0 || std::size_t(i) + 1 >= m_rowStart.size())
        return false;
    const auto begin = m_spans.begin() + m_rowStart[std::size_t(i)];
    const auto end = m_spans.begin() + m_rowStart[std::size_t(i) + 1];
    // The last range starting at or left of the cell.
    auto it = std::upper_bound(begin, end, col, [](int c, const std::pair<int, int> &s) { return c < s.first; });
    // The ranges are disjoint, so no earlier one can hold the cell; `begin` means the row is empty
    // or starts further right.
    return it != begin && col <= std::prev(it)->second;
}

void PolySelection::rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const
{
    const int i = row - m_firstRow;
    if (i < 0 || std::size_t(i) + 1 >= m_rowStart.size())
        return;
    for (std::uint32_t k = m_rowStart[std::size_t(i)]; k < m_rowStart[std::size_t(i) + 1]; ++k) {
        const int a = std::max(first, m_spans[k].first), b = std::min(last, m_spans[k].second);
        if (a <= b)
            out.emplace_back(a, b);
    }
}

} // namespace Zyv4m8p0i23502t0
