#pragma once
// Keeps a 3-D view's status texts current while points load: registered
// with the workspace's point-load handler (or any observable that changes
// as points arrive), every change posts MsgPointsLoaded to the view, which
// refreshes its state on the user-interface thread.
//
// Notices come on whatever thread changes the load state; they only post.
// The view forgets itself here before its window goes, so a late notice
// finds nothing to do.
#include <zylib/model/Observer.h>

#include <mutex>

class CApp3dView;

class NotifyViewPointLoadHandler : public Zyv4m8p0i23502t0::Observer {
public:
    explicit NotifyViewPointLoadHandler(CApp3dView *view);
    ~NotifyViewPointLoadHandler() override;

    // Observes `loadHandler` from now on (priority 20), instead of the one
    // before; null only detaches.
    void attachToLoadHandler(Zyv4m8p0i23502t0::Observer *loadHandler);
    void detachFromLoadHandler();
    Zyv4m8p0i23502t0::Observer *loadHandler() const;

    // Called by the view before its window goes.
    void forgetView();

    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;

private:
    mutable std::mutex m_mutex;
    CApp3dView *m_view;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Observer> m_loadHandler;
};
