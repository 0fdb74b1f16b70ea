#pragma once
// Commands that open a new 3-D view of the whole workspace ("Plova:View3d",
// "Plova:Preview3d", "Plova:Tomograph3d", "Plova:Layout3d"). None builds a
// view: each forwards to the view-creation command named after it
// ("Plova:View3d" -> "View3d:Create") with the workspace's own state
// context reset first, so what is selected or active does not matter. The
// views of other kinds ("Plova:ViewWeb" and its siblings) reuse the same
// forwarding.
#include <zylib/command/Command.h>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

class PlovaCommand_View3d : public Zy::Command {
public:
    PlovaCommand_View3d(const Zy::String &name, Zy::Module *module) : Command(name, module) {}
    // The creation command "<text after the first ':'>:Create" (the whole
    // name when it has none); null when none is registered.
    Zy::Command *getCreateCommand() const;
    // The creation command's answer for the reset workspace state; (0, 0)
    // without one or without an open workspace.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    // The creation command's result, run with the reset workspace state
    // (a copy of the caller's without a workspace) under the model lock.
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    Zy::CommandInputDescription *getCommandInputDescription() override;
};

} // namespace Commands
