#pragma once
// Shared by the plug-in's self-tests: a bounded wait that keeps the
// program's event loop running while a condition is checked.
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace Zyv4m8p0i23502t0::selftest {

inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace Zyv4m8p0i23502t0::selftest
