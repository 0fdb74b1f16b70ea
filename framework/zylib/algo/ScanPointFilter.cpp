#include <zylib/algo/ScanPointFilter.h>

#include <zylib/algo/FilterJumps.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

// The ranges of the columns around the one being filtered: column c lives
// in slot c % size, so walking the columns in order reads each once.
class RangeWindow {
public:
    RangeWindow(const PointSet &points, int half)
        : m_points(points), m_size(2 * half + 1), m_slots(std::size_t(m_size)), m_held(std::size_t(m_size), -1)
    {
        for (auto &s : m_slots)
            s.resize(std::size_t(points.sizeRows()));
    }
    // Null outside the grid.
    const float *column(int c)
    {
        if (c < 0 || c >= m_points.sizeCols())
            return nullptr;
        const std::size_t slot = std::size_t(c % m_size);
        if (m_held[slot] != c) {
            columnRanges(m_points, std::uint32_t(c), m_slots[slot].data());
            m_held[slot] = c;
        }
        return m_slots[slot].data();
    }

private:
    const PointSet &m_points;
    int m_size;
    std::vector<std::vector<float>> m_slots;
    std::vector<int> m_held;
};

// The columns and rows a filter visits: the region's extent, else the grid.
struct Span {
    int firstCol = 0, lastCol = -1, firstRow = 0, lastRow = -1;
};

Span spanOf(const PointSet &points, const PtSelectionBase *region)
{
    Span s{0, points.sizeCols() - 1, 0, points.sizeRows() - 1};
    if (region) {
        const GridExtent e = region->extentIn(points.sizeCols(), points.sizeRows());
        if (e.isEmpty())
            return Span{};
        s.firstCol = std::max(e.minCol, 0);
        s.lastCol = std::min(e.maxCol, s.lastCol);
        s.firstRow = std::max(e.minRow, 0);
        s.lastRow = std::min(e.maxRow, s.lastRow);
    }
    return s;
}

// Reports column `done` of `total`, every 16 columns and at the end; false
// when cancelled.
bool report(const ScanPointFilter::Progress &progress, int done, int total)
{
    if (!progress || (done % 16 != 0 && done != total))
        return true;
    return progress(done, total);
}

bool hasRanges(const PointSet &points)
{
    return points.hasField(FieldDistance) || points.hasField(FieldXYZ);
}

} // namespace

int ScanPointFilter::columnsOf(const PointSet &points)
{
    return points.sizeCols();
}

int ScanPointFilter::rowsOf(const PointSet &points)
{
    return points.sizeRows();
}

ScanPointFilter::Params ScanPointFilter::sane(Params p)
{
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    p.gridSize = std::clamp(p.gridSize | 1, 3, 15);
    p.maxRangeDifference = std::max(finite(p.maxRangeDifference, 0.02), 0.0);
    p.minAgreeingShare = std::clamp(finite(p.minAgreeingShare, 50.0), 0.0, 100.0);
    p.minDistance = std::max(finite(p.minDistance, 0.0), 0.0);
    p.maxDistance = std::max(finite(p.maxDistance, 0.0), 0.0);
    if (p.minDistance > p.maxDistance)
        std::swap(p.minDistance, p.maxDistance);
    p.darkPercent = std::clamp(finite(p.darkPercent, 5.0), 0.0, 100.0);
    return p;
}

bool ScanPointFilter::canFilter(Kind kind, const PointSet &points)
{
    if (points.sizeCols() <= 0 || points.sizeRows() <= 0)
        return false;
    if (kind == Dark)
        return points.hasField(FieldIntensity) || points.hasField(FieldColor);
    return hasRanges(points);
}

bool ScanPointFilter::markInto(Kind kind, const Params &p, const PointSet &points, CellSetSelection &out,
                               const PtSelectionBase *region, const Progress &progress)
{
    if (kind == Smooth || !canFilter(kind, points))
        return true;
    const Span span = spanOf(points, region);
    const int rows = points.sizeRows(), total = span.lastCol - span.firstCol + 1;
    if (total <= 0)
        return true;
    auto wanted = [&](int c, int r) { return !region || region->isInside(c, r); };

    if (kind == Dark) {
        // The reflectance range over the whole scan, so that a threshold
        // means the same for a selection as for the scan.
        std::vector<std::uint8_t> measured(static_cast<std::size_t>(rows));
        const bool reflectance = points.hasField(FieldIntensity);
        double threshold = p.darkPercent / 100.0 * 255.0;
        if (reflectance) {
            std::uint16_t lo = 0xFFFF, hi = 0;
            for (int c = 0; c < points.sizeCols(); ++c) {
                points.measuredRows(c, measured.data());
                const std::uint16_t *v = points.intensity(std::uint32_t(c));
                for (int r = 0; r < rows; ++r)
                    if (measured[std::size_t(r)]) {
                        lo = std::min(lo, v[r]);
                        hi = std::max(hi, v[r]);
                    }
            }
            if (lo > hi)
                return true; // no point at all
            threshold = lo + p.darkPercent / 100.0 * double(hi - lo);
        }
        for (int c = span.firstCol; c <= span.lastCol; ++c) {
            points.measuredRows(c, measured.data());
            const std::uint16_t *v = points.intensity(std::uint32_t(c));
            const std::uint8_t *rgb = points.color(std::uint32_t(c));
            for (int r = span.firstRow; r <= span.lastRow; ++r) {
                if (!measured[std::size_t(r)] || !wanted(c, r))
                    continue;
                const double grey = reflectance ? double(v[r])
                                                : 0.299 * rgb[3 * r] + 0.587 * rgb[3 * r + 1] + 0.114 * rgb[3 * r + 2];
                if (grey < threshold)
                    out.add(c, r);
            }
            if (!report(progress, c - span.firstCol + 1, total))
                return false;
        }
        return true;
    }

    const int half = kind == Stray ? p.gridSize / 2 : 0;
    RangeWindow window(points, half);
    const float diff = float(p.maxRangeDifference);
    std::vector<const float *> around(std::size_t(2 * half + 1));
    for (int c = span.firstCol; c <= span.lastCol; ++c) {
        for (int k = 0; k <= 2 * half; ++k)
            around[std::size_t(k)] = window.column(c - half + k);
        const float *cur = around[std::size_t(half)];
        for (int r = span.firstRow; r <= span.lastRow; ++r) {
            const float range = cur[r];
            if (!(range > 0) || !wanted(c, r))
                continue;
            if (kind == DistanceZone) {
                // Half a distance unit of slack: a range read back as float
                // must not fall out at the very limit it was given.
                if (range < p.minDistance - 5e-5 || range > p.maxDistance + 5e-5)
                    out.add(c, r);
                continue;
            }
            // Stray: the share of the neighbour cells inside the grid that
            // hold a point at about the same range.
            int agree = 0, cells = 0;
            const int r0 = std::max(r - half, 0), r1 = std::min(r + half, rows - 1);
            for (int k = 0; k <= 2 * half; ++k) {
                const float *col = around[std::size_t(k)];
                if (!col)
                    continue;
                for (int rr = r0; rr <= r1; ++rr) {
                    if (k == half && rr == r)
                        continue;
                    ++cells;
                    agree += col[rr] > 0 && std::fabs(col[rr] - range) <= diff;
                }
            }
            if (cells > 0 && agree * 100.0 < p.minAgreeingShare * cells)
                out.add(c, r);
        }
        if (!report(progress, c - span.firstCol + 1, total))
            return false;
    }
    return true;
}

bool ScanPointFilter::smooth(const Params &params, const PointSet &points, PointSet &out,
                             const PtSelectionBase *region, const Progress &progress, std::size_t *moved)
{
    const Params p = sane(params);
    const int cols = points.sizeCols(), rows = points.sizeRows();
    out.allocate(std::uint32_t(std::max(cols, 0)), std::uint32_t(std::max(rows, 0)), points.fields(), false);
    const std::size_t n = std::size_t(std::max(rows, 0));
    for (int c = 0; c < cols; ++c) {
        const auto col = std::uint32_t(c);
        if (const float *v = points.xyz(col))
            std::memcpy(out.xyz(col), v, n * 3 * sizeof(float));
        if (const std::int32_t *v = points.distance(col))
            std::memcpy(out.distance(col), v, n * sizeof(std::int32_t));
        if (const std::uint16_t *v = points.intensity(col))
            std::memcpy(out.intensity(col), v, n * sizeof(std::uint16_t));
        if (const std::uint8_t *v = points.color(col))
            std::memcpy(out.color(col), v, n * 3);
        if (const std::uint8_t *v = points.pointFlags(col))
            std::memcpy(out.pointFlags(col), v, n);
        out.lineRecord(col) = points.lineRecord(col);
    }
    out.rowStartAngle = points.rowStartAngle;
    out.rowEndAngle = points.rowEndAngle;
    out.colStartAngle = points.colStartAngle;
    out.colEndAngle = points.colEndAngle;
    out.params = points.params;
    out.validateData(true);
    std::size_t count = 0;
    if (moved)
        *moved = 0;
    if (!hasRanges(points))
        return true;
    const Span span = spanOf(points, region);
    const int total = span.lastCol - span.firstCol + 1;
    const int half = p.gridSize / 2;
    const float diff = float(p.maxRangeDifference);
    RangeWindow window(points, half);
    std::vector<const float *> around(std::size_t(2 * half + 1));
    for (int c = span.firstCol; c <= span.lastCol; ++c) {
        for (int k = 0; k <= 2 * half; ++k)
            around[std::size_t(k)] = window.column(c - half + k);
        const float *cur = around[std::size_t(half)];
        float *xyz = out.xyz(std::uint32_t(c));
        std::int32_t *dist = out.distance(std::uint32_t(c));
        for (int r = span.firstRow; r <= span.lastRow; ++r) {
            const float range = cur[r];
            if (!(range > 0) || (region && !region->isInside(c, r)))
                continue;
            double sum = 0;
            int used = 0;
            const int r0 = std::max(r - half, 0), r1 = std::min(r + half, rows - 1);
            for (int k = 0; k <= 2 * half; ++k)
                if (const float *col = around[std::size_t(k)])
                    for (int rr = r0; rr <= r1; ++rr)
                        if (col[rr] > 0 && std::fabs(col[rr] - range) <= diff) {
                            sum += col[rr];
                            ++used;
                        }
            const double smoothed = sum / used; // the point itself always counts
            if (std::fabs(smoothed - range) < 1e-7)
                continue;
            if (xyz) {
                const float f = float(smoothed / range);
                for (int i = 0; i < 3; ++i)
                    xyz[3 * r + i] *= f;
            }
            if (dist)
                dist[r] = std::max(metresToDistanceUnits(smoothed), 1);
            ++count;
        }
        if (!report(progress, c - span.firstCol + 1, total))
            return false;
    }
    if (moved)
        *moved = count;
    return true;
}

} // namespace Zyv4m8p0i23502t0
