#include "Select3dHandlers.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zylib/app/AppInterface.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zy3dv4m8p0i23502t0 {

namespace {

constexpr int kRoleQuickView = 6, kRoleOverviewMap = 9;

class CollectSets : public _3Visitor {
public:
    CollectSets(const Mat4d &viewProj, ProjectionSnapshot &out) : m_viewProj(viewProj), m_out(out) {}
    bool enter(_3Object &node, const Mat4d &toWorld) override
    {
        if (auto *set = dynamic_cast<_3PointSet *>(&node); set && set->cloud() && set->cloud()->size() > 0)
            m_out.sets.push_back({set->cloud(), m_viewProj * toWorld * set->trafoOut(), set->getCorrespondingZYObject()});
        return true;
    }

private:
    Mat4d m_viewProj;
    ProjectionSnapshot &m_out;
};

// Makes the cells the selection of the workspace scan at `scan`. The scan is
// found again by its address among the workspace's objects: it may have gone
// while the search ran.
void selectCells(const void *scan, const std::vector<uint32_t> &cells)
{
    Zy::AppInterface *app = Zy::AppInterface::the();
    Zy::Models *models = Zy::Models::instance();
    Zy::SmartPtr<Zy::ModelContext> ctx = models ? models->context(-1) : Zy::SmartPtr<Zy::ModelContext>();
    if (!scan || !app || !ctx || !ctx->getRoot())
        return;
    Zy::SmartPtr<Zy::CellSetSelection> selection;
    {
        Zy::AllocMain lock(true, ctx);
        Zy::PtSetObject *found = nullptr;
        Zy::LambdaVisitor find([&](Zy::Object *o) {
            if (o == scan)
                found = Zy::classCast<Zy::PtSetObject>(o);
            return 0;
        });
        ctx->getRoot()->structureVisitor(find);
        Zy::PointSet *points = found ? found->getPointSet() : nullptr;
        if (!points || !found->getScanDataInterf() || points->sizeRows() <= 0)
            return;
        const uint32_t rows = uint32_t(points->sizeRows());
        selection = new Zy::CellSetSelection(found->getScanDataInterf(), points->sizeCols(), points->sizeRows());
        for (uint32_t cell : cells)
            selection->add(int(cell / rows), int(cell % rows));
    }
    app->select(Zy::SmartPtr<Zy::PtSelectionBase>(selection.get()));
}

} // namespace

ProjectionSnapshot snapshotForSelection(_3Root &root, int width, int height)
{
    ProjectionSnapshot snap;
    snap.width = std::max(1, width);
    snap.height = std::max(1, height);
    auto cam = root.getCamera();
    if (!cam)
        return snap;
    // Only what lies behind the near plane is left out: a far plane beyond
    // any scan.
    const Mat4d viewProj = cam->projectionMatrix(0.001, 1.0e7) * cam->viewMatrix();
    CollectSets collect(viewProj, snap);
    root.traverseVisitor(collect, 1);
    return snap;
}

namespace {

// The tiles of the window, classified by the box test.
struct TileMask {
    static constexpr int kTile = 4;
    int cols = 0, rows = 0;
    std::vector<int8_t> state;
    int at(double x, double y) const
    {
        if (!(x >= 0 && y >= 0))
            return 0;
        const int c = int(x) / kTile, r = int(y) / kTile;
        return c < cols && r < rows ? state[size_t(r) * size_t(cols) + size_t(c)] : 0;
    }
};

TileMask classifyTiles(int width, int height, const WindowBoxTest &boxTest)
{
    TileMask mask;
    if (!boxTest)
        return mask;
    mask.cols = (width + TileMask::kTile - 1) / TileMask::kTile;
    mask.rows = (height + TileMask::kTile - 1) / TileMask::kTile;
    mask.state.resize(size_t(mask.cols) * size_t(mask.rows));
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c)
            mask.state[size_t(r) * size_t(mask.cols) + size_t(c)] = int8_t(boxTest(
                QRectF(c * TileMask::kTile, r * TileMask::kTile, TileMask::kTile, TileMask::kTile)));
    return mask;
}

// Whether the segment a-b meets the box (Liang-Barsky clipping).
bool segmentMeetsBox(const QPointF &a, const QPointF &b, const QRectF &box)
{
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

double distanceToPath(const std::vector<QPointF> &path, double x, double y)
{
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < path.size(); ++i) {
        const QPointF a = path[i], b = i + 1 < path.size() ? path[i + 1] : path[i];
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - a.x()) * dx + (y - a.y()) * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = a.x() + t * dx - x, ey = a.y() + t * dy - y;
        best = std::min(best, ex * ex + ey * ey);
    }
    return std::sqrt(best);
}

} // namespace

std::vector<std::vector<uint32_t>> pointsInWindowRegion(const ProjectionSnapshot &snapshot, const WindowRegion &inside,
                                                        const WindowBoxTest &boxTest, unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const TileMask mask = classifyTiles(snapshot.width, snapshot.height, boxTest);
    const bool tiled = !mask.state.empty();
    std::vector<std::vector<uint32_t>> result(snapshot.sets.size());
    const double w = snapshot.width, h = snapshot.height;
    for (size_t s = 0; s < snapshot.sets.size(); ++s) {
        const ProjectionSnapshot::Set &set = snapshot.sets[s];
        const PointArray &pts = set.cloud->points();
        const uint64_t n = pts.size();
        const unsigned parts = unsigned(std::min<uint64_t>(threads, std::max<uint64_t>(1, n / 65536)));
        std::vector<std::vector<uint32_t>> found(parts);
        const Eigen::Matrix4f m = set.toClip.cast<float>();
        auto work = [&](unsigned part) {
            const uint64_t first = n * part / parts, last = n * (part + 1) / parts;
            // A vector of the thread's own: the threads never write to one
            // cache line.
            std::vector<uint32_t> out;
            for (uint64_t i = first; i < last; ++i) {
                const Point3dC &p = pts[i];
                const float cw = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
                const float cz = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
                if (!(cw > 0 && cz >= -cw))
                    continue; // behind the camera (before its near plane)
                const float cx = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
                const float cy = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
                const double x = (double(cx / cw) + 1.0) * 0.5 * w, y = (1.0 - double(cy / cw)) * 0.5 * h;
                const int tile = tiled ? mask.at(x, y) : 0;
                if (tile > 0 || (tile == 0 && inside(x, y)))
                    out.push_back(uint32_t(set.cloud->sourceIndex(i)));
            }
            found[part] = std::move(out);
        };
        std::vector<std::thread> pool;
        for (unsigned part = 1; part < parts; ++part)
            pool.emplace_back(work, part);
        work(0);
        for (std::thread &t : pool)
            t.join();
        std::vector<uint32_t> &all = result[s];
        size_t total = 0;
        for (const auto &f : found)
            total += f.size();
        all.reserve(total);
        for (const auto &f : found)
            all.insert(all.end(), f.begin(), f.end());
    }
    return result;
}

int polygonBoxTest(const std::vector<QPointF> &poly, const QRectF &box)
{
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if (segmentMeetsBox(poly[j], poly[i], box))
            return 0;
    const QPointF c = box.center();
    return insidePolygon(poly, c.x(), c.y()) ? 1 : -1;
}

bool insidePolygon(const std::vector<QPointF> &poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const QPointF &a = poly[i], &b = poly[j];
        if ((a.y() > y) != (b.y() > y) && x < (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

// ---- the handlers

Select3dPointsHandler::~Select3dPointsHandler()
{
    for (std::thread &t : m_workers)
        t.join();
}

bool Select3dPointsHandler::isViewerSupported(const OglViewer &viewer) const
{
    return viewer.getViewerRole() != kRoleQuickView && viewer.getViewerRole() != kRoleOverviewMap;
}

void Select3dPointsHandler::resetInput()
{
    m_shape.clear();
}

void Select3dPointsHandler::search(OglViewer &viewer, WindowRegion inside, WindowBoxTest boxTest)
{
    ProjectionSnapshot snap;
    {
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        snap = snapshotForSelection(*viewer.getRoot(), viewer.getViewSizeX(), viewer.getViewSizeY());
    }
    std::shared_ptr<std::atomic<int>> done = m_done;
    m_workers.emplace_back([snap = std::move(snap), inside = std::move(inside), boxTest = std::move(boxTest), done] {
        std::vector<std::vector<uint32_t>> cells = pointsInWindowRegion(snap, inside, boxTest);
        // The set with the most points inside gives the selection.
        size_t best = cells.size();
        for (size_t i = 0; i < cells.size(); ++i)
            if (snap.sets[i].scan && !cells[i].empty() && (best == cells.size() || cells[i].size() > cells[best].size()))
                best = i;
        const void *scan = best < cells.size() ? snap.sets[best].scan : nullptr;
        std::vector<uint32_t> chosen = best < cells.size() ? std::move(cells[best]) : std::vector<uint32_t>();
        Zy::getDelayedOperations().delayOperation(
            Zy::makeFunctor([scan, chosen = std::move(chosen), done] {
                selectCells(scan, chosen);
                done->fetch_add(1);
            }),
            true, "Select3dHandlers", __LINE__);
    });
}

bool SelectPoly3dHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        m_shape.push_back(QPointF(e.pos));
        viewer.update(true);
        return true;
    case InputEvent::Move:
        m_cursor = QPointF(e.pos);
        if (!m_shape.empty())
            viewer.update(true);
        return !m_shape.empty();
    case InputEvent::DoubleClick: {
        if (e.button != Qt::LeftButton)
            return false;
        // The double click's own press added its point already.
        std::vector<QPointF> polygon = m_shape;
        m_shape.clear();
        viewer.update(true);
        if (polygon.size() >= 2 && polygon.back() == polygon[polygon.size() - 2])
            polygon.pop_back();
        if (polygon.size() < 3)
            return true;
        search(
            viewer, [polygon](double x, double y) { return insidePolygon(polygon, x, y); },
            [polygon](const QRectF &box) { return polygonBoxTest(polygon, box); });
        return true;
    }
    case InputEvent::Release:
        return e.button == Qt::LeftButton;
    default:
        return false;
    }
}

void SelectPoly3dHandler::draw(QPainter &p, OglViewer &)
{
    if (m_shape.empty())
        return;
    std::vector<QPointF> line = m_shape;
    line.push_back(m_cursor);
    p.save();
    p.setPen(QPen(QColor(255, 255, 0), 0, Qt::DotLine));
    p.drawPolyline(line.data(), int(line.size()));
    p.restore();
}

bool SelectBrush3dHandler::underBrush(const std::vector<QPointF> &path, double radius, double x, double y)
{
    return !path.empty() && distanceToPath(path, x, y) <= radius;
}

int SelectBrush3dHandler::brushBoxTest(const std::vector<QPointF> &path, double radius, const QRectF &box)
{
    if (path.empty())
        return -1;
    const QPointF c = box.center();
    const double d = distanceToPath(path, c.x(), c.y());
    const double half = std::hypot(box.width(), box.height()) * 0.5;
    if (d + half < radius)
        return 1;
    return d - half > radius ? -1 : 0;
}

bool SelectBrush3dHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        m_down = true;
        m_shape = {QPointF(e.pos)};
        viewer.update(true);
        return true;
    case InputEvent::Move:
        if (!m_down)
            return false;
        m_shape.push_back(QPointF(e.pos));
        viewer.update(true);
        return true;
    case InputEvent::Release: {
        if (!m_down || e.button != Qt::LeftButton)
            return false;
        m_down = false;
        std::vector<QPointF> path = std::move(m_shape);
        m_shape.clear();
        viewer.update(true);
        search(
            viewer, [path](double x, double y) { return underBrush(path, kRadius, x, y); },
            [path](const QRectF &box) { return brushBoxTest(path, kRadius, box); });
        return true;
    }
    default:
        return false;
    }
}

void SelectBrush3dHandler::draw(QPainter &p, OglViewer &)
{
    if (m_shape.empty())
        return;
    p.save();
    p.setPen(QPen(QColor(255, 255, 0), 0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    for (const QPointF &c : m_shape)
        p.drawEllipse(c, kRadius, kRadius);
    p.restore();
}

} // namespace Zy3dv4m8p0i23502t0
