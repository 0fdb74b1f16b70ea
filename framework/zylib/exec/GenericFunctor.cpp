/*
 * Runs a unit of work and tracks completion with two counters guarded by m_mutex. A queue calls
 * markQueued() before run(), which counts the run and wakes waiters even when work() threw.
 */
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/Exception.h>

#include <zybase/Log.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(GenericFunctor, BaseNode, u"GenericFunctor")

GenericFunctor::GenericFunctor(bool flag) : m_flag(flag) {}

GenericFunctor::~GenericFunctor() = default;

void GenericFunctor::run()
{
    {
        ExceptionHandler handler;
        handler.run([this] { work(); });
        // Leaving the handler passes what work() raised to the enclosing
        // scope or reports it.
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_runs;
        // A direct run() without markQueued() finds 0 here, and the count must not go negative.
        if (m_pending > 0)
            --m_pending;
    }
    m_cv.notify_all();
}

void GenericFunctor::markQueued()
{
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_pending;
}

bool GenericFunctor::isDone() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Queued twice and run once gives m_runs 1 and m_pending 1, so not done; the second run brings
    // m_pending to 0.
    return m_runs > 0 && m_pending == 0;
}

int GenericFunctor::runCount() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_runs;
}

bool GenericFunctor::waitDone(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_mutex);
    return m_cv.wait_for(g, timeout, [this] { return m_runs > 0 && m_pending == 0; });
}

} // namespace Zyv4m8p0i23502t0
