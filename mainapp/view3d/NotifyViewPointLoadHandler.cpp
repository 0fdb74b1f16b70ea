#include "view3d/NotifyViewPointLoadHandler.h"

#include "view3d/App3dView.h"

#include <QWidget>

namespace Zy = Zyv4m8p0i23502t0;

NotifyViewPointLoadHandler::NotifyViewPointLoadHandler(CApp3dView *view) : m_view(view) {}

NotifyViewPointLoadHandler::~NotifyViewPointLoadHandler()
{
    detachFromLoadHandler();
    stopObserving();
}

void NotifyViewPointLoadHandler::attachToLoadHandler(Zy::Observer *loadHandler)
{
    detachFromLoadHandler();
    if (!loadHandler)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loadHandler = Zy::SmartPtr<Zy::Observer>(loadHandler);
    }
    loadHandler->addObserver(this, 20);
}

void NotifyViewPointLoadHandler::detachFromLoadHandler()
{
    Zy::SmartPtr<Zy::Observer> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        held = std::move(m_loadHandler);
    }
    // Outside the mutex: rmObserver waits for a notice already running here.
    if (held)
        held->rmObserver(this);
}

Zy::Observer *NotifyViewPointLoadHandler::loadHandler() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loadHandler.get();
}

void NotifyViewPointLoadHandler::forgetView()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_view = nullptr;
}

int NotifyViewPointLoadHandler::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    (void)changed;
    (void)source;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_view)
        return NoContainer;
    // Only a post: the view refreshes on its own thread.
    m_view->postMessage(CApp3dView::MsgPointsLoaded, 5, 6);
    return Done;
}
