#pragma once
// The points of a scan's grid cells read once, for the searches that walk
// the grid (SphereFit::findAll, PlaneFit's growing). Internal to the
// algorithms.
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>

#include <zybase/MathHelpers.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// The points of a scan's cells (inside a region) by column and row.
struct GridPoints {
    int cols = 0, rows = 0;
    std::vector<Vec3d<double>> p;
    std::vector<std::uint8_t> in; // 1: a point of the region

    std::size_t index(int c, int r) const { return std::size_t(c) * std::size_t(rows) + std::size_t(r); }
    bool has(int c, int r) const { return c >= 0 && r >= 0 && c < cols && r < rows && in[index(c, r)]; }
    const Vec3d<double> &at(int c, int r) const { return p[index(c, r)]; }
};

inline GridPoints readGrid(const PointSet &points, const PtSelectionBase *region)
{
    GridPoints g;
    g.cols = std::max(0, points.sizeCols());
    g.rows = std::max(0, points.sizeRows());
    g.p.resize(std::size_t(g.cols) * std::size_t(g.rows));
    g.in.assign(g.p.size(), 0);
    auto take = [&](int c, int r) {
        if (!points.isPoint(c, r))
            return;
        const ScanPt s = points.getScanPt(c, r);
        g.p[g.index(c, r)] = {s.x, s.y, s.z};
        g.in[g.index(c, r)] = 1;
    };
    if (!region) {
        for (int c = 0; c < g.cols; ++c)
            for (int r = 0; r < g.rows; ++r)
                take(c, r);
        return g;
    }
    const SelectedColumns cells = region->selectedColumns(g.cols, g.rows);
    for (int c = std::max(0, cells.firstColumn()); c <= std::min(cells.lastColumn(), g.cols - 1); ++c)
        for (const auto &[first, last] : cells.ranges(c))
            for (int r = std::max(0, first); r <= std::min(last, g.rows - 1); ++r)
                take(c, r);
    return g;
}

} // namespace Zyv4m8p0i23502t0
