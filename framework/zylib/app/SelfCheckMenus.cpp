/*
 * Walks the menu bar with real openings and key events, then reads or triggers the item at the end
 * of a path. Both public calls rely on openPath, which opens one menu after another and looks an
 * item up only in a menu already visible. Failures come back as text, and the top menu pointer
 * tells the caller whether a menu is left to close. The waits run the event loop, so calls belong
 * on the user-interface thread.
 */
#include <zylib/app/SelfCheckMenus.h>

#include <zylib/app/UnitTest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace Zyv4m8p0i23502t0 {

namespace {

// A tab parts the label from its shortcut: "&Open", a tab and "Ctrl+O" become "Open".
QString plainItemText(const QString &text) { return text.section(u'\t', 0, 0).remove(u'&'); }

QAction *itemNamed(const QList<QAction *> &actions, const QString &name)
{
    for (QAction *a : actions)
        if (!a->isSeparator() && plainItemText(a->text()) == name)
            return a;
    return nullptr;
}

// Opens `menu` of the main window's menu bar from its title; the open menu,
// or null with `why` set.
QMenu *openMenuBarMenu(QWidget *mainWindow, const QString &menu, QString &why)
{
    auto *main = qobject_cast<QMainWindow *>(mainWindow);
    QMenuBar *bar = main ? main->menuBar() : nullptr;
    if (!bar) {
        why = QStringLiteral("no main window with a menu bar");
        return nullptr;
    }
    QAction *title = nullptr;
    for (QAction *a : bar->actions())
        if (a->menu() && plainItemText(a->text()) == menu)
            title = a;
    if (!title) {
        why = QStringLiteral("the menu bar has no %1 menu").arg(menu);
        return nullptr;
    }
    QApplication::setActiveWindow(main);
    bar->setActiveAction(title);
    if (!UnitTest::waitUntil([&] { return title->menu()->isVisible(); }, 5000)) {
        why = QStringLiteral("the %1 menu did not open").arg(menu);
        return nullptr;
    }
    return title->menu();
}

} // namespace

namespace {

// Opens the menus of `path` down to its last item, which it returns with
// the top menu (left open, the caller closes it); null with `why` set.
QAction *openPath(QWidget *mainWindow, const QStringList &path, QMenu *&top, QMenu *&menu, QString &why)
{
    // Cleared first because callers decide by top whether to close anything; it stays null when
    // the path is too short or its first menu does not open.
    top = menu = nullptr;
    if (path.size() < 2) {
        why = QStringLiteral("no item named");
        return nullptr;
    }
    top = menu = openMenuBarMenu(mainWindow, path.front(), why);
    for (qsizetype i = 1; menu && i < path.size(); ++i) {
        // For View, 3D Display, Tomograph the round with i = 1 opens the sub-menu and the one with
        // i = 2 answers Tomograph without activating it.
        QAction *a = itemNamed(menu->actions(), path[i]);
        if (!a) {
            why = QStringLiteral("%1 has no item %2").arg(path.mid(0, i).join(u" > "), path[i]);
            return nullptr;
        }
        if (i + 1 == path.size())
            return a;
        // A sub-menu opens as the Right key opens it.
        menu->setActiveAction(a);
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(menu, &right);
        // A plain item in the middle of a path has no sub-menu and is reported like one that stays
        // shut for 5 seconds.
        QMenu *sub = a->menu();
        if (!sub || !UnitTest::waitUntil([&] { return sub->isVisible(); }, 5000)) {
            why = QStringLiteral("%1 did not open").arg(path.mid(0, i + 1).join(u" > "));
            return nullptr;
        }
        menu = sub;
    }
    return nullptr;
}

} // namespace

MenuItemSeen menuBarItem(QWidget *mainWindow, const QStringList &path)
{
    MenuItemSeen seen;
    QMenu *top = nullptr, *menu = nullptr;
    if (QAction *a = openPath(mainWindow, path, top, menu, seen.why)) {
        seen.found = true;
        seen.enabled = a->isEnabled();
        seen.checked = a->isCheckable() && a->isChecked();
    }
    // Closed only after the flags are read, and also when a deeper item was missing, since top is
    // set once the first menu is open.
    if (top)
        top->close();
    return seen;
}

QString chooseFromMenuBar(QWidget *mainWindow, const QStringList &path)
{
    QString why;
    QMenu *top = nullptr, *menu = nullptr;
    QAction *chosen = openPath(mainWindow, path, top, menu, why);
    if (!chosen || !chosen->isEnabled() || chosen->menu()) {
        if (top)
            top->close();
        return chosen ? QStringLiteral("%1 is grey").arg(path.join(u" > ")) : why;
    }
    menu->setActiveAction(chosen);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent, not posted: directly connected handlers run inside this call, so a modal dialog opened
    // by the item holds it until the dialog closes.
    QApplication::sendEvent(menu, &press);
    return {};
}

QString chooseFromMenuBar(QWidget *mainWindow, const QString &menu, const QString &item)
{
    return chooseFromMenuBar(mainWindow, QStringList {menu, item});
}

} // namespace Zyv4m8p0i23502t0
