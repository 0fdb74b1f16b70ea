/*
 * Turns a window position into an image pixel, the pixel into a scan point in workspace
 * coordinates, and draws the numbered mark of a pick. pickScanPoint does the reading: under the
 * point set's lock it tests the bounds, rejects cells without a measurement, then applies the
 * combined transformation and converts the lengths. The other functions work on their arguments
 * alone, and nothing is kept between calls.
 */
#include "SendToHarvoPick.h"

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

QPoint pickWindowToImage(const QPointF &window, const QPointF &scroll, double zoom)
{
    // Written as a negated comparison so that NaN fails as well; the result (-1, -1) is outside
    // any image, so pickInBounds turns it down.
    if (!(zoom > 0) || !std::isfinite(zoom))
        return {-1, -1};
    auto cell = [zoom](double v) {
        // Floor keeps positions just left of the image negative: at zoom 2, v = -1 gives -0.5 and
        // cell -1, where a plain cast would give pixel 0. The limits come before the cast because
        // converting a double beyond the int range is undefined.
        const double c = std::floor(v / zoom);
        return c < -1e9 ? -1 : c > 1e9 ? int(1e9) : int(c);
    };
    return {cell(window.x() + scroll.x()), cell(window.y() + scroll.y())};
}

bool pickInBounds(const QPoint &pixel, int cols, int rows)
{
    return pixel.x() >= 0 && pixel.x() < cols && pixel.y() >= 0 && pixel.y() < rows;
}

bool isMeasuredPoint(const Vec3d<float> &p)
{
    return !(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
}

Mat4d<double> pickGlobalTrafo(const Mat4d<double> &scanTrafo, const Mat4d<double> &parentsTrafo)
{
    Mat4d<double> r;
    Mat4d<double>::multiply(r, scanTrafo, parentsTrafo);
    return r;
}

Vec3d<double> pickTransform(const Mat4d<double> &r, const Vec3d<double> &p)
{
    double q[3];
    for (int j = 0; j < 3; ++j)
        q[j] = r.at(3, j) + p.x * r.at(0, j) + p.y * r.at(1, j) + p.z * r.at(2, j);
    return {q[0], q[1], q[2]};
}

PickResult pickScanPoint(const PtSetObject &scan, const QPoint &pixel, const LengthConverterOnUsage &lengths)
{
    PickResult result;
    PointSet *points = scan.getPointSet();
    if (!points || !points->isAvailableToThread())
        return result;
    // The lock is held until the function returns, so sizes and point are read under the same
    // lock. Each return up to here leaves the outcome at NoPoints.
    PtDataAccessLock lock(points, PtDataAccessLock::TryOnce, 0.0);
    if (!lock.isLocked())
        return result; // being written (recording): no pick now
    if (!pickInBounds(pixel, points->sizeCols(), points->sizeRows())) {
        result.outcome = PickResult::OutOfBounds;
        return result;
    }
    const ScanPt sp = points->getScanPt(pixel.x(), pixel.y());
    if (!isMeasuredPoint({sp.x, sp.y, sp.z})) {
        result.outcome = PickResult::NoMeasurement;
        return result;
    }
    const Object *parent = scan.getParent();
    const Mat4d<double> parents = parent ? parent->calcTrafoToRoot() : Mat4d<double>::identity();
    const Mat4d<double> r = pickGlobalTrafo(scan.getTrafoOut(), parents);
    // The float coordinates are widened first, so that a large translation does not cost digits.
    const Vec3d<double> q = pickTransform(r, {double(sp.x), double(sp.y), double(sp.z)});
    result.outcome = PickResult::Picked;
    result.point = {lengths.convert(q.x, kPickDigits), lengths.convert(q.y, kPickDigits),
                    lengths.convert(q.z, kPickDigits)};
    return result;
}

PickMarkGeometry pickMarkGeometry(int index, int col, int row, double zoom)
{
    auto rnd = [](double v) {
        const double r = roundHalfAway(v);
        return r < -1e9 ? int(-1e9) : r > 1e9 ? int(1e9) : int(r);
    };
    PickMarkGeometry g;
    g.left = rnd(col * zoom);
    g.top = rnd(row * zoom);
    // The far edge is the rounded start of the next pixel, not left plus a width, so neighbours
    // meet without gaps: at zoom 1.4, column 1 spans 1 to 3 and column 2 starts at 3.
    g.right = rnd((col + 1.0) * zoom);
    g.bottom = rnd((row + 1.0) * zoom);
    g.label = QStringLiteral("[%1]").arg(index + 1);
    g.labelTopLeft = QPoint(g.right + 5, g.bottom);
    return g;
}

namespace {
// A one-unit frame on the inside of (left, top, right, bottom).
void frameRect(QPainter &p, int left, int top, int right, int bottom, const QColor &c)
{
    const int w = right - left, h = bottom - top;
    // Happens when zoomed far out: at zoom 0.25, column 0 runs from 0 to 0 and has no inner frame,
    // while the outer one is still 4 units wide.
    if (w <= 0 || h <= 0)
        return;
    p.fillRect(left, top, w, 1, c);
    p.fillRect(left, bottom - 1, w, 1, c);
    p.fillRect(left, top, 1, h, c);
    p.fillRect(right - 1, top, 1, h, c);
}
} // namespace

void drawPickMark(QPainter &painter, int index, int col, int row, double zoom)
{
    const PickMarkGeometry g = pickMarkGeometry(index, col, row, zoom);
    const QColor magenta = QColor::fromRgb(QRgb(kPickMarkColor));
    painter.save();
    frameRect(painter, g.left, g.top, g.right, g.bottom, magenta);
    frameRect(painter, g.left - 2, g.top - 2, g.right + 2, g.bottom + 2, magenta);
    painter.setPen(magenta);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Only the size is taken from this rectangle; the position comes from the mark's geometry.
    const QRect measured = QFontMetrics(painter.font()).boundingRect(g.label);
    painter.drawText(QRect(g.labelTopLeft, measured.size()), Qt::AlignLeft | Qt::AlignTop, g.label);
    painter.restore();
}

} // namespace Zyv4m8p0i23502t0
