#pragma once
// invokeQueued: a call queued to the thread of a Qt object, from any thread;
// invokeBlocking: the same, waited for.
// The call is published last and read first (release/acquire), so what its
// maker wrote before queueing it (the captures, the block Qt keeps them in)
// is ordered by the call itself and not only by Qt's queue lock, which the
// thread sanitizer cannot see (Qt's libraries are not instrumented). Same
// delivery as QMetaObject::invokeMethod with Qt::QueuedConnection.
// The other way likewise: Qt's block holding the call is counted by both
// threads and may be freed by the maker after the call ran, so the call
// ends with a release its destructor acquires.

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

    ~PublishedCall() { (void)m_published.load(std::memory_order_acquire); }

    void operator()()
    {
        (void)m_published.load(std::memory_order_acquire);
        m_f();
        m_published.store(true, std::memory_order_release);
    }

private:
    F m_f;
    std::atomic<bool> m_published{false};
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

// Runs `f` on the thread `context` lives in and waits for it to end (never
// from that thread itself: Qt would deadlock). What `f` wrote is ordered
// before the return. False when Qt refuses (no context).
template <class F>
bool invokeBlocking(QObject *context, F &&f)
{
    std::atomic<bool> ran {false};
    auto call = [&f, &ran] {
        f();
        ran.store(true, std::memory_order_release);
    };
    const bool ok = QMetaObject::invokeMethod(context, detail::PublishedCall<decltype(call)>(std::move(call)),
                                              Qt::BlockingQueuedConnection);
    (void)ran.load(std::memory_order_acquire);
    return ok;
}

} // namespace Zyv4m8p0i23502t0
