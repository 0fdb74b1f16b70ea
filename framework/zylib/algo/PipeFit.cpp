/*
 * Places a cylinder on scan points from two drawn lines and then refines it. fitToLines runs
 * findParams for a rough guess, stores that guess in a new Pipe and hands the pipe to createFitTo,
 * which reads its attributes as the starting values, so the guess has to be stored before the fit
 * runs. The pipe is written again only after both rounds of the iterative fit have succeeded.
 * pipeCorners stands apart from this path: it works on grid cells alone and uses closestApproach
 * for the crossing of the lines.
 */
#include "PipeFit.h"

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Pipe, Object, u"Pipe")
ZY_IMPLEMENT_CLASS(PipeFitSVD, Object, u"PipeFitSVD")

Pipe::Pipe()
{
    define<Vec3Attr>(AttrPosition, String(u"Position"));
    define<Vec3Attr>(AttrAxis, String(u"Axis"));
    define<DoubleAttr>(AttrRadius, String(u"Radius"));
    define<DoubleAttr>(AttrLength, String(u"Length"));
    setName(String(u"Pipe"));
    // The setter looks its attribute up by number, so this has to come after the defines.
    setAxis({0, 0, 1});
}

Vec3d<double> Pipe::getPosition() const { return attr<Vec3Attr>(AttrPosition)->getValue(); }
Vec3d<double> Pipe::getAxis() const { return attr<Vec3Attr>(AttrAxis)->getValue(); }
double Pipe::getRadius() const { return attr<DoubleAttr>(AttrRadius)->getValue(); }
double Pipe::getLength() const { return attr<DoubleAttr>(AttrLength)->getValue(); }
void Pipe::setPosition(const Vec3d<double> &p) { attr<Vec3Attr>(AttrPosition)->storeQuietly(p); }
void Pipe::setAxis(const Vec3d<double> &a) { attr<Vec3Attr>(AttrAxis)->storeQuietly(a); }
void Pipe::setRadius(double r) { attr<DoubleAttr>(AttrRadius)->storeQuietly(r); }
void Pipe::setLength(double l) { attr<DoubleAttr>(AttrLength)->storeQuietly(l); }

namespace {

// The point of the cell, or of the nearest cell within two that has one.
bool pointNear(const PointSet &points, QPoint cell, Vec3d<double> &out)
{
    // Rings are squares tried from the inside out, so nearest means the larger of the column and
    // row offsets. Within a ring the lowest column wins, then the lowest row. When nothing is
    // found, out keeps its old value.
    for (int ring = 0; ring <= 2; ++ring)
        for (int dc = -ring; dc <= ring; ++dc)
            for (int dr = -ring; dr <= ring; ++dr) {
                // Skips the inside of the square, which smaller rings have already searched: ring
                // 2 looks at 16 of its 25 cells.
                if (std::max(std::abs(dc), std::abs(dr)) != ring)
                    continue;
                if (points.isPoint(cell.x() + dc, cell.y() + dr)) {
                    const ScanPt p = points.getScanPt(cell.x() + dc, cell.y() + dr);
                    out = {p.x, p.y, p.z};
                    return true;
                }
            }
    return false;
}

Vec3d<float> toFloat(const Vec3d<double> &v)
{
    return {float(v.x), float(v.y), float(v.z)};
}

} // namespace

// Works in a frame with the scanner at the origin, which is what tells the pipe's front from its
// back. The members are written last, so a false answer leaves the detector's earlier values in
// place.
bool PipeDetector::findParams(PointSet *points, QPoint a0, QPoint a1, QPoint b0, QPoint b1)
{
    if (!points)
        return false;
    Vec3d<double> pa0, pa1, pb0, pb1, front;
    if (!pointNear(*points, a0, pa0) || !pointNear(*points, a1, pa1) || !pointNear(*points, b0, pb0) ||
        !pointNear(*points, b1, pb1))
        return false;
    Vec3d<double> d = pa1 - pa0;
    if (!d.normalize())
        return false;
    // The circumference line runs from silhouette to silhouette: across the
    // axis it spans about the diameter.
    const Vec3d<double> chord = pb1 - pb0;
    // Only the part of the chord across the axis counts, so a cross line drawn askew does not
    // widen the pipe. With d = (0, 0, 1) and a chord of (0.2, 0, 0.05) the remainder is (0.2, 0,
    // 0) and the radius 0.1.
    const double radius = (chord - d * chord.dot(d)).length() / 2;
    if (!(radius > 0))
        return false;
    // The pipe's front is seen halfway along that line; the axis lies a
    // radius behind it, away from the scanner.
    if (!pointNear(*points, (b0 + b1) / 2, front))
        front = (pb0 + pb1) * 0.5;
    // The direction from the origin to the front, less its part along the axis, points from the
    // front to the axis. For front (3, 0, 1), d = (0, 0, 1) and radius 0.1, centre becomes (3.1,
    // 0, 1). Nothing remains when the line of sight runs along the pipe, and then no side can be
    // chosen.
    Vec3d<double> away = front;
    away = away - d * away.dot(d);
    if (!away.normalize())
        return false;
    const Vec3d<double> centre = front + away * radius;
    // Both ends of the axis line are measured along d from centre. Ends at -0.5 and 1.5 move the
    // position 0.5 along the axis and give a length of 2.
    const double t0 = (pa0 - centre).dot(d), t1 = (pa1 - centre).dot(d);
    m_position = toFloat(centre + d * ((t0 + t1) / 2));
    m_axis = toFloat(d);
    m_radius = float(radius);
    m_length = float(std::fabs(t1 - t0));
    return true;
}

PipeFitSVD::PipeFitSVD()
{
    setName(String(u"Pipe Fit"));
}

Pipe *PipeFitSVD::getPipe() const
{
    return classCast<Pipe>(getParent());
}

PipeFitSVD *PipeFitSVD::getActiveIn(Object *pipe, bool create)
{
    if (!pipe)
        return nullptr;
    for (const SmartPtr<Object> &c : pipe->children())
        if (auto *fit = classCast<PipeFitSVD>(c.get()))
            return fit;
    if (!create)
        return nullptr;
    SmartPtr<PipeFitSVD> fit(new PipeFitSVD);
    // The child list holds smart pointers, so the pipe keeps the new fit alive after the local
    // pointer goes.
    pipe->addChild(fit.get());
    return fit.get();
}

// c is both start and result. It and rms are written only on success, so a failed fit leaves the
// caller's values as they were.
bool PipeFitSVD::fit(const std::vector<Vec3d<double>> &points, Cylinder &c, double *rms)
{
    const int n = int(points.size());
    if (n < 10)
        return false;
    // Parameters: point on the axis (3), axis direction (3, normalised in the
    // residual), radius.
    using Vec7 = Eigen::Matrix<double, 7, 1>;
    Vec7 x;
    x << c.point.x, c.point.y, c.point.z, c.axis.x, c.axis.y, c.axis.z, c.radius;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const auto &p : points)
        centroid += Eigen::Vector3d(p.x, p.y, p.z);
    centroid /= n;
    // One signed residual per point: its distance from the axis less the radius, positive outside.
    // A point 0.11 from the axis of a pipe of radius 0.1 gives 0.01.
    auto residuals = [&](const Vec7 &q, Eigen::VectorXd &f) {
        const Eigen::Vector3d p0 = q.head<3>();
        Eigen::Vector3d a = q.segment<3>(3);
        const double len = a.norm();
        if (len < 1e-12)
            return false;
        a /= len;
        f.resize(n);
        for (int i = 0; i < n; ++i) {
            const Eigen::Vector3d v = Eigen::Vector3d(points[i].x, points[i].y, points[i].z) - p0;
            f(i) = v.cross(a).norm() - q(6);
        }
        return true;
    };
    // Sliding the point along the axis or scaling the axis describes the same cylinder, so the
    // seven numbers carry only five degrees of freedom. This settles on one form: the point
    // nearest the centroid, a unit axis, a radius that is not negative. Without it the parameters
    // could drift while the cost stayed the same.
    auto normalise = [&](Vec7 &q) {
        Eigen::Vector3d a = q.segment<3>(3).normalized();
        Eigen::Vector3d p0 = q.head<3>();
        p0 += a * (centroid - p0).dot(a);
        q.head<3>() = p0;
        q.segment<3>(3) = a;
        q(6) = std::fabs(q(6));
    };
    normalise(x);
    Eigen::VectorXd f, f2;
    if (!residuals(x, f))
        return false;
    double cost = f.squaredNorm(), lambda = 1e-3;
    const double scale = std::max(1e-3, std::fabs(x(6)));
    Eigen::MatrixXd J(n, 7);
    for (int iter = 0; iter < 200; ++iter) {
        for (int k = 0; k < 7; ++k) {
            Vec7 xk = x;
            // Forward differences, with a step tied to the starting radius: 1e-7 for a radius of
            // 0.1.
            const double h = 1e-6 * scale;
            xk(k) += h;
            if (!residuals(xk, f2))
                return false;
            J.col(k) = (f2 - f) / h;
        }
        const Eigen::Matrix<double, 7, 7> JtJ = J.transpose() * J;
        const Vec7 g = J.transpose() * f;
        bool stepped = false;
        for (int tries = 0; tries < 20 && !stepped; ++tries) {
            Eigen::Matrix<double, 7, 7> A = JtJ;
            // The two redundant directions leave JtJ singular; the damping makes the system
            // solvable. The small constant covers a column of J that vanishes entirely.
            A.diagonal() += lambda * (JtJ.diagonal().array() + 1e-12).matrix();
            const Vec7 step = A.ldlt().solve(-g);
            Vec7 xn = x + step;
            normalise(xn);
            // Only a step that lowers the cost is taken. A NaN cost fails the comparison too, so
            // it just raises lambda and leads to a shorter step.
            if (residuals(xn, f2) && f2.squaredNorm() < cost) {
                const double gain = cost - f2.squaredNorm();
                x = xn;
                f = f2;
                cost = f.squaredNorm();
                lambda = std::max(lambda / 10, 1e-12);
                stepped = true;
                // Leaves the outer loop once the gain or the step is negligible; the inner loop
                // ends because stepped is set.
                if (gain < 1e-14 * std::max(cost, 1e-30) || step.norm() < 1e-12 * scale)
                    iter = 200;
            } else {
                lambda *= 10;
            }
        }
        if (!stepped)
            break;
    }
    if (!std::isfinite(cost) || !(x(6) > 0))
        return false;
    c.point = {x(0), x(1), x(2)};
    c.axis = {x(3), x(4), x(5)};
    c.radius = x(6);
    if (rms)
        *rms = std::sqrt(cost / n);
    return true;
}

SmartPtr<PipeFitSVD> PipeFitSVD::createFitTo(PtReference *ref, Pipe *pipe)
{
    if (!ref || !pipe)
        return nullptr;
    std::vector<Vec3d<double>> pts;
    for (const PtReference::Point &p : ref->selectedPoints())
        pts.emplace_back(p.x, p.y, p.z);
    Cylinder c{pipe->getPosition(), pipe->getAxis(), pipe->getRadius()};
    double rms = 0;
    if (!fit(pts, c, &rms))
        return nullptr;
    // Points of the background caught by the selection's corners go, and
    // the pipe is fitted again without them.
    const double limit = std::max(3 * rms, 0.002);
    Vec3d<double> axis = c.axis;
    axis.normalize();
    // Distance from the surface counts, inside or outside. An rms of 0.001 gives a limit of 0.003,
    // one of 0.0005 the floor of 0.002.
    std::erase_if(pts, [&](const Vec3d<double> &p) {
        const Vec3d<double> v = p - c.point;
        return std::fabs((v - axis * v.dot(axis)).length() - c.radius) > limit;
    });
    // Starts from the first round's result. If too few points are left it fails here, with the
    // pipe still untouched.
    if (!fit(pts, c, &rms))
        return nullptr;
    axis = c.axis;
    axis.normalize();
    double lo = 0, hi = 0;
    bool first = true;
    for (const auto &p : pts) {
        const double t = (p - c.point).dot(axis);
        lo = first ? t : std::min(lo, t);
        hi = first ? t : std::max(hi, t);
        first = false;
    }
    pipe->setAxis(axis);
    pipe->setRadius(c.radius);
    // The middle of the extent, not the mean, so a densely scanned end does not pull the position.
    // Points from -0.2 to 0.6 move it by 0.2 and give a length of 0.8.
    pipe->setPosition(c.point + axis * ((lo + hi) / 2));
    pipe->setLength(hi - lo);
    // A pipe fitted before has its existing fit object updated instead of getting a second one.
    SmartPtr<PipeFitSVD> fitObject(getActiveIn(pipe, true));
    fitObject->m_rms = rms;
    fitObject->m_numPoints = int(pts.size());
    return fitObject;
}

int PipeDetector::closestApproach(const Vec3d<double> &P, const Vec3d<double> &u, const Vec3d<double> &Q,
                                  const Vec3d<double> &v, Vec3d<double> &out)
{
    Vec3d<double> n = u.cross(v);
    // The cross product also vanishes when either direction has no length, so a line drawn on a
    // single cell counts as parallel.
    if (roundHalfAway(n.length() * 1e8) == 0)
        return 2;
    n.normalize();
    // C equals the squared length of the cross product and is the divisor below. It has its own
    // test because the subtraction can cancel to zero.
    const double a = u.dot(u), b = u.dot(v), c = v.dot(v), C = a * c - b * b;
    if (roundHalfAway(C) == 0 && roundHalfAway(C * 1e16) == 0)
        return 2;
    const Vec3d<double> w = Q - P;
    const double g = w.dot(v), h = w.dot(u);
    const double s = (c * h - b * g) / C, t = (b * h - a * g) / C;
    out = ((P + u * s) + (Q + v * t)) * 0.5;
    // n is perpendicular to both lines, so the difference of the two projections is the gap
    // between them.
    return roundHalfAway((n.dot(P) - n.dot(Q)) * 1e6) != 0 ? 1 : 0;
}

bool PipeDetector::pipeCorners(QPoint a0, QPoint a1, QPoint b0, QPoint b1, int cols, int rows,
                               std::array<QPoint, 4> &corners)
{
    using V3 = Vec3d<double>;
    const QPoint dA = a1 - a0, dB = b1 - b0;
    V3 m;
    if (closestApproach(V3(b0.x(), b0.y(), 0), V3(dB.x(), dB.y(), 0), V3(a0.x(), a0.y(), 0), V3(dA.x(), dA.y(), 0),
                        m) == 2)
        return false;
    // Where the cross line meets the (extended) axis line.
    const QPoint i(int(roundHalfAway(m.x)), int(roundHalfAway(m.y)));
    // For an axis line (10, 20) to (10, 60) and a cross line (5, 40) to (15, 40), i is (10, 40)
    // and the corners are (5, 20), (5, 60), (15, 60), (15, 20), in order around the outline.
    corners = {a0 + (b0 - i), a1 + (b0 - i), a1 + (b1 - i), a0 + (b1 - i)};
    for (QPoint &c : corners) {
        // The inner max keeps the upper bound from falling below zero on an empty grid, which
        // std::clamp does not allow.
        c.setX(std::clamp(c.x(), 0, std::max(cols - 1, 0)));
        c.setY(std::clamp(c.y(), 0, std::max(rows - 1, 0)));
    }
    return true;
}

SmartPtr<Pipe> PipeDetector::fitToLines(PointSet *points, PolySelection *selection, QPoint a0, QPoint a1, QPoint b0,
                                        QPoint b1)
{
    PipeDetector detector;
    if (!points || !selection || !detector.findParams(points, a0, a1, b0, b1))
        return nullptr;
    SmartPtr<PtReference> ref(new PtReference);
    ref->setSelectionData(selection);
    SmartPtr<Pipe> pipe(new Pipe);
    pipe->setRadius(detector.getScalar1());
    const auto p = detector.getPosition(), a = detector.getAxis();
    pipe->setPosition({p.x, p.y, p.z});
    pipe->setAxis({a.x, a.y, a.z});
    pipe->setLength(detector.getScalar2());
    // A null answer needs no handling, because the pipe then still holds the guess stored above.
    PipeFitSVD::createFitTo(ref.get(), pipe.get());
    return pipe;
}

} // namespace Zyv4m8p0i23502t0
