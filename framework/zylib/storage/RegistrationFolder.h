#pragma once
// The registration model. A registration folder is a scan folder
// (PtSetFolder): the workspace's scans folder or a cluster, that is a scan
// folder inside another scan folder. Its registration systems are the scans
// and clusters registered as units in it: its scans and clusters, found
// through plain sub-objects, but never the contents of a cluster (the
// cluster moves as a whole). Each system carries its own placement
// (getLocalTrafo) and a placement type (attribute 19 of a scan, 7 of a
// folder; PlacementFixed keeps it where it is in a placement).
#include <zylib/model/Object.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

// A scan or a scan folder: what can be a registration system.
bool isRegistrationSystem(const Object *obj);
// An object that carries its own placement in its parent: a Transform, a
// scan or a scan folder.
bool isPlacedObject(const Object *obj);
// The object takes part in registration: it or one of its parents is a
// registration folder or is in a registration scope of its own
// (Object::isInRegistrationScope). Caller holds the model lock.
bool liesInRegistrationScope(const Object *obj);

class RegistrationFolderInterface {
public:
    RegistrationFolderInterface() = default;
    // On `obj` when it is a registration folder; empty otherwise (null,
    // scans and any other object).
    static RegistrationFolderInterface create(const SmartPtr<Object> &obj);
    static RegistrationFolderInterface create(Object *obj) { return create(SmartPtr<Object>(obj)); }

    bool holdsFolder() const { return bool(m_folder); }
    explicit operator bool() const { return holdsFolder(); }
    const SmartPtr<Object> &getFolder() const { return m_folder; }
    // A cluster: a scan folder below another scan folder. Caller holds the
    // model lock.
    bool isCluster() const;
    // A top registration folder (no cluster) with at least two systems:
    // the placement can fix systems as references for the others.
    bool isReferenceFolderSupported() const;
    // The folder's registration systems, in tree order.
    std::vector<SmartPtr<Object>> collectSystems() const;

private:
    SmartPtr<Object> m_folder;
};

// Collects registration systems below the first visited object (depth 0),
// between `minDepth` and `maxDepth` (as unsigned: 0xFFFFFFFF for any);
// with `includeStart` the start itself when it is a system. Nothing below a
// collected system is collected. Holds a reference to each.
class CollectRegistrationSystems : public GeneralVisitor<Object *> {
public:
    CollectRegistrationSystems(bool includeStart, int minDepth, unsigned maxDepth)
        : m_includeStart(includeStart), m_min(minDepth), m_max(maxDepth) {}
    int visit(Object *obj) override;
    const std::vector<SmartPtr<Object>> &getList() const { return m_list; }

private:
    bool m_includeStart;
    int m_min;
    unsigned m_max;
    const Object *m_start = nullptr;
    std::vector<SmartPtr<Object>> m_list;
};

} // namespace Zyv4m8p0i23502t0
