#pragma once
// The interactive pipe fit of a scan view: the user draws two straight
// lines of two clicks each, first along the pipe's axis, then across it
// from edge to edge. The tool selects the parallelogram that carries the
// axis line out to both ends of the cross line, hands it to the workspace,
// fits a pipe to its points, adds the pipe to the scan and shows the fit.
//
// User-interface thread only.
#include "view2d/LineTools2d.h"

#include <zybase/MathHelpers.h>

#include <array>
#include <utility>

namespace Zyv4m8p0i23502t0 {
class Pipe;
}

class SelectPipeHandler : public SelectLineHandler {
public:
    explicit SelectPipeHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    // (id, view): as the input-mode commands make it.
    SelectPipeHandler(int id, Zyv4m8p0i23502t0::Base2dViewer *view);
    ~SelectPipeHandler() override;

    void informActivated(bool active) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    void clearSelection() override;
    void draw(QPainter &painter, Zyv4m8p0i23502t0::Base2dViewer &viewer) override;

    int numStoredLines() const { return int(lines.size()); }
    // The pipe added by the last fit (null: none).
    Zyv4m8p0i23502t0::Pipe *lastPipe() const { return m_lastPipe.get(); }

    // Closest approach of the lines P + s u and Q + t v: out is the middle
    // of the two nearest points. 0: they meet, 1: they pass each other, 2:
    // parallel (out untouched).
    static int closestApproach(const Zyv4m8p0i23502t0::Vec3d<double> &P, const Zyv4m8p0i23502t0::Vec3d<double> &u,
                               const Zyv4m8p0i23502t0::Vec3d<double> &Q, const Zyv4m8p0i23502t0::Vec3d<double> &v,
                               Zyv4m8p0i23502t0::Vec3d<double> &out);
    // The four corners of the pipe's selection from the axis line (a0, a1)
    // and the cross line (b0, b1), limited to a grid of cols x rows; false
    // for parallel lines.
    static bool pipeCorners(QPoint a0, QPoint a1, QPoint b0, QPoint b1, int cols, int rows,
                            std::array<QPoint, 4> &corners);

private:
    void buildAndFit();
    using StoredLine = std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection>,
                                 Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::SelectionDraw>>;
    std::vector<StoredLine> lines;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Pipe> m_lastPipe;
};
