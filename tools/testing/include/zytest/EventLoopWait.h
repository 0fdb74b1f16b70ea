#pragma once
// A bounded wait that keeps the event loop running (timers, queued
// user-interface operations) while a condition is checked. Tests wait on
// conditions, never on the clock.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace zytest {

// Runs the event loop until `done` holds or `boundMs` runs out; `eachTurn`
// (if any) runs after every turn, e.g. to drain a queue the loop does not.
inline bool waitFor(const std::function<bool()> &done, int boundMs = 10000,
                    const std::function<void()> &eachTurn = {})
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (eachTurn)
            eachTurn();
    }
    return true;
}

} // namespace zytest
