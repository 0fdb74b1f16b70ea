#pragma once
// The arithmetic of a pick in a 2-D scan view, free of any view: window
// point to image pixel, the bounds and measurement tests, the scan point in
// workspace coordinates and CAD units, and the mark drawn over a picked
// pixel.
#include <zylib/algo/LengthConverterOnUsage.h>

#include <zybase/MathHelpers.h>

#include <QPoint>
#include <QPointF>
#include <QString>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class PtSetObject;

// The pixel under a window point of a view showing the image scrolled by
// `scroll` (image pixels times zoom) at `zoom` view units per pixel.
// Points left of or above the image give negative pixels.
QPoint pickWindowToImage(const QPointF &window, const QPointF &scroll, double zoom);
bool pickInBounds(const QPoint &pixel, int cols, int rows);
// A grid cell without a measurement holds (0, 0, 0).
bool isMeasuredPoint(const Vec3d<float> &p);
// R = T * M: the scan's own transformation, then its parents' (row vectors).
Mat4d<double> pickGlobalTrafo(const Mat4d<double> &scanTrafo, const Mat4d<double> &parentsTrafo);
// q[j] = R[3][j] + x R[0][j] + y R[1][j] + z R[2][j].
Vec3d<double> pickTransform(const Mat4d<double> &r, const Vec3d<double> &p);

// Decimals of the coordinates sent to CAD.
inline constexpr int kPickDigits = 6;

struct PickResult {
    enum Outcome { NoPoints, OutOfBounds, NoMeasurement, Picked } outcome = NoPoints;
    Vec3d<double> point; // in workspace coordinates, converted, when Picked
};
// The scan point at a pixel of a scan object, in workspace coordinates,
// converted by `lengths` with kPickDigits decimals. The caller holds the
// model lock; the point data is read under its own read lock.
PickResult pickScanPoint(const PtSetObject &scan, const QPoint &pixel, const LengthConverterOnUsage &lengths);

// The mark of the `index`-th pick (from 0) at a pixel, in view units.
// Rectangles are left, top, right, bottom with right and bottom outside.
struct PickMarkGeometry {
    int left = 0, top = 0, right = 0, bottom = 0; // the pixel's frame
    QString label;                                 // "[1]" for index 0
    QPoint labelTopLeft;                           // (right + 5, bottom)
};
PickMarkGeometry pickMarkGeometry(int index, int col, int row, double zoom);
inline constexpr unsigned kPickMarkColor = 0xFF00FF; // magenta
// Draws the mark: a one-unit frame around the pixel, another 2 units
// further out, and the label to the lower right; restores the painter.
void drawPickMark(QPainter &painter, int index, int col, int row, double zoom);

} // namespace Zyv4m8p0i23502t0
