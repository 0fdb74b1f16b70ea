#include <zylib/exec/IdleManager.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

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
        // The loop is about to wait for events: that is idle time.
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, app, [this] {
            if (runIdle())
                QTimer::singleShot(0, QCoreApplication::instance(), [] {}); // keeps the loop turning
        });
    };
    if (MainThreadIdContainer::isMainThread())
        hook();
    else
        QMetaObject::invokeMethod(app, hook, Qt::QueuedConnection);
}

} // namespace Zyv4m8p0i23502t0
