#pragma once
// The geometry of the inclinometer pages: the automatic angle range, the
// level circle's dot, the bars' markers and ticks, and the calibration
// circle's scale. Pure functions of the drawing areas and values, so the
// pages paint what these give and tests check them apart from any painting.
#include <QLine>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QRect>

#include <vector>

namespace Zyv4m8p0i23502t0::InclinometerGauge {

// Halves away from zero.
int R(double v);

// The range the "automatic" choice takes for the tilts (degrees).
double autoRange(double x, double y);

struct Circle {
    QRect square;     // the circle's square (s x s at the frame's top left)
    QPoint centre;
    int dotRadius = 0; // r = s / 20
    QPoint dot;        // where the dot is drawn
};
// The level circle in `frame` for tilts x, y and the range: the dot at
// (x / range, -y / range) of the ellipse's radii, moved onto the ellipse when
// it would lie outside.
Circle levelCircle(const QRect &frame, double x, double y, double range);

struct Bar {
    QRect rect;                          // the bar, centred on the circle
    std::vector<QLine> longTicks, shortTicks;
    QPolygon marker;                     // the arrow at the tilt
    QLine zeroLine;
};
// The horizontal bar (X tilt, positive to the right) under the circle.
Bar horizontalBar(const QRect &frame, const QRect &circle, double x, double range);
// The vertical bar (Y tilt, positive upwards) beside the circle.
Bar verticalBar(const QRect &frame, const QRect &circle, double y, double range);

struct CalibrationView {
    QRect circle;          // the calibration circle's square
    double scale = 1;      // pixels per unit of the points
    double radius = 0;     // the circle's radius in point units (may be derived)
    int pointRadius = 0;   // a = s / 30
    std::vector<QPoint> points;
};
// The calibration circle in `frame` for the points and radius: without
// points, or with all points at the origin, the circle fills the frame's
// square; a radius of 0 becomes the mean of the nearest and farthest
// point's distance.
CalibrationView calibrationView(const QRect &frame, const std::vector<QPointF> &points, double radius);

} // namespace Zyv4m8p0i23502t0::InclinometerGauge
