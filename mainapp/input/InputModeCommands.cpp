/*
 * Carries out the steps that the input mode command templates share, so each template adds only
 * its handler class, mode number and extra rule. Evaluation starts from the framework's answer,
 * tests the active viewer, and may then pass through a scan rule that can only take availability
 * away. Execution first makes sure it is on the user-interface thread, then clears handlers from
 * the viewer and pushes a new one. State is read under the model lock, while the handler stack is
 * changed after that lock is released.
 */
#include "input/InputModeCommands.h"

#include <zy3d/OglViewer.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/storage/PtSetObject.h>

namespace Commands {

using Zy::SmartPtr;

namespace InputMode {

Zy::BaseViewer *activeViewer(Zy::StateContext *state)
{
    return state ? Zy::classCast<Zy::BaseViewer>(state->getActiveViewer()) : nullptr;
}

Zy::EventTarget *eventTargetOf(Zy::BaseViewer *viewer)
{
    if (auto *v2 = dynamic_cast<Zy::Base2dViewer *>(viewer))
        return v2;
    if (auto *v3 = dynamic_cast<Zy::Base3dViewer *>(viewer))
        return v3->getOglViewer();
    // A viewer that takes its events itself (the workspace tree).
    return dynamic_cast<Zy::EventTarget *>(viewer);
}

bool isTopMode(Zy::BaseViewer *viewer, int modeId)
{
    return viewer && viewer->getTopInputMode() && viewer->getTopInputMode()->getId() == modeId;
}

bool onUIThread(Zy::Command *command, Zy::StateContext *state)
{
    // When the queued command runs again on the main thread, this test passes and execution goes
    // on.
    if (Zy::MainThreadIdContainer::isMainThread())
        return true;
    // The viewers belong to the user-interface thread: the command runs
    // there later.
    SmartPtr<Zy::GenericFunctor> f(new Zy::CommandFunctor(command, state));
    Zy::getDelayedOperations().delayOperation(f, true, "App3dView", __LINE__);
    return false;
}

Zy::Evaluation evaluateGeneral(Zy::Command *command, Zy::StateContext *state, int modeId,
                               const std::function<bool(Zy::BaseViewer *)> &supported)
{
    Zy::Evaluation e;
    // The qualified call skips the virtual override, which itself calls this function and would
    // otherwise recurse without end.
    command->Zy::Command::evaluate(state, e.accessibility, e.switchability);
    e.switchability = Zy::CheckOff;
    // Only NotAvailable is final here; the viewer test below replaces any other framework answer.
    if (e.accessibility == Zy::NotAvailable)
        return e;
    Zy::AllocMain lock(true);
    if (!state || !state->getModel())
        return {Zy::Disabled, Zy::CheckOff};
    Zy::BaseViewer *v = activeViewer(state);
    e.accessibility = supported(v) ? Zy::Enabled : Zy::Disabled;
    if (e.accessibility == Zy::Enabled && isTopMode(v, modeId))
        e.switchability = Zy::CheckOn;
    return e;
}

Zy::Evaluation evaluateScanBased(Zy::StateContext *state, Zy::Evaluation base)
{
    // Only accessibility changes from here on: Enabled with CheckOn over an unloaded scan becomes
    // Disabled, still CheckOn.
    if (base.accessibility != Zy::Enabled)
        return base;
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    auto *scan = v ? Zy::classCast<Zy::PtSetObject>(v->getObject()) : nullptr;
    if (!scan || !scan->isLoaded())
        base.accessibility = Zy::Disabled;
    return base;
}

void executeGeneral(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create)
{
    if (!onUIThread(command, state))
        return;
    Zy::AllocMain lock(true);
    Zy::BaseViewer *viewer = activeViewer(state);
    if (!viewer)
        return;
    lock.release();
    viewer->popTemporaryInputMode(true);
    // With a lasting mode A under a temporary T, a temporary command removes T and keeps A; a
    // lasting one goes on to pop A too.
    if (!temporary)
        while (viewer->popInputMode()) {
        }
    HandlerPtr handler = create(state);
    // The pops have already happened, so a null handler leaves the viewer without a new mode.
    if (!handler)
        return;
    handler->setTemporary(temporary);
    Zy::EventTarget *target = eventTargetOf(viewer);
    if (target && handler->isViewerSupported(*target))
        viewer->pushInputMode(handler);
}

Zy::Evaluation evaluateDocumentation(Zy::StateContext *state, Zy::Evaluation e)
{
    if (e.accessibility != Zy::Enabled)
        return e;
    Zy::AllocMain lock(true);
    Zy::BaseViewer *v = activeViewer(state);
    // Unlike the scan-based rule, a missing viewer or one of another type or role keeps its
    // answer.
    if (v && v->getViewerType() == Zy::BaseWindowDef::Type3d &&
        v->getViewerRole() == Zy::BaseWindowDef::RoleQuickView) {
        auto *scan = Zy::classCast<Zy::PtSetObject>(v->getObject());
        if (!scan || !scan->isLoaded())
            e.accessibility = Zy::Disabled;
    }
    return e;
}

void describeGeneral(Zy::CommandInputDescription &d)
{
    d.addInputKind(36);
    d.addInputKind(44);
}

} // namespace InputMode

} // namespace Commands
