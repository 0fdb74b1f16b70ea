#pragma once
// Lock on the points of one scan, with a time-out. The target is the point
// data object; it locks by lock id.
#include <zylib/model/ResultCodes.h>

#include <memory>

namespace Zyv4m8p0i23502t0 {

class PtDataLockTarget {
public:
    virtual ~PtDataLockTarget();
    virtual void lock(int lockId) = 0;
    virtual bool tryLock(int lockId) = 0;
    virtual void unlock(int lockId) = 0;
    // Waits until the lock may be free, at most `maxSeconds`; returns the
    // seconds waited. The default waits a few milliseconds.
    virtual double waitForUnlock(int lockId, double maxSeconds);
};

class PtDataAccessLock {
public:
    enum Mode { Wait = 0, TryOnce = 1, TryWithTimeout = 2 };
    enum { ErrorLockFailed = RC_POINT_LOCK_FAILED };

    // Lock id 1, mode 2, 5.0 seconds; locks at once (lockNoThrow).
    explicit PtDataAccessLock(PtDataLockTarget *target);
    PtDataAccessLock(PtDataLockTarget *target, int mode, double timeoutSeconds);
    ~PtDataAccessLock();
    PtDataAccessLock(const PtDataAccessLock &) = delete;
    PtDataAccessLock &operator=(const PtDataAccessLock &) = delete;

    // False at once without a target or when held. Modes 1 and 2 throw
    // std::runtime_error when refused.
    bool lock();
    // lock(), with a refusal recorded as error 32769 and false.
    bool lockNoThrow();
    // Retries the try-lock until the time-out; true when obtained.
    bool tryLockTimeout();
    void unlock();

    bool isLocked() const { return locked; }
    int getErrorCode() const { return errorCode; }

    PtDataLockTarget *target;
    int lockId = 1;
    int mode = TryWithTimeout;
    bool locked = false;
    double timeOut = 5.0;
    std::unique_ptr<char[]> auxBuffer;
    int errorCode = 0;
};

} // namespace Zyv4m8p0i23502t0
