#include <zy3d/adapters/_3SkySphere.h>

#include "Create3dVisitors.h"
#include "MeshAdapter.h"
#include "PtSetAdapter.h"

#include <zy3d/_3Mesh.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/_3MeshFit.h>
#include <zylib/ui/VisibilityManager.h>

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <set>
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
    const bool byCell = !m_cellColours.isNull() && m_cellColours.width() == m_cols && m_cellColours.height() == m_rows;
    if ((!selection && !byCell) || m_rows <= 0)
        return m_baseCloud;
    std::vector<Point3dC> pts(m_baseCloud->points().begin(), m_baseCloud->points().end());
    std::vector<uint32_t> cells(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const uint32_t cell = uint32_t(m_baseCloud->sourceIndex(i));
        cells[i] = cell;
        const int col = int(cell / uint32_t(m_rows)), row = int(cell % uint32_t(m_rows));
        if (byCell && col < m_cols) {
            const QRgb c = m_cellColours.pixel(col, row);
            pts[i].rgba = packRgba(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
        }
        if (selection && selection->isInside(col, row))
            pts[i].rgba = tint(pts[i].rgba);
    }
    return PointCloud::build(std::move(pts), std::move(cells));
}

uint32_t _3SkySphere::markRange(uint32_t rgba)
{
    const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
    return packRgba(uint8_t(r / 3), uint8_t((g + 2 * 255) / 3), uint8_t((b + 255) / 2));
}

QImage _3SkySphere::cellColours(Zy::PointSet &set, const Display &display, double lockSeconds)
{
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return {};
    QImage img = Zy::AutoContrastBitmapPainter::paintImage(set, display.contrastLevel);
    if (img.isNull())
        return img;
    img = img.convertToFormat(QImage::Format_RGB32);
    if (!display.markRange)
        return img;
    const double lo = std::min(display.rangeFrom, display.rangeTo), hi = std::max(display.rangeFrom, display.rangeTo);
    for (int col = 0; col < img.width(); ++col)
        for (int row = 0; row < img.height(); ++row) {
            if (!set.isPoint(col, row))
                continue;
            const Zy::ScanPt p = set.getScanPt(col, row);
            const double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            if (d >= lo && d <= hi) {
                const QRgb c = img.pixel(col, row);
                const uint32_t m = markRange(packRgba(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))));
                img.setPixel(col, row, qRgb(int(m & 0xFF), int((m >> 8) & 0xFF), int((m >> 16) & 0xFF)));
            }
        }
    return img;
}

int _3SkySphere::setCellColours(QImage colours)
{
    m_cellColours = std::move(colours);
    if (!m_baseCloud)
        return 26;
    setCloud(recoloured(static_cast<const Zy::PtSelectionBase *>(m_selection.get())));
    return 0;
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

namespace {

// The workspace objects a sky sphere shows around its scan, in tree order.
struct ExternalCandidates : Zy::GeneralVisitor<Zy::Object *> {
    const Zy::Object *scan = nullptr;
    bool scans = false;
    std::set<const void *> shown; // already external
    std::vector<Zy::Object *> found;
    int visit(Zy::Object *o) override
    {
        if (o == scan || shown.count(o))
            return Zy::VisitContinue;
        const bool isScan = Zy::classCast<Zy::PtSetObject>(o) != nullptr;
        if (scans ? isScan : (Zy::classCast<Zy::_3MeshFit>(o) || Zy::classCast<Zy::ReferencePoint>(o)))
            found.push_back(o);
        return Zy::VisitContinue;
    }
};

} // namespace

bool _3SkySphere::placeExternal(External &e) const
{
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    auto *object = static_cast<Zy::Object *>(e.object.get());
    if (!scan || !object || object->findRoot() != scan->findRoot())
        return false;
    // Into the frame of the scan's points: the scanner at the origin.
    const Mat4d toScan = toGraphMatrix(scan->calcTrafoToRoot()).inverse() * toGraphMatrix(object->calcTrafoToRoot());
    const double r = externalRadius();
    auto onSphere = [&](const Vec3d &p, Vec3d &out) {
        const Vec3d q = (toScan * p.homogeneous()).head<3>();
        const double len = q.norm();
        if (!(len > 0) || !std::isfinite(len))
            return false;
        out = q * (r / len);
        return true;
    };
    if (auto *mesh = Zy::classCast<Zy::_3MeshFit>(object)) {
        auto data = makeMeshData(*mesh);
        std::vector<Point3dC> vertices(data->vertices().begin(), data->vertices().end());
        std::vector<bool> ok(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            Vec3d out = Vec3d::Zero();
            ok[i] = onSphere(Vec3d(vertices[i].x, vertices[i].y, vertices[i].z), out);
            vertices[i].x = float(out.x());
            vertices[i].y = float(out.y());
            vertices[i].z = float(out.z());
        }
        // A triangle touching the scanner has no direction there.
        std::vector<std::array<uint32_t, 3>> triangles;
        for (const auto &t : data->triangles())
            if (ok[t[0]] && ok[t[1]] && ok[t[2]])
                triangles.push_back(t);
        std::static_pointer_cast<_3Mesh>(e.node)->setMesh(MeshData::create(std::move(vertices), std::move(triangles)));
        return true;
    }
    if (auto label = std::dynamic_pointer_cast<_3LabelObject>(e.node)) {
        double p[3] = {0, 0, 0};
        if (auto *rp = Zy::classCast<Zy::ReferencePoint>(object))
            std::copy(rp->getPosition(), rp->getPosition() + 3, p);
        Vec3d out = Vec3d::Zero();
        // A point at the scanner itself has no direction: straight up.
        if (!onSphere(Vec3d(p[0], p[1], p[2]), out))
            out = Vec3d(0, 0, r);
        label->setAnchor(out);
        label->setText(object->getName().toQString());
        return true;
    }
    return false;
}

int _3SkySphere::addExternals(bool scans, const Zy::VisibilityManager *vm)
{
    const auto *scan = static_cast<const Zy::PtSetObject *>(m_scan);
    Zy::Object *top = scan ? scan->findRoot() : nullptr;
    if (!top)
        return 0;
    Zy::AllocMain lock(true);
    ExternalCandidates candidates;
    candidates.scan = scan;
    candidates.scans = scans;
    for (const External &e : m_externals)
        candidates.shown.insert(e.object.get());
    top->structureVisitor(candidates);
    int added = 0;
    for (Zy::Object *o : candidates.found) {
        External e;
        e.object = o;
        if (scans)
            e.node = _3ScanLabel::create();
        else if (Zy::classCast<Zy::_3MeshFit>(o))
            e.node = _3Mesh::create();
        else
            e.node = _3LabelObject::create();
        e.node->setCorrespondingZYObject(o);
        e.node->setName(o->getName().toQString());
        if (scans)
            e.node->setVisible(!vm || vm->getCamerasVisible());
        if (!placeExternal(e))
            continue;
        addChild(e.node);
        m_externals.push_back(std::move(e));
        ++added;
    }
    return added;
}

int _3SkySphere::addExternalObjects()
{
    return addExternals(false, nullptr);
}

int _3SkySphere::addExternalScans(const Zy::VisibilityManager *vm)
{
    return addExternals(true, vm);
}

void _3SkySphere::updateExternalTrafos()
{
    Zy::AllocMain lock(true);
    for (auto it = m_externals.begin(); it != m_externals.end();) {
        if (placeExternal(*it)) {
            ++it;
            continue;
        }
        rmChild(it->node.get());
        it = m_externals.erase(it);
    }
    changed();
}

std::shared_ptr<_3SkySphere> _3SkySphere::find(const _3Object &node)
{
    for (const auto &child : node.children())
        if (auto sphere = std::dynamic_pointer_cast<_3SkySphere>(child))
            return sphere;
    return {};
}

} // namespace Zy3dv4m8p0i23502t0
