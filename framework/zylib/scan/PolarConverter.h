#pragma once
// Conversions between the scanner's polar values and cartesian coordinates.
// Polar3d: distance, first angle = horizontal angle phi = atan2(y, x) in
// (-pi, pi], second angle = vertical angle theta from the zenith (+z) in [0, pi].
#include <cmath>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

template <class T> struct Polar3d {
    T distance = 0;
    T first = 0;  // horizontal angle (rad)
    T second = 0; // vertical angle from the zenith (rad)
};

template <class T> struct Cart3d {
    T x = 0, y = 0, z = 0;
};

template <class T> struct ScanPolar3dGen {
    static Polar3d<T> makePolar3d(T x, T y, T z)
    {
        Polar3d<T> p;
        const double r = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        p.distance = T(r);
        if (r == 0) return p;
        p.first = T(std::atan2(double(y), double(x)));
        double c = double(z) / r;
        c = c > 1 ? 1 : (c < -1 ? -1 : c);
        p.second = T(std::acos(c));
        return p;
    }
    static Cart3d<T> makeCart3d(const Polar3d<T> &p)
    {
        const double s = std::sin(double(p.second));
        return {T(double(p.distance) * s * std::cos(double(p.first))),
                T(double(p.distance) * s * std::sin(double(p.first))),
                T(double(p.distance) * std::cos(double(p.second)))};
    }
};

// Angle normalised into [0, 2 pi).
inline double normalizeAngle2Pi(double a)
{
    constexpr double twoPi = 6.283185307179586476925;
    a = std::fmod(a, twoPi);
    if (a < 0) a += twoPi;
    if (a >= twoPi) a = 0;
    return a;
}

// Distance of the scanner's integer unit (0.1 mm) in metres and back.
inline constexpr double kDistanceUnit = 1e-4;
inline std::int32_t metresToDistanceUnits(double m)
{
    const double u = m / kDistanceUnit;
    if (!(u > 0)) return 0;
    if (u >= 2147483647.0) return 2147483647;
    return std::int32_t(std::floor(u + 0.5));
}

} // namespace Zyv4m8p0i23502t0
