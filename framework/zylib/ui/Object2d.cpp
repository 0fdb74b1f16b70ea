/*
 * Projects an object's workspace position into the picture of a scan and turns a picture pixel
 * back into a position. get2dPlacement does the projection; hit tests, selection tests and
 * drawObjects2d start from its result and check it with isPlaced before using it. Its rectangles
 * are in image pixels and shrink as the zoom grows, while draw2d paints in window pixels.
 * placeAtPixel goes the other way and ends in setPosition, so the next get2dPlacement sees the new
 * place.
 */
#include "Object2d.h"

#include <zylib/model/GatherTrafo.h>
#include <zylib/model/SelectionList.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/storage/PtSetObject.h>

#include <QPainter>

#include <climits>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Object2d, Object, u"Object2d")
ZY_IMPLEMENT_CLASS(Text2d, Object2d, u"Text2d")

namespace {

// Half the size of a mark, in window pixels.
constexpr int MarkRadius = 4;
// The label's text size and the width of a character, in window pixels
// (a fixed estimate, so placements do not depend on installed fonts).
constexpr int LabelHeight = 14;
constexpr int LabelCharWidth = 8;

} // namespace

Object2d::Object2d()
{
    define<Vec3Attr>(AttrPosition, String(u"Position"));
}

Vec3d<double> Object2d::getPosition() const
{
    const auto *a = attr<Vec3Attr>(AttrPosition);
    return a ? a->getValue() : Vec3d<double>();
}

void Object2d::setPosition(const Vec3d<double> &p)
{
    // Without the attribute nothing is stored, and getPosition goes on answering the origin.
    if (auto *a = attr<Vec3Attr>(AttrPosition))
        a->setValue(p);
}

std::array<int, 3> Object2d::pixelOutOfRange(const PtSetObject &)
{
    // A placed pixel has 0 as its third number, so it cannot equal this triple whatever its column
    // and row are.
    return {INT_MIN, INT_MIN, INT_MIN};
}

std::optional<Object2d::Placement> Object2d::get2dPlacement(const PtSetObject &scan, double zoom) const
{
    const PointSet *points = scan.getPointSet();
    if (!points)
        return std::nullopt;
    Placement p;
    // Set first, so each later early return means "not looked at"; nullopt is left for a scan
    // without a point set.
    p.pixel = pixelOutOfRange(scan);
    // The position in the workspace, then in the scan's own frame.
    const Vec3d<double> world = transformPoint(calcTrafoToRoot(), getPosition());
    Mat4d<double> toScan = scan.calcTrafoToRoot();
    try {
        toScan.invert();
    } catch (const std::exception &) {
        return p; // a scan placement that cannot be undone looks nowhere
    }
    const Vec3d<double> local = transformPoint(toScan, world);
    const Polar3d<double> dir = ScanPolar3dGen<double>::makePolar3d(local.x, local.y, local.z);
    double col = 0, row = 0;
    if (!points->imagePosition(dir, col, row))
        return p;
    // Rounds to the nearest cell, below zero too: 2.5 gives 3 and -0.6 gives -1, where a cast
    // without floor would give 0.
    const int x = int(std::floor(col + 0.5)), y = int(std::floor(row + 0.5));
    p.pixel = {x, y, 0};
    // Marks and labels keep their window size: image pixels shrink with the zoom.
    const double z = zoom > 0 && std::isfinite(zoom) ? zoom : 1.0;
    // Rounded up and at least 1, so the mark keeps an area to hit at high zoom: zoom 1 gives 4,
    // zoom 3 gives 2, zoom 16 gives 1.
    const int r = std::max(1, int(std::ceil(MarkRadius / z)));
    // A QRect made from two corners includes both, so the square is 2r + 1 pixels wide, 9 at zoom
    // 1.
    p.body = QRect(QPoint(x - r, y - r), QPoint(x + r, y + r));
    const QString text = labelText();
    if (!text.isEmpty()) {
        const int w = std::max(1, int(std::ceil(LabelCharWidth * text.size() / z)));
        const int h = std::max(1, int(std::ceil(LabelHeight / z)));
        // Starts one column right of the mark, so the two do not overlap. Five characters at zoom
        // 2 give r = 2 and a box of 20 by 7 at x + 3, y - 3.
        p.label = QRect(x + r + 1, y - h / 2, w, h);
    }
    return p;
}

bool Object2d::placeAtPixel(const PtSetObject &scan, QPoint pixel)
{
    const PointSet *points = scan.getPointSet();
    const int col = pixel.x(), row = pixel.y();
    if (!points || col < 0 || row < 0 || col >= points->sizeCols() || row >= points->sizeRows())
        return false;
    // Both inverses are made before anything changes, so a failure leaves the position as it was.
    Mat4d<double> toScan = scan.calcTrafoToRoot(), toObject = calcTrafoToRoot();
    try {
        toScan.invert();
        toObject.invert();
    } catch (const std::exception &) {
        return false;
    }
    // The matrices above were inverted in place, so the forward placements are fetched again.
    const Mat4d<double> scanToRoot = scan.calcTrafoToRoot(), objectToRoot = calcTrafoToRoot();
    Vec3d<double> local;
    if (points->isPoint(col, row)) {
        const ScanPt p = points->getScanPt(col, row);
        local = Vec3d<double>(p.x, p.y, p.z);
    } else {
        // With no point at this pixel only the direction is known; the distance comes from the
        // present position in the scan's frame, so (3, 4, 0) gives 5.
        const Vec3d<double> now = transformPoint(toScan, transformPoint(objectToRoot, getPosition()));
        Polar3d<double> dir = points->nominalAngles(col, row);
        dir.r = std::sqrt(now.x * now.x + now.y * now.y + now.z * now.z);
        // The negated test also catches NaN, which a plain "r <= 0" would let through.
        if (!(dir.r > 0) || !std::isfinite(dir.r))
            dir.r = 1.0;
        local = ScanPolar3dGen<double>::makeCart3d(dir);
    }
    setPosition(transformPoint(toObject, transformPoint(scanToRoot, local)));
    return true;
}

void Object2d::draw2d(const ObjectDraw2dInfo &info, const Placement &placement) const
{
    QPainter *painter = info.painter;
    if (!painter)
        return;
    // The half pixel aims at the middle of the cell. Offsets are added after the mapping, so the
    // cross keeps its size at any zoom.
    const QPointF c = info.imageToWindow.map(QPointF(placement.pixel[0] + 0.5, placement.pixel[1] + 0.5));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(QColor(255, 255, 0), 1));
    painter->drawLine(c + QPointF(-MarkRadius, 0), c + QPointF(MarkRadius, 0));
    painter->drawLine(c + QPointF(0, -MarkRadius), c + QPointF(0, MarkRadius));
    const QString text = labelText();
    if (!text.isEmpty()) {
        QFont font = painter->font();
        font.setPixelSize(LabelHeight - 2);
        painter->setFont(font);
        painter->drawText(QRectF(c.x() + MarkRadius + 2, c.y() - LabelHeight / 2.0, LabelCharWidth * text.size() + 4,
                                 LabelHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter->restore();
}

Hit2dVisitor::Hit2dVisitor(QPoint imagePoint, const ObjectDraw2dInfo &info)
    : Draw2dVisitor([imagePoint, info](Object *obj) {
          // The point and info are captured by value because the test runs after the constructor
          // has returned; the scan that info points to must still exist then.
          const auto *o = dynamic_cast<const Object2d *>(obj);
          if (!o || !info.scan)
              return false;
          const std::optional<Object2d::Placement> p = o->get2dPlacement(*info.scan, info.zoom);
          return Object2d::isPlaced(p, *info.scan) &&
                 (p->body.contains(imagePoint) || p->label.contains(imagePoint));
      })
{
}

Sel2dVisitor::Sel2dVisitor(const SelectionList &selection, const ObjectDraw2dInfo &info)
    : Draw2dVisitor([&selection, info](Object *obj) {
          // The selection is captured by reference, so it must outlive the visitor.
          const auto *o = dynamic_cast<const Object2d *>(obj);
          return o && info.scan && selection.containsObject(obj) &&
                 Object2d::isPlaced(o->get2dPlacement(*info.scan, info.zoom), *info.scan);
      })
{
}

int drawObjects2d(Object &root, const ObjectDraw2dInfo &info)
{
    if (!info.painter || !info.scan)
        return 0;
    int drawn = 0;
    LambdaVisitor draw([&](Object *obj) {
        const auto *o = dynamic_cast<const Object2d *>(obj);
        if (!o)
            return int(VisitContinue);
        const std::optional<Object2d::Placement> p = o->get2dPlacement(*info.scan, info.zoom);
        // isPlaced comes first because p may be null. The bounds include the label, so an object
        // whose mark lies outside the rectangle is still drawn when its label reaches in.
        if (Object2d::isPlaced(p, *info.scan) && (info.imageRect.isEmpty() || p->bounds().intersects(info.imageRect))) {
            o->draw2d(info, *p);
            ++drawn;
        }
        return int(VisitContinue);
    });
    root.structureVisitor(draw, true);
    return drawn;
}

} // namespace Zyv4m8p0i23502t0
