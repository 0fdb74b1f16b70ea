/*
 * Keeps a window's actions in step with the commands behind them, keyed by command id. An action
 * is made on first request and takes its shortcuts and texts from the accelerator table held at
 * that time; installing a new table refreshes the existing ones. State flows the other way:
 * update() fetches one state context, lets the window's hook answer first, and otherwise copies
 * the command's evaluation onto the action. The key filter runs the same update for a pressed
 * key's actions before the toolkit looks at them.
 */
#include <zylib/command/CommandActions.h>
#include <zylib/command/UIDispatcher.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>

namespace Zyv4m8p0i23502t0 {

namespace {
const char *const kControlId = "zyControlId";
}

String withShortcut(const String &text, const String &shortcut)
{
    if (shortcut.isEmpty())
        return text;
    return text + (text.isEmpty() ? u"(" : u" (") + shortcut + u")";
}

// Sees every key before the toolkit's shortcut map does: the focus object
// gets a ShortcutOverride first, and the map reads the actions' enabled
// state only afterwards.
class CommandActions::KeyWatch : public QObject
{
public:
    KeyWatch(CommandActions *actions, QObject *parent) : QObject(parent), m_actions(actions)
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~KeyWatch() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }
protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Every path answers false, so the filter only refreshes state and the key goes on to its
        // normal receiver.
        if (e->type() != QEvent::ShortcutOverride)
            return false;
        const auto *ke = static_cast<QKeyEvent *>(e);
        const int key = ke->key();
        // A modifier pressed alone, or a key without a code, names no shortcut, so no command is
        // evaluated for it.
        if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control
            || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return false;
        // Other modifier bits, such as the keypad flag, are dropped; left in, they would keep the
        // sequence from equalling a table entry.
        const Qt::KeyboardModifiers mods = ke->modifiers()
            & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        m_actions->updateForKey(QKeySequence(QKeyCombination(mods, Qt::Key(key))));
        return false;
    }

private:
    CommandActions *m_actions;
};

CommandActions::CommandActions(QObject *owner, const Module *module) : m_owner(owner), m_module(module)
{
    // The watch has no parent, so the destructor must delete it. That also removes the event
    // filter before the members it reaches through m_actions are gone.
    m_keyWatch = new KeyWatch(this, nullptr);
}

CommandActions::~CommandActions()
{
    delete m_keyWatch;
}

int CommandActions::updateForKey(const QKeySequence &key)
{
    QList<QAction *> matching;
    // Several entries can lead to one action, which is listed once and so evaluated once per key.
    // Entries whose action was never made are skipped.
    for (const AcceleratorEntry &e : m_accels.entries())
        if (e.key.matches(key) != QKeySequence::NoMatch)
            if (QAction *a = find(e.id); a && !matching.contains(a))
                matching << a;
    if (!matching.isEmpty())
        update(matching);
    return int(matching.size());
}

QAction *CommandActions::action(int id, const QString &text)
{
    auto it = m_actions.find(id);
    // The QPointer turns null when the action is deleted elsewhere; the code below then makes a
    // new action and replaces the stale entry. An empty text leaves an existing action's text as
    // it is.
    if (it != m_actions.end() && it->second) {
        if (!text.isEmpty())
            it->second->setText(text);
        return it->second;
    }
    auto *a = new QAction(text, m_owner);
    a->setObjectName(QStringLiteral("cmd%1").arg(id));
    a->setData(id);
    // Shortcuts of a frame work wherever the focus is inside it.
    a->setShortcutContext(Qt::WindowShortcut);
    // The handler is looked up at trigger time, so it may be set or replaced after the action was
    // made. With a as the context object the connection ends with the action.
    QObject::connect(a, &QAction::triggered, a, [this, id] {
        if (m_handler)
            m_handler(id);
    });
    m_actions[id] = a;
    const auto keys = m_accels.keysOf(id);
    a->setShortcuts(QList<QKeySequence>(keys.begin(), keys.end()));
    describe(a, id);
    return a;
}

QAction *CommandActions::find(int id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second.data();
}

std::vector<int> CommandActions::ids() const
{
    std::vector<int> out;
    for (const auto &p : m_actions)
        if (p.second)
            out.push_back(p.first);
    return out;
}

void CommandActions::setAccelerators(const AcceleratorTable &table)
{
    m_accels = table;
    for (auto &p : m_actions) {
        if (!p.second)
            continue;
        // The whole shortcut list is replaced, so keys from the previous table do not linger. The
        // texts follow because they quote the shortcut.
        const auto keys = m_accels.keysOf(p.first);
        p.second->setShortcuts(QList<QKeySequence>(keys.begin(), keys.end()));
        describe(p.second, p.first);
    }
}

String CommandActions::promptText(int id) const
{
    String support;
    String prompt;
    // For the support text "Draws a line\nLine" and the shortcut Ctrl+L the prompt is "Draws a
    // line (Ctrl+L)", while toolTipText gives "Line (Ctrl+L)".
    if (loadSupportText(id, m_module, support))
        prompt = String(support.toQString().section(QLatin1Char('\n'), 0, 0));
    return withShortcut(prompt, m_accels.getShortcut(id));
}

String CommandActions::toolTipText(int id) const
{
    String support;
    String tip;
    if (loadSupportText(id, m_module, support)) {
        const QString s = support.toQString();
        // The second line; a text without one is its own tooltip.
        tip = String(s.contains(QLatin1Char('\n')) ? s.section(QLatin1Char('\n'), 1, 1) : s);
    }
    return withShortcut(tip, m_accels.getShortcut(id));
}

void CommandActions::describe(QAction *a, int id) const
{
    a->setStatusTip(promptText(id).toQString());
    const String tip = toolTipText(id);
    // Without a support text the toolkit's own tooltip (the action text) stays.
    a->setToolTip(tip.isEmpty() ? QString() : tip.toQString());
}

Evaluation CommandActions::evaluateId(int id, StateContext *state, bool statusPane)
{
    Evaluation e;
    Command *c = UIDispatcher::the().getCommand(id);
    // A missing state is treated like a missing command, so commands reached through here are
    // never evaluated with a null context.
    if (!c || !state) {
        e.accessibility = statusPane ? Enabled : NotAvailable;
        e.switchability = NoMark;
        return e;
    }
    return c->evaluated(state);
}

Evaluation CommandActions::applyEvaluation(QAction *a, int id, StateContext *state, bool statusPane)
{
    const Evaluation e = evaluateId(id, state, statusPane);
    if (!a)
        return e;
    // Disabled and NotAvailable look the same on the action; callers that need the difference read
    // the returned evaluation.
    a->setEnabled(e.accessibility == Enabled);
    switch (e.switchability) {
    case CheckOn:
    case RadioOn:
        // The action must be checkable before a check state can show. setChecked() does not emit
        // triggered, so refreshing a mark does not run the command.
        a->setCheckable(true);
        a->setChecked(true);
        break;
    case CheckOff:
    case RadioOff:
        a->setCheckable(true);
        a->setChecked(false);
        break;
    default:
        break;
    }
    // True for 3 and 4, false for 1 and 2; with NoMark the property keeps its last value, as the
    // check state does.
    if (e.switchability != NoMark)
        a->setProperty("zyRadio", e.switchability >= RadioOn);
    return e;
}

void CommandActions::update(const QList<QAction *> &actions)
{
    // One context serves the whole batch and is held until the loop ends, so all actions are
    // judged against the same state.
    SmartPtr<StateContext> state = m_stateSource ? m_stateSource() : SmartPtr<StateContext>();
    for (QAction *a : actions) {
        if (!a || a->isSeparator() || a->menu<QMenu *>())
            continue;
        const int id = a->data().toInt();
        // The hook comes before the id test, so it also sees toolkit ids and actions without data,
        // whose id reads as 0.
        if (m_updateHook && m_updateHook(a, id, state.get()))
            continue;
        // Toolkit ids without a handler of the window keep their state.
        if (id <= 0 || UIDispatcher::isBuildIn(id))
            continue;
        applyEvaluation(a, id, state.get(), false);
    }
}

void CommandActions::updateAll()
{
    QList<QAction *> all;
    // Entries whose action has been deleted stay in the map with a null pointer and are passed
    // over here.
    for (auto &p : m_actions)
        if (p.second)
            all << p.second.data();
    update(all);
}

void CommandActions::setControlId(QObject *widget, int id)
{
    if (widget)
        widget->setProperty(kControlId, id);
}

int CommandActions::controlId(const QObject *widget)
{
    if (!widget)
        return 0;
    // Since 0 also answers a null widget or a missing property, it cannot serve as a real control
    // id.
    const QVariant v = widget->property(kControlId);
    return v.isValid() ? v.toInt() : 0;
}

} // namespace Zyv4m8p0i23502t0
