#pragma once
// A selection of single cells of a grid (the result of a filter that marks
// points): one bit a cell.
#include <zylib/scan/PtSelection.h>
#include <zybase/HugePageAllocator.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class CellSetSelection : public PtSelectionBase {
public:
    // A scan's worth of bits is millions of words: mapped on its own, and
    // filled by whoever writes it first (see HugePageAllocator.h).
    using Bits = LargeVector<std::uint64_t>;
    template <typename Data>
    CellSetSelection(Data *data, int cols, int rows)
        : PtSelectionBase(data), m_cols(cols > 0 ? cols : 0), m_rows(rows > 0 ? rows : 0),
          m_bits((std::size_t(m_cols) * std::size_t(m_rows) + 63) / 64, 0)
    {
    }
    // Takes the bits over as they are laid out here (cell col * rows + row,
    // bit i % 64 of word i / 64); what lies beyond the grid is dropped.
    template <typename Data>
    CellSetSelection(Data *data, int cols, int rows, Bits &&bits)
        : PtSelectionBase(data), m_cols(cols > 0 ? cols : 0), m_rows(rows > 0 ? rows : 0), m_bits(std::move(bits))
    {
        trimToGrid();
    }
    // The cells `selection` holds now in a grid of that size, as a selection
    // of their own: work on another thread reads it while the original,
    // which the user-interface thread owns, may change or be drawn.
    // (A template only so that it is made where the scan data's class is
    // known.)
    template <typename Selection>
    static SmartPtr<CellSetSelection> snapshotOf(const Selection &selection, int cols, int rows)
    {
        static_assert(std::is_base_of_v<PtSelectionBase, Selection>);
        SmartPtr<CellSetSelection> copy(new CellSetSelection(selection.getScanDataInterf(), cols, rows));
        copy->addCells(selection.selectedColumns(copy->m_cols, copy->m_rows));
        return copy;
    }
    int columns() const { return m_cols; }
    int rows() const { return m_rows; }
    // Cells outside the grid are ignored.
    void add(int col, int row);
    std::size_t count() const;
    bool isInside(int col, int row) const override;
    GridExtent extentIn(int cols, int rows) const override;

private:
    void addCells(const SelectedColumns &cells);
    void trimToGrid();
    int m_cols, m_rows;
    Bits m_bits; // column-major, as the point data
};

} // namespace Zyv4m8p0i23502t0
