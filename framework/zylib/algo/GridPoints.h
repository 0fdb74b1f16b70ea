#pragma once
// The points of a scan's grid cells read once, for the searches that walk
// the grid (SphereFit::findAll, PlaneFit's growing). Internal to the
// algorithms.
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>

#include <zybase/MathHelpers.h>

#include <algorithm>
#include <cstdint>
#include <numbers>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// The points of a scan's cells (inside a region) by column and row.
struct GridPoints {
    int cols = 0, rows = 0;
    std::vector<Vec3d<double>> p;
    std::vector<std::uint8_t> in; // 1: a point of the region
    // The columns go once round: the last lies next to the first.
    bool wraps = false;

    std::size_t index(int c, int r) const { return std::size_t(c) * std::size_t(rows) + std::size_t(r); }
    bool has(int c, int r) const { return c >= 0 && r >= 0 && c < cols && r < rows && in[index(c, r)]; }
    const Vec3d<double> &at(int c, int r) const { return p[index(c, r)]; }
    // The column next to `c` by `step` columns, across the ends of a
    // scan that goes round.
    int beside(int c, int step) const { return wraps && cols > 0 ? ((c + step) % cols + cols) % cols : c + step; }
};

// Whether a scan's columns go once round: the gap between its last and its
// first column is about one column step (more than half a step of overlap,
// or a gap of one and a half steps, are not).
inline bool columnsGoRound(const PointSet &points)
{
    const int cols = points.sizeCols();
    if (cols < 3)
        return false;
    const double width = points.horizontalAngularWidth(), step = width / (cols - 1);
    const double gap = 2 * std::numbers::pi - width;
    return step > 0 && gap > -0.5 * step && gap < 1.5 * step;
}

// The grid of `points` with no cell read yet.
inline GridPoints emptyGrid(const PointSet &points)
{
    GridPoints g;
    g.cols = std::max(0, points.sizeCols());
    g.rows = std::max(0, points.sizeRows());
    g.wraps = columnsGoRound(points);
    g.p.resize(std::size_t(g.cols) * std::size_t(g.rows));
    g.in.assign(g.p.size(), 0);
    return g;
}

inline void readCell(GridPoints &g, const PointSet &points, int c, int r)
{
    if (!points.isPoint(c, r))
        return;
    const ScanPt s = points.getScanPt(c, r);
    g.p[g.index(c, r)] = {s.x, s.y, s.z};
    g.in[g.index(c, r)] = 1;
}

// The points of the cells of `cells` (worked out from a selection before,
// on the thread that may read the selection).
inline GridPoints readGrid(const PointSet &points, const SelectedColumns &cells)
{
    GridPoints g = emptyGrid(points);
    for (int c = std::max(0, cells.firstColumn()); c <= std::min(cells.lastColumn(), g.cols - 1); ++c)
        for (const auto &[first, last] : cells.ranges(c))
            for (int r = std::max(0, first); r <= std::min(last, g.rows - 1); ++r)
                readCell(g, points, c, r);
    return g;
}

// The points of the cells inside `region` (null: every cell).
inline GridPoints readGrid(const PointSet &points, const PtSelectionBase *region)
{
    if (region)
        return readGrid(points, region->selectedColumns(points.sizeCols(), points.sizeRows()));
    GridPoints g = emptyGrid(points);
    for (int c = 0; c < g.cols; ++c)
        for (int r = 0; r < g.rows; ++r)
            readCell(g, points, c, r);
    return g;
}

} // namespace Zyv4m8p0i23502t0
