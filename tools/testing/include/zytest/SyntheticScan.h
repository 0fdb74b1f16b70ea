#pragma once
// Scans of made-up scenes for tests: the scanner at the origin sends a ray
// through every grid cell (column = azimuth phi, row = polar angle theta,
// both spaced evenly) and keeps the nearest hit of the scene, so points,
// angles and the picture agree as in a real scan.
#include <zylib/scan/PointSet.h>

#include <zybase/MathHelpers.h>

#include <cmath>
#include <functional>
#include <optional>

namespace zytest {

namespace Zy = ::Zyv4m8p0i23502t0;
using V3 = Zy::Vec3d<double>;

struct Hit {
    double distance;
    std::uint16_t intensity = 20000;
};
// The nearest hit along a unit direction from the origin, none for a miss.
using Scene = std::function<std::optional<Hit>(const V3 &dir)>;

struct ScanGrid {
    int cols = 0, rows = 0;
    double phi0 = 0, phi1 = 0, theta0 = 0, theta1 = 0; // radians, first to last cell
    V3 direction(int col, int row) const
    {
        const double phi = cols > 1 ? phi0 + (phi1 - phi0) * col / (cols - 1) : phi0;
        const double theta = rows > 1 ? theta0 + (theta1 - theta0) * row / (rows - 1) : theta0;
        return {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
    }
    // The (fractional) column and row of a unit direction.
    double colOf(const V3 &d) const { return (std::atan2(d.y, d.x) - phi0) / (phi1 - phi0) * (cols - 1); }
    double rowOf(const V3 &d) const { return (std::acos(d.z) - theta0) / (theta1 - theta0) * (rows - 1); }
};

// A new point set of the scene (xyz and intensity; misses are no points).
inline Zy::PointSet *scanScene(const ScanGrid &g, const Scene &scene)
{
    auto *points = new Zy::PointSet;
    points->allocate(std::uint32_t(g.cols), std::uint32_t(g.rows), Zy::FieldXYZ | Zy::FieldIntensity);
    points->colStartAngle = g.phi0;
    points->colEndAngle = g.phi1;
    points->rowStartAngle = g.theta0;
    points->rowEndAngle = g.theta1;
    for (int c = 0; c < g.cols; ++c) {
        Zy::LineRecord &l = points->lineRecord(std::uint32_t(c));
        l.horizontal1 = l.horizontal2 = g.cols > 1 ? g.phi0 + (g.phi1 - g.phi0) * c / (g.cols - 1) : g.phi0;
        l.rowStartAngle = g.theta0;
        l.rowEndAngle = g.theta1;
        l.count = std::uint32_t(g.rows);
        for (int r = 0; r < g.rows; ++r) {
            const V3 d = g.direction(c, r);
            if (std::optional<Hit> h = scene(d)) {
                float *p = points->xyz(std::uint32_t(c)) + 3 * r;
                p[0] = float(d.x * h->distance);
                p[1] = float(d.y * h->distance);
                p[2] = float(d.z * h->distance);
                points->intensity(std::uint32_t(c))[r] = h->intensity;
            }
        }
    }
    points->validateData(true);
    return points;
}

// A plane n.x = d (n unit; the scanner on the side n points away from).
inline std::optional<Hit> hitPlane(const V3 &dir, const V3 &n, double d)
{
    const double den = dir.dot(n);
    if (std::fabs(den) < 1e-12)
        return std::nullopt;
    const double t = d / den;
    return t > 0 ? std::optional<Hit>(Hit{t}) : std::nullopt;
}

// An infinite cylinder: axis through `p` along unit `a`, radius r.
inline std::optional<Hit> hitCylinder(const V3 &dir, const V3 &p, const V3 &a, double r)
{
    const V3 w = V3(0, 0, 0) - p;
    const V3 dp = dir - a * dir.dot(a), wp = w - a * w.dot(a);
    const double A = dp.dot(dp), B = 2 * dp.dot(wp), C = wp.dot(wp) - r * r;
    const double disc = B * B - 4 * A * C;
    if (A < 1e-15 || disc < 0)
        return std::nullopt;
    const double t = (-B - std::sqrt(disc)) / (2 * A);
    return t > 0 ? std::optional<Hit>(Hit{t}) : std::nullopt;
}

// A sphere of centre `c` and radius r (its front side).
inline std::optional<Hit> hitSphere(const V3 &dir, const V3 &c, double r)
{
    const double b = dir.dot(c), disc = b * b - (c.dot(c) - r * r);
    if (disc < 0)
        return std::nullopt;
    const double t = b - std::sqrt(disc);
    return t > 0 ? std::optional<Hit>(Hit{t}) : std::nullopt;
}

} // namespace zytest
