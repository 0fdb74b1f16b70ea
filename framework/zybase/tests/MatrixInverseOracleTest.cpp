// Mat4d::invert against an independent implementation (Eigen's LU inverse)
// on many random matrices, well and badly scaled.
#include <zybase/MathHelpers.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ZyBaseMath, InverseAgreesWithEigen)
{
    // The fixed seed repeats the same matrices on each run, so a reported round can be found
    // again.
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::uniform_int_distribution<int> scaleExp(-6, 6);
    int checked = 0;
    for (int round = 0; round < 2000; ++round) {
        Zy::Mat4d<double> m;
        Eigen::Matrix4d e;
        // Rows 0 and 2 are stretched or shrunk by up to a million, the others stay, which makes
        // the choice of pivot matter.
        const double rowScale[4] = {std::pow(10.0, scaleExp(rng)), 1.0, std::pow(10.0, scaleExp(rng)), 1.0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                e(r, c) = m.at(r, c) = value(rng) * rowScale[r];
        // Only matrices that are safely invertible make a fair comparison.
        const Eigen::JacobiSVD<Eigen::Matrix4d> svd(e);
        const double cond = svd.singularValues()(0) / svd.singularValues()(3);
        // Written as a negation so that an infinite or NaN condition number is skipped too.
        if (!(cond < 1e8))
            continue;
        ++checked;
        Zy::Mat4d<double> inv = m;
        ASSERT_NO_THROW(inv.invert());
        const Eigen::Matrix4d ref = e.inverse();
        // The allowed error grows with the condition: 1e6 and a largest element of 10 give 1e-5.
        const double tol = 1e-12 * cond * ref.cwiseAbs().maxCoeff();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(inv.at(r, c), ref(r, c), tol) << "round " << round << " (" << r << "," << c << ")";
    }
    // Guards against a test that passes because nearly all rounds were skipped.
    EXPECT_GT(checked, 1500);
}
