#pragma once
// Builders of display nodes from workspace objects. They walk the model
// tree under the model lock and only make nodes: no scan's points are read
// here. A scan's node starts empty and its cloud comes from the model
// context's point loader (requestScanCloud), so a view is filled at once
// however large its scans are.
//
// Levels count from the object the walk starts at (0) downwards; a maximum
// of -1 means every level.
#include <zy3d/_3Nodes.h>
#include <zylib/model/Object.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {
class PointLoadHandler;
class PtReference;
class PtSetObject;
class VisibilityManager;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// Visits the objects of levels [minLevel, maxLevel] below a start object.
class ZY3D_EXPORT LevelVisitor : public Zy::GeneralVisitor<Zy::Object *> {
public:
    LevelVisitor(int minLevel, int maxLevel) : m_min(minLevel), m_max(maxLevel) {}
    int visit(Zy::Object *obj) final;

protected:
    virtual int visitAtLevel(Zy::Object *obj, int level) = 0;

private:
    int m_min, m_max;
    const Zy::Object *m_start = nullptr;
};

// The scans (point-set objects) of a subtree, in tree order.
class ZY3D_EXPORT CollectOctreeScans : public LevelVisitor {
public:
    CollectOctreeScans(int minLevel = 0, int maxLevel = -1) : LevelVisitor(minLevel, maxLevel) {}
    const std::vector<Zy::SmartPtr<Zy::PtSetObject>> &getScans() const { return m_scans; }

protected:
    int visitAtLevel(Zy::Object *obj, int level) override;

private:
    std::vector<Zy::SmartPtr<Zy::PtSetObject>> m_scans;
};

// The placement of a model object in the frame of `scope` as a graph
// matrix (identity when it cannot be computed).
ZY3D_EXPORT Mat4d poseInScope(const Zy::Object &obj, const Zy::Object *scope);

// Display objects of a subtree under `parent`, placed in the frame of
// `scope`. Two modes, set by setupMode:
//  - content (true, false): the scans' point-set nodes, when the view's
//    octree node does not show them (setScansByOctree(false)), the
//    meshes' nodes (_3MeshFit) and those of the shapes and marks
//    (ShapeAdapter.h; measure objects apart: the view adds them with its
//    measurements, collectMeasurementNodes);
//  - documentation (false, true): a label with each scan's name at its
//    origin, shown while the visibility manager shows cameras and the
//    names of the scan's layer.
// Objects of a layer the visibility manager hides get no node; a scan
// shown under the same root already gets no second node or label.
// Every node made answers its object in _3Root::lookupMatchToObject; a
// point-set node that is made is listed in getNewPointSets for loading.
class ZY3D_EXPORT Create3dPlovaVisitor : public LevelVisitor {
public:
    Create3dPlovaVisitor(std::shared_ptr<_3Object> parent, Zy::VisibilityManager *vm, int minLevel, int maxLevel,
                         const Zy::Object *scope);
    void setupMode(bool content, bool documentation)
    {
        m_content = content;
        m_docs = documentation;
    }
    void setScansByOctree(bool on) { m_byOctree = on; }
    const std::vector<std::pair<Zy::SmartPtr<Zy::PtSetObject>, std::shared_ptr<_3PointSet>>> &
    getNewPointSets() const
    {
        return m_newSets;
    }
    int numNodes() const { return m_nodes; }

protected:
    int visitAtLevel(Zy::Object *obj, int level) override;

    std::shared_ptr<_3Object> m_parent;
    Zy::VisibilityManager *m_vm;
    const Zy::Object *m_scope;
    bool m_content = true, m_docs = false, m_byOctree = true;
    int m_nodes = 0;
    std::vector<std::pair<Zy::SmartPtr<Zy::PtSetObject>, std::shared_ptr<_3PointSet>>> m_newSets;
};

// The nodes of the measure objects of a subtree that `root` does not show
// yet and whose layer the visibility manager shows, placed in the frame of
// `scope`: what a view hands OglViewer::addMeasurements.
class ZY3D_EXPORT CollectMeasurementNodes : public LevelVisitor {
public:
    CollectMeasurementNodes(_3Root *root, Zy::VisibilityManager *vm, int minLevel, int maxLevel,
                            const Zy::Object *scope)
        : LevelVisitor(minLevel, maxLevel), m_root(root), m_vm(vm), m_scope(scope)
    {
    }
    const std::vector<std::shared_ptr<_3Object>> &getNodes() const { return m_nodes; }

protected:
    int visitAtLevel(Zy::Object *obj, int level) override;

private:
    _3Root *m_root;
    Zy::VisibilityManager *m_vm;
    const Zy::Object *m_scope;
    std::vector<std::shared_ptr<_3Object>> m_nodes;
};

// The label a documentation walk made for `scan` below `root` (null: none).
ZY3D_EXPORT std::shared_ptr<_3ScanLabel> findScanLabel(_3Object &root, const void *scan);

// Connects the placements of the objects it visits to a view's root: the
// view's `observer`, which places the root anew, joins each object's notice
// attribute (2), where a moved object tells TrafoChanged. A view runs it
// over the parents of the frame its root stands in (Object::parentVisitor),
// so its graph follows a move of any of them. Caller holds the model lock.
class ZY3D_EXPORT ConnectTransformsToRootVisitor : public Zy::GeneralVisitor<Zy::Object *> {
public:
    explicit ConnectTransformsToRootVisitor(Zy::Observer *observer) : m_observer(observer) {}
    int visit(Zy::Object *obj) override;

private:
    Zy::Observer *m_observer;
};

// The display node of a registration system: a scan's empty point-set node,
// or for a cluster a transform placed like the cluster in the frame of
// `scope` that holds the nodes of the cluster's own systems. Every node
// answers its object in lookups; the point-set nodes made are appended to
// `newSets` for loading. Caller holds the model lock.
ZY3D_EXPORT std::shared_ptr<_3Transform> makeRegistrationSystemNode(
    Zy::Object &system, const Zy::Object *scope,
    std::vector<std::pair<Zy::SmartPtr<Zy::PtSetObject>, std::shared_ptr<_3PointSet>>> &newSets);

// An empty point-set node for a scan, placed in the frame of `scope`,
// answering the scan in lookups; its cloud comes later.
ZY3D_EXPORT std::shared_ptr<_3PointSet> makeScanPlaceholder(Zy::PtSetObject &scan, const Zy::Object *scope);

// The node of a point reference: the points of its selection (from
// makeSelectionCloud, read before the model lock is taken), placed where
// its scan lies in the frame of `scope` and answering the reference in
// lookups and picks, drawn 3 pixels large so that the selection shows over
// the scan it belongs to. It runs over the reference's scan: the scan
// (level 0) gets the reference's node under `parent` unless the reference
// is shown there already or the scan's layer is hidden; deeper levels, the
// scan's own objects, get their nodes as in the content mode (a view that
// shows the scan already asks for level 0 only). Caller holds the model lock.
class ZY3D_EXPORT Create3dPtReferenceVisitor : public Create3dPlovaVisitor {
public:
    Create3dPtReferenceVisitor(std::shared_ptr<_3Object> parent, Zy::VisibilityManager *vm,
                               Zy::PtReference &reference, std::shared_ptr<const PointCloud> cloud, int minLevel,
                               int maxLevel, const Zy::Object *scope);

protected:
    int visitAtLevel(Zy::Object *obj, int level) override;

private:
    Zy::SmartPtr<Zy::PtReference> m_reference;
    std::shared_ptr<const PointCloud> m_cloud;
};

// Queues the reading of a scan's cloud with the point loader: the scan is
// loaded first when it is not (waiting for a job that is loading it), its
// cloud built, and `deliver` called on the loader's thread with it (never
// with a null cloud). A scan whose points cannot be had is retried, then
// given up. Answers the request's id (0 when refused).
using DeliverCloud = std::function<void(std::shared_ptr<const PointCloud>)>;
// With `sphereRadius` above 0 the cloud is the scan's sky sphere of that
// radius (makePointCloud).
ZY3D_EXPORT uint64_t requestScanCloud(Zy::PointLoadHandler &loader, const void *owner, bool visible,
                                      Zy::SmartPtr<Zy::PtSetObject> scan, DeliverCloud deliver,
                                      const LodOptions &options = {}, double sphereRadius = 0);

} // namespace Zy3dv4m8p0i23502t0
