// The raw-data viewer's sample accumulator and geometry, apart from any
// window: which points a pass uses, misses, unwrapping, jumps, the end and
// abort of a run, the finished statistics; the plot mappings, zoom steps,
// scroll sizes and the intake throttle.
#include <viewer/PlugViewGeometry.h>
#include <viewer/PlugViewSample.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Five = Zy::PlugViewSample::Five;

namespace {

constexpr double c = Zy::PlugViewSample::LightSpeed;

// Frequencies whose ambiguity range (c / f / 2) is `metres`.
double frequencyFor(double metres)
{
    return c / (2 * metres);
}

Zy::RawScanLinePt point(double metres, int reflectance = 100, std::vector<int> phases = {})
{
    Zy::RawScanLinePt p;
    p.setDistance(int32_t(std::lround(metres * 1e4)));
    p.setReflectance(uint16_t(reflectance));
    for (size_t j = 0; j < phases.size(); ++j)
        p.setPhase(int(j), uint16_t(phases[j]));
    return p;
}

// A line whose point i lies 1 m + i mm away.
Zy::RawScanLine rampLine(uint32_t n)
{
    Zy::RawScanLine l;
    l.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        l.setPoint(i, point(1.0 + i * 0.001, int(i)));
    for (int j = 0; j < 5; ++j)
        l.setReferencePhase(j, 70 + j);
    return l;
}

// Notes what the pass asks of the sample log.
struct RecordingLog : Zy::SampleLog {
    bool logging = true;
    std::vector<std::string> calls;
    std::vector<int> rows; // reflectance of each row (the point index in rampLine)
    bool isLogging() const override { return logging; }
    void setLogging(bool on) override { logging = on; calls.push_back(on ? "on" : "off"); }
    void openSampleLog() override { calls.push_back("open"); }
    void endSampleLog() override { calls.push_back("end"); }
    void abortSampleLog() override { calls.push_back("abort"); }
    void writeSampleRow(const Zy::RawScanLinePt &p) override { rows.push_back(p.reflectance()); }
};

Zy::PlugViewSample sampleWithRanges(double r1, const Five &r2 = {1.2, 9.6, 76.8, 1e9, 1e9})
{
    Zy::PlugViewSample s;
    Five f1, f2;
    for (size_t j = 0; j < 5; ++j) {
        f1[j] = frequencyFor(j == 0 ? r1 : 1e9);
        f2[j] = frequencyFor(r2[j]);
    }
    s.setRangeDefinition(f1, f2, Five {1, 1, 1, 1, 1}, Five {1, 1, 1, 1, 1});
    s.reset();
    return s;
}

} // namespace

TEST(RawScanLinePoint, FieldsAreReadLittleEndianAtTheirOffsets)
{
    Zy::RawScanLinePt p;
    p.setDistance(-123456);
    p.setReflectance(0xBEEF);
    for (int j = 0; j < 5; ++j)
        p.setPhase(j, uint16_t(0x1100 * (j + 1) + j));
    EXPECT_EQ(p.distance(), -123456);
    EXPECT_EQ(p.reflectance(), 0xBEEF);
    const uint8_t expectedStart[] = {0xC0, 0x1D, 0xFE, 0xFF, 0xEF, 0xBE, 0x00, 0x11};
    for (size_t k = 0; k < sizeof expectedStart; ++k)
        EXPECT_EQ(p.bytes[k], expectedStart[k]) << k;
    EXPECT_EQ(p.phase(4), 0x5504);
    EXPECT_EQ(p.phase(5), 0) << "only five phase words";
    EXPECT_EQ(p.bytes[16] | p.bytes[17], 0) << "the last two bytes are not touched";

    Zy::RawScanLine line;
    line.resize(3);
    line.setPoint(1, p);
    line.setReferencePhase(4, -7);
    line.userValue = 1;
    Zy::RawScanLine copy;
    copy.assign(line);
    EXPECT_EQ(copy.blockBytes(), 96u + 18u * 2u);
    EXPECT_EQ(copy.point(1).distance(), -123456);
    EXPECT_EQ(copy.referencePhase(4), -7);
    EXPECT_EQ(copy.userValue, 0) << "the status word is not copied";
    EXPECT_EQ(copy.point(3).distance(), 0) << "beyond the count: a zero point";
}

TEST(SampleAccumulator, APassUsesTheWindowsPointsThatPassTheSkipRule)
{
    const Zy::RawScanLine line = rampLine(20);
    const struct Row {
        int index, width, mask;
        std::vector<int> used; // indices, in order
    } rows[] = {
        {7, 0, 1, {7}},
        {0, 0, 1, {}},              // index 0 is never used
        {5, 2, 2, {4, 6}},          // mask 2
        {5, 2, 0, {4, 5, 6}},       // mask 0 counts as 1, no division by zero
        {5, 2, -3, {4, 5, 6}},      // so does a negative mask
        {1, 4, 1, {1, 2, 3}},       // -1 and 0 skipped
        {18, 4, 1, {16, 17, 18, 19}}, // 20 is beyond the line
        {5, -4, 1, {}},             // a negative width gives no index
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + "/" + std::to_string(row.width) + "/" + std::to_string(row.mask));
        Zy::SampleAccumulator acc;
        acc.setSampleIndex(row.index);
        acc.setSampleWidth(row.width);
        acc.setSampleMask(row.mask);
        RecordingLog log;
        acc.accumulate(line, {}, &log);
        EXPECT_EQ(log.rows, row.used);
        EXPECT_EQ(acc.getSampleCnt(), int(row.used.size()));
    }
}

TEST(SampleAccumulator, TheRequestedCountEndsTheRunAndTheLog)
{
    const Zy::RawScanLine line = rampLine(20);
    const struct Row {
        int requested;
        int passes;
        int count;
        std::vector<std::string> calls;
    } rows[] = {
        {0, 1, 0, {"end", "off"}},              // the first usable index stops the pass
        {-1, 3, 15, {}},                        // never ends
        {7, 3, 7, {"open", "end", "off"}},      // opened at the start, ended once
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.requested);
        Zy::SampleAccumulator acc;
        acc.setSampleIndex(10);
        acc.setSampleWidth(4);
        acc.setRequestedSampleCnt(row.requested);
        RecordingLog log;
        for (int i = 0; i < row.passes; ++i)
            acc.accumulate(line, {}, &log);
        EXPECT_EQ(acc.getSampleCnt(), row.count);
        EXPECT_EQ(log.calls, row.calls);
    }
    // The run's reference phases are the line's when it starts.
    Zy::SampleAccumulator acc;
    acc.setSampleIndex(10);
    acc.setRequestedSampleCnt(3);
    acc.accumulate(line);
    EXPECT_EQ(acc.getSample().referencePhases, (std::array<int32_t, 5> {70, 71, 72, 73, 74}));
}

TEST(SampleAccumulator, ElevenMoreMissesThanPointsAbortAndRestartTheLog)
{
    Zy::RawScanLine line;
    line.resize(20);
    line.setPoint(1, point(2.0));
    for (uint32_t i = 2; i < 20; ++i)
        line.setPoint(i, point(5.0)); // all misses against 2.0
    Zy::SampleAccumulator acc;
    acc.setSampleIndex(7);
    acc.setSampleWidth(12); // 1 .. 13: one point and twelve misses
    RecordingLog log;
    acc.accumulate(line, {}, &log);
    EXPECT_EQ(log.calls, (std::vector<std::string> {"abort", "open"}));
    EXPECT_EQ(acc.getSampleCnt(), 0) << "the run was reset at the twelfth miss";
    EXPECT_EQ(log.rows.size(), 12u) << "the aborting point writes no row";

    // With the checks off nothing is a miss.
    Zy::SampleAccumulator lax;
    lax.setEnableSampleChecks(false);
    lax.setSampleIndex(7);
    lax.setSampleWidth(12);
    lax.accumulate(line);
    EXPECT_EQ(lax.getSampleCnt(), 13);
    EXPECT_NEAR(lax.getSampleDistance(), (2.0 + 12 * 5.0) / 13, 1e-9);
}

TEST(PlugViewSample, PhasesUnwrapTowardsTheMeanAndMissesClassifyTheirJumps)
{
    // 1.19 m against a mean of 0.01 m with a range of 1.2 m counts as -0.01 m.
    Zy::PlugViewSample s = sampleWithRanges(1.2);
    ASSERT_TRUE(s.add(point(3.0, 10, {100}), 3.0, 10));
    ASSERT_TRUE(s.add(point(3.0, 20, {11900}), 3.0, 20));
    EXPECT_NEAR(s.meanPhase[0], 0.0, 1e-12);
    EXPECT_NEAR(s.sqPhase[0], 2 * 0.0001, 1e-12);
    EXPECT_EQ(s.count, 2);
    EXPECT_DOUBLE_EQ(s.meanReflectance, 15);

    const struct Row {
        double first, second;
        std::array<int32_t, 3> jumps;
    } rows[] = {
        {1.0, 3.40, {1, 0, 0}},   // 2.40 m: a whole range 2[0] (1.2 m), not above 4.8 m or 38.4 m
        {1.0, 11.0, {0, 0, 0}},   // 10 m: not near a whole multiple of 1.2 m
        {1.0, 10.6, {0, 1, 0}},   // 9.6 m: one of range 2[1], nothing left
        {1.0, 1.5, {0, 0, 0}},    // 0.5 m: no whole range
        {1.0, 79.0, {1, 0, 1}},   // 78 m: one of range 2[2], then 1.2 m: one of range 2[0]
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.second);
        Zy::PlugViewSample m = sampleWithRanges(1.2);
        ASSERT_TRUE(m.add(point(row.first), row.first, 100));
        ASSERT_TRUE(m.add(point(row.second), row.second, 100));
        EXPECT_EQ(m.missCount, 1);
        EXPECT_EQ(m.count, 1);
        EXPECT_DOUBLE_EQ(m.missMeanDistance, std::lround(row.second * 1e4) * 1e-4);
        EXPECT_EQ(m.jumps, row.jumps);
    }
}

TEST(PlugViewSample, FinishingGivesDeviationsAndWrapsThePhaseMeans)
{
    Zy::PlugViewSample one = sampleWithRanges(1.2);
    ASSERT_TRUE(one.add(point(1.0, 50, {15000}), 1.0, 50)); // 1.5 m in a 1.2 m range
    one.finish();
    EXPECT_EQ(one.sdDistance, 0.0);
    EXPECT_EQ(one.sdReflectance, 0.0);
    EXPECT_NEAR(one.meanPhase[0], 0.3, 1e-12) << "one range down into [0, q)";

    Zy::PlugViewSample three = sampleWithRanges(1.2);
    const struct {
        double d;
        int reflectance, word;
    } points[] = {{1.00, 100, 10000}, {1.02, 102, 10200}, {1.04, 104, 10400}};
    for (const auto &p : points)
        ASSERT_TRUE(three.add(point(p.d, p.reflectance, {p.word}), p.d, p.reflectance));
    three.finish();
    EXPECT_NEAR(three.meanDistance, 1.02, 1e-12);
    EXPECT_NEAR(three.sdDistance, 0.02, 1e-9);
    EXPECT_NEAR(three.sdPhase[0], 0.02, 1e-9);
    EXPECT_NEAR(three.sdReflectance, 2.0, 1e-9);
    EXPECT_EQ(three.sdPhase[1], 0.0) << "a constant phase has no deviation";
    EXPECT_NEAR(three.meanCalibratedDistance, 1.02, 1e-12);
    // The consistency check holds the first distances of the run.
    EXPECT_EQ(three.consistency.count, 3u);
    EXPECT_TRUE(three.consistency.isConsistant(1.03, 0.0026));
    EXPECT_FALSE(three.consistency.isConsistant(1.03, 0.0024));
    EXPECT_FALSE(Zy::PlugViewSample::ConsistancyCheck {}.isConsistant(0, 1)) << "nothing to compare";

    // A reset keeps the ranges and the calibrated means, clears the rest.
    three.reset();
    EXPECT_EQ(three.count, 0);
    EXPECT_EQ(three.consistency.count, 0u);
    EXPECT_NEAR(three.ranges1[0], 1.2, 1e-9);
    EXPECT_NEAR(three.meanCalibratedDistance, 1.02, 1e-12);
}

TEST(SampleAccumulator, TheFirstLinePlacesTheSampleInTheMiddle)
{
    const struct Row {
        int index, width;
        uint32_t points;
        int expectIndex, expectWidth;
    } rows[] = {
        {0, 0, 6400, 3200, 6200},
        {0, 5, 6398, 3199, 5},
        {12, 5, 6400, 12, 5}, // a chosen index stays
        {0, 0, 1, 0, 0},
    };
    for (const Row &row : rows) {
        Zy::SampleAccumulator acc;
        acc.setSampleIndex(row.index);
        acc.setSampleWidth(row.width);
        acc.placeOnFirstLine(row.points);
        EXPECT_EQ(acc.getSampleIndex(), row.expectIndex) << row.points;
        EXPECT_EQ(acc.getSampleWidth(), row.expectWidth) << row.points;
    }
}

// ---------------------------------------------------------------- geometry

TEST(PlotGeometry, IndexPlotMapsPointsAndMetresAndBack)
{
    Zy::PlotGeometry g;
    EXPECT_EQ(g.x(0), 25);
    EXPECT_EQ(g.x(1000), 125);
    EXPECT_EQ(g.y(0), 186);  // (80 + 13) x 20 x 0.1
    EXPECT_EQ(g.y(80), 26);
    EXPECT_EQ(g.y(5.25), 176); // 175.5 rounds away from zero
    // A pixel spans 10 points at zoom 1, 5 at zoom 2.
    for (long long i : {0LL, 10LL, 780LL, 6390LL})
        EXPECT_EQ(g.indexAtPoint(QPoint(g.x(i), 0), false, 6400, nullptr), i);
    EXPECT_EQ(g.indexAtPoint(QPoint(g.x(780) + 1, 0), false, 6400, nullptr), 790);
    EXPECT_LT(g.indexAtPoint(QPoint(0, 0), false, 6400, nullptr), 0) << "left of the first point";
    g.setZoom(2);
    EXPECT_EQ(g.x(1000), 250);
    EXPECT_EQ(g.y(0), 372);
    for (long long i : {5LL, 775LL, 6395LL})
        EXPECT_EQ(g.indexAtPoint(QPoint(g.x(i), 0), false, 6400, nullptr), i);
}

TEST(PlotGeometry, PolarPlotMapsAMirrorTurnAndBack)
{
    Zy::PlotGeometry g;
    EXPECT_EQ(g.polarCentre(), 800);
    EXPECT_EQ(g.discRadius(), 7);
    g.setZoom(200);
    EXPECT_EQ(g.discRadius(), 100);
    g.setZoom(1);
    EXPECT_EQ(g.polar(0, 2), QPoint(780, 800));
    EXPECT_EQ(g.polar(std::numbers::pi / 2, 2), QPoint(800, 780));

    const uint32_t n = 1000;
    Zy::PlugViewScan scan(n);
    EXPECT_EQ(scan.angle(-1, 1), scan.angle(0, 1)) << "row -1 reads row 0";
    EXPECT_EQ(scan.angle(100000, 0), scan.angle(scan.rows() - 1, 0));
    EXPECT_NEAR(scan.theta(0), -std::numbers::pi / 2, 1e-9);
    EXPECT_NEAR(scan.theta(250), 0, 1e-9);
    // Points drawn at 5 m map back to their index, with and without the table.
    for (long long i : {10LL, 250LL, 400LL, 600LL, 750LL, 990LL}) {
        const QPoint at = g.polar(scan.theta(i), 5);
        EXPECT_NEAR(double(g.indexAtPoint(at, true, n, &scan)), double(i), 2.0) << i;
        EXPECT_NEAR(double(g.indexAtPoint(at, true, n, nullptr)), double(i), 2.0) << i;
    }
}

TEST(PlotGeometry, ZoomClampsWheelStepsAndScrollSizes)
{
    const struct {
        double v;
        int percent;
        double factor;
    } zooms[] = {{1.0, 100, 1.0}, {0.05, 5, 0.1}, {0.1, 10, 0.1}, {0.11, 11, 0.11}, {199.99, 19999, 199.99},
                 {250, 25000, 200}};
    for (const auto &z : zooms) {
        Zy::PlotGeometry g;
        g.setZoom(z.v);
        EXPECT_EQ(g.zoomPercent, z.percent) << z.v;
        EXPECT_DOUBLE_EQ(g.zoom, z.factor) << z.v;
    }
    const double step = std::exp(std::log(2.0) / 3);
    const struct {
        int delta;
        double factor;
    } wheels[] = {{240, std::pow(2.0, -2.0 / 3)}, {120, 1 / step}, {-120, step}, {-360, 2.0}, {60, 1.0}, {-60, step}};
    for (const auto &w : wheels)
        EXPECT_NEAR(Zy::wheelZoom(1.0, w.delta, step), w.factor, 1e-12) << w.delta;
    const struct {
        int width, delta;
        bool ctrl;
        int expect;
    } widths[] = {{10, -120, false, 11}, {10, -120, true, 110}, {10, 120, false, 9}, {50, 120, true, 0},
                  {0, 120, false, 0}};
    for (const auto &w : widths)
        EXPECT_EQ(Zy::wheelSampleWidth(w.width, w.delta, w.ctrl), w.expect) << w.width << " " << w.delta;

    Zy::PlotGeometry g;
    EXPECT_EQ(g.scrollSize(true, 0), QSize(1600, 1600));
    EXPECT_EQ(g.scrollSize(false, 6400), QSize(690, 212));
    g.setZoom(0.5);
    EXPECT_EQ(g.scrollSize(true, 0), QSize(800, 800));
    EXPECT_EQ(g.scrollSize(false, 6400), QSize(345, 106));
}

TEST(LineThrottle, TakesAtMostOneLineASecond)
{
    using namespace std::chrono;
    Zy::LineThrottle t;
    const auto t0 = Zy::LineThrottle::Clock::time_point(hours(24 * 50)); // far past a 32-bit millisecond wrap
    EXPECT_TRUE(t.take(t0));
    EXPECT_FALSE(t.take(t0 + milliseconds(999)));
    EXPECT_TRUE(t.take(t0 + milliseconds(1000)));
    EXPECT_FALSE(t.take(t0 + milliseconds(1999)));
    EXPECT_TRUE(t.take(t0 + milliseconds(5000)));
}
