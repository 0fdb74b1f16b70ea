#pragma once
// The process-wide table of bridges and the work waiting for them. A movie
// that announces itself ("FABridge__bridgeInitialized") gets a bridge,
// appended to the table (its index stays valid until exit); every work
// prototype waiting for that index (or for every bridge) is cloned for it
// and run once on the registering thread, before the announcement returns.
//
// Threads: everything is guarded by one mutex. Lookups answer pointers that
// stay valid until destroyAllBridges, which first stops the bridge workers
// so no bridge is destroyed under a running worker.

#include <flash/bridge/ASObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A work item run once when a bridge registers.
class CASWork
{
public:
    virtual ~CASWork() = default;
    virtual void run() = 0;
    // A new copy for one bridge (the base has none).
    virtual CASWork *clone() const { return nullptr; }

    CFlexBridge *bridge = nullptr; // set on the clone that runs
    int targetIndex = -1;          // the bridge index waited for; -1: every bridge
    int targetControl = -1;        // the Flash control whose bridge is waited for; -1: any
};

// Enters the bridge and runs the work waiting for it; answers its index.
int registerBridge(std::unique_ptr<CFlexBridge> bridge);
// Index of `bridge` in the table, -1 when absent.
int findBridgeIndex(const CFlexBridge *bridge);
// The bridge at `index`, or null.
CFlexBridge *bridgeAt(int index);
// The earliest registered bridge of the Flash control at `controlIndex`, or null.
CFlexBridge *bridgeOfControl(int controlIndex);
int bridgeCount();

// The table takes the prototype; `targetIndex` -1 keeps the prototype's own.
void registerBridgeWork(std::unique_ptr<CASWork> prototype, int targetIndex = -1);

// At exit: stops the bridge workers (bounded), then destroys every bridge and
// every work prototype. When a worker could not be stopped the bridges are
// left alone (logged): a running worker may still use them.
void destroyAllBridges();

// Request handler of "FABridge__bridgeInitialized": args[0] is an array whose
// first element is the bridge name. Leaves `reply` empty.
void onBridgeInitialized(const std::vector<CASObject> &args, uint32_t controlIndex, std::string &reply);
