// Circular flat targets, checkerboard targets and slabs fitted to made-up
// points: where they are found, how closely, and which points are refused.
#include <zylib/algo/TargetFit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

using namespace Zyv4m8p0i23502t0;
using V3 = Vec3d<double>;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// A target board 5 m from the scanner (at the origin), turned away from
// facing it by a few degrees; (u, v) are coordinates on the board.
struct Board {
    V3 origin{0.4, 5.0, 0.3};
    V3 e1, e2, normal;
    Board()
    {
        normal = origin * -1.0;
        normal.normalize();
        // Tilt the board by 15 degrees about the vertical.
        const double c = std::cos(15 * kDeg), s = std::sin(15 * kDeg);
        normal = V3(c * normal.x - s * normal.y, s * normal.x + c * normal.y, normal.z);
        normal.normalize();
        e1 = V3(0, 0, 1).cross(normal);
        e1.normalize();
        e2 = normal.cross(e1);
    }
    V3 at(double u, double v, double h = 0) const { return origin + e1 * u + e2 * v + normal * h; }
};

// Points on a 30 x 30 cm board every 5 mm, the reflectance given by a
// pattern (1 bright, 0 dark), with noise across the board and in the
// reflectance; `bend` curves the board into a bowl (metres at the rim).
std::vector<TargetPoint> boardPoints(const Board &b, const std::function<double(double, double)> &pattern,
                                     double noise, double bend = 0)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0, 1);
    std::vector<TargetPoint> out;
    for (int i = -30; i <= 30; ++i)
        for (int j = -30; j <= 30; ++j) {
            const double u = i * 0.005, v = j * 0.005;
            const double h = bend * (u * u + v * v) / (0.15 * 0.15) + noise * n(rng);
            const double inten = 200 + 1800 * pattern(u, v) + 100 * noise / 0.001 * n(rng);
            out.push_back({b.at(u, v, h), inten});
        }
    return out;
}

} // namespace

TEST(TargetFit, CircularFlatTargets)
{
    const Board b;
    auto disc = [](double cu, double cv, double r) {
        return [=](double u, double v) { return std::hypot(u - cu, v - cv) <= r ? 1.0 : 0.0; };
    };
    struct Case {
        const char *what;
        std::function<double(double, double)> pattern;
        double noise, bend;
        bool found;
        double cu, cv, radius;
    };
    const Case cases[] = {
        {"a disc", disc(0.02, -0.01, 0.05), 0, 0, true, 0.02, -0.01, 0.05},
        {"a small disc off centre, noisy", disc(-0.06, 0.05, 0.03), 0.001, 0, true, -0.06, 0.05, 0.03},
        {"no contrast", [](double, double) { return 0.5; }, 0.0005, 0, false, 0, 0, 0},
        {"a bright half", [](double u, double) { return u > 0.01 ? 1.0 : 0.0; }, 0, 0, false, 0, 0, 0},
        {"a bright ring", [](double u, double v) { const double r = std::hypot(u, v); return r > 0.03 && r < 0.06 ? 1.0 : 0.0; }, 0, 0, false, 0, 0, 0},
        {"a checkerboard", [](double u, double v) { return u * v > 0 ? 1.0 : 0.0; }, 0, 0, false, 0, 0, 0},
        {"a bowl, not flat", disc(0, 0, 0.05), 0, 0.05, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TargetFit::Result r = TargetFit::fitCircularFlat(boardPoints(b, c.pattern, c.noise, c.bend));
        ASSERT_EQ(r.ok, c.found) << r.why;
        if (!c.found) {
            EXPECT_FALSE(r.why.empty());
            continue;
        }
        // Within a point spacing of the true centre, on the board's plane.
        EXPECT_LT((r.centre - b.at(c.cu, c.cv)).length(), 0.003);
        EXPECT_NEAR(r.radius, c.radius, 0.004);
        EXPECT_GT(std::fabs(r.normal.dot(b.normal)), std::cos(1 * kDeg));
        EXPECT_LT(r.normal.dot(r.centre), 0) << "the normal faces the scanner";
        EXPECT_LT(r.rms, c.noise * 2 + 1e-6);
    }
    EXPECT_FALSE(TargetFit::fitCircularFlat({}).ok);
}

TEST(TargetFit, CheckerboardTargets)
{
    const Board b;
    auto board = [](double cu, double cv, double turn) {
        const double c = std::cos(turn), s = std::sin(turn);
        return [=](double u, double v) {
            const double x = c * (u - cu) + s * (v - cv), y = -s * (u - cu) + c * (v - cv);
            return x * y > 0 ? 1.0 : 0.0;
        };
    };
    struct Case {
        const char *what;
        std::function<double(double, double)> pattern;
        double noise;
        bool found;
        double cu, cv;
    };
    const Case cases[] = {
        {"square to the board", board(0, 0, 0), 0, true, 0, 0},
        {"off centre and turned", board(0.013, -0.021, 20 * kDeg), 0, true, 0.013, -0.021},
        {"turned the other way, noisy", board(-0.02, 0.01, -35 * kDeg), 0.001, true, -0.02, 0.01},
        {"a disc", [](double u, double v) { return std::hypot(u, v) < 0.05 ? 1.0 : 0.0; }, 0, false, 0, 0},
        {"a bright half", [](double u, double) { return u > 0 ? 1.0 : 0.0; }, 0, false, 0, 0},
        {"no contrast", [](double, double) { return 1.0; }, 0.0005, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TargetFit::Result r = TargetFit::fitCheckerboard(boardPoints(b, c.pattern, c.noise));
        ASSERT_EQ(r.ok, c.found) << r.why;
        if (!c.found)
            continue;
        EXPECT_LT((r.centre - b.at(c.cu, c.cv)).length(), 0.004);
        EXPECT_GT(r.score, 0.9);
        EXPECT_LT(r.normal.dot(r.centre), 0);
    }
}

TEST(TargetFit, Slabs)
{
    const Board b;
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0, 1);
    // The top of a plate and its underside `thickness` below, the underside
    // tilted by `skew`; a single face when thickness is 0.
    auto plate = [&](double thickness, double skew, double noise) {
        std::vector<V3> pts;
        for (int i = -20; i <= 20; ++i)
            for (int j = -20; j <= 20; ++j) {
                const double u = i * 0.01, v = j * 0.01;
                pts.push_back(b.at(u, v, noise * n(rng)));
                if (thickness > 0)
                    pts.push_back(b.at(u + 0.003, v, -thickness - std::tan(skew) * u + noise * n(rng)));
            }
        return pts;
    };
    struct Case {
        const char *what;
        double thickness, skew, noise;
        bool found;
    };
    const Case cases[] = {
        {"a 20 cm slab", 0.2, 0, 0, true},
        {"a 3 cm slab, noisy", 0.03, 0, 0.001, true},
        {"one face, noisy", 0, 0, 0.002, false},
        {"faces 10 degrees apart", 0.1, 10 * kDeg, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TargetFit::Result r = TargetFit::fitSlab(plate(c.thickness, c.skew, c.noise));
        ASSERT_EQ(r.ok, c.found) << r.why;
        if (!c.found) {
            EXPECT_FALSE(r.why.empty());
            continue;
        }
        EXPECT_NEAR(r.thickness, c.thickness, 0.001);
        EXPECT_GT(std::fabs(r.normal.dot(b.normal)), std::cos(0.5 * kDeg));
        // The centre lies halfway between the faces.
        EXPECT_NEAR((r.centre - b.origin).dot(b.normal), -c.thickness / 2, 0.001);
        EXPECT_LT(r.normal.dot(r.centre), 0);
    }
    EXPECT_FALSE(TargetFit::fitSlab({V3(0, 0, 0), V3(1, 0, 0)}).ok);
}
