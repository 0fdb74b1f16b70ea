#pragma once
// The rigid motion of least squares between corresponding points (closed
// form: centroids, then the rotation from the SVD of the cross-covariance,
// a reflection turned into a rotation).
#include <zybase/MathHelpers.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <vector>

namespace Zyv4m8p0i23502t0 {

struct RigidFit {
    Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
    Eigen::Vector3d t = Eigen::Vector3d::Zero();
    // False for fewer than 3 pairs or points on a line (the rotation about
    // the line is then free).
    bool ok = false;
};

// R, t minimising sum |R moving[i] + t - reference[i]|^2 (equal sizes).
RigidFit fitRigid(const std::vector<Eigen::Vector3d> &moving, const std::vector<Eigen::Vector3d> &reference);

// A placement of the model (row vectors, p_out = p_in * m, translation in
// row 3) as an isometry on column vectors (q = R p + t), and back.
inline Eigen::Isometry3d isometryOf(const Mat4d<double> &m)
{
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.linear()(j, i) = m.at(i, j);
        t.translation()(i) = m.at(3, i);
    }
    return t;
}

inline Mat4d<double> placementOf(const Eigen::Isometry3d &t)
{
    Mat4d<double> m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.at(i, j) = t.linear()(j, i);
        m.at(3, i) = t.translation()(i);
    }
    m.at(3, 3) = 1.0;
    return m;
}

} // namespace Zyv4m8p0i23502t0
