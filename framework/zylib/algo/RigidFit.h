#pragma once
// The rigid motion of least squares between corresponding points (closed
// form: centroids, then the rotation from the SVD of the cross-covariance,
// a reflection turned into a rotation).
#include <Eigen/Dense>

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

} // namespace Zyv4m8p0i23502t0
