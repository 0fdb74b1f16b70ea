#pragma once
// OglViewer: one display graph, one camera, one render thread with its own
// OpenGL 3.3 core context drawing into framebuffers. Frames are read back
// into images that the view widget shows and callers can grab; the user-
// interface thread never issues GL calls and never waits for a frame.
#include <zylib/ui/EventHandler.h>
#include "Overlay.h"
#include "RenderScene.h"
#include "_3Root.h"
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <stdexcept>

class QWidget;

namespace Zy3dv4m8p0i23502t0 {
class NavigationCtrl;
}

namespace Zy3dv4m8p0i23502t0 {

// Raised when a caller would wait for the render thread while holding a lock
// the render thread needs (the viewer's render lock or the model lock).
class ZY3D_EXPORT RenderLockError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

struct Draw3dInfo {
    uint64_t points = 0;    // points in the last frame
    uint64_t visible = 0;   // points of the point sets in view
    int subsample = 1;      // visible / drawn, rounded up
    double progress = 1.0;  // share of the chosen level of detail drawn
};

struct FrameStats {
    double frameMs = 0;     // selection, uploads, drawing, passes and read-back
    double drawMs = 0;      // point drawing alone (GPU finished)
    uint64_t drawn = 0;     // points in the frame
    uint64_t newly = 0;     // of those, drawn by this frame (the rest by earlier ones)
    uint64_t uploaded = 0;  // points sent to the GPU in this frame
    size_t nodes = 0;       // octree nodes chosen
    bool full = true;       // redrawn from scratch (else refined)
    bool complete = true;   // nothing left to refine
};

class ZY3D_EXPORT OglViewer : public QObject, public Zyv4m8p0i23502t0::EventTarget {
    Q_OBJECT
public:
    enum InitCode { InitFailed = 1, InitOk = 5 };
    enum class ThreadPriority { BelowNormal = -1, Normal = 0, AboveNormal = 1 };

    explicit OglViewer(QObject *parent = nullptr);
    ~OglViewer() override;

    // Whether an OpenGL 3.3 core context can be made on this display (found
    // out once: by the thread of prepareOpenGL when it ran, else on the
    // first caller's thread). Check before creating any view.
    static bool isOpenGLAvailable(QString *why = nullptr);
    // Loads the OpenGL driver on a thread of its own (a context made there
    // and dropped, which answers isOpenGLAvailable too), so that the first
    // 3-D view does not pay for either on the user-interface thread: over a
    // second on a loaded machine. Call once the application object exists;
    // later calls do nothing. The thread is waited for when the application
    // quits.
    static void prepareOpenGL();

    // Makes the context and starts the render thread: InitOk or InitFailed.
    int init(QWidget *window = nullptr);
    bool isInitialized() const;
    QString initError() const;
    // The window that shows the frames (may be null: offscreen only).
    void setWindow(QWidget *window, int flags = 1);
    QWidget *window() const;

    std::shared_ptr<_3Root> getRoot() const;
    std::shared_ptr<Camera> getCamera() const { return getRoot()->getCamera(); }

    // Asks for a new frame.
    void update(bool now = true);
    void onSize(int width, int height);
    int getViewSizeX() const;
    int getViewSizeY() const;

    // Stops the frame being drawn at the next node; it is not shown.
    void abortRender();
    // Waits (bounded) until the render thread sleeps. Throws RenderLockError
    // when the caller holds this viewer's render lock or the model lock.
    bool waitForRenderSleep(bool throwUnderLock = true, int timeoutMs = 30000);
    // Ends the render thread (bounded wait); the viewer then draws no more.
    void shutdown();
    bool isRenderThreadRunning() const;
    void setRenderThreadPriority(ThreadPriority p, bool boost);
    ThreadPriority getRenderThreadPriority() const;
    bool getRenderThreadBoost() const;
    // Thread id of the render thread (0 when not running).
    long renderThreadId() const;

    // Offscreen rendering draws at a size of its own, whatever the window.
    void enableOffscreenRendering(int width, int height);
    void disableOffscreenRendering();
    bool isOffscreenRendering() const;
    // Draws a complete frame (all refinement done) and copies it; false on
    // time-out, without size, or when the render thread is not running.
    bool grabFrame(QImage &out, int timeoutMs = 30000);
    // RGB copy of the last frame, as the print path wants it.
    QImage grabRgbBuffer() const;
    QImage lastFrame() const;
    uint64_t frameCount() const;
    // Frames asked for so far (update, size changes, ...), and the last of
    // those asks a complete frame has served: once completedRequest() reaches
    // a value requestCount() answered, the frame shows all asked before it.
    uint64_t requestCount() const;
    uint64_t completedRequest() const;

    Draw3dInfo getDraw3dInfo() const;
    FrameStats lastFrameStats() const;
    // Statistics of the frames drawn since the last call (at most 256).
    std::vector<FrameStats> takeFrameHistory();
    void setPointBudget(uint64_t points);
    uint64_t getPointBudget() const;
    static constexpr uint64_t kDefaultPointBudget = 1000000;

    // Forgets what was drawn and draws everything again.
    void requestDrawReset();
    void setVisibleLayerDirtyFlg() { requestDrawReset(); }

    // Picking at a widget pixel (column, row from the top).
    PickResult pick(int x, int y, int radius = 4);
    // Every node hit at the pixel, each by its own nearest hit, nearest to
    // the camera first.
    std::vector<PickResult> pickAll(int x, int y, int radius = 4);
    // A viewport point (y from the bottom) to the picked point in the
    // root's frame; (0, 0, 0) when nothing is there.
    Vec3d fromViewportToWorldSpace(int x, int y);
    // A world point as the camera shows it in this viewer: window x, y (y
    // from the bottom) and the depth in normalised device coordinates.
    Vec3d fromCameraToClipSpace(const Vec3d &world, const Camera &camera) const;

    // Overlays, drawn in the order added.
    void addOverlay(std::shared_ptr<OverlayImage> overlay);
    void rmOverlay(const OverlayImage *overlay);
    std::vector<std::shared_ptr<OverlayImage>> overlays() const;

    // Camera observers follow the root's camera even when it is replaced.
    void addCameraObserver(CameraObserver *o);
    void rmCameraObserver(CameraObserver *o);

    // Camera moves made inside a CameraAnimation scope are shown animated.
    void setAnimationTime(double seconds);
    double animationTime() const;
    void animateCamera(std::unique_ptr<Camera> from, double seconds);

    // Measurements shown in the view (their nodes, made by the caller),
    // under the root. Takes the render write lock: call without the model
    // lock, or holding the write lock already.
    void addMeasurements(const std::vector<std::shared_ptr<_3Object>> &nodes);

    // Recorded settings that other parts of the program read back.
    void setViewerRole(int role);
    int getViewerRole() const;
    void setViewerType(int type);
    int getViewerType() const;
    void setRenderPtsByOctreeFlg(bool on);
    bool getRenderPtsByOctreeFlg() const;
    void setCorrespondenceViewFlg(bool on);
    bool getCorrespondenceViewFlg() const;
    void setPreferredPointLoadContext(bool on);
    bool isPreferredPointLoadContext() const;
    // How point sets are drawn in this viewer. Bit 0 of `flags`: point size
    // adjustment (points grow while the level of detail thins them out).
    struct ScanPointSettings {
        uint32_t flags = 0;
        int32_t tomograph = 0;
        uint8_t viewPartOptimization = 0;
        bool operator==(const ScanPointSettings &) const = default;
    };
    ScanPointSettings getScanPointSettings() const;
    void setScanPointSettings(const ScanPointSettings &s);
    // Navigation state shared by the handlers of this viewer.
    NavigationCtrl &getNavigationCtrl();

    // Turns every gap-filling pass of the graph on or off.
    void setGapFillingPostProcessingEnabled(bool on);

    // Draws the points as one plain buffer with one call, seen by the current
    // camera at the current size, in the render thread; answers the median
    // time per draw in milliseconds (the machine's raw point rate, to size
    // the budget against); negative on failure.
    double measureRawDrawMs(std::shared_ptr<const std::vector<Point3dC>> points, int repeats,
                            int timeoutMs = 600000);

    // Process-wide: answers whether the calling thread holds a model lock.
    static void setModelLockProbe(std::function<bool()> probe);

signals:
    // Emitted from the render thread after each shown frame.
    void frameReady();

private:
    friend class AllocPlova;
    friend class RenderThread;
    struct Private;
    std::unique_ptr<Private> d;
    void renderLoop();
    void setCameraAspect(double aspect);
    void checkMayWait(bool throwUnderLock) const;
};

// Scoped render lock of a viewer: read for drawing and queries, write for
// changes of the graph. Re-entrant per thread; never asked for while the
// model lock is held (the render lock comes first).
class ZY3D_EXPORT AllocPlova {
public:
    enum Mode { ReadContext, WriteContext };
    AllocPlova(OglViewer *viewer, Mode mode = ReadContext);
    ~AllocPlova();
    AllocPlova(const AllocPlova &) = delete;
    AllocPlova &operator=(const AllocPlova &) = delete;
    void release();
    static bool isViewerLockedByCallingThread(const OglViewer *viewer);

private:
    OglViewer *m_viewer;
    Mode m_mode;
    bool m_owns = false;
    bool m_held = false;
};

// Camera changes made while one lives are animated when it ends.
class ZY3D_EXPORT CameraAnimation {
public:
    explicit CameraAnimation(OglViewer *viewer);
    ~CameraAnimation();
    double time = -1; // seconds; negative: the viewer's setting

private:
    OglViewer *m_viewer;
    std::unique_ptr<Camera> m_from;
};

} // namespace Zy3dv4m8p0i23502t0
