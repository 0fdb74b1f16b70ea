#include "UserInterfaceState.h"

#include "BaseViewer.h"

#include <zylib/command/StateContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>

namespace Zyv4m8p0i23502t0 {

SmartPtr<StateContext> userInterfaceState(const StateContext *shared)
{
    SmartPtr<StateContext> state(shared ? new StateContext(*shared) : new StateContext);
    SmartPtr<BaseNode> active(shared ? shared->getActiveViewer() : nullptr);
    SmartPtr<BaseNode> input(shared ? shared->getInputViewer() : nullptr);
    // A viewer whose window went is named no longer, even while it is still
    // the list's active one.
    if (BaseViewer *a = BaseViewer::getActiveViewer(); a && a->getWindow()) {
        BaseViewer *i = BaseViewer::getInputViewer();
        active = a;
        input = i && i->getWindow() ? i : a;
    }
    state->resetState();
    state->setViewers(active.get(), input.get());
    if (RootObject *root = state->getRoot())
        state->setSelectedObjects(root->getCurrentSelection().objects());
    state->setCallContext(StateContext::CallUI);
    return state;
}

} // namespace Zyv4m8p0i23502t0
