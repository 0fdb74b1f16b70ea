#include "ProgressBar.h"

#include <zylib/model/MainThreadIdContainer.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QElapsedTimer>
#include <QPointer>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QShortcut>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

const ProgressBar::Tokens ProgressBar::NULL_TOKENS;

namespace {

std::atomic<bool> g_skipGlobal{false};
std::atomic<int> g_blockDepth{0};
std::atomic<int> g_showDelay{400};
// Before the window is up, how often a report lets the toolkit run. Work
// behind runShowingProgress reports every 20 ms, so each of its reports
// pumps: the window answers within a report's period, which keeps it under
// the 100 ms target when the machine is short of processors. Work that
// reports far more often on this thread still pumps only this often.
constexpr qint64 kPumpEveryMs = 15;
int g_eatDepth = 0; // user-interface thread only

std::mutex g_barsMutex;
std::vector<ProgressBar *> &liveBars()
{
    static auto *bars = new std::vector<ProgressBar *>;
    return *bars;
}

bool suppressed()
{
    return g_skipGlobal.load() || g_blockDepth.load() > 0;
}

bool onUiThread()
{
    return QCoreApplication::instance() && MainThreadIdContainer::isMainThread();
}

} // namespace

// Shared by the bar's owner (any thread) and its window (user-interface
// thread); the window side may outlive the bar by one queued update.
struct ProgressBar::State {
    std::mutex mutex;
    String caption;
    String text;
    int current = 0;
    int total = -1;
    int numTasks = 0;
    int task = 0;
    String taskName;
    Tokens tokens;
    bool buttons = true;
    bool modal = true;
    bool closed = false;
    bool updateQueued = false;
    std::atomic<bool> cancelled{false};
    QPointer<QWidget> parent;
    // User-interface thread only.
    QPointer<QProgressDialog> dialog;
    QElapsedTimer started;
    bool timerArmed = false;
    bool delayOver = false;
    std::atomic<bool> keepRepainting{false};
    QElapsedTimer sincePump; // user-interface thread only

    QString label()
    {
        QString l = caption.toQString();
        if (numTasks > 1 && task > 0) {
            l += QStringLiteral(" (%1/%2)").arg(task).arg(numTasks);
            if (!taskName.isEmpty())
                l += QStringLiteral(": ") + taskName.toQString();
        }
        if (!text.isEmpty())
            l += QLatin1Char('\n') + text.toQString();
        return l;
    }
};

namespace {

// Escape is the cancel button's key: a bar without the button keeps its
// window (it would hide, and the work go on unseen, counted as cancelled).
class EscapeGuard : public QObject
{
public:
    EscapeGuard(std::weak_ptr<ProgressBar::State> state, QObject *parent) : QObject(parent), m_state(std::move(state)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_Escape)
            return false;
        const auto st = m_state.lock();
        if (!st)
            return false;
        std::lock_guard<std::mutex> g(st->mutex);
        return !st->buttons;
    }

private:
    std::weak_ptr<ProgressBar::State> m_state;
};

// Brings the window in line with the state (user-interface thread).
void apply(const std::shared_ptr<ProgressBar::State> &s)
{
    QString label;
    int current, total;
    bool buttons, closed, modal;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        s->updateQueued = false;
        label = s->label();
        current = s->current;
        total = s->total;
        buttons = s->buttons;
        closed = s->closed;
        modal = s->modal;
    }
    if (closed || suppressed()) {
        if (s->dialog) {
            // A cancel here comes from our own closing, not from the user.
            QObject::disconnect(s->dialog, nullptr, nullptr, nullptr);
            // The window it covered takes the keyboard back: without a window
            // manager nobody else gives it, and keys would go nowhere.
            const bool wasActive = s->dialog->isActiveWindow();
            QPointer<QWidget> back = s->parent ? s->parent->window() : nullptr;
            delete s->dialog.data();
            if (wasActive && back && back->isVisible())
                back->activateWindow();
        }
        return;
    }
    if (!s->dialog) {
        auto *d = new QProgressDialog(s->parent);
        d->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        d->setAutoReset(false);
        d->setAutoClose(false);
        // We show the window ourselves, after the show delay.
        d->setMinimumDuration(INT_MAX);
        std::weak_ptr<ProgressBar::State> weak = s;
        QObject::connect(d, &QProgressDialog::canceled, d, [weak, d] {
            if (auto st = weak.lock())
                st->cancelled = true;
            // The window hides itself on Cancel while the work winds down:
            // the window it covered takes the keyboard back once it is gone
            // (without a window manager nobody else gives it, and the next
            // keys would go nowhere), unless another window took it.
            QPointer<QWidget> back = d->parentWidget() ? d->parentWidget()->window() : nullptr;
            Zy::invokeQueued(QCoreApplication::instance(), [back] {
                const QWindow *focus = QGuiApplication::focusWindow();
                if (back && back->isVisible() && (!focus || !focus->isVisible()))
                    back->activateWindow();
            });
        });
        d->installEventFilter(new EscapeGuard(weak, d));
        s->dialog = d;
    }
    QProgressDialog *d = s->dialog;
    d->setWindowTitle(QCoreApplication::applicationName());
    d->setLabelText(label);
    if (total > 0) {
        d->setRange(0, total);
        d->setValue(std::clamp(current, 0, total));
    } else {
        d->setRange(0, 0); // busy
    }
    if (QPushButton *b = d->findChild<QPushButton *>())
        b->setVisible(buttons);
    // the dialog's Escape shortcut stands for its cancel button
    for (QShortcut *escape : d->findChildren<QShortcut *>())
        escape->setEnabled(buttons);
    if (d->isVisible() || s->cancelled)
        return;
    if (!s->started.isValid())
        s->started.start();
    const qint64 left = g_showDelay.load() - s->started.elapsed();
    if (s->delayOver || left <= 0) {
        d->show();
    } else if (!s->timerArmed) {
        // A bar that gets no further update still appears once the delay is over.
        s->timerArmed = true;
        std::weak_ptr<ProgressBar::State> weak = s;
        QTimer::singleShot(int(left), d, [weak] {
            auto st = weak.lock();
            if (!st)
                return;
            st->timerArmed = false;
            st->delayOver = true;
            apply(st);
        });
    }
}

} // namespace

ProgressBar::ProgressBar(const String &caption, QWidget *parent, int current, int total, bool cancellable,
                         const Tokens &tasks)
    : m_state(std::make_shared<State>())
{
    m_state->caption = caption;
    m_state->current = current;
    m_state->total = total;
    m_state->buttons = cancellable;
    m_state->tokens = tasks;
    m_state->parent = parent;
    {
        std::lock_guard<std::mutex> g(g_barsMutex);
        liveBars().push_back(this);
    }
    changed();
}

ProgressBar::~ProgressBar()
{
    {
        std::lock_guard<std::mutex> g(g_barsMutex);
        auto &b = liveBars();
        b.erase(std::remove(b.begin(), b.end(), this), b.end());
    }
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->closed = true;
    }
    // No events are pumped here: the bar has left the live list, so a close
    // or a handed-over request would run while the work's caller is still
    // on the stack (a save's document freed under it).
    if (QCoreApplication::instance() && onUiThread())
        apply(m_state);
    else
        changed();
}

void ProgressBar::changed()
{
    if (!QCoreApplication::instance())
        return; // no user interface: counting only
    if (onUiThread()) {
        apply(m_state);
        // The caller keeps the loop busy: let the window paint and its
        // cancel button work (modal, so nothing else takes input).
        if (m_state->dialog && m_state->dialog->isVisible()) {
            QCoreApplication::processEvents(EatMessages::active() ? QEventLoop::ExcludeUserInputEvents
                                                                  : QEventLoop::AllEvents);
        } else if (!EatMessages::active()
                   && (m_state->cancelled.load()
                       || (m_state->keepRepainting
                           && (!m_state->sincePump.isValid() || m_state->sincePump.elapsed() >= kPumpEveryMs)))) {
            // Before the window is up nothing is modal yet: no input. After a
            // Cancel the window is gone while the work winds down (threads
            // stop, memory goes back): the program keeps painting meanwhile,
            // at every report, since the caller does nothing else.
            m_state->sincePump.start();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        if (m_state->updateQueued)
            return;
        m_state->updateQueued = true;
    }
    std::shared_ptr<State> s = m_state;
    Zy::invokeQueued(
        QCoreApplication::instance(),
        [s] { apply(s); });
}

void ProgressBar::keepRepainting()
{
    m_state->keepRepainting = true;
}

void ProgressBar::setCaption(const String &caption)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->caption = caption;
    }
    changed();
}

void ProgressBar::setText(const String &text)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->text = text;
    }
    changed();
}

void ProgressBar::setTotalNum(int total)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->total = total;
    }
    changed();
}

void ProgressBar::setCurNum(int current)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->current = current;
    }
    changed();
}

void ProgressBar::progress()
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        ++m_state->current;
    }
    changed();
}

void ProgressBar::progress(double percent)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        if (m_state->total <= 0)
            m_state->total = 100;
        const double p = std::clamp(percent, 0.0, 100.0);
        m_state->current = int(std::lround(p * m_state->total / 100.0));
    }
    changed();
}

int ProgressBar::getTotalNum() const
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->total;
}

int ProgressBar::getCurNum() const
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    return m_state->current;
}

void ProgressBar::setNumTasks(int count)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->numTasks = count;
        m_state->task = 0;
    }
    changed();
}

void ProgressBar::nextTask(const String *name)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        State &s = *m_state;
        const size_t index = size_t(s.task);
        ++s.task;
        s.current = 0;
        if (name)
            s.taskName = *name;
        else
            s.taskName = index < s.tokens.size() ? s.tokens[index] : String();
    }
    changed();
}

void ProgressBar::enableButtons(bool on)
{
    {
        std::lock_guard<std::mutex> g(m_state->mutex);
        m_state->buttons = on;
    }
    changed();
}

void ProgressBar::setModeless()
{
    std::lock_guard<std::mutex> g(m_state->mutex);
    m_state->modal = false;
}

bool ProgressBar::isOperationSkipped() const
{
    return m_state->cancelled.load();
}

void ProgressBar::skip()
{
    m_state->cancelled = true;
}

void ProgressBar::setSkipGlobal(bool skip)
{
    g_skipGlobal = skip;
}

bool ProgressBar::getSkipGlobal()
{
    return g_skipGlobal.load();
}

ProgressBar *ProgressBar::current()
{
    std::lock_guard<std::mutex> g(g_barsMutex);
    return liveBars().empty() ? nullptr : liveBars().back();
}

bool ProgressBar::modalWorkRunning()
{
    std::lock_guard<std::mutex> g(g_barsMutex);
    for (const ProgressBar *bar : liveBars()) {
        std::lock_guard<std::mutex> s(bar->m_state->mutex);
        if (bar->m_state->modal)
            return true;
    }
    return false;
}

int ProgressBar::cancelModalWork()
{
    std::lock_guard<std::mutex> g(g_barsMutex);
    int n = 0;
    for (const ProgressBar *bar : liveBars()) {
        std::lock_guard<std::mutex> s(bar->m_state->mutex);
        if (bar->m_state->modal && bar->m_state->buttons) {
            bar->m_state->cancelled = true;
            ++n;
        }
    }
    return n;
}

void ProgressBar::setShowDelay(int ms)
{
    g_showDelay = std::max(0, ms);
}

int ProgressBar::showDelay()
{
    return g_showDelay.load();
}

QProgressDialog *ProgressBar::dialog() const
{
    return m_state->dialog.data();
}

ProgressBar::EatMessages::EatMessages()
{
    ++g_eatDepth;
}

ProgressBar::EatMessages::~EatMessages()
{
    --g_eatDepth;
}

bool ProgressBar::EatMessages::active()
{
    return g_eatDepth > 0;
}

ProgressBar::ProgressBarControl *ProgressBar::ProgressBarControl::theBar()
{
    static ProgressBarControl control;
    return &control;
}

void ProgressBar::ProgressBarControl::enterGlobalBlock()
{
    ++g_blockDepth;
}

void ProgressBar::ProgressBarControl::leaveGlobalBlock()
{
    if (g_blockDepth.load() > 0)
        --g_blockDepth;
}

bool ProgressBar::ProgressBarControl::isBlocked() const
{
    return g_blockDepth.load() > 0;
}

ProgressBlockGuard::ProgressBlockGuard(ProgressBar::ProgressBarControl *control) : m_control(control)
{
    if (m_control)
        m_control->enterGlobalBlock();
}

ProgressBlockGuard::~ProgressBlockGuard()
{
    if (m_control && m_control == ProgressBar::ProgressBarControl::theBar())
        m_control->leaveGlobalBlock();
}

ProgressSkipGuard::ProgressSkipGuard() : m_wasSkipped(ProgressBar::getSkipGlobal())
{
    ProgressBar::setSkipGlobal(true);
}

ProgressSkipGuard::~ProgressSkipGuard()
{
    ProgressBar::setSkipGlobal(m_wasSkipped);
}

} // namespace Zyv4m8p0i23502t0
