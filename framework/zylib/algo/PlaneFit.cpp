/*
 * Fits planes to scan points by least squares and grows them over the scan's grid. fit does the
 * numerical work and reports failure through ok; fitRobust adds one round of dropping outliers,
 * and createFitTo turns its result into a Plane object. For growing, growSeed starts from chosen
 * cells and findIn from small windows across the grid, and both pass their start cells to
 * growFrom. They share a taken mask with it, one entry per grid cell, in which the start cells
 * must be marked before growFrom is called.
 */
#include "PlaneFit.h"

#include <zylib/algo/GridPoints.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

// The normal is the direction in which the points spread least. Every early return hands back a
// Result whose ok is still false, so callers must test ok before using the other fields.
PlaneFit::Result PlaneFit::fit(const std::vector<Vec3d<double>> &points)
{
    Result r;
    if (points.size() < 3)
        return r;
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (const auto &p : points)
        c += Eigen::Vector3d(p.x, p.y, p.z);
    c /= double(points.size());
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const auto &p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - c;
        cov += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
    if (solver.info() != Eigen::Success)
        return r;
    // Eigen sorts these in increasing order: thickness, width, length. They are sums of squared
    // distances, so the ratios below are squared, to 4 and 0.0004, and the number of points
    // cancels out. A spread of 1 m along and 0.01 m across fails, since 0.01 is under 2 % of the
    // length.
    const Eigen::Vector3d ev = solver.eigenvalues();
    // Points on a line (or one point) have no plane, noisy ones neither: the
    // width across the line must stand out from the noise across the plane
    // and must not vanish beside the length.
    if (ev(1) <= 1e-12 * std::max(1.0, ev(2)) || ev(1) < kMinWidthToThickness * kMinWidthToThickness * ev(0)
        || ev(1) < kMinWidthToLength * kMinWidthToLength * ev(2))
        return r;
    // The sign of an eigenvector is arbitrary, so the normal may point either way here;
    // createFitTo and growFrom turn it toward the scanner.
    const Eigen::Vector3d n = solver.eigenvectors().col(0);
    r.centroid = {c.x(), c.y(), c.z()};
    r.normal = {n.x(), n.y(), n.z()};
    r.normal.normalize();
    double sum = 0;
    for (const auto &p : points)
        sum += std::pow((p - r.centroid).dot(r.normal), 2);
    r.rms = std::sqrt(sum / double(points.size()));
    const Eigen::Vector3d main = solver.eigenvectors().col(2);
    Vec3d<double> u(main.x(), main.y(), main.z());
    u.normalize();
    const Vec3d<double> v = r.normal.cross(u);
    // The extents are taken from the centroid, which need not be the middle of the rectangle: u
    // may run from -1 to 3. The corners are then listed in order around the outline, so neighbours
    // in the list share a side.
    double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
    for (const auto &p : points) {
        const Vec3d<double> d = p - r.centroid;
        u0 = std::min(u0, d.dot(u));
        u1 = std::max(u1, d.dot(u));
        v0 = std::min(v0, d.dot(v));
        v1 = std::max(v1, d.dot(v));
    }
    r.border = {r.centroid + u * u0 + v * v0, r.centroid + u * u1 + v * v0, r.centroid + u * u1 + v * v1,
                r.centroid + u * u0 + v * v1};
    r.ok = true;
    return r;
}

// Takes the points by value because it erases from them.
PlaneFit::Result PlaneFit::fitRobust(std::vector<Vec3d<double>> points)
{
    Result r = fit(points);
    if (!r.ok)
        return r;
    // The floor matters for very flat data: an rms of 0.0001 would otherwise drop points only 0.3
    // mm off. An rms of 0.002 gives a limit of 0.006.
    const double limit = std::max(3 * r.rms, 0.001);
    std::erase_if(points, [&](const Vec3d<double> &p) { return std::fabs((p - r.centroid).dot(r.normal)) > limit; });
    const Result again = fit(points);
    // Dropping points can leave too few or too narrow a set, and then the first plane still
    // stands.
    return again.ok ? again : r;
}

PlaneFit::Settings &PlaneFit::settings()
{
    static Settings s;
    return s;
}

SmartPtr<Plane> PlaneFit::createFitTo(PtReference *ref, Plane *templ)
{
    PtSelectionBase *sel = ref ? ref->getSelectionData() : nullptr;
    PointSet *scan = ref ? ref->getPointSet() : nullptr;
    if (!sel || !scan)
        return nullptr;
    std::vector<PtReference::Point> picked = ref->selectedPoints();
    if (int(picked.size()) < kMinPoints) {
        // A seed: the window around its cells grows until it holds enough.
        const GridExtent e = sel->extentIn(scan->sizeCols(), scan->sizeRows());
        if (e.isEmpty())
            return nullptr;
        const int maxGrow = std::clamp(settings().maxGrow, 1, 64);
        // Growth aims at three times the minimum, 27 points, so that fitRobust has some to spare.
        // From one cell with full surroundings the windows hold 9, 25 and 49 points, and the loop
        // ends after the third. If maxGrow is reached first, whatever was found goes to the fit.
        for (int grow = 1; grow <= maxGrow && int(picked.size()) < kMinPoints * 3; ++grow) {
            // Each window contains the one before it, so it is collected afresh; adding to the
            // list would count the inner points twice.
            picked.clear();
            for (int c = std::max(0, e.minCol - grow); c <= std::min(scan->sizeCols() - 1, e.maxCol + grow); ++c)
                for (int r = std::max(0, e.minRow - grow); r <= std::min(scan->sizeRows() - 1, e.maxRow + grow); ++r)
                    if (scan->isPoint(c, r)) {
                        const ScanPt p = scan->getScanPt(c, r);
                        picked.push_back({p.x, p.y, p.z, c, r});
                    }
        }
    }
    std::vector<Vec3d<double>> pts;
    pts.reserve(picked.size());
    for (const auto &p : picked)
        pts.emplace_back(p.x, p.y, p.z);
    Result r = fitRobust(std::move(pts));
    if (!r.ok)
        return nullptr;
    // Normal toward the scanner (its origin).
    if (r.normal.dot(r.centroid) > 0)
        r.normal = r.normal * -1.0;
    SmartPtr<Plane> plane(new Plane);
    if (templ)
        plane->setName(templ->getName());
    const double o[3] = {r.centroid.x, r.centroid.y, r.centroid.z}, n[3] = {r.normal.x, r.normal.y, r.normal.z};
    plane->set(o, n);
    plane->setBorder(r.border);
    plane->setRms(r.rms);
    // The placement comes last because turning the normal relied on the scanner being the origin,
    // which holds only in the scan's own frame.
    if (PtSetObject *scanObject = ref->getScanObject())
        plane->adjustGlobalParamsToTrafo(scanObject->calcTrafoToRoot());
    return plane;
}

// ---- growing planes over the grid

namespace {

constexpr double kGrowTolerance = 0.005;

double growTolerance(const PlaneFit::Result &r) { return std::max(3 * r.rms, kGrowTolerance); }

// Grows `plane` from the `start` cells (already marked in `taken`) over the
// cells of `g` not taken yet, marking those it takes.
PlaneFit::Grown growFrom(const GridPoints &g, std::vector<std::uint8_t> &taken,
                         const std::vector<std::pair<int, int>> &start, PlaneFit::Result plane)
{
    PlaneFit::Grown out;
    std::vector<std::pair<int, int>> queue = start;
    std::vector<Vec3d<double>> pts;
    pts.reserve(start.size() * 4);
    // The start cells are counted here, so one left unmarked in taken would be reached from a
    // neighbour and counted twice.
    for (const auto &[c, r] : start)
        pts.push_back(g.at(c, r));
    double tol = growTolerance(plane);
    // A 5 x 5 start of 25 points is fitted again at about 50, 100, 200 and so on, which keeps the
    // cost of all the fits together in proportion to the final size.
    std::size_t nextFit = std::max<std::size_t>(50, 2 * pts.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // The pair is copied, not referenced, because emplace_back below may move the queue's
        // storage.
        const auto [c, r] = queue[i];
        const Vec3d<double> from = g.at(c, r);
        for (int dc = -1; dc <= 1; ++dc)
            for (int dr = -1; dr <= 1; ++dr) {
                const int cc = g.beside(c, dc), rr = r + dr;
                // has comes before the lookup in taken, since a neighbour can lie off the grid and
                // has no index there.
                if ((dc == 0 && dr == 0) || !g.has(cc, rr) || taken[g.index(cc, rr)])
                    continue;
                const Vec3d<double> &q = g.at(cc, rr);
                // The first test keeps to the plane, the second to the surface: neighbouring
                // points lie farther apart with distance, so the permitted step is 5 cm up to a
                // range of 1 m and 1 m at 20 m. A refused cell stays unmarked and can still join
                // from another side or another plane.
                if (std::fabs((q - plane.centroid).dot(plane.normal)) > tol
                    || (q - from).length() > std::max(0.05, 0.05 * q.length()))
                    continue;
                taken[g.index(cc, rr)] = 1;
                queue.emplace_back(cc, rr);
                pts.push_back(q);
            }
        if (pts.size() >= nextFit) {
            if (const PlaneFit::Result again = PlaneFit::fit(pts); again.ok) {
                plane = again;
                tol = growTolerance(plane);
            }
            // Doubles even when the new fit failed, so the old plane carries on and the fit is not
            // repeated at every cell.
            nextFit *= 2;
        }
    }
    if (const PlaneFit::Result again = PlaneFit::fit(pts); again.ok)
        plane = again;
    // A positive product means the normal points away from the origin. A floor at (0, 0, -1.5)
    // with normal (0, 0, -1) gives 1.5, and the normal becomes (0, 0, 1).
    if (plane.normal.dot(plane.centroid) > 0)
        plane.normal = plane.normal * -1.0;
    out.plane = plane;
    out.numPoints = int(pts.size());
    return out;
}

} // namespace

namespace {

// The bounds of the cells of `cells` (empty: none).
GridExtent extentOf(const SelectedColumns &cells)
{
    GridExtent e;
    for (int c = cells.firstColumn(); c <= cells.lastColumn(); ++c)
        for (const auto &[first, last] : cells.ranges(c)) {
            e.minCol = std::min(e.minCol, c);
            e.maxCol = std::max(e.maxCol, c);
            e.minRow = std::min(e.minRow, first);
            e.maxRow = std::max(e.maxRow, last);
        }
    return e;
}

// PlaneFit::grow from the cells `picked` of the grid `all`, whose seed's
// selection has the bounds `seedExtent` (in the grid).
PlaneFit::Grown growSeed(const GridPoints &all, GridPoints picked, const GridExtent &seedExtent)
{
    using Result = PlaneFit::Result;
    std::vector<Vec3d<double>> pts;
    auto collect = [&] {
        pts.clear();
        for (int c = 0; c < picked.cols; ++c)
            for (int r = 0; r < picked.rows; ++r)
                if (picked.has(c, r))
                    pts.push_back(picked.at(c, r));
    };
    collect();
    if (int(pts.size()) < PlaneFit::kMinPoints) {
        // A click rather than a selection: the cells two around it.
        GridExtent e = seedExtent;
        // Limiting before widening makes an extent wholly off the grid empty: columns -3 to -1
        // become 0 to -1.
        e.minCol = std::max(e.minCol, 0);
        e.minRow = std::max(e.minRow, 0);
        e.maxCol = std::min(e.maxCol, all.cols - 1);
        e.maxRow = std::min(e.maxRow, all.rows - 1);
        if (e.isEmpty())
            return {};
        for (int c = 0; c < all.cols; ++c)
            for (int r = 0; r < all.rows; ++r)
                picked.in[all.index(c, r)] = all.has(c, r) && c >= e.minCol - 2 && c <= e.maxCol + 2
                                             && r >= e.minRow - 2 && r <= e.maxRow + 2;
        // The new mask reaches beyond the seed's cells, so the points of the whole grid have to go
        // with it.
        picked.p = all.p;
        collect();
    }
    const Result first = PlaneFit::fitRobust(pts);
    if (!first.ok)
        return {};
    std::vector<std::uint8_t> taken(all.p.size(), 0);
    std::vector<std::pair<int, int>> start;
    const double tol = growTolerance(first);
    for (int c = 0; c < picked.cols; ++c)
        for (int r = 0; r < picked.rows; ++r)
            if (picked.has(c, r) && std::fabs((picked.at(c, r) - first.centroid).dot(first.normal)) <= tol) {
                taken[all.index(c, r)] = 1;
                start.emplace_back(c, r);
            }
    if (int(start.size()) < 3)
        return {};
    return growFrom(all, taken, start, first);
}

} // namespace

PlaneFit::Grown PlaneFit::grow(const PointSet &points, const PtSelectionBase &seed)
{
    const GridPoints all = readGrid(points, nullptr);
    // The seed limits only where growth starts; the grid it spreads over is the whole scan.
    return growSeed(all, readGrid(points, &seed), seed.extentIn(all.cols, all.rows));
}

PlaneFit::Grown PlaneFit::grow(const PointSet &points, const SelectedColumns &seed)
{
    return growSeed(readGrid(points, nullptr), readGrid(points, seed), extentOf(seed));
}

namespace {

std::vector<PlaneFit::Grown> findIn(const GridPoints &g, const PlaneFit::Progress &progress, bool *cancelled)
{
    using Grown = PlaneFit::Grown;
    using Result = PlaneFit::Result;
    std::vector<std::uint8_t> taken(g.p.size(), 0);
    std::vector<Grown> found;
    constexpr int step = 4, half = 2;
    // Counts the columns the loop below visits, for the progress total. With 12 columns these are
    // 2, 6 and 10, and (12 - 2 + 3) / 4 gives 3.
    const int seedColumns = std::max(0, (g.cols - half + step - 1) / step);
    for (int c = half, done = 0; c < g.cols; c += step, ++done) {
        // Asked once per seed column, before its work. A refusal discards the planes found so far
        // and returns an empty list.
        if (progress && !progress(done, seedColumns)) {
            if (cancelled)
                *cancelled = true;
            return {};
        }
        for (int r = half; r < g.rows; r += step) {
            std::vector<std::pair<int, int>> window;
            std::vector<Vec3d<double>> pts;
            bool whole = true;
            for (int cc = c - half; whole && cc <= c + half; ++cc)
                for (int rr = r - half; whole && rr <= r + half; ++rr) {
                    // The first gap or taken cell ends both loops through whole. Windows reaching
                    // over the grid's edge fail here as well.
                    whole = g.has(cc, rr) && !taken[g.index(cc, rr)];
                    if (whole) {
                        window.emplace_back(cc, rr);
                        pts.push_back(g.at(cc, rr));
                    }
                }
            if (!whole)
                continue;
            // Uses the plain fit, without dropping outliers, so a window across an edge shows a
            // large rms and is passed over. Its cells stay free for other planes.
            const Result seedPlane = PlaneFit::fit(pts);
            if (!seedPlane.ok || seedPlane.rms > kGrowTolerance)
                continue;
            for (const auto &[cc, rr] : window)
                taken[g.index(cc, rr)] = 1;
            const Grown grown = growFrom(g, taken, window, seedPlane);
            if (grown.numPoints >= PlaneFit::kMinRegion)
                found.push_back(grown);
        }
    }
    if (progress)
        progress(seedColumns, seedColumns);
    // Stable, so planes of equal size keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const Grown &a, const Grown &b) { return a.numPoints > b.numPoints; });
    return found;
}

} // namespace

std::vector<PlaneFit::Grown> PlaneFit::findAll(const PointSet &points, const PtSelectionBase *region,
                                               const Progress &progress, bool *cancelled)
{
    // findIn only ever sets the flag to true, so it has to be cleared first.
    if (cancelled)
        *cancelled = false;
    return findIn(readGrid(points, region), progress, cancelled);
}

std::vector<PlaneFit::Grown> PlaneFit::findAll(const PointSet &points, const SelectedColumns &cells,
                                               const Progress &progress, bool *cancelled)
{
    if (cancelled)
        *cancelled = false;
    return findIn(readGrid(points, cells), progress, cancelled);
}

} // namespace Zyv4m8p0i23502t0
