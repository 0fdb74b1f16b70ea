#pragma once
// CApp3dView: the program's 3-D view of the open workspace. It is a
// framework viewer (Base3dViewer: found in the viewer list, asked for its
// object, input modes and view parameters) whose window shows one
// OglViewer with its own render thread.
//
// Threads and locks: everything runs on the user-interface thread except
// onSize and updateState, which queue themselves there when called from
// another thread or inside a nested model lock. The view never waits for
// its render thread while this thread holds a model lock.
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ViewerPrintInterf.h>
#include <zy3d/adapters/_3SkySphere.h>

#include <zybase/MathHelpers.h>

#include <QImage>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {
class OglViewer;
class OglViewWidget;
class PointCloud;
class _3Object;
class _3PointSet;
class _3PostProcessStoreDepth;
class _3PostProcessFillGaps;
class _3PostProcessMergeDepth;
class _3SkySphere;
class OverlayImage;
}

namespace Zyv4m8p0i23502t0 {
class PointLoadHandler;
class PtSetObject;
class PtReference;
class VisibilityManager;
class ModelChangeWatch;
class PtSelectionBase;
class PointSet;
}

class QPrinter;
class QAction;
class QMenu;

class NotifyView3d;
class NotifyViewPointLoadHandler;
class NotifyViewPlacement;

class CApp3dView : public Zyv4m8p0i23502t0::Base3dViewer, public Zyv4m8p0i23502t0::ViewerPrintInterf {
    ZYLIB_CLASS(CApp3dView)
public:
    // Private window messages (sent with postMessage).
    enum : int { MsgUpdateState = 0x400 + 10, MsgPointsLoaded = 0x400 + 11 };
    // The print commands the view takes while it is the active viewer.
    enum : int { IdFilePrint = 57607, IdFilePrintDirect = 57608, IdFilePrintPreview = 57609 };

    explicit CApp3dView(int type = Type3d);
    ~CApp3dView() override;

    // Set before the window is made: the window stays hidden and the viewer
    // renders at its own size (frames for export and tests).
    void setOffscreen(bool on) { m_offscreen = on; }
    bool isOffscreen() const { return m_offscreen; }

    // Applies the role set since construction: roles 7 and 8 get an
    // orthographic camera and a handler stack of their own that starts with
    // camera translation; the viewer learns role and type.
    void applyViewerRole();
    // Plan and overview views: the tomograph display on, orthographic, the
    // camera straight down at the whole graph, and "View3d:Move" as the
    // input mode where the view takes input modes.
    void initTopView();
    // Runs a named command, when enabled, against the workspace's state
    // with this view as its viewer.
    void runCommand(const char16_t *name);

    Zy3dv4m8p0i23502t0::OglViewer *getOglViewer() const override { return m_oglViewer.get(); }
    std::shared_ptr<Zy3dv4m8p0i23502t0::OglViewer> sharedOglViewer() const { return m_oglViewer; }
    void redraw();
    void resetDrawing(bool reset) override;
    int updateView(const Zyv4m8p0i23502t0::ViewUpdateParams *params, bool flag) override;
    // From any thread: refreshes the status texts on the user-interface
    // thread (roles 5, 7 and 8).
    void updateState(const QPoint &point) override;
    int stateUpdates() const { return m_stateUpdates; }
    // From any thread: passes a new window size to the viewer (a zero side
    // never reaches it).
    void onSize(int cx, int cy);

    // Input modes: the last handler of the stack is never popped (null
    // then); the model lock is given up around a pop, since a handler may
    // reach into the model when it goes.
    std::shared_ptr<Zyv4m8p0i23502t0::EventHandler> popInputMode() override;
    // Pops temporary handlers from the top (all of them, or one); answers
    // whether more than one handler is left.
    bool dropTemporaryInputModes(bool all);

    virtual void onFocusIn();
    void onFocusOut(bool toOtherView = true);

    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseViewParam> getBaseViewParam() override;
    int setBaseViewParam(Zyv4m8p0i23502t0::BaseViewParam *param) override;

    // Stops the render side (with every model lock of this thread given up
    // meanwhile), then destroys the window.
    void destroyWindow() override;

    // ---- command routing: the main window offers every command to the
    // active viewer first. The view's own commands (printing) come first,
    // then the top input handler's (EventHandler::OnCmdMsg).
    bool onCommand(int id) override;
    bool OnCmdMsg(int id, int code, void *extra);

    // ---- printing through the print adapter: one page, the view's frame
    // fitted into it. A printed page sets the application's page-printed flag.
    bool OnFilePrint(bool direct, QPrinter *printer = nullptr);
    bool OnFilePrintPreview();
    bool preparePrinting(Zyv4m8p0i23502t0::PrintInfo &info) override;
    void beginPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void print(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrintPreview(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info, QPoint point, QWidget *previewView) override;
    void prepareDC(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    // The longer side of the offscreen picture a page is made from.
    static constexpr int MaxPrintSide = 2048;
    // The offscreen picture's size: the client size in a preview, else the
    // printable area's fitting at the view's aspect, capped at MaxPrintSide.
    static QSize printTargetSize(const QSize &client, const QSize &printable, bool preview);
    // "Pts: " with the drawn points (a blank after counts up to 1000, else
    // K, M or G).
    static QString printPointsText(uint64_t drawn);
    struct PrintLayout {
        QRect image;     // in the printable area; empty: an empty page
        int headerY = 0; // top of the header line
    };
    // The picture fitted into the printable area with a text line's band
    // above and below it.
    static PrintLayout printPageLayout(const QSize &printable, const QSize &image, int textHeight);
    // "<workspace> : <frame title>" and "View: ... Pos: ..." of the page.
    QString printHeaderText() const;
    QString printViewLine() const;

    // ---- focus hand-over: the mouse moving over the view while another
    // viewer window of its child frame has the focus moves the focus here.
    // True when it did.
    bool takeFocusOnMouseMove();

    // ---- the observer that refreshes the state while points load (made by
    // applyViewerRole); the point-load handler is attached to it.

    // The code the last window creation answered (OglViewer init code, or
    // 1 without OpenGL).
    int initCode() const { return m_initCode; }

    // ---- display objects
    // Builds the display nodes of a workspace object (a model object or a
    // 3-D object) in this view's graph and returns at once: scans appear as
    // the workspace's point loader delivers their points. The first object
    // with a scope fixes the graph's frame (its parent, or itself at the
    // top): its global translation is kept in double precision beside the
    // float graph. Drops a close-on-empty observer. In the correspondence
    // role a registration folder gets one transform node per registration
    // system (addRegistrationSystems).
    virtual void addObject(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &object);
    // In the correspondence role, after a registration folder's systems
    // changed (grouped, ungrouped): each system of `folder` without a node
    // here gets one, and its points are asked for. Takes the render lock,
    // then the model lock; the caller holds neither.
    void showRegistrationSystems(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &folder);
    // The object the view was given (setObject), else the object whose
    // frame the graph uses.
    Zyv4m8p0i23502t0::Object *getObject() const override;
    // Whether the object has a display node here (takes the model lock).
    bool isShownInView(const Zyv4m8p0i23502t0::Object *object);
    // The display node of an object; the caller holds the model lock.
    // Whether `object` has a display object here that is not visible (the
    // workspace tree writes such transforms grey). Render read lock.
    bool isHiddenInView(const Zyv4m8p0i23502t0::Object *object);
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3Object> lookupDisplayObject(const Zyv4m8p0i23502t0::Object *object);
    // Puts the camera at the object's view point (a scan: its own origin);
    // false when the object has no display node or nothing to look at.
    bool activateViewPointOf(const Zyv4m8p0i23502t0::Object *object);
    // Hides the display nodes of objects on layers `vm` hides, and shows
    // again those a layer hid once it is shown (a node hidden otherwise stays).
    void updateDisplayGraph(Zyv4m8p0i23502t0::VisibilityManager *vm) override;
    // The graph follows the workspace (a wave of changes, once, on the
    // user-interface thread): scans and meshes added below the objects the
    // view was given get their nodes (hidden on a hidden layer), the nodes
    // of objects gone or moved out of them leave, and the others are placed
    // where their objects now lie. Not in the quick and correspondence views.
    void followModel();
    // true: the view closes when its object goes away (set after addObject).
    void setCloseOnEmpty(bool on);
    bool hasCloseOnEmptyObserver() const { return bool(m_closeOnEmptyObserver); }
    // Requests of this view's scans still queued or loading.
    bool isLoadingPoints() const;
    // The passes of an ordinary 3-D view (null for other roles).
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessStoreDepth> storeDepthPass() const { return m_storeDepthPass; }
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessFillGaps> fillGapsPass() const { return m_fillGapsPass; }
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessMergeDepth> mergeDepthPass() const { return m_mergeDepthPass; }

    // ---- status texts
    // Only the active view writes (first in the viewer list, or the
    // application's active document viewer): camera status for roles 5, 7
    // and 8.
    void updateStatusTexts(const QPoint &point);
    // A frame was drawn: the camera status follows it.
    void onFrameDrawn();
    void showCameraStatus();
    // Counts above 1000 in thousands, millions, billions (at most three
    // steps), rounded half away from zero, with "K", "M", "G".
    static void abbreviateCount(double &count, QString &suffix);
    // Texts of the camera status from their values (unit converters of
    // usage 1). The detail text is empty for a subsample factor below 1.
    static QString viewAnglesText(double rotZDegrees, double rotXDegrees, bool perspective, double widthValue);
    static QString positionText(double x, double y, double z);
    static QString loadStateText(int state, double progress);
    static QString renderedPointsText(double count);
    static QString detailText(int subsample);

    // ---- picking and locating
    // The objects under a window point: the front one alone in an ordinary
    // view, every hit one in the quick view (nearest first).
    std::vector<Zyv4m8p0i23502t0::Object *> inqObjectsAt(const QPoint &point) const override;
    // The window rectangle covering the object's display box (corners
    // projected by the camera); false when the object has no display node.
    bool inqViewRectOf(const Zyv4m8p0i23502t0::Object *obj, QRect &rect) const override;
    // The window rectangle of one projected point (x, y with y up) in a
    // view `viewHeight` pixels high: floor and ceiling on each axis.
    static QRect windowRectOfPoint(double x, double y, int viewHeight);
    enum LocateMode : int { LocateFit = 0, LocateRotationCenter = 1 };
    // Viewer type 1 asks for the rotation centre, anything else for a fit.
    bool locate(const std::vector<Zyv4m8p0i23502t0::Object *> &objects, int viewerType) override;
    int focusObject(Zyv4m8p0i23502t0::Object *object);
    void locateObject(Zyv4m8p0i23502t0::Object *object, int mode);
    // Brings the objects' display nodes into view (animated): a single
    // scan by the library's point-set view, else their box fitted or its
    // centre made the rotation centre; a quick view only turns towards them.
    // Objects without a display node are skipped. Answers 0.
    int locateObjects(const std::vector<Zyv4m8p0i23502t0::Object *> &objects, int mode);
    bool showPointSet(const Zy3dv4m8p0i23502t0::_3PointSet &set);

    // ---- scan quick view (role 6): one scan seen from its scanner, its
    // points on a sky sphere about the camera.
    // Acts only while this view is the active document viewer and a quick
    // view: shows the object and, on success, updates the title.
    bool showObjectInQuickView(Zyv4m8p0i23502t0::Object *obj) override;
    // Fills the view with the scan (null empties it): 0 when nothing was
    // built, else the sky sphere's code (4 when none could be made). The
    // scan's points arrive from the point loader.
    int showScanInQuickView(Zyv4m8p0i23502t0::Object *scan);
    // Cancels the shown scan's loading unless another quick view shows it.
    void stopQuickViewScanLoad();
    // The viewer name, with ":0" while other views show a scan of that name;
    // the window, its frame, the graph's root and its camera carry it.
    void updateTitle() override;
    QString titleText() const { return m_title; }
    // Empties the display graph (the camera stays).
    void clearViewObjects();
    void addOverlay(std::shared_ptr<Zy3dv4m8p0i23502t0::OverlayImage> overlay);
    // A point reference: shown in every role but the quick view, as the
    // points of its selection (tinted) where its scan lies (addObject).
    void showReference(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> &reference);
    // The tinted points of a reference's selection, read with the model
    // lock given up; null without a selection of a loaded scan.
    std::shared_ptr<const Zy3dv4m8p0i23502t0::PointCloud> pointReferenceCloud(
        const Zyv4m8p0i23502t0::PtReference &reference);
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3SkySphere> getSkySphere() const;
    // A scan starting within 0.01 rad of 0 and spanning at least 2 pi - 0.01
    // (both single-precision values) is a full panorama.
    static bool isFullPanorama(double startAngle, double range);
    // Shows a 2-D point selection of the quick view's scan on its sphere
    // (null: none); 0, or the sphere's code (reported to the user).
    int showPointSelection(const Zyv4m8p0i23502t0::PtSelectionBase *selection);
    // The workspace's point selection changed (AppInterface::select): a
    // quick view shows the new one, and forgets one deselected.
    int selectPoints(Zyv4m8p0i23502t0::PtSelectionBase *selection) override;
    int deselectPoints(Zyv4m8p0i23502t0::PtSelectionBase *selection) override;
    // The grid cell of the scan under a window point (false: nothing there).
    bool scanCellAt(const QPoint &point, int &col, int &row) const;
    // The selection shown in the quick view when the scan point under the
    // window point lies in it, else null.
    const Zyv4m8p0i23502t0::PtSelectionBase *pickScanPoint(const QPoint &point) const;
    // The right button released at a window point with no handler taking
    // it. In the quick view the objects under the cursor (and the shown
    // point selection when the cursor is inside it) become the context,
    // asking with "Context of Object" when there are several; the context
    // is selected in the workspace. In other views the object under the
    // cursor, when there is one, becomes the selection. False when nothing
    // more is to happen (another button down, the list cancelled).
    bool OnRButtonUp(const QPoint &point, Qt::MouseButtons buttons);
    // Makes the objects of the current workspace among them its selection
    // (the first replaces it, the others join) unless all of them are
    // selected already.
    void selectObjects(std::vector<Zyv4m8p0i23502t0::Object *> objects);
    // Quick view: the scan point under the cursor in status panes 1 to 4.
    void showPointInfo(const QPoint &point);
    // How often a sky sphere of this view got its points (tests wait on it).
    int skySpheresFilled() const { return m_skySpheresFilled; }
    // The quick view's sphere gets the shown scan's points anew (they were
    // edited); the camera stays where the user left it.
    void refreshSkySphere();
    // A repaint. Given a scan whose points were edited (`obj`; the 2-D
    // commands, which know no 3-D view, tell it so), a quick view showing
    // that scan refreshes its sphere instead; other views leave it.
    void invalidateView(const QRect *rect = nullptr, Zyv4m8p0i23502t0::Object *obj = nullptr) override;
    // The texts of those panes for a grid cell of a point set (index 1..4;
    // empty texts where there is no point).
    static std::array<QString, 5> pointInfoTexts(const Zyv4m8p0i23502t0::PointSet &set,
                                                 const Zyv4m8p0i23502t0::Mat4d<double> &toWorld, int col, int row);

    // ---- keys and context menus
    // Ctrl pressed gives a temporary examine navigation unless examining is
    // on top already; its release pops the temporary handlers. True when
    // the release was taken (the handlers do not see it).
    bool onCtrlKey(bool down);
    // What the context menu depends on, and what it makes of it.
    struct ContextMenuFacts {
        int role = 0;
        bool hasContextObjects = false; // objects under the cursor
        bool ctrl = false;
        size_t selectedCount = 0;
        bool onlyShownSelected = false; // exactly one selected: the shown object
        bool hasShownObject = false;
        bool insidePointSelection = false; // the point lies in the shown 2-D point selection
    };
    struct ContextMenuChoice {
        QString name;                    // empty: the objects' own menus
        bool selectShownObject = false;  // the shown object becomes the selection
        enum Context { Listed, ShownObject, PointReference } context = Listed;
    };
    static ContextMenuChoice chooseContextMenu(const ContextMenuFacts &facts);
    // The context menu at a window point ((-1, -1): the menu key), run
    // through the application with the workspace's state context. Answers
    // what the chosen command answered.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> OnContextMenu(const QPoint &point);
    QString lastContextMenuName() const { return m_lastContextMenu; }
    // Picks the menu entry instead of the user (automation, tests); empty:
    // the user chooses. Answers the previous one.
    using MenuChooser = std::function<QAction *(QMenu *)>;
    static MenuChooser setMenuChooser(MenuChooser chooser);
    // The camera's pose and lens in a dialog.
    void showCameraProperties();

protected:
    // Frames the content as scans arrive after the view opened (the camera
    // fitted to it); a view with a camera rule of its own places it so.
    virtual void frameContent();
    QWidget *createViewerWindow(QWidget *parent) override;
    // Binds the window's input to the view's handler stack.
    void bindInputStack();
    // The quick view colours its sphere again from the scan's picture.
    void applyViewSettings() override;
    // The quick view's picture as the view settings ask for it.
    Zy3dv4m8p0i23502t0::_3SkySphere::Display quickViewDisplay() const;

private:
    friend class NotifyView3d;
    friend class NotifyViewPointLoadHandler;
    friend class NotifyViewPlacement;
    // The root placed where the frame it shows lies in the workspace: the
    // translation in double precision, the rest in the float graph. Model
    // lock and render write lock held.
    void placeRoot();
    // placeRoot after a move of the frame or an object above it (TrafoChanged).
    void followPlacement();
    class WindowFilter;
    // Asks the point loader for the points of the nodes made by addObject.
    void requestPoints(const std::vector<std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject>,
                                                   std::shared_ptr<Zy3dv4m8p0i23502t0::_3PointSet>>> &sets,
                       bool visible);
    // Called on the loader's thread once a scan's points are in the graph.
    static void onPointsDelivered(CApp3dView *view, const QPointer<QWidget> &window);
    // The correspondence role's content: a node per registration system of
    // `folder` below `parent`, scans to load appended to `loads`; false when
    // `folder` is no registration folder. Model lock and render write lock held.
    bool addRegistrationSystems(
        Zyv4m8p0i23502t0::Object &folder, const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Object> &parent,
        const Zyv4m8p0i23502t0::Object *frame,
        std::vector<std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject>,
                              std::shared_ptr<Zy3dv4m8p0i23502t0::_3PointSet>>> &loads);
    Zyv4m8p0i23502t0::PointLoadHandler *pointLoader();
    void requestSkySphere(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject> &scan,
                          const std::shared_ptr<Zy3dv4m8p0i23502t0::_3SkySphere> &sphere);
    void onSkySphereFilled(Zyv4m8p0i23502t0::PtSetObject &scan);
    int m_skySpheresFilled = 0;
    // The display nodes a hidden layer hid (updateDisplayGraph).
    std::vector<std::weak_ptr<Zy3dv4m8p0i23502t0::_3Object>> m_layerHidden;
    bool m_keepCameraOnFill = false; // a refill, not a first fill
    void closeForEmptyObject();
    void stopDisplayObservers();
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessStoreDepth> m_storeDepthPass;
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessFillGaps> m_fillGapsPass;
    std::shared_ptr<Zy3dv4m8p0i23502t0::_3PostProcessMergeDepth> m_mergeDepthPass;
    // Keeps the root's reference object (the graph holds it untyped).
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> m_refObject;
    // What followModel follows: the objects given to addObject, the
    // workspace objects that have nodes here, and the watch that calls it.
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object>> m_shownObjects;
    std::unordered_set<const void *> m_treeObjects;
    std::unique_ptr<Zyv4m8p0i23502t0::ModelChangeWatch> m_modelWatch;
    // The scans below `object` without a node here: a node each under
    // `octree`, hidden on a layer `vm` hides; appended to `loads`. Model and
    // render locks held.
    void addOctreeScans(Zyv4m8p0i23502t0::Object &object, const Zyv4m8p0i23502t0::Object *frame,
                        const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Object> &octree,
                        Zyv4m8p0i23502t0::VisibilityManager *vm,
                        std::vector<std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject>,
                                              std::shared_ptr<Zy3dv4m8p0i23502t0::_3PointSet>>> &loads);
    // The nodes of the meshes (and, not by octree, the scans) below
    // `object` under `content` and the scans' labels under `labels`, as
    // Create3dPlovaVisitor makes them; scans to load appended to `loads`.
    void addContent(Zyv4m8p0i23502t0::Object &object, const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Object> &content,
                    const std::shared_ptr<Zy3dv4m8p0i23502t0::_3Object> &labels,
                    Zyv4m8p0i23502t0::VisibilityManager *vm, int minLevel, const Zyv4m8p0i23502t0::Object *frame,
                    bool byOctree,
                    std::vector<std::pair<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject>,
                                          std::shared_ptr<Zy3dv4m8p0i23502t0::_3PointSet>>> &loads);
    // Starts the watch and notes the workspace objects with nodes here as
    // the view's own. Model and render locks held.
    void watchModel(Zyv4m8p0i23502t0::Object &shown);
    Zyv4m8p0i23502t0::SmartPtr<NotifyView3d> m_closeOnEmptyObserver;
    Zyv4m8p0i23502t0::SmartPtr<NotifyViewPointLoadHandler> m_pointLoadObserver;
    Zyv4m8p0i23502t0::SmartPtr<NotifyViewPlacement> m_placementObserver;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PointLoadHandler> m_pointLoader;
    // The camera still waits for content to frame ("Plova" view point).
    bool m_framePending = false; // user-interface thread only
    bool m_framedOnce = false; // frameContent added the "Plova" view point
    void onPrivateMessage(int message);
    void recordInitCode(int code);
    // Focus gain: a top handler that cannot serve this view gives way to the
    // default handler, or else to a new examining one.
    void ensureSupportedInputMode();
    // Focus loss: the top handler after the temporary ones went becomes the
    // view's default handler.
    void keepTopAsDefaultHandler();
    QImage m_printImage;
    bool m_printWasOffscreen = false;
    QString m_title;
    int m_viewNumber = 1;
    QSize m_printOldSize;
    std::shared_ptr<Zy3dv4m8p0i23502t0::OglViewer> m_oglViewer;
    QPointer<Zy3dv4m8p0i23502t0::OglViewWidget> m_widget;
    bool m_offscreen = false;
    int m_initCode = 0;
    int m_stateUpdates = 0;
    QString m_lastContextMenu;
};

// A text of the program's string table; `fallback` when it is missing.
QString loadText(unsigned id, const char *fallback);

// Makes a 3-D view of `object` with `role` in `parent` (role applied, object
// set): 0, or -1 when no window could be made (no OpenGL context, or a
// failing init code; the code is then on the workspace root's exception
// list). `out` receives the view either way.
int createApp3dView(QWidget *parent, Zyv4m8p0i23502t0::Object *object, int role,
                    Zyv4m8p0i23502t0::SmartPtr<CApp3dView> *out = nullptr);
