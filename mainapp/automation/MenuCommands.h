#pragma once
// Menu commands for automation clients: a main-menu item or a view's
// context-menu item named by its visible text path ("File/Open"), or a
// framework command named directly ("#Cmd:View3d:ZoomToObject").
//
// Paths: pieces separated by "/", empty pieces dropped; each piece names one
// menu level and is compared, case ignored, with the item texts normalised
// ("&" and "." removed, the shortcut behind the last tab cut off, trimmed).
// The first matching item of a level wins. A piece itself is not normalised.
// Menus are QMenu / QMenuBar widgets; an item's command id is its action's
// data(), as ResourceAssembler gives it.

#include <zylib/command/StateContext.h>
#include <zybase/ZyBaseConfig.h>
#include <zylib/exec/IdleManager.h>

#include <zybase/BaseNode.h>
#include <zycom/HResult.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QMenu;
class QWidget;

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
class CommandInterf;
class ZyClass;
} // namespace Zyv4m8p0i23502t0

namespace Automation {

using zycom::HRESULT;

inline constexpr std::uint32_t kNoMenuCommand = 0xFFFFFFFFu;

void normalizeMenuItemText(QString &text);
QStringList splitMenuPath(const QString &path);
// The positions of the items the path names, one a level; false when a piece
// matches no item or a level has no menu.
bool resolveMenuPath(std::vector<int> &positions, const QWidget *menu, const QString &path);
// The command id of the item the path ends at; kNoMenuCommand when the path
// does not resolve, is empty or ends at a sub-menu.
std::uint32_t findMenuCommandId(const QWidget *menu, const QString &path);
// The positions of `path` resolved in `positionMenu`, applied to `walkMenu`
// by sub-menu steps: the menu reached, `walkMenu` for an empty path, null
// when the path does not resolve or a step finds no sub-menu.
QWidget *findSubMenu(const QWidget *positionMenu, const QString &path, QWidget *walkMenu);

// "#Cmd" (any case), one separator character, then the command's name;
// empty optional for a menu path.
bool isCommandByName(const QString &path, QString *name = nullptr);
// The most derived class every selected object derives from; null for an
// empty selection.
const Zy::ZyClass *commonBaseClass(const Zy::StateContext &state);
// The named command for the selection's class ("<Class>:<name>" up the
// class chain), else the command of that exact name; null when none.
Zy::CommandInterf *commandByName(const QString &name, const Zy::StateContext &state);

// Runs a main-menu item (the menu bar "MainMenu" assembled afresh) or a
// named command through the main window's command routing: with `wait`
// before returning, else at a later turn of the event loop.
// E_FAIL: no main window, path unresolved, empty or a sub-menu;
// E_NOTIMPL: no command behind the item or the name.
HRESULT executeMenuCommand(QWidget *mainWindow, const QString &menupath, bool wait);

// The context-menu name for a viewer of `kind` and `role` with `path`
// ("" or "#Points"); E_NOTIMPL for kinds other than tree, 2-D and 3-D,
// E_INVALIDARG for "#Points" outside a 2-D view.
HRESULT contextMenuName(int kind, int role, const QString &path, QString *name);
// Prepares the current state context for a context menu of `viewer` as a
// right click would (reset, the viewer as the active one, the selection);
// `path` names a workspace object, "#Points" or is empty. The context is
// shared: the selection stays after the call. `menuName` is empty when the
// object's own context menu applies.
HRESULT prepareContextMenuState(Zy::BaseViewer *viewer, const QString &path, Zy::SmartPtr<Zy::StateContext> &state,
                                QString &menuName);
// prepareContextMenuState for a viewer with a window, and the window commands
// of its context menu go to (its top-level window); E_FAIL without either.
HRESULT prepareViewContextMenu(Zy::BaseViewer *viewer, const QString &path, QWidget *&commandWindow,
                               Zy::SmartPtr<Zy::StateContext> &state, QString &menuName);
// The context menu `name` as a right click in "Special" mode assembles it:
// the copy item texts are matched against (`display` false), or the copy a
// user is shown (`display` true). False when it cannot be assembled.
bool assembleViewContextMenu(QMenu *menu, QWidget *commandWindow, Zy::StateContext *state, const QString &name,
                             bool display);
// Runs a context-menu item of `viewer`: S_OK, S_FALSE when the item is shown
// disabled (nothing runs), E_INVALIDARG when it is not available. With
// `wait` the command runs inside a SyncAll scope before returning, else at
// the next idle time of the user-interface thread.
HRESULT executeContextMenuCommand(Zy::BaseViewer *viewer, const QString &path, const QString &menupath, bool wait);

// Runs one command against a state context at the next idle time, once.
class AsyncCommandExecutor : public Zy::BaseNode, public Zy::IdleHandler
{
public:
    // Created registered, holding itself until it has run.
    static AsyncCommandExecutor *start(Zy::CommandInterf *command, Zy::StateContext *state);
    bool onIdle() override;
    ~AsyncCommandExecutor() override;

private:
    AsyncCommandExecutor(Zy::CommandInterf *command, Zy::StateContext *state);
    Zy::CommandInterf *m_command;
    Zy::SmartPtr<Zy::StateContext> m_state;
    Zy::SmartPtr<AsyncCommandExecutor> m_self;
};

} // namespace Automation
