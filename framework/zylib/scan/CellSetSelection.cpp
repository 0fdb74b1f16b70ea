/*
 * Keeps a selection as one bit a cell, where cell i = col * m_rows + row is bit i % 64 of word i /
 * 64. Bits past the last cell must stay 0, because count adds up whole words. Whatever changes the
 * bits must call invalidateExtent afterwards, since extentIn answers from m_extent once that holds
 * a range.
 */
#include <zylib/scan/CellSetSelection.h>

#include <algorithm>
#include <bit>

namespace Zyv4m8p0i23502t0 {

void CellSetSelection::addCells(const SelectedColumns &cells)
{
    for (int c = std::max(0, cells.firstColumn()); c <= std::min(cells.lastColumn(), m_cols - 1); ++c)
        for (const auto &[first, last] : cells.ranges(c))
            for (int r = std::max(0, first); r <= std::min(last, m_rows - 1); ++r) {
                // With 100 rows, column 2 and row 5 give i = 205: bit 13 of word 3.
                const std::size_t i = std::size_t(c) * std::size_t(m_rows) + std::size_t(r);
                m_bits[i / 64] |= std::uint64_t(1) << (i % 64);
            }
    invalidateExtent();
}

void CellSetSelection::add(int col, int row)
{
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows)
        return;
    const std::size_t i = std::size_t(col) * std::size_t(m_rows) + std::size_t(row);
    m_bits[i / 64] |= std::uint64_t(1) << (i % 64);
    invalidateExtent();
}

void CellSetSelection::trimToGrid()
{
    const std::size_t cells = std::size_t(m_cols) * std::size_t(m_rows);
    m_bits.resize((cells + 63) / 64, 0);
    // For 70 cells two words remain and the mask keeps the low 6 bits of the second. A full last
    // word must skip this, as its mask would come out 0 and clear it.
    if (cells % 64)
        m_bits.back() &= (std::uint64_t(1) << (cells % 64)) - 1;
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

namespace {

constexpr std::size_t kNone = std::size_t(-1);

// The first and the last set bit in [from, to), kNone when there is none;
// empty words cost a comparison.
std::size_t firstSetBit(const CellSetSelection::Bits &bits, std::size_t from, std::size_t to)
{
    for (std::size_t k = from / 64; k * 64 < to; ++k) {
        std::uint64_t word = bits[k];
        // Columns need not start on a word boundary, so bits below `from` belong to the column
        // before.
        if (k == from / 64)
            word &= ~std::uint64_t(0) << (from % 64);
        if (word) {
            const std::size_t i = k * 64 + std::size_t(std::countr_zero(word));
            // The last word is not masked, so a hit at or beyond `to` is a cell of the next
            // column.
            return i < to ? i : kNone;
        }
    }
    return kNone;
}

std::size_t lastSetBit(const CellSetSelection::Bits &bits, std::size_t from, std::size_t to)
{
    // `to` must be above 0, or to - 1 wraps; extentIn ensures it by testing rmax. The index is
    // compared before it is decremented, so word 0 is visited and the loop still ends.
    for (std::size_t k = (to - 1) / 64 + 1; k-- > from / 64;) {
        std::uint64_t word = bits[k];
        if (k == (to - 1) / 64 && to % 64)
            word &= (std::uint64_t(1) << (to % 64)) - 1;
        if (word) {
            const std::size_t i = k * 64 + 63 - std::size_t(std::countl_zero(word));
            return i >= from ? i : kNone;
        }
    }
    return kNone;
}

} // namespace

GridExtent CellSetSelection::extentIn(int cols, int rows) const
{
    if (m_extent.minCol <= m_extent.maxCol)
        return m_extent;
    // Column by column, each the bits of its rows: it costs about the words
    // of the selected columns, not a lookup per cell.
    GridExtent e;
    const int cmax = std::min(cols, m_cols), rmax = std::min(rows, m_rows);
    for (int c = 0; c < cmax && rmax > 0; ++c) {
        const std::size_t start = std::size_t(c) * std::size_t(m_rows), end = start + std::size_t(rmax);
        const std::size_t first = firstSetBit(m_bits, start, end);
        if (first == kNone)
            continue;
        const std::size_t last = lastSetBit(m_bits, start, end);
        e.minCol = std::min(e.minCol, c);
        // Columns are visited in rising order, so the latest one with a set bit is the maximum.
        e.maxCol = c;
        e.minRow = std::min(e.minRow, int(first - start));
        e.maxRow = std::max(e.maxRow, int(last - start));
    }
    m_extent = e;
    return e;
}

} // namespace Zyv4m8p0i23502t0
