#pragma once
// Conversions between the scanner's polar values and cartesian coordinates,
// on ZyBase's Polar3d (r, azimuth phi from +x in [0, 2 pi), polar angle theta
// from +z).
#include <zybase/MathHelpers.h>

#include <cmath>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class ScanDataInterf;

template <class T> struct ScanPolar3dGen {
    static Polar3d<T> makePolar3d(T x, T y, T z)
    {
        Polar3d<T> p;
        p.fromCartesian(Vec3d<T>(x, y, z));
        return p;
    }
    // The scan's own frame is the one its points are given in.
    static Polar3d<T> makePolar3d(const ScanDataInterf *, T x, T y, T z) { return makePolar3d(x, y, z); }
    static Vec3d<T> makeCart3d(const Polar3d<T> &p)
    {
        Vec3d<T> v;
        p.toCartesian(v);
        return v;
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
