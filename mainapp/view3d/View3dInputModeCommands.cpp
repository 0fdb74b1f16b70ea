/*
 * Decides when the 3-D input-mode commands can run and swaps the active viewer's input handler
 * when they do. The header's command templates forward to these functions: evaluate3d gives the
 * basic answer, which evaluateObjectMode narrows and evaluateMeasureObjects adapts to other
 * viewers. Both execute functions drop the temporary mode, clear the remaining modes for a
 * permanent command, then make a handler and push it if it supports the viewer. The model lock
 * covers finding the viewer but is released around the pops and the push.
 */
#include "view3d/View3dInputModeCommands.h"

#include "frame/AppTreeView.h"
#include "view3d/Camera3dCommands.h"

#include <zy3d/OglViewer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MeasureObjectHandler.h>

namespace Commands {

namespace InputMode {

// The overview map passes this test; the commands that use it have already had that view disabled
// by evaluate3d.
bool viewerOutsideQuickViewAndTree(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    return v && v->getViewerRole() != Zy::BaseWindowDef::RoleQuickView &&
           v->getViewerRole() != Zy::BaseWindowDef::RoleWorkspaceTree;
}

int octreeViewOfCurrentModel(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    auto *v3 = dynamic_cast<Zy::Base3dViewer *>(v);
    if (!v3 || !Commands::isNavigableView(v) || !v3->getOglViewer()->getRenderPtsByOctreeFlg())
        return Zy::Disabled;
    Zy::Models *models = Zy::Models::instance();
    // Compares identity, not content. The test for a null model keeps two null pointers from
    // counting as a match.
    return models && state->getModel() && models->context(-1).get() == state->getModel() ? Zy::Enabled : Zy::Disabled;
}

Zy::Evaluation evaluate3d(Zy::Command *command, Zy::StateContext *state, int modeId)
{
    Zy::Evaluation e;
    // The qualified call skips the virtual override. A plain evaluate() would come back here
    // through the command's own override and never end.
    command->Zy::Command::evaluate(state, e.accessibility, e.switchability);
    if (e.accessibility == Zy::NotAvailable)
        return e;
    Zy::AllocMain lock(true);
    auto *view = dynamic_cast<CApp3dView *>(activeViewer(state));
    if (!view) {
        e.accessibility = Zy::Disabled;
        return e;
    }
    if (view->getViewerRole() == Zy::BaseWindowDef::RoleOverviewMap)
        return {Zy::Disabled, Zy::RadioOff};
    // Replaces the framework's answer, so a command it reported as disabled is enabled on a 3-D
    // view; only NotAvailable is kept, above.
    e.accessibility = Zy::Enabled;
    e.switchability = isTopMode(view, modeId) ? Zy::RadioOn : Zy::RadioOff;
    return e;
}

Zy::Evaluation evaluateObjectMode(Zy::StateContext *state, Zy::Evaluation base)
{
    // This step can only take access away; it never enables what the base refused.
    if (base.accessibility != Zy::Enabled)
        return base;
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    const bool ok = v && v->getViewerRole() != Zy::BaseWindowDef::RoleQuickView &&
                    v->getViewerRole() != Zy::BaseWindowDef::RoleOverviewMap && state->getFirstSelectionObject();
    if (!ok)
        base.accessibility = Zy::Disabled;
    return base;
}

void execute3d(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create)
{
    if (!onUIThread(command, state))
        return;
    Zy::AllocMain lock(true);
    auto *view = dynamic_cast<CApp3dView *>(activeViewer(state));
    if (!view)
        return;
    HandlerPtr handler;
    {
        // The pops and the handler's making take the lock where they need it.
        Zy::ReleaseAllocMain released(lock);
        view->popTemporaryInputMode(true);
        // A permanent mode replaces what can be popped, while a temporary one goes on top: examine
        // pushed over flying leaves flying beneath it.
        if (!temporary)
            while (view->popInputMode()) {
            }
        handler = create(state);
    }
    // The old modes are already popped here, so without a handler the view keeps just what the
    // pops left.
    if (!handler)
        return;
    handler->setTemporary(temporary);
    Zy::EventTarget *target = eventTargetOf(view);
    if (target && handler->isViewerSupported(*target)) {
        lock.release();
        view->pushInputMode(handler);
    }
}

void describe3d(Zy::CommandInputDescription &d)
{
    // The base template's constructor calls this, so derived commands start from this description
    // and may add to it or replace it.
    d.addInputKind(39);
    d.disallowViewer({Zy::BaseWindowDef::Type2d, Zy::BaseWindowDef::RoleOverviewMap});
    d.disallowViewer({Zy::BaseWindowDef::Type2d, Zy::BaseWindowDef::RoleQuickView});
}

Zy::Evaluation evaluateMeasureObjects(Zy::StateContext *state, Zy::Evaluation e, int modeId)
{
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    if (!v)
        return e;
    const int type = v->getViewerType(), role = v->getViewerRole();
    // Only an unmarked answer gets a check mark; the radio mark that evaluate3d sets on a 3-D view
    // stays.
    if (e.switchability == Zy::NoMark && (type == Zy::BaseWindowDef::Type2d || type == Zy::BaseWindowDef::TypeTree ||
                                          type == Zy::BaseWindowDef::Type3d))
        e.switchability = isTopMode(v, modeId) ? Zy::CheckOn : Zy::CheckOff;
    if (e.accessibility != Zy::Enabled &&
        ((type == Zy::BaseWindowDef::TypeTree && role == Zy::BaseWindowDef::RoleWorkspaceTree) ||
         (type == Zy::BaseWindowDef::Type2d && role == Zy::BaseWindowDef::Role2dScan)))
        e.accessibility = Zy::Enabled;
    return e;
}

void executeMeasureObjectsOn(Zy::Command *, Zy::StateContext *state, bool temporary, int modeId)
{
    Zy::AllocMain lock(true);
    Zy::BaseViewer *viewer = activeViewer(state);
    const int type = viewer ? viewer->getViewerType() : Zy::BaseWindowDef::TypeNone;
    // Also ends the call when there is no active viewer, since the type is then TypeNone; the
    // viewer is not null below.
    if (type != Zy::BaseWindowDef::Type2d && type != Zy::BaseWindowDef::TypeTree)
        return;
    lock.release();
    viewer->popTemporaryInputMode(true);
    if (!temporary) {
        if (type == Zy::BaseWindowDef::TypeTree) {
            // The tree's pop answers true without a stack too: ask only
            // while there is a handler above the last.
            const std::shared_ptr<Zy::EventHandlerStack> stack = viewer->getEventHandlerStack();
            // Leaves the last handler in place: a stack of three is popped twice.
            while (stack && stack->size() > 1 && CAppTreeView::popActiveInputHandler()) {
            }
        }
        else
            while (viewer->popInputMode()) {
            }
    }
    HandlerPtr handler = std::make_shared<Zy::MeasureObjectHandler>(modeId, viewer);
    handler->setTemporary(temporary);
    Zy::EventTarget *target = eventTargetOf(viewer);
    if (target && handler->isViewerSupported(*target))
        viewer->pushInputMode(handler);
}

} // namespace InputMode

} // namespace Commands
