#pragma once
// The commands of the correspondence view, made once at program start.
#include <zylib/command/Command.h>

namespace Commands {

// "CorrespondenceView:Create": opens a correspondence view on the selected
// registration folder. Enabled as "View3d:Create" is, and then only for a
// registration folder (0 for anything else). The view is always opened
// from the user-interface queue, also when the command runs there.
class CreateCommand_CorrespondenceView : public Zyv4m8p0i23502t0::Command {
public:
    using Command::Command;
    void evaluate(Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> execute(Zyv4m8p0i23502t0::StateContext *state) override;
};

} // namespace Commands
