/*
 * Walks over the model tree turn objects into display nodes, and a separate request reads a scan's
 * points later. LevelVisitor::visit works out each object's depth and passes those in range to the
 * derived visitAtLevel. Nodes are placed by poseInScope and carry their object's address, by which
 * a later walk finds in the root what is already shown and skips it. Scan nodes made in the
 * content mode start empty and are listed with their scan, so that the caller can fill them with
 * what requestScanCloud delivers.
 */
#include "Create3dVisitors.h"

#include "MeshAdapter.h"
#include <zy3d/_3Root.h>
#include "PtSetAdapter.h"
#include "ShapeAdapter.h"

#include <zylib/model/PointLoadHandler.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/VisibilityManager.h>


namespace Zy3dv4m8p0i23502t0 {

int LevelVisitor::visit(Zy::Object *obj)
{
    if (!obj)
        return Zy::VisitContinue;
    // The first object visited becomes level 0 for the life of the visitor, so a second walk from
    // another start needs a new instance.
    if (!m_start)
        m_start = obj;
    // The level is the number of parent steps up to the start. For a grandchild of the start the
    // loop passes the grandchild and its parent, then stops at the start with level 2.
    int level = 0;
    for (const Zy::Object *o = obj; o && o != m_start; o = o->getParent())
        ++level;
    // Objects outside the range still answer VisitContinue, because an object above m_min can have
    // descendants inside the range.
    if (level < m_min || (m_max >= 0 && level > m_max))
        return Zy::VisitContinue;
    return visitAtLevel(obj, level);
}

int CollectOctreeScans::visitAtLevel(Zy::Object *obj, int)
{
    if (auto *scan = Zy::classCast<Zy::PtSetObject>(obj))
        m_scans.emplace_back(scan);
    return Zy::VisitContinue;
}

Mat4d poseInScope(const Zy::Object &obj, const Zy::Object *scope)
{
    Zy::Mat4d<double> m;
    // A failed calculation gives the identity, so the node then sits at the origin of the scope
    // instead of being dropped.
    if (!obj.calcTrafoTo(scope, m))
        return Mat4d::Identity();
    // The model keeps the translation in the last row of its matrix, the graph in the last column;
    // the label code below reads it from there.
    return toGraphMatrix(m);
}

std::shared_ptr<_3PointSet> makeScanPlaceholder(Zy::PtSetObject &scan, const Zy::Object *scope)
{
    auto node = _3PointSet::create();
    node->setTrafoOut(poseInScope(scan, scope));
    node->setCorrespondingZYObject(&scan);
    node->setName(scan.getName().toQString());
    return node;
}

std::shared_ptr<_3Transform> makeRegistrationSystemNode(
    Zy::Object &system, const Zy::Object *scope,
    std::vector<std::pair<Zy::SmartPtr<Zy::PtSetObject>, std::shared_ptr<_3PointSet>>> &newSets)
{
    if (auto *scan = Zy::classCast<Zy::PtSetObject>(&system)) {
        auto node = makeScanPlaceholder(*scan, scope);
        newSets.emplace_back(scan, node);
        return node;
    }
    // Anything that is neither a scan nor a registration cluster ends here with null, and the
    // recursion below leaves such a system out.
    const auto cluster = Zy::RegistrationFolderInterface::create(&system);
    if (!cluster)
        return nullptr;
    auto node = _3Transform::create();
    node->setTrafoOut(poseInScope(system, scope));
    node->setCorrespondingZYObject(&system);
    node->setName(system.getName().toQString());
    // Inner systems are placed relative to this cluster, not to `scope`: the cluster's own
    // transform already leads to `scope`, and passing `scope` on would apply its placement twice.
    for (const auto &inner : cluster.collectSystems())
        if (auto child = makeRegistrationSystemNode(*inner, &system, newSets))
            node->addChild(child);
    return node;
}

Create3dPlovaVisitor::Create3dPlovaVisitor(std::shared_ptr<_3Object> parent, Zy::VisibilityManager *vm, int minLevel,
                                           int maxLevel, const Zy::Object *scope)
    : LevelVisitor(minLevel, maxLevel), m_parent(std::move(parent)), m_vm(vm), m_scope(scope)
{
}

int Create3dPlovaVisitor::visitAtLevel(Zy::Object *obj, int)
{
    // A layer the view hides shows neither its objects nor their names.
    if (m_vm && !m_vm->isObjectLayerVisible(obj))
        return Zy::VisitContinue;
    if (auto *mesh = Zy::classCast<Zy::_3MeshFit>(obj)) {
        _3Root *root = m_parent ? m_parent->find3Root() : nullptr;
        // Without a root there is nothing to look up, and the node is made without a check for
        // duplicates.
        if (m_content && m_parent && !(root && root->lookupMatchToObject(mesh))) {
            m_parent->addChild(makeMeshNode(*mesh, m_scope));
            ++m_nodes;
        }
        // Left even when no node was made, so that a mesh never reaches the shape and scan
        // branches.
        return Zy::VisitContinue;
    }
    // Shapes and marks; measure objects come with the view's measurements.
    if (isShapeObject(*obj) && !isMeasureObject(*obj)) {
        _3Root *root = m_parent ? m_parent->find3Root() : nullptr;
        if (m_content && m_parent && !(root && root->lookupMatchToObject(obj)))
            if (auto node = makeShapeNode(*obj, m_scope)) {
                m_parent->addChild(node);
                ++m_nodes;
            }
        return Zy::VisitContinue;
    }
    auto *scan = Zy::classCast<Zy::PtSetObject>(obj);
    if (!scan || !m_parent)
        return Zy::VisitContinue;
    // A scan shown here already keeps its node and its label.
    _3Root *root = m_parent->find3Root();
    // m_byOctree starts out true, so point-set nodes are made only after setScansByOctree(false).
    // The label further down does not depend on it.
    if (m_content && !m_byOctree && !(root && root->lookupMatchToObject(scan))) {
        auto node = makeScanPlaceholder(*scan, m_scope);
        m_parent->addChild(node);
        m_newSets.emplace_back(scan, node);
        ++m_nodes;
    }
    if (m_docs && !(root && findScanLabel(*root, scan))) {
        // The last column of the pose is the scan's origin in `scope`: a scan moved by (10, 0, 2)
        // gets its label at (10, 0, 2).
        const Mat4d pose = poseInScope(*scan, m_scope);
        auto label = _3ScanLabel::create(scan->getName().toQString(), pose.block<3, 1>(0, 3));
        label->setScan(scan);
        // The label is made even when it starts hidden. Without a visibility manager it is shown.
        label->setVisible(!m_vm || (m_vm->getCamerasVisible() && m_vm->areObjectLayerNamesVisible(scan)));
        m_parent->addChild(label);
        ++m_nodes;
    }
    return Zy::VisitContinue;
}

int CollectMeasurementNodes::visitAtLevel(Zy::Object *obj, int)
{
    if (!isMeasureObject(*obj) || (m_vm && !m_vm->isObjectLayerVisible(obj)))
        return Zy::VisitContinue;
    // Only nodes already below the root are found here. Nodes collected but not yet added by the
    // caller would be collected again by another walk.
    if (m_root && m_root->lookupMatchToObject(obj))
        return Zy::VisitContinue;
    if (auto node = makeShapeNode(*obj, m_scope))
        m_nodes.push_back(std::move(node));
    return Zy::VisitContinue;
}

std::shared_ptr<_3ScanLabel> findScanLabel(_3Object &root, const void *scan)
{
    // A depth-first search with its own stack of raw pointers, so the graph must not change while
    // it runs. `scan` is only compared by address.
    std::vector<_3Object *> todo{&root};
    while (!todo.empty()) {
        _3Object *n = todo.back();
        todo.pop_back();
        // shared_from_this joins the ownership the graph already has; a new shared_ptr made from
        // the raw pointer would delete the label a second time.
        if (auto *label = dynamic_cast<_3ScanLabel *>(n); label && label->scan() == scan)
            return std::static_pointer_cast<_3ScanLabel>(label->shared_from_this());
        for (const auto &c : n->children())
            todo.push_back(c.get());
    }
    return nullptr;
}

Create3dPtReferenceVisitor::Create3dPtReferenceVisitor(std::shared_ptr<_3Object> parent, Zy::VisibilityManager *vm,
                                                       Zy::PtReference &reference,
                                                       std::shared_ptr<const PointCloud> cloud, int minLevel,
                                                       int maxLevel, const Zy::Object *scope)
    : Create3dPlovaVisitor(std::move(parent), vm, minLevel, maxLevel, scope), m_reference(&reference),
      m_cloud(std::move(cloud))
{
    // Deeper levels go through the base class in content mode, without labels. m_byOctree keeps
    // its default, so scans found there get no node unless the caller turns it off.
    setupMode(true, false);
}

int Create3dPtReferenceVisitor::visitAtLevel(Zy::Object *obj, int level)
{
    if (level > 0)
        return Create3dPlovaVisitor::visitAtLevel(obj, level);
    Zy::PtSetObject *scan = m_reference->getScanObject();
    if (!scan || obj != scan || !m_cloud || !m_parent)
        return Zy::VisitContinue;
    if (m_vm && !m_vm->isObjectLayerVisible(scan))
        return Zy::VisitContinue;
    _3Root *root = m_parent->find3Root();
    // The lookup is for the reference, not its scan, since the scan may well be shown by a node of
    // its own.
    if (root && root->lookupMatchToObject(m_reference.get()))
        return Zy::VisitContinue;
    // The cloud is already at hand, so this node is not listed in m_newSets for loading.
    auto node = _3PointSet::create(m_cloud);
    node->setTrafoOut(poseInScope(*scan, m_scope));
    node->setCorrespondingZYObject(m_reference.get());
    node->setName(scan->getName().toQString());
    node->setPointSize(3.0f);
    m_parent->addChild(node);
    ++m_nodes;
    return Zy::VisitContinue;
}

int ConnectTransformsToRootVisitor::visit(Zy::Object *obj)
{
    Zy::StringAttr *notice = obj && m_observer ? obj->noticeAttr() : nullptr;
    // The check lets a view run this again over the same parents without the observer being called
    // twice for one notice.
    if (notice && !notice->hasObserver(m_observer))
        notice->addObserver(m_observer, 100);
    return Zy::VisitContinue;
}

uint64_t requestScanCloud(Zy::PointLoadHandler &loader, const void *owner, bool visible,
                          Zy::SmartPtr<Zy::PtSetObject> scan, DeliverCloud deliver, const LodOptions &options,
                          double sphereRadius)
{
    if (!scan || !deliver)
        return 0;
    // The job runs later on the loader's thread, so it captures by value; the smart pointer keeps
    // the scan alive until then.
    return loader.request(owner, visible, [scan, deliver, options, sphereRadius](Zy::PointLoadHandler::Control &control) {
        if (!scan->waitWhileLoading([&control] { return control.cancelled(); }))
            return int(Zy::PointLoadHandler::WorkDone);
        if (!scan->isLoaded()) {
            // Half the request's progress is the reading, half the octree.
            const int code = scan->load([&control](std::uint64_t done, std::uint64_t total) {
                // Reading fills the first half: 300 of 1000 gives 0.15. A total of 0 is skipped
                // because it would divide by zero.
                if (total)
                    control.progress(0.5 * double(done) / double(total));
                return !control.cancelled();
            });
            // Tested before the code, so that a read broken off by a cancel does not count as
            // failed.
            if (control.cancelled())
                return int(Zy::PointLoadHandler::WorkDone);
            // An error code alone is not fatal: if the scan is loaded all the same, the work goes
            // on with its points.
            if (code != 0 && !scan->isLoaded())
                return int(Zy::PointLoadHandler::WorkFailed);
        }
        Zy::PointSet *set = scan->getPointSet();
        if (!set)
            return int(Zy::PointLoadHandler::WorkFailed);
        control.progress(0.5);
        control.completing();
        // A point-data lock that cannot be had now is tried again.
        auto cloud = makePointCloud(*set, options, 5.0, sphereRadius);
        if (!cloud)
            return int(Zy::PointLoadHandler::WorkRetry);
        // A cancel that came while the cloud was being built drops it here, without a call to
        // `deliver`.
        if (control.cancelled())
            return int(Zy::PointLoadHandler::WorkDone);
        control.progress(1.0);
        deliver(std::move(cloud));
        return int(Zy::PointLoadHandler::WorkDone);
    });
}

} // namespace Zy3dv4m8p0i23502t0
