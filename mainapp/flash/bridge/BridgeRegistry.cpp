/*
 * Keeps bridges and work prototypes in one static table and hands out plain pointers that callers
 * go on using after the lock is released. Registering a bridge appends it, clones the matching
 * prototypes onto it under the lock and runs the clones once the lock is gone. A prototype entered
 * later reaches only bridges that register after it; those already in the table do not get it.
 */
#include <flash/bridge/BridgeRegistry.h>

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlexBridge.h>

#include <deque>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    // A deque never moves its elements: pointers handed out stay valid.
    std::deque<std::unique_ptr<CFlexBridge>> bridges;
    std::vector<std::unique_ptr<CASWork>> work;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

int registerBridge(std::unique_ptr<CFlexBridge> bridge)
{
    if (!bridge)
        return -1;
    Registry &r = registry();
    CFlexBridge *entered = bridge.get();
    int index = -1;
    {
        std::lock_guard lock(r.mutex);
        index = int(r.bridges.size());
        r.bridges.push_back(std::move(bridge));
        // Both filters must let the bridge through, and -1 leaves a filter open: targetIndex 2
        // with targetControl -1 clones for the third bridge, whatever its control. The prototype
        // itself stays listed for later bridges.
        for (const std::unique_ptr<CASWork> &prototype : r.work) {
            if (prototype->targetIndex != -1 && prototype->targetIndex != index)
                continue;
            if (prototype->targetControl != -1 && prototype->targetControl != entered->controlIndex())
                continue;
            // A work type that does not override clone answers null and is passed over.
            if (std::unique_ptr<CASWork> copy{prototype->clone()}) {
                copy->bridge = entered;
                entered->addPendingWork(std::move(copy));
            }
        }
    }
    // The work may call into the movie: never under the table's lock.
    entered->runPendingWork();
    return index;
}

int findBridgeIndex(const CFlexBridge *bridge)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < r.bridges.size(); ++i)
        if (r.bridges[i].get() == bridge)
            return int(i);
    return -1;
}

CFlexBridge *bridgeAt(int index)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // An ASInstanceRef that was never given a bridge carries index -1 and gets null here.
    if (index < 0 || size_t(index) >= r.bridges.size())
        return nullptr;
    return r.bridges[size_t(index)].get();
}

CFlexBridge *bridgeOfControl(int controlIndex)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (const std::unique_ptr<CFlexBridge> &b : r.bridges)
        if (b && b->controlIndex() == controlIndex)
            return b.get();
    return nullptr;
}

int bridgeCount()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return int(r.bridges.size());
}

void registerBridgeWork(std::unique_ptr<CASWork> prototype, int targetIndex)
{
    if (!prototype)
        return;
    if (targetIndex != -1)
        prototype->targetIndex = targetIndex;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.work.push_back(std::move(prototype));
}

void destroyAllBridges()
{
    // Workers use bridges without the table's lock: none may run any more.
    if (runningBridgeWorkers() > 0 && !stopBridgeWorkers()) {
        bridgeDiagnostic("Bridges kept at exit: a bridge worker is still running");
        return;
    }
    Registry &r = registry();
    // Locals are destroyed in reverse order, so the prototypes go before the bridges. The table is
    // already empty by then, and a lookup from a destructor answers null instead of a dying
    // bridge.
    std::deque<std::unique_ptr<CFlexBridge>> bridges;
    std::vector<std::unique_ptr<CASWork>> work;
    {
        std::lock_guard lock(r.mutex);
        bridges.swap(r.bridges);
        work.swap(r.work);
    }
    // Destroyed outside the lock: a work item's destructor may look a bridge up.
}

void onBridgeInitialized(const std::vector<CASObject> &args, uint32_t controlIndex, std::string &)
{
    if (args.empty()) {
        bridgeDiagnostic("There's no args.");
        return;
    }
    const CASObject &first = args.front();
    // An announcement of another shape is dropped without a log line, and no bridge is made.
    if (first.type() != CASObject::AS_ARRAY || first.array().empty()
        || first.array().front().type() != CASObject::AS_STRING)
        return;
    registerBridge(std::make_unique<CFlexBridge>(first.array().front().string(), int(controlIndex)));
}
