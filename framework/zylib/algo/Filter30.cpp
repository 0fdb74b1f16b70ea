/*
 * Removes the points of a selection that are marked at distance jumps, and can put them back.
 * filter() gathers the marked cells first, then zeroes their coordinates and distances in place
 * and records the old values on request. putBack() writes such a record into the point set again.
 */
#include <zylib/algo/Filter30.h>

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

long long Filter30::filter(PtSelectionBase *selection, std::vector<Removed> *removed) const
{
    ScanDataInterf *data = selection ? selection->getScanDataInterf() : nullptr;
    PointSet *points = data ? data->getPointSet() : nullptr;
    if (!points || !(points->hasField(FieldXYZ) || points->hasField(FieldDistance)))
        return -1;
    // Nobody may read the points while they change.
    PtDataAccessLock lock(nullptr, PtDataAccessLock::TryWithTimeout, lockTimeout);
    lock.target = points;
    lock.lockId = PtDataAccess::Write;
    // A caller that already holds the write lock sets writeLockHeld, and no second one is tried. A
    // lock that cannot be had gives -1 with nothing changed.
    if (!writeLockHeld && !lock.lockNoThrow())
        return -1;
    const GridExtent e = selection->extentIn(points->sizeCols(), points->sizeRows());
    if (e.isEmpty())
        return 0;
    FilterJumps jumps;
    jumps.lambda = 0.0;
    jumps.minJump = minJump;
    // Marked first, removed after: a removed point must not hide the jump
    // of its neighbour.
    std::vector<std::pair<int, int>> cells;
    jumps.markColumns(*points, e.minCol, e.maxCol, [&](int c, const std::uint8_t *marks) {
        for (int r = e.minRow; r <= e.maxRow; ++r)
            if (marks[r] && selection->isInside(c, r))
                cells.emplace_back(c, r);
    });
    for (const auto &[c, r] : cells) {
        Removed was;
        was.col = c;
        was.row = r;
        // Coordinates and distances are handled separately, since a scan may hold only one of
        // them.
        if (float *p = points->xyz(std::uint32_t(c))) {
            std::copy_n(p + 3 * r, 3, was.xyz);
            p[3 * r] = p[3 * r + 1] = p[3 * r + 2] = 0.0f;
        }
        if (std::int32_t *d = points->distance(std::uint32_t(c)))
            was.distance = std::exchange(d[r], 0);
        // Appended without clearing, so one list can gather several runs.
        if (removed)
            removed->push_back(was);
    }
    return (long long)cells.size();
}

void Filter30::putBack(PointSet &points, const std::vector<Removed> &removed)
{
    // No lock is taken here and the recorded cells are used as they are, so the caller must keep
    // readers away and pass the same points with their grid unchanged.
    for (const Removed &was : removed) {
        if (float *p = points.xyz(std::uint32_t(was.col)))
            std::copy_n(was.xyz, 3, p + 3 * was.row);
        if (std::int32_t *d = points.distance(std::uint32_t(was.col)))
            d[was.row] = was.distance;
    }
}

} // namespace Zyv4m8p0i23502t0
