#pragma once
// Vector, matrix and box types of the display graph. Positions of the graph are
// doubles; point data is float in the frame of its point set.
#include "Zy3dExport.h"
#include <Eigen/Core>
#include <Eigen/Geometry>
#include <limits>

namespace Zy3dv4m8p0i23502t0 {

using Vec3d = Eigen::Vector3d;
using Vec3f = Eigen::Vector3f;
using Vec4d = Eigen::Vector4d;
using Mat3d = Eigen::Matrix3d;
using Mat4d = Eigen::Matrix4d;
using Mat4f = Eigen::Matrix4f;

// Axis-aligned box; empty when min > max on any axis.
struct ZY3D_EXPORT Box3d {
    Vec3d min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
              std::numeric_limits<double>::max()};
    Vec3d max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
              -std::numeric_limits<double>::max()};

    Box3d() = default;
    Box3d(const Vec3d &a, const Vec3d &b) : min(a.cwiseMin(b)), max(a.cwiseMax(b)) {}
    bool isValid() const { return min.x() <= max.x() && min.y() <= max.y() && min.z() <= max.z(); }
    void extend(const Vec3d &p) { min = min.cwiseMin(p); max = max.cwiseMax(p); }
    void extend(const Box3d &b)
    {
        if (b.isValid()) {
            min = min.cwiseMin(b.min);
            max = max.cwiseMax(b.max);
        }
    }
    Vec3d center() const { return (min + max) * 0.5; }
    Vec3d size() const { return max - min; }
    Vec3d corner(int i) const
    {
        return {(i & 1) ? max.x() : min.x(), (i & 2) ? max.y() : min.y(), (i & 4) ? max.z() : min.z()};
    }
    // The box of this box's corners under an affine transformation.
    Box3d transformed(const Mat4d &m) const
    {
        Box3d out;
        if (!isValid())
            return out;
        for (int i = 0; i < 8; ++i)
            out.extend((m * corner(i).homogeneous()).hnormalized());
        return out;
    }
};

inline Mat4d translation(const Vec3d &t)
{
    Mat4d m = Mat4d::Identity();
    m.block<3, 1>(0, 3) = t;
    return m;
}

constexpr double kDegToRad = 0.017453292519943295;

} // namespace Zy3dv4m8p0i23502t0
