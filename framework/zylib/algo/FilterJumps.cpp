#include <zylib/algo/FilterJumps.h>

#include <zylib/scan/PointSet.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

// The ranges of a column (0: no point), from the distances or the points.
void columnRanges(const PointSet &points, std::uint32_t col, std::vector<float> &out)
{
    const std::uint32_t rows = std::uint32_t(points.sizeRows());
    out.assign(rows, 0.0f);
    if (const std::int32_t *d = points.distance(col)) {
        for (std::uint32_t r = 0; r < rows; ++r)
            out[r] = d[r] > 0 ? float(d[r]) : 0.0f;
    } else if (const float *p = points.xyz(col)) {
        for (std::uint32_t r = 0; r < rows; ++r, p += 3)
            out[r] = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    }
}

} // namespace

int FilterJumps::columnsOf(const PointSet &points)
{
    return points.sizeCols();
}

int FilterJumps::rowsOf(const PointSet &points)
{
    return points.sizeRows();
}

bool FilterJumps::mark(const PointSet &points, CellSetSelection &out, const PtSelectionBase *region,
                       const Progress &progress) const
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    if (cols <= 0 || rows <= 0)
        return true;
    const float l = float(lambda);
    auto jump = [l](float a, float b) { return a > 0 && b > 0 && std::fabs(a - b) > l * std::min(a, b); };
    int first = 0, last = cols - 1;
    if (region) {
        const GridExtent e = region->extentIn(cols, rows);
        if (e.isEmpty())
            return true;
        first = e.minCol;
        last = e.maxCol;
    }
    std::vector<float> prev, cur, next;
    if (first > 0)
        columnRanges(points, std::uint32_t(first - 1), prev);
    columnRanges(points, std::uint32_t(first), cur);
    for (int c = first; c <= last; ++c) {
        if (c + 1 < cols)
            columnRanges(points, std::uint32_t(c + 1), next);
        else
            next.clear();
        for (int r = 0; r < rows; ++r) {
            const float d = cur[size_t(r)];
            if (!(d > 0))
                continue;
            const bool marked = (r > 0 && jump(d, cur[size_t(r - 1)])) ||
                                (r + 1 < rows && jump(d, cur[size_t(r + 1)])) ||
                                (!prev.empty() && jump(d, prev[size_t(r)])) ||
                                (!next.empty() && jump(d, next[size_t(r)]));
            if (marked && (!region || region->isInside(c, r)))
                out.add(c, r);
        }
        prev.swap(cur);
        cur.swap(next);
        if (progress && (c - first) % 64 == 63 && !progress(c - first + 1, last - first + 1))
            return false;
    }
    if (progress)
        progress(last - first + 1, last - first + 1);
    return true;
}

} // namespace Zyv4m8p0i23502t0
