#pragma once
// Pipes (cylinders) fitted to scan points. The detector makes a first guess
// from two lines the user drew on a scan's picture: one along the pipe's
// axis, one across it from edge to edge. The SVD fit then refines axis,
// radius and extent by least squares over the selected points and keeps
// what it did as a child of the pipe.
#include <zylib/model/Attr.h>
#include <zylib/model/Object.h>

#include <zybase/MathHelpers.h>

#include <QPoint>

#include <array>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PolySelection;
class PtReference;
class Pipe;

// Attributes: 4 position (the middle of the axis segment), 5 axis (unit),
// 6 radius, 7 length (metres, the scan's frame).
class Pipe : public Object {
    ZYLIB_CLASS(Pipe)
public:
    enum AttrNumber { AttrPosition = 4, AttrAxis = 5, AttrRadius = 6, AttrLength = 7 };
    Pipe();
    Vec3d<double> getPosition() const;
    Vec3d<double> getAxis() const;
    double getRadius() const;
    double getLength() const;
    void setPosition(const Vec3d<double> &p);
    void setAxis(const Vec3d<double> &a);
    void setRadius(double r);
    void setLength(double l);
};

class PipeDetector {
public:
    // The first guess from the axis line (a0, a1) and the circumference line
    // (b0, b1), grid cells of `points`; false when a line has no points or
    // the axis has no direction.
    bool findParams(PointSet *points, QPoint a0, QPoint a1, QPoint b0, QPoint b1);
    Vec3d<float> getPosition() const { return m_position; }
    Vec3d<float> getAxis() const { return m_axis; }
    // First scalar: the radius; second: the length along the axis.
    float getScalar1() const { return m_radius; }
    float getScalar2() const { return m_length; }

    // Closest approach of the lines P + s u and Q + t v: out is the middle
    // of the two nearest points. 0: they meet, 1: they pass each other, 2:
    // parallel (out untouched).
    static int closestApproach(const Vec3d<double> &P, const Vec3d<double> &u, const Vec3d<double> &Q,
                               const Vec3d<double> &v, Vec3d<double> &out);
    // The four corners of a pipe's selection from the axis line (a0, a1)
    // and the cross line (b0, b1): the axis line carried out to both ends
    // of the cross line, limited to a grid of cols x rows; false for
    // parallel lines.
    static bool pipeCorners(QPoint a0, QPoint a1, QPoint b0, QPoint b1, int cols, int rows,
                            std::array<QPoint, 4> &corners);
    // The pipe of the two lines, refined by the least-squares fit over the
    // points of `selection` (null when the lines give no first guess; a fit
    // that fails leaves the first guess). Not added to the model. The
    // caller holds no model lock and has the points readable.
    static SmartPtr<Pipe> fitToLines(PointSet *points, PolySelection *selection, QPoint a0, QPoint a1, QPoint b0,
                                     QPoint b1);

private:
    Vec3d<float> m_position, m_axis;
    float m_radius = 0, m_length = 0;
};

// The least-squares fit of a pipe: a child of the pipe it fitted.
class PipeFitSVD : public Object {
    ZYLIB_CLASS(PipeFitSVD)
public:
    PipeFitSVD();
    // Refines `pipe` from the reference's points (its attributes are the
    // start); adds the fit to the pipe and answers it, null when the points
    // do not carry a pipe (fewer than 10, or no convergence).
    static SmartPtr<PipeFitSVD> createFitTo(PtReference *ref, Pipe *pipe);
    // The fit kept with a pipe (null: none).
    static PipeFitSVD *getActiveIn(Object *pipe, bool create = false);

    Pipe *getPipe() const;
    double getRms() const { return m_rms; }
    int getNumPoints() const { return m_numPoints; }

    struct Cylinder {
        Vec3d<double> point, axis;
        double radius = 0;
    };
    // Levenberg-Marquardt over the distances of the points from the
    // cylinder's surface; false when it does not converge.
    static bool fit(const std::vector<Vec3d<double>> &points, Cylinder &c, double *rms = nullptr);

private:
    double m_rms = 0;
    int m_numPoints = 0;
};

} // namespace Zyv4m8p0i23502t0
