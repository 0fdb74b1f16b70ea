#include "HandedOverRequests.h"

#include <zybase/Log.h>
#include <zybase/QueuedCall.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/ui/ProgressBar.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>

using namespace Zy;

HandedOverRequests::HandedOverRequests(std::function<bool()> ready, QObject *parent)
    : QObject(parent), m_ready(std::move(ready))
{
}

HandedOverRequests::~HandedOverRequests()
{
    clear();
}

void HandedOverRequests::add(const QString &what, Request request)
{
    m_queue.push_back({what, std::move(request)});
    watchLoop(true);
}

void HandedOverRequests::clear()
{
    watchLoop(false);
    for (const Entry &e : std::exchange(m_queue, {}))
        Log::write(Log::Warning, "App", __LINE__, QStringLiteral("%1 dropped: the program ends").arg(e.what));
}

void HandedOverRequests::runNow()
{
    watchLoop(false);
    while (!m_queue.empty()) {
        Entry next = std::move(m_queue.front());
        m_queue.pop_front();
        next.run();
    }
}

bool HandedOverRequests::programCanTakeOne()
{
    // Level 1 is the application's own loop; a dialog's exec, a menu's or
    // any other nested loop is above it. Before that loop runs (start-up)
    // and after it ended (exit) nothing is taken.
    if (QThread::currentThread()->loopLevel() != 1)
        return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    // Work on another thread whose progress keeps the user out (its window
    // may not be up yet).
    if (ProgressBar::modalWorkRunning())
        return false;
    return getDelayedOperations().getRecursionCounter() <= 0;
}

void HandedOverRequests::watchLoop(bool on)
{
    if (!on) {
        QObject::disconnect(m_loopWatch);
        m_loopWatch = {};
        return;
    }
    if (m_loopWatch)
        return;
    // The loop is about to wait: nothing of ours is on the stack below it
    // unless the loop is a nested one (checked in programCanTakeOne; a
    // handler calling processEvents with WaitForMoreEvents would look the
    // same, and none does). A queued call would not do: it may be delivered
    // by the progress loop of work that an earlier event started.
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(thread()))
        m_loopWatch = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &HandedOverRequests::onLoopIdle);
}

void HandedOverRequests::onLoopIdle()
{
    if (m_running || m_queue.empty() || !programCanTakeOne() || (m_ready && !m_ready()))
        return; // the modal window's closing or the work's end wakes the loop again
    Entry next = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_queue.empty())
        watchLoop(false);
    {
        struct Running
        {
            bool &flag;
            ~Running() { flag = false; }
        } running{m_running = true};
        next.run();
    }
    // One at a time: the next gets its own turn, once this one's questions
    // and windows are through. The loop may have nothing else to wake it.
    if (!m_queue.empty())
        invokeQueued(this, [] {});
}
