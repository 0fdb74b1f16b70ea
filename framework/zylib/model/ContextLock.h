#pragma once
// The recursive lock of one model context: an owner thread and a depth.
#include <zylib/model/MainThreadIdContainer.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class ContextLock {
public:
    // Blocks until held (a negative timeout waits without limit). True when held.
    bool lock(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    bool tryLock();
    // One level down; false when the calling thread does not hold it.
    bool unlock();
    // Gives up every level of the calling thread; returns how many it held.
    int releaseAll();
    // Takes the lock back with `depth` levels (waits without limit).
    void restore(int depth);
    // The calling thread's depth (0 when another thread or nobody holds it).
    int depthOfCurrentThread() const;
    ThreadId owner() const;
    bool isLocked() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_free;
    ThreadId m_owner = 0;
    int m_depth = 0;
};

} // namespace Zyv4m8p0i23502t0
