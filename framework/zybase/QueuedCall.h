#pragma once
// invokeQueued: a call queued to the thread of a Qt object, from any thread;
// invokeBlocking: the same, waiting for the call to end.
// The call is published last and read first (release/acquire), so what its
// maker wrote before queueing it (the captures, the block Qt keeps them in)
// is ordered by the call itself and not only by Qt's queue lock, which the
// thread sanitizer cannot see (Qt's libraries are not instrumented). Same
// delivery as QMetaObject::invokeMethod with Qt::QueuedConnection.

#include <zybase/ZyBaseConfig.h>

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <type_traits>
#include <utility>

namespace Zyv4m8p0i23502t0 {

namespace detail {

template <class F>
class PublishedCall
{
public:
    explicit PublishedCall(F f) : m_f(std::move(f)) { m_published.store(true, std::memory_order_release); }
    PublishedCall(PublishedCall &&other) : m_f(std::move(other.m_f))
    {
        m_published.store(true, std::memory_order_release);
    }
    PublishedCall(const PublishedCall &) = delete;
    PublishedCall &operator=(const PublishedCall &) = delete;
    PublishedCall &operator=(PublishedCall &&) = delete;

    // Qt frees the call on whichever thread drops the last reference, the
    // caller's included, after a reference count the sanitizer cannot see:
    // the end of the call is published too, and read before the free.
    ~PublishedCall() { (void)m_done.load(std::memory_order_acquire); }

    void operator()()
    {
        (void)m_published.load(std::memory_order_acquire);
        m_f();
        m_done.store(true, std::memory_order_release);
    }

private:
    F m_f;
    std::atomic<bool> m_published{false};
    std::atomic<bool> m_done{false};
};

} // namespace detail

// Queues `f` to the thread `context` lives in; false when Qt refuses (no
// context). `f` runs there once, unless the context goes away first.
template <class F>
bool invokeQueued(QObject *context, F &&f)
{
    return QMetaObject::invokeMethod(context, detail::PublishedCall<std::decay_t<F>>(std::forward<F>(f)),
                                     Qt::QueuedConnection);
}

// Runs `f` on the thread `context` lives in and waits for it (never call it
// from that thread); false when Qt refuses. What `f` wrote is visible to the
// caller afterwards, also for the thread sanitizer.
template <class F>
bool invokeBlocking(QObject *context, F &&f)
{
    std::atomic<bool> done{false};
    const bool ok = QMetaObject::invokeMethod(
        context,
        detail::PublishedCall([&f, &done] {
            f();
            done.store(true, std::memory_order_release);
        }),
        Qt::BlockingQueuedConnection);
    (void)done.load(std::memory_order_acquire);
    return ok;
}

} // namespace Zyv4m8p0i23502t0
