#pragma once
// Rotation of a vector about an axis through the origin (right hand).
#include <zybase/MathHelpers.h>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

// `v` turned by `angle` radians about `axis` (any length but zero).
inline Vec3d<double> rotateAbout(const Vec3d<double> &v, Vec3d<double> axis, double angle)
{
    axis.normalize();
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1 - c));
}

} // namespace Zyv4m8p0i23502t0
