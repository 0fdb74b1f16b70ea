#pragma once
// Point selections on the grid of a scan: which grid cells (column, row) of
// one scan's points a tool or command picked. A selection belongs to the
// scan data it was made on and keeps it alive.
#include <zybase/BaseNode.h>

#include <climits>
#include <type_traits>

namespace Zyv4m8p0i23502t0 {

class ScanDataInterf;

// Cells of a grid, columns left to right, rows top to bottom; right and
// bottom are not included.
struct GridExtent {
    int minCol = INT_MAX, minRow = INT_MAX;
    int maxCol = INT_MIN, maxRow = INT_MIN; // included
    bool isEmpty() const { return minCol > maxCol || minRow > maxRow; }
};

class PtSelectionBase : public BaseNode {
public:
    // The scan data the selection is made on (null: none), held.
    template <typename Data, typename = std::enable_if_t<std::is_base_of_v<BaseNode, Data>>>
    explicit PtSelectionBase(Data *data) : m_dataNode(data), m_data(data) {}
    ~PtSelectionBase() override = default;

    ScanDataInterf *getScanDataInterf() const { return m_data; }
    // Whether the cell lies in the selection.
    virtual bool isInside(int col, int row) const = 0;
    // The selected cells of a grid of that size: the extent, cached until
    // the selection changes (empty when nothing of the grid is selected).
    virtual GridExtent extentIn(int cols, int rows) const = 0;
    // The cached extent (minimum INT_MAX and maximum INT_MIN before the
    // first extentIn).
    const GridExtent &cachedExtent() const { return m_extent; }

protected:
    void invalidateExtent() { m_extent = GridExtent(); }
    mutable GridExtent m_extent;

private:
    SmartPtr<BaseNode> m_dataNode;
    ScanDataInterf *m_data;
};

// The cells of a rectangle: left <= col < right and top <= row < bottom.
class RectSelection : public PtSelectionBase {
public:
    template <typename Data>
    RectSelection(Data *data, int left, int top, int right, int bottom)
        : PtSelectionBase(data), m_left(left), m_top(top), m_right(right), m_bottom(bottom) {}

    int left() const { return m_left; }
    int top() const { return m_top; }
    int right() const { return m_right; }
    int bottom() const { return m_bottom; }
    void setRect(int left, int top, int right, int bottom);

    bool isInside(int col, int row) const override;
    GridExtent extentIn(int cols, int rows) const override;

private:
    int m_left, m_top, m_right, m_bottom;
};

} // namespace Zyv4m8p0i23502t0
