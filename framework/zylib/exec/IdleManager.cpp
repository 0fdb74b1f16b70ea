#include <zylib/exec/IdleManager.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

#include <memory>

#include <algorithm>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

IdleHandler::~IdleHandler()
{
    IdleManager::the().unregisterHandler(this);
}

void IdleHandler::registerAtIdleManager()
{
    IdleManager::the().registerHandler(this);
}

void IdleHandler::unregisterAtIdleManager()
{
    IdleManager::the().unregisterHandler(this);
}

IdleManager &IdleManager::the()
{
    static auto *m = new IdleManager; // lives as long as the process
    return *m;
}

void IdleManager::registerHandler(IdleHandler *h)
{
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (!h || std::find(m_handlers.begin(), m_handlers.end(), h) != m_handlers.end())
            return;
        m_handlers.push_back(h);
    }
    hookEventLoop();
}

void IdleManager::unregisterHandler(IdleHandler *h)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), h), m_handlers.end());
}

bool IdleManager::isRegistered(const IdleHandler *h) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return std::find(m_handlers.begin(), m_handlers.end(), h) != m_handlers.end();
}

bool IdleManager::runIdle()
{
    if (!MainThreadIdContainer::isMainThread())
        return false;
    std::vector<IdleHandler *> snapshot;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_running)
            return false; // an idle handler ran a nested loop
        m_running = true;
        snapshot = m_handlers;
    }
    bool more = false;
    for (IdleHandler *h : snapshot) {
        if (!isRegistered(h)) // unregistered by an earlier handler
            continue;
        more |= h->onIdle();
    }
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    m_running = false;
    return more;
}

namespace {
// Receives the wake-ups the idle handling queues itself; the application's
// event filter counts every other event (user or program activity).
class IdleWaker : public QObject {
};

class ActivityFilter : public QObject {
public:
    explicit ActivityFilter(QObject *waker) : m_waker(waker) {}
    bool eventFilter(QObject *receiver, QEvent *) override
    {
        if (receiver != m_waker)
            ++activity;
        return false;
    }
    unsigned long long activity = 1;

private:
    QObject *m_waker;
};
} // namespace

void IdleManager::hookEventLoop()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    auto hook = [this, app] {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (m_hooked)
            return;
        QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(app->thread());
        if (!d)
            return;
        m_hooked = true;
        auto *waker = new IdleWaker;
        waker->setParent(app);
        auto *filter = new ActivityFilter(waker);
        filter->setParent(app);
        app->installEventFilter(filter);
        // The loop is about to wait: idle time, when something happened since
        // the last idle turn or a handler asked for more.
        auto lastSeen = std::make_shared<unsigned long long>(0);
        auto wantMore = std::make_shared<bool>(false);
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, waker, [this, filter, waker, lastSeen, wantMore] {
            if (filter->activity == *lastSeen && !*wantMore)
                return;
            *lastSeen = filter->activity;
            *wantMore = runIdle();
            if (*wantMore)
                invokeQueued(waker, [] {}); // only wakes the loop for the next idle turn
        });
    };
    if (MainThreadIdContainer::isMainThread())
        hook();
    else
        Zy::invokeQueued(app, hook);
}

} // namespace Zyv4m8p0i23502t0
