#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>

#include <zybase/Log.h>
#include <zybase/QueuedCall.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <cstdint>

namespace Zyv4m8p0i23502t0 {

namespace {
// Lives on the user-interface thread; each call queued to it drains the queue.
class QueuePump : public QObject {
};

QPointer<QueuePump> &pump()
{
    static QPointer<QueuePump> p;
    return p;
}

void dropPump()
{
    delete pump().data();
}

// Runs in the QCoreApplication constructor, on the user-interface thread.
void createPump()
{
    if (!pump())
        pump() = new QueuePump;
    qAddPostRoutine(dropPump);
    DelayedAppInterfaceOperations::the().wake();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(createPump)

DelayedAppInterfaceOperations &DelayedAppInterfaceOperations::the()
{
    // Never destroyed: functors may be queued by late static destructors.
    static auto *q = new DelayedAppInterfaceOperations;
    return *q;
}

DelayedAppInterfaceOperations &getDelayedOperations()
{
    return DelayedAppInterfaceOperations::the();
}

void DelayedAppInterfaceOperations::delayOperation(GenericFunctor *f, bool sync, const char *source, int line)
{
    if (!f)
        return;
    SmartPtr<GenericFunctor> keep(f);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        f->markQueued();
        m_queue.push_back(keep);
    }
    if (Log::isEnabled(Log::Trace)) {
        String text = String::format(u"Adding Functor %x to UI queue.", uint64_t(reinterpret_cast<uintptr_t>(f)));
        if (!sync)
            text << u" No sync to this functor!";
        Log::write(Log::Trace, source ? source : "DelayedAppInterfaceOperations", line, text);
    }
    if (sync)
        FunctorThreadSync::noteQueued(f);
    // A functor queued by a nested drain on this thread waits until the
    // drains have ended, so a functor that re-queues itself cannot spin.
    // leaveRecursion() wakes the loop for it.
    if (m_recursion.load() > 1 && MainThreadIdContainer::isMainThread())
        return;
    wake();
}

void DelayedAppInterfaceOperations::wake()
{
    if (pendingCount() == 0)
        return;
    if (m_wakePosted.exchange(true))
        return;
    QueuePump *p = pump().data();
    if (!p || !QCoreApplication::instance()) {
        m_wakePosted = false; // the application's start posts it
        return;
    }
    // A queued call, not a bare posted event: the hand-off from a worker is
    // then ordered for the thread sanitizer too.
    invokeQueued(p, [] { DelayedAppInterfaceOperations::the().processQueue(); });
}

int DelayedAppInterfaceOperations::processQueue()
{
    if (!MainThreadIdContainer::isMainThread())
        return -1;
    m_wakePosted = false;
    size_t n = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        n = m_queue.size();
    }
    ++m_recursion;
    int ran = 0;
    for (; n > 0; --n) {
        SmartPtr<GenericFunctor> f;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_queue.empty())
                break;
            f = m_queue.front();
            m_queue.pop_front();
        }
        f->run();
        ++ran;
    }
    leaveRecursion();
    return ran;
}

void DelayedAppInterfaceOperations::leaveRecursion()
{
    // Functors queued while nested were held back; the outermost exit
    // hands them to the event loop.
    if (--m_recursion == 0)
        wake();
}

int DelayedAppInterfaceOperations::pendingCount() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return int(m_queue.size());
}

void DelayedAppInterfaceOperations::clear()
{
    std::deque<SmartPtr<GenericFunctor>> dropped;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        dropped.swap(m_queue);
    }
}

DelayedAppInterfaceOperations::RecursionGuard::RecursionGuard()
{
    ++DelayedAppInterfaceOperations::the().m_recursion;
}

DelayedAppInterfaceOperations::RecursionGuard::~RecursionGuard()
{
    DelayedAppInterfaceOperations::the().leaveRecursion();
}

bool DelayedAppInterfaceOperations::waitFor(GenericFunctor *f, std::chrono::milliseconds timeout)
{
    if (!f)
        return true;
    if (!MainThreadIdContainer::isMainThread()) {
        ReleaseAllocMain released;
        return f->waitDone(timeout);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!f->isDone()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (processQueue() > 0)
            continue;
        // Not in this queue (another thread runs it): wait a slice unlocked.
        ReleaseAllocMain released;
        f->waitDone(std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(20)));
    }
    return true;
}

} // namespace Zyv4m8p0i23502t0
