#pragma once
// "<class>:Create": makes a new workspace object of one class under the
// workspace (or the parent a derived command picks), names it after its
// class, makes it the selection and marks the workspace modified. Derived
// commands give the new object its first values in createObject.
//
// User-interface thread; from another thread the execution is queued.
#include <zylib/command/Command.h>
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class ZyClass;

class CreateObjectCommand : public Command {
public:
    CreateObjectCommand(const ZyClass *cls, Module *module);
    const ZyClass *objectClass() const { return m_class; }

    // Enabled when the state names a workspace and the class can be made.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    // The new object, or null (no workspace, a class that cannot be made).
    SmartPtr<BaseNode> execute(StateContext *state) override;

protected:
    // A command of another name for the class ("Point3d:Create" makes
    // reference points).
    CreateObjectCommand(const String &name, const ZyClass *cls, Module *module);
    // A new object of the class under parentFor(state) (model lock held);
    // null when the class cannot be made or there is no parent.
    virtual SmartPtr<Object> createObject(StateContext *state);
    // Where new objects go: the workspace root.
    virtual Object *parentFor(StateContext *state) const;

private:
    const ZyClass *m_class;
};

} // namespace Zyv4m8p0i23502t0
