/*
 * Asks the folder's scan manager to resolve its correspondences, then copies out, in order, those
 * with both targets set.
 */
#include "TargetCorrespondences.h"

#include <zylib/algo/ScanManager.h>

namespace Zyv4m8p0i23502t0 {

std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> correspondingTargets(Object &folder)
{
    std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> pairs;
    ScanManager *manager = ScanManager::getActiveIn(&folder, false);
    if (!manager)
        return pairs;
    // Must come before the loop, which silently skips pairs still lacking a target.
    manager->resolveCorrespondences();
    for (const TargetCorrespondence &c : manager->getCorrespondences())
        if (c.a && c.b)
            pairs.emplace_back(c.a, c.b);
    return pairs;
}

} // namespace Zyv4m8p0i23502t0
