#pragma once
// The object a tree or view menu was opened on, for the object commands.
#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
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

// A command on the menu's object: enabled while `enabledFor` says so (asked
// under the model lock), run on the user-interface thread.
class MenuObjectCommand : public Zy::Command
{
public:
    MenuObjectCommand(const char16_t *name, const char *source)
        : Zy::Command(Zy::String(name), Zy::getResourceModule()), m_source(source)
    {
        m_input.addInputKind(1);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Zy::Command::evaluate(state, accessibility, switchability);
        if (accessibility != Zy::Enabled)
            return;
        Zy::AllocMain lock(true);
        accessibility = enabledFor(menuObject(state)) ? Zy::Enabled : Zy::Disabled;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        if (!Zy::MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, m_source, __LINE__);
        return run(state);
    }

protected:
    // Model lock held.
    virtual bool enabledFor(Zy::Object *obj) const = 0;
    // On the user-interface thread, no lock held.
    virtual Zy::SmartPtr<Zy::BaseNode> run(Zy::StateContext *state) = 0;
    // The menu's object as a T when the command applies to it, with `read`
    // called on it under the model lock (for what the run needs of it
    // afterwards); null otherwise.
    template <class T, class Read>
    Zy::SmartPtr<T> takeMenuObject(Zy::StateContext *state, Read read) const
    {
        Zy::AllocMain lock(true);
        Zy::SmartPtr<T> obj(Zy::classCast<T>(menuObject(state)));
        if (!obj || !enabledFor(obj.get()))
            return nullptr;
        read(*obj);
        return obj;
    }

private:
    const char *m_source;
};

} // namespace Commands
