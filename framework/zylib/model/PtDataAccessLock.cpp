/*
 * Holds a lock on point data for the lifetime of a guard object: construction tries to take it,
 * destruction gives it back. A refusal does not escape the constructor, so callers must check
 * isLocked() before touching the points.
 */
#include <zylib/model/PtDataAccessLock.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Zyv4m8p0i23502t0 {

PtDataLockTarget::~PtDataLockTarget() = default;

double PtDataLockTarget::waitForUnlock(int, double maxSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    // Sleeps 5 ms at most, so a caller with seconds left gets control back to try again.
    const double slice = maxSeconds < 0.005 ? maxSeconds : 0.005;
    if (slice > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PtDataAccessLock::PtDataAccessLock(PtDataLockTarget *t) : PtDataAccessLock(t, TryWithTimeout, 5.0) {}

PtDataAccessLock::PtDataAccessLock(PtDataLockTarget *t, int m, double timeoutSeconds)
    : target(t), mode(m), timeOut(timeoutSeconds)
{
    lockNoThrow();
}

PtDataAccessLock::~PtDataAccessLock()
{
    unlock();
}

bool PtDataAccessLock::lock()
{
    if (!target || locked)
        return false;
    switch (mode) {
    case Wait:
        target->lock(lockId);
        break;
    case TryOnce:
        if (!target->tryLock(lockId))
            throw std::runtime_error("point data is locked");
        break;
    // Every mode other than 0 and 1 lands here; the first try spares a free lock any wait.
    default:
        if (!target->tryLock(lockId) && !tryLockTimeout())
            throw std::runtime_error("point data stayed locked");
        break;
    }
    locked = true;
    return true;
}

bool PtDataAccessLock::lockNoThrow()
{
    try {
        // A false for a missing target or a lock already held passes through without setting
        // errorCode.
        return lock();
    } catch (const std::exception &) {
        errorCode = ErrorLockFailed;
        return false;
    }
}

bool PtDataAccessLock::tryLockTimeout()
{
    double waited = 0;
    while (waited < timeOut) {
        const double w = target->waitForUnlock(lockId, timeOut - waited);
        waited += w > 0 ? w : 1e-4; // always progresses
        if (target->tryLock(lockId))
            return true;
    }
    return false;
}

void PtDataAccessLock::unlock()
{
    // The flag makes a repeated unlock, such as the destructor's after an explicit one, do
    // nothing.
    if (locked && target)
        target->unlock(lockId);
    locked = false;
}

} // namespace Zyv4m8p0i23502t0
