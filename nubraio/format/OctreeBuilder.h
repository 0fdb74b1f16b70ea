// Building the octree from the points a writer collected.
#pragma once

#include "format/Octree.h"
#include "format/Parallel.h"

namespace HarvoIO {

struct OctreeBuild
{
    std::unique_ptr<BoundingBox> root;   // collapsed; null without points
    LargeArray<uint32_t> index;          // the points' numbers, grouped by leaf
    uint64_t count = 0;
    double precision = 0;                // largest float error relative to the offset
    uint32_t idTotal = 0;                // check-code input
};

// Sorts the points of `in` into a tree over `range` with the process-wide
// leaf capacity. The points stay where they are: the leaves refer to them
// through the index, so `in` must outlive the tree, and a failed build or
// write leaves every point with the writer. A box whose extents are all at
// most the minimum extent keeps every point it receives in one leaf
// (however many): no point is ever dropped. False when the user-break hook
// asks to stop.
bool buildOctree(PunktPuffer &in, const Range &range, const MathPunkt3d &offset, StatusAnzeige &status,
                 UserBreak &userBreak, OctreeBuild &out);

} // namespace HarvoIO
