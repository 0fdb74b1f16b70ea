#pragma once
// Point selections on the grid of a scan: which grid cells (column, row) of
// one scan's points a tool or command picked. A selection belongs to the
// scan data it was made on and keeps it alive.
#include <zybase/BaseNode.h>

#include <QString>

#include <climits>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ScanDataInterf;

// Cells of a grid, columns left to right, rows top to bottom; right and
// bottom are not included.
struct GridExtent {
    int minCol = INT_MAX, minRow = INT_MAX;
    int maxCol = INT_MIN, maxRow = INT_MIN; // included
    bool isEmpty() const { return minCol > maxCol || minRow > maxRow; }
};

// The selected cells of a grid column by column, the order point data is
// stored in: per column the selected rows as sorted, disjoint ranges
// [first, last], so a pass over them reads only the selected points.
class SelectedColumns {
public:
    // The columns that may hold ranges (none when empty).
    int firstColumn() const { return m_firstCol; }
    int lastColumn() const { return m_firstCol + int(m_colStart.size()) - 2; }
    bool isEmpty() const { return m_spans.empty(); }
    // The ranges of `col` (none outside the columns above).
    std::span<const std::pair<int, int>> ranges(int col) const
    {
        const long i = long(col) - m_firstCol;
        if (i < 0 || std::size_t(i) + 1 >= m_colStart.size())
            return {};
        return {m_spans.data() + m_colStart[std::size_t(i)], m_spans.data() + m_colStart[std::size_t(i) + 1]};
    }
    // How many cells the ranges hold.
    std::size_t cellCount() const { return m_cells; }

private:
    friend class PtSelectionBase;
    int m_firstCol = 0;
    std::vector<std::size_t> m_colStart; // per column, then the end
    std::vector<std::pair<int, int>> m_spans;
    std::size_t m_cells = 0;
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
    // The selected cells of `row` from column `first` to `last` (both
    // included) as ranges [a, b], appended to `out` left to right. The
    // default tests each cell; drawing reads whole rows through it.
    virtual void rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const;
    // The selected cells of a grid of that size column by column, worked
    // out from the rows' ranges: it costs about the rows' ranges and the
    // cells where a column enters or leaves the selection, not a lookup
    // per cell.
    SelectedColumns selectedColumns(int cols, int rows) const;
    // The cached extent (minimum INT_MAX and maximum INT_MIN before the
    // first extentIn).
    const GridExtent &cachedExtent() const { return m_extent; }
    // Grows with every change of the selected cells, so whoever keeps what
    // it worked out from the selection knows when to work it out again.
    virtual std::uint64_t revision() const { return m_revision; }

protected:
    void invalidateExtent()
    {
        m_extent = GridExtent();
        ++m_revision;
    }
    mutable GridExtent m_extent;

private:
    std::uint64_t m_revision = 0;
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

// The cells whose centres (col + 0.5, row + 0.5) lie inside a turned
// ellipse: centre (x, y) and semi-axes (a, b) in image pixels, the first
// axis turned by `angle` radians (x toward y). A semi-axis of 0 gives a
// line of cells touching the axis.
class EllipseSelection : public PtSelectionBase {
public:
    template <typename Data>
    EllipseSelection(Data *data, double x, double y, double a, double b, double angle)
        : PtSelectionBase(data), m_x(x), m_y(y), m_a(a), m_b(b), m_angle(angle) {}

    double centerX() const { return m_x; }
    double centerY() const { return m_y; }
    double semiAxisA() const { return m_a; }
    double semiAxisB() const { return m_b; }
    double angle() const { return m_angle; }
    void setCenter(double x, double y);
    void setSemiAxes(double a, double b);
    void setAngle(double angle);

    bool isInside(int col, int row) const override;
    GridExtent extentIn(int cols, int rows) const override;

private:
    double m_x, m_y, m_a, m_b, m_angle;
};

// A grid cell as the line and polygon tools keep it: scan column, row.
struct ShortPoint2d {
    std::uint16_t x = 0, y = 0;
    constexpr bool operator==(const ShortPoint2d &) const noexcept = default;
};
using Point2dSet = std::vector<ShortPoint2d>;

struct Point2dIntersectionsInterf {
    // Drops what adds nothing to the outline: repeated points, points in the
    // middle of a straight run and, for a closed outline, a last point equal
    // to the first. Answers the points left.
    static int simplifyPolygon(Point2dSet *points, bool closed);
};

// The cells a polyline through cell centres passes (one point: its cell).
// The tools extend it point by point; `selectionDataChanged` marks it done.
class LineSelection : public PtSelectionBase {
public:
    template <typename Data>
    explicit LineSelection(Data *data) : PtSelectionBase(data) {}

    // `final`: the tool finished the outline (it no longer changes).
    virtual void setPolygon(const Point2dSet &points, bool final);
    const Point2dSet &getPolygon() const { return m_points; }
    bool isFinal() const { return m_final; }
    // Tells the selection its outline is complete (caches are rebuilt).
    virtual void selectionDataChanged();
    // Closed outlines (polygons) join the last point to the first.
    virtual bool isClosed() const { return false; }
    // Bounding cells of the outline (empty without points).
    GridExtent outlineExtent() const;
    // What is written beside the outline (a measurement's values); none here.
    virtual QString label() const { return QString(); }

    bool isInside(int col, int row) const override;
    GridExtent extentIn(int cols, int rows) const override;
    void rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const override;

protected:
    // The outline's cells, sorted (row major) for lookups.
    void rebuildCells();
    Point2dSet m_points;
    std::vector<std::uint64_t> m_cells;
    bool m_final = false;
};

// The cells inside a closed polygon through cell centres (centres inside
// by the even-odd rule) and the cells on its outline. Each row keeps its
// selected column ranges, so a lookup costs no more for a large polygon
// than for a small one.
class PolySelection : public LineSelection {
public:
    template <typename Data>
    explicit PolySelection(Data *data) : LineSelection(data) {}

    void setPolygon(const Point2dSet &points, bool final) override;
    bool isClosed() const override { return true; }
    bool isInside(int col, int row) const override;
    void rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const override;

private:
    void rebuildRows();
    int m_firstRow = 0;
    // Per row from m_firstRow: the selected cells as sorted, disjoint column
    // ranges [first, last], between m_rowStart[i] and m_rowStart[i + 1].
    std::vector<std::uint32_t> m_rowStart;
    std::vector<std::pair<int, int>> m_spans;
};

// Two selections of one scan combined as the workspace's selection modes
// ask: the union, the first without the second, or both.
class CombinedSelection : public PtSelectionBase {
public:
    enum Op { Unite = 1, Subtract = 2, Intersect = 3 };
    CombinedSelection(const SmartPtr<PtSelectionBase> &first, const SmartPtr<PtSelectionBase> &second, Op op);

    Op op() const { return m_op; }
    PtSelectionBase *first() const { return m_first.get(); }
    PtSelectionBase *second() const { return m_second.get(); }
    bool isInside(int col, int row) const override;
    void rowRanges(int row, int first, int last, std::vector<std::pair<int, int>> &out) const override;
    // Bounds of the cells (for a difference: the first operand's).
    GridExtent extentIn(int cols, int rows) const override;
    // Changes with either operand.
    std::uint64_t revision() const override
    {
        return PtSelectionBase::revision() + m_first->revision() + m_second->revision();
    }

private:
    SmartPtr<PtSelectionBase> m_first, m_second;
    Op m_op;
};

// The selection that replaces `current` when `added` is selected in
// selection mode `mode` (0 new, 1 unite, 2 subtract, 3 intersect). A
// selection of another scan, no current one or mode 0 give `added`.
SmartPtr<PtSelectionBase> combineSelections(const SmartPtr<PtSelectionBase> &current,
                                            const SmartPtr<PtSelectionBase> &added, int mode);

// A point selection written as a formula: selections applied in order with
// the workspace's selection modes, as a user builds one with the selection
// tools (combineSelections for each term). A term of another scan than the
// one before starts anew.
class PtSelectionFormula : public BaseNode {
public:
    void addTerm(const SmartPtr<PtSelectionBase> &selection, int mode);
    int numTerms() const { return int(m_terms.size()); }
    // The selection the terms make; null without terms.
    SmartPtr<PtSelectionBase> result() const;

private:
    std::vector<std::pair<SmartPtr<PtSelectionBase>, int>> m_terms;
};

} // namespace Zyv4m8p0i23502t0
