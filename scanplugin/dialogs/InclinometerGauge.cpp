/*
 * Turns tilts and calibration points into whole-pixel shapes for a drawing area. horizontalBar and
 * verticalBar centre themselves on the square that levelCircle gives, so that one is computed
 * first, and one range for all three keeps the dot and the markers in step. calibrationView stands
 * alone and takes its scale from the points. Nothing is kept between calls.
 */
#include "InclinometerGauge.h"

#include <zybase/MathHelpers.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zyv4m8p0i23502t0::InclinometerGauge {

int R(double v) { return int(roundHalfAway(v)); }

double autoRange(double x, double y)
{
    // The larger tilt decides, whatever its sign, and a limit belongs to the wider range: x 0.4
    // with y -1.5 gives 3.5, while 1.49 still gives 2.5.
    if (std::abs(x) >= 1.5 || std::abs(y) >= 1.5)
        return 3.5;
    if (std::abs(x) >= 0.5 || std::abs(y) >= 0.5)
        return 2.5;
    return 1.5;
}

Circle levelCircle(const QRect &frame, double x, double y, double range)
{
    Circle c;
    const int s = std::min(frame.width(), frame.height());
    c.square = QRect(frame.left(), frame.top(), s, s);
    c.centre = QPoint(frame.left() + s / 2, frame.top() + s / 2);
    c.dotRadius = s / 20;
    const int r = c.dotRadius;
    // Radii of the ellipse that the dot's centre moves in. A side of 100 gives dotRadius 5, ey 44
    // and ex 46, so x = range shifts the dot 46 pixels to the right.
    const double ey = s / 2 - r - 1, ex = s / 2 - r + 1;
    double dy = range > 0 ? -(y / range) * ey : 0, dx = range > 0 ? (x / range) * ex : 0;
    // Testing ex and ey first keeps a tiny frame from dividing by zero. With side 100 and x = y =
    // range the sum is 2, so the dot is pulled back from (46, -44) to about (33, -30).
    if (ex > 0 && ey > 0 && (dx * dx) / (ex * ex) + (dy * dy) / (ey * ey) > 1) {
        const double a = std::atan2(dy, dx);
        dx = ex * std::cos(a);
        dy = ey * std::sin(a);
    }
    c.dot = QPoint(R(c.centre.x() + dx), R(c.centre.y() + dy));
    return c;
}

Bar horizontalBar(const QRect &frame, const QRect &circle, double x, double range)
{
    Bar b;
    const int half = circle.width() / 2, centre = circle.left() + circle.width() / 2;
    // QRect built from two points includes both corners, so right - left is 2 * half, one less
    // than QRect::width(). A circle 140 wide gives step 10: long ticks at 20, 40 and 60 from x0,
    // short ones at 10, 30 and 50.
    b.rect = QRect(QPoint(centre - half, frame.top()), QPoint(centre + half, frame.bottom()));
    const int left = b.rect.left(), top = b.rect.top(), bottom = b.rect.bottom();
    const int width = b.rect.right() - left, height = bottom - top;
    const double step = width / 14.0;
    const int d = R(step), x0 = left + width / 2;
    for (int i = 1; i <= 3; ++i) {
        const int e = R(2 * i * step);
        b.longTicks.push_back(QLine(x0 - e, top, x0 - e, bottom - height / 5));
        b.longTicks.push_back(QLine(x0 + e, top, x0 + e, bottom - height / 5));
        b.shortTicks.push_back(QLine(x0 - e + d, top, x0 - e + d, bottom - height / 2));
        b.shortTicks.push_back(QLine(x0 + e - d, top, x0 + e - d, bottom - height / 2));
    }
    // Half the width stands for the whole range: width 140 and range 1.5 put x 0.75 at x0 + 35.
    // Beyond the range the marker stops at the bar's end.
    double g = x0 + (range > 0 ? (width / range) * x * 0.5 : 0);
    if (x > range)
        g = x0 + width / 2;
    else if (x < -range)
        g = x0 - width / 2;
    b.marker << QPoint(R(g), bottom) << QPoint(R(g - step / 2), bottom + d) << QPoint(R(g - step / 2), bottom + d + height)
             << QPoint(R(g + step / 2), bottom + d + height) << QPoint(R(g + step / 2), bottom + d);
    b.zeroLine = QLine(x0, R(top - 0.3 * height), x0, R(bottom + 0.3 * height));
    return b;
}

Bar verticalBar(const QRect &frame, const QRect &circle, double y, double range)
{
    Bar b;
    const int half = circle.height() / 2, centre = circle.top() + circle.height() / 2;
    b.rect = QRect(QPoint(frame.left(), centre - half), QPoint(frame.right(), centre + half));
    const int left = b.rect.left(), right = b.rect.right(), top = b.rect.top();
    const int width = right - left, height = b.rect.bottom() - top;
    const double step = height / 14.0;
    const int d = R(step), y0 = top + height / 2;
    for (int i = 1; i <= 3; ++i) {
        const int e = R(2 * i * step);
        b.longTicks.push_back(QLine(left, y0 - e, right - width / 5, y0 - e));
        b.longTicks.push_back(QLine(left, y0 + e, right - width / 5, y0 + e));
        b.shortTicks.push_back(QLine(left, y0 - e + d, right - width / 2, y0 - e + d));
        b.shortTicks.push_back(QLine(left, y0 + e - d, right - width / 2, y0 + e - d));
    }
    // Pixel rows grow downwards, so y is subtracted and a tilt above the range stops at the top
    // end.
    double g = y0 - (range > 0 ? (height / range) * y * 0.5 : 0);
    if (y > range)
        g = y0 - height / 2;
    else if (y < -range)
        g = y0 + height / 2;
    b.marker << QPoint(left, R(g)) << QPoint(left - d, R(g - step / 2)) << QPoint(left - d - width, R(g - step / 2))
             << QPoint(left - d - width, R(g + step / 2)) << QPoint(left - d, R(g + step / 2));
    b.zeroLine = QLine(R(left - 0.3 * width), y0, R(right + 0.3 * width), y0);
    return b;
}

CalibrationView calibrationView(const QRect &frame, const std::vector<QPointF> &points, double radius)
{
    CalibrationView v;
    const int s = std::min(frame.width(), frame.height());
    v.pointRadius = s / 30;
    v.radius = radius;
    double rmax2 = 0, rmin2 = std::numeric_limits<double>::infinity();
    for (const QPointF &p : points) {
        const double r2 = p.x() * p.x() + p.y() * p.y();
        rmax2 = std::max(rmax2, r2);
        rmin2 = std::min(rmin2, r2);
    }
    // No points, or all at the origin (nothing to scale by): the default circle.
    if (points.empty() || !(rmax2 > 0)) {
        v.circle = QRect(frame.left(), frame.top(), s, s);
        v.scale = 1;
        for (const QPointF &p : points)
            v.points.push_back(QPoint(R(p.x() + frame.left() + s / 2), R(frame.top() + s / 2 - p.y())));
        return v;
    }
    if (v.radius == 0)
        v.radius = (std::sqrt(rmin2) + std::sqrt(rmax2)) * 0.5;
    // The farthest point lands half a side from the centre. Distances 3 and 5 in a side of 100
    // give scale 10 and, when the radius passed is 0, radius 4 and e 40.
    v.scale = s / (2 * std::sqrt(rmax2));
    const int e = R(v.scale * v.radius);
    const int cx = frame.left() + s / 2, cy = frame.top() + s / 2;
    v.circle = QRect(cx - e, cy - e, 2 * e, 2 * e);
    for (const QPointF &p : points)
        v.points.push_back(QPoint(R(p.x() * v.scale + cx), R(cy - p.y() * v.scale)));
    return v;
}

} // namespace Zyv4m8p0i23502t0::InclinometerGauge
