#pragma once
// Suppresses repaints of the 2-D views while a long change runs (a scan being
// mirrored, a batch of edits): while blockAll2dCnt is above 0, repaint
// requests only raise markAll2dDirtyCnt; whoever ends the last block repaints
// when that counter moved. Read and changed under the model lock; atomic so
// a peek from another thread is never torn.
#include <atomic>

namespace Zyv4m8p0i23502t0 {

class Block2dUpdates {
public:
    static std::atomic<int> blockAll2dCnt;
    static std::atomic<int> markAll2dDirtyCnt;

    // Blocks for the scope.
    Block2dUpdates() { ++blockAll2dCnt; }
    ~Block2dUpdates() { --blockAll2dCnt; }
    Block2dUpdates(const Block2dUpdates &) = delete;
    Block2dUpdates &operator=(const Block2dUpdates &) = delete;
};

} // namespace Zyv4m8p0i23502t0
