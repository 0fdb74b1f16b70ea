/*
 * Works on the points of a gridded scan in three ways: it marks the cells of one kind of unwanted
 * point in a selection, copies a scan with only a region's points left, or writes a copy with
 * smoothed ranges. The neighbourhood tests read the ranges of a few columns at a time through a
 * sliding window, and a cell counts as a point when its range is above zero. A region limits which
 * cells are judged or moved, while neighbours outside it still count. Marking takes the parameters
 * as given; smoothing first brings them into range itself. A progress callback that answers false
 * ends a walk early, with the partial result left in the output.
 */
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
    // `half` columns on either side plus the middle one make the size. With half 1, columns 4, 5,
    // 6 sit in slots 1, 2, 0; moving on to 5, 6, 7 reads only column 7, into the slot of column 4.
    // A held value of -1 marks a slot not filled yet.
    RangeWindow(const PointSet &points, int half)
        : m_points(points), m_size(2 * half + 1), m_slots(std::size_t(m_size)), m_held(std::size_t(m_size), -1)
    {
        for (auto &s : m_slots)
            s.resize(std::size_t(points.sizeRows()));
    }
    // Null outside the grid.
    const float *column(int c)
    {
        // Callers ask for columns beyond the edges on purpose and skip the null ones, so the
        // borders need no case of their own.
        if (c < 0 || c >= m_points.sizeCols())
            return nullptr;
        const std::size_t slot = std::size_t(c % m_size);
        if (m_held[slot] != c) {
            columnRanges(m_points, std::uint32_t(c), m_slots[slot].data());
            m_held[slot] = c;
        }
        // The pointer stays good until another column with the same slot is read. Any m_size
        // consecutive columns have different slots, so one neighbourhood can be held at once, but
        // a wider one would overwrite itself.
        return m_slots[slot].data();
    }

private:
    // Held by reference and read lazily: the scan must outlive the window and keep its ranges
    // unchanged during the walk.
    const PointSet &m_points;
    int m_size;
    std::vector<std::vector<float>> m_slots;
    std::vector<int> m_held;
};

// The columns and rows a filter visits: the region's extent, else the grid.
struct Span {
    // Both ends are inclusive. The defaults describe an empty span, since lastCol - firstCol + 1
    // is 0.
    int firstCol = 0, lastCol = -1, firstRow = 0, lastRow = -1;
};

Span spanOf(const PointSet &points, const PtSelectionBase *region)
{
    // The extent is clipped to the grid. A region wholly to the right of it gives firstCol >
    // lastCol, which the column loops take as nothing to visit.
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
    // With 40 columns the callback is asked at 16, 32 and 40. Without a callback nothing can
    // cancel.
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

// Brings each parameter into the range the filters rely on. Non-finite values are replaced first,
// because a NaN would pass through std::max and std::clamp unchanged.
ScanPointFilter::Params ScanPointFilter::sane(Params p)
{
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    // Setting the lowest bit makes the size odd, so that the neighbourhood has a middle cell: 4
    // becomes 5, 0 becomes 1 and is then raised to 3, 16 becomes 17 and is cut to 15.
    p.gridSize = std::clamp(p.gridSize | 1, 3, 15);
    p.maxRangeDifference = std::max(finite(p.maxRangeDifference, 0.02), 0.0);
    p.minAgreeingShare = std::clamp(finite(p.minAgreeingShare, 50.0), 0.0, 100.0);
    p.minDistance = std::max(finite(p.minDistance, 0.0), 0.0);
    p.maxDistance = std::max(finite(p.maxDistance, 0.0), 0.0);
    // Limits given the wrong way round are exchanged; otherwise every point would lie outside the
    // zone.
    if (p.minDistance > p.maxDistance)
        std::swap(p.minDistance, p.maxDistance);
    p.darkPercent = std::clamp(finite(p.darkPercent, 5.0), 0.0, 100.0);
    p.outlierFactor = std::clamp(finite(p.outlierFactor, 2.0), 0.5, 10.0);
    p.skyElevation = std::clamp(finite(p.skyElevation, 15.0), -90.0, 90.0);
    p.skyDistance = std::max(finite(p.skyDistance, 60.0), 0.0);
    p.maxNeighbours = std::clamp(p.maxNeighbours, 0, 8);
    p.minJump = std::max(finite(p.minJump, 0.1), 0.0);
    return p;
}

namespace {

bool hasGrey(const PointSet &points)
{
    return points.hasField(FieldIntensity) || points.hasField(FieldColor);
}

// Whether each row of a scan given by distances has a known elevation: the
// rows' angles of its lines or of the scan.
bool hasRowAngles(const PointSet &points)
{
    // Equal start and end angles stand for no angles given. One line with angles of its own is
    // enough for a yes.
    if (points.rowStartAngle != points.rowEndAngle)
        return true;
    for (int c = 0; c < points.sizeCols(); ++c) {
        const LineRecord &l = points.lineRecord(std::uint32_t(c));
        if (l.rowStartAngle != l.rowEndAngle)
            return true;
    }
    return false;
}

// The grey of the scan's points, and the grey below which a point is dark:
// darkPercent of the reflectance range over the whole scan (so that a
// threshold means the same for a selection as for the scan), or of 255 for
// the grey of the colours.
class Greys {
public:
    // Reflectance wins over colour when the scan has both; darkThreshold and at follow the same
    // choice, so their values can be compared.
    explicit Greys(const PointSet &points) : m_points(points), m_reflectance(points.hasField(FieldIntensity)) {}

    // False when the scan has no point.
    bool darkThreshold(double percent, double &threshold) const
    {
        // For colours the threshold depends on the percentage alone: 5 percent gives 12.75,
        // whatever the scan holds.
        threshold = percent / 100.0 * 255.0;
        if (!m_reflectance)
            return true;
        const int rows = m_points.sizeRows();
        std::vector<std::uint8_t> measured(static_cast<std::size_t>(rows));
        // Started the wrong way round, so that lo > hi afterwards means no measured cell was met.
        std::uint16_t lo = 0xFFFF, hi = 0;
        for (int c = 0; c < m_points.sizeCols(); ++c) {
            m_points.measuredRows(c, measured.data());
            const std::uint16_t *v = m_points.intensity(std::uint32_t(c));
            for (int r = 0; r < rows; ++r)
                if (measured[std::size_t(r)]) {
                    lo = std::min(lo, v[r]);
                    hi = std::max(hi, v[r]);
                }
        }
        if (lo > hi)
            return false;
        // With reflectances from 1000 to 5000, 5 percent gives 1200. When all values are equal the
        // threshold is that value, and as dark means strictly below it, no point is dark.
        threshold = lo + percent / 100.0 * double(hi - lo);
        return true;
    }
    double at(int c, int r) const
    {
        if (m_reflectance)
            return double(m_points.intensity(std::uint32_t(c))[r]);
        const std::uint8_t *rgb = m_points.color(std::uint32_t(c));
        // The usual luma weights. They add up to 1, so the grey stays within 0 to 255, the scale
        // of the colour threshold.
        return 0.299 * rgb[3 * r] + 0.587 * rgb[3 * r + 1] + 0.114 * rgb[3 * r + 2];
    }

private:
    const PointSet &m_points;
    bool m_reflectance;
};

// The elevation (degrees above the scanner's horizon) of the cells of one
// column: from the coordinates, else from the row angles (polar angles from
// the zenith) of its line or, when the line has none, of the scan.
void columnElevations(const PointSet &points, int c, const float *ranges, std::vector<double> &out)
{
    const int rows = points.sizeRows();
    constexpr double toDegrees = 180.0 / 3.14159265358979323846;
    // The height over the range is the sine of the elevation. Rounding can push the quotient just
    // past 1, where asin gives NaN, hence the clamp. Empty cells get 0, which avoids a division by
    // zero.
    if (const float *p = points.xyz(std::uint32_t(c))) {
        for (int r = 0; r < rows; ++r)
            out[std::size_t(r)] = ranges[r] > 0 ? std::asin(std::clamp(p[3 * r + 2] / ranges[r], -1.0f, 1.0f)) * toDegrees : 0;
        return;
    }
    const LineRecord &l = points.lineRecord(std::uint32_t(c));
    const bool own = l.rowStartAngle != l.rowEndAngle;
    const double start = own ? l.rowStartAngle : points.rowStartAngle;
    const double end = own ? l.rowEndAngle : points.rowEndAngle;
    for (int r = 0; r < rows; ++r) {
        // Rows are spread evenly, both end angles included. From 0 to pi over 5 rows, row 0 is at
        // 90 degrees, row 2 at 0 and row 4 at -90. A single row takes the start angle instead of
        // dividing by zero.
        const double t = rows > 1 ? double(r) / double(rows - 1) : 0.0;
        out[std::size_t(r)] = 90.0 - (start + (end - start) * t) * toDegrees;
    }
}

} // namespace

// Tells whether the scan has the fields a kind reads; markInto does nothing for a kind refused
// here. GreyDistortion needs both greys and ranges, as it compares the ranges of dark and bright
// points.
bool ScanPointFilter::canFilter(Kind kind, const PointSet &points)
{
    if (points.sizeCols() <= 0 || points.sizeRows() <= 0)
        return false;
    switch (kind) {
    case Dark: return hasGrey(points);
    case GreyDistortion: return hasGrey(points) && hasRanges(points);
    case Sky: return points.hasField(FieldXYZ) || (points.hasField(FieldDistance) && hasRowAngles(points));
    default: return hasRanges(points);
    }
}

// True means not cancelled, not that something was marked: it is also the answer when the kind
// does not apply or the region is empty. The walks here only add to `out`, so cells already in it
// stay.
bool ScanPointFilter::markInto(Kind kind, const Params &p, const PointSet &points, CellSetSelection &out,
                               const PtSelectionBase *region, const Progress &progress)
{
    if (kind == Smooth || !canFilter(kind, points))
        return true;
    if (kind == Lambda30 || kind == Lambda120 || kind == Lambda960) {
        FilterJumps jumps;
        jumps.lambda = 0; // the jump in metres alone decides
        jumps.minJump = kind == Lambda30 ? 0.030 : kind == Lambda120 ? 0.120 : 0.960;
        return jumps.mark(points, out, region, progress);
    }
    const Span span = spanOf(points, region);
    const int rows = points.sizeRows(), total = span.lastCol - span.firstCol + 1;
    if (total <= 0)
        return true;
    // The span is only the box around the region, so each cell in it still has to be asked for.
    auto wanted = [&](int c, int r) { return !region || region->isInside(c, r); };

    const Greys greys(points);
    double darkBelow = 0;
    // The threshold may take a walk over the whole scan, so it is worked out only for the two
    // kinds that use it.
    if ((kind == Dark || kind == GreyDistortion) && !greys.darkThreshold(p.darkPercent, darkBelow))
        return true; // no point at all

    // Handled ahead of the range window because this kind needs no ranges: a scan with greys alone
    // can be filtered too.
    if (kind == Dark) {
        std::vector<std::uint8_t> measured(static_cast<std::size_t>(rows));
        for (int c = span.firstCol; c <= span.lastCol; ++c) {
            points.measuredRows(c, measured.data());
            for (int r = span.firstRow; r <= span.lastRow; ++r)
                if (measured[std::size_t(r)] && wanted(c, r) && greys.at(c, r) < darkBelow)
                    out.add(c, r);
            if (!report(progress, c - span.firstCol + 1, total))
                return false;
        }
        return true;
    }

    // Stays 0 for the kinds that judge a point by itself (DistanceZone, Sky); the window then
    // holds just the current column.
    int half = 0;
    switch (kind) {
    case Stray:
    case Outlier:
    case WhiteNoise:
    case GreyDistortion: half = p.gridSize / 2; break;
    // These two look at the 3 x 3 cells around a point whatever the grid size. Streak depends on
    // it: it takes around[0] and around[2] as the left and right columns.
    case FastStray:
    case Streak: half = 1; break;
    default: break;
    }
    const float diff = float(p.maxRangeDifference);
    std::vector<double> elevations(kind == Sky ? std::size_t(rows) : 0);

    // Outlier: the mean range difference of a point to its measured
    // neighbours (false: it has none).
    auto meanDifference = [&](const std::vector<const float *> &around, int r, float range, double &mean) {
        // Neighbours at 10.1 and 9.8 around a point at 10.0 give (0.1 + 0.2) / 2 = 0.15. Empty
        // cells, columns off the grid and the point itself are left out.
        double sum = 0;
        int n = 0;
        const int r0 = std::max(r - half, 0), r1 = std::min(r + half, rows - 1);
        for (int k = 0; k <= 2 * half; ++k)
            if (const float *col = around[std::size_t(k)])
                for (int rr = r0; rr <= r1; ++rr)
                    if (!(k == half && rr == r) && col[rr] > 0) {
                        sum += std::fabs(col[rr] - range);
                        ++n;
                    }
        mean = n > 0 ? sum / n : 0;
        return n > 0;
    };

    // Outlier first walks the points for the mean and deviation of that
    // value; its progress counts both walks.
    double limit = 0;
    // The limit needs the figures of all points visited, so no point can be judged before the
    // first walk is over.
    const int walks = kind == Outlier ? 2 : 1;
    for (int walk = 0; walk < walks; ++walk) {
        const bool gathering = kind == Outlier && walk == 0;
        double sum = 0, sumSq = 0;
        std::size_t count = 0;
        RangeWindow window(points, half);
        std::vector<const float *> around(std::size_t(2 * half + 1));
        for (int c = span.firstCol; c <= span.lastCol; ++c) {
            // around[k] is column c - half + k, so around[half] is the current column. That one is
            // never null, as the span lies inside the grid; the others may be.
            for (int k = 0; k <= 2 * half; ++k)
                around[std::size_t(k)] = window.column(c - half + k);
            const float *cur = around[std::size_t(half)];
            if (kind == Sky)
                columnElevations(points, c, cur, elevations);
            for (int r = span.firstRow; r <= span.lastRow; ++r) {
                const float range = cur[r];
                // Written as a negated comparison so that a NaN range is skipped along with the
                // empty cells.
                if (!(range > 0) || !wanted(c, r))
                    continue;
                const int r0 = std::max(r - half, 0), r1 = std::min(r + half, rows - 1);
                bool mark = false;
                switch (kind) {
                // Marks the points outside the zone, not those in it: with limits of 1 and 20
                // metres a point at 0.5 is marked and one at 20 stays.
                case DistanceZone:
                    // Half a distance unit of slack: a range read back as
                    // float must not fall out at the very limit it was given.
                    mark = range < p.minDistance - 5e-5 || range > p.maxDistance + 5e-5;
                    break;
                case Stray:
                case FastStray: {
                    // The share of the neighbour cells inside the grid that
                    // hold a point at about the same range.
                    int agree = 0, cells = 0;
                    for (int k = 0; k <= 2 * half; ++k) {
                        const float *col = around[std::size_t(k)];
                        if (!col)
                            continue;
                        for (int rr = r0; rr <= r1; ++rr) {
                            if (k == half && rr == r)
                                continue;
                            // Counted before looking at the range, so empty neighbours speak
                            // against the point. Cells off the grid are not counted: a corner has
                            // 3 neighbours in a 3 x 3 neighbourhood, not 8.
                            ++cells;
                            agree += col[rr] > 0 && std::fabs(col[rr] - range) <= diff;
                        }
                    }
                    // The share is compared without a division. With 8 cells and 50 percent, 3
                    // agreeing neighbours give 300 < 400 and mark the point, while 4 give 400 and
                    // keep it.
                    mark = cells > 0 && agree * 100.0 < p.minAgreeingShare * cells;
                    break;
                }
                case WhiteNoise: {
                    int measured = 0;
                    for (int k = 0; k <= 2 * half; ++k)
                        if (const float *col = around[std::size_t(k)])
                            for (int rr = r0; rr <= r1; ++rr)
                                measured += !(k == half && rr == r) && col[rr] > 0;
                    // Neighbours count at whatever range they lie. A limit of 0 marks only points
                    // standing quite alone; a limit of 8 with a 3 x 3 grid marks every point.
                    mark = measured <= p.maxNeighbours;
                    break;
                }
                case Streak: {
                    // Between the two neighbours of one direction: above and
                    // below in the column, left and right in the row.
                    auto between = [&](float a, float b) {
                        // Only a real jump between two measured neighbours can hold a streak. With
                        // neighbours at 2.0 and 3.0, diff 0.02 and minJump 0.1, a point at 2.5 is
                        // marked, while one at 2.01 belongs to the nearer surface and stays.
                        if (!(a > 0) || !(b > 0) || std::fabs(a - b) <= p.minJump)
                            return false;
                        return range > std::min(a, b) + diff && range < std::max(a, b) - diff;
                    };
                    // A missing neighbour at the border becomes 0, which `between` takes as not
                    // measured.
                    const float up = r > 0 ? cur[r - 1] : 0.0f, down = r + 1 < rows ? cur[r + 1] : 0.0f;
                    const float left = around[0] ? around[0][r] : 0.0f, right = around[2] ? around[2][r] : 0.0f;
                    mark = between(up, down) || between(left, right);
                    break;
                }
                case GreyDistortion: {
                    // Only dark points are judged. This also keeps the point out of the bright
                    // mean below, so the loop need not skip it.
                    if (greys.at(c, r) >= darkBelow)
                        break;
                    double bright = 0;
                    int n = 0;
                    for (int k = 0; k <= 2 * half; ++k)
                        if (const float *col = around[std::size_t(k)])
                            for (int rr = r0; rr <= r1; ++rr)
                                if (col[rr] > 0 && greys.at(c - half + k, rr) >= darkBelow) {
                                    bright += col[rr];
                                    ++n;
                                }
                    // Bright neighbours at 5.00 and 5.02 average 5.01; a dark point at 5.05 is
                    // 0.04 away and is marked with an allowed difference of 0.02. Without a bright
                    // neighbour there is nothing to compare with, and the point stays.
                    mark = n > 0 && std::fabs(bright / n - range) > p.maxRangeDifference;
                    break;
                }
                case Sky:
                    // Both conditions must hold: with 15 degrees and 60 metres, a point at 20
                    // degrees is marked at 80 metres but kept at 40, where it may be a roof or a
                    // tree.
                    mark = elevations[std::size_t(r)] > p.skyElevation && range > p.skyDistance;
                    break;
                case Outlier: {
                    double d = 0;
                    const bool any = meanDifference(around, r, range, d);
                    if (gathering) {
                        // Points without neighbours have no value to add to the statistics. The
                        // second walk marks them outright.
                        if (any) {
                            sum += d;
                            sumSq += d * d;
                            ++count;
                        }
                    } else {
                        mark = !any || d > limit;
                    }
                    break;
                }
                default: break;
                }
                if (mark)
                    out.add(c, r);
            }
            // The second walk continues the count of the first: with 100 columns its first column
            // reports 101 of 200.
            const int done = walk * total + c - span.firstCol + 1;
            if (!report(progress, done, walks * total))
                return false;
        }
        if (gathering && count > 0) {
            const double mean = sum / double(count);
            // Rounding can make the variance slightly negative when all values are nearly equal,
            // and the square root would then be NaN. For values 0.01 and 0.03 the mean is 0.02 and
            // the deviation 0.01, so a factor of 2 sets the limit to 0.04.
            const double deviation = std::sqrt(std::max(sumSq / double(count) - mean * mean, 0.0));
            limit = mean + p.outlierFactor * deviation;
        }
    }
    return true;
}

namespace {

// `out` becomes a copy of `points`: every field, the line records, the
// scan's angles and parameters.
void copyPoints(const PointSet &points, PointSet &out)
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    // Allocated with the same fields and size, so that each column array found in `points` has its
    // counterpart to copy into. Negative sizes are cut to 0 before they turn into huge unsigned
    // ones.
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
    // columnElevations falls back on the row angles when there are no coordinates, so a copy
    // without them could not be filtered for sky.
    out.rowStartAngle = points.rowStartAngle;
    out.rowEndAngle = points.rowEndAngle;
    out.colStartAngle = points.colStartAngle;
    out.colEndAngle = points.colEndAngle;
    out.params = points.params;
    out.validateData(true);
}

} // namespace

bool ScanPointFilter::extract(const PointSet &points, PointSet &out, const PtSelectionBase &region,
                              const Progress &progress, std::size_t *kept)
{
    copyPoints(points, out);
    const int cols = points.sizeCols(), rows = points.sizeRows();
    std::vector<std::uint8_t> measured(std::size_t(std::max(rows, 0)));
    std::size_t count = 0;
    // Set before the walk, so a cancelled run reports 0 and not a partial count.
    if (kept)
        *kept = 0;
    for (int c = 0; c < cols; ++c) {
        const auto col = std::uint32_t(c);
        out.measuredRows(c, measured.data());
        float *xyz = out.xyz(col);
        std::int32_t *dist = out.distance(col);
        std::uint16_t *grey = out.intensity(col);
        std::uint8_t *rgb = out.color(col);
        std::uint32_t inColumn = 0;
        for (int r = 0; r < rows; ++r) {
            // Cells inside keep their copied values. The flag itself is added, so the count is of
            // measured points inside the region, not of its cells.
            if (region.isInside(c, r)) {
                inColumn += measured[std::size_t(r)];
                continue;
            }
            // An empty cell, as the scanner leaves one without a return.
            if (xyz)
                std::fill_n(xyz + 3 * r, 3, 0.0f);
            if (dist)
                dist[r] = 0;
            if (grey)
                grey[r] = 0;
            if (rgb)
                std::fill_n(rgb + 3 * r, 3, std::uint8_t(0));
        }
        count += inColumn; // the line records stay: their rows are the grid's
        if (!report(progress, c + 1, cols))
            return false;
    }
    if (kept)
        *kept = count;
    return true;
}

// `out` must be another object than `points`: the window goes on reading original ranges while
// results are written to the copy, so a smoothed value never feeds into the next mean. Without
// ranges the copy is left as it is and the answer is true.
bool ScanPointFilter::smooth(const Params &params, const PointSet &points, PointSet &out,
                             const PtSelectionBase *region, const Progress &progress, std::size_t *moved)
{
    const Params p = sane(params);
    const int rows = points.sizeRows();
    copyPoints(points, out);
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
            // Relies on sane having kept the allowed difference at 0 or above; the point's own
            // difference of 0 then passes, and `used` is at least 1.
            const double smoothed = sum / used; // the point itself always counts
            // Points that would move by next to nothing keep their exact values and are not
            // counted as moved.
            if (std::fabs(smoothed - range) < 1e-7)
                continue;
            if (xyz) {
                // Scaling all three coordinates moves the point along its ray and keeps its
                // direction: (3, 4, 0) at range 5, smoothed to 5.01, has factor 1.002 and becomes
                // (3.006, 4.008, 0).
                const float f = float(smoothed / range);
                for (int i = 0; i < 3; ++i)
                    xyz[3 * r + i] *= f;
            }
            // Changed together with the coordinates so that both describe the same point. At least
            // 1 unit is kept, because a distance of 0 would turn the point into an empty cell.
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
