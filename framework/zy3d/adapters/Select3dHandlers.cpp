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
#include <memory>
#include <mutex>
#include <utility>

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
void selectCells(const void *scan, FoundCells::Bits &&cells)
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
    // Counts of the cells that are not inside and not outside over the
    // rectangle from the top left, one row and column more than the mask.
    Zy::LargeVector<uint32_t> notInside, notOutside;
    // Beyond the mask, up to kFar pixels away: what the box test says of the
    // strips left, right, above and below it (the left and right ones as
    // tall as all four). A zoomed-in view shows few of its points: most of
    // them, and whole nodes, are decided by these.
    static constexpr double kFar = 1e15;
    int8_t beyond[4] = {0, 0, 0, 0};
    double right() const { return double(cols << kShift); }
    double bottom() const { return double(rows << kShift); }
    void classifyBeyond(const WindowBoxTest &boxTest)
    {
        const double w = right(), h = bottom();
        const QRectF strips[4] = {QRectF(QPointF(-kFar, -kFar), QPointF(0, h + kFar)),
                                  QRectF(QPointF(w, -kFar), QPointF(w + kFar, h + kFar)),
                                  QRectF(QPointF(0, -kFar), QPointF(w, 0)), QRectF(QPointF(0, h), QPointF(w, h + kFar))};
        for (int k = 0; k < 4; ++k)
            beyond[k] = int8_t(boxTest(strips[k]));
    }
    int at(double x, double y) const
    {
        if (x >= 0 && y >= 0 && x < right() && y < bottom())
            return state[size_t(int(y) >> kShift) * size_t(cols) + size_t(int(x) >> kShift)];
        if (!(x > -kFar && y > -kFar && x < right() + kFar && y < bottom() + kFar))
            return 0;
        return x < 0 ? beyond[0] : x >= right() ? beyond[1] : y < 0 ? beyond[2] : beyond[3];
    }
    // The counts, in one pass on the calling thread: a few hundred thousand
    // cells take well under a millisecond, less than waking the helpers of
    // a busy machine twice.
    void sum()
    {
        const size_t stride = size_t(cols) + 1;
        notInside.resize(stride * (size_t(rows) + 1));
        notOutside.resize(stride * (size_t(rows) + 1));
        std::fill_n(notInside.begin(), stride, 0);
        std::fill_n(notOutside.begin(), stride, 0);
        for (size_t r = 0; r < size_t(rows); ++r) {
            const int8_t *v = &state[r * size_t(cols)];
            const uint32_t *inAbove = &notInside[r * stride], *outAbove = &notOutside[r * stride];
            uint32_t *in = &notInside[(r + 1) * stride], *out = &notOutside[(r + 1) * stride];
            in[0] = out[0] = 0;
            uint32_t rowIn = 0, rowOut = 0;
            for (size_t c = 0; c < size_t(cols); ++c) {
                rowIn += v[c] != 1;
                rowOut += v[c] != -1;
                in[c + 1] = inAbove[c + 1] + rowIn;
                out[c + 1] = outAbove[c + 1] + rowOut;
            }
        }
    }
    // What the mask says of every point of the window rectangle [x0, x1] x
    // [y0, y1]: 1 or -1 when all its cells say so, else 0.
    int over(double x0, double y0, double x1, double y1) const
    {
        const double w = right(), h = bottom();
        if (state.empty() || !(x0 > -kFar && y0 > -kFar && x1 < w + kFar && y1 < h + kFar))
            return 0;
        // The answers of the parts it has in the strips and in the mask: one
        // for all of them, or none.
        int answer = 2;
        auto take = [&answer](int part) { answer = answer == 2 || answer == part ? part : 0; };
        const bool across = x1 >= 0 && x0 < w, down = y1 >= 0 && y0 < h;
        if (x0 < 0)
            take(beyond[0]);
        if (x1 >= w)
            take(beyond[1]);
        if (across && y0 < 0)
            take(beyond[2]);
        if (across && y1 >= h)
            take(beyond[3]);
        if (across && down && answer != 0) {
            const size_t stride = size_t(cols) + 1;
            const size_t c0 = x0 < 0 ? 0 : size_t(x0) >> kShift, c1 = x1 >= w ? size_t(cols) : (size_t(x1) >> kShift) + 1;
            const size_t r0 = y0 < 0 ? 0 : size_t(y0) >> kShift, r1 = y1 >= h ? size_t(rows) : (size_t(y1) >> kShift) + 1;
            auto count = [&](const Zy::LargeVector<uint32_t> &t) {
                return t[r1 * stride + c1] + t[r0 * stride + c0] - t[r0 * stride + c1] - t[r1 * stride + c0];
            };
            take(count(notInside) == 0 ? 1 : count(notOutside) == 0 ? -1 : 0);
        }
        return answer == 2 ? 0 : answer;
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

// Fills `mask` (its memory kept from an earlier search) for the window;
// without a box test it is left empty.
void classifyWindow(RegionMask &mask, int width, int height, const WindowBoxTest &boxTest, unsigned threads)
{
    if (!boxTest) {
        mask.cols = mask.rows = 0;
        mask.state.clear();
        return;
    }
    const int cell = 1 << RegionMask::kShift;
    mask.cols = (width + cell - 1) / cell;
    mask.rows = (height + cell - 1) / cell;
    mask.state.assign(size_t(mask.cols) * size_t(mask.rows), 0);
    const int across = (width + RegionMask::kTop - 1) / RegionMask::kTop;
    const int down = (height + RegionMask::kTop - 1) / RegionMask::kTop;
    // Each square writes its own cells only.
    TaskPool::shared().run(int64_t(across) * down, threads, [&](int64_t i, unsigned) {
        mask.classify(boxTest, int(i % across) * RegionMask::kTop, int(i / across) * RegionMask::kTop,
                      RegionMask::kTop);
    });
    mask.sum();
    mask.classifyBeyond(boxTest);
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

// Squared distance of (x, y) from the i-th piece of the path: the segment to
// the next point, or the last point itself.
double pieceDistance2(const std::vector<QPointF> &path, size_t i, double x, double y)
{
    const QPointF a = path[i], b = i + 1 < path.size() ? path[i + 1] : path[i];
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - a.x()) * dx + (y - a.y()) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = a.x() + t * dx - x, ey = a.y() + t * dy - y;
    return ex * ex + ey * ey;
}

double distanceToPath(const std::vector<QPointF> &path, double x, double y)
{
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < path.size(); ++i)
        best = std::min(best, pieceDistance2(path, i, x, y));
    return std::sqrt(best);
}

// The box of a path's points (at least one).
QRectF pointsBox(const std::vector<QPointF> &path)
{
    double left = path[0].x(), right = left, top = path[0].y(), bottom = top;
    for (const QPointF &p : path) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Farther than the radius (and a pixel for the roundings) from the path's
// box: farther from the path.
bool beyondPathBox(const QRectF &pathBox, double radius, const QRectF &box)
{
    const double grow = radius + 1.0;
    return box.right() < pathBox.left() - grow || box.left() > pathBox.right() + grow ||
           box.bottom() < pathBox.top() - grow || box.top() > pathBox.bottom() + grow;
}

// What a box whose centre lies `d` from the path and whose corners lie
// `half` from its centre has under a brush of `radius`.
int byCentreDistance(double d, double half, double radius)
{
    if (d + half < radius)
        return 1;
    return d - half > radius ? -1 : 0;
}

} // namespace

namespace {

// What can be said of all the points of a box in a set's frame at once, by
// its corners: 1 every point is in front of the camera and inside the
// region, -1 none is, 0 not known. The points' window positions are worked
// out in float; the bounds below cover those roundings, so what a whole box
// gets is what each of its points would get on its own.
int classifyBox(const WindowProjection &project, const RegionMask &mask, const float bmin[3], const float bmax[3])
{
    if (!(bmin[0] <= bmax[0] && bmin[1] <= bmax[1] && bmin[2] <= bmax[2]))
        return 0;
    const Eigen::Matrix4f &m = project.m;
    // The largest magnitude of each clip coordinate's terms over the box,
    // and with it how far a float sum of them may stray.
    const double big[3] = {std::max(std::fabs(double(bmin[0])), std::fabs(double(bmax[0]))),
                           std::max(std::fabs(double(bmin[1])), std::fabs(double(bmax[1]))),
                           std::max(std::fabs(double(bmin[2])), std::fabs(double(bmax[2])))};
    double err[4];
    for (int row = 0; row < 4; ++row) {
        double terms = std::fabs(double(m(row, 3)));
        for (int a = 0; a < 3; ++a)
            terms += std::fabs(double(m(row, a))) * big[a];
        err[row] = terms * 8.0 * std::numeric_limits<float>::epsilon();
    }
    double minW = INFINITY, maxW = -INFINITY, minZW = INFINITY, maxZW = -INFINITY;
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    double clip[8][4];
    for (int k = 0; k < 8; ++k) {
        const double p[3] = {double(k & 1 ? bmax[0] : bmin[0]), double(k & 2 ? bmax[1] : bmin[1]),
                             double(k & 4 ? bmax[2] : bmin[2])};
        for (int row = 0; row < 4; ++row)
            clip[k][row] = double(m(row, 0)) * p[0] + double(m(row, 1)) * p[1] + double(m(row, 2)) * p[2] +
                           double(m(row, 3));
        minW = std::min(minW, clip[k][3]);
        maxW = std::max(maxW, clip[k][3]);
        minZW = std::min(minZW, clip[k][2] + clip[k][3]);
        maxZW = std::max(maxZW, clip[k][2] + clip[k][3]);
    }
    // The clip coordinates are linear in the point: their extremes over the
    // box lie at corners.
    if (maxW + err[3] <= 0 || maxZW + err[2] + err[3] < 0)
        return -1; // all behind the camera
    if (!(minW - err[3] > 0 && minZW - err[2] - err[3] > 0))
        return 0;
    // In front, x / w and y / w take their extremes at corners too.
    for (int k = 0; k < 8; ++k) {
        minX = std::min(minX, clip[k][0] / clip[k][3]);
        maxX = std::max(maxX, clip[k][0] / clip[k][3]);
        minY = std::min(minY, clip[k][1] / clip[k][3]);
        maxY = std::max(maxY, clip[k][1] / clip[k][3]);
    }
    const double w = minW - err[3];
    const double qx = std::max(std::fabs(minX), std::fabs(maxX)), qy = std::max(std::fabs(minY), std::fabs(maxY));
    const double eps = std::numeric_limits<float>::epsilon();
    const double mx = ((err[0] + qx * err[3]) / w + 2 * eps * qx) * 0.5 * project.w + 1e-6;
    const double my = ((err[1] + qy * err[3]) / w + 2 * eps * qy) * 0.5 * project.h + 1e-6;
    return mask.over((minX + 1.0) * 0.5 * project.w - mx, (1.0 - maxY) * 0.5 * project.h - my,
                     (maxX + 1.0) * 0.5 * project.w + mx, (1.0 - minY) * 0.5 * project.h + my);
}

} // namespace

namespace {

// Where a worker puts what it finds. Bits of a set's bitmap are set with
// atomic ORs (other threads write next to them), as few as can be: a task's
// cells are gathered in the worker's own words first, a window of the bitmap
// around the task's first cell, and written a word at a time in the bitmap's
// order. A task is a whole subtree where it can be (a subtree's points lie in
// one part of the scan, and sibling nodes of one place write the same words
// once). Cells beyond the window (an inner node's sample spreads over the
// whole scan) are listed by stretch of the bitmap instead and set once all
// tasks are done, each stretch by one thread within its cache.
constexpr uint64_t kStretchWords = 8192; // 64 KiB of a bitmap
constexpr uint64_t kStretchBits = kStretchWords * 64;

struct WorkerFinds {
    std::vector<std::vector<uint32_t>> cells; // by stretch (numbered over all sets), within it
    std::vector<uint64_t> local;              // the words of a task's window, zero between tasks
    std::vector<uint64_t> touched;            // one bit a local word: not zero
};

class TaskSink {
public:
    static constexpr uint64_t kLocalWords = uint64_t(1) << 17; // 1 MiB

    TaskSink(WorkerFinds &out, uint64_t *bits, uint64_t firstStretch, uint64_t firstCell)
        : m_out(out), m_bits(bits), m_firstStretch(firstStretch),
          m_loWord(firstCell / 64 > kLocalWords / 2 ? firstCell / 64 - kLocalWords / 2 : 0)
    {
        if (m_out.local.empty()) {
            m_out.local.assign(kLocalWords, 0);
            m_out.touched.assign(kLocalWords / 64, 0);
        }
        m_local = m_out.local.data();
        m_touched = m_out.touched.data();
    }
    // Leaves the worker's words zero even when a task throws.
    ~TaskSink()
    {
        for (uint64_t t = m_lowTouched; t <= m_highTouched; ++t)
            for (uint64_t mask = std::exchange(m_touched[t], 0); mask; mask &= mask - 1) {
                const uint64_t k = t * 64 + uint64_t(std::countr_zero(mask));
                std::atomic_ref<uint64_t>(m_bits[m_loWord + k]).fetch_or(m_local[k], std::memory_order_relaxed);
                m_local[k] = 0;
            }
    }
    TaskSink(const TaskSink &) = delete;
    TaskSink &operator=(const TaskSink &) = delete;
    void set(uint64_t cell)
    {
        const uint64_t k = cell / 64 - m_loWord; // wraps to large below the window
        if (k < kLocalWords) {
            m_local[k] |= uint64_t(1) << (cell % 64);
            m_touched[k / 64] |= uint64_t(1) << (k % 64);
            m_lowTouched = std::min(m_lowTouched, k / 64);
            m_highTouched = std::max(m_highTouched, k / 64);
        } else {
            m_out.cells[size_t(m_firstStretch + cell / kStretchBits)].push_back(uint32_t(cell % kStretchBits));
        }
    }

private:
    WorkerFinds &m_out;
    uint64_t *m_bits;
    uint64_t m_firstStretch, m_loWord;
    uint64_t *m_local = nullptr, *m_touched = nullptr;
    uint64_t m_lowTouched = kLocalWords / 64, m_highTouched = 0;
};

// A search's working memory, kept for the next search: fresh memory costs
// a page fault per 4 KiB when first touched, on a virtual machine more than
// the search of a few million points itself. A shelf keeps one set (the
// usual case: one search at a time); searches at once take their own.
struct SearchRun {
    size_t set;
    uint64_t first, last;
    const LodNode *node; // null: no box to decide the run by
    bool subtree;        // the node's subtree, else its own points
};

struct SearchScratch {
    RegionMask mask;
    std::vector<SearchRun> runs;
    std::vector<WorkerFinds> finds; // the worker's own words all zero between searches
};

class ScratchShelf {
public:
    std::unique_ptr<SearchScratch> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kept ? std::move(m_kept) : std::make_unique<SearchScratch>();
    }
    // Only a search that ended normally gives its memory back: one that
    // threw may have left words set.
    void give(std::unique_ptr<SearchScratch> scratch)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_kept)
            m_kept = std::move(scratch);
    }
    static ScratchShelf &shared()
    {
        static ScratchShelf shelf;
        return shelf;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<SearchScratch> m_kept;
};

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
    std::unique_ptr<SearchScratch> scratch = ScratchShelf::shared().take();
    RegionMask &mask = scratch->mask;
    classifyWindow(mask, snapshot.width, snapshot.height, boxTest, threads);
    const bool tiled = !mask.state.empty();
    std::vector<FoundCells> result(snapshot.sets.size());
    // The points of a set's tree in tasks taken by whichever thread is free:
    // subtrees of up to kTaskPoints points whole (a subtree's points are one
    // range), the nodes above them each on its own. A set whose nodes do not
    // hold all its points goes in equal runs.
    constexpr uint64_t kRun = uint64_t(1) << 13, kTaskPoints = uint64_t(1) << 16, kChunk = 256;
    std::vector<SearchRun> &runs = scratch->runs;
    runs.clear();
    for (size_t s = 0; s < snapshot.sets.size(); ++s) {
        const PointCloud &cloud = *snapshot.sets[s].cloud;
        const uint64_t n = cloud.size();
        // Fresh mapped memory reads as zeros: the threads that write the
        // bits are the first to touch it.
        FoundCells::Bits &bits = result[s].bits;
        bits.resize(size_t((cloud.sourceSize() + 63) / 64));
        if (!Zy::isFreshlyMappedLarge(bits.size() * sizeof(uint64_t)))
            std::fill(bits.begin(), bits.end(), 0);
        const std::vector<LodNode> &nodes = cloud.nodes();
        uint64_t held = 0;
        bool nested = !nodes.empty() && nodes[0].first == 0 && nodes[0].subtreeCount == n;
        for (const LodNode &node : nodes) {
            held += node.count;
            // A node's own points, then its children's subtrees one after
            // the other.
            uint64_t next = node.first + node.count;
            for (int c = 0; c < node.childCount && nested; ++c) {
                const size_t k = size_t(node.firstChild) + size_t(c);
                nested = node.firstChild >= 0 && k < nodes.size() && nodes[k].first == next;
                next = nested ? next + nodes[k].subtreeCount : next;
            }
            nested = nested && next == node.first + node.subtreeCount;
        }
        if (held != n || !tiled) {
            for (uint64_t first = 0; first < n; first += kRun)
                runs.push_back({s, first, std::min(n, first + kRun), nullptr, false});
        } else if (!nested) {
            for (const LodNode &node : nodes)
                if (node.count > 0)
                    runs.push_back({s, node.first, node.first + node.count, &node, false});
        } else {
            std::vector<size_t> stack = {0};
            while (!stack.empty()) {
                const LodNode &node = nodes[stack.back()];
                stack.pop_back();
                if (node.childCount == 0 || node.subtreeCount <= kTaskPoints) {
                    if (node.subtreeCount > 0)
                        runs.push_back({s, node.first, node.first + node.subtreeCount, &node, true});
                    continue;
                }
                if (node.count > 0)
                    runs.push_back({s, node.first, node.first + node.count, &node, false});
                for (int c = node.childCount; c-- > 0;)
                    stack.push_back(size_t(node.firstChild) + size_t(c));
            }
        }
    }
    // The first stretch of each set's bitmap, numbered over all sets.
    std::vector<uint64_t> firstStretch(result.size() + 1, 0);
    for (size_t s = 0; s < result.size(); ++s)
        firstStretch[s + 1] = firstStretch[s] + (result[s].bits.size() + kStretchWords - 1) / kStretchWords;
    const uint64_t stretches = firstStretch.back();
    std::vector<WorkerFinds> &finds = scratch->finds;
    if (finds.size() < threads)
        finds.resize(threads);
    for (WorkerFinds &f : finds) {
        for (std::vector<uint32_t> &list : f.cells)
            list.clear();
        f.cells.resize(size_t(stretches));
    }
    TaskPool::shared().run(int64_t(runs.size()), threads, [&](int64_t r, unsigned worker) {
        const SearchRun run = runs[size_t(r)];
        const ProjectionSnapshot::Set &set = snapshot.sets[run.set];
        const WindowProjection project(set.toClip, snapshot.width, snapshot.height);
        const Point3dC *pts = set.cloud->points().data();
        const uint32_t *index = set.cloud->sourceIndexes().empty() ? nullptr : set.cloud->sourceIndexes().data();
        TaskSink sink(finds[worker], result[run.set].bits.data(), firstStretch[run.set],
                      index ? index[run.first] : run.first);
        auto take = [&](uint64_t first, uint64_t last) {
            if (index)
                for (uint64_t i = first; i < last; ++i)
                    sink.set(index[i]);
            else
                for (uint64_t i = first; i < last; ++i)
                    sink.set(i);
        };
        auto testEach = [&](uint64_t first, uint64_t last) {
            for (uint64_t i = first; i < last; ++i) {
                double x, y;
                if (!project(pts[i], x, y))
                    continue;
                const int tile = tiled ? mask.at(x, y) : 0;
                if (tile < 0 || (tile == 0 && !inside(x, y)))
                    continue;
                sink.set(index ? index[i] : i);
            }
        };
        // A node's own points lie in Z order in its cube: a short run of them
        // lies close together, and the box around it decides most runs of a
        // node the region's border crosses at once.
        auto test = [&](uint64_t first, uint64_t last) {
            for (uint64_t c = first; c < last; c += kChunk) {
                const uint64_t end = std::min(last, c + kChunk);
                float lo[3] = {pts[c].x, pts[c].y, pts[c].z}, hi[3] = {lo[0], lo[1], lo[2]};
                for (uint64_t i = c + 1; i < end; ++i) {
                    lo[0] = std::min(lo[0], pts[i].x);
                    hi[0] = std::max(hi[0], pts[i].x);
                    lo[1] = std::min(lo[1], pts[i].y);
                    hi[1] = std::max(hi[1], pts[i].y);
                    lo[2] = std::min(lo[2], pts[i].z);
                    hi[2] = std::max(hi[2], pts[i].z);
                }
                const int whole = classifyBox(project, mask, lo, hi);
                if (whole > 0)
                    take(c, end);
                else if (whole == 0)
                    testEach(c, end);
            }
        };
        if (!run.node) {
            testEach(run.first, run.last);
            return;
        }
        if (!run.subtree) {
            const int whole = classifyBox(project, mask, run.node->bmin, run.node->bmax);
            if (whole > 0)
                take(run.first, run.last);
            else if (whole == 0)
                test(run.first, run.last);
            return;
        }
        // A subtree: each node's box (that of its whole subtree) decides the
        // subtree when it can, else the node's own points are tested and its
        // children tried.
        const std::vector<LodNode> &nodes = set.cloud->nodes();
        auto visit = [&](auto &self, const LodNode &node) -> void {
            const int whole = classifyBox(project, mask, node.bmin, node.bmax);
            if (whole > 0)
                take(node.first, node.first + node.subtreeCount);
            if (whole != 0)
                return;
            test(node.first, node.first + node.count);
            for (int c = 0; c < node.childCount; ++c)
                self(self, nodes[size_t(node.firstChild) + size_t(c)]);
        };
        visit(visit, *run.node);
    });
    // Each stretch from all workers' lists, and its cells counted.
    std::vector<size_t> setOf(static_cast<size_t>(stretches));
    for (size_t s = 0; s < result.size(); ++s)
        std::fill(setOf.begin() + std::ptrdiff_t(firstStretch[s]), setOf.begin() + std::ptrdiff_t(firstStretch[s + 1]),
                  s);
    std::vector<std::atomic<uint64_t>> counts(snapshot.sets.size());
    TaskPool::shared().run(int64_t(stretches), threads, [&](int64_t g, unsigned) {
        const size_t s = setOf[size_t(g)];
        FoundCells::Bits &bits = result[s].bits;
        const uint64_t first = (uint64_t(g) - firstStretch[s]) * kStretchWords;
        const uint64_t last = std::min<uint64_t>(bits.size(), first + kStretchWords);
        uint64_t *words = bits.data() + first;
        for (const WorkerFinds &f : finds)
            for (uint32_t c : f.cells[size_t(g)])
                words[c / 64] |= uint64_t(1) << (c % 64);
        uint64_t n = 0;
        for (uint64_t k = 0; k < last - first; ++k)
            n += uint64_t(std::popcount(words[k]));
        counts[s].fetch_add(n, std::memory_order_relaxed);
    });
    for (size_t s = 0; s < result.size(); ++s)
        result[s].count = counts[s].load();
    ScratchShelf::shared().give(std::move(scratch));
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
    for (Worker &w : m_workers)
        w.thread.join();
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
    std::erase_if(m_workers, [](Worker &w) {
        if (!w.ended->load())
            return false;
        w.thread.join();
        return true;
    });
    std::shared_ptr<std::atomic<int>> done = m_done;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([snap = std::move(snap), inside = std::move(inside), boxTest = std::move(boxTest), done,
                        ended]() mutable {
        std::vector<FoundCells> cells = pointsInWindowRegion(snap, inside, boxTest);
        // The set with the most points inside gives the selection.
        size_t best = cells.size();
        for (size_t i = 0; i < cells.size(); ++i)
            if (snap.sets[i].scan && cells[i].count > 0 && (best == cells.size() || cells[i].count > cells[best].count))
                best = i;
        const void *scan = best < cells.size() ? snap.sets[best].scan : nullptr;
        FoundCells::Bits chosen = best < cells.size() ? std::move(cells[best].bits) : FoundCells::Bits();
        // What the thread holds goes now (a scan taken out of the view meanwhile
        // is freed here): only handing the result over is left, so that a
        // join from now on is short.
        cells.clear();
        snap = ProjectionSnapshot();
        inside = nullptr;
        boxTest = nullptr;
        ended->store(true);
        Zy::getDelayedOperations().delayOperation(
            Zy::makeFunctor([scan, chosen = std::move(chosen), done]() mutable {
                selectCells(scan, std::move(chosen));
                done->fetch_add(1);
            }),
            true, "Select3dHandlers", __LINE__);
    });
    m_workers.push_back({std::move(thread), std::move(ended)});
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
    if (path.empty() || beyondPathBox(pointsBox(path), radius, box))
        return -1;
    const QPointF c = box.center();
    return byCentreDistance(distanceToPath(path, c.x(), c.y()), std::hypot(box.width(), box.height()) * 0.5, radius);
}

BrushRegion::BrushRegion(std::vector<QPointF> path, double radius) : m_path(std::move(path)), m_radius(radius)
{
    if (m_path.empty())
        return;
    // A piece within the radius (and the margin) of a point has its box,
    // grown by as much, around the point; the margin covers the roundings.
    const double grow = radius + kMargin;
    auto box = [&](size_t i) {
        const QPointF a = m_path[i], b = i + 1 < m_path.size() ? m_path[i + 1] : m_path[i];
        return QRectF(QPointF(std::min(a.x(), b.x()) - grow, std::min(a.y(), b.y()) - grow),
                      QPointF(std::max(a.x(), b.x()) + grow, std::max(a.y(), b.y()) + grow));
    };
    m_pathBox = pointsBox(m_path);
    QRectF all = box(0);
    for (size_t i = 1; i < m_path.size(); ++i)
        all = all.united(box(i));
    m_left = all.left();
    m_top = all.top();
    m_size = std::max({16.0, all.width() / 256, all.height() / 256});
    m_cols = int(all.width() / m_size) + 1;
    m_rows = int(all.height() / m_size) + 1;
    auto range = [&](const QRectF &b, int &c0, int &c1, int &r0, int &r1) {
        c0 = std::clamp(int((b.left() - m_left) / m_size), 0, m_cols - 1);
        c1 = std::clamp(int((b.right() - m_left) / m_size), 0, m_cols - 1);
        r0 = std::clamp(int((b.top() - m_top) / m_size), 0, m_rows - 1);
        r1 = std::clamp(int((b.bottom() - m_top) / m_size), 0, m_rows - 1);
    };
    // Counted first, then filled: one list for all buckets.
    m_first.assign(size_t(m_cols) * size_t(m_rows) + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> at;
        if (pass == 1) {
            for (size_t k = 1; k < m_first.size(); ++k)
                m_first[k] += m_first[k - 1];
            m_pieces.resize(m_first.back());
            at.assign(m_first.begin(), m_first.end() - 1);
        }
        for (size_t i = 0; i < m_path.size(); ++i) {
            int c0, c1, r0, r1;
            range(box(i), c0, c1, r0, r1);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const size_t bucket = size_t(r) * size_t(m_cols) + size_t(c);
                    if (pass == 0)
                        ++m_first[bucket + 1];
                    else
                        m_pieces[at[bucket]++] = uint32_t(i);
                }
        }
    }
}

double BrushRegion::nearby2(double x, double y) const
{
    double best = std::numeric_limits<double>::max();
    const double fc = (x - m_left) / m_size, fr = (y - m_top) / m_size;
    if (m_path.empty() || !(fc >= 0 && fr >= 0 && fc < m_cols && fr < m_rows))
        return best; // farther than the radius and the margin from every piece
    const size_t bucket = size_t(fr) * size_t(m_cols) + size_t(fc);
    // The nearest piece, when it lies within the radius and the margin, is
    // among these: the same distance as over the whole path.
    for (uint32_t k = m_first[bucket]; k < m_first[bucket + 1]; ++k)
        best = std::min(best, pieceDistance2(m_path, m_pieces[k], x, y));
    return best;
}

bool BrushRegion::inside(double x, double y) const
{
    return std::sqrt(nearby2(x, y)) <= m_radius;
}

int BrushRegion::boxTest(const QRectF &box) const
{
    const double half = std::hypot(box.width(), box.height()) * 0.5;
    if (m_path.empty() || !(half < kMargin))
        return SelectBrush3dHandler::brushBoxTest(m_path, m_radius, box);
    // As brushBoxTest: first what lies beyond the path's box, then by the
    // centre's distance. A centre farther than the radius and the margin
    // is farther than the radius and half the box: outside either way.
    if (beyondPathBox(m_pathBox, m_radius, box))
        return -1;
    const QPointF c = box.center();
    const double d2 = nearby2(c.x(), c.y()), reach = m_radius + kMargin;
    return d2 > reach * reach ? -1 : byCentreDistance(std::sqrt(d2), half, m_radius);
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
        auto brush = std::make_shared<const BrushRegion>(std::move(path), kRadius);
        search(
            viewer, [brush](double x, double y) { return brush->inside(x, y); },
            [brush](const QRectF &box) { return brush->boxTest(box); });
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
