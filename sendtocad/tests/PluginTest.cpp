// The plug-in object in-process: entry points, sink, commands with their
// evaluation, the toolbar and resources, commands executed off the
// user-interface thread.
#include "CadTestSupport.h"

#include <plugin/SendToHarvoCommands.h>
#include <plugin/SendToHarvoPlugin.h>

#include <zylib/command/CommandActions.h>
#include <zylib/command/PaneCommand.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/MessageBox.h>

#include <zybase/Log.h>
#include <zybase/Module.h>

#include <QAction>
#include <QToolBar>

#include <mutex>
#include <thread>

using namespace cadtest;

namespace {

// Ties the attached plug-in object to a block. A failing ASSERT_ returns from the test at once,
// and the destructor still detaches, so the next test starts from its own attach. Take app() anew
// from the scope rather than keeping it beyond the scope's end.
struct PluginScope {
    PluginScope() { Zy::CSendToHarvoPluginApp::attach(); }
    ~PluginScope() { Zy::CSendToHarvoPluginApp::detach(); }
    Zy::CSendToHarvoPluginApp *app() const { return Zy::CSendToHarvoPluginApp::instance(); }
};

// Looks a command up by its full name in the dispatcher, which is one object for the whole
// process, so it needs neither a module nor a local id.
Zy::Command *command(const char16_t *name)
{
    return Zy::UIDispatcher::the().getCommand(Zy::String(name));
}

Zy::Module *module()
{
    return Zy::Module::find(QStringLiteral("SendToHarvoPlugin"));
}

} // namespace

// Drives the two entry points in a fixed sequence on one plug-in object. Each call's expectation
// depends on the calls before it, since both the "already initialised" state and the held host
// carry over.
TEST(SendToHarvoPlugin, EntryPointsInitialiseOnceAndHandTheSinkToEveryHost)
{
    PluginScope plugin;
    Zy::CSendToHarvoPluginApp *app = plugin.app();
    ASSERT_TRUE(app);
    EXPECT_EQ(Zy::SendToHarvoAppInterf::the(), app);
    EXPECT_FALSE(app->isConnected());
    Zy::SmartPtr<Zy::Plugin> first(new Zy::Plugin(nullptr, 0));
    Zy::SmartPtr<Zy::Plugin> second(new Zy::Plugin(nullptr, 1));
    Zy::SmartPtr<Zy::Plugin> third(new Zy::Plugin(nullptr, 2));

    struct Row {
        const char *what;
        int result;
        // The host getHost() must answer after the call. It is tracked apart from the result
        // because the two differ: the repeated ZyInit answers -1 and yet the held host moves from
        // first to second.
        Zy::Plugin *heldAfter;
    } rows[] = {
        {"ZyInit without a host", -1, nullptr},
        {"ZyInit the first time", 1, first.get()},
        {"ZyInit again", -1, second.get()},
        {"DorvPostInit without a host", -1, second.get()},
        {"DorvPostInit", 1, third.get()},
    };
    // Entry i of got and held belongs to rows[i], so a new call needs its row at the same place
    // and both array sizes and the loop bound raised.
    int got[5];
    Zy::Plugin *held[5];
    got[0] = app->zyInit(nullptr, 0, nullptr);
    held[0] = app->getHost();
    // The call without a host must not use up the single initialisation: it answered -1, and this
    // one still answers 1.
    got[1] = app->zyInit(first.get(), 0, nullptr);
    held[1] = app->getHost();
    got[2] = app->zyInit(second.get(), 0, nullptr);
    held[2] = app->getHost();
    // A null host is refused without clearing the held one, so second is still expected here.
    got[3] = app->dorvPostInit(nullptr);
    held[3] = app->getHost();
    got[4] = app->dorvPostInit(third.get());
    held[4] = app->getHost();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i], rows[i].result) << rows[i].what;
        EXPECT_EQ(held[i], rows[i].heldAfter) << rows[i].what;
    }
    // Every host got the sink; the plug-in is known by its name.
    for (Zy::Plugin *host : {first.get(), second.get(), third.get()}) {
        // Compares pointers: all three hosts share the one sink object, including second, whose
        // ZyInit was answered with -1, and first, which is no longer the held host.
        EXPECT_EQ(host->getSink().get(), app->getSink());
        EXPECT_EQ(host->getName(), Zy::String(u"SendToHarvoPlugin"));
    }
    // The sink's class is known by name, under PluginSink, and is not made from it.
    Zy::ZyClass *cls = app->getSink()->getClassType();
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->isDerivedFrom(Zy::PluginSink::Class()));
    EXPECT_EQ(app->getSink()->routeCommand(40003, 0, nullptr, nullptr), 0);
}

TEST(SendToHarvoPlugin, ResourcesBindTheCommandsAndTheToolbarKeepsItsOrder)
{
    PluginScope plugin;
    Zy::Module *m = module();
    ASSERT_TRUE(m);
    // Ids 40000 to 40003 are also the local ids of the commands bound further down. Their strings
    // hold two texts split by a newline, and both parts are compared.
    struct Text {
        unsigned id;
        const char *text;
    } texts[] = {
        {1, "Linvora"},
        {2, "Linvora Plugin"},
        {3, "Dorv Linvora"},
        {4, "AutoCAD not found. Start AutoCAD before trying to connect."},
        {5, "AutoCAD has no valid SendToHarvo.arx installed."},
        {57344, "Linvora Plugin"},
        {40000, "Help on Linvora\nHelp on Linvora"},
        {40001, "Transfer 2D coordinates (e.g. PLINE)\nTransfer 2D coordinates"},
        {40002, "Transfer 3D coordinates (e.g. 3DPOLY)\nTransfer 3D coordinates"},
        {40003, "Connect to application in AutoCAD\nConnect to AutoCAD"},
    };
    // A missing string becomes an empty one, so it shows up as a mismatch with its id instead of
    // ending the test.
    for (const Text &t : texts)
        EXPECT_EQ(m->loadString(t.id).value_or(QString()), QString::fromUtf8(t.text)) << t.id;
    // Symbol names and numbers have to stay in step with the ids used elsewhere: 1002, for
    // instance, is the number the pick mode test builds its 2-D cursor from.
    struct Symbol {
        const char *name;
        long value;
    } symbols[] = {
        {"IDS_SENDTOHARVO_TOOLBAR_NAME", 1}, {"IDS_PLUGIN", 2}, {"IDS_SENDTOHARVO", 3},
        {"IDS_SENDTOHARVO_NO_AUTOCAD", 4}, {"IDS_SENDTOHARVO_NO_SENDTOHARVO", 5}, {"IDR_SENDTOHARVO_TOOLBAR", 1000},
        {"IDR_SENDTOHARVO_MENU", 1001}, {"IDC_SENDTOHARVO_2D", 1002}, {"IDC_SENDTOHARVO_3D", 1003},
        {"IDR_TOOLBARSENDTOHARVO", 1004}, {"ID_SENDTOHARVO_HELP_CONTENTS", 40000}, {"ID_SENDTOHARVO_2D", 40001},
        {"ID_SENDTOHARVO_3D", 40002}, {"ID_SENDTOHARVO_CONNECT", 40003}, {"ID_VIEW_LINVORA", 40004},
        {"ID_SENDTOHARVO_TOOLBAR", 40005},
    };
    for (const Symbol &s : symbols)
        EXPECT_EQ(m->symbolValue(QString::fromLatin1(s.name)), s.value) << s.name;

    Zy::UIDispatcher &d = Zy::UIDispatcher::the();
    // Only a negative answer counts as failure; the number itself is not checked. The bindings go
    // into the shared dispatcher, hence removeBindings at the end of the test.
    ASSERT_GE(d.loadBindings(m), 0);
    struct Binding {
        int localId;
        const char16_t *name;
    } bindings[] = {
        {40005, u"SendToHarvo:ToolBarSendToHarvo"}, {40003, u"SendToHarvo:Connect"},
        {40001, u"SendToHarvo:Transfer#2d"},       {40002, u"SendToHarvo:Transfer#3d"},
        {40000, u"SendToHarvo:Help"},
    };
    // Module with local id and full name must lead to the same Command object, not merely to two
    // commands of equal name.
    for (const Binding &b : bindings) {
        Zy::Command *c = d.getCommand(m, b.localId);
        ASSERT_TRUE(c) << b.localId;
        EXPECT_EQ(c->getName(), Zy::String(b.name));
        EXPECT_EQ(c, command(b.name));
    }
    EXPECT_TRUE(dynamic_cast<Zy::PaneCommand *>(command(u"SendToHarvo:ToolBarSendToHarvo")));
    // Only the transfer commands take picks (input kind 44).
    for (const char16_t *name : {u"SendToHarvo:Transfer#2d", u"SendToHarvo:Transfer#3d"})
        EXPECT_TRUE(command(name)->getCommandInputDescription()->hasInputKind(44));
    for (const char16_t *name : {u"SendToHarvo:Connect", u"SendToHarvo:Help"})
        EXPECT_FALSE(command(name)->getCommandInputDescription()->hasInputKind(44));

    // The toolbar: Connect, Transfer 2D, Transfer 3D, each with its icon.
    Zy::StateContext state;
    Zy::ResourceAssembler assembler(nullptr, &state, true, m);
    QToolBar bar;
    ASSERT_TRUE(assembler.assembleToolBar(&bar, QStringLiteral("ToolBarSendToHarvo")));
    std::vector<int> order;
    for (QAction *a : bar.actions()) {
        if (a->isSeparator())
            continue;
        // The action's data carries the dispatcher's id, not the module's own. getLocalID turns it
        // back, so that Connect, for example, compares as 40003.
        order.push_back(d.getLocalID(a->data().toInt()));
        EXPECT_FALSE(a->icon().isNull());
    }
    EXPECT_EQ(order, (std::vector<int>{40003, 40001, 40002}));
    d.removeBindings(m);
}

TEST(SendToHarvoPlugin, EvaluationFollowsTheConnectionAndThePickModeOnTop)
{
    // Locals are destroyed in reverse order: the plug-in detaches first, then the context scope,
    // the CAD process and last the endpoints.
    PrivateEndpoints endpoints;
    FakeCadProcess cad({QStringLiteral("--version"), QStringLiteral("17"), QStringLiteral("--x64")});
    ASSERT_TRUE(cad.ready()) << cad.errors().toStdString();
    ContextScope scope;
    PluginScope plugin;
    Zy::StateContext state(scope.context());
    Zy::Command *connect = command(u"SendToHarvo:Connect");
    Zy::Command *t2 = command(u"SendToHarvo:Transfer#2d");
    Zy::Command *t3 = command(u"SendToHarvo:Transfer#3d");
    Zy::Command *help = command(u"SendToHarvo:Help");
    using E = Zy::Evaluation;
    // Compares just these two fields. For the unconnected transfers even the switchability is left
    // open, and only accessibility is checked.
    auto same = [](E a, E b) { return a.accessibility == b.accessibility && a.switchability == b.switchability; };

    // Not connected: both transfers shown disabled; Help needs its page
    // beside the module (the test program has none).
    EXPECT_TRUE(same(connect->evaluated(&state), E{Zy::Enabled, Zy::NoMark}));
    EXPECT_EQ(t2->evaluated(&state).accessibility, Zy::Disabled);
    EXPECT_EQ(t3->evaluated(&state).accessibility, Zy::Disabled);
    EXPECT_EQ(help->evaluated(&state).accessibility, Zy::Disabled);
    // The path is answered even though no page lies there, which is why Help can be disabled and
    // still have a path.
    EXPECT_TRUE(Zy::getHelpFilePath().toQString().endsWith(QStringLiteral("/Dorv Linvora.html")));

    // Everything below needs this connection, because without it both transfers are disabled
    // whatever viewer or mode is present.
    ASSERT_TRUE(connect->evaluateAndExecute(&state));
    ASSERT_TRUE(plugin.app()->isConnected());

    Zy::SmartPtr<TestScanView> view(new TestScanView(makeScan(4, 4).get()));
    view->makeActiveViewer();
    auto stack = Zy::EventHandlerStack::of(scope.context());
    struct Row {
        const char *what;
        // Decides only whether the state is given the view. The view itself stays the active one
        // throughout, so a mode can start in the second row too, yet its command gets no check
        // mark.
        bool activeViewer;
        int top; // 0 none, 2 or 3: the pick mode on top
        E transfer2d, transfer3d;
    } rows[] = {
        {"connected, no active viewer", false, 0, {Zy::Enabled, Zy::CheckOff}, {Zy::Enabled, Zy::CheckOff}},
        {"no active viewer, 2-D mode on top", false, 2, {Zy::Enabled, Zy::CheckOff}, {Zy::Enabled, Zy::CheckOff}},
        {"active viewer, empty stack", true, 0, {Zy::Enabled, Zy::CheckOff}, {Zy::Enabled, Zy::CheckOff}},
        {"2-D mode on top", true, 2, {Zy::Enabled, Zy::CheckOn}, {Zy::Enabled, Zy::CheckOff}},
        {"3-D mode on top", true, 3, {Zy::Enabled, Zy::CheckOff}, {Zy::Enabled, Zy::CheckOn}},
    };
    for (const Row &r : rows) {
        // Each row must begin with an empty stack. A mode does not start over another, so without
        // this the last row would still find the 2-D mode of the row before.
        stack->popAndUnrefAll();
        state.setViewers(r.activeViewer ? view.get() : nullptr);
        if (r.top == 2)
            plugin.app()->start2DTransfer();
        else if (r.top == 3)
            plugin.app()->start3DTransfer();
        EXPECT_EQ(stack->size(), r.top ? 1u : 0u) << r.what;
        EXPECT_TRUE(same(t2->evaluated(&state), r.transfer2d)) << r.what;
        EXPECT_TRUE(same(t3->evaluated(&state), r.transfer3d)) << r.what;
    }
    // A mode does not start over another; ended by the right button, the other starts.
    plugin.app()->start2DTransfer();
    // The last row left the 3-D mode on the stack. The size stays 1 and the type stays 3-D, so the
    // 2-D start neither stacked nor replaced anything.
    EXPECT_EQ(stack->size(), 1u);
    EXPECT_TRUE(dynamic_cast<Zy::SendToHarvo3DHandler *>(stack->top().get()));
    auto *mode = dynamic_cast<Zy::SendToHarvoHandler *>(stack->top().get());
    // The call takes the mode off the stack, and the raw pointer does not keep it alive, so mode
    // must not be used after this line.
    EXPECT_TRUE(mode->OnRButtonUp(0, {}));
    EXPECT_TRUE(stack->empty());
    plugin.app()->start2DTransfer();
    EXPECT_TRUE(dynamic_cast<Zy::SendToHarvo2DHandler *>(stack->top().get()));

    // The program ends: the link goes, the flag stays.
    plugin.app()->getSink()->informExit();
    // After the exit notice isConnected() still answers true while the interface is null. Code
    // that needs the link has to test getActiveInterf() itself.
    EXPECT_FALSE(plugin.app()->getActiveInterf());
    EXPECT_TRUE(plugin.app()->isConnected());
    // Releases the 2-D mode started above while the plug-in is still attached.
    stack->popAndUnrefAll();
}

// Runs a transfer command on a second thread while the test's own thread stands for the
// user-interface thread. The log shows that the work was queued, and the handler stack shows when
// it ran.
TEST(SendToHarvoPlugin, TransferFromAWorkerIsQueuedToTheUserInterfaceThread)
{
    ContextScope scope;
    PluginScope plugin;
    Zy::SmartPtr<TestScanView> view(new TestScanView(makeScan(4, 4).get()));
    view->makeActiveViewer();
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext(scope.context()));
    state->setViewers(view.get());

    const int oldLevel = Zy::Log::level();
    // The sink below picks out level 7 messages, so the level is raised to let them through. It is
    // process-wide and is put back after the worker has ended.
    Zy::Log::setLevel(7);
    std::mutex mutex;
    QStringList lines;
    // The sink is called on the logging thread, here the worker, so lines is guarded by the mutex.
    // It captures locals by reference and has to be removed before they go.
    const int sink = Zy::Log::addSink([&](int level, const QString &source, int, const QString &text) {
        if (source == QLatin1String("SendToHarvoPlugin") && level == 7) {
            std::lock_guard g(mutex);
            lines << text;
        }
    });
    // Starts out non-null on purpose: only then does the null found later prove that execute()
    // itself returned nothing.
    Zy::SmartPtr<Zy::BaseNode> answer(new Zy::StateContext);
    // Calls execute() directly, without the evaluation that would report the command as disabled,
    // so this test needs no CAD connection.
    std::thread worker([&] { answer = command(u"SendToHarvo:Transfer#3d")->execute(state.get()); });
    worker.join();
    Zy::Log::removeSink(sink);
    Zy::Log::setLevel(oldLevel);
    EXPECT_FALSE(answer);
    {
        std::lock_guard g(mutex);
        // Exactly one message is expected, so a command queued twice would fail here.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Adding Functor "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" to UI queue.")));
    }
    auto stack = Zy::EventHandlerStack::of(scope.context());
    EXPECT_TRUE(stack->empty()); // nothing ran on the worker
    // The queued functor gets its turn on this thread while waitFor runs; joining the worker alone
    // left the stack empty.
    ASSERT_TRUE(waitFor([&] { return !stack->empty(); }));
    EXPECT_TRUE(dynamic_cast<Zy::SendToHarvo3DHandler *>(stack->top().get()));
    stack->popAndUnrefAll();
}
