#pragma once
// The 2-D tools of the program's scan and picture views: zoom in and out by
// clicking, pan by dragging (the bottom handler of every view, and the
// temporary one while Ctrl is held), and select scan points with a
// rectangle, a circle or a turned ellipse. A selection goes to the
// workspace (AppInterface::select), which combines it with the current one
// by the selection mode.
//
// User-interface thread only.
#include <zylib/ui/ToolBaseHandler.h>

#include <QPointF>
#include <QRect>

namespace Zyv4m8p0i23502t0 {
class PtSelectionBase;
}

// The program's cursor resources of the tools.
enum Tool2dCursor : int {
    IDC_ZOOM_OUT = 8192, IDC_ZOOM_INTO = 8197, IDC_SELECT_LINE = 8198, IDC_HAND_ARROW = 8199, IDC_HAND_MOVE = 8200,
    IDC_SELECT_REGION = 8201, IDC_SELECT_RECT = 8202, IDC_MEASUREORTHO = 8203, IDC_SELECT_CIRCLE = 8204,
    IDC_MEASURE_LINE = 4102
};

// A cursor of the program's resources.
Zyv4m8p0i23502t0::CursorShape tool2dCursor(int id);
// Hands a new selection to the workspace with the model lock given up;
// answers the application's code (26 without an application).
int selectInWorkspace(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSelectionBase> &selection);

// One click zooms in a step about the clicked point; Shift held turns the
// tool into the zoom-out tool until it is released.
class ZoomInHandler : public Zyv4m8p0i23502t0::ToolBaseHandler {
public:
    explicit ZoomInHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnKeyDown(int key, unsigned flags) override;
};

// One click zooms out a step about the middle of the window.
class ZoomOutHandler : public Zyv4m8p0i23502t0::ToolBaseHandler {
public:
    explicit ZoomOutHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnKeyUp(int key, unsigned flags) override;
};

// Dragging with the left button pans; the wheel zooms about the cursor. It
// lets the view go on with its own handling of the buttons.
class Move2dHandler : public Zyv4m8p0i23502t0::ToolBaseHandler {
public:
    Move2dHandler(int id, Zyv4m8p0i23502t0::Base2dViewer *view);
    void informActivated(bool active) override;
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    void resetInput() override;
    bool isDragging() const { return m_dragging; }

private:
    bool m_dragging = false;
    QPoint m_dragStartScroll;
};

// The selection tools work on scan views only (role 3).
class SelectTool2d : public Zyv4m8p0i23502t0::ToolBaseHandler {
public:
    using ToolBaseHandler::ToolBaseHandler;
    using ToolBaseHandler::isViewerSupported;
    bool isViewerSupported(const Zyv4m8p0i23502t0::BaseViewer *viewer) const override { return takesViewer(viewer); }
    // The same rule before any tool is made: the commands grey the tool
    // where it would not be taken.
    static bool takesViewer(const Zyv4m8p0i23502t0::BaseViewer *viewer);

protected:
    // The bound view when it is the active viewer and a scan view.
    Zyv4m8p0i23502t0::Base2dViewer *activeSupportedView() const;
    // Repaints the window rectangle of an image rectangle (grown by `grow`
    // window pixels) in the input view.
    void repaintImageRect(const QRectF &image, int grow);
};

// A rubber band from the press to the release (drawn while dragging; the
// event loop keeps running). Cut at the scan's edges.
class SelectRectHandler : public SelectTool2d {
public:
    explicit SelectRectHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    void informActivated(bool active) override;
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;
    void resetInput() override;
    void draw(QPainter &painter, Zyv4m8p0i23502t0::Base2dViewer &viewer) override;
    bool isTracking() const { return m_tracking; }

private:
    bool m_tracking = false;
};

// A circle following the mouse (centre on pixel centres); the wheel
// changes its radius by a tenth a notch (at least half a pixel); a click
// selects the points inside. After a selection the next click only shows the
// circle again.
class SelectCircleHandler : public SelectTool2d {
public:
    explicit SelectCircleHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    ~SelectCircleHandler() override;
    void informActivated(bool active) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;
    void draw(QPainter &painter, Zyv4m8p0i23502t0::Base2dViewer &viewer) override;
    double radius() const { return m_radius; }
    QPointF centre() const { return m_centre; }
    bool isShown() const { return m_shown; }

private:
    void repaint();
    QPointF pixelCentreUnder(const Zyv4m8p0i23502t0::Base2dViewer &view, QPoint point) const;
    double m_radius = 5.0;
    QPointF m_centre;
    bool m_shown = true;
    QRectF m_lastDrawn;
};

// Two clicks give the ends of the major axis; the wheel changes the minor
// axis (a hundredth of the major a notch, within 0 to 1 of it). In a scan
// view the ellipse selects points; in a picture view it marks a blood drop
// (from the end the blood came from, the first click), which the view keeps
// until "Create Drop" or the next ellipse.
class SelectEllipseHandler : public SelectTool2d {
public:
    explicit SelectEllipseHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    ~SelectEllipseHandler() override;
    using SelectTool2d::isViewerSupported;
    // Scan views and picture views.
    bool isViewerSupported(const Zyv4m8p0i23502t0::BaseViewer *viewer) const override { return takesViewer(viewer); }
    static bool takesViewer(const Zyv4m8p0i23502t0::BaseViewer *viewer);
    void informActivated(bool active) override;
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;
    bool OnInputViewChanged() override;
    void draw(QPainter &painter, Zyv4m8p0i23502t0::Base2dViewer &viewer) override;
    double axisRatio() const { return m_axisRatio; }
    bool isStarted() const { return m_started; }

private:
    void updateAxis();
    void repaint();
    double m_axisLength = 5.0;
    double m_axisRatio = 0.5;
    double m_angle = 0;
    QPointF m_cursor, m_start;
    bool m_started = false;
    bool m_otherScan = false;
    QRectF m_lastDrawn;
};
