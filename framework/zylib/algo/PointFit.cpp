/*
 * Reduces small sets of scan points to a single point or a line segment. The two point methods
 * differ only in how they weight the points and share rmsDistance for the spread; the line fit
 * takes the direction of greatest spread and can repeat itself without outliers. Each result
 * carries an ok flag that stays false on unusable input.
 */
#include <zylib/algo/PointFit.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {

// The list must not be empty, as the sum is divided by its size; both callers check this first.
double rmsDistance(const std::vector<Vec3d<double>> &points, const Vec3d<double> &from)
{
    double sum = 0;
    for (const auto &p : points)
        sum += (p - from).lengthSquared();
    return std::sqrt(sum / double(points.size()));
}

} // namespace

PointFit::Result PointFit::mean(const std::vector<Vec3d<double>> &points)
{
    Result r;
    if (points.empty())
        return r;
    Vec3d<double> sum(0, 0, 0);
    for (const auto &p : points)
        sum = sum + p;
    r.point = sum * (1.0 / double(points.size()));
    r.spread = rmsDistance(points, r.point);
    r.numPoints = int(points.size());
    // A single NaN or infinite coordinate spreads into the mean, and is caught here.
    r.ok = std::isfinite(r.point.x) && std::isfinite(r.point.y) && std::isfinite(r.point.z);
    return r;
}

PointFit::Result PointFit::contrastMean(const std::vector<Vec3d<double>> &points,
                                        const std::vector<double> &reflectance)
{
    Result r;
    if (points.empty() || points.size() != reflectance.size())
        return r;
    // Weights are measured from the darkest point, so a constant added to every reflectance
    // changes nothing. Values of 0.2, 0.2 and 0.7 weigh 0, 0 and 0.5, which puts the result on the
    // third point.
    const double darkest = *std::min_element(reflectance.begin(), reflectance.end());
    Vec3d<double> sum(0, 0, 0);
    double weights = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = reflectance[i] - darkest;
        sum = sum + points[i] * w;
        weights += w;
    }
    // Equal reflectances give no contrast and all weights are zero; dividing would be meaningless.
    if (!(weights > 0))
        return r;
    r.point = sum * (1.0 / weights);
    // The spread is not weighted: points that did not move the mean still count.
    r.spread = rmsDistance(points, r.point);
    r.numPoints = int(points.size());
    r.ok = std::isfinite(r.point.x) && std::isfinite(r.point.y) && std::isfinite(r.point.z);
    return r;
}

LineFit::Result LineFit::fit(const std::vector<Vec3d<double>> &points)
{
    Result r;
    if (int(points.size()) < kMinPoints)
        return r;
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (const auto &p : points)
        c += Eigen::Vector3d(p.x, p.y, p.z);
    c /= double(points.size());
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const auto &p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - c;
        cov += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
    if (solver.info() != Eigen::Success)
        return r;
    // One spot (every point within a micrometre of the mean) has no direction.
    if (!(solver.eigenvalues()(2) > 1e-12 * double(points.size())))
        return r;
    const Eigen::Vector3d d = solver.eigenvectors().col(2);
    Vec3d<double> dir(d.x(), d.y(), d.z());
    if (!dir.normalize())
        return r;
    const Vec3d<double> centre(c.x(), c.y(), c.z());
    // Starting from zero is right because the distances are taken from the mean, so they fall on
    // both sides of it.
    double lo = 0, hi = 0, sum = 0;
    for (const auto &p : points) {
        const Vec3d<double> v = p - centre;
        const double t = v.dot(dir);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
        sum += (v - dir * t).lengthSquared();
    }
    // The ends are the outermost points projected onto the line, and direction runs from start to
    // end.
    r.start = centre + dir * lo;
    r.end = centre + dir * hi;
    r.direction = dir;
    r.rms = std::sqrt(sum / double(points.size()));
    r.numPoints = int(points.size());
    r.ok = true;
    return r;
}

LineFit::Result LineFit::fitRobust(std::vector<Vec3d<double>> points)
{
    const Result first = fit(points);
    if (!first.ok)
        return first;
    const double limit = std::max(3 * first.rms, 0.001);
    std::erase_if(points, [&](const Vec3d<double> &p) {
        // Any point on the line serves as the base, since only the distance across it is tested;
        // far ends are kept.
        const Vec3d<double> v = p - first.start;
        return (v - first.direction * v.dot(first.direction)).length() > limit;
    });
    const Result second = fit(points);
    // If too few points survive, the first line is still the answer.
    return second.ok ? second : first;
}

} // namespace Zyv4m8p0i23502t0
