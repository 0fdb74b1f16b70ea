#pragma once
// Builds menus, menu bars, toolbars and accelerator tables from the
// resources of every module (docs/resources.md) for the active UI modes.
//
// A menu "X" is the program's menu X merged with the variants X-<MODE> of
// the active modes and with the menus X (and their variants) of the other
// modules, in descending COMMANDS.XML priority. "$(NAME)" in texts is
// replaced by the UI variable NAME. Before assembling, the application's
// preparer (setPreparer, installed by AppObject) switches modes and sets
// variables for the state context.
//
// Items become QActions taken from a CommandActions set when one is given
// (one action per global id, shared by menus, toolbars and shortcuts), else
// actions owned by the menu that carry their id in data().
#include <zylib/command/MenuResource.h>

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace Zyv4m8p0i23502t0 {

class Command;
class CommandActions;
class StateContext;

class ResourceAssembler {
public:
    // `window`: the window the menus are for (may be null); `state`: the
    // state context commands are evaluated against (may be null); `flag`
    // kept for the framework's calling convention; `module`: the module
    // whose resources come first (the program's).
    ResourceAssembler(QWidget *window, StateContext *state, bool flag, const Module *module);

    QWidget *getWindow() const { return m_window; }
    StateContext *getStateContext() const { return m_state; }
    const Module *getModule() const { return m_module; }
    void setActions(CommandActions *actions) { m_actions = actions; }

    // ---- UI modes and options
    bool getUIMode(const QString &mode) const;
    void setUIMode(const QString &mode, bool on);
    QSet<QString> activeUIModes() const { return m_modes; }
    void setUIOption(int option, bool on);
    bool getUIOption(int option) const;
    // The modes a module lists in UIMODES.XML.
    static QStringList knownUIModes(const Module *module);

    // ---- UI variables: "$(NAME)" in texts
    void setUIVariable(const QString &name, const String &value);
    String getUIVariable(const QString &name) const;
    QString substitute(const QString &text) const;

    // ---- assembly. `accessibility` kept for the calling convention.
    // The merged menu `name` ("MainMenu"); an empty node when no module has it.
    // `tidy`: separators tidied (off when more menus are merged in after).
    MenuNode loadMenu(const QString &name, bool tidy = true) const;
    bool assembleMenuBar(QMenuBar *bar, const QString &name, bool flag = true, int accessibility = 0);
    // A context menu: the menu `name`, or with an empty name the menus of
    // the state context's context objects' classes (most derived first,
    // base classes merged in). The popups named "Common" and, when
    // `withSpecial`, "Special" are shown.
    bool assembleContextMenu(QMenu *menu, const QString &name, bool flag = true, int accessibility = 0,
                             bool withSpecial = false);
    bool assembleAccelerators(AcceleratorTable &table, const QString &name, bool flag = true,
                              int accessibility = 0) const;
    // Buttons of the toolbar resource `name` (case ignored); false when no
    // module has it.
    bool assembleToolBar(QToolBar *toolBar, const QString &name, bool flag = true, int accessibility = 0);
    // Gives the buttons a toolbar already has (actions with an id) their
    // icons and texts from the resources; false when it has none.
    bool assembleExistingToolBar(QToolBar *toolBar, bool flag = true, int accessibility = 0);
    // The support text of a command: its string resource (id = the module's
    // local id): "prompt\ntooltip". False when there is none.
    bool loadSupportResource(String &text, const Command *command) const;
    bool loadSupportResource(String &text, int globalId) const;

    // Fills a menu with the items of `node` (popups become submenus).
    void fillMenu(QMenu *menu, const MenuNode &node);
    // The action of a global id, made the same way for menus and toolbars.
    QAction *actionFor(int id, const QString &text, QObject *owner);

    // ---- button pictures
    // Gives `action` the picture file `path` (a resource path of a module's
    // icons folder). A file that is missing or draws nothing gives the
    // missing-picture mark instead (a red frame around "?") and a log line,
    // so the fault shows on the toolbar and tests find it.
    static void setButtonIcon(QAction *action, const QString &path);
    // True when `action` carries the missing-picture mark.
    static bool hasMissingIcon(const QAction *action);

    // ---- the application's preparer
    using Preparer = std::function<void(ResourceAssembler &)>;
    static void setPreparer(Preparer p);

private:
    void prepare();
    // The (module, resource name) pairs a named menu or table is merged
    // from, in merge order: per module the name, then its mode variants.
    std::vector<std::pair<const Module *, QString>> mergeSources(const QString &name) const;
    QWidget *m_window;
    StateContext *m_state;
    const Module *m_module;
    CommandActions *m_actions = nullptr;
    QSet<QString> m_modes; // upper case
    QSet<int> m_options;
    QMap<QString, String> m_vars; // upper case names
    bool m_prepared = false;
};

} // namespace Zyv4m8p0i23502t0
