#include "TargetCorrespondences.h"

#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Visitors.h>
#include <zylib/storage/RegistrationFolder.h>

#include <map>

namespace Zyv4m8p0i23502t0 {

std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> correspondingTargets(Object &folder)
{
    const auto systems = RegistrationFolderInterface::create(&folder).collectSystems();
    // Per system: its targets in tree order, and name -> its one target
    // (null when the name repeats).
    std::vector<std::vector<ReferencePoint *>> targets(systems.size());
    std::vector<std::map<String, ReferencePoint *>> byName(systems.size());
    for (size_t i = 0; i < systems.size(); ++i) {
        LambdaVisitor collect([&](Object *o) {
            if (auto *point = classCast<ReferencePoint>(o)) {
                targets[i].push_back(point);
                auto [it, fresh] = byName[i].emplace(point->getName(), point);
                if (!fresh)
                    it->second = nullptr;
            }
            return int(VisitContinue);
        });
        systems[i]->structureVisitor(collect);
    }
    std::vector<std::pair<SmartPtr<Object>, SmartPtr<Object>>> pairs;
    for (size_t i = 0; i < systems.size(); ++i)
        for (ReferencePoint *t : targets[i]) {
            if (byName[i][t->getName()] != t)
                continue;
            for (size_t j = i + 1; j < systems.size(); ++j) {
                auto it = byName[j].find(t->getName());
                if (it != byName[j].end() && it->second)
                    pairs.emplace_back(t, it->second);
            }
        }
    return pairs;
}

} // namespace Zyv4m8p0i23502t0
