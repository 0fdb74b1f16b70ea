#include "Select3dHandlers.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/PointCloud.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zy3d/ParallelTasks.h>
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
#include <bit>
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
void selectCells(const void *scan, std::vector<uint64_t> &&cells)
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
        // The bits are laid out as the selection keeps them: taken over.
        selection = new Zy::CellSetSelection(found->getScanDataInterf(), points->sizeCols(), points->sizeRows(),
                                             std::move(cells));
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

// The window in small square cells, each classified by the box test: 1
// inside, -1 outside, 0 crossed by the region's border. Squares are tried
// coarse to fine, so the test runs about as often as the border is long.
struct RegionMask {
    static constexpr int kShift = 1; // cells of 2 x 2 pixels
    static constexpr int kTop = 64;  // first squares tried
    int cols = 0, rows = 0;
    std::vector<int8_t> state;
    int at(double x, double y) const
    {
        if (!(x >= 0 && y >= 0))
            return 0;
        const int c = int(x) >> kShift, r = int(y) >> kShift;
        return c < cols && r < rows ? state[size_t(r) * size_t(cols) + size_t(c)] : 0;
    }
    void fill(int px, int py, int size, int8_t value)
    {
        const int c0 = px >> kShift, r0 = py >> kShift, n = size >> kShift;
        for (int r = r0; r < std::min(rows, r0 + n); ++r)
            std::fill_n(&state[size_t(r) * size_t(cols) + size_t(c0)], std::max(0, std::min(n, cols - c0)), value);
    }
    void classify(const WindowBoxTest &boxTest, int px, int py, int size)
    {
        const int8_t value = int8_t(boxTest(QRectF(px, py, size, size)));
        if (value != 0 || size == (1 << kShift)) {
            fill(px, py, size, value);
            return;
        }
        const int half = size / 2;
        for (int k = 0; k < 4; ++k) {
            const int x = px + (k & 1) * half, y = py + (k >> 1) * half;
            if ((x >> kShift) < cols && (y >> kShift) < rows)
                classify(boxTest, x, y, half);
        }
    }
};

RegionMask classifyWindow(int width, int height, const WindowBoxTest &boxTest, unsigned threads)
{
    RegionMask mask;
    if (!boxTest)
        return mask;
    const int cell = 1 << RegionMask::kShift;
    mask.cols = (width + cell - 1) / cell;
    mask.rows = (height + cell - 1) / cell;
    mask.state.assign(size_t(mask.cols) * size_t(mask.rows), 0);
    const int across = (width + RegionMask::kTop - 1) / RegionMask::kTop;
    const int down = (height + RegionMask::kTop - 1) / RegionMask::kTop;
    // Each square writes its own cells only.
    runTasks(int64_t(across) * down, threads, [&](int64_t i, unsigned) {
        mask.classify(boxTest, int(i % across) * RegionMask::kTop, int(i / across) * RegionMask::kTop,
                      RegionMask::kTop);
    });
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

std::vector<uint32_t> FoundCells::indexes() const
{
    std::vector<uint32_t> out;
    out.reserve(size_t(count));
    for (size_t k = 0; k < bits.size(); ++k)
        for (uint64_t word = bits[k]; word; word &= word - 1)
            out.push_back(uint32_t(k * 64 + size_t(std::countr_zero(word))));
    return out;
}

std::vector<FoundCells> pointsInWindowRegion(const ProjectionSnapshot &snapshot, const WindowRegion &inside,
                                             const WindowBoxTest &boxTest, unsigned threads)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const RegionMask mask = classifyWindow(snapshot.width, snapshot.height, boxTest, threads);
    const bool tiled = !mask.state.empty();
    std::vector<FoundCells> result(snapshot.sets.size());
    // Equal runs of points of all sets, taken by whichever thread is free.
    constexpr uint64_t kRun = uint64_t(1) << 18;
    struct Run {
        size_t set;
        uint64_t first, last;
    };
    std::vector<Run> runs;
    for (size_t s = 0; s < snapshot.sets.size(); ++s) {
        const uint64_t n = snapshot.sets[s].cloud->size();
        result[s].bits.assign(size_t((snapshot.sets[s].cloud->sourceSize() + 63) / 64), 0);
        for (uint64_t first = 0; first < n; first += kRun)
            runs.push_back({s, first, std::min(n, first + kRun)});
    }
    std::vector<std::atomic<uint64_t>> counts(snapshot.sets.size());
    runTasks(int64_t(runs.size()), threads, [&](int64_t r, unsigned) {
        const Run run = runs[size_t(r)];
        const ProjectionSnapshot::Set &set = snapshot.sets[run.set];
        const WindowProjection project(set.toClip, snapshot.width, snapshot.height);
        const Point3dC *pts = set.cloud->points().data();
        const uint32_t *index = set.cloud->sourceIndexes().empty() ? nullptr : set.cloud->sourceIndexes().data();
        uint64_t *bits = result[run.set].bits.data();
        uint64_t found = 0;
        for (uint64_t i = run.first; i < run.last; ++i) {
            double x, y;
            if (!project(pts[i], x, y))
                continue;
            const int tile = tiled ? mask.at(x, y) : 0;
            if (tile < 0 || (tile == 0 && !inside(x, y)))
                continue;
            // Points of one run belong to cells all over the grid: other
            // threads may write to the same word.
            const uint64_t cell = index ? index[i] : i;
            std::atomic_ref<uint64_t>(bits[cell / 64]).fetch_or(uint64_t(1) << (cell % 64), std::memory_order_relaxed);
            ++found;
        }
        counts[run.set].fetch_add(found, std::memory_order_relaxed);
    });
    for (size_t s = 0; s < result.size(); ++s)
        result[s].count = counts[s].load();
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
        std::vector<FoundCells> cells = pointsInWindowRegion(snap, inside, boxTest);
        // The set with the most points inside gives the selection.
        size_t best = cells.size();
        for (size_t i = 0; i < cells.size(); ++i)
            if (snap.sets[i].scan && cells[i].count > 0 && (best == cells.size() || cells[i].count > cells[best].count))
                best = i;
        const void *scan = best < cells.size() ? snap.sets[best].scan : nullptr;
        std::vector<uint64_t> chosen = best < cells.size() ? std::move(cells[best].bits) : std::vector<uint64_t>();
        Zy::getDelayedOperations().delayOperation(
            Zy::makeFunctor([scan, chosen = std::move(chosen), done]() mutable {
                selectCells(scan, std::move(chosen));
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
