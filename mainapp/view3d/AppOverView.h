#pragma once
// CAppOverView: the overview map (viewer type 4, role 9). It follows one
// 3-D view: it shows that view's object from above and draws again each
// time the followed view's camera moves.
//
// User-interface thread only; the camera observer may be called on a
// render thread and only asks the overview for a new frame.
#include "view3d/App3dView.h"

class CAppOverView : public CApp3dView {
    ZYLIB_CLASS(CAppOverView)
public:
    CAppOverView();
    ~CAppOverView() override;

    // Stops following the previous view and follows `view` (null: none):
    // empties the overview, observes the view's camera, shows its object,
    // switches gap filling off and looks down at the whole graph.
    void followViewer(CApp3dView *view);
    CApp3dView *followedViewer() const { return m_followed.get(); }

    void destroyWindow() override;

private:
    class Follower;
    void stopFollowing();
    Zyv4m8p0i23502t0::SmartPtr<CApp3dView> m_followed;
    std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> m_followedViewer;
    std::unique_ptr<Follower> m_follower;
};
