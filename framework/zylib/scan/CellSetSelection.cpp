#include <zylib/scan/CellSetSelection.h>

#include <algorithm>
#include <bit>

namespace Zyv4m8p0i23502t0 {

void CellSetSelection::add(int col, int row)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return;
    const std::size_t i = std::size_t(col) * std::size_t(m_rows) + std::size_t(row);
    m_bits[i / 64] |= std::uint64_t(1) << (i % 64);
    invalidateExtent();
}

std::size_t CellSetSelection::count() const
{
    std::size_t n = 0;
    for (std::uint64_t w : m_bits)
        n += std::size_t(std::popcount(w));
    return n;
}

bool CellSetSelection::isInside(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return false;
    const std::size_t i = std::size_t(col) * std::size_t(m_rows) + std::size_t(row);
    return (m_bits[i / 64] >> (i % 64)) & 1;
}

GridExtent CellSetSelection::extentIn(int cols, int rows) const
{
    if (m_extent.minCol <= m_extent.maxCol)
        return m_extent;
    GridExtent e;
    const int cmax = std::min(cols, m_cols), rmax = std::min(rows, m_rows);
    for (int c = 0; c < cmax; ++c)
        for (int r = 0; r < rmax; ++r)
            if (isInside(c, r)) {
                e.minCol = std::min(e.minCol, c);
                e.maxCol = std::max(e.maxCol, c);
                e.minRow = std::min(e.minRow, r);
                e.maxRow = std::max(e.maxRow, r);
            }
    m_extent = e;
    return e;
}

} // namespace Zyv4m8p0i23502t0
