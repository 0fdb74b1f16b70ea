#include <zylib/algo/GuiScanModeConverter.h>
#include <zylib/algo/AxisRotation.h>
#include <zylib/algo/InclinationDataEvaluator.h>
#include <zylib/algo/InclinometerInterf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Zyv4m8p0i23502t0;

namespace {

using V3 = Vec3d<double>;
constexpr double Rad = std::numbers::pi / 180.0;

V3 upOf(double tiltDeg, double azimuthDeg)
{
    const double t = tiltDeg * Rad, a = azimuthDeg * Rad;
    return {std::sin(t) * std::cos(a), std::sin(t) * std::sin(a), std::cos(t)};
}

struct Sensor {
    double base = 0, gain = 1, zeroX = 0, zeroY = 0;
};

// A full turn of readings of a scanner whose up vector is `up`.
std::vector<InclinoReading> capture(const V3 &up, const Sensor &s, int n = 24)
{
    std::vector<InclinoReading> out;
    for (int k = 0; k < n; ++k)
        out.push_back(InclinometerInterf::reading(up, 2 * std::numbers::pi * k / n, s.base, s.gain, s.zeroX, s.zeroY));
    return out;
}

ScannerParamText paramsWith(const Sensor &calibration)
{
    ScannerParamText p;
    InclinometerField f;
    f.baseAngle = calibration.base;
    f.gain = calibration.gain;
    f.writeTo(p);
    return p;
}

// The axis and angle the scan fit reports for a tilted scan whose frame is
// the leveled one's turned by `tilt` (scan 2 -> scan 1: p1 = R p2).
std::array<double, 4> fitOf(const V3 &axis, double tilt)
{
    const V3 u {0, 0, 1};
    const V3 v = rotateAbout(u, axis, tilt); // image of scan 2's z axis
    V3 w = v.cross(u);
    w.normalize();
    return {w.x, w.y, w.z, std::acos(std::clamp(u.dot(v), -1.0, 1.0))};
}

} // namespace

TEST(InclinometerGauge, TiltsFollowTheNormalAndBaseAngle)
{
    struct Row { V3 n; double base; double x, y; };
    // base angle -10 deg cancels the gauge's fixed 10 deg turn
    const double b = -10 * Rad;
    const Row rows[] = {
        {{0, 0, 1}, 0, 0, 0},                                  // upright: no tilt
        {{0, 0, 1}, 1.0, 0, 0},                                // base angle alone tilts nothing
        {{std::sin(2 * Rad), 0, std::cos(2 * Rad)}, b, -2, 0}, // w.x > 0: negative X tilt
        {{-std::sin(2 * Rad), 0, std::cos(2 * Rad)}, b, 2, 0}, // w.x < 0: positive
        {{0, std::sin(3 * Rad), std::cos(3 * Rad)}, b, 0, -3}, // w.y > 0: negative Y tilt
        {{0, -std::sin(3 * Rad), std::cos(3 * Rad)}, b, 0, 3},
        {{0, 0, 5}, 0, 0, 0},                                  // length does not matter
        {{0, 0, 0}, 0, 90, 90},                                // no normal: both 90 deg, no crash
    };
    for (const Row &r : rows) {
        const auto [x, y] = InclinometerInterf::gaugeTilts(r.n, r.base);
        EXPECT_NEAR(x, r.x, 1e-6) << r.n.x << " " << r.n.y << " " << r.n.z;
        EXPECT_NEAR(y, r.y, 1e-6) << r.n.x << " " << r.n.y << " " << r.n.z;
    }
    // 10 deg turn: a pure x tilt shows on both axes
    const auto [x, y] = InclinometerInterf::gaugeTilts({std::sin(2 * Rad), 0, std::cos(2 * Rad)}, 0);
    EXPECT_LT(x, 0);
    EXPECT_LT(y, 0);
}

TEST(InclinometerInterf, CircleFitGivesZeroOffsetTiltAndPhase)
{
    const Sensor s {0.4, 1.03, 0.002, -0.001};
    InclinometerInterf i;
    i.package().setMeasurements(capture(upOf(0.8, 30), s));
    i.package().gain = s.gain;
    ASSERT_EQ(i.calcCalibrationData(), InclinometerInterf::Ok);
    const InclinoDataPackage &p = i.package();
    EXPECT_NEAR(p.centreX, s.zeroX, 1e-12);
    EXPECT_NEAR(p.centreY, s.zeroY, 1e-12);
    EXPECT_NEAR(p.radius, s.gain * 0.8 * Rad, 1e-12);
    EXPECT_NEAR(p.deviation, 0, 1e-12);
    EXPECT_NEAR(p.phi0, 30 * Rad - s.base, 1e-9);
    EXPECT_NEAR(p.phi0Deviation, 0, 1e-9);
    // a reading at any angle gives back the up vector (turned by h only)
    const InclinoReading r = InclinometerInterf::reading(upOf(0.8, 30), 1.1, s.base, s.gain, s.zeroX, s.zeroY);
    const V3 n = i.calcInclinometerNormal(r.x, r.y, r.z);
    const V3 expected = rotateAbout(upOf(0.8, 30), {0, 0, 1}, -s.base);
    EXPECT_NEAR((n - expected).length(), 0, 1e-12);
}

TEST(InclinometerInterf, RefusesReadingsWithoutACircle)
{
    struct Row { std::vector<InclinoReading> m; int result; double radius; };
    const double nan = std::nan("");
    const Row rows[] = {
        {{}, InclinometerInterf::TooFewPoints, 0},
        {{{0, 0, 0}, {1, 1, 0}}, InclinometerInterf::TooFewPoints, 0},
        {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, InclinometerInterf::Degenerate, 0},
        {{{0, 0, 0}, {1, nan, 0}, {2, 2, 0}}, InclinometerInterf::NotFinite, 0},
        {{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, InclinometerInterf::Ok, 0}, // leveled: all at one place
    };
    for (const Row &r : rows) {
        InclinometerInterf i;
        i.package().setMeasurements(r.m);
        EXPECT_EQ(i.calcCalibrationData(), r.result) << r.m.size();
        EXPECT_EQ(i.package().radius, r.radius);
    }
}

TEST(InclinometerField, RoundTripsThroughTheParameterText)
{
    InclinometerField f;
    f.baseAngle = 0.25;
    f.measurements = {{0.01, 0.02, 0.5}, {-0.01, 0.0, 1.5}};
    f.normal = {0.1, 0.2, 0.97};
    f.tilt = 0.26;
    f.errorCode = 10;
    f.gain = 1.02;
    f.zeroX = 0.001;
    f.zeroY = -0.002;
    ScannerParamText p;
    p.set(0, 49, 600.0); // neighbours stay
    f.writeTo(p);
    const auto parsed = ScannerParamText::parse(p.write());
    ASSERT_TRUE(parsed);
    const InclinometerField g = InclinometerField::from(*parsed);
    EXPECT_EQ(g.baseAngle, f.baseAngle);
    ASSERT_EQ(g.measurements.size(), 2u);
    EXPECT_EQ(g.measurements[1].z, 1.5);
    EXPECT_EQ(g.normal.y, 0.2);
    EXPECT_EQ(g.errorCode, 10);
    EXPECT_EQ(g.gain, 1.02);
    EXPECT_EQ(g.zeroY, -0.002);
    EXPECT_EQ(parsed->get(0, 49)->toReal(), 600.0);
    EXPECT_TRUE(InclinometerField::presentIn(*parsed));
    EXPECT_FALSE(InclinometerField::presentIn(ScannerParamText {}));
    // a gain of 0 cannot be used: the default stays
    ScannerParamText bad;
    bad.set(0, InclinometerField::Gain, 0.0);
    EXPECT_EQ(InclinometerField::from(bad).gain, 1.0);
}

TEST(InclinationDataEvaluator, CalibrationRecoversTheSensorError)
{
    const Sensor truth {0.35, 1.025, 0.0015, -0.0008}; // the sensor as it is
    const Sensor assumed {0.0, 1.0, 0, 0};              // what the parameters say before
    const V3 up1 = upOf(0.12, 70);                        // leveled within 0.3 deg
    const V3 axis = V3 {std::cos(0.6), std::sin(0.6), 0}; // the mount's hinge
    const double tilt = 15 * Rad;
    // the tilted scanner (p_leveled = R p_tilted, R the turn about the
    // hinge) sees the world's up turned back: R^T up1
    const V3 up2 = rotateAbout(up1, axis, -tilt);
    const ScannerParamText params = paramsWith(assumed);

    const auto B = InclinationDataEvaluator(capture(up1, truth)).evaluate(1, params);
    const auto A = InclinationDataEvaluator(capture(up2, truth)).evaluate(2, params);
    ASSERT_TRUE(A && B);
    ASSERT_EQ(A->errorCode, 0);
    ASSERT_EQ(B->errorCode, 0);
    EXPECT_NEAR(A->zeroX, truth.zeroX, 1e-12);
    const InclinometerField C = InclinationDataEvaluator({}).calibrateAngle(fitOf(axis, tilt), *B, *A);
    ASSERT_EQ(C.errorCode, 0);
    EXPECT_NEAR(C.gain, truth.gain, 1e-9);
    EXPECT_NEAR(C.baseAngle, truth.base, 1e-9);
    EXPECT_NEAR(C.tilt, std::acos(up2.z), 1e-9);
    EXPECT_NEAR(C.zeroX, truth.zeroX, 1e-12);
    EXPECT_EQ(C.measurements.size(), 24u);

    // Evaluated again with the new calibration, a capture gives the true up.
    ScannerParamText calibrated;
    C.writeTo(calibrated);
    const auto again = InclinationDataEvaluator(capture(up2, truth)).evaluate(2, calibrated);
    ASSERT_TRUE(again);
    EXPECT_NEAR((again->normal - up2).length(), 0, 1e-9);
}

TEST(InclinationDataEvaluator, ErrorCodesOfTheCalibration)
{
    const Sensor s {};
    const ScannerParamText params = paramsWith(s);
    const V3 axis {1, 0, 0};
    auto eval = [&](const V3 &up, int n = 24) {
        return *InclinationDataEvaluator(capture(up, s, n)).evaluate(1, params);
    };
    InclinometerField otherGain = eval(rotateAbout(upOf(0, 0), axis, 15 * Rad));
    otherGain.gain = 1.1;
    // only half a turn of readings, but enough of them
    std::vector<InclinoReading> narrow;
    for (int k = 0; k < 12; ++k)
        narrow.push_back(InclinometerInterf::reading(upOf(15, 0), 0.1 * k, 0, 1, 0, 0));
    const InclinometerField narrowField = *InclinationDataEvaluator(narrow).evaluate(2, params);
    struct Row { const char *what; InclinometerField leveled, tilted; std::array<double, 4> fit; int code; };
    const Row rows[] = {
        {"usable", eval(upOf(0.2, 0)), eval(rotateAbout(upOf(0.2, 0), axis, 15 * Rad)), fitOf(axis, 15 * Rad), 0},
        {"leveled too steep", eval(upOf(0.5, 0)), eval(rotateAbout(upOf(0.5, 0), axis, 15 * Rad)), fitOf(axis, 15 * Rad), 10},
        {"tilted too flat", eval(upOf(0.1, 0)), eval(rotateAbout(upOf(0.1, 0), axis, 10 * Rad)), fitOf(axis, 10 * Rad), 11},
        {"calibrations differ", eval(upOf(0.1, 0)), otherGain, fitOf(axis, 15 * Rad), 8},
        {"few readings", eval(upOf(0.1, 0), 5), eval(rotateAbout(upOf(0.1, 0), axis, 15 * Rad)), fitOf(axis, 15 * Rad), 9},
        {"half a turn", eval(upOf(0.1, 0)), narrowField, fitOf(axis, 15 * Rad), 9},
        {"no axis", eval(upOf(0.1, 0)), eval(rotateAbout(upOf(0.1, 0), axis, 15 * Rad)), {0, 0, 0, std::nan("")}, 9},
    };
    for (const Row &r : rows)
        EXPECT_EQ(InclinationDataEvaluator({}).calibrateAngle(r.fit, r.leveled, r.tilted).errorCode, r.code) << r.what;
    EXPECT_FALSE(InclinationDataEvaluator({}).evaluate(1, params)); // no readings: no result
}

TEST(GuiScanModeConverter, HardwareValuesOfResolutionAndQuality)
{
    const GuiScanModeConverter c(10, 0, 20000, 10000, 1, 125000.0);
    struct Row { int d, q; std::vector<int> hw; };
    const Row rows[] = {
        {10, 4, {10, 1, 8}}, {1, 1, {1, 1, 1}}, {4, 2, {4, 1, 2}}, {20, 1, {20, 1, 1}},
        {3, 1, {}}, {10, 0, {}}, {10, 5, {}}, {64, 1, {}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(c.getHwParametersWithXControl(r.d, r.q), r.hw) << r.d << "/" << r.q;
    // no base rate: nothing can be measured
    EXPECT_TRUE(GuiScanModeConverter(10, 0, 20000, 0, 1, 0.0).getHwParametersWithXControl(10, 4).empty());
}
