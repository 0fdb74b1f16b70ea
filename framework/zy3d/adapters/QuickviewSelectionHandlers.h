#pragma once
// Selecting scan points in the scan quick view: a rectangle, circle or
// ellipse dragged, or a line or polygon clicked point by point, on the
// quick view becomes a selection of the shown scan's grid, handed to the
// workspace (AppInterface::select, which combines it by the selection mode
// and shows it in the scan's views). The shape's outline is taken to the
// grid through the view's sky sphere: each outline point becomes the grid
// cell whose point lies nearest its direction, so a shape reaching past the
// scan's border is clipped to it; a shape that meets no point of the scan
// (every outline point more than kHitAngle away) selects nothing.
//
// Drag shapes: press, drag, release. Line and polygon: each left click adds
// a point, a double click or Return ends the shape, Escape drops it.
#include <zy3d/EventHandler.h>
#include <zy3d/Math3d.h>
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/algo/SphereFit.h>

#include <QPointF>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
class MeasureObject;
class Object;
class Pipe;
class Plane;
class PtSelectionBase;
class ScanDataInterf;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;
class _3SkySphere;

class ZY3D_EXPORT Quickview3dSelectionLineHandler : public EventHandler {
public:
    explicit Quickview3dSelectionLineHandler(int id) : EventHandler(id) {}

    // A quick view: a 3-D viewer in the quick-view role (6).
    static bool staticIsViewerSupported(const Zy::BaseViewer *viewer);
    // The same for a state context's active viewer.
    static bool staticIsViewerSupported(const Zy::BaseNode *viewer);
    static bool staticIsViewerSupported(const OglViewer &viewer);
    bool isViewerSupported(const OglViewer &viewer) const override { return staticIsViewerSupported(viewer); }

    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    void draw(QPainter &p, OglViewer &viewer) override;
    void resetInput() override;

    // The selection a shape of window points makes on the viewer's shown
    // scan (null when there is no sphere with points, or the shape meets no
    // point). Exposed so the 2-D views' commands can reuse it.
    Zy::SmartPtr<Zy::PtSelectionBase> selectionOf(OglViewer &viewer, const std::vector<QPointF> &shape) const;

    // The largest angle (radians) between an outline direction and the
    // scan's nearest point for the shape to count as meeting the scan.
    static constexpr double kHitAngle = 0.05;

protected:
    // Drag shapes take two points (press and current), click shapes any.
    virtual bool isDragShape() const { return true; }
    // The shape's outline in window points, for drawing and mapping.
    virtual std::vector<QPointF> outline(const std::vector<QPointF> &shape) const = 0;
    // The selection made of the outline's grid points (x col, y row, at
    // cell centres) on the shown scan.
    virtual Zy::SmartPtr<Zy::PtSelectionBase> makeSelection(Zy::ScanDataInterf *data,
                                                            const std::vector<QPointF> &cells) const = 0;
    bool finish(OglViewer &viewer);
    // What a finished shape's selection does: the default hands it to the
    // workspace as its point selection.
    virtual bool takeSelection(OglViewer &viewer, const Zy::SmartPtr<Zy::PtSelectionBase> &selection);

    std::vector<QPointF> m_shape;
    bool m_active = false;
};

class ZY3D_EXPORT Quickview3dRectSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dRectSelectionHandler(int id = 40) : Quickview3dSelectionLineHandler(id) {}

protected:
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override;
    Zy::SmartPtr<Zy::PtSelectionBase> makeSelection(Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const override;
};

// Press at the centre, drag to the radius.
class ZY3D_EXPORT Quickview3dCircleSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dCircleSelectionHandler(int id = 41) : Quickview3dSelectionLineHandler(id) {}

protected:
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override;
    Zy::SmartPtr<Zy::PtSelectionBase> makeSelection(Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const override;
};

// The ellipse inside the dragged rectangle.
class ZY3D_EXPORT Quickview3dEllipseSelectionHandler : public Quickview3dCircleSelectionHandler {
public:
    explicit Quickview3dEllipseSelectionHandler(int id = 42) : Quickview3dCircleSelectionHandler(id) {}

protected:
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override;
};

class ZY3D_EXPORT QuickviewLineSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit QuickviewLineSelectionHandler(int id = 39) : Quickview3dSelectionLineHandler(id) {}

protected:
    bool isDragShape() const override { return false; }
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override;
    Zy::SmartPtr<Zy::PtSelectionBase> makeSelection(Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const override;
};

class ZY3D_EXPORT Quickview3dPolygonSelectionHandler : public QuickviewLineSelectionHandler {
public:
    explicit Quickview3dPolygonSelectionHandler(int id = 38) : QuickviewLineSelectionHandler(id) {}

protected:
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override;
    Zy::SmartPtr<Zy::PtSelectionBase> makeSelection(Zy::ScanDataInterf *data, const std::vector<QPointF> &cells) const override;
};

// Identifying objects of one kind in the quick view (input mode 21): the
// rectangle dragged marks the scan's points to search. The kind is the
// class-name key in application settings attribute 119, its parameters in
// attribute 120 ("radius={ r1 r2 ... } " for spheres). Spheres are fitted
// with each radius given and the best fit is kept; planes are fitted to
// the points. The object goes under the scan. Kinds without an
// identification, and points that carry no object, are reported on the
// exception list of the workspace's root.
class ZY3D_EXPORT QuickviewIdentifyObjectsHandler : public Quickview3dRectSelectionHandler {
public:
    explicit QuickviewIdentifyObjectsHandler(int id = 21) : Quickview3dRectSelectionHandler(id) {}
    static bool staticIsViewerSupported(const Zy::BaseViewer *viewer)
    {
        return Quickview3dSelectionLineHandler::staticIsViewerSupported(viewer);
    }

    // Identifies an object of the kind (a ClassNames index) with the
    // parameters in the selection's points and adds it under the scan.
    // Null (and the reason on the root's exception list) when none is
    // found. Takes the model lock itself.
    static Zy::SmartPtr<Zy::Object> identify(const Zy::SmartPtr<Zy::PtSelectionBase> &selection, int kind,
                                             const Zy::String &parameters);
    // The radii of a parameter text "radius={ r1 r2 ... } " (empty: none).
    static std::vector<double> radiiOf(const Zy::String &parameters);
    // The largest rms a sphere fit may have, relative to its radius.
    static constexpr double kSphereRmsRatio = 0.1;
    // A fit of a given radius is a sphere target when it holds (rms within
    // the ratio), the points are clearly curved (the sphere's rms below
    // half the plane's) and its centre lies behind them as the scanner
    // (the origin of the points' frame) sees them.
    static bool isSphereTarget(const Zy::SphereFit::Result &sphere, const Zy::PlaneFit::Result &plane,
                               const std::vector<Zy::Vec3d<double>> &points);

    Zy::Object *lastObject() const { return m_last.get(); }

protected:
    bool takeSelection(OglViewer &viewer, const Zy::SmartPtr<Zy::PtSelectionBase> &selection) override;

private:
    Zy::SmartPtr<Zy::Object> m_last;
};

// Measuring along scan points clicked in the quick view (input mode 9):
// each click adds the cell under the cursor, a double click or Return
// stores the measure object under the scan (cells without a point are left
// out; fewer than two points store nothing).
class ZY3D_EXPORT QuickviewMeasureLineHandler : public QuickviewLineSelectionHandler {
public:
    explicit QuickviewMeasureLineHandler(int id = 9) : QuickviewLineSelectionHandler(id) {}
    Zy::MeasureObject *lastMeasureObject() const;

protected:
    // The clicked points themselves: a measurement runs from point to point.
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override { return shape; }
    bool takeSelection(OglViewer &viewer, const Zy::SmartPtr<Zy::PtSelectionBase> &selection) override;

private:
    Zy::SmartPtr<Zy::Object> m_last;
};

// The interactive pipe fit of the quick view (input mode 17): four clicks,
// two along the pipe's axis, two across it from edge to edge. The cells
// between them are selected (shown as the point selection) and a pipe
// fitted to their points goes under the scan; lines that give no pipe are
// reported on the exception list of the workspace's root.
class ZY3D_EXPORT QuickviewSelectPipeHandler : public QuickviewLineSelectionHandler {
public:
    explicit QuickviewSelectPipeHandler(int id = 17) : QuickviewLineSelectionHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    Zy::Pipe *lastPipe() const;

protected:
    std::vector<QPointF> outline(const std::vector<QPointF> &shape) const override { return shape; }
    bool takeSelection(OglViewer &viewer, const Zy::SmartPtr<Zy::PtSelectionBase> &selection) override;

private:
    Zy::SmartPtr<Zy::Object> m_last;
};

// The intersection point of a plane (input mode 19): a click in the quick
// view casts a ray from the scanner through the point under the cursor;
// where it meets the plane becomes a reference point "Intersection Point
// <n>" of the workspace. A ray parallel to the plane, or meeting it behind
// the scanner, makes nothing.
class ZY3D_EXPORT QuickviewIntersectionPtHandler : public EventHandler {
public:
    QuickviewIntersectionPtHandler(Zy::Plane *plane, int id = 19);
    ~QuickviewIntersectionPtHandler() override;
    bool isViewerSupported(const OglViewer &viewer) const override
    {
        return Quickview3dSelectionLineHandler::staticIsViewerSupported(viewer);
    }
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // Where the ray (origin, direction; the workspace's frame) meets the
    // plane through `origin` with `normal`; false when it does not, ahead.
    static bool intersect(const Vec3d &rayOrigin, const Vec3d &rayDir, const Vec3d &planeOrigin,
                          const Vec3d &planeNormal, Vec3d &out);
    int pointsMade() const { return m_made; }

private:
    Zy::SmartPtr<Zy::Plane> m_plane;
    int m_made = 0;
};

} // namespace Zy3dv4m8p0i23502t0
