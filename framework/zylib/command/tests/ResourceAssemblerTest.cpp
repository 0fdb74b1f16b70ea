// Menus, toolbars and accelerators assembled from two modules' resources (a
// program "a" and a plug-in "p"), their command texts and update rules, and
// the pane command.
#include <zylib/command/CommandActions.h>
#include <zylib/command/PaneCommand.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/SymbolTable.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/RootObject.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

SmartPtr<BaseNode> nothing(StateContext *)
{
    return nullptr;
}

// Texts of a menu as "Text|Text|-|>Popup[...]", placeholders left out.
QString describe(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (QMenu *m = a->menu<QMenu *>())
            out << QStringLiteral(">%1[%2]").arg(m->title(), describe(m->actions()));
        else
            out << a->text();
    }
    return out.join(QLatin1Char('|'));
}

class ResourceAssemblerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto &d = UIDispatcher::the();
        String error;
        ASSERT_EQ(d.loadBindings(&program, &error), 5) << error.toUtf8();
        ASSERT_EQ(d.loadBindings(&plugin, &error), 2) << error.toUtf8();
    }
    void TearDown() override
    {
        UIDispatcher::the().removeBindings(&program);
        UIDispatcher::the().removeBindings(&plugin);
        ResourceAssembler::setPreparer(nullptr);
    }
    int global(const Module &m, int local) { return UIDispatcher::the().getGlobalID(&m, local); }

    Module program{QStringLiteral("CmdTestProgram"), QStringLiteral(":/zylibcmdtest")};
    Module plugin{QStringLiteral("CmdTestPlugin"), QStringLiteral(":/zylibcmdtestplug")};
    FunctionCommand open{u"TestA:Open", nothing, nullptr, &program};
    FunctionCommand run{u"TestP:Run", nothing, nullptr, &plugin};
};

} // namespace

// The binding file in its own form: the header it names, symbols in any
// case, plug-in ids outside the command range moved into it.
TEST_F(ResourceAssemblerTest, BindingsFromTheModulesFiles)
{
    auto &d = UIDispatcher::the();
    EXPECT_EQ(d.getPriority(&program), 100);
    EXPECT_EQ(d.getPriority(&plugin), 50);
    EXPECT_EQ(global(program, 45101), 45101); // "id_a_toggle" through symbols.h
    const int run = global(plugin, 32854);
    EXPECT_GE(run, int(UIDispatcher::FirstCommandId));
    EXPECT_LE(run, int(UIDispatcher::LastCommandId));
    EXPECT_EQ(d.getCommand(run), &this->run);
    EXPECT_EQ(d.getLocalID(run), 32854);
    EXPECT_EQ(d.getModule(run), &plugin);

    // The framework's earlier form is refused as a whole, with the reason.
    String error;
    Module other(QStringLiteral("CmdTestOther"), QString());
    EXPECT_EQ(d.loadBindings("<Commands><Command Name=\"X:Y\" Id=\"45300\"/></Commands>", SymbolTable(), &other,
                             &error),
              -1);
    EXPECT_TRUE(error.toQString().contains(QStringLiteral("root"))) << error.toUtf8();
    EXPECT_EQ(d.getCommand(45300), nullptr);
    EXPECT_FALSE(d.hasBindings(&other));
}

TEST_F(ResourceAssemblerTest, MainMenuMergesModesAndPlugins)
{
    ResourceAssembler::setPreparer([](ResourceAssembler &ra) {
        ra.setUIVariable(QStringLiteral("APPNAME"), String(u"PLOVA"));
    });
    struct Case {
        QStringList modes;
        QString expected;
    } cases[] = {
        {{},
         ">&File[&Open...|-|E&xit]|>&View[>&Toolbars[&Toolbar|&Plug Toolbar]]|>&Plug[&Run]|"
         ">&Help[&About PLOVA...]"},
        // The variant's item goes behind the placeholder, the plug-in's in front.
        {{QStringLiteral("measurement")},
         ">&File[&Open...|-|E&xit]|>&View[>&Toolbars[&Toolbar|&Plug Toolbar|&Toggle]]|>&Plug[&Run]|"
         ">&Help[&About PLOVA...]"},
    };
    for (const Case &c : cases) {
        ResourceAssembler ra(nullptr, nullptr, true, &program);
        for (const QString &m : c.modes)
            ra.setUIMode(m, true);
        EXPECT_EQ(ra.getUIMode(QStringLiteral("MEASUREMENT")), !c.modes.isEmpty());
        QMenuBar bar;
        ASSERT_TRUE(ra.assembleMenuBar(&bar, QStringLiteral("MainMenu")));
        EXPECT_EQ(describe(bar.actions()), c.expected) << c.modes.join(',').toStdString();
        // Items carry their global ids.
        bool found = false;
        for (QAction *top : bar.actions())
            for (QAction *a : top->menu<QMenu *>()->actions())
                found = found || a->data().toInt() == global(plugin, 32854);
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(ResourceAssembler::knownUIModes(&program), QStringList({"Measurement", "Experimental"}));
    ResourceAssembler none(nullptr, nullptr, true, &program);
    QMenuBar bar;
    EXPECT_FALSE(none.assembleMenuBar(&bar, QStringLiteral("NoSuchMenu")));
}

TEST_F(ResourceAssemblerTest, SharedActionsTextsAndShortcuts)
{
    QMainWindow window;
    CommandActions actions(&window, &program);
    ResourceAssembler ra(&window, nullptr, true, &program);
    ra.setActions(&actions);
    AcceleratorTable accels;
    ASSERT_TRUE(ra.assembleAccelerators(accels, QStringLiteral("MAINMENU")));
    EXPECT_EQ(accels.size(), 1); // bad keys and unknown ids are left out
    actions.setAccelerators(accels);
    QMenuBar bar;
    ASSERT_TRUE(ra.assembleMenuBar(&bar, QStringLiteral("MainMenu")));
    QToolBar tb;
    ASSERT_TRUE(ra.assembleToolBar(&tb, QStringLiteral("toolbar")));
    EXPECT_FALSE(ra.assembleToolBar(&tb, QStringLiteral("NoSuchBar")));

    // One action per id, in the menu and on the toolbar.
    QAction *openAction = actions.find(45100);
    ASSERT_NE(openAction, nullptr);
    EXPECT_TRUE(tb.actions().contains(openAction));
    EXPECT_FALSE(openAction->icon().isNull());
    EXPECT_EQ(openAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    // An icon path that leaves the module's folder is not taken.
    EXPECT_TRUE(actions.find(45101)->icon().isNull());

    const QString ctrlO = QKeySequence(QStringLiteral("Ctrl+O")).toString(QKeySequence::NativeText);
    struct Case {
        int id;
        QString prompt;
        QString tip;
    } cases[] = {
        {45100, "Open a file (" + ctrlO + ")", "Open (" + ctrlO + ")"}, // both lines and a shortcut
        {45101, "Toggle it", "Toggle it"},                              // one line, no shortcut
        {57665, "Quit the application", "Exit"},                        // a toolkit id: the program's string
        {45103, "", ""},                                                // no text at all
    };
    for (const Case &c : cases) {
        EXPECT_EQ(actions.promptText(c.id).toQString(), c.prompt) << c.id;
        EXPECT_EQ(actions.toolTipText(c.id).toQString(), c.tip) << c.id;
    }
    EXPECT_EQ(openAction->statusTip(), cases[0].prompt);
    EXPECT_EQ(openAction->toolTip(), cases[0].tip);
    EXPECT_EQ(withShortcut(String(), String(u"F9")).toQString(), QStringLiteral("(F9)"));
    EXPECT_EQ(accels.getShortcut(45100).toQString(), ctrlO);
    EXPECT_TRUE(accels.getShortcut(45101).isEmpty());

    // Triggering hands the id to the window's dispatch.
    int triggered = 0;
    actions.setTriggerHandler([&](int id) { triggered = id; });
    openAction->trigger();
    EXPECT_EQ(triggered, 45100);
}

// Accessibility 0/1/2 and marks 0..4; unbound ids are disabled except on
// the status bar.
TEST_F(ResourceAssemblerTest, UpdateRuleTable)
{
    Evaluation answer;
    FunctionCommand probe(u"TestA:Toggle", nothing, [&](StateContext *) { return answer; }, &program);
    SmartPtr<StateContext> state(new StateContext);
    struct Case {
        int id;
        int accessibility;
        int switchability;
        bool statusPane;
        bool enabled;
        bool checkable;
        bool checked;
    } cases[] = {
        {45101, NotAvailable, NoMark, false, false, false, false},
        {45101, Disabled, NoMark, false, false, false, false},
        {45101, Enabled, NoMark, false, true, false, false},
        {45101, Enabled, CheckOn, false, true, true, true},
        {45101, Enabled, CheckOff, false, true, true, false},
        {45101, Disabled, RadioOn, false, false, true, true},
        {45101, Enabled, RadioOff, false, true, true, false},
        {45199, Enabled, NoMark, false, false, false, false}, // unbound menu item
        {45199, Enabled, NoMark, true, true, false, false},   // unbound status-bar pane
    };
    for (const Case &c : cases) {
        answer = Evaluation{c.accessibility, c.switchability};
        QAction a(QStringLiteral("x"));
        const Evaluation e = CommandActions::applyEvaluation(&a, c.id, state.get(), c.statusPane);
        EXPECT_EQ(a.isEnabled(), c.enabled) << c.id << " " << c.accessibility << " " << c.switchability;
        EXPECT_EQ(a.isCheckable(), c.checkable) << c.switchability;
        EXPECT_EQ(a.isChecked(), c.checked) << c.switchability;
        EXPECT_EQ(e.accessibility, c.id == 45199 ? (c.statusPane ? Enabled : NotAvailable) : c.accessibility);
    }
    // Without a state context nothing is evaluated: as if unbound.
    QAction a(QStringLiteral("x"));
    answer = Evaluation{Enabled, NoMark};
    CommandActions::applyEvaluation(&a, 45101, nullptr, false);
    EXPECT_FALSE(a.isEnabled());
}

// A key evaluates its command when it is pressed, not at the last menu or
// toolbar update: enabled since then, the key runs it; disabled since then,
// the key does nothing. A key without a command changes nothing.
TEST_F(ResourceAssemblerTest, KeyEvaluatesItsCommandWhenPressed)
{
    Evaluation answer{Disabled, NoMark};
    FunctionCommand probe(u"TestA:Toggle", nothing, [&](StateContext *) { return answer; }, &program);
    SmartPtr<StateContext> state(new StateContext);
    QMainWindow window;
    auto *edit = new QLineEdit(&window);
    window.setCentralWidget(edit);
    CommandActions actions(&window, &program);
    AcceleratorTable accels;
    accels.add(QKeySequence(Qt::Key_F2), 45101);
    actions.setAccelerators(accels);
    QAction *toggle = actions.action(45101);
    window.addAction(toggle);
    std::vector<int> triggered;
    actions.setTriggerHandler([&](int id) { triggered.push_back(id); });
    actions.setStateSource([&] { return state; });
    actions.updateAll();
    ASSERT_FALSE(toggle->isEnabled());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    answer = Evaluation{Enabled, NoMark};
    QTest::keyClick(edit, Qt::Key_F2);
    EXPECT_EQ(triggered, std::vector<int>{45101});
    EXPECT_TRUE(toggle->isEnabled());

    answer = Evaluation{Disabled, NoMark};
    QTest::keyClick(edit, Qt::Key_F2);
    EXPECT_EQ(triggered.size(), 1u);
    EXPECT_FALSE(toggle->isEnabled());

    answer = Evaluation{Enabled, NoMark};
    QTest::keyClick(edit, Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(triggered.size(), 1u);
    EXPECT_FALSE(toggle->isEnabled());
}

// Object menus: the class's menu with its base classes' merged in, "Special"
// on request, variables replaced, the chosen command run by the caller.
TEST_F(ResourceAssemblerTest, ContextMenuOfTheObjectsClasses)
{
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<StateContext> state(new StateContext);
    state->setContextObjects({SmartPtr<Object>(root.get())});
    for (const bool special : {false, true}) {
        ResourceAssembler ra(nullptr, state.get(), true, &program);
        ra.setUIVariable(QStringLiteral("SELOBJS"), String(u"3 objects"));
        QMenu menu;
        ASSERT_TRUE(ra.assembleContextMenu(&menu, QString(), true, 0, special));
        EXPECT_EQ(describe(menu.actions()), special ? QStringLiteral("Root Only|-|Rename '3 objects'|>Special[Open]")
                                                    : QStringLiteral("Root Only|-|Rename '3 objects'"));
        // Evaluated at once: the bound command with an object is enabled,
        // ids without command objects are not.
        for (QAction *a : menu.actions()) {
            if (a->data().toInt() == 45103) {
                EXPECT_FALSE(a->isEnabled());
            }
        }
    }
    ResourceAssembler byName(nullptr, nullptr, true, &program);
    QMenu named;
    ASSERT_TRUE(byName.assembleContextMenu(&named, QStringLiteral("Object"), true, 0, false));
    EXPECT_EQ(describe(named.actions()), QStringLiteral("Rename '$(SELOBJS)'")); // unknown variables stay
}

// Item texts with variables: a known one is replaced, an unknown one stays
// as written, an empty name in quotes leaves no empty quotes behind.
TEST_F(ResourceAssemblerTest, VariablesInItemTexts)
{
    ResourceAssembler ra(nullptr, nullptr, true, &program);
    ra.setUIVariable(QStringLiteral("SELOBJS"), String());
    ra.setUIVariable(QStringLiteral("CTXOBJS"), String(u"Scan000"));
    const struct {
        const char *text, *shown;
    } cases[] = {
        {"Delete '$(SELOBJS)'", "Delete"},
        {"Locate '$(SELOBJS)' now", "Locate now"},
        {"Delete '$(CTXOBJS)'", "Delete 'Scan000'"},
        {"Delete $(SELOBJS)!", "Delete !"},
        {"Rename '$(OTHER)'", "Rename '$(OTHER)'"},
        {"'$(SELOBJS)' and '$(CTXOBJS)'", " and 'Scan000'"},
        {"Plain", "Plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ra.substitute(QString::fromLatin1(c.text)), QString::fromLatin1(c.shown)) << c.text;
}

TEST_F(ResourceAssemblerTest, PaneCommandFollowsItsPane)
{
    PaneCommand pane(u"TestA:ToolBar", &program);
    SmartPtr<StateContext> state(new StateContext);
    // No pane with the command's id yet.
    EXPECT_EQ(pane.evaluated(state.get()).accessibility, Disabled);
    QMainWindow window;
    auto *tb = new QToolBar(&window);
    window.addToolBar(tb);
    CommandActions::setControlId(tb, pane.getID());
    EXPECT_EQ(pane.getPane(), tb);
    Evaluation e = pane.evaluated(state.get());
    EXPECT_EQ(e.accessibility, Enabled);
    EXPECT_EQ(e.switchability, CheckOn);
    EXPECT_TRUE(pane.evaluateAndExecute(state.get()));
    EXPECT_TRUE(tb->isHidden());
    EXPECT_EQ(pane.evaluated(state.get()).switchability, CheckOff);
    EXPECT_TRUE(pane.evaluateAndExecute(state.get()));
    EXPECT_FALSE(tb->isHidden());
}

// A toolbar filled by hand (the floating toolbar) gets its images and
// tooltips from the resources.
TEST_F(ResourceAssemblerTest, ExistingToolBarGetsItsLooks)
{
    ResourceAssembler ra(nullptr, nullptr, true, &program);
    QToolBar tb;
    EXPECT_FALSE(ra.assembleExistingToolBar(&tb));
    QAction *open = tb.addAction(QString());
    open->setData(45100);
    QAction *unknown = tb.addAction(QString());
    unknown->setData(45999);
    ASSERT_TRUE(ra.assembleExistingToolBar(&tb));
    EXPECT_FALSE(open->icon().isNull());
    EXPECT_EQ(open->toolTip(), QStringLiteral("Open"));
    EXPECT_TRUE(unknown->icon().isNull());
}

TEST(MenuResource, SeparatorsAreTidied)
{
    MenuNode m;
    m.kind = MenuNode::Popup;
    auto item = [](const char *t, int id) {
        MenuNode n;
        n.text = QString::fromLatin1(t);
        n.id = id;
        return n;
    };
    MenuNode sep;
    sep.kind = MenuNode::Separator;
    m.children = {sep, item("#Head", PlaceholderId), sep, item("A", 1), sep, sep, item("B", 2), sep,
                  item("#Tail", PlaceholderId)};
    tidySeparators(m);
    QStringList kinds;
    for (const MenuNode &n : m.children)
        kinds << (n.kind == MenuNode::Separator ? QStringLiteral("-") : n.text);
    EXPECT_EQ(kinds.join(QLatin1Char('|')), QStringLiteral("#Head|A|-|B|#Tail"));
    EXPECT_EQ(resourceFileName(QStringLiteral("ToolBar#Measurement")), QStringLiteral("TOOLBAR-MEASUREMENT.xml"));
}

// Damaged resource files are refused with a reason and bind nothing.
TEST(MenuResource, DamagedFilesAreRefused)
{
    SymbolTable symbols;
    symbols.add(String(u"ID_X"), 45100);
    struct Case {
        const char *xml;
        const char *reason; // a word of the error text
    } menus[] = {
        {"<menu><popup text=\"File\"><item id=\"ID_X\" text=\"X\"></popup></menu>", "line"},
        {"<toolbar/>", "root"},
        {"", "line 1"},
    };
    for (const Case &c : menus) {
        MenuNode out;
        QString error;
        EXPECT_FALSE(parseMenuResource(c.xml, symbols, nullptr, out, &error)) << c.xml;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    AcceleratorTable table;
    QString error;
    EXPECT_FALSE(parseAcceleratorResource("<accelerators><accel key=\"F2\" id=\"ID_X\">", symbols, nullptr, table,
                                          &error));
    EXPECT_EQ(table.size(), 0); // nothing of a damaged table is taken
    ToolBarResource tb;
    EXPECT_FALSE(parseToolBarResource("<menu/>", symbols, nullptr, tb, &error));
    // An item with an unknown id stays, disabled (id 0), and says so in the log.
    MenuNode out;
    ASSERT_TRUE(parseMenuResource("<menu><item id=\"ID_UNKNOWN\" text=\"Y\"/></menu>", symbols, nullptr, out));
    ASSERT_EQ(out.children.size(), 1u);
    EXPECT_EQ(out.children[0].id, 0);
}

// A button whose picture file is missing or draws nothing shows the
// missing-picture mark, which tests find; a real picture clears it.
TEST(ResourceAssemblerIcons, AMissingOrEmptyPictureShowsTheMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.svg"));
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"/>)");
    }
    const struct
    {
        QString path;
        bool missing;
    } rows[] = {
        {QStringLiteral(":/zylibcmdtest/icons/open.svg"), false},
        {QStringLiteral(":/zylibcmdtest/icons/nosuch.svg"), true},
        {empty, true},
        {dir.filePath(QStringLiteral("broken.svg")), true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        QAction a;
        a.setData(45100);
        ResourceAssembler::setButtonIcon(&a, r.path);
        EXPECT_EQ(ResourceAssembler::hasMissingIcon(&a), r.missing);
        ASSERT_FALSE(a.icon().isNull());
        // The mark is seen: red on the button.
        const QImage img = a.icon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                red += qAlpha(p) > 200 && qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80;
            }
        EXPECT_EQ(red > 10, r.missing) << red;
        // A real picture given later clears the mark.
        ResourceAssembler::setButtonIcon(&a, QStringLiteral(":/zylibcmdtest/icons/open.svg"));
        EXPECT_FALSE(ResourceAssembler::hasMissingIcon(&a));
    }
}
