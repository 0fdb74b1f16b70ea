#pragma once
// One QAction per command id of a window: menus, toolbars and keyboard
// shortcuts of the window share it, so enabling and marks are set once.
// A key of the accelerator table evaluates its command when it is pressed
// (before the toolkit decides whether the shortcut is enabled), so a key
// never acts on a state left from the last menu or toolbar update.
// Triggering an action hands its id to the window's dispatch. Texts: the
// status-bar prompt and the tooltip come from the command's support text
// (ResourceAssembler::loadSupportResource), each followed by " (shortcut)".
#include <zylib/command/MenuResource.h>

#include <QPointer>

#include <functional>
#include <map>

#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>

#include <QList>

class QAction;
class QKeySequence;
class QObject;

namespace Zyv4m8p0i23502t0 {

class StateContext;

class CommandActions {
public:
    // `owner` owns the actions; `module` is the program's resource module
    // (fallback texts of toolkit ids).
    CommandActions(QObject *owner, const Module *module);
    ~CommandActions();
    CommandActions(const CommandActions &) = delete;
    CommandActions &operator=(const CommandActions &) = delete;

    // The action of a global id, made on first use (object name "cmd<id>",
    // data() the id).
    QAction *action(int id, const QString &text = QString());
    QAction *find(int id) const;
    std::vector<int> ids() const;

    using Handler = std::function<void(int id)>;
    void setTriggerHandler(Handler h) { m_handler = std::move(h); }

    // Installs the shortcuts of the table on the actions (other actions lose
    // theirs) and refreshes every text.
    void setAccelerators(const AcceleratorTable &table);
    const AcceleratorTable &accelerators() const { return m_accels; }
    // The prompt (first line) and tooltip (second line) with " (shortcut)".
    String promptText(int id) const;
    String toolTipText(int id) const;

    // Sets enabled state and marks of the actions from their commands'
    // evaluation against `state()` (see applyEvaluation).
    void update(const QList<QAction *> &actions);
    void updateAll();
    using StateSource = std::function<SmartPtr<StateContext>()>;
    // Where update() takes the state context from (the frame's current one).
    void setStateSource(StateSource s) { m_stateSource = std::move(s); }

    // Asked first for every action update; true when it set the action
    // itself (the window's own ids).
    using UpdateHook = std::function<bool(QAction *, int id, StateContext *)>;
    void setUpdateHook(UpdateHook h) { m_updateHook = std::move(h); }

    // The update rule of an action or pane of id `id`: without a bound
    // command or without a state context the accessibility is 2 for a
    // status-bar pane and 0 otherwise; enabled exactly at 2; switchability
    // 1/2 check on/off, 3/4 radio on/off, 0 leaves the mark. Answers the
    // evaluation used.
    static Evaluation applyEvaluation(QAction *a, int id, StateContext *state, bool statusPane);
    static Evaluation evaluateId(int id, StateContext *state, bool statusPane);

    // Window-id helpers: the control id of a pane or toolbar (the command id
    // that shows it) is kept as a widget property.
    static void setControlId(QObject *widget, int id);
    static int controlId(const QObject *widget);

    // Evaluates the commands whose shortcut starts with `key` (their
    // actions' enabled state and marks); answers how many actions.
    int updateForKey(const QKeySequence &key);

private:
    class KeyWatch;
    void describe(QAction *a, int id) const;
    KeyWatch *m_keyWatch = nullptr;
    QObject *m_owner;
    const Module *m_module;
    std::map<int, QPointer<QAction>> m_actions;
    Handler m_handler;
    StateSource m_stateSource;
    UpdateHook m_updateHook;
    AcceleratorTable m_accels;
};

// Appends " (shortcut)" ("(shortcut)" to an empty text) when there is one.
String withShortcut(const String &text, const String &shortcut);

} // namespace Zyv4m8p0i23502t0
