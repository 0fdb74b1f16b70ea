// Window, dialog and control wrappers and menu commands in process: menu
// paths and named commands, caption lookup on live widgets, control values,
// wrapper identity, geometry and state, refused buttons, and context-menu
// commands run at once, later or not at all.
#include "TestHost.h"
#include "TestMenus.h"

#include <automation/CoApplication.h>
#include <automation/DialogWrappers.h>
#include <automation/MenuCommands.h>
#include <automation/WindowWrappers.h>

#include <zybase/Module.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/Command.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zycom;
using namespace Automation;

namespace {

// Drives the automation wrappers as a client would, but inside the test process: a wrapper is
// fetched for a live Qt widget, its members are called, and both the HRESULT and the widget's own
// state are compared. Lookup and naming rules that need no wrapper are checked as tables of inputs
// and results. Dialog tests build a TestDialog control by control, while two fixtures add an
// application with a main window and a model context with a viewer. The module's lock count, the
// idle manager and the model registry are shared by the process, so wrappers, commands and
// contexts made here must be gone when a test ends.
Bstr text(const char *s) { return Bstr(QString::fromUtf8(s).toStdU16String()); }

} // namespace

TEST(AutomationWindows, EveryWrapperAnswersItsWholeInterface)
{
    // The classes are listed by hand, so a new wrapper class is checked only once it gets its own
    // line here.
    EXPECT_TRUE(CoMainWindow::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialog::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogPage::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogPageList::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogControls::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogControl::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogList::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogEnumerator::schemaTable().unbound().empty());
    EXPECT_TRUE(CoDialogPageEnumerator::schemaTable().unbound().empty());
}

TEST(AutomationMenus, MenuPathsResolveAsTheUserReadsThem)
{
    automationtest::SampleMenu m;
    // Letter case and empty pieces between slashes do not matter. A path must end exactly on a
    // command: "File" stops at a sub-menu and "File/Open/Deeper" goes on past a command, and both
    // give kNoMenuCommand.
    const struct
    {
        const char *path;
        std::uint32_t id;
    } cases[] = {
        {"File/Open", 101},        {"file/OPEN", 101},        {"/File//Open/", 101},
        {"File/Open...", kNoMenuCommand}, // pieces are not normalised
        {"File/Exit", 104},        {"Edit/Select/All", 103},  {"File", kNoMenuCommand}, // a sub-menu
        {"", kNoMenuCommand},      {"///", kNoMenuCommand},   {"Edit/Select/None", kNoMenuCommand},
        {"File/Open/Deeper", kNoMenuCommand},                 {"Nope", kNoMenuCommand},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findMenuCommandId(m.bar.get(), QString::fromUtf8(c.path)), c.id) << c.path;

    // One zero-based position per menu level: Edit is the second entry of the bar (1), Select the
    // first entry in Edit (0), All the first in Select (0).
    std::vector<int> positions;
    ASSERT_TRUE(resolveMenuPath(positions, m.bar.get(), QStringLiteral("Edit/Select/All")));
    EXPECT_EQ(positions, (std::vector<int>{1, 0, 0}));
    // The counterpart of the command lookup: here the path must end on a menu. An empty path gives
    // the starting menu itself, and a path ending on a command gives null.
    EXPECT_EQ(findSubMenu(m.bar.get(), QStringLiteral("edit/select"), m.bar.get()), m.select);
    EXPECT_EQ(findSubMenu(m.bar.get(), QString(), m.bar.get()), m.bar.get());
    EXPECT_EQ(findSubMenu(m.bar.get(), QStringLiteral("File/Open"), m.bar.get()), nullptr);
}

TEST(AutomationMenus, ItemTextsAndNamedCommands)
{
    // Normalising drops ampersands and dots anywhere in the text, cuts from the last tab on and
    // trims the ends. "Tab\tin\ttext" therefore keeps its first tab, and "&&" becomes empty
    // instead of standing for a literal ampersand.
    const struct
    {
        const char *in, *out;
    } texts[] = {
        {"&Open...\tCtrl+O", "Open"}, {"  Sa&ve As\tCtrl+Shift+S ", "Save As"}, {"a.b&c", "abc"},
        {"Tab\tin\ttext", "Tab\tin"}, {"", ""}, {"&&", ""},
    };
    for (const auto &t : texts) {
        QString s = QString::fromUtf8(t.in);
        normalizeMenuItemText(s);
        EXPECT_EQ(s, QString::fromUtf8(t.out)) << t.in;
    }
    EXPECT_EQ(splitMenuPath(QStringLiteral("/a//b/")), (QStringList{"a", "b"}));

    // The prefix is "#Cmd" in any letter case plus one separator, a colon or a space. What follows
    // is the name, with its case and its own colons kept. "#Cmd:" still counts as a command by
    // name, with an empty name, while "#Cmd" without a separator does not.
    const struct
    {
        const char *path;
        bool byName;
        const char *name;
    } named[] = {
        {"#cmd:Plova:View3d", true, "Plova:View3d"}, {"#Cmd Plova:View3d", true, "Plova:View3d"},
        {"#CMD:SettingsManager:Create", true, "SettingsManager:Create"}, {"#Cmd:", true, ""},
        {"#Cmd", false, ""}, {"File/Open", false, ""}, {"#Cm:x", false, ""},
    };
    for (const auto &n : named) {
        QString name;
        EXPECT_EQ(isCommandByName(QString::fromUtf8(n.path), &name), n.byName) << n.path;
        // The name is compared only after a match; what the out value holds otherwise is left
        // open.
        if (n.byName) {
            EXPECT_EQ(name, QString::fromUtf8(n.name)) << n.path;
        }
    }
}

TEST(AutomationMenus, ContextMenuNamesByKindAndRole)
{
    using V = Zy::BaseViewer;
    // With an empty path the kind picks the menu and the role refines it: a 2-D view gives
    // Image2dMenu for a picture and View2dMenu for a scan. "#Points" is matched with its exact
    // case and gives Points2dMenu for both 2-D roles, but E_INVALIDARG for a tree or a 3-D view. A
    // web view answers E_NOTIMPL to both, yet accepts an object path, as that needs no menu name
    // from the view.
    const struct
    {
        int kind, role;
        const char *path;
        HRESULT result;
        const char *name;
    } cases[] = {
        {V::TypeTree, V::RoleWorkspaceTree, "", S_OK, "ViewTreeMenu"},
        {V::Type2d, V::RolePicture, "", S_OK, "Image2dMenu"},
        {V::Type2d, V::Role2dScan, "", S_OK, "View2dMenu"},
        {V::Type3d, V::RoleQuickView, "", S_OK, "Scan3dMenu"},
        {V::Type3d, V::RoleLayout, "", S_OK, "Layout3dMenu"},
        {V::Type3d, V::Role3d, "", S_OK, "View3dMenu"},
        {V::TypeWeb, V::RoleWebPublishing, "", E_NOTIMPL, ""},
        {V::Type2d, V::Role2dScan, "#Points", S_OK, "Points2dMenu"},
        {V::Type2d, V::RolePicture, "#Points", S_OK, "Points2dMenu"},
        {V::TypeTree, V::RoleWorkspaceTree, "#Points", E_INVALIDARG, ""},
        {V::Type3d, V::Role3d, "#Points", E_INVALIDARG, ""},
        {V::TypeWeb, V::RoleWebPublishing, "#Points", E_NOTIMPL, ""},
        {V::Type3d, V::Role3d, "#points", S_OK, ""}, // a path like any other: the object's own menu
        {V::TypeWeb, V::RoleWebPublishing, "Scans/Scan001", S_OK, ""},
    };
    for (const auto &c : cases) {
        // Starts with a wrong value so that the rows expecting S_OK and an empty name fail if the
        // function leaves the string untouched.
        QString name = QStringLiteral("stale");
        EXPECT_EQ(contextMenuName(c.kind, c.role, QString::fromUtf8(c.path), &name), c.result) << c.kind << " " << c.path;
        if (c.result == S_OK) {
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.kind << " " << c.path;
        }
    }
}

namespace {

// A framework dialog without a form, filled with controls by the test.
class TestDialog : public Zy::DlgBase
{
public:
    // The module is what symbolic control names are looked up in; only the symbol test passes one.
    // The template name given here is also what the dialog list test reads back as the context
    // key.
    explicit TestDialog(const Zy::Module *module = nullptr)
        : Zy::DlgBase(nullptr, Zy::DlgTemplate{Zy::String(u"AUTOMATIONTESTDIALOG"), 0}, module)
    {
        setWindowTitle(QStringLiteral("Sample Settings"));
    }
    // The object name carries the control's id as decimal text, and the order of the calls matters
    // because a label can stand for the control added after it. The caption is set for buttons and
    // labels only: on a line edit, setText would change its value. The dialog is the parent and
    // deletes the control.
    template <class W> W *add(const QString &id, const QString &caption = QString())
    {
        auto *w = new W(this);
        w->setObjectName(id);
        if constexpr (std::is_base_of_v<QAbstractButton, W> || std::is_same_v<W, QLabel>)
            w->setText(caption);
        return w;
    }
};

} // namespace

TEST(AutomationDialogs, CaptionsFindLiveControls)
{
    TestDialog dlg;
    // The label's own object name is no number, so "name:" has to lead to the edit added next,
    // 8001. The colon is part of the caption, which is why "Name" finds nothing in the table
    // below.
    dlg.add<QLabel>(QStringLiteral("nameLabel"), QStringLiteral("&Name:"));
    dlg.add<QLineEdit>(QStringLiteral("8001"));
    // A caption that leads nowhere: although button 1 follows this label, "Static text" gives -1.
    dlg.add<QLabel>(QStringLiteral("-1"), QStringLiteral("Static text"));
    dlg.add<QPushButton>(QStringLiteral("1"), QStringLiteral("OK"));
    dlg.add<QPushButton>(QStringLiteral("2"), QStringLiteral("OK")); // the first wins
    auto *late = dlg.add<QCheckBox>(QStringLiteral("8002"));
    // The next control after this label is 8003, but its buddy is 8004. The lookup of "port"
    // expects 8004, so a buddy goes before the neighbour.
    auto *buddyLabel = dlg.add<QLabel>(QStringLiteral("portLabel"), QStringLiteral("P&ort"));
    dlg.add<QLineEdit>(QStringLiteral("8003"));
    auto *port = dlg.add<QLineEdit>(QStringLiteral("8004"));
    buddyLabel->setBuddy(port);
    // Set after the control was made, so the lookup has to read the caption as it is now. The
    // trailing dots are dropped as in menu texts, and "shown at run time" matches.
    late->setText(QStringLiteral("Shown at run time..."));

    // topLevelWidgets lists hidden windows too, so a dialog built for the lookup and left behind
    // without being shown would also change the count.
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    const struct
    {
        const char *name;
        int id;
    } cases[] = {
        {"name:", 8001},   {"NAME:", 8001}, {"Name", -1},  {"Static text", -1}, {"OK", 1},
        {"shown at run time", 8002},        {"port", 8004}, {"Sample Settings", -1}, {"", -1}, {"nothing", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveDialogControlId(&dlg, QString::fromUtf8(c.name)), c.id) << c.name;
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "a lookup made a window";

    QWidget plain; // no framework dialog: nothing resolves
    EXPECT_EQ(resolveDialogControlId(&plain, QStringLiteral("OK")), -1);
}

TEST(AutomationDialogs, SymbolsOfTheProgramHeaderResolve)
{
    const Zy::Module *program = Zy::getResourceModule();
    ASSERT_TRUE(program);
    TestDialog dlg(program);
    const long part = program->symbolValue(QStringLiteral("IDC_IGES_PART"));
    // -1 is also the lookup's answer for "not found". Without this check, a missing symbol would
    // make both sides of the next comparison -1 and the test would pass for nothing.
    ASSERT_NE(part, -1);
    // The dialog holds no controls at all: a symbol resolves to its number whether or not a
    // control with that id exists.
    EXPECT_EQ(resolveDialogControlId(&dlg, QStringLiteral("IDC_IGES_PART")), int(part));
    EXPECT_EQ(resolveDialogControlId(&dlg, QStringLiteral("idc_scandata_savemodified")), 8285);
    EXPECT_EQ(resolveDialogControlId(&dlg, QStringLiteral("IDC_NO_SUCH_SYMBOL")), -1);
}

TEST(AutomationDialogs, ControlValues)
{
    TestDialog dlg;
    dlg.add<QLabel>(QStringLiteral("valueLabel"), QStringLiteral("Value:"));
    auto *edit = dlg.add<QLineEdit>(QStringLiteral("8001"));
    auto *box = dlg.add<QCheckBox>(QStringLiteral("8002"), QStringLiteral("Tri"));
    box->setTristate(true);
    ComPtr<IDialogControls> controls;
    ASSERT_EQ(CoDialogControls::getObject(&dlg, controls.put()), S_OK);
    ComPtr<IDialogControl> e, b;
    // The edit is reached through the label before it, the check box through its own caption. Both
    // wrappers are kept while the widgets change, so the reads below must come from the live
    // control.
    ASSERT_EQ(controls->get_item(text("value:").get(), e.put()), S_OK);
    ASSERT_EQ(controls->get_item(text("Tri").get(), b.put()), S_OK);

    // Number and text fail independently: "abc" is readable as text but not as a number, and an
    // empty edit fails as both. Blanks around a number are ignored. 4294967295 is 2^32 - 1 and
    // comes back as the same 32 bits in a signed value, -1.
    const struct
    {
        const char *shown;
        HRESULT number;
        std::int32_t value;
        HRESULT textResult;
    } numbers[] = {
        {"-12", S_OK, -12, S_OK}, {"42", S_OK, 42, S_OK}, {" 7 ", S_OK, 7, S_OK},
        {"abc", E_FAIL, 0, S_OK}, {"", E_FAIL, 0, E_FAIL}, {"4294967295", S_OK, -1, S_OK},
    };
    for (const auto &n : numbers) {
        edit->setText(QString::fromUtf8(n.shown));
        std::int32_t v = 0;
        EXPECT_EQ(e->get_Number(&v), n.number) << n.shown;
        if (n.number == S_OK) {
            EXPECT_EQ(v, n.value) << n.shown;
        }
        Bstr t;
        EXPECT_EQ(e->get_Text(t.put()), n.textResult) << n.shown;
    }
    EXPECT_EQ(e->put_Number(-5), S_OK);
    EXPECT_EQ(edit->text(), QStringLiteral("-5"));
    EXPECT_EQ(e->put_Text(text("typed").get()), S_OK);
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));

    int clicks = 0;
    // Qt emits clicked for a user's press or a call of click(), not for setCheckState, so this
    // counter shows whether put_Check goes through a press.
    QObject::connect(box, &QCheckBox::clicked, [&] { ++clicks; });
    const struct
    {
        Qt::CheckState state;
        VARIANT_BOOL check;
    } states[] = {{Qt::Checked, VARIANT_BOOL(1)}, {Qt::Unchecked, VARIANT_BOOL(0)}, {Qt::PartiallyChecked, VARIANT_BOOL(0)}};
    for (const auto &s : states) {
        box->setCheckState(s.state);
        // 7 is none of the expected answers, so a call that returns S_OK without writing its
        // result is noticed.
        VARIANT_BOOL v = VARIANT_BOOL(7);
        EXPECT_EQ(b->get_Check(&v), S_OK);
        EXPECT_EQ(v, s.check) << int(s.state);
    }
    // The loop leaves the box partly checked. A value other than 0 and 1 must still end in
    // Checked, also on a box with three states.
    EXPECT_EQ(b->put_Check(VARIANT_BOOL(5)), S_OK);
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(clicks, 0) << "setting a check box is no click";

    EXPECT_EQ(controls->get_item(text("nothing").get(), e.put()), E_FAIL);
    // The control goes: its wrapper answers E_FAIL.
    ComPtr<IDialogControl> gone;
    ASSERT_EQ(controls->get_item(text("Value:").get(), gone.put()), S_OK);
    // Deleting a child takes it out of its parent's list, so the dialog does not delete it a
    // second time.
    delete edit;
    std::int32_t v = 0;
    EXPECT_EQ(gone->get_Number(&v), E_FAIL);
}

TEST(AutomationDialogs, ButtonsAUserCannotPressAreRefused)
{
    TestDialog dlg;
    auto *ok = dlg.add<QPushButton>(QStringLiteral("8010"), QStringLiteral("Go"));
    auto *off = dlg.add<QPushButton>(QStringLiteral("8011"), QStringLiteral("Disabled"));
    auto *hidden = dlg.add<QPushButton>(QStringLiteral("8012"), QStringLiteral("Hidden"));
    off->setEnabled(false);
    // The dialog is never shown in this test, so isVisible() is false for all three buttons. "Go"
    // must work all the same: what counts is that a button was hidden itself, not that its window
    // is not on screen.
    hidden->setVisible(false);
    int pressed = 0;
    for (QPushButton *b : {ok, off, hidden})
        QObject::connect(b, &QPushButton::clicked, [&] { ++pressed; });

    ComPtr<IDialog> wrapper;
    ASSERT_EQ(CoDialog::getObject(&dlg, wrapper.put()), S_OK);
    EXPECT_EQ(wrapper->ExecuteButton(text("Disabled").get()), E_FAIL);
    EXPECT_EQ(wrapper->ExecuteButton(text("Hidden").get()), E_FAIL);
    EXPECT_EQ(pressed, 0);
    // The count is read right after the call, so the press must have run by the time ExecuteButton
    // returns. The caption matches in any letter case.
    EXPECT_EQ(wrapper->ExecuteButton(text("go").get()), S_OK);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(wrapper->ExecuteButton(nullptr), E_INVALIDARG);
    // No sheet: pages are an empty list, the active page fails.
    ComPtr<IDialogPageList> pages;
    ASSERT_EQ(wrapper->get_DialogPages(pages.put()), S_OK);
    std::int32_t count = -1;
    EXPECT_EQ(pages->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // A caption that names no button is a failure, E_FAIL, while a null caption is a bad argument,
    // E_INVALIDARG.
    EXPECT_EQ(wrapper->ExecuteButton(text("nothing").get()), E_FAIL);
}

namespace {

// An application object whose main window is a plain top-level widget.
class WithMainWindow : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
    // started application.
    void SetUp() override { ASSERT_TRUE(m_host.started); }
    automationtest::AppWithMainWindow m_host{u"AutomationWindowsTest"};
    // Initialised from m_host, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    QWidget *const m_main = m_host.window.get();
};

} // namespace

TEST_F(WithMainWindow, OneWrapperPerWindowUntilItGoes)
{
    // The count belongs to the whole module, so the test compares with the value found here and
    // not with zero.
    const long before = module::lockCount().load();
    auto window = std::make_unique<QWidget>();
    ComPtr<IMainWindow> a, b;
    ASSERT_EQ(CoMainWindow::getObject(window.get(), a.put()), S_OK);
    ASSERT_EQ(CoMainWindow::getObject(window.get(), b.put()), S_OK);
    EXPECT_EQ(a.get(), b.get());
    // Two pointers are held but the count rises by one: it counts wrappers, not references to
    // them.
    EXPECT_EQ(module::lockCount().load(), before + 1) << "a wrapper counts while it lives";
    OLE_HANDLE handle = 0;
    EXPECT_EQ(a->get_Handle(&handle), S_OK);
    EXPECT_EQ(handle, windowId(window.get()));

    // Gone: noticed at the idle pass; the old wrapper fails, a new request
    // gets a new wrapper for the new window.
    window.reset();
    Zy::IdleManager::the().runIdle();
    EXPECT_FALSE(static_cast<CoMainWindow *>(a.get())->isBound());
    std::int32_t x = 0;
    EXPECT_EQ(a->get_X(&x), E_FAIL);
    // The null check comes before the check for a live window: this wrapper has lost its window
    // and would otherwise answer E_FAIL.
    EXPECT_EQ(a->get_X(nullptr), E_INVALIDARG);
    EXPECT_EQ(a->put_WindowState(Maximized), E_FAIL);
    // The new widget may get the address of the deleted one. The old wrapper is still held by a
    // and b, so a lookup that went by the address alone could hand it out again.
    window = std::make_unique<QWidget>();
    ComPtr<IMainWindow> c;
    ASSERT_EQ(CoMainWindow::getObject(window.get(), c.put()), S_OK);
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(c->get_X(&x), S_OK);

    // No window at all: an unbound wrapper.
    ComPtr<IMainWindow> none;
    ASSERT_EQ(CoMainWindow::getObject(nullptr, none.put()), S_OK);
    VARIANT_BOOL visible = VARIANT_BOOL(0);
    EXPECT_EQ(none->get_Visible(&visible), E_FAIL);
    // a and b share one wrapper, so both must let go before it can end. The wrapper made for no
    // window counted as well, and the total returns to its start only when c and none are released
    // too.
    a.reset();
    b.reset();
    c.reset();
    none.reset();
    EXPECT_EQ(module::lockCount().load(), before);
}

TEST_F(WithMainWindow, GeometryStateAndClicks)
{
    TestDialog dlg;
    auto *button = dlg.add<QPushButton>(QStringLiteral("8020"), QStringLiteral("Press"));
    // Covers x 10 to 89 and y 10 to 33, so the click at (20, 20) below falls inside it.
    button->setGeometry(10, 10, 80, 24);
    dlg.show();
    ComPtr<IDialog> w;
    ASSERT_EQ(CoDialog::getObject(&dlg, w.put()), S_OK);
    EXPECT_EQ(w->put_X(40), S_OK);
    EXPECT_EQ(w->put_Y(30), S_OK);
    EXPECT_EQ(w->put_Width(300), S_OK);
    EXPECT_EQ(w->put_Height(200), S_OK);
    std::int32_t v[4] = {};
    // Read back only after all four were set, so a setter that disturbs a value set earlier is
    // caught.
    EXPECT_EQ(w->get_X(&v[0]), S_OK);
    EXPECT_EQ(w->get_Y(&v[1]), S_OK);
    EXPECT_EQ(w->get_Width(&v[2]), S_OK);
    EXPECT_EQ(w->get_Height(&v[3]), S_OK);
    EXPECT_EQ(v[0], 40);
    EXPECT_EQ(v[1], 30);
    EXPECT_EQ(v[2], 300);
    EXPECT_EQ(v[3], 200);
    EXPECT_EQ(w->get_ClientWidth(&v[2]), S_OK);
    EXPECT_EQ(v[2], dlg.width());

    // Values outside the enumeration go by their sign: 5 reads back as Maximized and -7 as
    // Minimized. Normal comes last so that the clicks below meet a window in its normal state.
    const struct
    {
        WindowState put, read;
    } states[] = {{WindowState(5), Maximized}, {WindowState(-7), Minimized}, {Normal, Normal}};
    for (const auto &s : states) {
        EXPECT_EQ(w->put_WindowState(s.put), S_OK);
        WindowState now = WindowState(99);
        EXPECT_EQ(w->get_WindowState(&now), S_OK);
        EXPECT_EQ(now, s.read) << int(s.put);
    }

    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    EXPECT_EQ(w->ExecuteMouseClick(20, 20, MouseButton(3)), E_INVALIDARG);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(w->ExecuteMouseClick(20, 20, Left), S_OK);
    EXPECT_EQ(clicks, 1) << "the click lands on the button under the point, unscaled";
    // The point lies far to the right of the 300 wide window, so there is nothing to click and the
    // call fails.
    EXPECT_EQ(w->ExecuteMouseClick(5000, 20, Left), E_FAIL);
    EXPECT_EQ(clicks, 1);

    // A window inside the main window cannot close it; a dialog closes.
    auto *inner = new QWidget(m_main);
    EXPECT_EQ(closeFrameOf(inner), E_FAIL);
    EXPECT_EQ(w->Close(), S_OK);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(WithMainWindow, DialogListHoldsTheOpenFrameworkDialogs)
{
    ComPtr<IApplication> app;
    {
        CoApplication *raw = nullptr;
        ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
        app = ComPtr<IApplication>::adopt(raw);
    }
    ComPtr<IDispatch> listDispatch;
    ASSERT_EQ(app->get_Dialogs(listDispatch.put()), S_OK);
    auto list = listDispatch.query<IDialogList>();
    ASSERT_TRUE(list);
    ComPtr<IDialog> first;
    // The list object is fetched before any dialog is open and is used to the end of the test, so
    // it has to look up the open dialogs at each call.
    EXPECT_EQ(list->get_item(0, first.put()), E_INVALIDARG) << "no dialog open";

    TestDialog dlg;
    dlg.show();
    std::int32_t count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(list->get_item(0, first.put()), S_OK);
    ComPtr<IDialog> again;
    ASSERT_EQ(CoDialog::getObject(&dlg, again.put()), S_OK);
    EXPECT_EQ(first.get(), again.get());
    Bstr key;
    EXPECT_EQ(first->get_ContextKey(key.put()), S_OK);
    EXPECT_EQ(QString::fromStdU16String(std::u16string(key.get(), key.length())), QStringLiteral("AUTOMATIONTESTDIALOG"));
    // Hiding is enough to leave the list, though the dialog object still exists.
    dlg.hide();
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
}

namespace {

// A workspace with one object shown in a 2-D viewer, and a named command
// whose accessibility the test sets; its runs are counted.
class ContextCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_id = Zy::Models::instance()->newContext(u"contextcommands", true, true);
        Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(m_id);
        {
            // The object is created and put under the root while the lock is held; the inner block
            // ends the lock before the viewer is set up.
            Zy::AllocMain lock(true, ctx);
            m_object = Zy::SmartPtr<Zy::Object>(new Zy::Object);
            ctx->getRoot()->addChild(m_object.get());
        }
        m_viewer = Zy::SmartPtr<Zy::BaseViewer>(new Zy::BaseViewer(Zy::BaseViewer::Type2d, Zy::BaseViewer::Role2dScan));
        m_viewer->setWindow(&m_window);
        // This is the object a command works on when it is called with an empty path.
        m_viewer->setObject(m_object.get());
        // Making the command is enough for it to be found by its name; the tests never pass the
        // object itself. The second function reads m_accessibility at each evaluation, so a test
        // can change the answer between two calls.
        m_command = std::make_unique<Zy::FunctionCommand>(
            Zy::String(u"AutomationTest:Probe"),
            [this](Zy::StateContext *) {
                ++m_runs;
                return Zy::SmartPtr<Zy::BaseNode>();
            },
            [this](Zy::StateContext *) { return Zy::Evaluation{m_accessibility, Zy::NoMark}; });
    }
    void TearDown() override
    {
        // The command goes first because its functions hold this fixture's address. The viewer and
        // the object are released before their context is removed.
        m_command.reset();
        m_viewer->setWindow(nullptr);
        m_viewer = nullptr;
        m_object = nullptr;
        Zy::Models::instance()->rmContext(m_id);
    }
    std::vector<Zy::SmartPtr<Zy::Object>> selection()
    {
        Zy::SmartPtr<Zy::StateContext> state(Zy::Models::instance()->context(m_id)->getStateContext());
        return state->getSelectedObjects();
    }

    int m_id = -1;
    QWidget m_window;
    Zy::SmartPtr<Zy::Object> m_object;
    Zy::SmartPtr<Zy::BaseViewer> m_viewer;
    std::unique_ptr<Zy::FunctionCommand> m_command;
    int m_accessibility = Zy::Enabled;
    int m_runs = 0;
};

} // namespace

TEST_F(ContextCommands, RunNowLaterOrNotAtAll)
{
    const QString probe = QStringLiteral("#Cmd:AutomationTest:Probe");
    // The empty path stands for the viewer's own object, and the last argument chooses between
    // running at once and waiting for idle time.
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), probe, true), S_OK);
    EXPECT_EQ(m_runs, 1);

    // Deferred: not run on return, run at the next idle time, once.
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), probe, false), S_OK);
    EXPECT_EQ(m_runs, 1);
    Zy::IdleManager::the().runIdle();
    EXPECT_EQ(m_runs, 2);
    Zy::IdleManager::the().runIdle();
    EXPECT_EQ(m_runs, 2);

    // Disabled: S_FALSE, nothing runs, the selection is made all the same.
    m_accessibility = Zy::Disabled;
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), probe, true), S_FALSE);
    EXPECT_EQ(m_runs, 2);
    const auto selected = selection();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front().get(), m_object.get());
    m_accessibility = Zy::NotAvailable;
    // A command that is not available is refused as a bad argument, unlike a disabled one, which
    // gives the success code S_FALSE.
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), probe, true), E_INVALIDARG);

    // Names and paths that lead nowhere.
    m_accessibility = Zy::Enabled;
    // An empty or unknown command name gives E_NOTIMPL, while an unknown menu item further down
    // gives E_FAIL.
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), QStringLiteral("#Cmd:"), true), E_NOTIMPL);
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), QStringLiteral("#Cmd:No:Such"), true), E_NOTIMPL);
    // The object path is not checked: the command still runs, with nothing selected, and adds to
    // the count.
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QStringLiteral("No/Such/Object"), probe, true), S_OK);
    EXPECT_TRUE(selection().empty()) << "a path naming nothing selects nothing";
    EXPECT_EQ(executeContextMenuCommand(nullptr, QString(), probe, true), E_FAIL);
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QString(), QStringLiteral("No/Such/Item"), true), E_FAIL);
    EXPECT_EQ(executeContextMenuCommand(m_viewer.get(), QStringLiteral("#Points"), probe, true), S_OK);
    // One run at once, one at idle time, one for the path naming nothing and one for "#Points";
    // the refused calls add none.
    EXPECT_EQ(m_runs, 4);
}

TEST_F(ContextCommands, DialogAnswersThePathOfItsObject)
{
    TestDialog dlg;
    ComPtr<IDialog> w;
    ASSERT_EQ(CoDialog::getObject(&dlg, w.put()), S_OK);
    Bstr path;
    EXPECT_EQ(w->get_ObjectPath(path.put()), E_FAIL) << "no object";
    // The wrapper was fetched before the dialog had an object, so the path must be read from the
    // dialog at the time of the call.
    dlg.setObject(m_object.get());
    ASSERT_EQ(w->get_ObjectPath(path.put()), S_OK);
    EXPECT_EQ(QString::fromStdU16String(std::u16string(path.get(), path.length())), m_object->inqObjPath().toQString());
    dlg.setObject(nullptr);
}
