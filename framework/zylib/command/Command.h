#pragma once
// Commands: named objects (group, colon, action, optional "#" variant, as in
// "View2d:SelectionMode#Unite"), created once at start-up, that evaluate
// themselves against a state context and execute against it. Menus,
// toolbars and accelerators reach them through the ids that COMMANDS.XML
// binds to their names (UIDispatcher).
#include <zybase/BaseNode.h>
#include <zybase/Module.h>
#include <zybase/String.h>
#include <zylib/command/CommandInputDescription.h>

namespace Zyv4m8p0i23502t0 {

class StateContext;
class UIDispatcher;

// Accessibility: only Enabled commands are executed.
enum Accessibility { NotAvailable = 0, Disabled = 1, Enabled = 2 };
// Switchability: the check or radio mark of menu items and buttons.
enum Switchability { NoMark = 0, CheckOn = 1, CheckOff = 2, RadioOn = 3, RadioOff = 4 };

struct Evaluation {
    int accessibility = NotAvailable;
    int switchability = NoMark;
};

class CommandInterf {
public:
    virtual ~CommandInterf();
    virtual String getName() const = 0;
    // Sets accessibility (0, 1, 2) and switchability (0..4).
    virtual void evaluate(StateContext *state, int &accessibility, int &switchability) = 0;
    // Runs the command; the answered object (may be null) is the caller's.
    virtual SmartPtr<BaseNode> execute(StateContext *state) = 0;
};

class Command : public CommandInterf {
public:
    // Registers the command with the dispatcher under its name. `module` is
    // the deliverable's resource module (texts, COMMANDS.XML).
    explicit Command(const String &name, Module *module = nullptr);
    ~Command() override;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    String getName() const override { return m_name; }
    Module *getModule() const { return m_module; }
    // The global id bound to the name, -1 when none.
    int getID() const;
    virtual CommandInputDescription *getCommandInputDescription() { return &m_input; }
    UIDispatcher *getDispatcher() const;

    // Default: enabled, no mark.
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    // Default: nothing, null.
    SmartPtr<BaseNode> execute(StateContext *state) override;

    Evaluation evaluated(StateContext *state);
    // Evaluates and executes when enabled; false when not executed.
    bool evaluateAndExecute(StateContext *state, SmartPtr<BaseNode> *result = nullptr);
    // Executes on the user-interface thread: directly there; from another
    // thread it is queued as a CommandFunctor (logged under `source`) and
    // the answer is null.
    SmartPtr<BaseNode> executeOnUIThread(StateContext *state, const char *source = "Command", int line = 0);

protected:
    CommandInputDescription m_input;

private:
    String m_name;
    Module *m_module;
};

// Runs `command` against `state` as one command (a user's choice, a queued
// command, an automation client's call), on the calling thread: a framework
// exception it throws is caught, and when it ends what it reported is told
// (HandleExceptions on the current workspace root). Answers how many failures
// were told while it ran, also those it told itself (0: it did not fail).
// Evaluating it first is the caller's part.
int runCommand(CommandInterf &command, StateContext *state, SmartPtr<BaseNode> *result = nullptr);

// A command that does what a function says (tests, small commands).
class FunctionCommand : public Command {
public:
    using Evaluator = std::function<Evaluation(StateContext *)>;
    using Executor = std::function<SmartPtr<BaseNode>(StateContext *)>;
    FunctionCommand(const String &name, Executor exec, Evaluator eval = nullptr, Module *module = nullptr);
    void evaluate(StateContext *state, int &accessibility, int &switchability) override;
    SmartPtr<BaseNode> execute(StateContext *state) override;

private:
    Executor m_exec;
    Evaluator m_eval;
};

} // namespace Zyv4m8p0i23502t0
