#include "ViewCloseObserver.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/BaseViewer.h>

#include <utility>

namespace Zyv4m8p0i23502t0 {

ViewCloseObserver::ViewCloseObserver(StringAttr *watched, int key, std::function<void()> close, const char *source)
    : m_close(std::move(close)), m_key(key), m_source(source)
{
    if (watched)
        watched->addObserver(this, 10);
}

ViewCloseObserver::~ViewCloseObserver()
{
    stopObserving();
}

void ViewCloseObserver::detach()
{
    std::lock_guard g(m_mutex);
    m_close = nullptr;
}

int ViewCloseObserver::changedNotify(Observer *changed, Observer *)
{
    auto *attr = dynamic_cast<StringAttr *>(changed);
    if (!attr)
        return Done + 1; // not a text attribute: not ours
    if (AttrStrings::token(attr->getValue()) != m_key)
        return Done;
    bool now = MainThreadIdContainer::isMainThread();
    if (now) {
        // Inside a running model action the view goes later too.
        AllocMain probe(false);
        now = !probe.isNested();
    }
    if (!now) {
        SmartPtr<ViewCloseObserver> self(this);
        getDelayedOperations().delayOperation(makeFunctor([self] { self->close(); }), true, m_source, __LINE__);
        return Done;
    }
    close();
    return Done;
}

void ViewCloseObserver::close()
{
    std::function<void()> fn;
    {
        std::lock_guard g(m_mutex);
        fn = std::exchange(m_close, nullptr); // a second notice does nothing
    }
    if (fn)
        fn();
}

void ViewCloseObserver::closeViewer(BaseViewer &viewer)
{
    ReleaseAllocMain released;
    if (!viewer.getWindow())
        return;
    SmartPtr<BaseViewer> keep(&viewer);
    // The window that holds the view goes (its frame or pane), else the view's own.
    viewer.destroyWindowFrame();
    if (viewer.getWindow())
        viewer.destroyWindow();
}

} // namespace Zyv4m8p0i23502t0
