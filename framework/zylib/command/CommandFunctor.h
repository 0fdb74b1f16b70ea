#pragma once
// Carries a command to the user-interface thread: work() executes it with
// the kept state context and drops the answered object.
#include <zylib/exec/GenericFunctor.h>

namespace Zyv4m8p0i23502t0 {

class Command;
class StateContext;

class CommandFunctor : public GenericFunctor {
    ZYLIB_CLASS(CommandFunctor)
public:
    CommandFunctor();
    // The command is not referenced (commands live as long as the program);
    // the state context gets one reference.
    CommandFunctor(Command *command, StateContext *state);
    ~CommandFunctor() override;
    void work() override;
    Command *getCommand() const { return m_command; }
    StateContext *getStateContext() const;

private:
    Command *m_command = nullptr;
    SmartPtr<BaseNode> m_state;
};

} // namespace Zyv4m8p0i23502t0
