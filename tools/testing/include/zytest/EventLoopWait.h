#pragma once
// A bounded wait that keeps the event loop running (timers, queued
// user-interface operations) while a condition is checked. Tests wait on
// conditions, never on the clock.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <functional>

namespace zytest {

// A bound named for the plain build, stretched as the build's test time
// limits are (ZY_TEST_TIMEOUT_SCALE, set for every test binary): the
// sanitizer builds run our code several times slower.
inline int scaledBound(int boundMs)
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("ZY_TEST_TIMEOUT_SCALE"));
    return boundMs * scale;
}

// Runs the event loop until `done` holds or `boundMs` (scaled) runs out;
// `eachTurn` (if any) runs after every turn, e.g. to drain a queue the loop
// does not.
inline bool waitFor(const std::function<bool()> &done, int boundMs = 10000,
                    const std::function<void()> &eachTurn = {})
{
    QDeadlineTimer deadline(scaledBound(boundMs));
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
