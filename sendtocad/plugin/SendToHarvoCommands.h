#pragma once
// The plug-in's commands (bound to ids by its COMMANDS.XML): show the
// toolbar, connect to CAD, start a pick mode for 2-D or 3-D points, open the
// help page.
#include <zylib/command/Command.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class SendToHarvoAppInterf;

namespace Commands {

// The input kind the transfer commands add: they take picks in a view.
inline constexpr int kPickInputKind = 44;

class SendToHarvoCommand : public Command {
public:
    using Command::Command;
    // Enabled while the plug-in's application interface exists.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;

protected:
    // Runs `work` on the user-interface thread under the model lock (queued
    // from any other thread: null then); without the application interface
    // the base command's execute.
    SmartPtr<BaseNode> executeWithApp(StateContext *state,
                                      const std::function<SmartPtr<BaseNode>(SendToHarvoAppInterf &)> &work);
};

struct SendToHarvoCommand_Connect : SendToHarvoCommand {
    SendToHarvoCommand_Connect();
    // Runs on the user-interface thread; queued from any other.
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

// The two transfer commands: enabled when connected, checked while their
// own pick mode is on top of the model's handler stack.
struct SendToHarvoCommand_Transfer : SendToHarvoCommand {
    SendToHarvoCommand_Transfer(const String &name, bool threeD);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
    bool m_threeD;
};

struct SendToHarvoCommand_Transfer2d : SendToHarvoCommand_Transfer {
    SendToHarvoCommand_Transfer2d();
};

struct SendToHarvoCommand_Transfer3d : SendToHarvoCommand_Transfer {
    SendToHarvoCommand_Transfer3d();
};

// Enabled when the help page beside the module can be read.
struct SendToHarvoCommand_Help : SendToHarvoCommand {
    SendToHarvoCommand_Help();
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
