#pragma once
// The fine jump filter ("Lambda 30"): removes from a scan the points of a
// selection that lie at a jump of the range of more than 30 mm (mixed
// measurements at the edges of objects). Removed points become cells
// without a point; the other cells keep everything.
#include <zylib/algo/FilterJumps.h>

namespace Zyv4m8p0i23502t0 {

class PtSelectionBase;

class Filter30 {
public:
    // Jumps of more than this many metres mark a point.
    double minJump = 0.030;
    // The longest wait for the scan's points (others may be reading them).
    double lockTimeout = 5.0;

    // Removes the jump points inside the selection from its scan; answers
    // how many, or -1 when the selection has no loaded scan or its points
    // stayed busy (nothing changed then).
    long long filter(PtSelectionBase *selection) const;
};

} // namespace Zyv4m8p0i23502t0
