#include "view3d/Mesh3Command_Merge.h"

#include "view3d/App3dView.h"
#include "view3d/View3dCommand_Viewpoint.h"

#include <zy3d/OglViewer.h>
#include <zy3d/adapters/Merged_mesh.h>
#include <zy3d/adapters/_3DlgTextureTool.h>
#include <zybase/Module.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ProgressBar.h>

namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

namespace Commands {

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
    auto *v = state ? Zy::classCast<Zy::BaseViewer>(state->getActiveViewer()) : nullptr;
    if (!v || v->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap)
        accessibility = Zy::NotAvailable;
}

SmartPtr<Zy::BaseNode> Mesh3Command_Merge::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    auto root = activeViewRoot(state);
    if (!root || state->countObjects() != 1)
        return Command::execute(state);
    Z3::OglViewer *viewer = activeViewer3d(state)->getOglViewer();
    // The meshes to merge and their scans, read under the render lock with
    // the model lock inside it.
    std::vector<std::pair<std::shared_ptr<Z3::_3Mesh>, Zy::PtSetObject *>> meshes;
    {
        Zy::ReleaseAllocMain released(lock);
        Z3::AllocPlova plova(viewer, Z3::AllocPlova::ReadContext);
        Zy::AllocMain inner(true, state->getModel());
        for (const auto &node : Z3::Merged_mesh::collectMeshNodes(*root))
            if (Zy::PtSetObject *scan = Z3::Merged_mesh::mergeableScan(*node))
                meshes.emplace_back(node, scan);
    }
    if (meshes.empty())
        return Command::execute(state);
    Zy::ProgressBar bar(Zy::String(loadText(6529, "Merging meshes...")), nullptr, 0, -1, true);
    bar.setNumTasks(int(meshes.size()));
    bar.enableButtons(true);
    Z3::Merged_mesh merged;
    SmartPtr<Zy::PtSetObject> target;
    for (const auto &[node, scan] : meshes) {
        if (!target)
            target = scan;
        bar.setTotalNum(0);
        bar.nextTask(nullptr);
        if (bar.isOperationSkipped())
            break;
        merged.merge_mesh(*node);
    }
    if (!target)
        return Command::execute(state);
    SmartPtr<Zy::Object> made = merged.create_mesh_node(*target);
    if (!made || !target->addChild(made.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return Command::execute(state);
    lock.release();
    // Every 3-D view showing the scan shows the new mesh.
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList())
        if (auto *view = Zy::classCast<CApp3dView>(v);
            view && view->getViewerRole() != Zy::BaseWindowDef::RoleQuickView && view->isShownInView(target.get()))
            view->addObject(made);
    return SmartPtr<Zy::BaseNode>(made.get());
}

// ---- the texture tool

Object3Command_Texture::Object3Command_Texture(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(3);
}

void Object3Command_Texture::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    auto root = activeViewRoot(state);
    if (!root) {
        accessibility = Zy::NotAvailable;
        return;
    }
    accessibility = Zy::Disabled;
    std::vector<SmartPtr<Zy::Object>> selected;
    {
        Zy::AllocMain lock(true, state->getModel());
        selected = state->copySelectedObjects();
    }
    if (selected.size() != 1)
        return;
    // Enabled when something below the object's display node draws.
    Z3::AllocPlova plova(activeViewer3d(state)->getOglViewer(), Z3::AllocPlova::ReadContext);
    auto node = root->lookupMatchToObject(selected.front().get());
    if (!node)
        return;
    struct Draws : Z3::_3Visitor {
        bool found = false;
        bool enter(Z3::_3Object &n, const Z3::Mat4d &) override
        {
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
    SmartPtr<Zy::Object> selected = state->copySelectedObjects().front();
    auto *view = Zy::classCast<CApp3dView>(state->getActiveViewer());
    if (!view || !view->lookupDisplayObject(selected.get()))
        return Command::execute(state);
    // Modeless: the framework keeps the dialog until it closes.
    SmartPtr<Z3::_3DlgTextureTool> dlg(new Z3::_3DlgTextureTool(view->getWindow()));
    dlg->setObject(selected.get());
    dlg->setViewer(view->sharedOglViewer());
    lock.release();
    dlg->showWindow(Zy::DlgBase::SW_SHOW);
    return SmartPtr<Zy::BaseNode>(selected.get());
}

} // namespace Commands
