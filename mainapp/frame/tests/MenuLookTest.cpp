// The program's menu look and the task items of the main frame's menu bar,
// rendered on the X display.
#include <frame/CustomMenu.h>
#include <frame/MainFrm.h>
#include <frame/TaskMenuItems.h>

#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Models.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyleOptionMenuItem>
#include <QTest>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>

using namespace Zy;

namespace {

// Every wait in these tests goes through here, so they share one limit. The result is meant for
// ASSERT_TRUE: after a failed wait the test must stop, as the next lines read geometry or pixels
// that are not there yet.
template <typename F>
bool waitFor(F cond)
{
    return zytest::waitFor(cond, 10000);
}

// Saves a picture for the documentation when ZY_SCREENSHOT_DIR names a folder.
void keepScreenshot(const QImage &img, const char *name)
{
    const QString dir = qEnvironmentVariable("ZY_SCREENSHOT_DIR");
    // With the variable unset the string is empty and nothing is written. The result of save is
    // not looked at, so a picture that cannot be stored does not fail a test.
    if (!dir.isEmpty())
        img.save(dir + u'/' + QString::fromLatin1(name));
}

// Compares channel by channel with a tolerance of 2, which absorbs the rounding of halved and
// blended colours: 0x7F and 0x80 count as equal, 0x7F and 0x82 do not. Alpha is ignored.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The tests that need a running frame have a suite name of their own, because googletest does not
// let TEST and TEST_F share one.
class MenuLookTest : public suiteapp::FrameSuite
{
};

} // namespace

TEST(MenuLook, TaskColoursByIndex)
{
    // For 0 to 6 the low three bits of n + 1 switch red, green and blue on at 0x80: n = 4 gives 5,
    // binary 101, so red and blue, 0x800080. Colours repeat, as 0 and 16 or 6 and 14 show, so a
    // colour does not identify its index.
    const std::pair<unsigned, unsigned> table[] = {
        {0, 0x000080}, {1, 0x008000}, {2, 0x008080}, {3, 0x800000}, {4, 0x800080}, {5, 0x808000},
        {6, 0x808080}, {7, 0x404040}, {8, 0x404080}, {14, 0x808080}, {15, 0x000040}, {16, 0x000080},
        {17, 0x004040}, {31, 0x004000},
    };
    for (const auto &[n, ref] : table)
        EXPECT_EQ(colorFromIndex(n), ref) << n;
    // Red is the low byte.
    EXPECT_EQ(colorFromRef(0x000080), QColor(0x80, 0, 0));
    // Each channel moves halfway to 255, rounded down: (128 + 255) / 2 is 191 or 0xBF, and (0 +
    // 255) / 2 is 127 or 0x7F.
    EXPECT_EQ(halfToWhite(QColor(0x80, 0, 0)), QColor(0xBF, 0x7F, 0x7F));
}

TEST(MenuLook, ShortcutFromThePromptsLastParentheses)
{
    // Only the last opening parenthesis counts, and it needs a closing one after it. In the second
    // row "(first)" is passed over; in the fourth the closing one comes too early, so the result
    // is empty.
    const std::pair<const char *, const char *> table[] = {
        {"Opens a workspace (Ctrl+O)", "Ctrl+O"},
        {"Two (first) parts (Ctrl+Shift+S)", "Ctrl+Shift+S"},
        {"Open but never closed (", ""},
        {"Closed) before it opens (", ""},
        {"No key", ""},
        {"", ""},
    };
    for (const auto &[prompt, key] : table)
        EXPECT_EQ(CCustomMenu::shortcutText(QString::fromLatin1(prompt)), QString::fromLatin1(key)) << prompt;
}

TEST_F(MenuLookTest, MenusHaveTheIconColumnFramedSelectionAndThinSeparators)
{
    CCustomMenu *look = CCustomMenu::instance();
    ASSERT_NE(look, nullptr);
    // The look is one shared instance, so its prompt source is kept here and put back at the end.
    // Otherwise later tests in this process would find prompts for item 4711 alone.
    const CCustomMenu::PromptSource framePrompts = look->promptSource();
    look->setPromptSource([](int id) { return id == 4711 ? QStringLiteral("Runs the thing (F9)") : QString(); });

    QMenu menu;
    QAction *open = menu.addAction(QStringLiteral("&Run"));
    // The action's data carries the command id that the look hands to the prompt source. 4711 has
    // a prompt with a key in it, 4712 gets an empty prompt and so no shortcut text.
    open->setData(4711);
    QAction *plain = menu.addAction(QStringLiteral("&Plain"));
    plain->setData(4712);
    QAction *sep = menu.addSeparator();
    QAction *gone = menu.addAction(QStringLiteral("Greyed"));
    gone->setEnabled(false);
    QAction *bold = menu.addAction(QStringLiteral("Default"));
    menu.setDefaultAction(bold);
    // popup returns at once, where exec would block in its own event loop and the checks below
    // would never run.
    menu.popup(QPoint(40, 40));
    EXPECT_EQ(menu.style(), look); // every menu takes the look
    ASSERT_TRUE(waitFor([&] { return menu.isVisible(); }));
    menu.setActiveAction(open);
    // Lets the change of selection be handled before sizes and pixels are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(menu.actionGeometry(sep).height(), 3);
    EXPECT_EQ(look->shortcutTextOf(open), QStringLiteral("F9"));
    EXPECT_EQ(look->shortcutTextOf(plain), QString());
    QStyleOptionMenuItem sepOpt;
    sepOpt.initFrom(&menu);
    sepOpt.menuItemType = QStyleOptionMenuItem::Separator;
    // The size passed in is empty, so the 3 by 3 comes from the style alone and not from any
    // contents.
    EXPECT_EQ(look->sizeFromContents(QStyle::CT_MenuItem, &sepOpt, QSize(), &menu), QSize(3, 3));

    const QImage img = menu.grab().toImage();
    keepScreenshot(img, "zyplova-menu.png");
    const QRect r = menu.actionGeometry(open);
    const QColor hilite = menu.palette().color(QPalette::Active, QPalette::Highlight);
    // The selected item: framed in the highlight colour, lightened inside.
    EXPECT_TRUE(near(img.pixelColor(r.left(), r.center().y()), hilite)) << img.pixelColor(r.left(), r.center().y()).name().toStdString();
    EXPECT_TRUE(near(img.pixelColor(r.center().x(), r.top()), hilite));
    // Three pixels in from the right and two down is past the frame line and clear of the item's
    // text, so only the fill is measured.
    EXPECT_TRUE(near(img.pixelColor(r.right() - 3, r.top() + 2), halfToWhite(hilite)));
    // An item not selected: its icon column fades into the frame colour.
    const QRect p = menu.actionGeometry(plain);
    EXPECT_FALSE(near(img.pixelColor(p.left() + 1, p.center().y()), img.pixelColor(p.left() + CCustomMenu::rowHeight(&menu), p.center().y())));
    menu.close();
    look->setPromptSource(framePrompts);
}

TEST_F(MenuLookTest, TaskItemsShareHalfTheWidthChooseByAltDigitAndMarkTheCurrentTask)
{
    // These pointers last until the test ends, so the test still holds the "Register" folder after
    // it has been taken out of the tree below.
    SmartPtr<Folder> tasks(new Folder(u"Tasks"));
    SmartPtr<Folder> scan(new Folder(u"Scan"));
    SmartPtr<Folder> reg(new Folder(u"Register"));
    SmartPtr<Folder> step(new Folder(u"Step"));
    {
        // Changes to the folders and the named objects are made under this lock. The block ends it
        // before the frame is asked to update its items.
        AllocMain lock(ctx.get());
        tasks->addChild(scan.get());
        tasks->addChild(reg.get());
        reg->addChild(step.get());
        Models::instance()->setNamedObject(u"#Tasks", tasks.get());
        // The current task is a grandchild of the task folder, not one of the items, so the frame
        // has to find the item above it.
        Models::instance()->setNamedObject(u"#Task", step.get());
    }
    QStringList activated;
    // Records the name of each opened object instead of opening anything. It refers to the list
    // above, which is declared first and therefore outlives it.
    ActionRegistration open(AttrStrings::OpenObject, Object::Class(), [&](Object &o, Attribute &, Observer *) {
        activated << o.getName().toQString();
        return Action::Done;
    });
    frame->resize(1000, 600);
    frame->updateTaskMenuItems();
    std::vector<CTaskMenuItem *> items = frame->taskMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->menuText(), QStringLiteral("&1:Scan"));
    EXPECT_EQ(items[1]->menuText(), QStringLiteral("&2:Register"));
    // Two tasks: each a quarter of the frame's width, at the right end of the menu bar.
    QMenuBar *bar = frame->menuBar();
    auto *row = qobject_cast<CTaskMenuRow *>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(row, nullptr);
    // Both divisions drop the remainder: a width of 1000 gives 250 for each item and 500 for the
    // row, and 1003 gives the same.
    ASSERT_TRUE(waitFor([&] { return row->isVisible() && row->width() == 2 * ((frame->width() / 2) / 2); }))
        << row->width() << " of " << frame->width();
    EXPECT_EQ(row->itemRect(0).width(), (frame->width() / 2) / 2);
    // QRect::right is the last column inside the rectangle, so the + 1 means that the items touch
    // with no gap: columns 0 to 249 are followed by 250.
    EXPECT_EQ(row->itemRect(1).left(), row->itemRect(0).right() + 1);
    // The current task lies below "Register": that item is checked and bold.
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_TRUE(items[1]->itemFont(bar->font()).bold());
    EXPECT_TRUE(items[0]->itemFont(bar->font()).italic());
    EXPECT_FALSE(items[0]->itemFont(bar->font()).bold());

    // Rendered: the first fades in from the menu bar, the checked one is light, the other lighter.
    const QImage img = row->grab().toImage();
    const QRect r0 = row->itemRect(0), r1 = row->itemRect(1);
    const QColor c0 = CTaskMenuItem::taskColor(0), c1 = CTaskMenuItem::taskColor(1);
    const QColor barColor = row->palette().color(QPalette::Window);
    EXPECT_TRUE(near(img.pixelColor(r0.left(), 1), barColor));
    // An unchecked item is lightened twice and the checked one once. A channel of 0 becomes 127
    // after one step and 191 after two.
    EXPECT_TRUE(near(img.pixelColor(r0.center().x(), 1), halfToWhite(halfToWhite(c0))));
    EXPECT_TRUE(near(img.pixelColor(r1.center().x(), 1), halfToWhite(c1)));
    EXPECT_TRUE(near(img.pixelColor(r1.left(), 1), CTaskMenuItem::blend(c0, c1)));
    EXPECT_TRUE(near(img.pixelColor(r1.right(), 1), barColor));
    // Neighbours must agree on the colour of their common edge, or a visible step would appear
    // between them.
    EXPECT_EQ(items[0]->rightColor(barColor), items[1]->leftColor(barColor));
    keepScreenshot(frame->grab(bar->geometry()).toImage(), "zyplova-task-items.png");

    // Alt+1 chooses the first task (the item's mnemonic); Alt+0 names none.
    EXPECT_EQ(frame->OnMenuChar(u'0'), -1);
    // The digits count from 1 and the result from 0, so '1' gives item 0. A digit without an item
    // gives -1.
    EXPECT_EQ(frame->OnMenuChar(u'1'), 0);
    EXPECT_EQ(frame->OnMenuChar(u'2'), 1);
    frame->activateWindow();
    // The window system activates the window in its own time, and the key press must not be sent
    // before that.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == frame; }));
    QTest::keyClick(frame, Qt::Key_1, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return !activated.isEmpty(); }));
    EXPECT_EQ(activated, QStringList{QStringLiteral("Scan")});
    EXPECT_FALSE(items[0]->isChecked()); // the current task is still below "Register"
    // A click on an item chooses it too.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, r1.center());
    ASSERT_TRUE(waitFor([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated, (QStringList{QStringLiteral("Scan"), QStringLiteral("Register")}));
    EXPECT_TRUE(items[1]->isChecked());

    // A task removed while its item shows: disabled, unchecked, and it runs nothing.
    {
        AllocMain lock(ctx.get());
        tasks->rmChild(reg.get());
    }
    frame->updateTaskMenuItems();
    items = frame->taskMenuItems();
    // The removed task keeps its place, so the count stays 2 and index 1 still means "Register".
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[1]->isTaskPresent());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_FALSE(items[1]->isChecked());
    // Calls the command directly, past the disabled item, so the command itself has to refuse. Ids
    // are FirstId plus the item's index.
    EXPECT_FALSE(frame->OnTaskCommand(CTaskMenuItem::FirstId + 1));
    EXPECT_EQ(activated.size(), 2);

    {
        AllocMain lock(ctx.get());
        // The named objects live in a shared instance and would otherwise still point to this
        // test's folders in later tests.
        Models::instance()->setNamedObject(u"#Tasks", nullptr);
        Models::instance()->setNamedObject(u"#Task", nullptr);
    }
}
