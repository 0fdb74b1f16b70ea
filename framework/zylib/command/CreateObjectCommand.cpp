/*
 * Creates an object of a given class below a parent, then selects it and marks its model context
 * as modified. Evaluation and creation both ask parentFor(), so an override of it moves the two
 * together. Execution moves to the user-interface thread first and takes the model lock only
 * there; createObject() relies on that lock being held.
 */
#include "CreateObjectCommand.h"

#include <zybase/ZyClass.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>

namespace Zyv4m8p0i23502t0 {

// cls is dereferenced for the name before anything else is set up, so it must not be null.
CreateObjectCommand::CreateObjectCommand(const ZyClass *cls, Module *module)
    : CreateObjectCommand(cls->getName() + String(u":Create"), cls, module)
{
}

CreateObjectCommand::CreateObjectCommand(const String &name, const ZyClass *cls, Module *module)
    : Command(name, module), m_class(cls)
{
    m_input.addInputKind(1);
}

void CreateObjectCommand::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility != Enabled)
        return;
    AllocMain lock(true);
    // The lock above covers this call because parentFor() may be overridden to look further into
    // the model.
    accessibility = state && parentFor(state) ? Enabled : Disabled;
}

SmartPtr<BaseNode> CreateObjectCommand::execute(StateContext *state)
{
    // The queued functor calls execute() again on the main thread, where this test fails and the
    // work is done. The caller gets null at once, which here does not mean failure.
    if (!MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, "CreateObjectCommand", __LINE__);
    AllocMain lock(true);
    SmartPtr<Object> obj = state ? createObject(state) : nullptr;
    if (!obj)
        return Command::execute(state);
    // Clearing first leaves the new object as the only selected one; an object without a root
    // skips this step.
    if (RootObject *root = obj->getRootObject()) {
        root->getCurrentSelection().removeAll();
        root->getCurrentSelection().add(obj.get());
    }
    if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj.get()))
        ctx->setModified();
    return obj;
}

SmartPtr<Object> CreateObjectCommand::createObject(StateContext *state)
{
    Object *parent = parentFor(state);
    // Without a parent nothing is created. If the class yields something other than an Object, the
    // cast gives null, made releases the instance, and the parent stays untouched.
    SmartPtr<BaseNode> made(parent ? m_class->create() : nullptr);
    SmartPtr<Object> obj(dynamic_cast<Object *>(made.get()));
    if (!obj)
        return nullptr;
    parent->addChild(obj.get(), Object::NotifyParent);
    obj->setName(obj->getAutomaticName());
    setAutomaticName(*obj, true);
    return obj;
}

Object *CreateObjectCommand::parentFor(StateContext *state) const
{
    return state ? state->getRoot() : nullptr;
}

} // namespace Zyv4m8p0i23502t0
