#pragma once
// CanvasViewer: a viewer that draws workspace data (the 2-D and 3-D views),
// as opposed to the trees, the task view and the web views. It owns the
// view's VisibilityManager (made with the viewer, hosted by it) and opens
// the visibility settings over it. Base2dViewer and Base3dViewer are the
// two kinds of canvas: the scan and picture views, the 3-D views.
#include <zylib/ui/BaseViewer.h>

#include <QPointF>
#include <QRectF>
#include <QTransform>

namespace Zy3dv4m8p0i23502t0 {
class OglViewer;
}

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtSelectionBase;
class ScanDataInterf;
class ScanPicture;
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
    // Applies the manager's layer switches to what the view shows now
    // (views build their display with them; the default shows nothing that
    // depends on layers).
    virtual void updateDisplayGraph(VisibilityManager *vm) { (void)vm; }

    // ---- point selections shown in the view (a scan's picture, the quick
    // view's sphere): 0 when taken, 26 when it does not apply to this view
    // (another scan, no scan, none given).
    virtual int selectPoints(PtSelectionBase *selection) { (void)selection; return 26; }
    virtual int deselectPoints(PtSelectionBase *selection) { (void)selection; return 26; }

private:
    SmartPtr<BaseNode> m_visibility;
};

// The 2-D views (viewer type 2): a picture of a scan or a photograph,
// zoomed, scrolled and turned in a window. Input handlers (the 2-D tools)
// get the view as their event target and work through the operations
// below; the defaults answer an unzoomed, unscrolled window without a
// picture, which the program's views replace.
class Base2dViewer : public CanvasViewer, public EventTarget {
    ZYLIB_CLASS(Base2dViewer)
public:
    explicit Base2dViewer(int role = Role2dScan);
    ~Base2dViewer() override;

    // The scan shown from now on (null: none); views reload their picture.
    virtual void informNewModel(const SmartPtr<PointSet> &pointSet);
    PointSet *getPointSet() const;
    // The shown point set's scan data (null without one).
    ScanDataInterf *getScanDataInterf() const;

    // ---- zoom: whole percents, one step 2^(1/3)
    virtual double getZoomFactor() const { return 1.0; }
    virtual double getZoomStep() const;
    virtual void setZoom(double factor) { (void)factor; }
    // Zooms to `factor` (not positive or not finite: one step in) about an
    // image point, which comes to the middle of the window.
    virtual void zoomAt(QPointF imageCentre, double factor) { (void)imageCentre; (void)factor; }
    // Centres the view on an image point (column, row) at `factor`, in whole
    // percents; a factor not above 0 zooms one step in from the current zoom
    // instead. The window repaints without erasing.
    void setCenterAndZoom(int col, int row, double factor);
    virtual void zoomOut() {}
    // Zooms by a wheel turn of `delta` (120 a notch; away from the user:
    // out) about a window point, which keeps its image point.
    virtual void wheelZoomAt(QPoint client, int delta) { (void)client; (void)delta; }
    // ---- scrolling and the window
    virtual QPoint getScrollPosition() const { return QPoint(); }
    virtual void scrollTo(QPoint canvas) { (void)canvas; }
    virtual int getClientWidth() const { return 0; }
    virtual int getClientHeight() const { return 0; }
    // A window point to image coordinates (fractions kept), through scroll,
    // zoom and orientation.
    virtual QPointF windowToImageF(QPoint client) const { return QPointF(client); }
    // Image units to window pixels (zoom, turn and scroll).
    virtual QTransform imageToWindowTransform() const { return QTransform(); }
    // An image rectangle to the window rectangle that shows it.
    virtual QRect imageToWindowRect(const QRectF &image) const { return image.toAlignedRect(); }
    // The picture shown (null while none).
    virtual ScanPicture *getBitmap() const { return nullptr; }

    // Quarter turns of the picture, 0 to 3 (other values are taken modulo 4).
    // Views that keep their own geometry answer from it.
    virtual int getOrientation() const { return m_orientation; }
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
