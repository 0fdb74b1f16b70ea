#pragma once
// Corresponding targets of a registration folder: the pairs its scan
// manager keeps (ScanManager.h), as far as both targets are in the tree.
#include <zylib/model/Object.h>

#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// The resolved pairs of the folder's scan manager, in its order; none
// without a manager. Pairs read from a workspace are resolved against the
// tree first. Caller holds the model lock.
std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> correspondingTargets(Object &folder);

} // namespace Zyv4m8p0i23502t0
