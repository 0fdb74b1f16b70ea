#include "PtSetAdapter.h"

#include <zy3d/OglViewer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>

#include <algorithm>

namespace Zy3dv4m8p0i23502t0 {

Mat4d toGraphMatrix(const Zy::Mat4d<double> &m)
{
    Mat4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m.at(c, r);
    return e;
}

Zy::Mat4d<double> toModelMatrix(const Mat4d &e)
{
    Zy::Mat4d<double> m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.at(c, r) = e(r, c);
    return m;
}

std::shared_ptr<const PointCloud> makePointCloud(const Zy::PointSet &constSet, const LodOptions &options,
                                                 double lockSeconds)
{
    // Locking changes no points; the lock lives in the set.
    auto &set = const_cast<Zy::PointSet &>(constSet);
    // The lock's id 1 is the read lock.
    static_assert(Zy::PtDataAccess::Read == 1);
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return {};

    const int cols = set.sizeCols(), rows = set.sizeRows();
    std::vector<Point3dC> pts;
    std::vector<uint32_t> cells;
    if (set.numCells() > 0xFFFFFFFFull)
        return {};
    // One allocation: growing by doubling would copy the points again.
    pts.reserve(size_t(set.numCells()));
    cells.reserve(size_t(set.numCells()));
    // Grey spans the intensities this scan holds: scanners use a small part of
    // the 16-bit range, and its high byte alone leaves a scan nearly black.
    const bool grey = !set.hasField(Zy::FieldColor) && set.hasField(Zy::FieldIntensity);
    uint32_t low = 0xFFFF, high = 0;
    if (grey) {
        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) {
                const Zy::SelectItem item = set.hitTestRel(c, r);
                if (!item.valid())
                    continue;
                const auto rec = set.colorRecord(item);
                const uint32_t v = rec[0] | uint32_t(rec[1]) << 8;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    // Measured coordinates straight from the grid's arrays (the common case,
    // and the one a large scan must not wait for); other sets go through the
    // set's own point lookup below.
    if (set.xyz(0) && (set.hasField(Zy::FieldColor) || !set.hasField(Zy::FieldIntensity))) {
        const bool rgb = set.hasField(Zy::FieldColor) && set.color(0);
        for (int c = 0; c < cols; ++c) {
            const float *p = set.xyz(uint32_t(c));
            const uint8_t *col = rgb ? set.color(uint32_t(c)) : nullptr;
            for (int r = 0; r < rows; ++r, p += 3) {
                if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                    continue; // no point measured in this cell
                const uint32_t rgba =
                    col ? packRgba(col[r * 3], col[r * 3 + 1], col[r * 3 + 2]) : packRgba(255, 255, 255);
                pts.push_back({p[0], p[1], p[2], rgba});
                cells.push_back(uint32_t(c) * uint32_t(rows) + uint32_t(r));
            }
        }
        return PointCloud::build(std::move(pts), std::move(cells), options);
    }
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            const Zy::SelectItem item = set.hitTestRel(c, r);
            if (!item.valid())
                continue;
            const Zy::ScanPt p = set.getScanPt(item);
            const auto rec = set.colorRecord(item);
            uint32_t rgba;
            if (rec[3] & 1) {
                rgba = packRgba(rec[0], rec[1], rec[2]);
            } else if (set.hasField(Zy::FieldIntensity)) {
                const uint32_t v = rec[0] | uint32_t(rec[1]) << 8;
                // One intensity throughout: mid grey, so the points still show.
                const uint8_t g = high > low ? uint8_t(((v - low) * 255 + (high - low) / 2) / (high - low)) : 128;
                rgba = packRgba(g, g, g);
            } else {
                rgba = packRgba(255, 255, 255);
            }
            pts.push_back({p.x, p.y, p.z, rgba});
            cells.push_back(uint32_t(item.index));
        }
    }
    return PointCloud::build(std::move(pts), std::move(cells), options);
}

std::shared_ptr<_3PointSet> makePointSetNode(Zy::PtSetObject &scan, const LodOptions &options)
{
    Zy::PointSet *set = scan.getPointSet();
    if (!set)
        return {};
    auto cloud = makePointCloud(*set, options);
    if (!cloud)
        return {};
    auto node = _3PointSet::create(std::move(cloud));
    node->setTrafoOut(toGraphMatrix(scan.getTrafoOut()));
    node->setCorrespondingZYObject(&scan);
    node->setName(scan.getName().toQString());
    return node;
}

void installModelLockProbe()
{
    OglViewer::setModelLockProbe([] { return !Zy::heldContextLocks().empty(); });
}

} // namespace Zy3dv4m8p0i23502t0
