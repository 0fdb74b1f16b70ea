/*
 * Checks the rounding functions, vectors, 4x4 matrices and polar coordinates against tables of
 * inputs and worked results. Most tables hold the borders where a plain formula goes wrong:
 * halves, vectors close to zero, NaN, singular matrices and angles next to a full turn. The matrix
 * tests share fromRows to build their input and expectNear to compare all sixteen elements.
 */
#include <zybase/MathHelpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ZyBaseMath, RoundHalfAway)
{
    // Adding 0.5 and taking the floor fails on the last rows: 0.49999999999999994 + 0.5 rounds to
    // 1, and 4503599627370497 (2^52 + 1) + 0.5 rounds to the next even number.
    const std::pair<double, double> cases[] = {
        {0.5, 1.0},   {-0.5, -1.0}, {2.5, 3.0},  {-2.5, -3.0}, {2.4999, 2.0}, {-0.4999, -0.0},
        {0.0, 0.0},   {1e300, 1e300}, {-1e300, -1e300}, {123456789.5, 123456790.0}, {-7.5, -8.0},
        // Just below a half, and odd integers where x + 0.5 is not representable.
        {0.49999999999999994, 0.0}, {-0.49999999999999994, -0.0},
        {4503599627370497.0, 4503599627370497.0}, {-4503599627370497.0, -4503599627370497.0},
    };
    for (const auto &[in, out] : cases) {
        const double r = Zy::roundHalfAway(in);
        EXPECT_EQ(r, out) << in;
        // 0.0 and -0.0 compare equal, so the sign is checked apart: -0.4999 must give -0.0.
        EXPECT_EQ(std::signbit(r), std::signbit(out)) << in;
    }
    EXPECT_TRUE(std::isnan(Zy::roundHalfAway(std::numeric_limits<double>::quiet_NaN())));

    // The same borders for float, where odd integers above 2^23 such as 8388609 cannot hold a
    // half. 3e9 does not fit a 32-bit int and 1e30 not a 64-bit one, so a detour through an
    // integer would show.
    const std::pair<float, float> fcases[] = {
        {0.5f, 1.0f}, {-0.5f, -1.0f}, {2.5f, 3.0f}, {-2.5f, -3.0f}, {-0.4999f, -0.0f}, {3e9f, 3e9f}, {-3e9f, -3e9f},
        {1e30f, 1e30f}, {-1e30f, -1e30f},
        {0.49999997f, 0.0f}, {-0.49999997f, -0.0f}, {8388609.0f, 8388609.0f}, {-8388609.0f, -8388609.0f},
    };
    for (const auto &[in, out] : fcases) {
        const float r = Zy::roundHalfAwayFromZero(in);
        EXPECT_EQ(r, out) << in;
        EXPECT_EQ(std::signbit(r), std::signbit(out)) << in;
    }
}

TEST(ZyBaseMath, NormalizeVector)
{
    // A vector that is too short becomes (1, 0, 0) and gives false. The limit lies between 1e-9,
    // refused, and 1e-8, accepted. Otherwise each part is divided by the length: (0, 3, 4) has
    // length 5 and becomes (0, 0.6, 0.8).
    struct Case
    {
        Zy::Vec3d<double> in, out;
        bool result;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, false},     {{1e-9, 0, 0}, {1, 0, 0}, false}, {{0, 0, -1e-9}, {1, 0, 0}, false},
        {{0.01, 0, 0}, {1, 0, 0}, true},   {{0, 3, 4}, {0, 0.6, 0.8}, true}, {{0, 0, -1e-8}, {0, 0, -1}, true},
        {{-2, 0, 0}, {-1, 0, 0}, true},
    };
    for (const Case &c : cases) {
        Zy::Vec3d<double> v = c.in;
        EXPECT_EQ(v.normalize(), c.result) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_NEAR(v.x, c.out.x, 1e-12);
        EXPECT_NEAR(v.y, c.out.y, 1e-12);
        EXPECT_NEAR(v.z, c.out.z, 1e-12);
    }
}

namespace {
using M = Zy::Mat4d<double>;
// Values go in row by row, so element (2, 1) is the tenth value. The list must not hold more than
// 16, as nothing checks the index.
M fromRows(std::initializer_list<double> v)
{
    M m;
    int i = 0;
    for (double x : v)
        m.m[i++] = x;
    return m;
}
// A tolerance of 0 asks for equal values, though 0 and -0 still count as equal.
void expectNear(const M &a, const M &b, double tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}
} // namespace

TEST(ZyBaseMath, MatrixInverse)
{
    // identity() hands out one shared matrix and invert works in place, so the test inverts a
    // copy.
    M id = M::identity();
    id.invert();
    expectNear(id, M::identity(), 0);

    // The diagonal is all zero, so elimination has to exchange rows before it can divide. The
    // inverse of a permutation is its transpose, with no rounding at all.
    const M perm = fromRows({0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0});
    M inv = perm;
    inv.invert();
    expectNear(inv, perm.transposed(), 0);

    const M general = fromRows({2, 0, 1, 3, 1, 4, 0, -1, 0, 2, 5, 1, 1, 1, 1, 6});
    inv = general;
    inv.invert();
    M product;
    // Both orders are tried, since the inverse must work from the left and from the right.
    expectNear(M::multiply(product, general, inv), M::identity(), 1e-12);
    expectNear(M::multiply(product, inv, general), M::identity(), 1e-12);

    // A rigid transform: rotation about z plus translation.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const M rigid = fromRows({c, -s, 0, 10, s, c, 0, -5, 0, 0, 1, 2, 0, 0, 0, 1});
    inv = rigid;
    inv.invert();
    expectNear(M::multiply(product, rigid, inv), M::identity(), 1e-12);

    // The first three have no inverse. The last has one on paper, but its elements of 1e-16 are
    // too small to divide by and are refused as well.
    const M singular[] = {
        fromRows({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}),   // zero row
        fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0}),   // dependent rows
        M(),                                                          // all zero
        fromRows({1e-16, 0, 0, 0, 0, 1e-16, 0, 0, 0, 0, 1e-16, 0, 0, 0, 0, 1e-16}), // below the pivot floor
    };
    for (const M &m : singular) {
        M t = m;
        EXPECT_THROW(t.invert(), std::exception);
    }
}

TEST(ZyBaseMath, MatrixHelpers)
{
    const M a = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    M r;
    M::multiply(r, a, M::identity());
    expectNear(r, a, 0);
    // Worked by hand, element (0, 0) is 1*1 + 2*5 + 3*9 + 4*13 = 90.
    M::multiply(r, a, a);
    EXPECT_EQ(r.at(0, 0), 90);
    EXPECT_EQ(r.at(3, 3), 600);
    EXPECT_EQ(r.at(1, 2), 5 * 3 + 6 * 7 + 7 * 11 + 8 * 15);
    // The result may be one of the factors.
    M inPlace = a;
    // Writing straight into the result would spoil a factor that is still being read, so both
    // places are tried, the left factor here and the right one below.
    EXPECT_EQ(&M::multiply(inPlace, inPlace, a), &inPlace);
    EXPECT_EQ(inPlace, r);
    inPlace = a;
    M::multiply(inPlace, a, inPlace);
    EXPECT_EQ(inPlace, r);
    M copy;
    EXPECT_EQ(&M::copy(copy, a), &copy);
    EXPECT_EQ(copy, a);
    Zy::Mat4d<float> f;
    M::toFloat(a, f);
    EXPECT_EQ(f.at(2, 1), 10.0f);
    EXPECT_EQ(&M::identity(), &M::identity());
}

TEST(ZyBaseMath, PolarFromAndToCartesian)
{
    const float pi = 3.1415927f;
    struct Case
    {
        Zy::Vec3d<float> p;
        float r, phi, theta;
    };
    // phi turns from the x axis towards y and lies in [0, 2 pi), theta is measured from +z. So (0,
    // -1, 0) has phi 3 pi / 2 and not -pi / 2. On the z axis phi is 0, and a vector as short as
    // 1e-7 keeps its length but gets 0 for both angles.
    const Case cases[] = {
        {{0, 0, -2}, 2, 0, pi},
        {{0, 0, 3}, 3, 0, 0},
        {{0, -1, 0}, 1, 3 * pi / 2, pi / 2},
        {{1e-7f, 0, 0}, 1e-7f, 0, 0},
        {{0, 0, 0}, 0, 0, 0},
        {{1, 0, 0}, 1, 0, pi / 2},
        {{-1, 0, 0}, 1, pi, pi / 2},
        {{1, -1e-4f, 0}, 1, 2 * pi - 1e-4f, pi / 2},
        {{-1, -1, 0}, std::sqrt(2.0f), 5 * pi / 4, pi / 2},
        {{1, 1, std::sqrt(2.0f)}, 2, pi / 4, pi / 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        Zy::Polar3d<float> p;
        p.fromCartesian(c.p);
        EXPECT_NEAR(p.r, c.r, 1e-6f);
        EXPECT_NEAR(p.phi, c.phi, 2e-5f);
        EXPECT_NEAR(p.theta, c.theta, 2e-5f);
        EXPECT_GE(p.phi, 0.0f);
        EXPECT_LT(p.phi, 2 * pi);
        // The shortest vectors have lost their direction, so only longer ones are turned back and
        // compared.
        if (c.r > 1e-3f) {
            Zy::Vec3d<float> back;
            p.toCartesian(back);
            EXPECT_NEAR(back.x, c.p.x, 1e-5f);
            EXPECT_NEAR(back.y, c.p.y, 1e-5f);
            EXPECT_NEAR(back.z, c.p.z, 1e-5f);
        }
    }
}

// The double form is exact to double precision where the angle is pi or a
// multiple of it: a single-precision constant would be 9e-8 off.
TEST(ZyBasePolar, DoubleAnglesUseTheDoubleValueOfPi)
{
    const double pi = std::numbers::pi;
    struct Case
    {
        Zy::Vec3d<double> p;
        double phi, theta;
    };
    // The two points just below the x axis test the step to a positive angle: for (-1, -1e-9) it
    // is -(pi - 1e-9) + 2 pi = pi + 1e-9.
    const Case cases[] = {
        {{-1, 0, 0}, pi, pi / 2},
        {{0, 0, -2}, 0, pi},
        {{-1, -1e-9, 0}, pi + 1e-9, pi / 2},
        {{1, -1e-9, 0}, 2 * pi - 1e-9, pi / 2},
        {{0, -1, 0}, 3 * pi / 2, pi / 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        Zy::Polar3d<double> p;
        p.fromCartesian(c.p);
        EXPECT_NEAR(p.phi, c.phi, 1e-12);
        EXPECT_NEAR(p.theta, c.theta, 1e-12);
        EXPECT_LT(p.phi, 2 * pi);
    }
}

TEST(ZyBasePolar, CopySetOffAxisCreate)
{
    Zy::Polar3d<float> a(2, 1, 0.5f), b;
    // copyTo writes into its argument and returns it; setFrom copies the other way.
    EXPECT_EQ(&a.copyTo(b), &b);
    EXPECT_EQ(b.r, 2);
    EXPECT_EQ(b.phi, 1);
    Zy::Polar3d<float> c;
    c.setFrom(a);
    EXPECT_EQ(c.theta, 0.5f);
    // Both directions of z count as on the axis. The last vector leans about 0.1 radians away from
    // it, far more than the tolerance of 1e-3.
    EXPECT_FALSE(a.isOffAxis({0, 0, 1}, 1e-3));
    EXPECT_FALSE(a.isOffAxis({0, 0, -1}, 1e-3));
    EXPECT_TRUE(a.isOffAxis({1, 0, 0}, 1e-3));
    EXPECT_TRUE(a.isOffAxis({0, 0.1f, 0.99498744f}, 1e-3));
    // The caller owns the new object, so it goes straight into a unique_ptr.
    std::unique_ptr<Zy::Polar3d<float>> made(a.create());
    EXPECT_NE(made, nullptr);
}

TEST(ZyBaseMath, AngleTo)
{
    using V = Zy::Vec3d<double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = std::numbers::pi;
    struct Case
    {
        V a, b;
        double angle;
    };
    // The angle is 0 when either vector is too short or holds NaN, so callers get a number in each
    // of these cases. The limit lies between 1e-5, which gives 0, and 2e-5, which gives the true
    // right angle.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, pi / 2},      {{1, 0, 0}, {2, 0, 0}, 0},          {{1, 0, 0}, {-3, 0, 0}, pi},
        {{1, 1, 0}, {1, 0, 0}, pi / 4},      {{0, 0, 1e-5}, {1, 0, 0}, 0},       {{0, 0, 2e-5}, {1, 0, 0}, pi / 2},
        {{1, 0, 0}, {0, 0, 0}, 0},           {{nan, 0, 0}, {1, 0, 0}, 0},        {{1, 0, 0}, {0, nan, 0}, 0},
        // Rounding must not push the cosine past 1.
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, 0}, {{1e8, 1, 0}, {1e8, 1, 0}, 0},
    };
    for (const Case &c : cases) {
        const double got = V::angleTo(c.a, c.b);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_NEAR(got, c.angle, 1e-12) << c.a.x << " " << c.a.y << " " << c.a.z << " / " << c.b.x << " " << c.b.y
                                          << " " << c.b.z;
    }
}

TEST(ZyBaseMath, DecomposeIntoScaleAndRotation)
{
    using M = Zy::Mat4d<double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double s2 = std::sqrt(0.5);
    // The nine values fill the upper left 3x3 part, so the fifth (k = 4) lands at (1, 1). The
    // translation goes into row 3, not into the last column as in the rigid transform of the
    // inverse test.
    auto make = [](std::initializer_list<double> rows012, double tx, double ty, double tz) {
        M m = M::identity();
        int k = 0;
        for (double v : rows012) {
            m.at(k / 3, k % 3) = v;
            ++k;
        }
        m.at(3, 0) = tx;
        m.at(3, 1) = ty;
        m.at(3, 2) = tz;
        return m;
    };
    struct Case
    {
        const char *what;
        M in;
        double scale[3];
        double rot[9];
    };
    // A scale is the length of its row and the rotation row is that row divided by it: (2 s2, 2
    // s2, 0) has length 2 and becomes (s2, s2, 0). A substitute axis is first made square to row
    // 0: for the 60 degree tilt, (0, 0, 1) less half of row 0 is (0, -0.433, 0.75), which scales
    // to (0, -0.5, 0.866).
    const Case cases[] = {
        {"rotation about z by 45 degrees, scale 2 1 3", make({2 * s2, 2 * s2, 0, -s2, s2, 0, 0, 0, 3}, 1, 2, 3),
         {2, 1, 3}, {s2, s2, 0, -s2, s2, 0, 0, 0, 1}},
        // Row 2 zero: row 2 = row 1 x row 0.
        {"row 2 zero", make({2, 0, 0, 0, 3, 0, 0, 0, 0}, 1, 2, 3), {2, 3, 0}, {1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {"row 2 NaN", make({0, 2, 0, -1, 0, 0, nan, 0, 0}, 0, 0, 0), {2, 1, nan}, {0, 1, 0, -1, 0, 0, 0, 0, -1}},
        // Rows 1 and 2 zero, row 0 far from z: row 1 from (0, 0, 1), row 2 = row 0 x row 1.
        {"rows 1, 2 zero, row 0 along x", make({4, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0), {4, 0, 0},
         {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {"rows 1, 2 zero, row 0 tilted 60 degrees from z", make({0, std::sqrt(3.0), 1, 0, 0, 0, 0, 0, 0}, 0, 0, 0),
         {2, 0, 0}, {0, std::sqrt(3.0) / 2, 0.5, 0, -0.5, std::sqrt(3.0) / 2, 1, 0, 0}},
        // Rows 1 and 2 zero, row 0 within pi/4 of z: row 1 from (1, 0, 0).
        {"rows 1, 2 zero, row 0 along z", make({0, 0, 5, 0, 0, 0, 0, 0, 0}, 0, 0, 0), {5, 0, 0},
         {0, 0, 1, 1, 0, 0, 0, 1, 0}},
        {"rows 1, 2 zero, row 0 30 degrees from z", make({0, 1, std::sqrt(3.0), 0, 0, 0, 0, 0, 0}, 0, 0, 0),
         {2, 0, 0}, {0, 0.5, std::sqrt(3.0) / 2, 1, 0, 0, 0, std::sqrt(3.0) / 2, -0.5}},
        {"all rows zero", make({0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 8, 9), {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        M s, r;
        M::decompose(c.in, s, r);
        for (int i = 0; i < 3; ++i) {
            // NaN is not near anything, itself included, so it needs its own check. The scale
            // keeps the NaN while the rotation row is replaced by finite values.
            if (std::isnan(c.scale[i]))
                EXPECT_TRUE(std::isnan(s.at(i, i)));
            else
                EXPECT_NEAR(s.at(i, i), c.scale[i], 1e-12) << i;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(r.at(i, k), c.rot[3 * i + k], 1e-12) << i << "," << k;
                // The scale matrix must be purely diagonal, with no shear left in it.
                if (k != i) {
                    EXPECT_EQ(s.at(i, k), 0.0);
                }
            }
            EXPECT_EQ(r.at(i, 3), 0.0);
            EXPECT_EQ(s.at(3, i), 0.0);
        }
        // The translation stays, but for three zero axes (identity).
        const bool allZero = c.scale[0] == 0 && c.scale[1] == 0 && c.scale[2] == 0;
        // With only row 2 zero the translation 1, 2, 3 is kept; with all three zero, 7, 8, 9 gives
        // way to zeros.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(r.at(3, k), allZero ? 0.0 : c.in.at(3, k));
        EXPECT_EQ(r.at(3, 3), 1.0);
    }
}
