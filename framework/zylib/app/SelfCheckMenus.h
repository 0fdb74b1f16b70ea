#pragma once
// The menu bar as the program's self-checks ("-unittest,<name>") walk it, as
// a user does: a menu opened from its title, a sub-menu by the Right key on
// its item, an item chosen with Enter. Each opening brings the items up to
// date. Labels are compared without their "&" and shortcut.
#include <QString>
#include <QStringList>

class QWidget;

namespace Zyv4m8p0i23502t0 {

// Chooses `menu` > `item` of the main window's menu bar. Empty when chosen,
// else why not (a missing or grey item closes the menu again).
QString chooseFromMenuBar(QWidget *mainWindow, const QString &menu, const QString &item);
// Chooses the item at `path` from the menu's title down, its sub-menus
// opened with the Right key ("Scanner", "Scanner Administration", ...).
QString chooseFromMenuBar(QWidget *mainWindow, const QStringList &path);

// An item of the main window's menu bar as the user sees it: `path` from the
// menu's title down ("View", "3D Display", "Tomograph"); the menus are
// closed again. `why` tells what was missing when the item was not found.
struct MenuItemSeen {
    bool found = false, enabled = false, checked = false;
    QString why;
};
MenuItemSeen menuBarItem(QWidget *mainWindow, const QStringList &path);

} // namespace Zyv4m8p0i23502t0
