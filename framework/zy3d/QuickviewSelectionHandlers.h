#pragma once
// The selection handlers of the scan quick view (a 3-D view of role 6 that
// shows one scan): polygon, line, rectangle, circle and ellipse drawn over
// the rendered scan. The 2-D tools' commands push these when the quick view
// has the input. Each carries the input-mode number it is made with.
#include "EventHandler.h"

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
}

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT Quickview3dSelectionLineHandler : public EventHandler {
public:
    using EventHandler::EventHandler;
    // A quick view (a 3-D viewer of role 6).
    static bool staticIsViewerSupported(const Zyv4m8p0i23502t0::BaseViewer *viewer);
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
};

class ZY3D_EXPORT Quickview3dPolygonSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dPolygonSelectionHandler(int id = 38) : Quickview3dSelectionLineHandler(id) {}
};

class ZY3D_EXPORT QuickviewLineSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit QuickviewLineSelectionHandler(int id = 39) : Quickview3dSelectionLineHandler(id) {}
};

class ZY3D_EXPORT Quickview3dRectSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dRectSelectionHandler(int id = 40) : Quickview3dSelectionLineHandler(id) {}
};

class ZY3D_EXPORT Quickview3dCircleSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dCircleSelectionHandler(int id = 41) : Quickview3dSelectionLineHandler(id) {}
};

class ZY3D_EXPORT Quickview3dEllipseSelectionHandler : public Quickview3dSelectionLineHandler {
public:
    explicit Quickview3dEllipseSelectionHandler(int id = 42) : Quickview3dSelectionLineHandler(id) {}
};

} // namespace Zy3dv4m8p0i23502t0
