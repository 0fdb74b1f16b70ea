#pragma once
// The object a tree or view menu was opened on, for the object commands.
#include <zylib/command/StateContext.h>
#include <zylib/model/Object.h>

namespace Commands {

// The first context object, else the one selected object.
inline Zy::Object *menuObject(Zy::StateContext *state)
{
    if (!state)
        return nullptr;
    if (!state->getContextObjects().empty())
        return state->getContextObjects().front().get();
    return state->countObjects() == 1 ? state->getFirstSelectionObject() : nullptr;
}

} // namespace Commands
