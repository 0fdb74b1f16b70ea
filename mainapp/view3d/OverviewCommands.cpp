#include "view3d/OverviewCommands.h"

#include <document/AppServices.h>
#include "view3d/AppOverView.h"
#include "view3d/Camera3dCommands.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/Overview.h>
#include <zy3d/_3Object.h>
#include <zy3d/_3Root.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>

namespace Commands {

using Zy::SmartPtr;

namespace {

const Zy::String kAttachGrid(u"Grid3d:AttachToCamera");

Zy::ModelContext *modelOf(Zy::StateContext *state)
{
    return state ? state->getModel() : nullptr;
}

// The active viewer read under the model lock, which is then given up: the
// overview's operations take render locks, which come first.
template <class T>
T *activeAs(Zy::StateContext *state)
{
    if (!state)
        return nullptr;
    Zy::AllocMain lock(true, modelOf(state));
    return dynamic_cast<T *>(state->getActiveViewer());
}

SmartPtr<Zy::BaseNode> shownObject(CApp3dView *view)
{
    Zy::AllocMain lock(true);
    return SmartPtr<Zy::BaseNode>(view ? view->getObject() : nullptr);
}

} // namespace

CAppOverView *activeOverview(Zy::StateContext *state)
{
    return activeAs<CAppOverView>(state);
}

// ---- OverView:CreateOverView

CreateCommand_OverView::CreateCommand_OverView(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.disallowViewer({9, 0});
}

void CreateCommand_OverView::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    accessibility = Zy::NotAvailable;
    switchability = Zy::NoMark;
    auto *view = activeAs<CApp3dView>(state);
    if (view && !dynamic_cast<CAppOverView *>(view))
        accessibility = Zy::Enabled;
}

SmartPtr<Zy::BaseNode> CreateCommand_OverView::execute(Zy::StateContext *state)
{
    auto *view = activeAs<CApp3dView>(state);
    Zy::Models *models = Zy::Models::instance();
    if (view && models && models->getAppInterface())
        if (auto *overview = dynamic_cast<CAppOverView *>(appServices().createOverviewMap(view)))
            return shownObject(overview);
    return Command::execute(state);
}

// ---- Overview:SetNavigationMode and Overview:SetCamDirMode

OverViewCommand_SetNavigationMode::OverViewCommand_SetNavigationMode(const Zy::String &name, Zy::Module *module,
                                                                     int mode)
    : Command(name, module), m_value(mode)
{
    m_input.addInputKind(40);
}

void OverViewCommand_SetNavigationMode::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    switchability = Zy::NoMark;
    accessibility = activeOverview(state) ? Zy::Enabled : Zy::NotAvailable;
}

SmartPtr<Zy::BaseNode> OverViewCommand_SetNavigationMode::execute(Zy::StateContext *state)
{
    if (!Zy::MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, "AppOverView", 576);
    CAppOverView *overview = activeOverview(state);
    if (!overview)
        return nullptr;
    overview->setNavigationMode(m_value);
    return shownObject(overview);
}

SmartPtr<Zy::BaseNode> OverviewCommand_SetCamDirMode::execute(Zy::StateContext *state)
{
    // Cameras and windows are the user-interface thread's.
    if (!Zy::MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, "AppOverView", __LINE__);
    CAppOverView *overview = activeOverview(state);
    if (!overview)
        return nullptr;
    overview->setCameraDirectionMode(m_value);
    return shownObject(overview);
}

// ---- Overview:ShowGrid and Overview:HideGrid

OverviewCommand_SwitchGrid::OverviewCommand_SwitchGrid(const Zy::String &name, Zy::Module *module, bool show)
    : Command(name, module), m_show(show)
{
    m_input.addInputKind(40);
    m_input.allowViewer({9, 0});
}

void OverviewCommand_SwitchGrid::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    CAppOverView *overview = activeOverview(state);
    Z3::OglViewer *ogl = overview ? overview->getOglViewer() : nullptr;
    const bool ready = ogl && ogl->getRoot() && getDispatcher() && getDispatcher()->getCommand(kAttachGrid);
    accessibility = ready ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> OverviewCommand_SwitchGrid::execute(Zy::StateContext *state)
{
    CAppOverView *overview = activeOverview(state);
    Z3::OglViewer *ogl = overview ? overview->getOglViewer() : nullptr;
    if (!ogl)
        return nullptr;
    SmartPtr<Zy::BaseNode> result;
    {
        // The viewer's lock first, the model lock inside it. The grid is a
        // node of the graph: the lock is taken for writing.
        Z3::AllocPlova plova(ogl, Z3::AllocPlova::WriteContext);
        Zy::AllocMain lock(true, modelOf(state));
        Z3::_3Grid::setDefaultInstanceVisible(*ogl->getRoot(), m_show);
        Zy::Command *attach = getDispatcher() ? getDispatcher()->getCommand(kAttachGrid) : nullptr;
        lock.release();
        if (m_show && attach && attach->evaluated(state).accessibility == Zy::Enabled)
            result = attach->execute(state);
    }
    overview->syncOverlays();
    ogl->update(true);
    return result;
}

// ---- Overview:ViewAll

OverviewCommand_ViewAll::OverviewCommand_ViewAll(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    m_input.addInputKind(40);
    m_input.allowViewer({8, 9});
}

void OverviewCommand_ViewAll::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    switchability = Zy::NoMark;
    accessibility = Zy::NotAvailable;
    CAppOverView *overview = activeOverview(state);
    if (!overview)
        return;
    Z3::OglViewer *ogl = overview->getOglViewer();
    const bool camera = ogl && ogl->getRoot() && ogl->getRoot()->getCamera();
    accessibility = camera && overview->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap ? Zy::Enabled
                                                                                               : Zy::NotAvailable;
}

SmartPtr<Zy::BaseNode> OverviewCommand_ViewAll::execute(Zy::StateContext *state)
{
    CameraTarget t;
    {
        Zy::AllocMain lock(true, modelOf(state));
        t = cameraTarget(state);
    }
    if (!t.camera || !t.ogl)
        return Command::execute(state);
    {
        Z3::CameraAnimation animation(t.ogl);
        Z3::AllocPlova lock(t.ogl, Z3::AllocPlova::WriteContext);
        Z3::PlovaBoundingBoxVisitor box;
        t.root->traverseVisitor(box, 2);
        if (box.getBBox().isValid())
            t.camera->fitToBox(box.getBBox());
    }
    t.ogl->update(true);
    return SmartPtr<Zy::BaseNode>(new CameraResult(t.camera));
}

// ---- Grid3d:AttachToCamera

Grid3dCommand_AttachToCamera::Grid3dCommand_AttachToCamera(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(40);
}

void Grid3dCommand_AttachToCamera::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    accessibility = Zy::Disabled;
    switchability = Zy::NoMark;
    auto *view = activeAs<Zy::Base3dViewer>(state);
    Z3::OglViewer *ogl = view ? view->getOglViewer() : nullptr;
    if (!ogl)
        return;
    Z3::AllocPlova lock(ogl, Z3::AllocPlova::ReadContext);
    auto grid = Z3::_3Grid::getDefaultInstance(*ogl->getRoot(), false);
    if (grid && grid->isVisible()) {
        accessibility = Zy::Enabled;
        switchability = grid->isAttachedToCamera() ? Zy::CheckOn : Zy::CheckOff;
    }
}

SmartPtr<Zy::BaseNode> Grid3dCommand_AttachToCamera::execute(Zy::StateContext *state)
{
    auto *view = activeAs<Zy::Base3dViewer>(state);
    Z3::OglViewer *ogl = view ? view->getOglViewer() : nullptr;
    if (!ogl)
        return nullptr;
    {
        Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
        auto root = ogl->getRoot();
        if (auto grid = Z3::_3Grid::getDefaultInstance(*root, false))
            grid->attachToCamera(root->getCamera());
    }
    ogl->update(true);
    return nullptr;
}

} // namespace Commands
