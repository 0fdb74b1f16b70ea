#pragma once
// Keeps a viewer alive as long as its window: a child object of the window
// that holds the reference and lets go only after the window is completely
// gone (its destructor may still look at the viewer).
#include <zylib/ui/BaseViewer.h>

#include <QObject>

namespace Zyv4m8p0i23502t0 {

class ViewerKeeper : public QObject
{
public:
    ViewerKeeper(BaseViewer *viewer, QObject *window) : QObject(window), m_viewer(viewer) {}
    ~ViewerKeeper() override
    {
        // No workspace's state keeps a viewer whose window is gone.
        if (m_viewer)
            m_viewer->forgetInWorkspaceStates();
        releaseLater(std::move(m_viewer));
    }

    // Lets go of `viewer` from the event loop, or at once when none will run
    // again. Releases still waiting when the application object goes are
    // made before Qt drops its posted events: Qt drops them holding its
    // event-list lock, and a viewer whose thread posts an event while it ends
    // would wait on that lock for ever.
    static void releaseLater(SmartPtr<BaseViewer> viewer);
    // The releases still waiting, made now (main thread).
    static void releasePending();
    static size_t numPending();

private:
    SmartPtr<BaseViewer> m_viewer;
};

} // namespace Zyv4m8p0i23502t0
