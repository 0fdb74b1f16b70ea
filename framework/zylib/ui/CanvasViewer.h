#pragma once
// CanvasViewer: a viewer that draws workspace data (the 2-D and 3-D views),
// as opposed to the trees, the task view and the web views. It owns the
// view's VisibilityManager (made with the viewer, hosted by it) and opens
// the visibility settings over it. Base2dViewer and Base3dViewer are the
// two kinds of canvas: the scan and picture views, the 3-D views.
#include <zylib/ui/BaseViewer.h>

namespace Zy3dv4m8p0i23502t0 {
class OglViewer;
}

namespace Zyv4m8p0i23502t0 {

class PointSet;
class VisibilityManager;

class CanvasViewer : public BaseViewer {
    ZYLIB_CLASS(CanvasViewer)
public:
    CanvasViewer(int type, int role);
    ~CanvasViewer() override;

    void setViewerRole(int role) override { BaseViewer::setViewerRole(role); }

    // The view's manager; null after destroyVisibilityManager.
    VisibilityManager *getVisibilityManager() const;
    // Makes a manager when the view has none; answers it.
    VisibilityManager *updateVisibilityManager();
    // Replaces the manager (null: none); the old one lets go of the view.
    void setVisibilityManager(VisibilityManager *vm);
    void destroyVisibilityManager() { setVisibilityManager(nullptr); }

    // Opens the visibility settings of this view, modeless, over its
    // window; false without a window or a manager.
    bool showVisibilityDlg() override;

private:
    SmartPtr<BaseNode> m_visibility;
};

// The 2-D views (viewer type 2): a picture of a scan or a photograph.
class Base2dViewer : public CanvasViewer {
    ZYLIB_CLASS(Base2dViewer)
public:
    explicit Base2dViewer(int role = Role2dScan);
    ~Base2dViewer() override;

    // The scan shown from now on (null: none); views reload their picture.
    virtual void informNewModel(const SmartPtr<PointSet> &pointSet);
    PointSet *getPointSet() const;

    // Quarter turns of the picture, 0 to 3 (other values are taken modulo 4).
    int getOrientation() const { return m_orientation; }
    virtual void setOrientation(int quarterTurns);

    // Drops what the view derived from its scan (it is being re-recorded).
    virtual void clearCaches() {}
    // Re-reads the scan data / repaints the scan picture.
    virtual void bindScanData() {}
    virtual void repaintScanImage() { invalidateView(); }

    // Set while the view follows a scan being recorded.
    bool isLiveScan() const { return m_liveScan; }
    void setLiveScan(bool on) { m_liveScan = on; }
    bool isRecording() const { return m_recording; }
    void setRecording(bool on) { m_recording = on; }

private:
    SmartPtr<BaseNode> m_pointSet;
    int m_orientation = 0;
    bool m_liveScan = false;
    bool m_recording = false;
};

// The 3-D views (viewer type 3 unless given: 4 for the overview map).
class Base3dViewer : public CanvasViewer {
    ZYLIB_CLASS(Base3dViewer)
public:
    explicit Base3dViewer(int type = Type3d, int role = Role3d);

    // The view's OpenGL viewer, null before its window exists.
    virtual Zy3dv4m8p0i23502t0::OglViewer *getOglViewer() const { return nullptr; }
    // Asks for a full redraw of the display graph.
    virtual void resetDrawing(bool reset) { (void)reset; }
    // Shows the scan of `obj` when this view is its quick view; true then.
    virtual bool showObjectInQuickView(Object *obj) { (void)obj; return false; }
};

} // namespace Zyv4m8p0i23502t0
