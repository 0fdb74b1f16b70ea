/*
 * Computes the motion in one pass without iteration: both centroids, the cross-covariance of the
 * centred pairs, its SVD, and t last, because it needs the finished rotation.
 */
#include <zylib/algo/RigidFit.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

RigidFit fitRigid(const std::vector<Eigen::Vector3d> &moving, const std::vector<Eigen::Vector3d> &reference)
{
    RigidFit out;
    const size_t n = std::min(moving.size(), reference.size());
    if (n < 3)
        return out;
    Eigen::Vector3d cr = Eigen::Vector3d::Zero(), cm = Eigen::Vector3d::Zero();
    for (size_t i = 0; i < n; ++i) {
        cr += reference[i];
        cm += moving[i];
    }
    cr /= double(n);
    cm /= double(n);
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    for (size_t i = 0; i < n; ++i)
        H += (moving[i] - cm) * (reference[i] - cr).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d sv = svd.singularValues();
    // Coinciding points end here too: with sv(0) = 0 the test reads 0 <= 1e-309.
    if (sv(1) <= 1e-9 * std::max(sv(0), 1e-300))
        return out; // the points lie on a line: the rotation about it is free
    Eigen::Matrix3d D = Eigen::Matrix3d::Identity();
    // Negative when the best orthogonal matrix mirrors; the flip falls on the smallest singular
    // value, where it costs the least.
    if ((svd.matrixV() * svd.matrixU().transpose()).determinant() < 0)
        D(2, 2) = -1;
    out.R = svd.matrixV() * D * svd.matrixU().transpose();
    out.t = cr - out.R * cm;
    out.ok = true;
    return out;
}

} // namespace Zyv4m8p0i23502t0
