// Building the octree from the points a writer collected.
#pragma once

#include "format/Octree.h"

namespace HarvoIO {

struct OctreeBuild
{
    std::unique_ptr<BoundingBox> root;       // collapsed; null without points
    std::unique_ptr<PunktEintrag[]> points;  // every point, grouped by leaf
    uint64_t count = 0;
    double precision = 0;                    // largest float error relative to the offset
    uint32_t idTotal = 0;                    // check-code input
};

// Sorts the points of `in` into a tree over `range` with the process-wide
// leaf capacity. A box whose extents are all at most the minimum extent
// keeps every point it receives in one leaf (however many): no point is ever
// dropped. On success `in` is empty (its blocks are freed while the points
// move into the tree); when the user-break hook asks to stop, or memory runs
// out, `in` holds every point again and the result is false or the
// exception passes on.
bool buildOctree(PunktPuffer &in, const Range &range, const MathPunkt3d &offset, StatusAnzeige &status,
                 UserBreak &userBreak, OctreeBuild &out);

} // namespace HarvoIO
