#include "TargetFit.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <limits>
#include <numeric>
#include <cmath>
#include <numbers>

namespace Zyv4m8p0i23502t0 {

namespace {

using V3 = Vec3d<double>;

TargetFit::Result refused(std::string why)
{
    TargetFit::Result r;
    r.why = std::move(why);
    return r;
}

// The normal turned toward the scanner, at the origin of the points' frame.
V3 towardScanner(V3 n, const V3 &onPlane)
{
    if (n.dot(onPlane) > 0)
        n = n * -1.0;
    return n;
}

// Two unit vectors spanning the plane of normal n.
void basisOf(const V3 &n, V3 &e1, V3 &e2)
{
    e1 = std::fabs(n.x) < 0.9 ? V3(1, 0, 0).cross(n) : V3(0, 1, 0).cross(n);
    e1.normalize();
    e2 = n.cross(e1);
    e2.normalize();
}

double quantile(std::vector<double> v, double q)
{
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// What the two flat targets share: the plane of the points (flat enough),
// the points near it in the plane's own coordinates, and each point's side
// of the reflectance threshold (bright +1, dark -1).
struct FlatTarget {
    PlaneFit::Result plane;
    V3 e1, e2;
    std::vector<double> u, v, s;
    std::string why;
};

FlatTarget flatTargetOf(const std::vector<TargetPoint> &points)
{
    FlatTarget t;
    if (int(points.size()) < TargetFit::kMinPoints) {
        t.why = "too few points";
        return t;
    }
    std::vector<V3> pos;
    pos.reserve(points.size());
    for (const TargetPoint &p : points)
        pos.push_back(p.p);
    t.plane = PlaneFit::fitRobust(pos);
    if (!t.plane.ok || t.plane.rms > TargetFit::kMaxFlatRms) {
        t.why = "the points are not flat";
        t.plane.ok = false;
        return t;
    }
    t.plane.normal = towardScanner(t.plane.normal, t.plane.centroid);
    basisOf(t.plane.normal, t.e1, t.e2);
    const double limit = std::max(3 * t.plane.rms, 0.001);
    std::vector<double> inten;
    std::vector<const TargetPoint *> near;
    for (const TargetPoint &p : points)
        if (std::fabs((p.p - t.plane.centroid).dot(t.plane.normal)) <= limit) {
            near.push_back(&p);
            inten.push_back(p.intensity);
        }
    if (int(near.size()) < TargetFit::kMinPoints) {
        t.why = "too few points";
        t.plane.ok = false;
        return t;
    }
    // Split the reflectance into bright and dark: start halfway between the
    // extremes (a small target is a few percent of the points), then settle
    // halfway between the two classes' means.
    double threshold = (quantile(inten, 0.01) + quantile(inten, 0.99)) / 2;
    double mean[2] = {0, 0}, var[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (int round = 0; round < 5; ++round) {
        mean[0] = mean[1] = var[0] = var[1] = 0;
        count[0] = count[1] = 0;
        for (double x : inten) {
            mean[x > threshold ? 1 : 0] += x;
            ++count[x > threshold ? 1 : 0];
        }
        if (!count[0] || !count[1])
            break;
        mean[0] /= double(count[0]);
        mean[1] /= double(count[1]);
        threshold = (mean[0] + mean[1]) / 2;
    }
    if (count[0] && count[1])
        for (double x : inten)
            var[x > threshold ? 1 : 0] += std::pow(x - mean[x > threshold ? 1 : 0], 2);
    const double spread = std::sqrt((var[0] + var[1]) / double(inten.size()));
    // Noise in the reflectance alone splits into classes close together.
    if (!count[0] || !count[1] || !(mean[1] - mean[0] > 4 * spread)) {
        t.why = "the points show no bright and dark areas";
        t.plane.ok = false;
        return t;
    }
    for (const TargetPoint *p : near) {
        const V3 d = p->p - t.plane.centroid;
        t.u.push_back(d.dot(t.e1));
        t.v.push_back(d.dot(t.e2));
        t.s.push_back(p->intensity > threshold ? 1.0 : -1.0);
    }
    return t;
}

V3 onPlane(const FlatTarget &t, double u, double v)
{
    return t.plane.centroid + t.e1 * u + t.e2 * v;
}

} // namespace

TargetFit::Result TargetFit::fitCircularFlat(const std::vector<TargetPoint> &points)
{
    const FlatTarget t = flatTargetOf(points);
    if (!t.plane.ok)
        return refused(t.why);
    const size_t n = t.s.size();
    double cu = 0, cv = 0;
    size_t bright = 0;
    for (size_t i = 0; i < n; ++i)
        if (t.s[i] > 0) {
            cu += t.u[i];
            cv += t.v[i];
            ++bright;
        }
    if (bright < size_t(kMinPoints) / 2 || bright > n * 9 / 10)
        return refused("the points show no bright disc on a dark ground");
    cu /= double(bright);
    cv /= double(bright);
    // A uniform disc of radius R has a mean squared radius of R^2 / 2.
    double r2 = 0;
    for (size_t i = 0; i < n; ++i)
        if (t.s[i] > 0)
            r2 += std::pow(t.u[i] - cu, 2) + std::pow(t.v[i] - cv, 2);
    const double radius = std::sqrt(2 * r2 / double(bright));
    // A disc: dark hardly inside it, bright hardly beyond it, dark around it.
    size_t darkInside = 0, brightOutside = 0, darkAround = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = std::hypot(t.u[i] - cu, t.v[i] - cv);
        if (t.s[i] < 0 && r < 0.8 * radius)
            ++darkInside;
        if (t.s[i] > 0 && r > 1.3 * radius)
            ++brightOutside;
        if (t.s[i] < 0 && r > radius)
            ++darkAround;
    }
    if (darkInside * 10 > bright || brightOutside * 20 > bright || darkAround * 10 < bright)
        return refused("the points show no bright disc on a dark ground");
    Result r;
    r.centre = onPlane(t, cu, cv);
    r.normal = t.plane.normal;
    r.radius = radius;
    r.rms = t.plane.rms;
    r.numPoints = int(n);
    r.ok = true;
    return r;
}

TargetFit::Result TargetFit::fitCheckerboard(const std::vector<TargetPoint> &points)
{
    const FlatTarget t = flatTargetOf(points);
    if (!t.plane.ok)
        return refused(t.why);
    const size_t n = t.s.size();
    const auto [umin, umax] = std::minmax_element(t.u.begin(), t.u.end());
    const auto [vmin, vmax] = std::minmax_element(t.v.begin(), t.v.end());
    const double width = *umax - *umin, height = *vmax - *vmin;
    const double reach = 0.5 * std::min(width, height);
    if (!(reach > 0))
        return refused("too few points");
    // Agreement of the points within reach of a corner (cu, cv) with
    // quadrants turned by a: diagonal quadrants alike, neighbours unlike.
    // Each quadrant must hold a fair share of the points, so neither the corner
    // of one square nor a blob in one quadrant passes.
    auto score = [&](double cu, double cv, double a) {
        const double ca = std::cos(a), sa = std::sin(a);
        double sum = 0;
        size_t count = 0, q[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < n; ++i) {
            const double du = t.u[i] - cu, dv = t.v[i] - cv;
            if (du * du + dv * dv > reach * reach)
                continue;
            const double x = ca * du + sa * dv, y = -sa * du + ca * dv;
            if (x == 0 || y == 0)
                continue;
            sum += (x * y > 0 ? 1.0 : -1.0) * t.s[i];
            ++q[(x > 0 ? 1 : 0) + (y > 0 ? 2 : 0)];
            ++count;
        }
        if (count < size_t(kMinPoints) || *std::min_element(q, q + 4) * 100 < 15 * count)
            return 0.0;
        return std::fabs(sum) / double(count);
    };
    double bestU = 0, bestV = 0, bestA = 0, best = -1;
    const int kCells = 24, kAngles = 30;
    for (int i = 0; i <= kCells; ++i)
        for (int j = 0; j <= kCells; ++j)
            for (int k = 0; k < kAngles; ++k) {
                const double cu = *umin + width * i / kCells, cv = *vmin + height * j / kCells;
                const double a = std::numbers::pi / 2 * k / kAngles;
                const double sc = score(cu, cv, a);
                if (sc > best)
                    best = sc, bestU = cu, bestV = cv, bestA = a;
            }
    // Narrow down around the best: a fifth of the step each round.
    double stepU = width / kCells, stepV = height / kCells, stepA = std::numbers::pi / 2 / kAngles;
    for (int round = 0; round < 3; ++round) {
        const double u0 = bestU, v0 = bestV, a0 = bestA;
        for (int i = -5; i <= 5; ++i)
            for (int j = -5; j <= 5; ++j)
                for (int k = -5; k <= 5; ++k) {
                    const double cu = u0 + stepU * i / 5, cv = v0 + stepV * j / 5, a = a0 + stepA * k / 5;
                    const double sc = score(cu, cv, a);
                    if (sc > best)
                        best = sc, bestU = cu, bestV = cv, bestA = a;
                }
        stepU /= 5, stepV /= 5, stepA /= 5;
    }
    if (best < kMinCheckerboardScore)
        return refused("the points show no checkerboard");
    Result r;
    r.centre = onPlane(t, bestU, bestV);
    r.normal = t.plane.normal;
    r.rms = t.plane.rms;
    r.score = best;
    r.numPoints = int(n);
    r.ok = true;
    return r;
}

namespace {

// The points split in two along a direction (two means of their heights).
void splitAlong(const std::vector<V3> &points, const V3 &dir, std::vector<V3> face[2])
{
    std::vector<double> d;
    d.reserve(points.size());
    for (const V3 &p : points)
        d.push_back(p.dot(dir));
    double split = std::accumulate(d.begin(), d.end(), 0.0) / double(d.size());
    for (int round = 0; round < 20; ++round) {
        double sum[2] = {0, 0};
        size_t count[2] = {0, 0};
        for (double x : d) {
            sum[x > split ? 1 : 0] += x;
            ++count[x > split ? 1 : 0];
        }
        if (!count[0] || !count[1])
            break;
        split = (sum[0] / double(count[0]) + sum[1] / double(count[1])) / 2;
    }
    face[0].clear();
    face[1].clear();
    for (size_t i = 0; i < points.size(); ++i)
        face[d[i] > split ? 1 : 0].push_back(points[i]);
}

} // namespace

TargetFit::Result TargetFit::fitSlab(const std::vector<Vec3d<double>> &points)
{
    if (int(points.size()) < 2 * kMinPoints)
        return refused("too few points");
    // The faces lie across one of the points' principal directions; which
    // one depends on how thick the slab is against the marked area, so
    // each is tried and the split whose two faces are flattest is kept.
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (const V3 &p : points)
        c += Eigen::Vector3d(p.x, p.y, p.z);
    c /= double(points.size());
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const V3 &p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - c;
        cov += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
    if (solver.info() != Eigen::Success)
        return refused("the points span no plane");
    const size_t least = std::max(size_t(kMinPoints), points.size() / 10);
    PlaneFit::Result a, b;
    size_t sizeA = 0, sizeB = 0;
    double bestRms = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d e = solver.eigenvectors().col(k);
        std::vector<V3> face[2];
        splitAlong(points, V3(e.x(), e.y(), e.z()), face);
        if (face[0].size() < least || face[1].size() < least)
            continue;
        const PlaneFit::Result fa = PlaneFit::fitRobust(face[0]), fb = PlaneFit::fitRobust(face[1]);
        if (!fa.ok || !fb.ok)
            continue;
        const double rms = std::max(fa.rms, fb.rms);
        if (rms < bestRms)
            bestRms = rms, a = fa, b = fb, sizeA = face[0].size(), sizeB = face[1].size();
    }
    if (!a.ok)
        return refused("the points show one face only");
    V3 nb = b.normal;
    if (nb.dot(a.normal) < 0)
        nb = nb * -1.0;
    if (nb.dot(a.normal) < std::cos(kMaxSlabFaceAngle))
        return refused("the two faces are not parallel");
    V3 n = a.normal + nb;
    n.normalize();
    const V3 mid = (a.centroid + b.centroid) * 0.5;
    n = towardScanner(n, mid);
    const double thickness = std::fabs((b.centroid - a.centroid).dot(n));
    // Two faces stand clearly apart; a noisy single face does not.
    if (thickness < 6 * std::max({a.rms, b.rms, 0.0005}))
        return refused("the points show one face only");
    Result r;
    r.centre = mid;
    r.normal = n;
    r.thickness = thickness;
    r.rms = std::sqrt((a.rms * a.rms * double(sizeA) + b.rms * b.rms * double(sizeB)) / double(sizeA + sizeB));
    r.numPoints = int(points.size());
    r.ok = true;
    return r;
}

} // namespace Zyv4m8p0i23502t0
