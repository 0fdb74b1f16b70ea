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

#include <QPointer>

#include <vector>

class QRect;
class QWidget;

namespace Zyv4m8p0i23502t0 {

class Object;

// Viewer types and roles (the numbers are what views, commands and the
// main window compare).
struct BaseWindowDef {
    enum ViewerType { TypeNone = 0, TypeTree = 1, Type2d = 2, Type3d = 3, TypeOther = 4 };
    enum ViewerRole {
        RoleNone = 0, RoleWorkspaceTree = 1, RoleTaskTree = 2, Role2dScan = 3, RolePicture = 4, Role3d = 5,
        RoleQuickView = 6, RoleTomograph = 7, RoleCorrespondence = 8, RoleLayout = 9, RoleOverviewMap = 10,
        RoleTaskView = 11, RoleWebPublishing = 12, RoleSiteSelection = 13, RoleScannerUI = 14,
        RoleScannerAdminTree = 15
    };
};

class BaseViewer : public BaseNode, public BaseWindowDef {
    ZYLIB_CLASS(BaseViewer)
public:
    explicit BaseViewer(int type = TypeNone, int role = RoleNone);
    ~BaseViewer() override;
    BaseViewer(const BaseViewer &) = delete;
    BaseViewer &operator=(const BaseViewer &) = delete;

    int getViewerType() const { return m_type; }
    int getViewerRole() const { return m_role; }
    void setViewerRole(int role) { m_role = role; }

    // The viewer's window (null before it is created or after it is gone).
    QWidget *getWindow() const { return m_window.data(); }
    void setWindow(QWidget *w) { m_window = w; }

    // ---- window side
    // Creates the viewer's window as a child of `parent` with that geometry
    // and control id, and marks the viewer created. False without a parent
    // or when no window could be made.
    virtual bool create(const QRect &rect, QWidget *parent, int id, void *createContext = nullptr);
    bool isCreated() const { return m_created && m_window; }
    // Destroys the viewer's window; the viewer object lives on.
    virtual void destroyWindow();
    // Viewers whose window is `w` or lies inside it, in the list's order.
    static std::vector<BaseViewer *> getViewerList(const QWidget *w);
    // The object the viewer shows (may be null).
    Object *getObject() const;
    void setObject(Object *obj);
    virtual String getViewerName() const;

    // ---- the process-wide list
    static int getNumViewers();
    static BaseViewer *getViewer(int index);
    static int getViewerIndex(const BaseViewer *v);
    // Viewers of a type and role (-1: any), optionally showing `obj`.
    static std::vector<BaseViewer *> getViewerList(int type = -1, int role = -1, const Object *obj = nullptr);
    // The viewer whose window is `w` or contains it, or null.
    static BaseViewer *getViewerOfWindow(const QWidget *w);

    // ---- active and input viewer
    // The active viewer, or the first active-able match of type/role/object
    // when those are given (-1, -1, null: the active viewer itself).
    static BaseViewer *getActiveViewer(const Object *obj = nullptr, int type = -1, int role = -1);
    static BaseViewer *getInputViewer();
    void makeActiveViewer();
    void makeInputViewer();
    bool isActiveViewer() const { return getActiveViewer() == this; }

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

protected:
    // Makes the viewer's window under `parent`; the default is a plain
    // focusable widget. Views return their own widget class.
    virtual QWidget *createViewerWindow(QWidget *parent);

private:
    bool m_created = false;
    int m_type;
    int m_role;
    QPointer<QWidget> m_window;
    SmartPtr<BaseNode> m_object;
};

} // namespace Zyv4m8p0i23502t0
