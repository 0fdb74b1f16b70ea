/*
 * Exercises commands end to end against live process-wide singletons: a command object becomes
 * reachable by name, XML bindings tie numeric ids to that name, and the dispatcher resolves either
 * to the same object. The command is then evaluated against a StateContext, which carries the
 * model and selection, and executed, directly or through a queued CommandFunctor when called off
 * the main thread. Dispatcher bindings, registered models and the exception reporter outlive a
 * single test, so the tests that set them undo them before finishing. Expected ids and counts
 * follow from the small XML and header texts embedded here.
 */
#include "../../exec/tests/Pump.h"

#include <zylib/command/CommandFunctor.h>
#include <zylib/command/MenuResource.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>

#include <zybase/Log.h>

#include <gtest/gtest.h>
#include <zytest/LogLines.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;
using namespace std::chrono_literals;

namespace {

// Enabled when something is selected; checked while `on` is set.
class ToggleCommand : public Command {
public:
    explicit ToggleCommand(const String &name) : Command(name) {}
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnUi{false};
    bool on = false;
    // A null state counts as an empty selection, so the command reads as Disabled instead of
    // dereferencing it.
    void evaluate(StateContext *state, int &acc, int &sw) override
    {
        acc = state && state->countObjects() > 0 ? Enabled : Disabled;
        sw = on ? CheckOn : CheckOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        // Off the main thread the call returns before touching any member, so the plain bool `on`
        // is changed by the main thread alone. The queued functor later calls execute again, and
        // that second pass gets beyond this check.
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ToggleCommand", __LINE__);
        ranOnUi = true;
        on = !on;
        ++runs;
        return SmartPtr<BaseNode>(state ? state->getFirstSelectionObject() : nullptr);
    }
};

// Five entries, of which four bind: ID_TEST_TOGGLE is 45000 through the header, 45001 is written
// out, 0xAFCA is 45002, and id_test_casemix finds 45003 despite its case. ID_NOT_IN_HEADER has no
// number in the symbol table below, so loading returns 4.
const char *kCommandsXml = R"(<?xml version="1.0" encoding="utf-8"?>
<commands priority="100">
  <symbols href="resource.h"/>
  <command id="ID_TEST_TOGGLE" object="Test:Toggle"/>
  <command id="45001" object="Test:Numeric"/>
  <command id="0xAFCA" object="Test:Hex"/>
  <command id="ID_NOT_IN_HEADER" object="Test:Undefined"/>
  <command id="id_test_casemix" object="Test:CaseMix"/>
</commands>)";

// Four defines yield three symbols: plain, parenthesised and hexadecimal values are read, also
// with a trailing comment, while a value that is itself another symbol is not counted.
const char *kResourceH = R"(// symbols
#define ID_TEST_TOGGLE 45000
#define ID_TEST_CaseMix  (45003)
#define NOT_A_NUMBER ID_TEST_TOGGLE
#define ID_TEST_HEX_SAME 0xAFCA // a comment
)";

TEST(ZyLibCommand, RoundTripByIdAndFromWorkerThread)
{
    // Constructing the command makes its name known to the dispatcher; loading the bindings
    // afterwards adds the id, which getID then reports.
    ToggleCommand toggle(u"Test:Toggle");
    Module module(QStringLiteral("TestCommands"), QString());
    auto &d = UIDispatcher::the();
    SymbolTable symbols;
    EXPECT_EQ(symbols.parseHeaderText(kResourceH), 3);
    String error;
    EXPECT_EQ(d.loadBindings(kCommandsXml, symbols, &module, &error), 4) << error;

    // Found by name and by its COMMANDS.XML id.
    EXPECT_EQ(d.getCommand(u"Test:Toggle"), &toggle);
    Command *byId = d.getCommand(45000);
    ASSERT_EQ(byId, &toggle);
    EXPECT_EQ(toggle.getID(), 45000);
    EXPECT_EQ(d.getLocalID(45000), 45000);
    EXPECT_EQ(d.getCommand(&module, 45000), &toggle);

    // Evaluated against a state context, then executed.
    const int id = Models::instance()->newContext(u"cmd", true, true);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    StateContext *state = ctx->getStateContext();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->getModel(), ctx.get());
    EXPECT_EQ(byId->evaluated(state).accessibility, Disabled);
    // Nothing is selected yet, so the command is Disabled and must not run. The run count of 1
    // checked further down relies on this call leaving it at 0.
    EXPECT_FALSE(toggle.evaluateAndExecute(state));
    SmartPtr<Object> obj(new Object);
    ctx->getRoot()->addChild(obj.get());
    // Selecting one object flips the evaluation to Enabled, and execute hands that same object
    // back as its result.
    state->setSelectedObjects({obj});
    const Evaluation e = byId->evaluated(state);
    EXPECT_EQ(e.accessibility, Enabled);
    EXPECT_EQ(e.switchability, CheckOff);
    SmartPtr<BaseNode> result;
    EXPECT_TRUE(toggle.evaluateAndExecute(state, &result));
    EXPECT_EQ(result.get(), obj.get());
    EXPECT_EQ(toggle.evaluated(state).switchability, CheckOn);

    // From a worker thread it arrives on the user-interface thread as a
    // CommandFunctor (and the worker gets no object).
    QStringList lines;
    {
        zytest::LogLines log(QStringLiteral("ToggleCommand"));
        // The copy lives on the heap under a reference count, so the queued functor can hold on to
        // it after the worker has ended.
        SmartPtr<StateContext> copy(new StateContext(*state));
        std::atomic<bool> workerGotNull{false};
        std::thread worker([&] { workerGotNull = !byId->execute(copy.get()); });
        // The main thread blocks here without pumping its queue, so the handover must not wait for
        // the command to finish or both threads would hang. It also makes the count of 1 below
        // dependable: the second run cannot start before pumpUntil.
        worker.join();
        EXPECT_TRUE(workerGotNull.load());
        EXPECT_EQ(toggle.runs.load(), 1);
        EXPECT_GE(copy->refCount(), 2); // the queued functor keeps the state context
        ASSERT_TRUE(pumpUntil([&] { return toggle.runs.load() == 2; }, 10s));
        EXPECT_TRUE(toggle.ranOnUi.load());
        lines = log.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Adding Functor ")));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" to UI queue.")));
        // Back to one reference once the functor has run and been released, so the queue does not
        // leak the state.
        EXPECT_EQ(copy->refCount(), 1);
    }
    Models::instance()->rmContext(id);
    // The bindings belong to the module, not to the command: the id stops resolving although
    // `toggle` still exists. Left in place, they would occupy 45000 to 45003 for later tests that
    // expect those numbers.
    d.removeBindings(&module);
    EXPECT_EQ(d.getCommand(45000), nullptr);
}

TEST(ZyLibCommand, CommandFunctorRunsTheCommandWithItsState)
{
    ToggleCommand toggle(u"Test:Functor");
    SmartPtr<StateContext> state(new StateContext);
    state->setSelectedObjects({SmartPtr<Object>(new Object)});
    SmartPtr<CommandFunctor> f(new CommandFunctor(&toggle, state.get()));
    EXPECT_EQ(state->refCount(), 2);
    EXPECT_FALSE(f->getFlag());
    // Running on the main thread executes the command at once, so the count is 1 without any
    // pumping.
    f->run();
    EXPECT_EQ(toggle.runs.load(), 1);
    EXPECT_TRUE(f->isKindOf(GenericFunctor::Class()));
    // Dropping the functor gives back the reference it took on construction, 2 down to 1.
    f = nullptr;
    EXPECT_EQ(state->refCount(), 1);
    CommandFunctor empty(nullptr, nullptr);
    empty.work(); // no command, no state: nothing happens
}

TEST(ZyLibCommand, StateContextOutlivingItsModelForgetsIt)
{
    const int id = Models::instance()->newContext(u"gone", true, true);
    SmartPtr<StateContext> state;
    {
        // This strong reference has to end with the block. Otherwise the model would survive
        // rmContext and the state would still have something to point to.
        SmartPtr<ModelContext> ctx = Models::instance()->context(id);
        state = ctx->getStateContext();
        ASSERT_EQ(state->getModel(), ctx.get());
    }
    EXPECT_TRUE(Models::instance()->rmContext(id));
    EXPECT_EQ(state->getModel(), nullptr);
    EXPECT_EQ(state->getRoot(), nullptr);
}

TEST(ZyLibUIDispatcher, BindingTable)
{
    FunctionCommand numeric(u"Test:Numeric", [](StateContext *) { return SmartPtr<BaseNode>(); });
    FunctionCommand hex(u"Test:Hex", [](StateContext *) { return SmartPtr<BaseNode>(); });
    FunctionCommand caseMix(u"Test:CaseMix", [](StateContext *) { return SmartPtr<BaseNode>(); });
    FunctionCommand plugin(u"Plugin:Other", [](StateContext *) { return SmartPtr<BaseNode>(); });
    Module program(QStringLiteral("TestProgram"), QString());
    Module plug(QStringLiteral("TestPlugin"), QString());
    auto &d = UIDispatcher::the();
    SymbolTable symbols;
    symbols.parseHeaderText(kResourceH);
    ASSERT_EQ(d.loadBindings(kCommandsXml, symbols, &program), 4);
    struct Case {
        int id;
        Command *cmd;
    } cases[] = {
        {45001, &numeric},
        {0xAFCA, &hex},
        {45003, &caseMix}, // symbol names ignore case
        {45004, nullptr},  // never bound
        {0, nullptr},
        {-1, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.getCommand(c.id), c.cmd) << c.id;

    // A plug-in binding an id the program uses gets another global id.
    const int global = d.bindId(45001, u"Plugin:Other", &plug);
    EXPECT_NE(global, 45001);
    EXPECT_GE(global, int(UIDispatcher::FirstCommandId));
    EXPECT_LE(global, int(UIDispatcher::LastCommandId));
    EXPECT_EQ(d.getCommand(global), &plugin);
    EXPECT_EQ(d.getLocalID(global), 45001);
    EXPECT_EQ(d.getCommand(&plug, 45001), &plugin);
    EXPECT_EQ(d.getCommand(45001), &numeric);

    // Malformed XML binds nothing and says where.
    String error;
    // The inner command element is not closed. The result is -1, distinct from a count of 0, and
    // the entry read before the error must not stay bound.
    EXPECT_EQ(d.loadBindings("<commands><command object=\"X\" id=\"45100\"></commands>", symbols, &plug, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(d.getCommand(45100), nullptr);

    EXPECT_TRUE(UIDispatcher::isBuildIn(57602));
    EXPECT_FALSE(UIDispatcher::isBuildIn(45001));
    d.removeBindings(&program);
    d.removeBindings(&plug);
}

// Identifiers a COMMANDS.XML binds but its header lacks get local numbers
// of their own from the top down (clear of the header's): the bindings load
// without a warning and the commands are reached through the identifiers'
// names, as menus and toolbars name them.
TEST(ZyLibUIDispatcher, IdentifiersTheHeaderLacksStayReachableByName)
{
    FunctionCommand undefined(u"Test:Undefined", [](StateContext *) { return SmartPtr<BaseNode>(); });
    FunctionCommand another(u"Test:Another", [](StateContext *) { return SmartPtr<BaseNode>(); });
    Module program(QStringLiteral("TestProgramUndefined"), QString());
    SymbolTable symbols;
    // ID_TOP occupies 65535, the highest number, so free numbers are handed out from 65534
    // downwards in document order.
    symbols.parseHeaderText("#define ID_TEST_TOGGLE 45000\n#define ID_TOP 65535\n");
    numberUndefinedIdentifiers(R"(<commands>
  <command id="ID_TEST_TOGGLE" object="Test:Toggle"/>
  <command id="ID_NOT_IN_HEADER" object="Test:Undefined"/>
  <command id="45020" object="Test:Numeric"/>
  <command id="ID_ALSO_MISSING" object="Test:Another"/>
  <command id="not an identifier" object="Test:Bad"/>
</commands>)", symbols);
    // The two missing names get 65534 and 65533. The last id contains spaces, so it is no
    // identifier, receives no number and lookup answers -1.
    struct Case {
        const char16_t *symbol;
        long value;
    } cases[] = {{u"ID_TEST_TOGGLE", 45000}, {u"ID_TOP", 65535}, {u"ID_NOT_IN_HEADER", 65534},
                 {u"ID_ALSO_MISSING", 65533}, {u"not an identifier", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(symbols.lookup(String(c.symbol)), c.value) << String(c.symbol).toQString().toStdString();

    // The log capture has to exist before loadBindings, or a warning issued while loading would be
    // missed.
    zytest::LogLines log(QStringLiteral("UIDispatcher"));
    auto &d = UIDispatcher::the();
    ASSERT_EQ(d.loadBindings(R"(<commands>
  <command id="ID_NOT_IN_HEADER" object="Test:Undefined"/>
  <command id="ID_ALSO_MISSING" object="Test:Another"/>
</commands>)", symbols, &program), 2);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("no id")).isEmpty()) << log.lines().join('\n').toStdString();
    const int global = d.getGlobalID(&program, int(symbols.lookup(String(u"ID_NOT_IN_HEADER"))));
    EXPECT_GE(global, int(UIDispatcher::FirstCommandId));
    EXPECT_LE(global, int(UIDispatcher::LastCommandId));
    EXPECT_EQ(d.getCommand(global), &undefined);
    EXPECT_EQ(d.getCommand(&program, int(symbols.lookup(String(u"ID_ALSO_MISSING")))), &another);
    d.removeBindings(&program);
}

TEST(ZyLibUIDispatcher, ByNameAndByActionAndClass)
{
    FunctionCommand objOpen(u"Object:Open", [](StateContext *) { return SmartPtr<BaseNode>(); });
    FunctionCommand rootOpen(u"RootObject:Open", [](StateContext *) { return SmartPtr<BaseNode>(); });
    auto &d = UIDispatcher::the();
    EXPECT_EQ(d.getCommand(u"object:open"), &objOpen); // any case when no exact match
    // The action is joined to the class name first, giving "RootObject:Open". Transform has no
    // command of its own for it, so the search moves up to its base class and finds "Object:Open".
    EXPECT_EQ(d.getCommand(u"Open", RootObject::Class()), &rootOpen);
    EXPECT_EQ(d.getCommand(u"Open", Transform::Class()), &objOpen);
    EXPECT_EQ(d.getCommand(u"Close", RootObject::Class()), nullptr);
    EXPECT_EQ(d.getCommand(String()), nullptr);
    {
        FunctionCommand temp(u"Test:Temp", nullptr);
        EXPECT_EQ(d.getCommand(u"Test:Temp"), &temp);
    }
    EXPECT_EQ(d.getCommand(u"Test:Temp"), nullptr); // gone with its object
    {
        // With two live commands of one name, the one constructed last answers.
        FunctionCommand first(u"Test:Twice", nullptr);
        FunctionCommand later(u"Test:Twice", nullptr);
        EXPECT_EQ(d.getCommand(u"Test:Twice"), &later);
    }
}

TEST(ZyLibCommandInput, ViewerRules)
{
    CommandInputDescription in;
    in.addInputKind(44);
    in.addInputKind(44);
    EXPECT_EQ(in.getInputKinds().size(), 1u);
    EXPECT_TRUE(in.isViewerAllowed(3, 1)); // no rules: every viewer
    // Pairs are type and role, and role 0 in a rule stands for every role of that type. So {8, 0}
    // admits 8/1, while the disallow rule for {8, 6} outweighs it. Once an allow rule exists,
    // unlisted viewers such as 3/0 are refused.
    in.allowViewer({2, 6});
    in.allowViewer({8, 0});
    in.disallowViewer({8, 6});
    struct {
        int type, role;
        bool allowed;
    } cases[] = {{2, 6, true}, {2, 9, false}, {8, 1, true}, {8, 6, false}, {3, 0, false}};
    for (auto &c : cases)
        EXPECT_EQ(in.isViewerAllowed(c.type, c.role), c.allowed) << c.type << "/" << c.role;
}

} // namespace

// A command's run tells what it reported when it ends, and answers how many
// failures that was: thrown, filed on the workspace root, told by the
// command itself, or noted on a workspace it opened; a Cancel is none.
TEST(ZyLibCommand, RunCommandTellsItsFailuresWhenItEndsAndCountsThem)
{
    ExceptionList told;
    // The reporter captures the local `told` by reference, so it must be reset before this test
    // returns.
    ExceptionManager::the().setReporter([&](const ExceptionList &l) { told.insert(told.end(), l.begin(), l.end()); });
    const int id = Models::instance()->newContext(u"run", true, true);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    ASSERT_TRUE(ctx && ctx->getRoot());
    // Keeps the original root alive while the last case replaces it in the context.
    SmartPtr<RootObject> first(ctx->getRoot());
    SmartPtr<RootObject> opened(new RootObject);
    using Run = std::function<void()>;
    const struct
    {
        // A failure counts once however it surfaces: the self-reporting case reaches the reporter
        // during the run and still totals 1. The last case swaps the root, so the exceptions of
        // the new root must be collected as well.
        const char *what;
        Run run;
        int failures;
        int toldDuringRun; // reports that reached the reporter before the run ended
    } cases[] = {
        {"nothing", [] {}, 0, 0},
        {"thrown", [] { SmartPtr<Exception>(new Exception(28))->raise(); }, 1, 0},
        {"filed on the root", [&] { first->addException(new Exception(66)); }, 1, 0},
        {"told by itself", [&] { first->addException(new Exception(66)); first->reportExceptions(); }, 1, 1},
        {"cancelled", [&] { first->addException(new Exception(RC_CANCELLED)); }, 0, 0},
        {"noted on the workspace it opened", [&] {
             opened->addException(new FileReadException(31, u"/x/deep.kvw"));
             ctx->setRoot(opened.get());
         }, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->setRoot(first.get());
        told.clear();
        std::size_t toldBefore = 0;
        FunctionCommand command(u"Test:Run", [&](StateContext *) {
            c.run();
            // Skipped when the run throws, which leaves the 0 that the "thrown" case expects.
            toldBefore = told.size();
            return SmartPtr<BaseNode>();
        });
        EXPECT_EQ(runCommand(command, ctx->getStateContext()), c.failures);
        EXPECT_EQ(int(toldBefore), c.toldDuringRun);
        EXPECT_EQ(int(told.size()), c.failures);
        // Reporting also empties both roots, so no exception carries over into the next case.
        EXPECT_EQ(first->getNumExceptions() + opened->getNumExceptions(), 0);
    }
    ExceptionManager::the().setReporter(nullptr);
    ctx = nullptr;
    Models::instance()->rmContext(id);
}
