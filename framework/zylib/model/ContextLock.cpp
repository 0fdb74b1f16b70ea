/*
 * The lock is an owner id and a depth, both guarded by m_mutex, which is held just for the
 * bookkeeping; waiting threads sleep on m_free until the id is 0. The count that releaseAll
 * returns is what restore needs to come back at the same depth.
 */
#include <zylib/model/ContextLock.h>

namespace Zyv4m8p0i23502t0 {

bool ContextLock::lock(std::chrono::milliseconds timeout)
{
    const ThreadId me = getCurrentThreadId();
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_owner == me) {
        ++m_depth;
        return true;
    }
    auto isFree = [this] { return m_owner == 0; };
    if (timeout.count() < 0)
        m_free.wait(g, isFree);
    else if (!m_free.wait_for(g, timeout, isFree))
        return false;
    m_owner = me;
    m_depth = 1;
    return true;
}

bool ContextLock::tryLock()
{
    // A zero timeout tests once without waiting; a thread that already holds the lock gains a
    // level.
    return lock(std::chrono::milliseconds(0));
}

bool ContextLock::unlock()
{
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_owner != getCurrentThreadId() || m_depth <= 0)
        return false;
    if (--m_depth == 0) {
        m_owner = 0;
        // Released first so that the woken thread does not block on m_mutex.
        g.unlock();
        m_free.notify_one();
    }
    return true;
}

int ContextLock::releaseAll()
{
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_owner != getCurrentThreadId())
        return 0;
    const int depth = m_depth;
    m_depth = 0;
    m_owner = 0;
    g.unlock();
    m_free.notify_one();
    return depth;
}

void ContextLock::restore(int depth)
{
    if (depth <= 0)
        return;
    lock();
    std::lock_guard<std::mutex> g(m_mutex);
    // lock() above has counted one level, so a depth of 3 adds 2 more.
    m_depth += depth - 1;
}

int ContextLock::depthOfCurrentThread() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_owner == getCurrentThreadId() ? m_depth : 0;
}

ThreadId ContextLock::owner() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_owner;
}

bool ContextLock::isLocked() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_owner != 0;
}

} // namespace Zyv4m8p0i23502t0
