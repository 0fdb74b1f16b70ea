#pragma once
// Correspondences between targets of the registration systems of one
// registration folder: pairs of targets (reference points) of two different
// systems that mark the same place in the world. A target belongs to the
// system it lies below, at any depth (a cluster's targets are its scans').
//
// Until correspondences are kept in the workspace, targets of two systems
// that bear the same name correspond: the convention of surveyed, numbered
// targets.
#include <zylib/model/ReferencePoint.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

struct TargetCorrespondence {
    SmartPtr<ReferencePoint> first;  // of the earlier system in tree order
    SmartPtr<ReferencePoint> second;
    SmartPtr<Object> firstSystem;
    SmartPtr<Object> secondSystem;
};

// The targets of each registration system of `folder`, in tree order.
std::vector<std::pair<SmartPtr<Object>, std::vector<SmartPtr<ReferencePoint>>>> collectSystemTargets(Object &folder);

// The correspondences among the systems of `folder`, in tree order of the
// first target. A name found more than once in one system is ambiguous and
// pairs nothing. Caller holds the model lock.
std::vector<TargetCorrespondence> collectCorrespondences(Object &folder);

} // namespace Zyv4m8p0i23502t0
