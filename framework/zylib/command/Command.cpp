/*
 * Ties a command's lifetime to its registration with UIDispatcher and gives callers several ways
 * to run it against a state context. Evaluation and execution are separate steps:
 * evaluateAndExecute joins them, while runCommand and executeOnUIThread execute without asking
 * first. From another thread a command travels inside a CommandFunctor, whose work() goes through
 * runCommand, so a framework exception thrown there is caught and told.
 */
#include <zylib/command/Command.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(CommandFunctor, GenericFunctor, u"CommandFunctor")

CommandInterf::~CommandInterf() = default;

Command::Command(const String &name, Module *module) : m_name(name), m_module(module)
{
    // Only the Command part exists at this point, so a virtual call made during registration
    // reaches Command's own methods. getName() already answers correctly because m_name is set
    // before the body runs.
    UIDispatcher::the().registerCommand(this);
}

Command::~Command()
{
    UIDispatcher::the().unregisterCommand(this);
}

int Command::getID() const
{
    return UIDispatcher::the().getGlobalID(this);
}

UIDispatcher *Command::getDispatcher() const
{
    return &UIDispatcher::the();
}

void Command::evaluate(StateContext *, int &accessibility, int &switchability)
{
    accessibility = Enabled;
    switchability = NoMark;
}

SmartPtr<BaseNode> Command::execute(StateContext *)
{
    return nullptr;
}

Evaluation Command::evaluated(StateContext *state)
{
    Evaluation e;
    // e starts as NotAvailable, so an override that leaves its outputs alone counts as not
    // executable.
    evaluate(state, e.accessibility, e.switchability);
    return e;
}

bool Command::evaluateAndExecute(StateContext *state, SmartPtr<BaseNode> *result)
{
    // When the command is not enabled, result keeps its old value. A true answer only says that
    // execute() returned; its object may still be null.
    if (evaluated(state).accessibility != Enabled)
        return false;
    SmartPtr<BaseNode> r = execute(state);
    if (result)
        *result = r;
    return true;
}

SmartPtr<BaseNode> Command::executeOnUIThread(StateContext *state, const char *source, int line)
{
    if (MainThreadIdContainer::isMainThread())
        return execute(state);
    // The functor's reference keeps the state context alive until the queued call; the command
    // gets no such hold and must outlive it.
    SmartPtr<GenericFunctor> f(new CommandFunctor(this, state));
    getDelayedOperations().delayOperation(f, true, source, line);
    return nullptr;
}

int runCommand(CommandInterf &command, StateContext *state, SmartPtr<BaseNode> *result)
{
    const long long before = ExceptionManager::failuresToldHere();
    HandleExceptions scope(Models::instance()->theRoot(), true);
    scope.run([&] {
        SmartPtr<BaseNode> r = command.execute(state);
        if (result)
            *result = r;
    });
    // Closing comes before the count is read, so failures told as the scope ends are included: 3
    // before and 5 after answers 2.
    scope.close();
    return int(ExceptionManager::failuresToldHere() - before);
}

FunctionCommand::FunctionCommand(const String &name, Executor exec, Evaluator eval, Module *module)
    : Command(name, module), m_exec(std::move(exec)), m_eval(std::move(eval))
{
}

void FunctionCommand::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!m_eval) {
        Command::evaluate(state, accessibility, switchability);
        return;
    }
    const Evaluation e = m_eval(state);
    accessibility = e.accessibility;
    switchability = e.switchability;
}

SmartPtr<BaseNode> FunctionCommand::execute(StateContext *state)
{
    return m_exec ? m_exec(state) : SmartPtr<BaseNode>();
}

// ---- CommandFunctor

CommandFunctor::CommandFunctor() : GenericFunctor(false) {}

CommandFunctor::CommandFunctor(Command *command, StateContext *state)
    : GenericFunctor(false), m_command(command), m_state(state)
{
}

CommandFunctor::~CommandFunctor() = default;

StateContext *CommandFunctor::getStateContext() const
{
    // The cast holds because the constructor, which takes a StateContext, is the only place that
    // fills m_state.
    return static_cast<StateContext *>(m_state.get());
}

void CommandFunctor::work()
{
    if (m_command)
        runCommand(*m_command, getStateContext()); // the answer is dropped
}

// ---- CommandInputDescription

void CommandInputDescription::addInputKind(int kind)
{
    if (!hasInputKind(kind))
        m_kinds.push_back(kind);
}

bool CommandInputDescription::hasInputKind(int kind) const
{
    return std::find(m_kinds.begin(), m_kinds.end(), kind) != m_kinds.end();
}

bool CommandInputDescription::isViewerAllowed(int type, int role) const
{
    // With {3, 0} allowed and {3, 2} disallowed, type 3 role 1 passes, type 3 role 2 is refused by
    // the first test, and type 4 fails because the allowed list is not empty.
    auto matches = [&](const ViewerDescription &d) { return d.type == type && (d.role == 0 || d.role == role); };
    if (std::any_of(m_disallowed.begin(), m_disallowed.end(), matches))
        return false;
    return m_allowed.empty() || std::any_of(m_allowed.begin(), m_allowed.end(), matches);
}

} // namespace Zyv4m8p0i23502t0
