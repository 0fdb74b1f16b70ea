#include <zylib/algo/SphereFit.h>

#include <zylib/model/Exception.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>

namespace Zyv4m8p0i23502t0 {

namespace {

// The algebraic sphere: |p|^2 = 2 c.p + k, k = r^2 - |c|^2, linear in (c, k).
// Coordinates are taken relative to the points' mean for a well-conditioned
// system.
bool algebraic(const std::vector<Vec3d<double>> &points, const Eigen::Vector3d &mean, double radius,
               Eigen::Vector3d &centre, double &r)
{
    const Eigen::Index n = Eigen::Index(points.size());
    const bool fixed = radius > 0;
    Eigen::MatrixXd A(n, 4);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d p = Eigen::Vector3d(points[size_t(i)].x, points[size_t(i)].y, points[size_t(i)].z) - mean;
        A(i, 0) = 2 * p.x();
        A(i, 1) = 2 * p.y();
        A(i, 2) = 2 * p.z();
        A(i, 3) = 1;
        b(i) = p.squaredNorm();
    }
    Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> qr(A);
    // Points on a plane (or fewer than four apart) leave the system short of
    // rank: no sphere, unless the radius is known and the geometric fit can
    // start from the points' middle.
    if (qr.rank() < 4) {
        if (!fixed)
            return false;
        centre = mean;
        r = radius;
        return true;
    }
    const Eigen::Vector4d x = qr.solve(b);
    const double k = x(3) + x.head<3>().squaredNorm();
    if (!(k > 0) || !std::isfinite(k))
        return false;
    centre = x.head<3>() + mean;
    r = fixed ? radius : std::sqrt(k);
    return true;
}

// Gauss-Newton with a Levenberg-Marquardt damping over the residuals
// |p - c| - r.
bool refine(const std::vector<Vec3d<double>> &points, bool fixedRadius, Eigen::Vector3d &c, double &r)
{
    const int unknowns = fixedRadius ? 3 : 4;
    double lambda = 1e-3;
    auto cost = [&](const Eigen::Vector3d &cc, double rr) {
        double s = 0;
        for (const auto &q : points) {
            const double d = (Eigen::Vector3d(q.x, q.y, q.z) - cc).norm() - rr;
            s += d * d;
        }
        return s;
    };
    double current = cost(c, r);
    for (int iter = 0; iter < 100; ++iter) {
        Eigen::Matrix4d JtJ = Eigen::Matrix4d::Zero();
        Eigen::Vector4d Jtr = Eigen::Vector4d::Zero();
        for (const auto &q : points) {
            const Eigen::Vector3d v = Eigen::Vector3d(q.x, q.y, q.z) - c;
            const double len = v.norm();
            if (!(len > 0))
                continue;
            Eigen::Vector4d J;
            J.head<3>() = -v / len;
            J(3) = -1;
            const double res = len - r;
            JtJ += J * J.transpose();
            Jtr += J * res;
        }
        Eigen::MatrixXd H = JtJ.topLeftCorner(unknowns, unknowns);
        for (int k = 0; k < unknowns; ++k)
            H(k, k) *= 1 + lambda;
        const Eigen::VectorXd step = H.ldlt().solve(-Jtr.head(unknowns));
        if (!step.allFinite())
            return false;
        const Eigen::Vector3d c2 = c + step.head<3>();
        const double r2 = fixedRadius ? r : r + step(3);
        const double next = cost(c2, r2);
        if (next <= current) {
            const bool converged = step.norm() < 1e-10 * std::max(1.0, c.norm()) || current - next < 1e-16;
            c = c2;
            r = r2;
            current = next;
            lambda = std::max(lambda / 10, 1e-9);
            if (converged)
                break;
        } else {
            lambda *= 10;
            if (lambda > 1e8)
                break;
        }
    }
    return std::isfinite(r) && r > 0 && c.allFinite();
}

// Points on a nearly flat patch (a wall, with the noise of single-precision
// coordinates) fit huge spheres: a sphere more than 20 times the size of
// its points is no sphere of them (a cap of less than some 3 degrees).
double maxRadiusFor(const std::vector<Vec3d<double>> &points)
{
    Eigen::AlignedBox3d box;
    for (const auto &p : points)
        box.extend(Eigen::Vector3d(p.x, p.y, p.z));
    return 20 * box.diagonal().norm();
}

} // namespace

SphereFit::Settings &SphereFit::settings()
{
    static Settings s;
    return s;
}

std::vector<double> SphereFit::getDefaultRadius()
{
    return {0.0725, 0.1};
}

SphereFit::Result SphereFit::fit(const std::vector<Vec3d<double>> &points, double radius, const Result *start)
{
    Result out;
    const bool fixed = radius > 0;
    if (int(points.size()) < (fixed ? 3 : kMinPoints))
        return out;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const auto &p : points)
        mean += Eigen::Vector3d(p.x, p.y, p.z);
    mean /= double(points.size());
    Eigen::Vector3d c;
    double r = 0;
    if (start && start->ok) {
        c = Eigen::Vector3d(start->centre.x, start->centre.y, start->centre.z);
        r = fixed ? radius : start->radius;
    } else if (!algebraic(points, mean, radius, c, r)) {
        return out;
    }
    if (fixed && (c - mean).norm() < 1e-9) {
        // A cap seen from the scanner: the centre lies behind the points.
        const double len = mean.norm();
        if (len > 0)
            c = mean + mean / len * radius;
    }
    if (!refine(points, fixed, c, r) || r > maxRadiusFor(points))
        return out;
    double sum = 0;
    for (const auto &q : points) {
        const double d = (Eigen::Vector3d(q.x, q.y, q.z) - c).norm() - r;
        sum += d * d;
    }
    out.centre = {c.x(), c.y(), c.z()};
    out.radius = r;
    out.rms = std::sqrt(sum / double(points.size()));
    out.numPoints = int(points.size());
    out.ok = true;
    return out;
}

namespace {

// The largest set of points on one sphere: spheres through four points drawn
// at random (a fixed seed: the same points give the same answer), each
// scored by the points within 1 mm or 0.5 % of its radius of its surface.
std::vector<Vec3d<double>> consensus(const std::vector<Vec3d<double>> &points, double maxRadius)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pickIndex(0, points.size() - 1);
    std::vector<Vec3d<double>> best;
    for (int round = 0; round < 200; ++round) {
        std::vector<Vec3d<double>> four;
        for (int k = 0; k < 4; ++k)
            four.push_back(points[pickIndex(random)]);
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const auto &p : four)
            mean += Eigen::Vector3d(p.x, p.y, p.z);
        mean /= 4;
        Eigen::Vector3d c;
        double r = 0;
        if (!algebraic(four, mean, -1.0, c, r) || r > maxRadius)
            continue;
        const Vec3d<double> centre(c.x(), c.y(), c.z());
        const double tol = std::max(0.001, 0.005 * r);
        std::size_t n = 0;
        for (const auto &p : points)
            n += std::fabs((p - centre).length() - r) <= tol;
        if (n <= best.size())
            continue;
        best.clear();
        for (const auto &p : points)
            if (std::fabs((p - centre).length() - r) <= tol)
                best.push_back(p);
    }
    return best;
}

} // namespace

SphereFit::Result SphereFit::fitRobust(std::vector<Vec3d<double>> points, double radius, const Result *start)
{
    Result r;
    // Points far off the surface (a stand, the wall behind) can pull a fit
    // of all points onto a wrong sphere: without a first guess, the fit
    // starts from the points that agree on one sphere.
    if (!start && !(radius > 0) && points.size() >= 8) {
        const std::vector<Vec3d<double>> agreed = consensus(points, maxRadiusFor(points));
        if (int(agreed.size()) >= kMinPoints)
            r = fit(agreed, radius);
    }
    if (!r.ok)
        r = fit(points, radius, start);
    // Then the points within three median deviations (scaled to a standard
    // deviation; at least 1 mm) of the surface, fitted again until the set
    // stays.
    std::size_t used = 0;
    for (int round = 0; r.ok && round < 5; ++round) {
        std::vector<double> dev;
        dev.reserve(points.size());
        for (const auto &p : points)
            dev.push_back(std::fabs((p - r.centre).length() - r.radius));
        std::vector<double> sorted = dev;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const double limit = std::max(std::clamp(settings().outlierFactor, 1.0, 10.0) * 1.4826 * sorted[sorted.size() / 2], 0.001);
        std::vector<Vec3d<double>> kept;
        kept.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            if (dev[i] <= limit)
                kept.push_back(points[i]);
        if (kept.size() == used)
            break;
        used = kept.size();
        const Result again = fit(kept, radius, &r);
        if (!again.ok)
            break;
        r = again;
    }
    return r;
}

SmartPtr<Sphere> SphereFit::createFitTo(PtReference *ref, double radius, Sphere *start)
{
    PtSetObject *scanObject = ref ? ref->getScanObject() : nullptr;
    RootObject *root = scanObject ? scanObject->getRootObject() : nullptr;
    auto fail = [root](const char16_t *why) -> SmartPtr<Sphere> {
        if (root)
            root->addException(new ObjectFitException(26, String(why)));
        return nullptr;
    };
    if (!ref || !ref->getPointSet())
        return fail(u"Sphere fit: no scan points selected.");
    std::vector<Vec3d<double>> pts;
    {
        // A recording or a filter may be writing the points.
        PtDataAccessLock lock(ref->getPointSet(), PtDataAccessLock::TryWithTimeout, 5.0);
        if (!lock.isLocked())
            return fail(u"Sphere fit: the scan's points are busy.");
        for (const PtReference::Point &p : ref->selectedPoints())
            pts.emplace_back(p.x, p.y, p.z);
    }
    Result guess;
    if (start) {
        guess.centre = start->getCentre();
        guess.radius = start->getRadius();
        guess.ok = guess.radius > 0;
    }
    const Result r = fitRobust(std::move(pts), radius, guess.ok ? &guess : nullptr);
    if (!r.ok)
        return fail(u"Sphere fit: the selected points carry no sphere.");
    SmartPtr<Sphere> sphere(new Sphere);
    if (start)
        sphere->setName(start->getName());
    sphere->set(r.centre, r.radius);
    sphere->setFitQuality(r.rms, r.numPoints);
    return sphere;
}

} // namespace Zyv4m8p0i23502t0
