#include <zy3d/adapters/_3SkySphere.h>

#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

std::pair<int, std::shared_ptr<_3SkySphere>> _3SkySphere::create(Zy::PtSetObject &scan, double radius)
{
    Zy::ScanDataInterf *data = scan.getScanDataInterf();
    if (!data)
        return {NoScanData, nullptr};
    auto sphere = std::shared_ptr<_3SkySphere>(new _3SkySphere);
    sphere->m_radius = radius > 0 ? radius : 10.0;
    sphere->m_scan = &scan;
    if (const Zy::PointSet *set = scan.getPointSet()) {
        sphere->m_cols = set->sizeCols();
        sphere->m_rows = set->sizeRows();
    }
    sphere->setCorrespondingZYObject(&scan);
    sphere->setName(scan.getName().toQString());
    return {Ok, sphere};
}

void _3SkySphere::updateSkySphere(std::shared_ptr<const PointCloud> sphereCloud)
{
    m_baseCloud = std::move(sphereCloud);
    auto *sel = static_cast<const Zy::PtSelectionBase *>(m_selection.get());
    setCloud(sel ? recoloured(sel) : m_baseCloud);
}

uint32_t _3SkySphere::tint(uint32_t rgba)
{
    const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    return packRgba(uint8_t((r + 255) / 2), uint8_t(g / 2), uint8_t(b / 2));
}

std::shared_ptr<const PointCloud> _3SkySphere::recoloured(const Zy::PtSelectionBase *selection) const
{
    if (!m_baseCloud)
        return {};
    if (!selection || m_rows <= 0)
        return m_baseCloud;
    std::vector<Point3dC> pts(m_baseCloud->points().begin(), m_baseCloud->points().end());
    std::vector<uint32_t> cells(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const uint32_t cell = uint32_t(m_baseCloud->sourceIndex(i));
        cells[i] = cell;
        if (selection->isInside(int(cell / uint32_t(m_rows)), int(cell % uint32_t(m_rows))))
            pts[i].rgba = tint(pts[i].rgba);
    }
    return PointCloud::build(std::move(pts), std::move(cells));
}

int _3SkySphere::updateSelection(const Zy::PtSelectionBase *selection)
{
    // Only a selection made on this scan's data is shown here.
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    if (selection && (!scan || selection->getScanDataInterf() != scan->getScanDataInterf()))
        selection = nullptr;
    m_selection = const_cast<Zy::PtSelectionBase *>(selection);
    if (!m_baseCloud)
        return 26;
    setCloud(recoloured(selection));
    return 0;
}

const Zy::PtSelectionBase *_3SkySphere::shownSelection() const
{
    return static_cast<const Zy::PtSelectionBase *>(m_selection.get());
}

int _3SkySphere::updateScanImages()
{
    if (!m_baseCloud)
        return 26;
    setCloud(recoloured(static_cast<const Zy::PtSelectionBase *>(m_selection.get())));
    return 0;
}

bool _3SkySphere::cellAt(const Vec3d &direction, int &col, int &row, double maxAngle) const
{
    if (direction.squaredNorm() == 0)
        return false;
    const auto found = nearestCells({direction});
    if (found.empty() || !(found[0].angle < maxAngle))
        return false;
    col = found[0].col;
    row = found[0].row;
    return true;
}

std::vector<_3SkySphere::NearestCell> _3SkySphere::nearestCells(const std::vector<Vec3d> &directions) const
{
    if (!m_baseCloud || m_rows <= 0 || m_baseCloud->size() == 0)
        return {};
    std::vector<Vec3d> dirs;
    for (const Vec3d &d : directions)
        dirs.push_back(d.squaredNorm() > 0 ? Vec3d(d.normalized()) : Vec3d::UnitX());
    std::vector<double> best(dirs.size(), -2.0);
    std::vector<uint64_t> index(dirs.size(), 0);
    const auto &pts = m_baseCloud->points();
    for (size_t i = 0; i < pts.size(); ++i) {
        const Vec3d p = Vec3d(pts[i].x, pts[i].y, pts[i].z) / m_radius;
        for (size_t k = 0; k < dirs.size(); ++k) {
            const double c = p.dot(dirs[k]);
            if (c > best[k]) {
                best[k] = c;
                index[k] = i;
            }
        }
    }
    std::vector<NearestCell> out(dirs.size());
    for (size_t k = 0; k < dirs.size(); ++k) {
        const uint32_t cell = uint32_t(m_baseCloud->sourceIndex(index[k]));
        out[k].col = int(cell / uint32_t(m_rows));
        out[k].row = int(cell % uint32_t(m_rows));
        out[k].angle = std::acos(std::clamp(best[k], -1.0, 1.0));
    }
    return out;
}

Vec3d _3SkySphere::directionAt(const Camera &camera, double x, double y, int width, int height) const
{
    Vec3d o, d;
    camera.pickRay(2.0 * x / std::max(1, width) - 1.0, 1.0 - 2.0 * y / std::max(1, height), o, d);
    const Mat4d toSphere = trafoToWorld().inverse();
    o = (toSphere * o.homogeneous()).hnormalized();
    d = toSphere.block<3, 3>(0, 0) * d;
    const double a = d.squaredNorm(), b = o.dot(d), c = o.squaredNorm() - m_radius * m_radius;
    const double disc = b * b - a * c;
    return a > 0 && disc >= 0 ? Vec3d(o + d * ((-b + std::sqrt(disc)) / a)) : d;
}

std::shared_ptr<_3SkySphere> _3SkySphere::find(const _3Object &node)
{
    for (const auto &child : node.children())
        if (auto sphere = std::dynamic_pointer_cast<_3SkySphere>(child))
            return sphere;
    return {};
}

} // namespace Zy3dv4m8p0i23502t0
