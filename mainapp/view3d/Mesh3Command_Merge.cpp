/*
 * Three commands for the 3-D view: one merges the displayed meshes into a single mesh object, one
 * makes a mesh from scan points, and one opens the texture tool for the selected object. Both mesh
 * commands take the same path: collect the input under the model lock, give the lock up while a
 * job runs behind a progress window, attach the result below a scan, then release the lock and add
 * the object to the views showing that scan. What a job reads or writes is held by locals of the
 * execute method, so these must outlive the job.
 */
#include "view3d/Mesh3Command_Merge.h"

#include "view3d/App3dView.h"
#include "view3d/View3dCommand_Viewpoint.h"

#include <zy3d/OglViewer.h>
#include <zy3d/adapters/MeshAdapter.h>
#include <zy3d/adapters/Merged_mesh.h>
#include <zy3d/adapters/_3DlgTextureTool.h>
#include <zybase/Module.h>
#include <zylib/command/StateContext.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/Transform.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/ProgressBar.h>

namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace Commands {

namespace {

// Every 3-D view showing the scan (but the quick views) shows the new object.
void showInViewsOfScan(Zy::PtSetObject *scan, const SmartPtr<Zy::Object> &made)
{
    // The object is already attached below the scan, and the model lock released, when the two
    // callers get here. The cast skips viewers of other classes.
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList())
        if (auto *view = Zy::classCast<CApp3dView>(v);
            view && view->getViewerRole() != Zy::BaseWindowDef::RoleQuickView && view->isShownInView(scan))
            view->addObject(made);
}

} // namespace

// ---- merging meshes

Mesh3Command_Merge::Mesh3Command_Merge(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
}

void Mesh3Command_Merge::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    // Narrows the base's answer and never raises it. Whether there are meshes to merge is not
    // looked at here; execute finds that out.
    auto *v = state ? Zy::classCast<Zy::BaseViewer>(state->getActiveViewer()) : nullptr;
    if (!v || v->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap)
        accessibility = Zy::NotAvailable;
}

SmartPtr<Zy::BaseNode> Mesh3Command_Merge::execute(Zy::StateContext *state)
{
    // The model lock is held from here on except in the two blocks that release it. The root is
    // tested before the object count, so state is dereferenced only once a root was found.
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = activeViewRoot(state);
    if (!root || state->countObjects() != 1)
        return Command::execute(state);
    Z3::OglViewer *viewer = activeViewer3d(state)->getOglViewer();
    // The meshes to merge, copied under the render lock with the model lock
    // inside it, and the scan the result goes below: the first mesh's.
    std::vector<Z3::Merged_mesh::Source> sources;
    // Holds a reference across the unlocked merge, so the scan can still be asked afterwards
    // whether it has a root.
    SmartPtr<Zy::PtSetObject> target;
    Zy::Mat4d<double> targetToRoot;
    {
        // The outer model lock must go first: waiting for the render lock while holding it would
        // reverse the order used here, render lock then model lock, and could deadlock with a
        // thread using that order. At the end of the block the locals go in reverse, so the outer
        // lock comes back last.
        Zy::ReleaseAllocMain released(lock);
        Z3::AllocPlova plova(viewer, Z3::AllocPlova::ReadContext);
        Zy::AllocMain inner(true, state->getModel());
        for (const auto &node : Z3::Merged_mesh::collectMeshNodes(*root)) {
            Zy::PtSetObject *scan = Z3::Merged_mesh::mergeableScan(*node);
            Z3::Merged_mesh::Source source;
            if (!scan || !Z3::Merged_mesh::sourceOf(*node, source))
                continue;
            // Only a node that passed both tests can set the target. If the first of three nodes
            // has no mergeable scan, the second gives target and matrix, and the third just adds
            // its source.
            if (!target) {
                target = scan;
                targetToRoot = scan->calcTrafoToRoot();
            }
            sources.push_back(std::move(source));
        }
    }
    // The target is set together with the first source, so this also covers an empty source list.
    if (!target)
        return Command::execute(state);
    // Merged on a thread of its own behind a progress window with Cancel;
    // the model gets the result only when the merge went through.
    Z3::Merged_mesh::Placed placed;
    bool merged = false, cancelled = false;
    {
        Zy::ReleaseAllocMain released(lock);
        merged = Zy::runShowingProgress(
            Zy::String(loadText(6529, "Merging meshes...")), Zy::frameworkMainWindow(),
            [&](const Zy::ProgressFn &progress) {
                return Z3::Merged_mesh::mergeAndPlace(sources, targetToRoot, placed, progress);
            },
            &cancelled);
    }
    // Tested before the merge result, so that a cancelled run ends with a status text and not in
    // the base's execute.
    if (cancelled) {
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->setStatusText(Zy::String(u"Merge meshes: cancelled; nothing was added."));
        return nullptr;
    }
    // The scan may have left the workspace while the merge ran.
    if (!merged || !target->getRootObject())
        return Command::execute(state);
    // The moves use up the placed arrays; nothing below may read them.
    SmartPtr<Zy::Object> made = Z3::Merged_mesh::makeMeshNode(std::move(placed.vertices), std::move(placed.triangles));
    if (!made || !target->addChild(made.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return Command::execute(state);
    // Released before any view is touched, in keeping with the order above: the model lock is not
    // held while turning to the render side.
    lock.release();
    showInViewsOfScan(target.get(), made);
    return SmartPtr<Zy::BaseNode>(made.get());
}

// ---- meshing scan points

namespace {

// The scan and the selection of its points to mesh (null: all of them);
// no scan when there is nothing to mesh. Caller holds the model lock.
struct MeshSource {
    SmartPtr<Zy::PtSetObject> scan;
    // Set only together with the scan; a selection without a scan does not occur.
    SmartPtr<Zy::PtSelectionBase> selection;
};

// Three places are tried in order: point references among the context objects, the current point
// selection, then a single selected scan taken whole. So with scan A selected and a current point
// selection on scan B, B's selected points are meshed.
MeshSource meshSourceOf(Zy::StateContext *state)
{
    MeshSource src;
    if (!state)
        return src;
    // Fills both fields or neither: on false the source is untouched and the next candidate can be
    // tried.
    auto withSelection = [&](Zy::PtSelectionBase *sel) {
        Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
        if (!data || !data->getPointSet() || !data->getContainer())
            return false;
        src.scan = data->getContainer();
        src.selection = sel;
        return true;
    };
    // The first usable reference wins. If the first of two has no point set, the second is taken.
    for (const auto &o : state->getContextObjects())
        if (auto *ref = Zy::classCast<Zy::PtReference>(o.get()); ref && withSelection(ref->getSelectionData()))
            return src;
    if (withSelection(Zy::AppInterface::currentPointSelection(state->getModel()).get()))
        return src;
    // Reached only without a usable selection. Two selected scans give no source, as there is no
    // telling which one is meant.
    if (state->countObjects() == 1)
        if (auto *scan = Zy::classCast<Zy::PtSetObject>(state->getFirstSelectionObject()); scan && scan->getPointSet())
            src.scan = scan;
    return src;
}

// For failures the user is told about; the caller then returns null instead of going to the base's
// execute.
void reportMeshError(int code, const char16_t *text)
{
    SmartPtr<Zy::Exception> e(new Zy::Exception(code, Zy::String(text)));
    Zy::ExceptionManager::addException(e.get());
}

} // namespace

MeshFitCommand_MatchAll::MeshFitCommand_MatchAll(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(34);
}

void MeshFitCommand_MatchAll::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    // Asks the same function as execute, so both agree on what counts as a source. Unreadable
    // points or an empty surface show up only when the command runs.
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    accessibility = meshSourceOf(state).scan ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> MeshFitCommand_MatchAll::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const MeshSource src = meshSourceOf(state);
    if (!src.scan)
        return Command::execute(state);
    // These references keep the scan data and its point set alive while the job reads them without
    // the model lock.
    SmartPtr<Zy::ScanDataInterf> data(src.scan->getScanDataInterf());
    const SmartPtr<Zy::PointSet> set(data ? data->getPointSet() : nullptr);
    if (!set)
        return Command::execute(state);
    // The selected cells now: the mesh is made on a thread of its own, without
    // the model lock, while the selection may change or be drawn.
    SmartPtr<Zy::PtSelectionBase> region;
    // The snapshot is sized to the point set's grid. Without a selection the region stays null,
    // which stands for all points.
    if (src.selection)
        region = Zy::CellSetSelection::snapshotOf(*src.selection, set->sizeCols(), set->sizeRows()).get();
    std::vector<Zy::_3MeshFit::Vertex> vertices;
    std::vector<Zy::_3MeshFit::Triangle> triangles;
    bool read = false, cancelled = false;
    {
        Zy::ReleaseAllocMain released(lock);
        read = Zy::runShowingProgress(
            Zy::String(u"Mesh"), Zy::frameworkMainWindow(),
            [&](const Zy::ProgressFn &) {
                return Z3::fitScanGridMesh(*set, region.get(), Z3::DefaultMaxEdgeFactor, vertices, triangles);
            },
            &cancelled);
    }
    // Cancelling is tested first, since a cancelled job may also leave nothing read or no
    // triangles and would then be reported as an error.
    if (cancelled) {
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->setStatusText(Zy::String(u"Mesh: cancelled; nothing was added."));
        return nullptr;
    }
    if (!read) {
        reportMeshError(Zy::RC_POINT_LOCK_FAILED, u"Mesh: the scan points cannot be read now (they are in use, or "
                                                  u"too many for one mesh).");
        return nullptr;
    }
    if (triangles.empty()) {
        reportMeshError(Zy::RC_NO_POINT_DATA, u"Mesh: the scan points give no surface (too few neighbouring "
                                              u"points).");
        return nullptr;
    }
    SmartPtr<Zy::_3MeshFit> mesh(new Zy::_3MeshFit(Zy::String(u"Mesh")));
    if (!mesh->setMesh(std::move(vertices), std::move(triangles)))
        return Command::execute(state);
    // The holder, not the mesh inside it, is what the scan, the views and the caller receive, and
    // its name is the one made unique. The mesh goes in first, so the scan is notified of a
    // complete subtree.
    SmartPtr<Zy::Object> holder(new Zy::Transform(Zy::String(u"Mesh")));
    holder->addChild(mesh.get());
    if (!src.scan->addChild(holder.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return Command::execute(state);
    lock.release();
    showInViewsOfScan(src.scan.get(), holder);
    return SmartPtr<Zy::BaseNode>(holder.get());
}

// ---- the texture tool

Object3Command_Texture::Object3Command_Texture(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(3);
}

void Object3Command_Texture::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    auto root = evaluateActiveViewRoot(this, state, accessibility, switchability);
    if (!root)
        return;
    // Disabled is the answer of each early return below; only a drawing node found at the end
    // raises it.
    accessibility = Zy::Disabled;
    std::vector<SmartPtr<Zy::Object>> selected;
    {
        // The model lock covers just the copy and is gone before the render lock is taken.
        Zy::AllocMain lock(true, state->getModel());
        selected = state->copySelectedObjects();
    }
    if (selected.size() != 1)
        return;
    // Enabled when something below the object's display node draws.
    Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
    // No node means this view does not display the object.
    auto node = root->lookupMatchToObject(selected.front().get());
    if (!node)
        return;
    struct Draws : Z3::_3Visitor {
        bool found = false;
        bool enter(Z3::_3Object &n, const Z3::Mat4d &) override
        {
            // Once found is true it stays true, and later nodes are not asked for their count:
            // with counts 0, 2, 5 the third is never read.
            found = found || n.getNumRenderObjects() > 0;
            return !found;
        }
    } draws;
    node->traverseVisitor(draws, 2);
    if (draws.found)
        accessibility = Zy::Enabled;
}

SmartPtr<Zy::BaseNode> Object3Command_Texture::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = activeViewRoot(state);
    if (!root || state->countObjects() != 1)
        return Command::execute(state);
    // The count of exactly one, tested above under the same lock, is what makes front() valid.
    SmartPtr<Zy::Object> selected = state->copySelectedObjects().front();
    auto *view = Zy::classCast<CApp3dView>(state->getActiveViewer());
    if (!view || !view->lookupDisplayObject(selected.get()))
        return Command::execute(state);
    // Modeless: the framework keeps the dialog until it closes.
    SmartPtr<Z3::_3DlgTextureTool> dlg(new Z3::_3DlgTextureTool(view->getWindow()));
    // Object and viewer are set before the window is shown, so it opens with both in place.
    dlg->setObject(selected.get());
    dlg->setViewer(view->sharedOglViewer());
    lock.release();
    dlg->showWindow(Zy::DlgBase::SW_SHOW);
    return SmartPtr<Zy::BaseNode>(selected.get());
}

} // namespace Commands

namespace Commands {

namespace {
// A fit of scan points, not a command of the 3-D view's table: made on its
// own at start-up, found by name.
MeshFitCommand_MatchAll s_meshFitMatchAll(Zy::String(u"_3MeshFit:MatchAll"), Zy::getResourceModule());
} // namespace

} // namespace Commands
