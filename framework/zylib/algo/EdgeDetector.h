#pragma once
// Edges in a scan's picture (its colours as grey, else its reflectance):
// the polygon-edge tool snaps clicks onto them and traces them toward the
// cursor. Gradients are Sobel gradients of the grey picture; an edge pixel
// is one whose gradient reaches the threshold of the settings. A traced
// path never enters a cell of a mark grid twice, so a polygon does not
// cross itself.
#include <zybase/BaseNode.h>

#include <QPoint>
#include <QPointF>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtSelectionBase;

// An edge pixel: its position and the edge's direction there (unit vector
// along the edge, the way it was followed).
struct EdgePoint {
    QPoint pos;
    QPointF dir;
    double strength = 0;
};

// One bit per grid cell (cells of `cellSize` pixels from the origin).
class MarkGridPosition : public BaseNode {
public:
    MarkGridPosition(int cols, int rows, int cellSize = 1);
    // The bit of the cell of a pixel; false outside the grid.
    bool cellIndex(QPoint pixel, std::size_t &index) const;
    bool isMarked(QPoint pixel) const;
    void mark(QPoint pixel, bool on = true);
    int cellCountX() const { return m_countX; }
    int cellCountY() const { return m_countY; }

private:
    QPoint m_origin;
    int m_cellSize, m_countX, m_countY;
    std::vector<bool> m_bits;
};

// The grey picture and its gradients, shared by the detector and the
// follower of one scan.
class EdgeImage {
public:
    // The picture of the selection's scan within the selection's bounds.
    static std::shared_ptr<const EdgeImage> of(PtSelectionBase *selection);
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    bool contains(QPoint p) const { return p.x() >= 0 && p.y() >= 0 && p.x() < m_cols && p.y() < m_rows; }
    // Sobel gradient (0 at the border and outside).
    QPointF gradient(QPoint p) const;
    double strength(QPoint p) const;

    std::vector<float> grey; // column-major, as the scan

private:
    float at(int x, int y) const { return grey[std::size_t(x) * std::size_t(m_rows) + std::size_t(y)]; }
    int m_cols = 0, m_rows = 0;
    const PointSet *m_key = nullptr;
    friend class EdgeDetector;
};

class EdgeDetector : public BaseNode {
public:
    struct Settings {
        // Least gradient of an edge pixel (grey levels 0 to 255).
        double threshold = 40.0;
    };
    // Process-wide; the settings dialog changes them.
    static Settings &settings();

    void setPointSource(PtSelectionBase *selection);
    // The search radius in pixels of searchForEdgePt.
    double tuning = 10.0;
    // The strongest edge pixel within `tuning` pixels of `pixel` (nearest of
    // equals): 0, else 1.
    int searchForEdgePt(QPoint pixel, EdgePoint *out) const;
    // An edge pixel within `radius` of `pixel` to start a trace from, its
    // direction turned toward `direction`: 0, else 1.
    int checkEdgePtStart(QPoint pixel, QPointF direction, int radius, EdgePoint *out) const;
    const EdgeImage *image() const { return m_image.get(); }

private:
    int bestWithin(QPoint pixel, int radius, EdgePoint *out) const;
    std::shared_ptr<const EdgeImage> m_image;
    friend class FollowEdge;
};

class FollowEdge : public BaseNode {
public:
    void setPointSource(PtSelectionBase *selection);
    void setTarget(QPoint target, bool on = true);
    void setMarkGridPosition(MarkGridPosition *grid) { m_grid = grid; }
    // Traces from `start` along its edge toward the target: 0 when a path
    // was found (getEdge), else 1. The start is not part of the path.
    int follow(const EdgePoint &start);
    int getNumEdges() const { return int(m_path.size()); }
    const EdgePoint &getEdge(int i) const { return m_path[std::size_t(i)]; }

private:
    std::shared_ptr<const EdgeImage> m_image;
    SmartPtr<MarkGridPosition> m_grid;
    QPoint m_target;
    bool m_hasTarget = false;
    std::vector<EdgePoint> m_path;
};

} // namespace Zyv4m8p0i23502t0
