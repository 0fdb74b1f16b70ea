#pragma once
// A command that shows or hides a pane: the dock widget or toolbar whose
// control id (CommandActions::setControlId) is the command's global id. It
// is enabled while the pane exists and carries a check mark while the pane
// is visible.
#include <zylib/command/Command.h>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class PaneCommand : public Command {
public:
    explicit PaneCommand(const String &name, Module *module = nullptr);

    // The pane of the command's id among the top-level windows, or null.
    virtual QWidget *getPane() const;
    static QWidget *findPane(int controlId);

    // (2, check on/off) with a pane, (1, check off) without.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    // Toggles the pane (on the user-interface thread; queued from others).
    SmartPtr<BaseNode> execute(StateContext *state) override;
};

} // namespace Zyv4m8p0i23502t0
