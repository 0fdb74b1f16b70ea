/*
 * Finds checkerboard centres in two scans, pairs them and computes the motion that carries one
 * scan onto the other. createFitTo runs findTargets on each scan and hands the positions to
 * fitTargets. findTargets works on a Grid copied from the scan: cornerResponse scores the corners
 * between cells, refineCorner sharpens each peak and interpolate turns the grid position into a
 * 3-D point. fitTargets pairs the targets by distances, then alternates between fitting through
 * kabsch and dropping the worst pair. The inclinometer check and its visitor stand apart from the
 * fit.
 */
#include "ScanFit.h"

#include <zylib/algo/RigidFit.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {

using V3 = Vec3d<double>;

Eigen::Vector3d E(const V3 &v) { return {v.x, v.y, v.z}; }

// Points of the grid in 3-D; a cell without a point is marked missing.
struct Grid {
    int cols = 0, rows = 0;
    std::vector<double> inten;
    std::vector<V3> xyz;
    std::vector<char> has;
    // No bounds test here: callers ask ok(c, r) first. Cells are stored column by column, so (c,
    // r) sits at c * rows + r in all three arrays.
    double at(int c, int r) const { return inten[size_t(c) * size_t(rows) + size_t(r)]; }
    bool ok(int c, int r) const { return c >= 0 && r >= 0 && c < cols && r < rows && has[size_t(c) * rows + r]; }
};

// Copies the scan into flat arrays. Cells without a point keep zeros and has = 0, so their values
// must not be read as measurements.
Grid gridOf(const PointSet &s)
{
    Grid g;
    g.cols = s.sizeCols();
    g.rows = s.sizeRows();
    const size_t n = size_t(g.cols) * size_t(g.rows);
    g.inten.assign(n, 0);
    g.xyz.assign(n, {});
    g.has.assign(n, 0);
    for (int c = 0; c < g.cols; ++c) {
        const std::uint16_t *in = s.intensity(std::uint32_t(c));
        for (int r = 0; r < g.rows; ++r) {
            if (!s.isPoint(c, r))
                continue;
            const ScanPt p = s.getScanPt(c, r);
            const size_t i = size_t(c) * g.rows + r;
            g.xyz[i] = {p.x, p.y, p.z};
            // A column without intensities counts as black; its points still serve for positions.
            g.inten[i] = in ? double(in[r]) : 0.0;
            g.has[i] = 1;
        }
    }
    return g;
}

// Contrast of a checkerboard corner at the corner between cells (c-1, r-1)
// and (c, r): diagonal quadrants alike, neighbours unlike.
double cornerResponse(const Grid &g, int c, int r, int w)
{
    double q[4] = {0, 0, 0, 0};
    for (int dc = 0; dc < w; ++dc)
        for (int dr = 0; dr < w; ++dr) {
            // Mirrored offsets around the corner: c = 10, w = 3 takes columns 9, 8, 7 on one side
            // and 10, 11, 12 on the other. Bit 0 of k picks the column side, bit 1 the row side.
            const int cs[2] = {c - 1 - dc, c + dc}, rs[2] = {r - 1 - dr, r + dr};
            for (int k = 0; k < 4; ++k) {
                const int cc = cs[k & 1], rr = rs[k >> 1];
                // One missing cell voids the corner, so targets closer than w cells to a gap are
                // not scored.
                if (!g.ok(cc, rr))
                    return 0;
                q[k] += g.at(cc, rr);
            }
        }
    const double n = double(w * w);
    for (double &v : q)
        v /= n;
    // q[0] (-,-), q[1] (+,-), q[2] (-,+), q[3] (+,+)
    const double resp = std::abs(q[0] + q[3] - q[1] - q[2]) - std::abs(q[0] - q[3]) - std::abs(q[1] - q[2]);
    // Means 100, 20, 20, 100 give |200 - 40| - 0 - 0 = 160. A straight edge, 100, 20, 100, 20,
    // gives 0 - 80 - 80 = -160 and is cut to 0.
    return std::max(resp, 0.0);
}

// The surface point at a fractional grid position (cell centres at whole
// numbers), bilinear between the four cells around it.
V3 interpolate(const Grid &g, double c, double r)
{
    const double x = c, y = r;
    const int c0 = int(std::floor(x)), r0 = int(std::floor(y));
    const double fx = x - c0, fy = y - r0;
    V3 sum {};
    double wsum = 0;
    // At (4.25, 7.5) the cell (5, 7) weighs 0.25 * 0.5 = 0.125. Missing cells are skipped and the
    // rest rescaled by the weight sum below.
    for (int k = 0; k < 4; ++k) {
        const int cc = c0 + (k & 1), rr = r0 + (k >> 1);
        if (!g.ok(cc, rr))
            continue;
        const double w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
        sum = sum + g.xyz[size_t(cc) * g.rows + rr] * w;
        wsum += w;
    }
    // The zero vector stands for "no surface here"; findTargets drops such targets.
    return wsum > 0 ? sum * (1.0 / wsum) : V3 {};
}

// The corner between the two edges of a checkerboard found near (c, r):
// the threshold crossings between neighbouring cells (interpolated by the
// intensities, which a beam's footprint blends at an edge) lie on two lines;
// their intersection is the centre. Crossings at the centre itself are mixed
// by all four quadrants and left out. False when the lines are not found.
bool refineCorner(const Grid &g, double c0, double r0, int w, double &c, double &r)
{
    constexpr int MaxRadius = 14, Inner = 2;
    // threshold: between the quadrants' means at the rough centre
    double lo = 1e300, hi = -1e300;
    // Offsets start at 1, which leaves out the row and column through the rough centre, where
    // light and dark blend. A quadrant without a single point ends the refinement.
    for (int k = 0; k < 4; ++k) {
        double sum = 0;
        int n = 0;
        for (int dc = 1; dc <= w; ++dc)
            for (int dr = 1; dr <= w; ++dr) {
                const int cc = int(std::lround(c0)) + ((k & 1) ? dc : -dc), rr = int(std::lround(r0)) + ((k >> 1) ? dr : -dr);
                if (g.ok(cc, rr)) {
                    sum += g.at(cc, rr);
                    ++n;
                }
            }
        if (n == 0)
            return false;
        lo = std::min(lo, sum / n);
        hi = std::max(hi, sum / n);
    }
    // With means from 20 to 100 the threshold is 60, and the diagonal walk below takes values
    // between 40 and 80 as neither light nor dark.
    const double T = (lo + hi) / 2;
    const int ci = int(std::lround(c0)), ri = int(std::lround(r0));
    // The board's own edges only: along the diagonals (inside one square
    // each) the board ends where two cells in a row are neither light nor
    // dark (a wall, a blend, no point).
    int extent = 3 * MaxRadius;
    for (int dir = 0; dir < 4; ++dir) {
        const int dc = (dir & 1) ? 1 : -1, dr = (dir & 2) ? 1 : -1;
        int mids = 0, k = 2;
        for (; k < extent; ++k) {
            const int cc = ci + dc * k, rr = ri + dr * k;
            const bool mid = !g.ok(cc, rr) || (g.at(cc, rr) > lo + 0.25 * (hi - lo) && g.at(cc, rr) < hi - 0.25 * (hi - lo));
            mids = mid ? mids + 1 : 0;
            if (mids == 2)
                break;
        }
        // k - 1 is the first of the two undecided cells: with 11 and 12 undecided the extent is 11
        // and the radius int(9.9) = 9. Later diagonals walk no farther than the shortest so far.
        extent = std::min(extent, k - 1);
    }
    const int Radius = std::min(MaxRadius, int(extent * 0.9));
    if (Radius < 4)
        return false;
    std::vector<Eigen::Vector2d> pts;
    for (int cc = ci - Radius; cc <= ci + Radius; ++cc)
        for (int rr = ri - Radius; rr <= ri + Radius; ++rr) {
            if (!g.ok(cc, rr))
                continue;
            const double a = g.at(cc, rr);
            // Looking only one column on and one row on meets each pair of neighbours once.
            for (int dir = 0; dir < 2; ++dir) {
                const int c2 = cc + (dir == 0), r2 = rr + (dir == 1);
                if (!g.ok(c2, r2))
                    continue;
                const double b = g.at(c2, r2);
                // Skips pairs on the same side and pairs with a value exactly at T. What passes
                // has a != b, so the division below is defined and f lies between 0 and 1.
                if ((a - T) * (b - T) >= 0)
                    continue;
                // Linear crossing: a = 40, b = 100, T = 60 gives f = 1/3 of a cell from a towards
                // b.
                const double f = (T - a) / (b - a);
                const Eigen::Vector2d p(cc + (dir == 0 ? f : 0.0), rr + (dir == 1 ? f : 0.0));
                const double d = std::hypot(p.x() - c0, p.y() - r0);
                if (d > Inner && d < Radius)
                    pts.push_back(p);
            }
        }
    if (pts.size() < 8)
        return false;
    // two directions: 2-means of the doubled angles around the centre
    std::vector<Eigen::Vector2d> dir2(pts.size());
    // Doubling makes both arms of one edge agree: 30 and 210 degrees become 60 and 420, the same
    // direction. Perpendicular edges, 0 and 90, become 0 and 180.
    for (size_t i = 0; i < pts.size(); ++i) {
        const double a = 2 * std::atan2(pts[i].y() - r0, pts[i].x() - c0);
        dir2[i] = {std::cos(a), std::sin(a)};
    }
    // Opposite seeds suit this, since perpendicular edges point opposite ways once doubled.
    Eigen::Vector2d m0 = dir2[0], m1 = -dir2[0];
    std::vector<int> label(pts.size(), 0);
    for (int it = 0; it < 10; ++it) {
        Eigen::Vector2d s0 = Eigen::Vector2d::Zero(), s1 = Eigen::Vector2d::Zero();
        for (size_t i = 0; i < pts.size(); ++i) {
            label[i] = dir2[i].dot(m0) >= dir2[i].dot(m1) ? 0 : 1;
            (label[i] ? s1 : s0) += dir2[i];
        }
        // An empty group sums to zero and has no direction to normalise.
        if (s0.norm() == 0 || s1.norm() == 0)
            return false;
        m0 = s0.normalized();
        m1 = s1.normalized();
    }
    // total least squares line of each group: a point and a normal
    Eigen::Vector2d point[2], normal[2];
    for (int k = 0; k < 2; ++k) {
        Eigen::Vector2d mean = Eigen::Vector2d::Zero();
        int n = 0;
        for (size_t i = 0; i < pts.size(); ++i)
            if (label[i] == k) {
                mean += pts[i];
                ++n;
            }
        if (n < 4)
            return false;
        mean /= n;
        Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
        for (size_t i = 0; i < pts.size(); ++i)
            if (label[i] == k)
                cov += (pts[i] - mean) * (pts[i] - mean).transpose();
        // The solver returns eigenvalues in increasing order, so column 0 belongs to the smallest.
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> es(cov);
        point[k] = mean;
        normal[k] = es.eigenvectors().col(0); // smallest spread: across the line
    }
    Eigen::Matrix2d A;
    A << normal[0].transpose(), normal[1].transpose();
    // For unit normals the determinant is the sine of the angle between the lines; 0.2 is about
    // 11.5 degrees.
    if (std::abs(A.determinant()) < 0.2)
        return false; // nearly parallel: not a corner
    // Each row states that x lies on its line: normal . x = normal . point.
    const Eigen::Vector2d x = A.inverse() * Eigen::Vector2d(normal[0].dot(point[0]), normal[1].dot(point[1]));
    if (std::hypot(x.x() - c0, x.y() - r0) > 2.0)
        return false;
    // The outputs are written only on success; after false the caller keeps its rough centre.
    c = x.x();
    r = x.y();
    return true;
}

using Rigid = RigidFit;

// Each pair holds a reference index first and a moving index second. fitRigid takes the moving
// points first, so the result maps mov onto ref.
Rigid kabsch(const std::vector<V3> &ref, const std::vector<V3> &mov, const std::vector<std::pair<int, int>> &pairs)
{
    std::vector<Eigen::Vector3d> r, m;
    r.reserve(pairs.size());
    m.reserve(pairs.size());
    for (auto [i, j] : pairs) {
        r.push_back(E(ref[size_t(i)]));
        m.push_back(E(mov[size_t(j)]));
    }
    return fitRigid(m, r);
}

} // namespace

// Scores all corners, keeps local maxima above the threshold, then places each one. An empty
// result means no corner had a positive response.
std::vector<CheckerTarget> ScanFit::findTargets(const PointSet &scan, int window)
{
    const Grid g = gridOf(scan);
    const int w = std::max(window, 1);
    std::vector<double> resp(size_t(g.cols) * size_t(g.rows), 0);
    double best = 0;
    // The bounds keep the whole window on the grid: 10 columns and w = 3 allow c = 3 to 7,
    // reaching columns 0 to 9.
    for (int c = w; c + w <= g.cols; ++c)
        for (int r = w; r + w <= g.rows; ++r) {
            const double v = cornerResponse(g, c, r, w);
            resp[size_t(c) * g.rows + r] = v;
            best = std::max(best, v);
        }
    std::vector<CheckerTarget> out;
    if (best <= 0)
        return out;
    const double threshold = best / 3;
    // Reads 0 outside the grid, so the neighbourhood loops below may run over its border.
    auto R = [&](int c, int r) { return (c < 0 || r < 0 || c >= g.cols || r >= g.rows) ? 0.0 : resp[size_t(c) * g.rows + r]; };
    const int nms = 2 * w;
    for (int c = 0; c < g.cols; ++c)
        for (int r = 0; r < g.rows; ++r) {
            const double v = R(c, r);
            if (v < threshold)
                continue;
            bool isMax = true;
            // Suppression reaches 2w cells each way, 6 by default, so one board yields one peak
            // there. Without the tie rule, equal neighbours would either all survive or all cancel
            // each other.
            for (int dc = -nms; dc <= nms && isMax; ++dc)
                for (int dr = -nms; dr <= nms && isMax; ++dr) {
                    if (dc == 0 && dr == 0)
                        continue;
                    const double o = R(c + dc, r + dr);
                    // ties go to the first in scan order
                    if (o > v || (o == v && (dc < 0 || (dc == 0 && dr < 0))))
                        isMax = false;
                }
            if (!isMax)
                continue;
            // Centroid of the responses around the peak. sw includes the peak itself, which is
            // positive, so the divisions below are defined.
            double sc = 0, sr = 0, sw = 0;
            for (int dc = -w; dc <= w; ++dc)
                for (int dr = -w; dr <= w; ++dr) {
                    const double o = R(c + dc, r + dr);
                    sc += o * (c + dc);
                    sr += o * (r + dr);
                    sw += o;
                }
            CheckerTarget t;
            // the response's centre is a corner position (between cells)
            t.col = sc / sw - 0.5;
            t.row = sr / sw - 0.5;
            double rc = 0, rr = 0;
            // A failed refinement does not discard the target; it keeps the centroid position,
            // which is coarser.
            if (refineCorner(g, t.col, t.row, w, rc, rr)) {
                t.col = rc;
                t.row = rr;
            }
            t.response = v;
            t.position = interpolate(g, t.col, t.row);
            if (t.position.lengthSquared() > 0)
                out.push_back(t);
        }
    return out;
}

// Pairs the targets, then refits until no residual exceeds 5 cm. On an early return only
// targetCount and flags are set, and transform stays the identity, so callers must check valid()
// first.
ScanFit ScanFit::fitTargets(const std::vector<V3> &ref, const std::vector<V3> &mov)
{
    ScanFit fit;
    // Match by mutual distances: a pair (i, j) scores the distances of i to
    // the other reference targets that j has to some other moving target.
    constexpr double Tol = 0.02;
    std::vector<std::tuple<int, int, int>> scored; // score, i, j
    for (size_t i = 0; i < ref.size(); ++i)
        for (size_t j = 0; j < mov.size(); ++j) {
            int score = 0;
            // Each other reference target counts once at most, hence the break. Three targets
            // matched in both scans give each right pair a score of 2, the least accepted below.
            for (size_t a = 0; a < ref.size(); ++a) {
                if (a == i)
                    continue;
                const double d = (ref[a] - ref[i]).length();
                for (size_t b = 0; b < mov.size(); ++b)
                    if (b != j && std::abs((mov[b] - mov[j]).length() - d) < Tol) {
                        ++score;
                        break;
                    }
            }
            if (score >= 2)
                scored.emplace_back(score, int(i), int(j));
        }
    // Best scores claim their targets first; the order among equal scores is unspecified.
    std::sort(scored.begin(), scored.end(), [](auto &a, auto &b) { return std::get<0>(a) > std::get<0>(b); });
    std::vector<char> usedR(ref.size(), 0), usedM(mov.size(), 0);
    std::vector<std::pair<int, int>> pairs;
    for (auto [s, i, j] : scored)
        if (!usedR[size_t(i)] && !usedM[size_t(j)]) {
            usedR[size_t(i)] = usedM[size_t(j)] = 1;
            pairs.emplace_back(i, j);
        }
    // Drop pairs that the fit does not carry (a wrong match), worst first.
    Rigid rigid;
    // Ends for certain: a pass either leaves the loop or erases one pair, and too few pairs
    // return.
    for (;;) {
        if (pairs.size() < size_t(MinMatches)) {
            fit.targetCount = int(pairs.size());
            fit.flags = TooFew;
            return fit;
        }
        rigid = kabsch(ref, mov, pairs);
        if (!rigid.ok) {
            fit.targetCount = int(pairs.size());
            fit.flags = Degenerate;
            return fit;
        }
        size_t worst = 0;
        double worstErr = -1;
        for (size_t k = 0; k < pairs.size(); ++k) {
            const double e = (rigid.R * E(mov[size_t(pairs[k].second)]) + rigid.t - E(ref[size_t(pairs[k].first)])).norm();
            if (e > worstErr) {
                worstErr = e;
                worst = k;
            }
        }
        if (worstErr <= 0.05)
            break;
        // Only one pair goes per pass, because a wrong match also raises the residuals of right
        // ones; the refit shows which of them recover.
        pairs.erase(pairs.begin() + std::ptrdiff_t(worst));
    }
    double d2 = 0, a2 = 0, maxErr = 0;
    for (auto [i, j] : pairs) {
        const Eigen::Vector3d p = rigid.R * E(mov[size_t(j)]) + rigid.t, q = E(ref[size_t(i)]);
        const double e = (p - q).norm();
        d2 += e * e;
        maxErr = std::max(maxErr, e);
        // Rounding can push the dot product just past 1, where acos would give NaN. The angle is
        // seen from the reference scan's origin.
        const double c = std::clamp(p.normalized().dot(q.normalized()), -1.0, 1.0);
        const double a = std::acos(c);
        a2 += a * a;
    }
    fit.targetCount = int(pairs.size());
    fit.pointDistance = std::sqrt(d2 / double(pairs.size()));
    fit.angularMismatch = std::sqrt(a2 / double(pairs.size()));
    // Tight adds to Computed: a largest error of 0.008 m gives 12, one of 0.03 m gives 4.
    fit.flags = Computed | (maxErr <= 0.01 ? Tight : 0);
    Mat4d<double> m = Mat4d<double>::identity();
    // The indices swap because the model multiplies row vectors while R acts on column vectors.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.at(r, c) = rigid.R(c, r); // row r: the image of axis r
    m.m[12] = rigid.t(0);
    m.m[13] = rigid.t(1);
    m.m[14] = rigid.t(2);
    fit.transform = m;
    return fit;
}

// The argument order matters: the returned transform takes points of moving into the frame of
// reference.
ScanFit ScanFit::createFitTo(const PointSet &reference, const PointSet &moving)
{
    std::vector<V3> a, b;
    for (const CheckerTarget &t : findTargets(reference))
        a.push_back(t.position);
    for (const CheckerTarget &t : findTargets(moving))
        b.push_back(t.position);
    return fitTargets(a, b);
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

// False for objects that are not scans and for axes that are not finite or too short to give a
// direction. A tilt of exactly the limit still passes.
bool ScanFit::checkInclinometerUsage(const Object *object)
{
    const auto *scan = classCast<const PtSetObject>(object);
    if (!scan)
        return false;
    const Vec3d<double> up = scan->getInclinometerAxis();
    if (!std::isfinite(up.x) || !std::isfinite(up.y) || !std::isfinite(up.z))
        return false;
    // A near-zero axis has no usable angle to z, so it must be refused before angleTo.
    if (!(up.length() > 1e-5))
        return false;
    return Vec3d<double>::angleTo(up, Vec3d<double>(0, 0, 1)) <= kMaxInclinometerTilt;
}

// Stops the walk at the first scan that qualifies. m_found is never reset, so a new question needs
// a new visitor.
int CheckInclinometerAvailableVisitor::visit(Object *object)
{
    const auto *scan = classCast<const PtSetObject>(object);
    if (scan && !(scan->getInclinometerAxis() == Vec3d<double>()) && ScanFit::checkInclinometerUsage(scan)) {
        m_found = true;
        return VisitStop;
    }
    return VisitContinue;
}

} // namespace Zyv4m8p0i23502t0
