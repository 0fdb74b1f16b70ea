/*
 * Defines the one pair of counters all blocking scopes share, initially unblocked.
 */
#include "Block2dUpdates.h"

namespace Zyv4m8p0i23502t0 {

std::atomic<int> Block2dUpdates::blockAll2dCnt{0};
std::atomic<int> Block2dUpdates::markAll2dDirtyCnt{0};

} // namespace Zyv4m8p0i23502t0
