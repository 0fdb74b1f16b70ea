#pragma once
// 2-D objects: workspace objects drawn over the pictures of the scan views
// (marks and text labels). An object has one position (attribute 4, a point
// in its own frame; its parents' placements take it to the workspace); a
// scan view shows it at the pixel of the scan that looks at that point.
//
// ObjectDraw2dInfo is what drawing and hit tests in one view need. The
// visitors collect the 2-D objects of a tree that one view shows and that a
// point hits (Hit2dVisitor) or that a selection list holds (Sel2dVisitor);
// drawObjects2d draws them. All of it under the model lock.
#include <zylib/model/Object.h>
#include <zylib/model/Visitors.h>

#include <QRect>
#include <QTransform>

#include <array>
#include <optional>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class PtSetObject;
class SelectionList;

// A view's drawing of its 2-D objects: the painter (null for hit tests),
// the scan whose picture is shown, the zoom (window pixels per image pixel),
// image to window coordinates, and the image rectangle being drawn (empty:
// the whole picture).
struct ObjectDraw2dInfo {
    ObjectDraw2dInfo(const PtSetObject *scan, double zoom, const QTransform &imageToWindow = QTransform(),
                     QPainter *painter = nullptr, const QRect &imageRect = QRect())
        : painter(painter), scan(scan), zoom(zoom), imageToWindow(imageToWindow), imageRect(imageRect)
    {
    }
    QPainter *painter;
    const PtSetObject *scan;
    double zoom;
    QTransform imageToWindow;
    QRect imageRect;
};

class Object2d : public Object {
    ZYLIB_CLASS(Object2d)
public:
    enum AttrNumber2d { AttrPosition = 4 };
    Object2d();

    // Attribute 4; (0, 0, 0) when absent.
    Vec3d<double> getPosition() const;
    void setPosition(const Vec3d<double> &p);

    // Where a scan view draws the object: the pixel (column, row, 0) and
    // two rectangles in image pixels bounding the mark and the label
    // (right and bottom outside; the label empty for plain marks). The label
    // keeps its size in window pixels, so it depends on the zoom.
    struct Placement {
        std::array<int, 3> pixel{};
        QRect body;
        QRect label;
        QRect bounds() const { return body.united(label); }
    };
    // Null when the scan has no point set; `pixel` is pixelOutOfRange when
    // the scan does not look at the object's position.
    std::optional<Placement> get2dPlacement(const PtSetObject &scan, double zoom = 1.0) const;
    static std::array<int, 3> pixelOutOfRange(const PtSetObject &scan);
    static bool isPlaced(const std::optional<Placement> &p, const PtSetObject &scan)
    {
        return p && p->pixel != pixelOutOfRange(scan);
    }

    // Puts the object where the scan looks at an image pixel: at the scan's
    // point there, else in the pixel's direction at the distance the object
    // has from the scanner now (1 m when none). False, unchanged, for a pixel
    // outside the scan or placements that cannot be undone.
    bool placeAtPixel(const PtSetObject &scan, QPoint pixel);

    // Draws the object at its placement (info.painter is set).
    virtual void draw2d(const ObjectDraw2dInfo &info, const Placement &placement) const;

protected:
    // Label text (none for a plain mark).
    virtual QString labelText() const { return QString(); }
};

// A text label at a point: its text is its name.
class Text2d : public Object2d {
    ZYLIB_CLASS(Text2d)
public:
    Text2d() = default;
    explicit Text2d(const String &text) { setName(text); }

protected:
    QString labelText() const override { return getName().toQString(); }
};

// The 2-D objects shown in a view that contain an image point (in the
// mark or the label), in walk order.
class Hit2dVisitor : public Draw2dVisitor {
public:
    Hit2dVisitor(QPoint imagePoint, const ObjectDraw2dInfo &info);
};

// The objects of `selection` that are 2-D objects shown in the view.
class Sel2dVisitor : public Draw2dVisitor {
public:
    Sel2dVisitor(const SelectionList &selection, const ObjectDraw2dInfo &info);
};

// Draws the 2-D objects under `root` that the view shows and that meet
// info.imageRect; answers how many were drawn.
int drawObjects2d(Object &root, const ObjectDraw2dInfo &info);

} // namespace Zyv4m8p0i23502t0
