/*
 * Carries out what automation clients ask of frames and views. A view is identified by its window:
 * a call finds the framework viewer for that window afresh, then works on the model under the main
 * lock or on the camera under the display's write lock. CoViewImplementor holds the IView members
 * common to the view classes, which add their own navigation, and getViewObject picks the class
 * that fits a window. Placement arithmetic is kept in free functions apart from the viewers.
 */
#include "ViewWrappers.h"

#include "MenuCommands.h"
#include "ScreenshotCapture.h"

#include <frame/AppTreeView.h>
#include <frame/ChildFrm.h>

#include <zybase/MathHelpers.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/TreeObject.h>

#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>

#include <algorithm>
#include <optional>

using namespace zycom;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace Automation {

// ---- rules

bool placement2d(int colFrom, int rowFrom, int colTo, int rowTo, int cols, int rows, int width, int height,
                 QPoint *centre, double *zoom)
{
    // The strict comparisons also keep both divisors below from being zero. On false neither
    // output is written.
    if (!(0 <= colFrom && colFrom < colTo && colTo < cols && 0 <= rowFrom && rowFrom < rowTo && rowTo < rows))
        return false;
    // The sums stay within 32 bits: both ends lie below a size that is an int.
    *centre = QPoint(int((std::int64_t(colFrom) + colTo) / 2), int((std::int64_t(rowFrom) + rowTo) / 2));
    // The smaller scale wins so that the range fits both ways. Columns 10 to 50 and rows 10 to 30
    // in an 800 by 600 window give 800/40 = 20 across and 600/20 = 30 down, so the zoom is 20 and
    // the centre (30, 20).
    const double across = double(width) / (double(colTo) - colFrom);
    const double down = double(height) / (double(rowTo) - rowFrom);
    *zoom = across >= down ? down : across;
    return true;
}

// Turns a camera point and a target point into a position and a unit direction. In the quick view
// both points shift by the same amount, so only the position changes. In the layout the camera is
// moved over the target to look straight along z: camera (5, 5, 10) and target (2, 3, 0) become
// position (2, 3, 10) and direction (0, 0, -1). Other roles use the points as given.
CameraPose placement3d(int role, Point3 camera, Point3 target, const Point3 &rootTranslation)
{
    if (role == Zy::BaseWindowDef::RoleQuickView) {
        for (int i = 0; i < 3; ++i) {
            camera[size_t(i)] += rootTranslation[size_t(i)];
            target[size_t(i)] += rootTranslation[size_t(i)];
        }
    } else if (role == Zy::BaseWindowDef::RoleLayout) {
        camera[0] = target[0];
        camera[1] = target[1];
    }
    Zy::Vec3d<double> d(target[0] - camera[0], target[1] - camera[1], target[2] - camera[2]);
    d.normalize(); // nothing to look along: (1, 0, 0)
    return CameraPose{camera, {d.x, d.y, d.z}};
}

ViewerType viewerTypeOf(int frameworkType)
{
    switch (frameworkType) {
    case Zy::BaseWindowDef::TypeTree: return Tree;
    case Zy::BaseWindowDef::Type2d: return View2d;
    case Zy::BaseWindowDef::Type3d: return View3d;
    default: return Unknown;
    }
}

// Compares by identity and returns the list's own pointer, with no reference taken. The null test
// matters: a null argument would otherwise match a viewer that has no window.
Zy::BaseViewer *findViewerOfWindow(const QWidget *w)
{
    if (!w)
        return nullptr;
    for (Zy::BaseViewer *v : Zy::BaseViewer::viewerList())
        if (v->getWindow() == w)
            return v;
    return nullptr;
}

// A list built this way stays restricted even when the window is null. It then admits nothing,
// instead of turning into a list of everything.
ListRestriction::ListRestriction(QWidget *window) : m_restricted(true), m_window(window) {}

bool ListRestriction::admits(const QWidget *w) const
{
    if (!m_restricted)
        return true;
    if (!m_window)
        return false;
    // The walk starts at the widget itself, so the restricting window is admitted along with its
    // descendants.
    for (; w; w = w->parentWidget())
        if (w == m_window)
            return true;
    return false;
}

namespace {

// Copies the windows of a framework list into guarded pointers. The list is passed as a callable
// so that it is read only once the lock is held. An unrestricted snapshot keeps entries without a
// window as null, a restricted one drops them. A QPointer turns null when its widget is destroyed,
// so users of the result must test each entry.
template <class Entries, class WindowOf>
std::vector<QPointer<QWidget>> snapshot(const ListRestriction &r, Entries read, WindowOf windowOf)
{
    std::vector<QPointer<QWidget>> out;
    if (r.isGone())
        return out;
    Zy::AllocMain lock(true);
    for (auto *entry : read()) {
        QWidget *w = windowOf(entry);
        if (!r.isRestricted() || (w && r.admits(w)))
            out.emplace_back(w);
    }
    return out;
}

// The object a path names, looked up in the tree of `base` when there is
// one, else in the current workspace (a reference held; null for none).
Zy::SmartPtr<Zy::Object> objectAt(Zy::Object *base, const QString &path)
{
    // With a base given, a path it does not know yields null; the workspace is not tried as a
    // second choice. The returned reference is taken before the lock ends, so the object cannot go
    // away in between.
    Zy::AllocMain lock(true);
    Zy::Observer *found = nullptr;
    if (base)
        found = base->inqObserver(Zy::String(path));
    else if (Zy::RootObject *root = Zy::Models::instance()->theRoot())
        found = root->inqObserver(Zy::String(path));
    return Zy::SmartPtr<Zy::Object>(dynamic_cast<Zy::Object *>(found));
}

// Both callers already hold the main lock when they get here, so this acquisition nests inside
// theirs.
HRESULT answerObjectPath(Zy::Object *obj, BSTR *path)
{
    Zy::AllocMain lock(true);
    return answerString(obj->inqObjPath().toQString(), path);
}

// Clients see only success or E_FAIL: a code that the filter reduces to 0 counts as success, and
// the particular reason for a failure is dropped.
HRESULT fromResultCode(int code) { return Zy::filterErrorCode(code) == 0 ? S_OK : E_FAIL; }

// A viewer's locate as a result code: the tree tells why it failed, the
// other viewers only whether they showed the object.
int locateIn(Zy::BaseViewer *viewer, Zy::Object *obj)
{
    if (auto *tree = dynamic_cast<CAppTreeView *>(viewer))
        return tree->locate(obj, viewer->getViewerType());
    return viewer->locate(obj, viewer->getViewerType()) ? Zy::RC_OK : Zy::RC_OTHER_LAYOUT;
}

} // namespace

std::vector<QPointer<QWidget>> frameWindows(const ListRestriction &r)
{
    return snapshot(
        r, [] { return Zy::BaseFrame::getFrameList(); }, [](Zy::BaseFrame *f) { return f->getFrameWindow(); });
}

std::vector<QPointer<QWidget>> viewWindows(const ListRestriction &r)
{
    return snapshot(
        r, [] { return Zy::BaseViewer::viewerList(); }, [](Zy::BaseViewer *v) { return v->getWindow(); });
}

// ---- CoFrame

HRESULT CoFrame::get_Views(IViewList **list)
{
    // The result is cleared before anything else can fail, so a caller that gets an error finds
    // null and no stale pointer. The getters below that hand out a string or an object do the
    // same.
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    CChildFrame *frame = getWindow();
    if (!frame)
        return E_FAIL;
    QWidget *window = frame->getFrameWindow();
    if (!window)
        return E_FAIL;
    return CoViewList::make(window, true, list);
}

HRESULT CoFrame::get_ObjectPath(BSTR *path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    CChildFrame *frame = getWindow();
    if (!frame)
        return E_FAIL;
    // The lock spans both fetching the object and reading its path, because obj is a plain pointer
    // that holds no reference.
    Zy::AllocMain lock(true);
    Zy::Object *obj = frame->getObject();
    if (!obj)
        return E_FAIL;
    return answerObjectPath(obj, path);
}

HRESULT CoFrame::LocateObject(BSTR path)
{
    if (!path)
        return E_INVALIDARG;
    CChildFrame *frame = getWindow();
    if (!frame)
        return E_FAIL;
    // Holds a reference so that the frame's object outlives the short lock and can serve as the
    // base of the lookup. If the frame shows no object, the path is looked up in the current
    // workspace.
    Zy::SmartPtr<Zy::Object> shown;
    {
        Zy::AllocMain lock(true);
        shown = Zy::SmartPtr<Zy::Object>(frame->getObject());
    }
    const Zy::SmartPtr<Zy::Object> obj = objectAt(shown.get(), stringOf(path));
    if (!obj)
        return E_FAIL;
    // Outside the model lock: the tree defers a locate asked for under it.
    return fromResultCode(frame->locate(obj.get(), 0));
}

// Names the interfaces whose failures can carry error information; one added to the class has to
// be added here as well.
HRESULT CoFrame::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IFrame, IWindow, IScreenshot>(riid);
}

const SchemaTable<FrameItf> &CoFrame::schemaTable()
{
    // Built once, on the first call, and shared by all objects of the class; initialisation of a
    // local static is thread-safe. The names given here are those of the type library.
    static const SchemaTable<FrameItf> t = [] {
        SchemaTable<FrameItf> s;
        FrameItf::bindWindowMembers(s)
            .get("Views", &IFrame::get_Views)
            .get("ObjectPath", &IFrame::get_ObjectPath)
            .method("LocateObject", &IFrame::LocateObject);
        return s;
    }();
    return t;
}

// ---- the IView members

HRESULT CoViewImplementor::frame(QWidget *view, IFrame **frame)
{
    if (!frame)
        return E_INVALIDARG;
    *frame = nullptr;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (!viewer)
        return E_FAIL;
    // A viewer may have no frame, and a frame's window may be of another class than CChildFrame.
    // Both cases end in E_FAIL, as only a CChildFrame can be wrapped.
    Zy::BaseFrame *f = viewer->getViewFrame();
    auto *child = f ? qobject_cast<CChildFrame *>(f->getFrameWindow()) : nullptr;
    if (!child)
        return E_FAIL;
    return CoFrame::getObject(child, frame);
}

// A viewer of an unlisted type is a success with Unknown; only a window without a viewer fails,
// and then *type is left as it was.
HRESULT CoViewImplementor::viewerType(QWidget *view, ViewerType *type)
{
    if (!type)
        return E_INVALIDARG;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (!viewer)
        return E_FAIL;
    *type = viewerTypeOf(viewer->getViewerType());
    return S_OK;
}

HRESULT CoViewImplementor::objectPath(QWidget *view, BSTR *path)
{
    if (!path)
        return E_INVALIDARG;
    *path = nullptr;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (!viewer)
        return E_FAIL;
    Zy::AllocMain lock(true);
    Zy::Object *obj = viewer->getObject();
    if (!obj)
        return E_FAIL;
    return answerObjectPath(obj, path);
}

// Works as CoFrame::LocateObject does, with the viewer's object as the base. The inner scope ends
// the model lock before locateIn runs, since the tree would defer a locate requested under it.
HRESULT CoViewImplementor::locateObject(QWidget *view, BSTR path)
{
    if (!path)
        return E_INVALIDARG;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (!viewer)
        return E_FAIL;
    Zy::SmartPtr<Zy::Object> shown;
    {
        Zy::AllocMain lock(true);
        shown = Zy::SmartPtr<Zy::Object>(viewer->getObject());
    }
    const Zy::SmartPtr<Zy::Object> obj = objectAt(shown.get(), stringOf(path));
    if (!obj)
        return E_FAIL;
    return fromResultCode(locateIn(viewer, obj.get()));
}

HRESULT CoViewImplementor::executeContextMenuCommand(QWidget *view, BSTR path, BSTR menupath, VARIANT_BOOL bWait)
{
    if (!menupath)
        return E_INVALIDARG;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (!viewer)
        return E_FAIL;
    // The qualifier is needed: an unqualified call would find this member of the same name and not
    // the free function.
    return Automation::executeContextMenuCommand(viewer, stringOf(path), stringOf(menupath), bWait != 0);
}

HRESULT CoViewImplementor::screenshotContextMenu(QWidget *view, BSTR path, BSTR menupath, IScreenshot **screenshooter)
{
    if (!screenshooter)
        return E_INVALIDARG;
    *screenshooter = nullptr;
    return Automation::screenshotContextMenu(findViewerOfWindow(view), stringOf(path), stringOf(menupath),
                                             screenshooter);
}

// The wrapper is chosen by the viewer's C++ class, not by the type number that viewerType reports.
// A window with no viewer passes through the casts as null and gets the CoViewUnknown wrapper;
// only a null window fails.
HRESULT getViewObject(QWidget *view, IView **out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!view)
        return E_FAIL;
    Zy::BaseViewer *viewer = findViewerOfWindow(view);
    if (dynamic_cast<Zy::Base3dViewer *>(viewer))
        return CoView3d::getObject(view, out);
    if (dynamic_cast<Zy::Base2dViewer *>(viewer))
        return CoView2d::getObject(view, out);
    if (dynamic_cast<CAppTreeView *>(viewer))
        return CoViewTree::getObject(view, out);
    return CoViewUnknown::getObject(view, out);
}

// ---- CoViewTree

Zy::SmartPtr<Zy::TreeLinkedObject> CoViewTree::findTreeItem(BSTR path)
{
    // Finds the row for a path, making it first if the tree has not built it yet. Null covers
    // every failure: no path, no window, not a tree, no such object, or an object outside the
    // tree.
    QWidget *w = getWindow();
    if (!path || !w)
        return nullptr;
    auto *tree = dynamic_cast<CAppTreeView *>(findViewerOfWindow(w));
    Zy::TreeObjectModel *model = tree ? tree->treeModel() : nullptr;
    if (!model)
        return nullptr;
    Zy::AllocMain lock(true);
    Zy::TreeLinkedObject *top = Zy::TreeLinkedObject::treeRoot(model);
    Zy::Object *shown = top ? top->getObject() : nullptr;
    // The path is resolved from the root above the shown object, not from the shown object itself,
    // so a tree that starts lower down takes the same full paths.
    Zy::Object *root = shown ? shown->findRoot() : nullptr;
    auto *obj = root ? dynamic_cast<Zy::Object *>(root->inqObserver(Zy::String(stringOf(path)))) : nullptr;
    if (!obj)
        return nullptr;
    Zy::TreeLinkedObject *row = Zy::TreeLinkedObject::treeObject(obj, model);
    if (!row && obj->isDescendandOf(shown)) {
        // Rows are made when their parent row first opens: make the ones on
        // the way down (without opening them), as the user would reach it.
        std::vector<Zy::Object *> chain;
        // Collects the objects strictly between the shown one and the target, outermost first. For
        // a target A/B/C/D in a tree showing A the chain is B, C: expanding A makes B's row, B
        // makes C's, and C makes D's. The order matters because a row can be found only after its
        // parent has made it.
        for (Zy::Object *o = obj->getParent(); o && o != shown; o = o->getParent())
            chain.insert(chain.begin(), o);
        top->expand(false);
        for (Zy::Object *o : chain)
            if (Zy::TreeLinkedObject *r = Zy::TreeLinkedObject::treeObject(o, model))
                r->expand(false);
        row = Zy::TreeLinkedObject::treeObject(obj, model);
    }
    return Zy::SmartPtr<Zy::TreeLinkedObject>(row);
}

HRESULT CoViewTree::LookAt(BSTR path)
{
    const Zy::SmartPtr<Zy::TreeLinkedObject> item = findTreeItem(path);
    if (!item || !item->inqTreeCtrl())
        return E_FAIL;
    QString parentPath;
    {
        Zy::AllocMain lock(true);
        if (Zy::Object *obj = item->getObject(); obj && obj->getParent())
            parentPath = obj->getParent()->inqObjPath().toQString();
    }
    // A null string means that the object has no parent, so there is nothing to open. Otherwise
    // the parent and the rows above it are opened before the row is selected.
    if (!parentPath.isNull()) {
        // The named Bstr owns the text for the length of the call; parent.get() is only a view of
        // it.
        const Bstr parent(parentPath.toStdU16String());
        if (const HRESULT h = ExpandItem(parent.get(), answerBool(false)); FAILED(h))
            return h;
    }
    auto *tree = dynamic_cast<CAppTreeView *>(findViewerOfWindow(getWindow()));
    return tree && tree->selectItem(item->getItem()) ? S_OK : E_FAIL;
}

// The result depends on the item's own row. Children are collapsed one level deep and their
// results ignored, so a child that cannot collapse does not fail the call.
HRESULT CoViewTree::CollapseItem(BSTR path, VARIANT_BOOL bChildren)
{
    const Zy::SmartPtr<Zy::TreeLinkedObject> item = findTreeItem(path);
    if (!item)
        return E_FAIL;
    Zy::AllocMain lock(true);
    if (!item->collapse(false, true))
        return E_FAIL;
    if (bChildren)
        for (int i = 0; i < item->getNumChildren(); ++i)
            item->getChild(i)->collapse(false, true);
    return S_OK;
}

HRESULT CoViewTree::ExpandItem(BSTR path, VARIANT_BOOL bChildren)
{
    const Zy::SmartPtr<Zy::TreeLinkedObject> item = findTreeItem(path);
    if (!item)
        return E_FAIL;
    Zy::AllocMain lock(true);
    // Gathered from the item upwards, then walked in reverse, so that the outermost row opens
    // first and each row is reached through open parents.
    std::vector<Zy::SmartPtr<Zy::TreeObject>> ancestors;
    for (Zy::TreeObject *p = item->getParentTreeObject(); p; p = p->getParentTreeObject())
        ancestors.emplace_back(p);
    bool ok = true;
    // expand comes before ok in the condition, so that the remaining rows are still opened after
    // one has failed.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        ok = (*it)->expand(true) && ok;
    if (bChildren) {
        // An explicit stack: a deep workspace cannot exhaust the call stack.
        std::vector<Zy::SmartPtr<Zy::TreeObject>> todo{Zy::SmartPtr<Zy::TreeObject>(item.get())};
        while (!todo.empty()) {
            const Zy::SmartPtr<Zy::TreeObject> t = todo.back();
            todo.pop_back();
            // Children are read only after a successful expand, since rows may not exist before
            // it. A row that fails to expand counts as an error only if it may have children; a
            // leaf does not spoil the result.
            if (t->expand(true)) {
                for (int i = 0; i < t->getNumChildren(); ++i)
                    todo.emplace_back(t->getChild(i));
            } else if (t->hasState(Zy::TreeObject::MayHaveChildren)) {
                ok = false;
            }
        }
    } else if (item->hasState(Zy::TreeObject::MayHaveChildren)) {
        ok = item->expand(true);
    }
    return ok ? S_OK : E_FAIL;
}

HRESULT CoViewTree::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IViewTree, IView, IWindow, IScreenshot>(riid);
}

const SchemaTable<ViewTreeItf> &CoViewTree::schemaTable()
{
    static const SchemaTable<ViewTreeItf> t = [] {
        SchemaTable<ViewTreeItf> s;
        // The members common to all views are bound first, then the tree's own.
        ViewTreeItf::bindViewMembers(s)
            .method("LookAt", &IViewTree::LookAt)
            .method("CollapseItem", &IViewTree::CollapseItem)
            .method("ExpandItem", &IViewTree::ExpandItem);
        return s;
    }();
    return t;
}

// ---- CoView2d

HRESULT CoView2d::LookAt(std::int32_t colFrom, std::int32_t rowFrom, std::int32_t colTo, std::int32_t rowTo)
{
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    auto *view = dynamic_cast<Zy::Base2dViewer *>(findViewerOfWindow(w));
    Zy::ScanPicture *picture = view ? view->getBitmap() : nullptr;
    if (!picture)
        return E_FAIL;
    QPoint centre;
    double zoom = 0;
    // The range is checked against the picture's size in cells, while the zoom comes from the size
    // of the client area, so the same range gives another zoom after the window is resized.
    if (!placement2d(colFrom, rowFrom, colTo, rowTo, picture->columns(), picture->rows(), view->getClientWidth(),
                     view->getClientHeight(), &centre, &zoom))
        return E_FAIL;
    view->setCenterAndZoom(centre.x(), centre.y(), zoom);
    return S_OK;
}

HRESULT CoView2d::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IView2d, IView, IWindow, IScreenshot>(riid);
}

const SchemaTable<View2dItf> &CoView2d::schemaTable()
{
    static const SchemaTable<View2dItf> t = [] {
        SchemaTable<View2dItf> s;
        View2dItf::bindViewMembers(s).method("LookAt", &IView2d::LookAt);
        return s;
    }();
    return t;
}

// ---- CoView3d

namespace {

// *role is written only when the window belongs to a 3-D viewer, and the result can still be null
// after that. Callers test the pointer before they use the role.
Z3::OglViewer *oglViewerOf(QWidget *w, int *role)
{
    auto *view = dynamic_cast<Zy::Base3dViewer *>(findViewerOfWindow(w));
    if (!view)
        return nullptr;
    *role = view->getViewerRole();
    return view->getOglViewer();
}

} // namespace

HRESULT CoView3d::LookAt(double camX, double camY, double camZ, double objX, double objY, double objZ)
{
    int role = 0;
    Z3::OglViewer *ogl = oglViewerOf(getWindow(), &role);
    if (!ogl)
        return E_FAIL;
    // The camera is part of what the render thread reads: moved under the
    // write lock, as the view's own camera commands move it.
    Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
    // The shared pointers keep the root and its camera alive for the rest of the call.
    const std::shared_ptr<Z3::_3Root> root = ogl->getRoot();
    const std::shared_ptr<Z3::Camera> camera = root ? root->getCamera() : nullptr;
    if (!camera)
        return E_FAIL;
    // The fourth column of the matrix is the translation; placement3d uses it for the quick view
    // only.
    const Z3::Mat4d out = root->trafoOut();
    const CameraPose pose = placement3d(role, {camX, camY, camZ}, {objX, objY, objZ}, {out(0, 3), out(1, 3), out(2, 3)});
    // The camera keeps single precision, as the display graph does.
    auto single = [](const Point3 &p) { return Z3::Vec3d(double(float(p[0])), double(float(p[1])), double(float(p[2]))); };
    // Rounding through float means that a coordinate such as 0.1 is stored as about 0.1000000015.
    camera->setCamPos(single(pose.position));
    camera->setCamDir(single(pose.direction), Z3::Vec3d(0, 0, 1));
    // The write lock is given up before the redraw is requested, so that the update does not run
    // while holding it.
    lock.release();
    ogl->update(false);
    return S_OK;
}

HRESULT CoView3d::ActivateViewpoint(BSTR viewpoint)
{
    int role = 0;
    Z3::OglViewer *ogl = oglViewerOf(getWindow(), &role);
    if (!ogl)
        return E_FAIL;
    Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext); // the camera moves
    const std::shared_ptr<Z3::_3Root> root = ogl->getRoot();
    if (!root)
        return E_FAIL;
    const QString name = stringOf(viewpoint);
    std::optional<size_t> index;
    // Names are compared exactly, case included, and the first match ends the search, so of two
    // viewpoints with the same name the earlier is taken.
    for (size_t i = 0; i < root->getNumViewPoints() && !index; ++i)
        if (root->getViewPoint(i).name == name)
            index = i;
    // Names go first: "2" selects a viewpoint called "2" if there is one, and otherwise the third
    // in the list. The index is checked against the count before it is narrowed to size_t, and
    // text that is not a number leaves it unset, which ends in E_FAIL.
    if (!index) {
        bool number = false;
        const qulonglong i = name.trimmed().toULongLong(&number);
        if (number && i < root->getNumViewPoints())
            index = size_t(i);
    }
    if (!index || !root->activateViewPoint(*index))
        return E_FAIL;
    lock.release();
    ogl->update(false);
    return S_OK;
}

HRESULT CoView3d::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IView3d, IView, IWindow, IScreenshot>(riid);
}

const SchemaTable<View3dItf> &CoView3d::schemaTable()
{
    static const SchemaTable<View3dItf> t = [] {
        SchemaTable<View3dItf> s;
        View3dItf::bindViewMembers(s)
            .method("LookAt", &IView3d::LookAt)
            .method("ActivateViewpoint", &IView3d::ActivateViewpoint);
        return s;
    }();
    return t;
}

// ---- CoViewUnknown

HRESULT CoViewUnknown::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IView, IWindow, IScreenshot>(riid);
}

// Binds nothing beyond the common view members, as this class has no navigation of its own.
const SchemaTable<ViewUnknownItf> &CoViewUnknown::schemaTable()
{
    static const SchemaTable<ViewUnknownItf> t = [] {
        SchemaTable<ViewUnknownItf> s;
        ViewUnknownItf::bindViewMembers(s);
        return s;
    }();
    return t;
}

// ---- the lists

HRESULT FrameKind::wrap(QWidget *window, IFrame **out)
{
    // The cast gives null both for a null window, such as an entry whose frame has closed since
    // the snapshot, and for a widget of another class. Either way the call fails without writing
    // *out.
    auto *child = qobject_cast<CChildFrame *>(window);
    return child ? CoFrame::getObject(child, out) : E_FAIL;
}

} // namespace Automation
