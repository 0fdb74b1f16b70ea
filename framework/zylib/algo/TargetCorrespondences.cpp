#include "TargetCorrespondences.h"

#include <zylib/model/Visitors.h>
#include <zylib/storage/RegistrationFolder.h>

#include <map>

namespace Zyv4m8p0i23502t0 {

std::vector<std::pair<SmartPtr<Object>, std::vector<SmartPtr<ReferencePoint>>>> collectSystemTargets(Object &folder)
{
    std::vector<std::pair<SmartPtr<Object>, std::vector<SmartPtr<ReferencePoint>>>> result;
    for (const auto &system : RegistrationFolderInterface::create(&folder).collectSystems()) {
        std::vector<SmartPtr<ReferencePoint>> targets;
        LambdaVisitor collect([&](Object *o) {
            auto *point = classCast<ReferencePoint>(o);
            if (point)
                targets.emplace_back(point);
            return int(VisitContinue);
        });
        system->structureVisitor(collect);
        result.emplace_back(system, std::move(targets));
    }
    return result;
}

std::vector<TargetCorrespondence> collectCorrespondences(Object &folder)
{
    const auto systems = collectSystemTargets(folder);
    // Per system: name -> its one target (null when the name repeats).
    std::vector<std::map<String, ReferencePoint *>> byName(systems.size());
    for (size_t i = 0; i < systems.size(); ++i)
        for (const auto &t : systems[i].second) {
            auto [it, fresh] = byName[i].emplace(t->getName(), t.get());
            if (!fresh)
                it->second = nullptr;
        }
    std::vector<TargetCorrespondence> result;
    for (size_t i = 0; i < systems.size(); ++i)
        for (const auto &t : systems[i].second) {
            if (byName[i][t->getName()] != t.get())
                continue;
            for (size_t j = i + 1; j < systems.size(); ++j) {
                auto it = byName[j].find(t->getName());
                if (it != byName[j].end() && it->second)
                    result.push_back({t, SmartPtr<ReferencePoint>(it->second), systems[i].first, systems[j].first});
            }
        }
    return result;
}

} // namespace Zyv4m8p0i23502t0
