#pragma once
// Marks the points of a scan that lie at a jump of the measured range (the
// edge of an object in front of another: such points are often mixed
// measurements of both). A point is marked when a valid neighbour on its
// row or column differs in range by more than `lambda` times the nearer of
// the two ranges, and by more than `minJump` metres.
#include <zylib/scan/CellSetSelection.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;

// The ranges of column `col` in metres into out[0 .. rows) (0: no point),
// from the distances or the coordinates. The filters of a scan's grid read
// their columns through it.
void columnRanges(const PointSet &points, std::uint32_t col, float *out);

class FilterJumps {
public:
    // Relative jump that marks a point (0.05: 5 % of its range).
    double lambda = 0.05;
    // Jumps of at most this many metres never mark (0: any jump counts).
    double minJump = 0.0;
    // Told the columns done so far and their number; false cancels.
    using Progress = std::function<bool(int done, int total)>;

    // The marked cells of `points` inside `region` (null: the whole scan),
    // as a selection on `data`; null when cancelled. The caller holds the
    // point data's read lock.
    template <typename Data>
    SmartPtr<CellSetSelection> run(const PointSet &points, Data *data, const PtSelectionBase *region,
                                   const Progress &progress = nullptr) const
    {
        SmartPtr<CellSetSelection> out(new CellSetSelection(data, columnsOf(points), rowsOf(points)));
        return mark(points, *out, region, progress) ? out : nullptr;
    }

    // Calls `marked`(column, rows) for every column of `points` from
    // `first` to `last` with a byte per row (1: a jump there), whatever a
    // selection holds; false when `progress` cancelled.
    using ColumnSink = std::function<void(int col, const std::uint8_t *marks)>;
    bool markColumns(const PointSet &points, int first, int last, const ColumnSink &marked,
                     const Progress &progress = nullptr) const;

    // As run, into `out` (a selection of the grid's size); false when
    // cancelled.
    bool mark(const PointSet &points, CellSetSelection &out, const PtSelectionBase *region,
              const Progress &progress) const;

private:
    static int columnsOf(const PointSet &points);
    static int rowsOf(const PointSet &points);
};

} // namespace Zyv4m8p0i23502t0
