#include "PtSelection.h"

#include <algorithm>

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

} // namespace Zyv4m8p0i23502t0
