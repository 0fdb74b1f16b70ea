/*
 * Builds a polygon from clicks and from paths traced along picture edges between them. Accepted
 * pixels are kept in acceptedPoints and the path traced since the last click in pendingEdge;
 * rebuildPolygon joins both into the points that the base class draws and finishes. A mouse move
 * first retracts the path behind the cursor, then picks a start, follows the edge from there and
 * appends the result. markGrid remembers the traced pixels so that later paths can be tested
 * against them. Detector, follower and grid are set up for one scan's data and size, so
 * bindEdgeTools runs again when the view changes.
 */
#include "view2d/EdgeTool2d.h"

#include "view2d/App2dView.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/DlgPipeFitProperties.h>

#include <zybase/MathHelpers.h>

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Base2dViewer;
using Zy::SmartPtr;

namespace {

// The tuning the detector has outside the search at the cursor: clicks and the probes on the way
// run with it.
constexpr double kRestTuning = 10.0;
constexpr double kCursorTuning = 1.0;
// A followed path with fewer edge points is dropped: five are ignored, six are taken.
constexpr int kShortestPath = 6;

Zy::ShortPoint2d shortOf(QPoint p)
{
    // The narrowing wraps: a pixel at -1 would become 65535, so a position has to lie within the
    // scan before it comes here.
    return {std::uint16_t(p.x()), std::uint16_t(p.y())};
}

QRectF pixelRect(QPoint p)
{
    return QRectF(p.x(), p.y(), 1, 1);
}

} // namespace

SelectPolyEdgeHandler::MenuRunner &SelectPolyEdgeHandler::menuRunner()
{
    // Built on the first call and handed out by reference, so assigning to the result replaces the
    // runner for every handler. An empty function shows no menu.
    static MenuRunner r = [](QMenu &menu, QPoint pos) { menu.exec(pos); };
    return r;
}

SelectPolyEdgeHandler::SelectPolyEdgeHandler(Base2dViewer *view)
    : SelectPolyEdgeHandler(Zy::BaseWindowDef::ModeSelectPolygonEdge2d, view)
{
}

SelectPolyEdgeHandler::SelectPolyEdgeHandler(int id, Base2dViewer *view)
    : SelectPolyHandler(id, view), edgeDetector(new Zy::EdgeDetector), edgeFollower(new Zy::FollowEdge)
{
    setCursorOfViews2d(tool2dCursor(IDC_SELECT_LINE));
    edgeDetector->tuning = kRestTuning;
    // Needs the detector and follower made in the initializer list; without them it returns at
    // once.
    bindEdgeTools();
    contextMenu = std::make_unique<QMenu>(QStringLiteral("PolygonEdgeTool"));
    QAction *snap = contextMenu->addAction(QStringLiteral("Snap on Edge"));
    snap->setCheckable(true);
    snap->setChecked(true);
    snap->setData(int(IdSnap));
    QAction *cancel = contextMenu->addAction(QStringLiteral("Cancel Selection"));
    cancel->setData(int(IdCancel));
    // The menu is the context of the connections, so they end with it, and this handler owns the
    // menu. The null last argument is what makes OnCmdMsg carry the command out.
    for (QAction *a : {snap, cancel})
        QObject::connect(a, &QAction::triggered, contextMenu.get(),
                         [this, a] { OnCmdMsg(a->data().toInt(), CmdExecute, nullptr); });
}

SelectPolyEdgeHandler::~SelectPolyEdgeHandler() = default;

void SelectPolyEdgeHandler::informActivated(bool active)
{
    // Calls past SelectPolyHandler, whose version would replace the line cursor by the region
    // cursor.
    SelectLineHandler::informActivated(active);
}

// Points detector and follower at the whole scan of the input view and makes a fresh grid, which
// drops the marks set so far. On an early return they keep the source and grid they had.
void SelectPolyEdgeHandler::bindEdgeTools()
{
    Base2dViewer *in = inputView();
    if (!in || !edgeDetector || !edgeFollower)
        return;
    Zy::ScanDataInterf *data = nullptr;
    Zy::PointSet *scan = nullptr;
    {
        Zy::AllocMain lock(true);
        data = in->getScanDataInterf();
        scan = in->getPointSet();
    }
    if (!data || !scan)
        return;
    // Waits for the points up to the timeout, unlike the mouse handlers below, which try once and
    // give up the event.
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryWithTimeout, 5.0);
    if (!dataLock.isLocked())
        return;
    SmartPtr<Zy::RectSelection> whole(new Zy::RectSelection(data, 0, 0, scan->sizeCols(), scan->sizeRows()));
    edgeFollower->setPointSource(whole.get());
    edgeDetector->setPointSource(whole.get());
    markGrid = new Zy::MarkGridPosition(scan->sizeCols(), scan->sizeRows(), 1);
}

bool SelectPolyEdgeHandler::OnActiveViewChanged()
{
    const bool r = SelectPolyHandler::OnActiveViewChanged();
    // Must follow the base call: that may abandon the polygon, and clearSelection would then
    // remove the grid made here.
    bindEdgeTools();
    return r;
}

bool SelectPolyEdgeHandler::OnInputViewChanged()
{
    const bool r = SelectPolyHandler::OnInputViewChanged();
    bindEdgeTools();
    return r;
}

// Recomputes the points from the start, accepted part first, because a retraction can shorten the
// pending part. With repaint false the changed pixels stay in dirtyRect until the caller repaints,
// as setRubberBandTo does.
void SelectPolyEdgeHandler::rebuildPolygon(bool repaint)
{
    points = acceptedPoints;
    for (const Zy::EdgePoint &e : pendingEdge)
        points.push_back(shortOf(e.pos));
    if (!selection)
        return;
    selection->setPolygon(points, false);
    selectionDraw->reset();
    if (repaint)
        repaintTrack(true);
}

bool SelectPolyEdgeHandler::OnLButtonUp(unsigned, QPoint point)
{
    Base2dViewer *v = view();
    if (ignoreNextUp || !v) {
        ignoreNextUp = false;
        return false;
    }
    const QPoint p = cellUnder(*v, point);
    Zy::PointSet *scan = v->getPointSet();
    if (!scan)
        return false;
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryOnce, 0.0);
    if (!dataLock.isLocked())
        return false;
    // cellUnder rounds down, so a click just left of or above the picture gives -1 and is refused
    // here, where addPoint of the base class would clamp it.
    if (p.x() < 0 || p.y() < 0 || p.x() >= scan->sizeCols() || p.y() >= scan->sizeRows())
        return false;
    if (!selection) {
        if (!startSelection(scan))
            return true;
        // A finished polygon took the grid with it: the new one needs its own
        // to keep from crossing itself.
        if (!markGrid)
            markGrid = new Zy::MarkGridPosition(scan->sizeCols(), scan->sizeRows(), 1);
    }
    // A click takes the pending path whole, then adds the clicked pixel unless the path already
    // ends there. With a path ending at (40,12) and a click at (42,12), a short straight side
    // joins the two.
    if (!pendingEdge.empty()) {
        for (const Zy::EdgePoint &e : pendingEdge)
            acceptedPoints.push_back(shortOf(e.pos));
        // The grid keeps the marks of these pixels, so later paths cannot run over the accepted
        // one.
        pendingEdge.clear();
        if (acceptedPoints.empty() || acceptedPoints.back() != shortOf(p))
            acceptedPoints.push_back(shortOf(p));
        rebuildPolygon(false);
        setRubberBandTo(QPointF(p) + QPointF(0.5, 0.5));
        // snapPoint belongs to an earlier click now, so traceStart has to look for an edge anew.
        clickSnapped = false;
        return true;
    }
    clickSnapped = false;
    // The detector answers 0 when it finds an edge. The point is kept so that traceStart can begin
    // the next path exactly there.
    if (snapClicks && edgeDetector->searchForEdgePt(p, &snapPoint) == 0) {
        clickSnapped = true;
        acceptedPoints.push_back(shortOf(snapPoint.pos));
        dirtyRect |= pixelRect(snapPoint.pos);
        rebuildPolygon(false);
        setRubberBandTo(QPointF(p) + QPointF(0.5, 0.5));
    } else {
        acceptedPoints.push_back(shortOf(p));
        dirtyRect |= pixelRect(p);
        rebuildPolygon(true);
    }
    return true;
}

// The cursor is ahead of a point when the dot product of the point's direction and the way to the
// cursor is not negative. With ten points and the cursor ahead of 0 to 6 only, the run resets at
// 9, 8 and 7 and reaches three at index 4, so 4 + 3 = 7 points stay. A run starting at index 0
// keeps nothing, hence a path of three points or fewer is retracted on any move.
int SelectPolyEdgeHandler::keepCountBehind(const std::vector<Zy::EdgePoint> &pending, QPoint c)
{
    const int n = int(pending.size());
    const int w = std::min(n, 3);
    if (w == 0)
        return 0;
    int run = 0, k = -1;
    for (int i = n - 1; i >= 0; --i) {
        const Zy::EdgePoint &e = pending[std::size_t(i)];
        const double dot = (c.x() - e.pos.x()) * e.dir.x() + (c.y() - e.pos.y()) * e.dir.y();
        run = dot >= 0 ? run + 1 : 0;
        if (run == w) {
            k = i;
            break;
        }
    }
    return k > 0 ? k + w : 0;
}

bool SelectPolyEdgeHandler::retractBehind(QPoint c)
{
    const int n = int(pendingEdge.size());
    const int keep = keepCountBehind(pendingEdge, c);
    if (keep >= n)
        return false;
    for (int i = keep; i < n; ++i) {
        const QPoint pos = pendingEdge[std::size_t(i)].pos;
        dirtyRect |= pixelRect(pos);
        // Left marked, a retracted pixel would make the next path over it count as a crossing.
        if (markGrid)
            markGrid->mark(pos, false);
    }
    pendingEdge.resize(std::size_t(keep));
    return true;
}

// The step grows with the distance to limit the number of searches. From (0,0) to (40,10) the
// longer axis gives d = 40, the direction is (1, 0.25) and the step 2, so 20 pixels are probed:
// (0,0), (2,1), (4,1) and so on. The cursor's own pixel is not among them.
std::vector<QPoint> SelectPolyEdgeHandler::fallbackProbes(QPoint last, QPoint cursor, QPointF *direction)
{
    std::vector<QPoint> probes;
    QPointF v = QPointF(cursor - last);
    if (v.x() * v.x() + v.y() * v.y() <= 2)
        return probes;
    const double m = std::max(std::fabs(v.x()), std::fabs(v.y()));
    const int d = int(Zy::roundHalfAway(m));
    if (Zy::roundHalfAway(m * 100000) != 0)
        v /= m;
    const int step = std::max(1, d / 20);
    for (int i = 0; i < d; i += step)
        probes.push_back(last + QPoint(int(Zy::roundHalfAway(i * v.x())), int(Zy::roundHalfAway(i * v.y()))));
    if (direction)
        *direction = v;
    return probes;
}

bool SelectPolyEdgeHandler::traceStart(QPoint c, bool removed, Zy::EdgePoint &start)
{
    if (!pendingEdge.empty()) {
        start = pendingEdge.back();
        // After a partial retraction nothing is traced in the same move, else the removed tail
        // could grow back at once.
        return !removed;
    }
    if (clickSnapped) {
        start = snapPoint;
        return true;
    }
    // An edge right at the cursor.
    edgeDetector->tuning = kCursorTuning;
    const bool atCursor = edgeDetector->searchForEdgePt(c, &start) == 0;
    // Restored before any return, since clicks and probes share this detector.
    edgeDetector->tuning = kRestTuning;
    if (atCursor)
        return true;
    // Else the first edge on the way from the last point to the cursor.
    if (acceptedPoints.empty())
        return false;
    QPointF v;
    // The probes start at the last point, so the first hit is the one closest to it along the way.
    for (const QPoint &probe : fallbackProbes(QPoint(acceptedPoints.back().x, acceptedPoints.back().y), c, &v))
        if (edgeDetector->checkEdgePtStart(probe, v, 2, &start) == 0)
            return true;
    return false;
}

bool SelectPolyEdgeHandler::OnMouseMove(unsigned, QPoint point)
{
    Base2dViewer *in = inputView();
    if (suspended || !in || !selection || points.empty())
        return false;
    Zy::PointSet *scan = in->getPointSet();
    if (!scan)
        return false;
    Zy::PtDataAccessLock dataLock(scan, Zy::PtDataAccessLock::TryOnce, 0.0);
    if (!dataLock.isLocked())
        return false;
    const QPoint c = cellUnder(*in, point);
    if (auto *v2 = dynamic_cast<CApp2dView *>(in))
        v2->updateStatusTexts(point);
    // Comes before the trace, which continues from whatever is left of the path.
    const bool removed = retractBehind(c);
    bool added = false;
    Zy::EdgePoint start;
    if (followEdges && traceStart(c, removed, start)) {
        edgeFollower->setTarget(c, true);
        // The follower works without the grid; crossings are tested on its result, where one
        // marked pixel rejects the whole path.
        edgeFollower->setMarkGridPosition(nullptr);
        if (edgeFollower->follow(start) == 0 && edgeFollower->getNumEdges() >= kShortestPath) {
            bool crosses = false;
            if (markGrid)
                for (int i = 0; i < edgeFollower->getNumEdges() && !crosses; ++i)
                    crosses = markGrid->isMarked(edgeFollower->getEdge(i).pos);
            if (!crosses) {
                for (int i = 0; i < edgeFollower->getNumEdges(); ++i) {
                    const Zy::EdgePoint &e = edgeFollower->getEdge(i);
                    if (markGrid)
                        markGrid->mark(e.pos);
                    pendingEdge.push_back(e);
                    dirtyRect |= pixelRect(e.pos);
                }
                added = true;
            }
        }
    }
    if (removed || added)
        rebuildPolygon(false);
    setRubberBandTo(QPointF(c) + QPointF(0.5, 0.5));
    return true;
}

bool SelectPolyEdgeHandler::OnRButtonUp(unsigned, QPoint point)
{
    if (!selection)
        return false;
    // Brings the check mark in line with followEdges before the menu shows.
    for (QAction *a : contextMenu->actions())
        OnCmdMsg(a->data().toInt(), CmdUpdate, a);
    Base2dViewer *in = inputView() ? inputView() : view();
    const QPoint global = in && in->getWindow() ? in->getWindow()->mapToGlobal(point) : point;
    // The release that opened the menu, and the click that closes it, add
    // no point.
    ignoreNextUp = true;
    if (menuRunner())
        menuRunner()(*contextMenu, global);
    return true;
}

bool SelectPolyEdgeHandler::OnCmdMsg(int id, int code, void *extra)
{
    if (id < IdSnap || id > IdCancel)
        return false;
    if (code == CmdUpdate) {
        if (id == IdSnap && extra)
            static_cast<QAction *>(extra)->setChecked(followEdges);
        return true;
    }
    if (code != CmdExecute || extra)
        return true;
    // A picked entry ends the wait begun in OnRButtonUp; left set, the flag would swallow the next
    // real click.
    ignoreNextUp = false;
    switch (id) {
    case IdSnap:
        // Both switches take the inverse of followEdges, so they stay equal.
        followEdges = snapClicks = !followEdges;
        break;
    case IdSettings:
        Zy::openModelessDialog<Zy::DlgEdgeDetectorSettings>(Zy::DlgEdgeDetectorSettings::Class()->getModule());
        break;
    case IdCancel:
        if (selection) {
            // Needs the scan and outline that clearSelection drops, so it goes first.
            erase();
            clearSelection();
        }
        break;
    default:
        break;
    }
    return true;
}

void SelectPolyEdgeHandler::clearSelection()
{
    SelectPolyHandler::clearSelection();
    acceptedPoints.clear();
    pendingEdge.clear();
    // The old marks must not block the next polygon; OnLButtonUp makes a new grid when that one
    // starts.
    markGrid = nullptr;
    if (edgeDetector)
        edgeDetector->tuning = kRestTuning;
}
