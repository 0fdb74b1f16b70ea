/*
 * Converts raw-line points to pixel positions for an index plot and for a polar plot of one mirror
 * turn, and turns a canvas position back into a point index. The polar side takes its angles from
 * a table of half a turn that both halves of the line share. The hit test inverts the drawing
 * formulas, so a change to one needs the matching change in the other. Small helpers turn wheel
 * movement into zoom or sample width and limit how often a line is taken.
 */
#include "PlugViewGeometry.h"

#include <zylib/scan/ScanRecords.h>

#include <algorithm>
#include <numbers>

namespace Zyv4m8p0i23502t0 {

PlugViewScan::PlugViewScan(std::uint32_t points, const ScanViewDef *viewDef) : m_points(points)
{
    const std::uint32_t h = points / 2;
    // Keeps at least one row, so that angle() has a valid clamp range even for 0 or 1 points.
    m_rows.resize(std::max<std::uint32_t>(h, 1));
    double first = std::numbers::pi / 2, last = -std::numbers::pi / 2;
    // Equal end angles would give a zero step and put every row at one angle, so the default half
    // turn stays in force.
    if (viewDef && viewDef->rowStartAngle != viewDef->rowEndAngle) {
        first = viewDef->rowStartAngle;
        last = viewDef->rowEndAngle;
    }
    const double step = (last - first) / double(std::max<std::uint32_t>(h, 1));
    for (size_t row = 0; row < m_rows.size(); ++row)
        m_rows[row] = first + double(row + 1) * step;
}

double PlugViewScan::angle(int row, int) const
{
    // The middle point asks for row -1: never read outside the table.
    const int r = std::clamp(row, 0, int(m_rows.size()) - 1);
    return m_rows[size_t(r)];
}

// The first half reads the table backwards and the second mirrors it about pi: with 8 points and
// no view definition, point 0 lies at -pi/2, point 3 at pi/4 and point 7 at 5 pi/4.
double PlugViewScan::theta(long long i) const
{
    const long long h = m_points / 2;
    if (i < h)
        return angle(int(h - i - 1), 0);
    return std::numbers::pi - angle(int(i - h - 1), 1);
}

QPoint PlotGeometry::polar(double theta, double v) const
{
    const double f = polarFactor();
    return QPoint(int(roundHalfAway(f * (radius - std::cos(theta) * v))),
                  int(roundHalfAway(f * (radius - std::sin(theta) * v))));
}

int PlotGeometry::discRadius() const
{
    return std::max(7, int(roundHalfAway(zoom * polarScale * 0.05)));
}

long long PlotGeometry::indexAtPoint(QPoint canvas, bool intersect, std::uint32_t points,
                                     const PlugViewScan *scan) const
{
    const double X = canvas.x(), Y = canvas.y();
    // Inverts x() without clamping: at zoom 1 and scale 0.1, X = 30 gives 300 - 250 = 50, and the
    // margins give indices outside the line.
    if (!intersect)
        return (long long)roundHalfAway(X / zoom / indexScale - HorizontalMargin / 2);
    const double l = X / polarScale / zoom - radius;
    const double g = Y / polarScale / zoom - radius;
    const long long n = points, h = n / 2;
    const double turn = 2 * std::numbers::pi;
    if (l < 0) {
        const double theta = g == 0 ? 0.0 : std::atan(g / l);
        if (!scan)
            return (long long)roundHalfAway((theta + std::numbers::pi / 2) * double(n) / turn);
        for (long long k = 0; k < h; ++k)
            if (scan->angle(int(h - 1 - k), 0) > theta)
                return k;
        return 0;
    }
    // l can be 0 in this branch, and 0 / 0 would not be a number, hence the separate case for g.
    const double theta = g == 0 ? 0.0 : -std::atan(g / l);
    if (!scan)
        return n - (long long)roundHalfAway((theta + std::numbers::pi / 2) * double(n) / turn);
    for (long long k = h; k < n; ++k)
        if (scan->angle(int(k - h - 1), 1) < theta)
            return k;
    return 0;
}

QSize PlotGeometry::scrollSize(bool intersect, std::uint32_t points) const
{
    const double p = zoomPercent;
    if (intersect) {
        const int side = int(roundHalfAway(p * radius * polarScale * 0.02));
        return QSize(side, side);
    }
    return QSize(int(roundHalfAway((HorizontalMargin + double(points)) * indexScale * p * 0.01)),
                 int(roundHalfAway((VerticalMargin + height) * distanceScale * indexScale * p * 0.01)));
}

double PlotGeometry::zoomFactorOf(int percent)
{
    const double f = percent * 0.01;
    if (f <= 0.1)
        return 0.1;
    if (f >= 200)
        return 200;
    return f;
}

void PlotGeometry::setZoom(double v)
{
    zoomPercent = int(roundHalfAway(v * 100));
    zoom = zoomFactorOf(zoomPercent);
}

double wheelZoom(double current, int delta, double step)
{
    // Counts whole notches: a delta of 60 leaves the zoom as it is, while -60 still zooms in by
    // one step.
    const int n = std::abs(delta) / 120;
    if (delta > 0)
        return current / std::pow(step, n);
    return current * std::pow(step, std::max(n, 1));
}

int wheelSampleWidth(int width, int delta, bool ctrl)
{
    const int step = ctrl ? 100 : 1;
    return delta < 0 ? width + step : std::max(0, width - step);
}

bool LineThrottle::take(Clock::time_point now)
{
    // A refused line leaves m_last alone, so lines at 0, 600 and 1100 ms yield the first and the
    // third.
    if (m_last && now - *m_last < Interval)
        return false;
    m_last = now;
    return true;
}

} // namespace Zyv4m8p0i23502t0
