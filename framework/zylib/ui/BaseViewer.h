#pragma once
// Viewers: every view of the program (trees, 2-D and 3-D views, task view,
// web views) is a BaseViewer with a type and a role, listed in one
// process-wide list in creation order. One viewer is the active viewer
// (the one commands act on first), one the input viewer (the one that gets
// the mouse and keyboard input modes). Viewers are reference counted; the
// list holds no reference and a viewer leaves it when it is destroyed.
//
// The list is guarded for reads from any thread; activation, windows and
// titles belong to the user-interface thread.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/ui/CursorShape.h>
#include <zylib/ui/EventHandler.h>

#include <QPoint>
#include <QPointF>
#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class BaseFrame;
class BaseViewParam;
class Object;
class SelectionList;

// Viewer types, roles and input-mode numbers: plain numbers that views,
// commands and the main window compare, and that lookups take (0 or -1
// meaning any type or role).
struct BaseWindowDef {
    enum ViewerType {
        TypeNone = 0, TypeTree = 1, Type2d = 2, Type3d = 3, TypeOverviewMap = 4, TypeOther = TypeOverviewMap,
        TypeWeb = 5, TypeSiteSelection = 6, TypeScannerGui = 8
    };
    enum ViewerRole {
        RoleNone = 0, RoleWorkspaceTree = 1, RoleTaskTree = 2, Role2dScan = 3, RolePicture = 4, Role3d = 5,
        RoleQuickView = 6, RoleLayout = 7, RoleCorrespondence = 8, RoleOverviewMap = 9, RoleTaskView = 11,
        RoleWebPublishing = 12, RoleSiteSelection = 13, RoleScannerUI = 14, RoleScannerAdminTree = 15
    };
    // The number an input handler carries (EventHandler::getId); a command
    // knows its mode is on when the viewer's top handler has its number.
    enum InputMode {
        ModeZoomIn2d = 0, ModeZoomOut2d = 1, ModeMove2d = 2, ModeSelectRect2d = 3, ModeSelectCircle2d = 4,
        ModeSelectEllipse2d = 5, ModeSelectLine2d = 6, ModeSelectPolygon = 7, ModeSelectPolygonEdge2d = 8,
        ModeMeasureLine = 9, ModeMeasureLineOrtho2d = 10, ModeSetRotationPoint = 12, ModeAlignTrianglePoint = 13,
        ModeSetReferencePoint = 14, ModeDocumentationObject = 15, ModeManipulateObject = 16, ModeSelectPipe = 17,
        ModeMeasureObject = 18, ModeIntersectionPoint = 19, ModeShotDirection2d = 20, ModeIdentifyObjects = 21,
        ModeExamine = 22, ModeFly = 23, ModeWalk = 24, ModeRoll = 25, ModeTranslateCamera = 26,
        ModeRollObject = 29, ModeRotateObject = 30, ModeTranslateObject = 31, ModeRotateObjectX = 32,
        ModeRotateObjectY = 33, ModeRotateObjectZ = 34, ModeSelectPolygon3dNew = 36, ModeSelectBrush3d = 37,
        ModeQuickSelectPolygon = 38, ModeQuickSelectLine = 39, ModeQuickSelectRect = 40,
        ModeQuickSelectCircle = 41, ModeQuickSelectEllipse = 42
    };
};

// How a viewer's window is made: the frame window that will hold it (the
// main window for a docked pane, a document frame otherwise).
struct CreateContext {
    QWidget *frame = nullptr;
};

// What a view tells about the update it is asked for (updateView).
struct ViewUpdateParams {
    int visibleLayersChanged = 0;
    int reserved1 = 0;
    int reserved2 = 0;
};

// What every window showing workspace data answers. The defaults answer
// "nothing shown here"; views override what they show.
class BaseWindow {
public:
    virtual ~BaseWindow() = default;
    // The object the window shows (may be null).
    virtual Object *getObject() const = 0;
    // Refreshes the display; answers a result code (0: done).
    virtual int updateView(const ViewUpdateParams *params, bool flag) { (void)params; (void)flag; return 0; }
    // Refreshes the status texts for the cursor at `point`; any thread.
    virtual void updateState(const QPoint &point) { (void)point; }
    // Asks for a repaint of `rect` (null: all) of the window.
    virtual void invalidateView(const QRect *rect = nullptr, Object *pointSet = nullptr);
    // Shows `selection` as the selection (null or empty: none).
    virtual void select(SelectionList *selection) { (void)selection; }
    void deselect() { select(nullptr); }
    // The window rectangle of `obj`; false when it is not shown here.
    virtual bool inqViewRectOf(const Object *obj, QRect &rect) const { (void)obj; (void)rect; return false; }
    // The objects shown under a window point, nearest first.
    virtual std::vector<Object *> inqObjectsAt(const QPoint &point) const { (void)point; return {}; }
    // Brings the objects into view; false when none of them is shown here.
    virtual bool locate(const std::vector<Object *> &objects, int viewerType)
    {
        (void)objects; (void)viewerType;
        return false;
    }
    bool locate(Object *obj, int viewerType) { return locate(std::vector<Object *>{obj}, viewerType); }

protected:
    // The window invalidateView repaints.
    virtual QWidget *windowToInvalidate() const { return nullptr; }
};

// A viewer: a window of the program the framework knows by type and role.
// Besides the window side it keeps the viewer's cursor (with a stack for
// tools that change it for a while), its view parameters and its input
// modes: the handlers on the event-handler stack it works with (its own
// when it was given one, else its model context's).
// A message posted to a viewer's window (BaseViewer::postMessage): a call
// queued from any thread (ordered for the thread sanitizer) makes it on the
// window's thread and sends it there, so the window's event filters see it
// as a posted event. The message is atomic for a caller that posts its own.
class ViewerMessageEvent : public QEvent {
public:
    ViewerMessageEvent(int message, qintptr wParam, qintptr lParam)
        : QEvent(eventType()), wParam(wParam), lParam(lParam)
    {
        m_message.store(message, std::memory_order_release);
    }
    static QEvent::Type eventType();
    int message() const { return m_message.load(std::memory_order_acquire); }
    const qintptr wParam;
    const qintptr lParam;

private:
    std::atomic<int> m_message;
};

class BaseViewer : public BaseNode, public BaseWindowDef, public BaseWindow {
    ZYLIB_CLASS(BaseViewer)
public:
    explicit BaseViewer(int type = TypeNone, int role = RoleNone);
    ~BaseViewer() override;
    BaseViewer(const BaseViewer &) = delete;
    BaseViewer &operator=(const BaseViewer &) = delete;

    int getViewerType() const { return m_type; }
    int getViewerRole() const { return m_role; }
    virtual void setViewerRole(int role) { m_role = role; }

    // The viewer's window (null before it is created or after it is gone).
    QWidget *getWindow() const { return m_window.data(); }
    void setWindow(QWidget *w);

    // ---- window side
    // Creates the viewer's window as a child of `parent` with that geometry
    // and control id, and marks the viewer created. False without a parent
    // or when no window could be made.
    virtual bool create(const QRect &rect, QWidget *parent, int id, const CreateContext *context = nullptr);
    bool isCreated() const { return m_created && m_window; }
    // Destroys the viewer's window; the viewer object lives on.
    virtual void destroyWindow();
    // Asks whoever holds the window (the main window) to close this viewer;
    // answers 0. The default destroys the window.
    virtual int destroyWindowFrame();
    // Viewers whose window is `w` or lies inside it, in the list's order.
    static std::vector<BaseViewer *> getViewerList(const QWidget *w);
    // The frame of the workspace area that holds the viewer's window, or
    // null (no window, or a pane docked outside the workspace area).
    BaseFrame *getViewFrame() const;
    // The object the viewer shows (may be null).
    Object *getObject() const override;
    void setObject(Object *obj);
    // Whether `obj` is shown here (the default: it is the viewer's object).
    virtual bool isShownInView(const Object *obj) const;
    // The name shown in captions: the one set, else the object's name.
    virtual String getViewerName() const;
    void setViewerName(const String &name);
    // Close the viewer when its object goes away (views that follow their
    // object implement it; the flag is kept for them).
    virtual void setCloseOnEmpty(bool on) { m_closeOnEmpty = on; }
    bool getCloseOnEmpty() const { return m_closeOnEmpty; }
    // Window pixel to the view's own coordinates (image, canvas); the
    // default is the identity.
    virtual QPointF mouseToViewCoord(const QPoint &point) const { return QPointF(point); }
    // Opens the visibility settings of the view; false when it has none.
    virtual bool showVisibilityDlg() { return false; }

    // ---- the process-wide list
    static int getNumViewers();
    static BaseViewer *getViewer(int index);
    static int getViewerIndex(const BaseViewer *v);
    // A copy of the list, in creation order.
    static std::vector<BaseViewer *> viewerList();
    // Viewers of a type and role (0 or -1: any), optionally showing `obj`.
    static std::vector<BaseViewer *> getViewerList(int type = -1, int role = -1, const Object *obj = nullptr);
    // The viewer whose window is `w` or contains it, or null.
    static BaseViewer *getViewerOfWindow(const QWidget *w);
    // True while the framework re-arranges panes: views then leave the
    // main window's viewer kind alone when they get the focus.
    static bool layoutChanging();
    static void setLayoutChanging(bool on);

    // ---- active and input viewer
    // The active viewer, or the first active-able match of type/role/object
    // when those are given (0 or -1 and null: the active viewer itself).
    static BaseViewer *getActiveViewer(const Object *obj = nullptr, int type = -1, int role = -1);
    static BaseViewer *getInputViewer();
    void makeActiveViewer();
    void makeInputViewer();
    // Makes the current workspace's state context name this viewer as the
    // active and the input viewer: commands from menus, toolbars and keys
    // act on it. Takes the context's lock.
    void nameInWorkspaceState();
    bool isActiveViewer() const { return getActiveViewer() == this; }
    // Gives up being the active and the input viewer (a view whose window
    // goes); answers whether it was the active one.
    bool releaseActiveViewer();
    // No workspace's state context names the viewer any more (its window goes:
    // commands must not find it, and the context must not keep it alive).
    void forgetInWorkspaceStates();

    // ---- cursor: the shape shown over the viewer's window. A tool pushes
    // its shape and pops it when it ends; setCursor replaces the top.
    CursorShape getCursor() const;
    void setCursor(const CursorShape &shape);
    void pushCursor(const CursorShape &shape);
    // Back to the shape below; the last shape is never popped.
    void popCursor();
    int cursorDepth() const;

    // ---- view parameters. The default answers the stored record (made on
    // first use, its viewer type filled in) and stores what it is given;
    // views fill and read their viewpoint around these. Under the model lock.
    virtual SmartPtr<BaseViewParam> getBaseViewParam();
    // Answers 0 when taken over, 1 for a null record.
    virtual int setBaseViewParam(BaseViewParam *param);

    // ---- input modes
    // The stack the viewer's input modes go on: its own when set, else the
    // current model context's; null without either.
    std::shared_ptr<EventHandlerStack> getEventHandlerStack() const;
    // Gives the viewer a stack of its own (null: back to the context's).
    void setOwnEventHandlerStack(std::shared_ptr<EventHandlerStack> stack);
    bool hasOwnEventHandlerStack() const { return bool(m_ownStack); }
    // Back to the current model context's shared stack.
    void resetToContextEventHandlerStack() { setOwnEventHandlerStack(nullptr); }
    virtual void pushInputMode(std::shared_ptr<EventHandler> handler);
    virtual std::shared_ptr<EventHandler> popInputMode();
    // Pops temporary handlers from the top: all of them, or only the top one.
    // Answers how many went.
    int popTemporaryInputMode(bool all = true);
    // The top handler, or null.
    virtual std::shared_ptr<EventHandler> getTopInputMode() const;
    // Its input-mode number, -1 without one.
    int getTopInputModeId() const;
    // The handler the view falls back to when the top one does not serve it;
    // marked as default while it is.
    void setDefaultHandler(std::shared_ptr<EventHandler> handler);
    std::shared_ptr<EventHandler> getDefaultHandler() const { return m_defaultHandler; }
    // The navigation (camera, panning) handler of the view.
    void setNavigationHandler(std::shared_ptr<EventHandler> handler) { m_navigationHandler = std::move(handler); }
    std::shared_ptr<EventHandler> getNavigationHandler() const { return m_navigationHandler; }

    // ---- what the main window asks of every viewer
    // Refreshes the caption of the viewer's window (and its frame).
    virtual void updateTitle() {}
    // The application became active or inactive.
    virtual void onActivateApp(bool active) { (void)active; }
    // Offered every command id first while the viewer is active; true when
    // the viewer handled it.
    virtual bool onCommand(int id) { (void)id; return false; }
    // Called after the viewer became the active viewer.
    virtual void onMadeActiveViewer() {}
    // Called after the viewer became the input viewer.
    virtual void onMadeInputViewer() {}

    // ---- what a scan view shows of its scan (2-D views and the quick view):
    // the auto-contrast level (0 to 6) and a marked distance range.
    struct ViewSettings {
        int32_t autoContrast = 0;
        bool markDistanceRange = false;
        double rangeFrom = 0, rangeTo = 0;
        bool operator==(const ViewSettings &) const = default;
    };
    const ViewSettings &getViewSettings() const { return m_viewSettings; }
    // Takes the settings over as a whole, applies them (applyViewSettings)
    // and shows `description` in the status bar (empty: nothing).
    void changeViewSettings(const ViewSettings &settings, const String &description);

    // ---- messages between views: a message number (as the views agree, e.g.
    // 1035 "the selection changed") posted to the viewer's window as a
    // ViewerMessageEvent. False when the viewer has no window.
    bool postMessage(int message, qintptr wParam = 0, qintptr lParam = 0);

protected:
    // Makes the viewer's window under `parent`; the default is a plain
    // focusable widget. Views return their own widget class.
    virtual QWidget *createViewerWindow(QWidget *parent);
    QWidget *windowToInvalidate() const override { return getWindow(); }
    // Marks the viewer created or not (views that make their window in an
    // own way record the outcome here).
    void setCreated(bool created) { m_created = created; }
    // The view settings changed: the view shows them (default: nothing).
    virtual void applyViewSettings() {}

private:
    bool m_created = false;
    bool m_closeOnEmpty = false;
    int m_type;
    int m_role;
    QPointer<QWidget> m_window;
    SmartPtr<BaseNode> m_object;
    String m_name;
    bool m_hasName = false;
    std::vector<CursorShape> m_cursors{CursorShape()};
    SmartPtr<BaseViewParam> m_viewParam;
    std::shared_ptr<EventHandlerStack> m_ownStack;
    std::shared_ptr<EventHandler> m_defaultHandler;
    std::shared_ptr<EventHandler> m_navigationHandler;
    ViewSettings m_viewSettings;
};

// Hears that the viewer list changed: a viewer came or went, or another
// viewer became the active one. The notifications come on the user-interface
// thread after the change (queued, several changes in a row as one), never
// to a listener already destroyed. Registered while it lives.
class ViewerListListener {
public:
    ViewerListListener();
    virtual ~ViewerListListener();
    ViewerListListener(const ViewerListListener &) = delete;
    ViewerListListener &operator=(const ViewerListListener &) = delete;
    // A viewer was added to the list or removed from it.
    virtual void viewerListChanged() = 0;
    // The active viewer changed; the default runs viewerListChanged.
    virtual void activeViewerChanged() { viewerListChanged(); }
    // Asks for the notifications (what the list itself does on a change).
    static void notifyListChanged();
    static void notifyActiveChanged();
    static int numListeners();
};

} // namespace Zyv4m8p0i23502t0
