#pragma once
// Frames and views for automation clients: the lists of the workspace's
// frames and views, a frame (a child frame of the workspace area) and the
// four kinds of view (the workspace tree, 2-D views, 3-D views, any other
// view).
//
// Lists keep nothing but the window they are restricted to: every Count and
// item reads the framework's frame or viewer list afresh, under the model
// lock (the framework may change them meanwhile), so an enumerator follows
// frames and views as they open and close. A list restricted to a window
// that has gone answers E_FAIL. Wrappers follow the rules of
// WindowWrappers.h; a view wrapper finds its framework viewer again on every
// call (the first viewer whose window is the wrapped one).

#include "CoEnumerator.h"
#include "ViewInterfaces.h"
#include "WindowWrappers.h"

#include <zybase/BaseNode.h>

#include <QPoint>
#include <QPointer>

#include <array>
#include <vector>

class CChildFrame;

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
class Object;
class TreeLinkedObject;
} // namespace Zyv4m8p0i23502t0

namespace Automation {

// ---- rules of the typed members (pure; the tests hold their tables)

// Where a 2-D view looks to show image columns colFrom..colTo and rows
// rowFrom..rowTo of a cols x rows picture in a width x height window: false
// unless 0 <= from < to < size on both axes. The centre is the middle in
// whole pixels (integer division); the zoom the smaller of width / (colTo -
// colFrom) and height / (rowTo - rowFrom).
bool placement2d(int colFrom, int rowFrom, int colTo, int rowTo, int cols, int rows, int width, int height,
                 QPoint *centre, double *zoom);

using Point3 = std::array<double, 3>;
struct CameraPose
{
    Point3 position;
    Point3 direction; // unit length; (1, 0, 0) when camera and target meet
};
// The camera of a 3-D view of `role` placed at `camera` looking at `target`:
// a quick view (role 6) adds the display root's translation to both points,
// a layout view (role 7) stands straight above or below the target (its X
// and Y taken over, its own Z kept); other roles take the points as given.
CameraPose placement3d(int role, Point3 camera, Point3 target, const Point3 &rootTranslation);

// The type a client is told for a framework viewer type.
ViewerType viewerTypeOf(int frameworkType);

// The first viewer of the framework's list whose window is `w`, or null.
Zy::BaseViewer *findViewerOfWindow(const QWidget *w);

// The window a list is restricted to: none, a live window, or one that had
// gone when the list was made (never a window again).
class ListRestriction
{
public:
    ListRestriction() = default;
    explicit ListRestriction(QWidget *window);
    bool isRestricted() const { return m_restricted; }
    // Restricted to a window that is gone.
    bool isGone() const { return m_restricted && !m_window; }
    // `w` is the window or lies inside it (or nothing is restricted).
    bool admits(const QWidget *w) const;

private:
    bool m_restricted = false;
    QPointer<QWidget> m_window;
};

// The windows of the framework's frames or viewers in its order, read under
// the model lock; an entry without a window is null. Empty when the
// restricting window has gone.
std::vector<QPointer<QWidget>> frameWindows(const ListRestriction &r);
std::vector<QPointer<QWidget>> viewWindows(const ListRestriction &r);

// ---- the frame

class CoFrame;
using FrameItf = CoWindowImpl<CoFrame, CoScreenshotImpl<CoFrame, IFrame>>;

class CoFrame final : public zycom::ComImpl<CoFrame, zycom::Dispatched<CoFrame, FrameItf>, zycom::ISupportErrorInfo>,
                      public CoAutomatedWindow<CoFrame, CChildFrame>
{
public:
    HRESULT get_Views(IViewList **list) override;
    HRESULT get_ObjectPath(BSTR *path) override;
    // Looks the path up below the frame's object (else in the current
    // workspace) and has the frame bring it into view.
    HRESULT LocateObject(BSTR path) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<FrameItf> &schemaTable();
    static const zycom::DispatchTable<FrameItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoFrame, zycom::Dispatched<CoFrame, FrameItf>, zycom::ISupportErrorInfo>;
    CoFrame() = default;
};

// ---- views

// The bodies of the IView members every view wrapper shares (one copy).
struct CoViewImplementor
{
    static HRESULT frame(QWidget *view, IFrame **frame);
    static HRESULT viewerType(QWidget *view, ViewerType *type);
    static HRESULT objectPath(QWidget *view, BSTR *path);
    static HRESULT locateObject(QWidget *view, BSTR path);
    static HRESULT executeContextMenuCommand(QWidget *view, BSTR path, BSTR menupath, VARIANT_BOOL bWait);
    static HRESULT screenshotContextMenu(QWidget *view, BSTR path, BSTR menupath, IScreenshot **screenshooter);
};

template <class Derived, class Itf> class CoViewImpl : public Itf
{
public:
    HRESULT get_Frame(IFrame **frame) override { return CoViewImplementor::frame(view(), frame); }
    HRESULT get_ViewerType(ViewerType *type) override { return CoViewImplementor::viewerType(view(), type); }
    HRESULT get_ObjectPath(BSTR *path) override { return CoViewImplementor::objectPath(view(), path); }
    HRESULT LocateObject(BSTR path) override { return CoViewImplementor::locateObject(view(), path); }
    HRESULT ExecuteContextMenuCommand(BSTR path, BSTR menupath, VARIANT_BOOL bWait) override
    {
        return CoViewImplementor::executeContextMenuCommand(view(), path, menupath, bWait);
    }
    HRESULT ScreenshotContextMenu(BSTR path, BSTR menupath, IScreenshot **screenshooter) override
    {
        return CoViewImplementor::screenshotContextMenu(view(), path, menupath, screenshooter);
    }

    // The IWindow and IView members of a view wrapper's dispatch table.
    template <class T> static T &bindViewMembers(T &t)
    {
        return Itf::bindWindowMembers(t)
            .get("Frame", &IView::get_Frame)
            .get("ViewerType", &IView::get_ViewerType)
            .get("ObjectPath", &IView::get_ObjectPath)
            .method("LocateObject", &IView::LocateObject)
            .method("ExecuteContextMenuCommand", &IView::ExecuteContextMenuCommand)
            .method("ScreenshotContextMenu", &IView::ScreenshotContextMenu);
    }

private:
    QWidget *view() { return static_cast<Derived *>(this)->getWindow(); }
};

template <class Derived, class Itf>
using ViewItf = CoViewImpl<Derived, CoWindowImpl<Derived, CoScreenshotImpl<Derived, Itf>>>;

class CoViewTree;
using ViewTreeItf = ViewItf<CoViewTree, IViewTree>;

class CoViewTree final
    : public zycom::ComImpl<CoViewTree, zycom::Dispatched<CoViewTree, ViewTreeItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoViewTree, QWidget>
{
public:
    // Expands the rows above the object's row, then shows and selects it.
    HRESULT LookAt(BSTR path) override;
    // Closes the object's row (with bChildren also its child rows).
    HRESULT CollapseItem(BSTR path, VARIANT_BOOL bChildren) override;
    // Opens the rows above the object's row, top down, and the row itself;
    // with bChildren every row below it too. A row that cannot have
    // children does not fail the call.
    HRESULT ExpandItem(BSTR path, VARIANT_BOOL bChildren) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<ViewTreeItf> &schemaTable();
    static const zycom::DispatchTable<ViewTreeItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoViewTree, zycom::Dispatched<CoViewTree, ViewTreeItf>, zycom::ISupportErrorInfo>;
    CoViewTree() = default;
    // The row of the object `path` names in this tree (a reference held);
    // null when there is none.
    Zy::SmartPtr<Zy::TreeLinkedObject> findTreeItem(BSTR path);
};

class CoView2d;
using View2dItf = ViewItf<CoView2d, IView2d>;

class CoView2d final
    : public zycom::ComImpl<CoView2d, zycom::Dispatched<CoView2d, View2dItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoView2d, QWidget>
{
public:
    // Centres the picture's columns colFrom..colTo and rows rowFrom..rowTo
    // and zooms so they fill the window (placement2d).
    HRESULT LookAt(std::int32_t colFrom, std::int32_t rowFrom, std::int32_t colTo, std::int32_t rowTo) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<View2dItf> &schemaTable();
    static const zycom::DispatchTable<View2dItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoView2d, zycom::Dispatched<CoView2d, View2dItf>, zycom::ISupportErrorInfo>;
    CoView2d() = default;
};

class CoView3d;
using View3dItf = ViewItf<CoView3d, IView3d>;

class CoView3d final
    : public zycom::ComImpl<CoView3d, zycom::Dispatched<CoView3d, View3dItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoView3d, QWidget>
{
public:
    // Places the camera and points it at the target (placement3d), under
    // the viewer's render lock.
    HRESULT LookAt(double camX, double camY, double camZ, double objX, double objY, double objZ) override;
    // Moves the camera to the view point of that name, else, for a whole
    // number, to the view point of that index (from 0).
    HRESULT ActivateViewpoint(BSTR viewpoint) override;
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;

    static const SchemaTable<View3dItf> &schemaTable();
    static const zycom::DispatchTable<View3dItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoView3d, zycom::Dispatched<CoView3d, View3dItf>, zycom::ISupportErrorInfo>;
    CoView3d() = default;
};

class CoViewUnknown;
using ViewUnknownItf = ViewItf<CoViewUnknown, IView>;

class CoViewUnknown final
    : public zycom::ComImpl<CoViewUnknown, zycom::Dispatched<CoViewUnknown, ViewUnknownItf>, zycom::ISupportErrorInfo>,
      public CoAutomatedWindow<CoViewUnknown, QWidget>
{
public:
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override;
    static const SchemaTable<ViewUnknownItf> &schemaTable();
    static const zycom::DispatchTable<ViewUnknownItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoViewUnknown, zycom::Dispatched<CoViewUnknown, ViewUnknownItf>, zycom::ISupportErrorInfo>;
    CoViewUnknown() = default;
};

// The wrapper of a view window by the kind of its viewer: a 3-D view, a 2-D
// view, the tree, else the unknown view.
HRESULT getViewObject(QWidget *view, IView **out);

// ---- the lists

// A list of the frames or the views of the program (Kind: FrameKind or
// ViewKind), restricted to the windows inside one window or not at all.
template <class Kind>
class CoWindowList final
    : public zycom::ComImpl<CoWindowList<Kind>, zycom::Dispatched<CoWindowList<Kind>, typename Kind::List>,
                            zycom::ISupportErrorInfo>
{
public:
    using ListItf = typename Kind::List;
    using EnumItf = typename Kind::Enumerator;
    using ItemItf = typename Kind::Item;

    // A new list (restricted to `window` when `restricted`; a null window
    // is one that has gone) with one reference.
    static HRESULT make(QWidget *window, bool restricted, ListItf **out)
    {
        if (!out)
            return zycom::E_INVALIDARG;
        *out = nullptr;
        CoWindowList *made = CoWindowList::create();
        if (!made)
            return zycom::E_OUTOFMEMORY;
        made->m_restriction = restricted ? ListRestriction(window) : ListRestriction();
        *out = made;
        return zycom::S_OK;
    }

    HRESULT GetEnumerator(EnumItf **enumerator) override
    {
        return newEnumerator<CoEnumerator<EnumItf, CoWindowList>>(this, enumerator);
    }
    HRESULT get_Count(std::int32_t *count) override
    {
        if (!count)
            return zycom::E_INVALIDARG;
        if (m_restriction.isGone())
            return zycom::E_FAIL;
        *count = std::int32_t(Kind::windows(m_restriction).size());
        return zycom::S_OK;
    }
    // Of the frames, only child frames of the workspace area have a
    // wrapper: any other frame counts, but answers E_FAIL.
    HRESULT get_item(std::int32_t index, ItemItf **item) override
    {
        if (!item || index < 0)
            return zycom::E_INVALIDARG;
        *item = nullptr;
        if (m_restriction.isGone())
            return zycom::E_FAIL;
        const std::vector<QPointer<QWidget>> entries = Kind::windows(m_restriction);
        if (std::size_t(index) >= entries.size())
            return zycom::E_INVALIDARG;
        QWidget *window = entries[std::size_t(index)].data();
        return window ? Kind::wrap(window, item) : zycom::E_FAIL;
    }
    HRESULT InterfaceSupportsErrorInfo(const zycom::IID &riid) override { return supportsErrorInfo<ListItf>(riid); }

    static const SchemaTable<ListItf> &schemaTable()
    {
        static const SchemaTable<ListItf> t = SchemaTable<ListItf>()
                                                  .method("GetEnumerator", &ListItf::GetEnumerator)
                                                  .get("item", &ListItf::get_item)
                                                  .get("Count", &ListItf::get_Count);
        return t;
    }
    static const zycom::DispatchTable<ListItf> &dispatchTable() { return schemaTable().table(); }

private:
    friend class zycom::ComImpl<CoWindowList, zycom::Dispatched<CoWindowList, ListItf>, zycom::ISupportErrorInfo>;
    CoWindowList() = default;
    ListRestriction m_restriction;
};

struct FrameKind
{
    using List = IFrameList;
    using Enumerator = IFrameEnumerator;
    using Item = IFrame;
    static std::vector<QPointer<QWidget>> windows(const ListRestriction &r) { return frameWindows(r); }
    static HRESULT wrap(QWidget *window, IFrame **out);
};

struct ViewKind
{
    using List = IViewList;
    using Enumerator = IViewEnumerator;
    using Item = IView;
    static std::vector<QPointer<QWidget>> windows(const ListRestriction &r) { return viewWindows(r); }
    static HRESULT wrap(QWidget *window, IView **out) { return getViewObject(window, out); }
};

using CoFrameList = CoWindowList<FrameKind>;
using CoViewList = CoWindowList<ViewKind>;
using CoFrameEnumerator = CoEnumerator<IFrameEnumerator, CoFrameList>;
using CoViewEnumerator = CoEnumerator<IViewEnumerator, CoViewList>;

} // namespace Automation
