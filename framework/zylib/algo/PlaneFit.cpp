#include "PlaneFit.h"

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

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
    const Eigen::Vector3d ev = solver.eigenvalues();
    // Points on a line (or one point) have no plane.
    if (ev(1) <= 1e-12 * std::max(1.0, ev(2)))
        return r;
    const Eigen::Vector3d n = solver.eigenvectors().col(0);
    r.centroid = {c.x(), c.y(), c.z()};
    r.normal = {n.x(), n.y(), n.z()};
    r.normal.normalize();
    double sum = 0;
    for (const auto &p : points)
        sum += std::pow((p - r.centroid).dot(r.normal), 2);
    r.rms = std::sqrt(sum / double(points.size()));
    r.ok = true;
    return r;
}

PlaneFit::Result PlaneFit::fitRobust(std::vector<Vec3d<double>> points)
{
    Result r = fit(points);
    if (!r.ok)
        return r;
    const double limit = std::max(3 * r.rms, 0.001);
    std::erase_if(points, [&](const Vec3d<double> &p) { return std::fabs((p - r.centroid).dot(r.normal)) > limit; });
    const Result again = fit(points);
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
        for (int grow = 1; grow <= maxGrow && int(picked.size()) < kMinPoints * 3; ++grow) {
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
    plane->setRms(r.rms);
    if (PtSetObject *scanObject = ref->getScanObject())
        plane->adjustGlobalParamsToTrafo(scanObject->calcTrafoToRoot());
    return plane;
}

} // namespace Zyv4m8p0i23502t0
