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

#include <QPointF>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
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

} // namespace Zy3dv4m8p0i23502t0
