#pragma once
// The raw-data viewer's geometry, apart from any window: where the index
// plot puts point i and a value of v metres, where the polar plot puts a
// point of one mirror turn, which point lies under a window position, the
// scroll sizes, the zoom steps of the wheel and the one-line-a-second
// intake throttle.
#include <zybase/MathHelpers.h>

#include <QPoint>
#include <QSize>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct ScanViewDef;

// The mirror angles of one raw line of N points: half 0 holds the first
// N / 2 points (in reverse), half 1 the rest. A row outside the table (the
// middle point asks for row -1) reads its nearest row.
class PlugViewScan {
public:
    // Rows run from `firstAngle` down by one step per row; without a view
    // definition a turn spreads evenly over the points.
    explicit PlugViewScan(std::uint32_t points, const ScanViewDef *viewDef = nullptr);
    std::uint32_t points() const { return m_points; }
    int rows() const { return int(m_rows.size()); }
    // Radians.
    double angle(int row, int half) const;
    // The angle point i is drawn at.
    double theta(long long i) const;

private:
    std::uint32_t m_points;
    std::vector<double> m_rows;
};

struct PlotGeometry {
    static constexpr int HorizontalMargin = 500, VerticalMargin = 26;
    double zoom = 1.0;       // zoom factor
    int zoomPercent = 100;   // the same as an integer percentage
    double polarScale = 10.0; // s: pixels per metre of the polar plot
    double radius = 80.0;     // R: metres
    double indexScale = 0.1;  // u: pixels per point
    double distanceScale = 20.0; // w
    int height = 80;          // H: metres the index plot shows
    int indexWidth = 0;       // points the index grid spans

    // Index plot.
    int x(long long i) const { return int(roundHalfAway((HorizontalMargin / 2 + i) * zoom * indexScale)); }
    int y(double v) const
    {
        return int(roundHalfAway((height - v + VerticalMargin / 2) * distanceScale * zoom * indexScale));
    }
    // Polar plot: a value of v metres at angle theta.
    QPoint polar(double theta, double v) const;
    double polarFactor() const { return polarScale * zoom; }
    int polarCentre() const { return int(roundHalfAway(zoom * radius * polarScale)); }
    int discRadius() const;

    // The point under the canvas position (window point plus scroll
    // position); `scan` null uses the even spread of a turn.
    long long indexAtPoint(QPoint canvas, bool intersect, std::uint32_t points, const PlugViewScan *scan) const;
    // Canvas size at the zoom percentage.
    QSize scrollSize(bool intersect, std::uint32_t points) const;

    // The zoom factor of a percentage: 0.1 when not above 0.1, 200 at or
    // above 200.
    static double zoomFactorOf(int percent);
    // Sets the zoom to v (percentage rounded, factor clamped).
    void setZoom(double v);
};

// The wheel: the zoom factor after `delta` (positive away from the user
// zooms out by step^n, n = |delta| / 120; otherwise in by at least one step).
double wheelZoom(double current, int delta, double step);
// Shift-wheel: the sample width after `delta` (towards the user widens by 1,
// with Ctrl by 100; never below 0).
int wheelSampleWidth(int width, int delta, bool ctrl);

// At most one line a second: the first line is taken, then one whose time
// is at least 1000 ms after the last taken (a monotonic clock).
class LineThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Interval {1000};
    bool take(Clock::time_point now);
    void reset() { m_last.reset(); }

private:
    std::optional<Clock::time_point> m_last;
};

} // namespace Zyv4m8p0i23502t0
