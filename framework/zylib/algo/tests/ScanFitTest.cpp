/*
 * Exercises scan registration from matched points, from ray-cast scans and from inclinometer data.
 * A fixed list of checkerboard centres serves both as the scene that gets rendered and as the
 * truth the results are compared with. The point tests hand coordinates straight to the fit, while
 * the grid test renders that scene twice, once upright and once tilted, and needs the fit to find
 * the boards itself. The inclinometer test uses no scene, only axes set on scan objects and
 * folders.
 */
#include <zylib/algo/ScanFit.h>
#include <zylib/algo/AxisRotation.h>
#include <zylib/scan/KvsFormat.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using namespace Zyv4m8p0i23502t0;

namespace {

using V3 = Vec3d<double>;
constexpr double Rad = std::numbers::pi / 180.0;

// A 2 x 2 checkerboard of half-size 0.2 m facing the scanner.
struct Target {
    V3 centre;
};

const std::vector<Target> &targets()
{
    static const std::vector<Target> t = {
        {{4.0, -1.5, 0.8}}, {{4.5, 0.4, -0.6}}, {{3.6, 1.8, 1.4}},
        {{5.2, -0.3, 2.1}}, {{4.2, 2.6, -1.2}}, {{3.3, -2.4, -0.9}},
    };
    return t;
}

// Intensity and range along a ray of the world: a target, else a wall.
std::pair<double, int> cast(const V3 &d)
{
    // Clamping d.x avoids dividing by zero for rays that run parallel to the wall or away from it.
    // Those get a range of 9000, which still fits a 32-bit integer once scaled by 10000.
    double best = 9.0 / std::max(d.x, 1e-3); // the wall x = 9
    int intensity = 900;
    for (const Target &t : targets()) {
        // The normal points from the board back to the origin, so a ray that can hit the front has
        // a negative dot product with it.
        V3 n = t.centre * -1.0;
        n.normalize();
        const double denom = d.dot(n);
        if (denom >= -1e-9)
            continue;
        const double s = t.centre.dot(n) / denom;
        if (s <= 0 || s >= best)
            continue;
        const V3 p = d * s - t.centre;
        // e1 is horizontal and e2 completes the board's plane. The cross product would vanish for
        // a board straight above or below the origin, so no target may be placed there.
        V3 e1 = V3 {0, 0, 1}.cross(n);
        e1.normalize();
        const V3 e2 = n.cross(e1);
        const double a = p.dot(e1), b = p.dot(e2);
        if (std::abs(a) > 0.2 || std::abs(b) > 0.2)
            continue;
        best = s;
        // Quadrants where a and b have the same sign are bright, the others dark: a = 0.1, b =
        // -0.1 gives 200. The wall's 900 lies between the two.
        intensity = (a > 0) == (b > 0) ? 1900 : 200;
    }
    return {best, intensity};
}

// A scan from the origin whose frame is the world turned by (axis, angle):
// p_world = R p_scan.
void render(PointSet &s, const V3 &axis, double angle, int cols = 450, int rows = 450)
{
    s.allocate(std::uint32_t(cols), std::uint32_t(rows), FieldDistance | FieldIntensity);
    const double phi0 = -0.9, phi1 = 0.9, th0 = 0.9, th1 = 2.3;
    for (int c = 0; c < cols; ++c) {
        LineRecord &l = s.lineRecord(std::uint32_t(c));
        // Dividing by cols - 1 puts the last column exactly on phi1, so cols and rows must both be
        // at least 2.
        l.horizontal1 = phi0 + (phi1 - phi0) * c / (cols - 1);
        l.rowStartAngle = th0;
        l.rowEndAngle = th1;
        l.count = std::uint32_t(rows);
        for (int r = 0; r < rows; ++r) {
            const double th = th0 + (th1 - th0) * r / (rows - 1);
            // the beam's footprint spans the cell: its intensity is the mean
            // over the footprint, its range the centre's
            double sum = 0;
            double range = 0;
            for (int k = 0; k < 25; ++k) {
                // The 25 samples form a 5 x 5 pattern with offsets of -2 to 2 fifths of a step. k
                // = 12 gives 12 % 5 - 2 = 0 and 12 / 5 - 2 = 0, the centre of the cell.
                const double ph = l.horizontal1 + (k % 5 - 2) * (phi1 - phi0) / (cols - 1) / 5;
                const double t = th + (k / 5 - 2) * (th1 - th0) / (rows - 1) / 5;
                const V3 dScan {std::sin(t) * std::cos(ph), std::sin(t) * std::sin(ph), std::cos(t)};
                const auto [rg, intensity] = cast(rotateAbout(dScan, axis, angle));
                sum += intensity;
                if (k == 12)
                    range = rg;
            }
            s.distance(std::uint32_t(c))[r] = std::int32_t(std::lround(range * 10000.0));
            s.intensity(std::uint32_t(c))[r] = std::uint16_t(std::lround(sum / 25));
        }
    }
    s.validateData();
}

// A rotation's trace is 1 + 2 cos(angle), so 15 degrees gives about 2.932 and (2.932 - 1) / 2 =
// 0.966. The clamp keeps rounding from pushing acos outside its domain and returning NaN. The
// direction of the turn is lost.
double angleOf(const Mat4d<double> &m)
{
    const double trace = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
    return std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0));
}

} // namespace

TEST(ScanFit, MatchesTargetsByTheirDistancesWhateverTheOrder)
{
    std::vector<V3> ref, mov;
    for (const Target &t : targets())
        ref.push_back(t.centre);
    const V3 axis {0.3, 1, 0};
    const V3 shift {0.02, -0.01, 0.005};
    for (const V3 &p : ref)
        mov.push_back(rotateAbout(p - shift, axis, -15 * Rad)); // p_ref = R p_mov + shift
    std::mt19937 rng(7);
    std::shuffle(mov.begin(), mov.end(), rng);
    // With seven points against six, the expected count of 6 shows that the extra one was left
    // out.
    mov.push_back({1, 1, 1}); // a spot that is no target of the other scan
    const ScanFit fit = ScanFit::fitTargets(ref, mov);
    EXPECT_TRUE(fit.valid());
    EXPECT_EQ(fit.flags, ScanFit::Computed | ScanFit::Tight);
    EXPECT_EQ(fit.targetCount, 6);
    EXPECT_NEAR(fit.pointDistance, 0, 1e-9);
    EXPECT_NEAR(fit.angularMismatch, 0, 1e-7);
    EXPECT_NEAR(angleOf(fit.transform), 15 * Rad, 1e-9);
    EXPECT_NEAR(fit.transform.m[12], shift.x, 1e-9);
}

TEST(ScanFit, TooFewOrCollinearTargetsGiveNoValidFit)
{
    struct Row { std::vector<V3> ref, mov; int flags; };
    // The collinear row matches by distance, but the turn about the common line stays
    // undetermined. The last row has three points on each side, so TooFew there concerns matched
    // points, not supplied ones.
    const Row rows[] = {
        {{}, {}, ScanFit::TooFew},
        {{{1, 0, 0}, {0, 2, 0}}, {{1, 0, 0}, {0, 2, 0}}, ScanFit::TooFew},
        {{{1, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}}, ScanFit::Degenerate},
        // no distance agrees: nothing matches
        {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {{5, 0, 0}, {0, 7, 0}, {0, 0, 9}}, ScanFit::TooFew},
    };
    for (const Row &r : rows) {
        const ScanFit f = ScanFit::fitTargets(r.ref, r.mov);
        EXPECT_EQ(f.flags, r.flags) << r.ref.size();
        EXPECT_FALSE(f.valid());
    }
}

TEST(ScanFit, FindsCheckerboardsInTheGridAndRecoversATilt)
{
    PointSet leveled, tilted;
    // A horizontal unit axis makes the turn a pure tilt.
    const V3 axis {std::cos(0.4), std::sin(0.4), 0};
    // With angle 0 the scan frame is the world frame, so found positions can be compared directly
    // with the centres.
    render(leveled, axis, 0);
    render(tilted, axis, 15 * Rad);
    const auto found = ScanFit::findTargets(leveled);
    EXPECT_EQ(found.size(), targets().size());
    for (const CheckerTarget &t : found) {
        double nearest = 1e9;
        for (const Target &x : targets())
            nearest = std::min(nearest, (t.position - x.centre).length());
        // Columns are about 0.004 rad apart, or 2 cm at 5 m, so 5 mm demands a centre located more
        // finely than the grid.
        EXPECT_LT(nearest, 0.005);
    }
    const ScanFit fit = ScanFit::createFitTo(leveled, tilted);
    EXPECT_TRUE(fit.valid());
    EXPECT_EQ(fit.targetCount, 6);
    EXPECT_NEAR(angleOf(fit.transform) / Rad, 15.0, 0.02);
    EXPECT_LT(fit.pointDistance, 0.002);
}

TEST(ScanFit, InclinometerUsageOfScansAndFolders)
{
    using namespace Zyv4m8p0i23502t0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tilt = ScanFit::kMaxInclinometerTilt;
    struct Case {
        Vec3d<double> axis;
        bool used;
    };
    // The tilts at 0.99 and 1.01 of the limit follow the constant if it changes and stay clear of
    // rounding at the boundary itself.
    const Case cases[] = {
        {{0, 0, 0}, false},
        {{0, 0, 1}, true},
        {{0, 0, 3}, true}, // any length
        {{std::sin(tilt * 0.99), 0, std::cos(tilt * 0.99)}, true},
        {{std::sin(tilt * 1.01), 0, std::cos(tilt * 1.01)}, false},
        {{0, 0, -1}, false}, // upside down
        {{1, 0, 0}, false},
        {{nan, 0, 1}, false},
        {{0, 0, std::numeric_limits<double>::infinity()}, false},
    };
    for (const Case &c : cases) {
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"s")));
        scan->setInclinometerAxis(c.axis);
        EXPECT_EQ(ScanFit::checkInclinometerUsage(scan.get()), c.used) << c.axis.x << " " << c.axis.y << " " << c.axis.z;
        // A folder with it (below a plain scan) uses it when the scan does.
        SmartPtr<PtSetFolder> folder(new PtSetFolder(String(u"f")));
        // The scan sits two levels down, so the visitor has to descend. The plain scan never has
        // its axis set and must not count as using one, or the cases expecting false would fail.
        SmartPtr<PtSetFolder> inner(new PtSetFolder(String(u"g")));
        SmartPtr<PtSetObject> plain(new PtSetObject(String(u"p")));
        folder->addChild(plain.get());
        folder->addChild(inner.get());
        inner->addChild(scan.get());
        CheckInclinometerAvailableVisitor check(0, 0xFFFFFFFF);
        folder->structureVisitor(check, true);
        EXPECT_EQ(check.getResult(), c.used);
    }
    // Not a scan: never.
    SmartPtr<PtSetFolder> folder(new PtSetFolder(String(u"f")));
    EXPECT_FALSE(ScanFit::checkInclinometerUsage(folder.get()));
    EXPECT_FALSE(ScanFit::checkInclinometerUsage(nullptr));
}
