#pragma once
// A bounded wait that keeps the event loop running (timers, queued
// user-interface operations) while a condition is checked.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace scantest {

// Runs the event loop until `done` holds or the bound runs out.
inline bool waitFor(const std::function<bool()> &done, int boundMs = 10000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace scantest
