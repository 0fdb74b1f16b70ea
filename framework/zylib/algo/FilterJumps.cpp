#include <zylib/algo/FilterJumps.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

// 1 when a and b are both ranges (> 0) apart by more than lambda times the
// nearer and more than minJump. Branch-free, so loops of it vectorise.
inline std::uint8_t jump(float a, float b, float lambda, float minJump)
{
    const float lo = std::min(a, b);
    return std::uint8_t((lo > 0.0f) & (std::fabs(a - b) > std::max(lambda * lo, minJump)));
}

// One column in one pass: marks[r] = a jump to the cell above, below, left
// (left[r], from the previous column) or right (computed here into right[r]
// for the next column). `next` is null for the last column.
void markColumn(const float *cur, const float *next, const std::uint8_t *left, std::uint8_t *right,
                std::uint8_t *marks, std::size_t n, float l, float m)
{
    if (n == 1) {
        right[0] = next ? jump(cur[0], next[0], l, m) : 0;
        marks[0] = std::uint8_t(left[0] | right[0]);
        return;
    }
    if (next) {
        for (std::size_t r = 0; r < n; ++r)
            right[r] = jump(cur[r], next[r], l, m);
    } else {
        std::fill(right, right + n, std::uint8_t(0));
    }
    marks[0] = std::uint8_t(jump(cur[0], cur[1], l, m) | left[0] | right[0]);
    for (std::size_t r = 1; r + 1 < n; ++r)
        marks[r] = std::uint8_t(jump(cur[r], cur[r - 1], l, m) | jump(cur[r], cur[r + 1], l, m) | left[r] | right[r]);
    marks[n - 1] = std::uint8_t(jump(cur[n - 1], cur[n - 2], l, m) | left[n - 1] | right[n - 1]);
}

} // namespace

// Plain loops over contiguous arrays: the compiler vectorises them.
void columnRanges(const PointSet &points, std::uint32_t col, float *out)
{
    const std::size_t rows = std::size_t(points.sizeRows());
    if (const std::int32_t *d = points.distance(col)) {
        const float unit = float(kDistanceUnit);
        for (std::size_t r = 0; r < rows; ++r) // no measurement (<= 0) gives 0
            out[r] = std::max(float(d[r]) * unit, 0.0f);
    } else if (const float *p = points.xyz(col)) {
        for (std::size_t r = 0; r < rows; ++r)
            out[r] = std::sqrt(p[3 * r] * p[3 * r] + p[3 * r + 1] * p[3 * r + 1] + p[3 * r + 2] * p[3 * r + 2]);
    } else {
        std::fill(out, out + rows, 0.0f);
    }
}

int FilterJumps::columnsOf(const PointSet &points)
{
    return points.sizeCols();
}

int FilterJumps::rowsOf(const PointSet &points)
{
    return points.sizeRows();
}

bool FilterJumps::markColumns(const PointSet &points, int first, int last, const ColumnSink &marked,
                              const Progress &progress) const
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    first = std::max(first, 0);
    last = std::min(last, cols - 1);
    if (rows <= 0 || first > last)
        return true;
    const std::size_t n = std::size_t(rows);
    const float l = float(lambda), m = float(minJump);
    // Ranges of the columns before, at and after c; the jumps across each
    // column boundary are computed once and serve both columns.
    std::vector<float> prev(n, 0.0f), cur(n), next(n);
    std::vector<std::uint8_t> leftJump(n, 0), rightJump(n, 0), marks(n);
    columnRanges(points, std::uint32_t(first), cur.data());
    if (first > 0) {
        columnRanges(points, std::uint32_t(first - 1), prev.data());
        for (std::size_t r = 0; r < n; ++r)
            leftJump[r] = jump(prev[r], cur[r], l, m);
    }
    for (int c = first; c <= last; ++c) {
        const bool hasNext = c + 1 < cols;
        if (hasNext)
            columnRanges(points, std::uint32_t(c + 1), next.data());
        markColumn(cur.data(), hasNext ? next.data() : nullptr, leftJump.data(), rightJump.data(), marks.data(), n,
                   l, m);
        marked(c, marks.data());
        cur.swap(next);
        leftJump.swap(rightJump);
        if (progress && (c - first) % 64 == 63 && !progress(c - first + 1, last - first + 1))
            return false;
    }
    if (progress)
        progress(last - first + 1, last - first + 1);
    return true;
}

bool FilterJumps::mark(const PointSet &points, CellSetSelection &out, const PtSelectionBase *region,
                       const Progress &progress) const
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    if (cols <= 0 || rows <= 0)
        return true;
    int first = 0, last = cols - 1;
    if (region) {
        const GridExtent e = region->extentIn(cols, rows);
        if (e.isEmpty())
            return true;
        first = e.minCol;
        last = e.maxCol;
    }
    const std::size_t n = std::size_t(rows);
    return markColumns(
        points, first, last,
        [&](int c, const std::uint8_t *marks) {
            // Most cells are no jump: skip eight at a time.
            std::size_t r = 0;
            for (; r + 8 <= n; r += 8) {
                std::uint64_t word;
                std::memcpy(&word, marks + r, 8);
                if (!word)
                    continue;
                for (std::size_t k = r; k < r + 8; ++k)
                    if (marks[k] && (!region || region->isInside(c, int(k))))
                        out.add(c, int(k));
            }
            for (; r < n; ++r)
                if (marks[r] && (!region || region->isInside(c, int(r))))
                    out.add(c, int(r));
        },
        progress);
}

} // namespace Zyv4m8p0i23502t0
