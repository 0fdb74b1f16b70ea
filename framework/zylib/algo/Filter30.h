#pragma once
// The fine jump filter ("Lambda 30"): removes from a scan the points of a
// selection that lie at a jump of the range of more than 30 mm (mixed
// measurements at the edges of objects). Removed points become cells
// without a point; the other cells keep everything.
#include <zylib/algo/FilterJumps.h>

#include <cstdint>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PtSelectionBase;
class PointSet;

class Filter30 {
public:
    // Jumps of more than this many metres mark a point.
    double minJump = 0.030;
    // The longest wait for the scan's points (others may be reading them).
    double lockTimeout = 5.0;
    // The caller holds the points' write lock already (the removal and what
    // it does next, such as writing the scan file, are one change to readers).
    bool writeLockHeld = false;

    // A removed point as it was, to be put back.
    struct Removed {
        int col = 0, row = 0;
        float xyz[3] = {0, 0, 0};
        std::int32_t distance = 0;
    };

    // Removes the jump points inside the selection from its scan; answers
    // how many, or -1 when the selection has no loaded scan or its points
    // stayed busy (nothing changed then). With `removed`, what each removed
    // point held is added there.
    long long filter(PtSelectionBase *selection, std::vector<Removed> *removed = nullptr) const;
    // Puts removed points back (the caller holds the points' write lock).
    static void putBack(PointSet &points, const std::vector<Removed> &removed);
};

} // namespace Zyv4m8p0i23502t0
