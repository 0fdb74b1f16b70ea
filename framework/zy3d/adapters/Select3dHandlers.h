#pragma once
// Selecting scan points in an ordinary 3-D view by what the camera shows:
// a polygon clicked in the window (a double click closes it) or a brush
// dragged over it. The points of the shown scans that fall inside become the
// workspace's 2-D point selection of their scan (AppInterface::select; with
// several scans hit, the one with the most points). The search runs on
// worker threads over all cores on a snapshot of the graph taken under the
// render lock, so the user-interface thread never waits for it; the result
// is handed to the user-interface thread's queue.
#include <zy3d/EventHandler.h>
#include <zy3d/Math3d.h>
#include <zy3d/PointCloud.h>
#include <zybase/BaseNode.h>

#include <QPointF>
#include <QRectF>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class PtSelectionBase;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;
class _3Root;

// What a search needs of a view, copied under its render lock.
struct ProjectionSnapshot {
    struct Set {
        std::shared_ptr<const PointCloud> cloud;
        Mat4d toClip;             // the set's frame to clip space
        const void *scan = nullptr; // the model object the set shows
    };
    std::vector<Set> sets;
    int width = 1, height = 1;
};
// The visible point sets under the root as the camera sees them in a view
// of width x height pixels. The caller holds the viewer's render lock.
ZY3D_EXPORT ProjectionSnapshot snapshotForSelection(_3Root &root, int width, int height);

// Where the selection tools see a point of a set: window pixels from the top
// left, worked out in float as the points are stored. One kernel for the
// search and for whoever compares with it, so both do the same arithmetic.
struct WindowProjection {
    WindowProjection(const Mat4d &toClip, int width, int height)
        : m(toClip.cast<float>()), w(width), h(height)
    {
    }
    // False for a point behind the camera (before its near plane).
    bool operator()(const Point3dC &p, double &x, double &y) const
    {
        const float cw = m(3, 0) * p.x + m(3, 1) * p.y + m(3, 2) * p.z + m(3, 3);
        const float cz = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
        if (!(cw > 0 && cz >= -cw))
            return false;
        const float cx = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
        const float cy = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
        x = (double(cx / cw) + 1.0) * 0.5 * w;
        y = (1.0 - double(cy / cw)) * 0.5 * h;
        return true;
    }
    Eigen::Matrix4f m;
    double w, h;
};

// A window region: x, y in pixels from the top left.
using WindowRegion = std::function<bool(double x, double y)>;
// What a region says of a whole window rectangle: 1 every point inside, -1
// every point outside, 0 not known (its points are tested one by one).
using WindowBoxTest = std::function<int(const QRectF &box)>;

// The cells a search found in one set: one bit a source index (bit i % 64
// of word i / 64), the layout of a scan's cell selection.
struct ZY3D_EXPORT FoundCells {
    using Bits = Zy::LargeVector<uint64_t>; // as a scan's cell selection keeps them
    Bits bits;
    uint64_t count = 0;             // cells found
    bool contains(uint64_t index) const
    {
        return index / 64 < bits.size() && (bits[index / 64] >> (index % 64)) & 1;
    }
    // The source indexes found, ascending.
    std::vector<uint32_t> indexes() const;
};

// For each set of the snapshot, the source indexes (grid cells) of its
// points that lie in front of the camera and inside the region; `threads`
// workers (0: one per core). With a box test the window is classified in
// tiles first, coarse to fine, and only points in the finest tiles the
// region's border crosses are tested one by one.
ZY3D_EXPORT std::vector<FoundCells> pointsInWindowRegion(const ProjectionSnapshot &snapshot,
                                                         const WindowRegion &inside,
                                                         const WindowBoxTest &boxTest = {}, unsigned threads = 0);

// Even-odd test of a closed polygon (at least three points), and the box
// test that goes with it.
ZY3D_EXPORT bool insidePolygon(const std::vector<QPointF> &polygon, double x, double y);
ZY3D_EXPORT int polygonBoxTest(const std::vector<QPointF> &polygon, const QRectF &box);

// The shared part: snapshot, search off the user-interface thread, selection.
class ZY3D_EXPORT Select3dPointsHandler : public EventHandler {
public:
    explicit Select3dPointsHandler(int id) : EventHandler(id) {}
    ~Select3dPointsHandler() override;
    // Not in the quick view (its own selection handlers serve it) nor in the
    // overview map.
    bool isViewerSupported(const OglViewer &viewer) const override;
    void resetInput() override;
    // Searches done so far (their selection made on the user-interface
    // thread's queue); tests and the program wait on it.
    int searchesDone() const { return m_done->load(); }
    // Search threads not joined yet: those that ended are joined when the
    // next search starts, so a long session keeps at most the running ones.
    size_t searchThreads() const { return m_workers.size(); }

protected:
    // Starts the search of the region over the viewer's shown scans.
    void search(OglViewer &viewer, WindowRegion inside, WindowBoxTest boxTest);
    std::vector<QPointF> m_shape;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Worker> m_workers;
    std::shared_ptr<std::atomic<int>> m_done = std::make_shared<std::atomic<int>>(0);
};

// Clicks add corners, the moving mouse shows the next edge, a double click
// (at least three corners) selects what lies inside.
class ZY3D_EXPORT SelectPoly3dHandler : public Select3dPointsHandler {
public:
    explicit SelectPoly3dHandler(int id = 7) : Select3dPointsHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    void draw(QPainter &p, OglViewer &viewer) override;

private:
    QPointF m_cursor;
};

// The same tool pushed by the newer polygon command.
class ZY3D_EXPORT SelectPoly3dHandlerNew : public SelectPoly3dHandler {
public:
    explicit SelectPoly3dHandlerNew(int id = 36) : SelectPoly3dHandler(id) {}
};

// A circle of kRadius pixels dragged with the left button: what it passes
// over is selected when the button is released.
class ZY3D_EXPORT SelectBrush3dHandler : public Select3dPointsHandler {
public:
    explicit SelectBrush3dHandler(int id = 37) : Select3dPointsHandler(id) {}
    static constexpr double kRadius = 12.0;
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    void draw(QPainter &p, OglViewer &viewer) override;
    // Whether a point lies within the radius of the brush path, and the box
    // test that goes with it.
    static bool underBrush(const std::vector<QPointF> &path, double radius, double x, double y);
    static int brushBoxTest(const std::vector<QPointF> &path, double radius, const QRectF &box);

private:
    bool m_down = false;
};

// A brush path made quick to ask for many points: the plane in square
// buckets, each listing the pieces of the path that may come within the
// radius and kMargin pixels of it. Answers exactly as underBrush and
// brushBoxTest do; boxes of up to kMargin pixels from their centre to a
// corner (the window's finer tiles) are decided by their centre's bucket.
class ZY3D_EXPORT BrushRegion {
public:
    BrushRegion(std::vector<QPointF> path, double radius);
    bool inside(double x, double y) const;
    int boxTest(const QRectF &box) const;

private:
    static constexpr double kMargin = 8.0;
    // The squared distance from (x, y) to the path when it is at most the
    // radius and kMargin, else something larger than that.
    double nearby2(double x, double y) const;
    std::vector<QPointF> m_path;
    double m_radius;
    QRectF m_pathBox; // of the path's points
    double m_left = 0, m_top = 0, m_size = 1;
    int m_cols = 0, m_rows = 0;
    std::vector<uint32_t> m_first; // bucket b's pieces: m_pieces[m_first[b] .. m_first[b + 1])
    std::vector<uint32_t> m_pieces;
};

} // namespace Zy3dv4m8p0i23502t0
