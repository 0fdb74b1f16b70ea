#pragma once
// The polygon-edge selection of a scan view: a closed polygon whose sides
// snap to edges of the scan's picture. A click is moved onto the nearest
// edge; between clicks the edge is traced from the last point toward the
// cursor and the traced path, shown as part of the polygon, is taken by the
// next click. Moving back along a traced path takes it back. A path that
// would cross the polygon is not taken. The context menu switches snapping
// and cancels the polygon; double click and Enter finish it as the polygon
// tool does.
//
// User-interface thread only.
#include "view2d/LineTools2d.h"

#include <zylib/algo/EdgeDetector.h>

#include <QMenu>

#include <functional>
#include <memory>

class SelectPolyEdgeHandler : public SelectPolyHandler {
public:
    enum : int { IdSnap = 45165, IdSettings = 45166, IdCancel = 45167 };
    explicit SelectPolyEdgeHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    // (id, view): as the input-mode commands make it.
    SelectPolyEdgeHandler(int id, Zyv4m8p0i23502t0::Base2dViewer *view);
    ~SelectPolyEdgeHandler() override;

    void informActivated(bool active) override;
    bool OnActiveViewChanged() override;
    bool OnInputViewChanged() override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;
    // 45165 snap on edges (update: `extra` is the menu's QAction), 45166 the
    // settings dialog, 45167 cancel the polygon.
    bool OnCmdMsg(int id, int code, void *extra) override;
    void clearSelection() override;

    bool isFollowingEdges() const { return followEdges; }
    bool isSnappingClicks() const { return snapClicks; }
    const Zyv4m8p0i23502t0::Point2dSet &getAcceptedPoints() const { return acceptedPoints; }
    const std::vector<Zyv4m8p0i23502t0::EdgePoint> &getPendingEdge() const { return pendingEdge; }
    bool hasMarkGrid() const { return bool(markGrid); }
    QMenu &menu() { return *contextMenu; }

    // Shows the context menu at a screen point; tests replace it to pick an
    // entry (the entries' actions reach OnCmdMsg when triggered).
    using MenuRunner = std::function<void(QMenu &menu, QPoint globalPos)>;
    static MenuRunner &menuRunner();

    // How many pending points stay with the cursor at `c`: up to the last
    // run of three (fewer for a shorter path) that the cursor is ahead of,
    // walking from the end; 0 when that run starts the path or none is found.
    static int keepCountBehind(const std::vector<Zyv4m8p0i23502t0::EdgePoint> &pending, QPoint c);
    // The pixels probed for an edge on the way from the last point to the
    // cursor (none when the cursor is within about a pixel of it), and the
    // direction of the way (per step of the longer axis).
    static std::vector<QPoint> fallbackProbes(QPoint last, QPoint cursor, QPointF *direction = nullptr);

private:
    void bindEdgeTools();
    void rebuildPolygon(bool repaint);
    // Retracts the pending path behind the cursor `c`; answers whether any
    // point went.
    bool retractBehind(QPoint c);
    // Where a trace toward `c` starts; false when none.
    bool traceStart(QPoint c, bool removed, Zyv4m8p0i23502t0::EdgePoint &start);

    std::unique_ptr<QMenu> contextMenu;
    bool followEdges = true;
    bool snapClicks = true;
    bool clickSnapped = false;
    Zyv4m8p0i23502t0::EdgePoint snapPoint;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::EdgeDetector> edgeDetector;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::FollowEdge> edgeFollower;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::MarkGridPosition> markGrid;
    Zyv4m8p0i23502t0::Point2dSet acceptedPoints;
    std::vector<Zyv4m8p0i23502t0::EdgePoint> pendingEdge;
};
