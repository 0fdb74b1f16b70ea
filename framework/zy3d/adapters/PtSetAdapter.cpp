/*
 * Turns the grid of a scan into point clouds the 3-D view can draw, and converts matrices between
 * the model's and the display graph's conventions. makePointSetNode has makePointCloud build the
 * cloud, then places and names the node; makeSelectionCloud builds a tinted cloud from the
 * selected cells. Both cloud builders first take the set's read lock with a timeout, then find the
 * grey range if the set has intensity but no colour, and only then read points. Points carry their
 * grid cell as source index, which ties a picked point back to the scan.
 */
#include "PtSetAdapter.h"

#include "_3SkySphere.h"

#include <zy3d/OglViewer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>

#include <algorithm>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

Mat4d toGraphMatrix(const Zy::Mat4d<double> &m)
{
    // Swapping the indices transposes the matrix: the x translation, m.at(3, 0) in the model,
    // lands in e(0, 3).
    Mat4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            e(r, c) = m.at(c, r);
    return e;
}

Zy::Mat4d<double> toModelMatrix(const Mat4d &e)
{
    // The same index swap as in toGraphMatrix, so converting there and back gives the original
    // matrix.
    Zy::Mat4d<double> m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.at(c, r) = e(r, c);
    return m;
}

void intensityRange(const Zy::PointSet &set, uint32_t &low, uint32_t &high)
{
    // The bounds start crossed so that the first valid cell sets both; without one they stay
    // crossed, and scanPointColour has to cope with low above high.
    low = 0xFFFF;
    high = 0;
    const int cols = set.sizeCols(), rows = set.sizeRows();
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            const Zy::SelectItem item = set.hitTestRel(c, r);
            if (!item.valid())
                continue;
            const auto rec = set.colorRecord(item);
            // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
            const uint32_t v = rec[0] | uint32_t(rec[1]) << 8;
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
}

uint32_t scanPointColour(const Zy::PointSet &set, const Zy::SelectItem &item, uint32_t low, uint32_t high)
{
    const auto rec = set.colorRecord(item);
    // Bit 0 of the fourth byte tells the two record layouts apart: set, the first three bytes are
    // red, green and blue; clear, the first two hold a 16-bit intensity.
    if (rec[3] & 1)
        return packRgba(rec[0], rec[1], rec[2]);
    if (!set.hasField(Zy::FieldIntensity))
        return packRgba(255, 255, 255);
    // std::clamp requires its lower bound not to exceed the upper, hence the max for a crossed
    // range.
    const uint32_t v = std::clamp<uint32_t>(rec[0] | uint32_t(rec[1]) << 8, low, std::max(low, high));
    // One intensity throughout: mid grey, so the points still show.
    const uint8_t g = high > low ? uint8_t(((v - low) * 255 + (high - low) / 2) / (high - low)) : 128;
    // Half the range is added before dividing, to round to the nearest grey: low 100, high 300 and
    // v 200 give (100 * 255 + 100) / 200 = 128.
    return packRgba(g, g, g);
}

std::shared_ptr<const PointCloud> makePointCloud(const Zy::PointSet &constSet, const LodOptions &options,
                                                 double lockSeconds, double sphereRadius)
{
    // Locking changes no points; the lock lives in the set.
    auto &set = const_cast<Zy::PointSet &>(constSet);
    // The lock's id 1 is the read lock.
    static_assert(Zy::PtDataAccess::Read == 1);
    // Held until the function returns, so the range search and the build see the same points.
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return {};

    const uint32_t rows = uint32_t(std::max(0, set.sizeRows()));
    // Source indices are 32-bit cell numbers, so a larger grid could not be numbered without
    // wrapping.
    if (set.numCells() > 0xFFFFFFFFull)
        return {};
    // Grey spans the intensities this scan holds: scanners use a small part of
    // the 16-bit range, and its high byte alone leaves a scan nearly black.
    const bool grey = !set.hasField(Zy::FieldColor) && set.hasField(Zy::FieldIntensity);
    uint32_t low = 0xFFFF, high = 0;
    if (grey)
        intensityRange(set, low, high);
    // The build reads the grid's cells (column * rows + row) a range at a
    // time on its threads, under the read lock this thread holds.
    PointSource source;
    // This counts cells, not points: a read may return fewer points than the cells it was asked
    // for, as empty cells are skipped.
    source.size = set.numCells();
    // Grey sets take the other branch even when they have coordinate arrays, because their colour
    // needs the stretch over low and high.
    if (set.xyz(0) && !grey) {
        // Measured coordinates straight from the grid's arrays (the common
        // case, and the one a large scan must not wait for).
        const bool rgb = set.hasField(Zy::FieldColor) && set.color(0);
        source.read = [&set, rows, rgb](uint64_t first, uint32_t count, Point3dC *out, uint32_t *index) {
            uint32_t n = 0;
            // Walks the range column by column, since the arrays are fetched per column. With 100
            // rows, first 250 and count 100, it reads rows 50 to 99 of column 2, then rows 0 to 49
            // of column 3.
            for (uint64_t cell = first, end = first + count; cell < end;) {
                const uint32_t c = uint32_t(cell / rows);
                const uint32_t r0 = uint32_t(cell % rows);
                const uint32_t r1 = uint32_t(std::min<uint64_t>(rows, r0 + (end - cell)));
                const float *p = set.xyz(c) + size_t(r0) * 3;
                const uint8_t *col = rgb ? set.color(c) + size_t(r0) * 3 : nullptr;
                for (uint32_t r = r0; r < r1; ++r, p += 3) {
                    if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                        // The colour pointer must step over an empty cell too, or the rest of the
                        // column would take its neighbours' colours.
                        if (col)
                            col += 3;
                        continue; // no point measured in this cell
                    }
                    uint32_t rgba = packRgba(255, 255, 255);
                    if (col) {
                        rgba = packRgba(col[0], col[1], col[2]);
                        col += 3;
                    }
                    out[n] = {p[0], p[1], p[2], rgba};
                    if (index)
                        index[n] = c * rows + r;
                    ++n;
                }
                cell += r1 - r0;
            }
            return n;
        };
    } else {
        // Other sets go through the set's own point lookup.
        source.read = [&set, rows, low, high](uint64_t first, uint32_t count, Point3dC *out, uint32_t *index) {
            uint32_t n = 0;
            for (uint64_t cell = first; cell < first + count; ++cell) {
                const Zy::SelectItem item = set.hitTestRel(int(cell / rows), int(cell % rows));
                if (!item.valid())
                    continue;
                const Zy::ScanPt p = set.getScanPt(item);
                out[n] = {p.x, p.y, p.z, scanPointColour(set, item, low, high)};
                // The item's index has to number cells as column * rows + row, like the array
                // branch, for picks to mean the same in both.
                if (index)
                    index[n] = uint32_t(item.index);
                ++n;
            }
            return n;
        };
    }
    if (sphereRadius > 0) {
        // Each point at its direction, read by read; a point at the
        // scanner itself has none and is left out.
        source.read = [read = source.read, r = float(sphereRadius)](uint64_t first, uint32_t count, Point3dC *out,
                                                                     uint32_t *index) {
            // The wrapped reader fills the caller's buffers, which are then compacted in place; n
            // never passes i, so no unread point is overwritten.
            const uint32_t got = read(first, count, out, index);
            uint32_t n = 0;
            for (uint32_t i = 0; i < got; ++i) {
                const Point3dC &p = out[i];
                const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                // Written as a negation so that a NaN length is dropped as well.
                if (!(len > 0))
                    continue;
                // A point (3, 0, 4) has length 5; with radius 10 the factor is 2 and it moves to
                // (6, 0, 8).
                const float k = r / len;
                out[n] = {p.x * k, p.y * k, p.z * k, p.rgba};
                if (index)
                    index[n] = index[i];
                ++n;
            }
            return n;
        };
    }
    LodOptions opt = options;
    opt.keepSourceIndex = true; // a pick answers the grid cell
    return PointCloud::buildFrom(source, opt);
}

std::shared_ptr<const PointCloud> makeSelectionCloud(const Zy::PointSet &constSet, const Zy::PtSelectionBase &selection,
                                                     const LodOptions &options, double lockSeconds)
{
    auto &set = const_cast<Zy::PointSet &>(constSet);
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return {};
    const int rows = set.sizeRows();
    // An empty cloud, not null: here null means the lock was not had. makePointCloud differs and
    // returns null for a grid that is too large.
    if (set.numCells() > 0xFFFFFFFFull || rows <= 0)
        return PointCloud::build({});
    uint32_t low = 0xFFFF, high = 0;
    // The range spans the whole scan, not just the selection, so selected points keep the grey
    // they have in the full cloud before tinting.
    if (!set.hasField(Zy::FieldColor) && set.hasField(Zy::FieldIntensity))
        intensityRange(set, low, high);
    const Zy::SelectedColumns selected = selection.selectedColumns(set.sizeCols(), rows);
    std::vector<Point3dC> points;
    std::vector<uint32_t> cells;
    points.reserve(selected.cellCount());
    cells.reserve(selected.cellCount());
    for (int c = selected.firstColumn(); c <= selected.lastColumn(); ++c)
        for (const auto &[first, last] : selected.ranges(c))
            for (int r = first; r <= last; ++r) {
                const Zy::SelectItem item = set.hitTestRel(c, r);
                if (!item.valid())
                    continue;
                const Zy::ScanPt p = set.getScanPt(item);
                points.push_back({p.x, p.y, p.z, _3SkySphere::tint(scanPointColour(set, item, low, high))});
                // Filled in step with points: entry i of cells is the grid cell of entry i of
                // points, so a skipped cell must add to neither.
                cells.push_back(uint32_t(c) * uint32_t(rows) + uint32_t(r));
            }
    LodOptions opt = options;
    opt.keepSourceIndex = true;
    return PointCloud::build(std::move(points), std::move(cells), opt);
}

std::shared_ptr<_3PointSet> makePointSetNode(Zy::PtSetObject &scan, const LodOptions &options)
{
    Zy::PointSet *set = scan.getPointSet();
    if (!set)
        return {};
    // Uses the default lock wait and no sphere radius, so the points keep their measured distances
    // and the node's transformation places them.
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
