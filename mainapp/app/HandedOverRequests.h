#pragma once
// Requests of other processes to open or print a file (a later start's
// file): kept in the order they came and run one at a time, each only when
// the program can take it. That is never from inside running work (an open,
// an import or a save lets queued calls through while it reports progress)
// nor from the loop of a question, prompt or dialog: a request run there
// would close the workspace that work is using. It runs from the outermost
// event loop once that is about to wait for events, with no modal window,
// popup or modal progress up. A close asked while such work runs waits in a
// queue of its own the same way.

#include <QObject>

#include <deque>
#include <functional>

class HandedOverRequests : public QObject
{
public:
    using Request = std::function<void()>;

    // `ready`, when given, must hold as well (e.g. the main window is shown:
    // not while the program is closing).
    explicit HandedOverRequests(std::function<bool()> ready = {}, QObject *parent = nullptr);
    ~HandedOverRequests() override;

    // Queues `request` (user-interface thread); `what` names it in the log
    // when it is dropped at exit.
    void add(const QString &what, Request request);
    int pending() const { return int(m_queue.size()); }
    // Drops every queued request, saying so in the log (at exit).
    void clear();
    // Runs every queued request now, in order (at exit, once the work they
    // waited for has unwound and the loop is left).
    void runNow();

    // Whether the program can take a request now: the outermost event loop
    // runs, and no modal window, popup, modal progress or drain of the
    // user-interface queue is under way.
    static bool programCanTakeOne();

private:
    void onLoopIdle();
    void watchLoop(bool on);

    std::function<bool()> m_ready;
    struct Entry
    {
        QString what;
        Request run;
    };
    std::deque<Entry> m_queue;
    bool m_running = false;
    QMetaObject::Connection m_loopWatch;
};
