#pragma once
// CAppOverView: the overview map (viewer type 4, role 9). A small
// orthographic view of the workspace from above or from one of four sides
// around the camera of another 3-D view, the followed view (by default the
// active 3-D view). In FollowMe mode it re-centres on the followed camera
// whenever that camera moves; in Navigate mode it keeps its own place. A
// double click moves the followed camera under the clicked point.
//
// User-interface thread only. The followed camera's notification only marks
// a change; the idle callback places the overview camera once for any number
// of changes. Locks: the viewers' render locks are taken before the model
// lock, never the other way round.
#include "view3d/App3dView.h"

#include <zy3d/Math3d.h>

#include <QPointer>
#include <atomic>

namespace Zy3dv4m8p0i23502t0 {
class Camera;
class OverviewMapJob;
class OverviewNavigationModeOverlay;
class OverviewGridOverlay;
class OverviewViewAllOverlay;
class OverviewCameraDirectionModeOverlay;
class ScaleOverlay;
}

class OverviewCameraObserver;
class OverviewIdleHandler;
class OverviewViewerListener;

class CAppOverView : public CApp3dView {
    ZYLIB_CLASS(CAppOverView)
public:
    enum CameraDirectionMode { Top = 0, Left = 1, Right = 2, Back = 3, Front = 4 };
    enum NavigationMode { FollowMe = 0, Navigate = 1 };

    CAppOverView();
    ~CAppOverView() override;

    // Follows `view` (null: none): drops the previous view's camera
    // observer, empties the overview, observes the new view's camera, shows
    // its object and places the camera. The view already followed: nothing.
    void followViewer(CApp3dView *view);
    // Whether the graph shows a followed view's content (following null empties it).
    bool showsFollowedContent() const { return m_showsFollowed; }
    // The followed view while its window lives, else null.
    CApp3dView *followedViewer() const;
    // The root camera of the followed view's graph, or null.
    std::shared_ptr<Zy3dv4m8p0i23502t0::Camera> getFollowedCamera() const;

    // The point the overview camera aims at: the followed camera's position
    // (FollowMe) or its nearest point on the overview's viewing axis
    // (Navigate); (0, 0, 0) without a followed camera.
    Zy3dv4m8p0i23502t0::Vec3d computeTarget() const;
    // Places the overview camera looking at `target` along the direction of
    // the mode, the target in the middle of the depth range.
    void placeCamera(const Zy3dv4m8p0i23502t0::Vec3d &target);
    // Clears the pending change and places the camera again (in Navigate
    // mode only when forced). Does not redraw.
    void refocus(bool force);
    // The idle update: one placement and one redraw for the changes since
    // the last one; renews the map pictures when the content changed.
    void onIdle();

    void setCameraDirectionMode(int mode);
    int getCameraDirectionMode() const { return m_cameraDirectionMode; }
    void setNavigationMode(int mode);
    int getNavigationMode() const { return m_navigationMode; }
    bool isCameraChangePending() const { return m_cameraChangePending; }
    void markCameraChanged() { m_cameraChangePending = true; }
    // Redraws asked for by the overview itself (mode changes, idle).
    int redraws() const { return m_redraws; }

    // Puts a fresh navigation handler on top of the view's own stack, its
    // follow flag set in FollowMe mode.
    void pushNavigationHandler();
    // A double click at a window point (y from the top): the followed
    // camera moves under that point, its direction kept.
    void onDoubleClick(const QPoint &point);
    // Focus: the base's handling, then the overview's handler back on top.
    void onFocusIn() override;
    // The base's title; docked in no frame, the map's pane carries it.
    void updateTitle() override;

    // The overlays in the order they were added (null before creation).
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewNavigationModeOverlay> navigationModeOverlay() const { return m_navOverlay; }
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewGridOverlay> gridOverlay() const { return m_gridOverlay; }
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewViewAllOverlay> viewAllOverlay() const { return m_viewAllOverlay; }
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewCameraDirectionModeOverlay> cameraDirectionOverlay() const
    {
        return m_dirOverlay;
    }
    std::shared_ptr<Zy3dv4m8p0i23502t0::ScaleOverlay> scaleOverlay() const { return m_scaleOverlay; }

    // The least size of the window where the buttons keep their corners
    // clear of each other with a map between them (before creation: none).
    QSize usableSize() const;
    // The heights of the top and the bottom row of buttons with their gaps:
    // the map shows between them (before creation: none).
    std::pair<int, int> buttonRows() const;

    // Renews the five map pictures from the shown content now, waiting for
    // them (the idle update draws them beside the user-interface thread when
    // the content changed). False without content or GL.
    bool renewOverviewMap();
    // The buttons show the modes and the grid's state.
    void syncOverlays();

    void destroyWindow() override;

protected:
    // Window creation: orthographic, compass, FollowMe, own input stack,
    // top view, navigation handler, overlays, idle handler, listener.
    QWidget *createViewerWindow(QWidget *parent) override;
    // Scans arriving after the map opened: the map places its camera by its
    // own rule (the 3-D view's framing would leave its depth range behind).
    void frameContent() override;

private:
    friend class OverviewCameraObserver;
    class InputFilter;
    void redrawOverview();
    // A frame has been shown: once the first complete frame after new map
    // pictures is on the screen, the log tells that the site is drawn.
    void onFrameShown();
    void dropCameraObserver();
    // Scales the camera so that the whole content shows between the rows
    // of buttons around `target`, the middle of the view. Under the
    // viewer's write lock.
    void fitScale(const Zy3dv4m8p0i23502t0::Vec3d &target);
    bool m_resized = false; // the window's size changed since the last idle update

    int m_cameraDirectionMode = Top;
    int m_navigationMode = Navigate;
    // The followed view: a guarded handle (null once its window is gone)
    // and the viewer whose camera is observed, held weakly.
    QPointer<QWidget> m_followedWindow;
    CApp3dView *m_followed = nullptr;
    std::weak_ptr<Zy3dv4m8p0i23502t0::OglViewer> m_followedViewer;
    std::shared_ptr<OverviewCameraObserver> m_cameraObserver;
    // A copy of the followed camera that the overview's graph shows (its
    // render thread never reads the other viewer's camera).
    std::shared_ptr<Zy3dv4m8p0i23502t0::Camera> m_followedMarker;
    void syncMarker();
    std::unique_ptr<OverviewIdleHandler> m_idleHandler;
    std::unique_ptr<OverviewViewerListener> m_viewerListener;
    std::atomic<bool> m_cameraChangePending{false};
    int m_redraws = 0;
    bool m_showsFollowed = false; // the graph shows a followed view's content
    uint64_t m_mapVersion = 0;
    // The pictures being drawn beside the user-interface thread; the idle
    // turn after they are puts them in.
    std::unique_ptr<Zy3dv4m8p0i23502t0::OverviewMapJob> m_mapJob;
    // Starts drawing the pictures of the shown content (false: nothing to
    // draw); takes them in once drawn (false: none came).
    bool startMapRenewal();
    bool takeRenewedMap();
    // The frame ask (OglViewer::requestCount) whose complete frame shows the
    // renewed pictures; 0: nothing to tell.
    uint64_t m_tellDrawnAfter = 0;
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewNavigationModeOverlay> m_navOverlay;
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewGridOverlay> m_gridOverlay;
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewViewAllOverlay> m_viewAllOverlay;
    std::shared_ptr<Zy3dv4m8p0i23502t0::OverviewCameraDirectionModeOverlay> m_dirOverlay;
    std::shared_ptr<Zy3dv4m8p0i23502t0::ScaleOverlay> m_scaleOverlay;
};
