#pragma once
// Corresponding targets of a registration folder: pairs of targets
// (reference points) below two different registration systems of the
// folder that mark the same place in the world. A target belongs to the
// system it lies below, at any depth (a cluster's targets are its scans').
//
// Until correspondences are kept in the workspace, targets of two systems
// that bear the same name correspond: the convention of surveyed, numbered
// targets. A name found twice in one system is ambiguous and pairs nothing.
#include <zylib/model/Object.h>

#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// The pairs, the target of the system earlier in tree order first, in tree
// order of that target. Caller holds the model lock.
std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> correspondingTargets(Object &folder);

} // namespace Zyv4m8p0i23502t0
