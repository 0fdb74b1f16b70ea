#include <zylib/algo/SphereFit.h>

#include <zylib/algo/GridPoints.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/model/Exception.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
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

// ---- finding the placed spheres of a scan

namespace {

// The sphere of `radius` among the points of a seed's window, or none (the
// rules of SphereFit::findAll).
SphereFit::Result sphereOfRadius(const std::vector<Vec3d<double>> &pts, double radius)
{
    SphereFit::Result none;
    SphereFit::Result s = SphereFit::fitRobust(pts, radius);
    if (!s.ok)
        return none;
    const double tol = std::max(3 * s.rms, 0.002);
    std::vector<Vec3d<double>> on;
    for (const auto &p : pts)
        if (std::fabs((p - s.centre).length() - radius) <= tol)
            on.push_back(p);
    if (int(on.size()) < SphereFit::kMinSupport)
        return none;
    if (const SphereFit::Result again = SphereFit::fit(on, radius, &s); again.ok)
        s = again;
    if (s.rms > std::max(0.04 * radius, 0.002))
        return none;
    const SphereFit::Result free = SphereFit::fit(on, -1.0, &s);
    if (!free.ok || std::fabs(free.radius - radius) > std::max(0.15 * radius, 0.005))
        return none;
    // Clearly curved: a plane fits the points markedly worse.
    if (const PlaneFit::Result flat = PlaneFit::fit(on); flat.ok && flat.rms < 3 * s.rms)
        return none;
    Vec3d<double> mid(0, 0, 0);
    for (const auto &p : on)
        mid = mid + p;
    mid = mid * (1.0 / double(on.size()));
    // The scanner sees the front: the centre lies behind the points.
    if (!(s.centre.length() > mid.length()))
        return none;
    // Spread across the line of sight both ways, not a streak of points.
    Vec3d<double> view = s.centre;
    if (!view.normalize())
        return none;
    Vec3d<double> u = std::fabs(view.z) < 0.9 ? view.cross(Vec3d<double>(0, 0, 1)) : view.cross(Vec3d<double>(1, 0, 0));
    u.normalize();
    const Vec3d<double> v = view.cross(u);
    Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
    for (const auto &p : on) {
        const Eigen::Vector2d d((p - mid).dot(u), (p - mid).dot(v));
        cov += d * d.transpose();
    }
    cov /= double(on.size());
    const double narrow = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(cov).eigenvalues()(0);
    if (!(std::sqrt(std::max(0.0, narrow)) >= 0.2 * radius))
        return none;
    s.numPoints = int(on.size());
    return s;
}

std::vector<SphereFit::Result> findIn(const GridPoints &g, std::vector<double> radii,
                                      const SphereFit::Progress &progress, bool *cancelled);

} // namespace

std::vector<SphereFit::Result> SphereFit::findAll(const PointSet &points, const PtSelectionBase *region,
                                                  std::vector<double> radii, const Progress &progress,
                                                  bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    return findIn(readGrid(points, region), std::move(radii), progress, cancelled);
}

std::vector<SphereFit::Result> SphereFit::findAll(const PointSet &points, const SelectedColumns &cells,
                                                  std::vector<double> radii, const Progress &progress,
                                                  bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    return findIn(readGrid(points, cells), std::move(radii), progress, cancelled);
}

namespace {

std::vector<SphereFit::Result> findIn(const GridPoints &g, std::vector<double> radii,
                                      const SphereFit::Progress &progress, bool *cancelled)
{
    using Result = SphereFit::Result;
    std::erase_if(radii, [](double r) { return !(r > 0) || !std::isfinite(r); });
    if (radii.empty())
        radii = SphereFit::getDefaultRadius();
    std::sort(radii.begin(), radii.end());
    radii.erase(std::unique(radii.begin(), radii.end()), radii.end());
    const double reach = 1.6 * radii.back();
    const double flatLimit = std::max(0.05 * radii.front(), 0.002);
    std::vector<std::uint8_t> claimed(g.p.size(), 0);
    std::vector<Result> found;
    constexpr int step = 2;
    const int seedColumns = (g.cols + step - 1) / step;
    for (int c = 0, done = 0; c < g.cols; c += step, ++done) {
        if (progress && !progress(done, seedColumns)) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        for (int r = 0; r < g.rows; r += step) {
            if (!g.has(c, r) || claimed[g.index(c, r)])
                continue;
            const Vec3d<double> seed = g.at(c, r);
            // The window covers the reach at the seed's range: the nearer of
            // the neighbouring cells gives the spacing.
            double spacing = 0;
            for (const auto &[dc, dr] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{0, -1}})
                if (g.has(c + dc, r + dr)) {
                    const double d = (g.at(c + dc, r + dr) - seed).length();
                    if (d > 0 && (spacing == 0 || d < spacing))
                        spacing = d;
                }
            if (!(spacing > 0))
                continue;
            const int w = std::clamp(int(std::ceil(reach / spacing)), 2, 40);
            std::vector<Vec3d<double>> pts;
            for (int cc = std::max(0, c - w); cc <= std::min(g.cols - 1, c + w); ++cc)
                for (int rr = std::max(0, r - w); rr <= std::min(g.rows - 1, r + w); ++rr)
                    if (g.has(cc, rr) && (g.at(cc, rr) - seed).length() <= reach)
                        pts.push_back(g.at(cc, rr));
            if (int(pts.size()) < SphereFit::kMinSupport)
                continue;
            if (const PlaneFit::Result flat = PlaneFit::fit(pts); flat.ok && flat.rms < flatLimit)
                continue;
            Result best;
            for (double radius : radii) {
                const Result s = sphereOfRadius(pts, radius);
                if (s.ok && (!best.ok || s.rms < best.rms))
                    best = s;
            }
            if (!best.ok)
                continue;
            const double tol = std::max(3 * best.rms, 0.002);
            for (int cc = std::max(0, c - w); cc <= std::min(g.cols - 1, c + w); ++cc)
                for (int rr = std::max(0, r - w); rr <= std::min(g.rows - 1, r + w); ++rr)
                    if (g.has(cc, rr) && std::fabs((g.at(cc, rr) - best.centre).length() - best.radius) <= tol)
                        claimed[g.index(cc, rr)] = 1;
            auto same = std::find_if(found.begin(), found.end(), [&](const Result &f) {
                return f.radius == best.radius && (f.centre - best.centre).length() < 0.5 * best.radius;
            });
            if (same == found.end())
                found.push_back(best);
            else if (best.numPoints > same->numPoints)
                *same = best;
        }
    }
    if (progress)
        progress(seedColumns, seedColumns);
    std::stable_sort(found.begin(), found.end(),
                     [](const Result &a, const Result &b) { return a.numPoints > b.numPoints; });
    return found;
}

} // namespace

} // namespace Zyv4m8p0i23502t0
