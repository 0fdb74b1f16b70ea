/*
 * Computes sensor readings from an up vector and back, and fits the circle that a turning sensor's
 * readings run on. reading and upFromReading are inverses for tilts below half a turn when given
 * the same positive gain, base angle and zero offset. calcCalibrationData works on the package's
 * readings and stores the circle in the same package, where calcInclinometerNormal picks up the
 * centre, so the fit has to come first for its correction to apply.
 */
#include "InclinometerInterf.h"

#include <Eigen/Dense>

#include <algorithm>

#include <cmath>
#include <numbers>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr double Deg = 180.0 / std::numbers::pi;

// std::remainder can return either end of the range; moving -pi to pi gives each direction a
// single value.
double wrap(double a)
{
    a = std::remainder(a, 2 * std::numbers::pi);
    return a <= -std::numbers::pi ? a + 2 * std::numbers::pi : a;
}

Vec3d<double> turnZ(const Vec3d<double> &v, double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// A vector of length 0 stays as it is (unlike Vec3d::normalize).
Vec3d<double> unitOrSame(const Vec3d<double> &v)
{
    const double l = v.length();
    return l > 0 ? v * (1.0 / l) : v;
}

} // namespace

int InclinometerInterf::calcCalibrationData()
{
    const auto &m = m_package.measurements;
    // Three points are the fewest that fix a circle. Results are stored only at the very end,
    // which is why an early return leaves the former ones intact.
    if (m.size() < 3)
        return TooFewPoints;
    double mx = 0, my = 0;
    for (const InclinoReading &r : m) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
            return NotFinite;
        mx += r.x;
        my += r.y;
    }
    mx /= double(m.size());
    my /= double(m.size());
    double spread = 0;
    for (const InclinoReading &r : m)
        spread = std::max(spread, std::hypot(r.x - mx, r.y - my));

    double cx = mx, cy = my, radius = 0;
    // With all readings at one place the x and y columns would be practically zero and the fit
    // would be rejected, so the mean serves as centre with radius 0.
    if (spread > 1e-12) {
        // x^2 + y^2 = a x + b y + c, centred on the mean for conditioning
        Eigen::MatrixXd A(m.size(), 3);
        Eigen::VectorXd rhs(m.size());
        for (size_t i = 0; i < m.size(); ++i) {
            const double x = m[i].x - mx, y = m[i].y - my;
            A.row(Eigen::Index(i)) << x, y, 1.0;
            rhs(Eigen::Index(i)) = x * x + y * y;
        }
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const Eigen::VectorXd &sv = svd.singularValues();
        // Eigen sorts singular values in decreasing order, so this compares the smallest with the
        // largest, independent of the readings' scale.
        if (sv(2) <= 1e-12 * sv(0))
            return Degenerate; // the readings lie on a line
        const Eigen::Vector3d s = svd.solve(rhs);
        // Expanding (x - ox)^2 + (y - oy)^2 = r^2 gives a = 2 ox, b = 2 oy and c = r^2 - ox^2 -
        // oy^2. A solution of (2, 0, 3) thus means a centre offset of (1, 0) and a radius of
        // sqrt(3 + 1) = 2.
        const double ox = s(0) / 2, oy = s(1) / 2;
        const double r2 = s(2) + ox * ox + oy * oy;
        if (!(r2 >= 0) || !std::isfinite(r2))
            return Degenerate;
        cx = mx + ox;
        cy = my + oy;
        radius = std::sqrt(r2);
    }

    double dev = 0, sinSum = 0, cosSum = 0;
    for (const InclinoReading &r : m) {
        const double d = std::hypot(r.x - cx, r.y - cy) - radius;
        dev += d * d;
        // Sines and cosines are summed instead of angles because angles jump at the seam: 179 and
        // -179 degrees average to 180 this way, not to 0.
        const double a = std::atan2(r.y - cy, r.x - cx) + r.z;
        sinSum += std::sin(a);
        cosSum += std::cos(a);
    }
    const double phi0 = radius > 0 ? std::atan2(sinSum, cosSum) : 0.0;
    double phiDev = 0;
    if (radius > 0)
        for (const InclinoReading &r : m) {
            // Wrapping makes a difference of 359 degrees count as -1.
            const double d = wrap(std::atan2(r.y - cy, r.x - cx) + r.z - phi0);
            phiDev += d * d;
        }
    m_package.centreX = cx;
    m_package.centreY = cy;
    m_package.radius = radius;
    m_package.deviation = std::sqrt(dev / double(m.size()));
    m_package.phi0 = wrap(phi0);
    m_package.phi0Deviation = std::sqrt(phiDev / double(m.size()));
    return Ok;
}

InclinoReading InclinometerInterf::reading(const Vec3d<double> &g, double h, double baseAngle, double gain,
                                           double zeroX, double zeroY)
{
    const Vec3d<double> s = turnZ(unitOrSame(g), -(h + baseAngle));
    const double t = std::acos(std::clamp(s.z, -1.0, 1.0));
    const double horizontal = std::hypot(s.x, s.y);
    double vx = 0, vy = 0;
    // The vector's length is the tilt angle itself, not its sine. With no horizontal part there is
    // no direction, and the division would be 0 / 0.
    if (horizontal > 0) {
        vx = t * s.x / horizontal;
        vy = t * s.y / horizontal;
    }
    return {gain * vx + zeroX, gain * vy + zeroY, h};
}

Vec3d<double> InclinometerInterf::upFromReading(const InclinoReading &r, double baseAngle, double gain,
                                                double zeroX, double zeroY)
{
    const double g = gain > 0 ? gain : 1.0;
    const double vx = (r.x - zeroX) / g, vy = (r.y - zeroY) / g;
    const double t = std::hypot(vx, vy);
    Vec3d<double> s {0, 0, 1};
    if (t > 0)
        s = {std::sin(t) * vx / t, std::sin(t) * vy / t, std::cos(t)};
    return turnZ(s, r.z + baseAngle);
}

Vec3d<double> InclinometerInterf::calcInclinometerNormal(double x, double y, double horizontalAngle) const
{
    return upFromReading({x, y, horizontalAngle}, 0.0, m_package.gain, m_package.centreX, m_package.centreY);
}

void InclinometerInterf::updateOrientation(const InclinoDataInPtr &in)
{
    m_package.normal = in.normal;
    m_package.horizontalAngle = in.horizontalAngle;
}

std::pair<double, double> InclinometerInterf::gaugeTilts(Vec3d<double> n, double baseAngle)
{
    n = unitOrSame(n);
    const Vec3d<double> w = turnZ(n, baseAngle + 0.17453292519943295);
    // When w.y and w.z are both 0 the projection stays a zero vector, and its z of 0 yields 90
    // degrees where dividing by the length would give NaN.
    const Vec3d<double> yz = unitOrSame({0, w.y, w.z}), xz = unitOrSame({w.x, 0, w.z});
    double yTilt = std::acos(std::clamp(yz.z, -1.0, 1.0)) * Deg;
    double xTilt = std::acos(std::clamp(xz.z, -1.0, 1.0)) * Deg;
    // acos gives only the size of the angle, so the sign comes from the component: w = (0, sin 5°,
    // cos 5°) reads as a Y tilt of -5 and an X tilt of 0.
    if (w.y > 0)
        yTilt = -yTilt;
    if (w.x > 0)
        xTilt = -xTilt;
    return {xTilt, yTilt};
}

} // namespace Zyv4m8p0i23502t0
