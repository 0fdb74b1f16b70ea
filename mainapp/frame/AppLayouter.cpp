/*
 * Arranges the inside of a workspace frame as a tree of layouters, where each node stands for one
 * pane window and its children for the panes inside it. The root comes from create; splits turn a
 * pane into a splitter with child layouters, the rearranging calls move windows between nodes, and
 * the place methods put a viewer window where a placeholder was. Problems are recorded on the way
 * instead of being shown. When the root is deleted it either focuses the first pane or hands the
 * failures to the workspace and closes the frame, so the root must live until the whole layout is
 * built.
 */
#include "AppLayouter.h"

#include <flash/views/AppFlashViews.h>
#include <frame/AppTreeView.h>
#include <view2d/App2dView.h>
#include <view3d/App3dView.h>
#include <view3d/AppOverView.h>

#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Nodes.h>
#include <zy3d/_3Root.h>
#include <zybase/Log.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>

#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/storage/Picture.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/LayerManager.h>
#include <zylib/ui/ViewerKeeper.h>
#include <zylib/ui/VisibilityManager.h>
#include <zylib/ui/ProgressBar.h>

#include <QCoreApplication>

#include <QRect>
#include <QWidget>

#include <cstdlib>

using namespace Zy;
namespace Zy3d = Zy3dv4m8p0i23502t0;

namespace {

// FailGeneral stands for windows or views that could not be made or have the wrong class,
// FailMissing for a null argument named in the info text, and FailWrongType for a layouter that is
// foreign to this frame.
enum : int { FailGeneral = 3, FailMissing = 26, FailWrongType = 93 };

// Compares by identity only; without an application object or a main window the answer is false.
bool isMainWindow(const QObject *w)
{
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    return app && app->getMainWnd() && app->getMainWnd() == w;
}

} // namespace

ZY_IMPLEMENT_CLASS_IMPL(AppLayouter, BaseLayouter, u"AppLayouter", ::Zy::ZyClass)

AppLayouter::AppLayouter(QObject *pane, QObject *host, const AppCreateContext &ctx, PaneWindows &windows)
    : m_ctx(ctx), m_pane(pane), m_host(host), m_windows(&windows)
{
}

// The window becomes the host and its direct child with the id AFX_IDW_PANE_FIRST becomes the
// root's pane. Null is returned for a null window, for the main window and for a window without
// such a child, so callers must test the result.
BaseLayouter::Ptr AppLayouter::create(QObject *window, ExceptionList *list, const AppCreateContext *ctx,
                                      PaneWindows &windows)
{
    // The failures go to the workspace root when the root is deleted, not
    // into the caller's list, which may be gone by then.
    (void)list;
    if (!window || isMainWindow(window))
        return nullptr;
    QObject *top = nullptr;
    for (QObject *c : windows.childrenOf(window))
        if (windows.idOf(c) == PaneWindows::AFX_IDW_PANE_FIRST) {
            top = c;
            break;
        }
    if (!top)
        return nullptr;
    // The context is copied, so the caller's may go away before the layouter does. Without one,
    // the panes made by later splits get the placeholder class.
    AppCreateContext context;
    if (ctx)
        context = *ctx;
    else
        context.viewClass = String(u"CAppPlaceholderWnd");
    return Ptr(new AppLayouter(top, window, context, windows));
}

// Makes a layouter for `pane` with the host, context and window table of `like`, and links it in
// at `slot`. Whatever the slot held becomes the new node's next sibling: a filled m_firstChild
// slot thus gets a new head, and the empty slot after the last sibling gets a new tail.
AppLayouter *AppLayouter::insertAt(Slot &slot, QObject *pane, const AppLayouter &like)
{
    Slot made(new AppLayouter(pane, like.m_host, like.m_ctx, *like.m_windows));
    made->m_nextSibling = std::move(slot);
    slot = std::move(made);
    return slot.get();
}

// Deleting a layouter deletes the siblings after it as well, so a node that is to go alone must
// first be unlinked with takeChild.
AppLayouter::~AppLayouter()
{
    // The rest of the chain and the whole subtree go first.
    m_nextSibling.reset();
    m_firstChild.reset();
    // Only a pane lying directly in the host finishes the layout; nodes inside splitters have the
    // splitter as parent and end silently. After a split the root still qualifies, because its
    // pane is then the splitter, which took the old pane's parent.
    if (m_host && m_pane && m_windows->parentOf(m_pane) == m_host)
        complete();
    else if (m_pane && !m_windows->parentOf(m_pane))
        m_windows->destroy(m_pane); // detached by replaceBy
}

// Runs once the children are gone, so nothing can be recorded below this node any more. It has two
// outcomes: focus and title for the first pane, or failures passed on and the frame closed.
void AppLayouter::complete()
{
    if (m_failures.empty()) {
        QObject *top = m_windows->findDescendant(m_host, PaneWindows::AFX_IDW_PANE_FIRST);
        if (BaseViewer *viewer = top ? m_windows->viewerOf(top) : nullptr) {
            m_windows->setFocus(top);
            viewer->makeActiveViewer();
            viewer->updateTitle();
        }
        return;
    }
    // The user sees the failures reported for the workspace, and no
    // half-built frame.
    RootObject *root = Models::instance()->theRoot(-1);
    // Without a workspace root the failures go to the exception manager, so they are not lost.
    for (const SmartPtr<Exception> &e : m_failures) {
        if (root)
            root->addException(e.get());
        else
            ExceptionManager::addException(e.get());
    }
    // The pane is forgotten before the frame closes, because the close may take its window away.
    QObject *host = m_host;
    m_pane = nullptr;
    m_windows->closeFrameOf(host);
}

// Only stores the failure; it reaches the user when the root layouter completes. A single entry is
// enough to have the frame closed.
void AppLayouter::recordFailure(int code, const char16_t *info)
{
    SmartPtr<Exception> e(new Exception(code));
    if (info)
        e->setInfo(String(info));
    m_failures.push_back(e);
}

// Code 0 is replaced by RC_NOT_LOADED, since a load can report success and still leave the object
// unloaded. The name and path travel with the exception so that the message can say what was not
// read.
void AppLayouter::recordLoadFailure(int code, const String &name, const String &path)
{
    SmartPtr<Exception> e(new FileReadException(code ? code : RC_NOT_LOADED, path));
    e->setInfo(name);
    e->setInfo2(path);
    m_failures.push_back(e);
}

// After a split m_pane is the splitter, so this width and the height below cover the whole divided
// area and not one cell.
int AppLayouter::getWidth() const
{
    return m_windows->clientSizeOf(m_pane).width();
}

int AppLayouter::getHeight() const
{
    return m_windows->clientSizeOf(m_pane).height();
}

// ---- the tree

AppLayouter *AppLayouter::childFor(QObject *window)
{
    // Must be called on the first child, since only this node and the siblings after it are
    // searched. An unknown window gets a new layouter at the end of the chain.
    AppLayouter *last = this;
    for (AppLayouter *l = this; l; l = l->m_nextSibling.get()) {
        if (l->m_pane == window)
            return l;
        last = l;
    }
    return insertAt(last->m_nextSibling, window, *last);
}

// Finds the layouter of a window at any depth below this pane, making the layouters missing on the
// way. This is how windows whose layouters were dropped by a split or a placement get new ones.
AppLayouter *AppLayouter::findLayouter(QObject *window)
{
    if (!window)
        return nullptr;
    // The path is collected from the window upwards and then walked downwards. For a window W in a
    // splitter S in this pane P it is {W, S, P}; P is popped, then S and W are looked up in turn.
    // For P itself nothing remains and this layouter is the answer.
    std::vector<QObject *> path{window};
    while (path.back() && path.back() != m_pane)
        path.push_back(m_windows->parentOf(path.back()));
    if (path.back() != m_pane)
        return nullptr; // not below this pane
    path.pop_back();
    AppLayouter *current = this;
    for (auto it = path.rbegin(); it != path.rend() && current; ++it) {
        // childFor needs an existing sibling to start from, so the first child of a node is
        // inserted directly into the empty slot.
        if (current->m_firstChild)
            current = current->m_firstChild->childFor(*it);
        else
            current = insertAt(current->m_firstChild, *it, *current);
    }
    return current;
}

// A null viewer is recorded as a failure, while a viewer whose window lies outside this pane just
// gives null.
BaseLayouter *AppLayouter::layouterOf(BaseViewer *viewer)
{
    if (!viewer) {
        recordFailure(FailMissing, u"window");
        return nullptr;
    }
    return findLayouter(viewer->getWindow());
}

// Unlinks a layouter from wherever it hangs below this one and passes its ownership to the caller.
// The parent of the child's window decides: directly under this pane the chain is searched here,
// otherwise the layouter of that parent does the same for its own chain.
AppLayouter::Slot AppLayouter::takeChild(AppLayouter *child)
{
    if (!child || !child->m_pane)
        return nullptr;
    QObject *parent = m_windows->parentOf(child->m_pane);
    if (parent == m_pane) {
        for (Slot *slot = &m_firstChild; *slot; slot = &(*slot)->m_nextSibling) {
            if (slot->get() == child) {
                // The siblings after the taken node go back into the slot, so deleting the taken
                // node does not delete them. Taking B out of A, B, C leaves A, C.
                Slot taken = std::move(*slot);
                *slot = std::move(taken->m_nextSibling);
                return taken;
            }
        }
        return nullptr;
    }
    AppLayouter *owner = findLayouter(parent);
    return owner ? owner->takeChild(child) : nullptr;
}

// Only layouters of the same host may be combined, because the rearranging calls move windows
// about within one frame. A refusal is recorded here, so callers just return.
AppLayouter *AppLayouter::checkLayouter(BaseLayouter *other)
{
    if (!other) {
        recordFailure(FailMissing, u"layouter");
        return nullptr;
    }
    auto *l = dynamic_cast<AppLayouter *>(other);
    if (!l || !other->isKindOf(Class()) || l->m_host != m_host) {
        recordFailure(FailWrongType, u"layouter");
        return nullptr;
    }
    return l;
}

// ---- splits

QObject *AppLayouter::createSplitter(int rows, int cols)
{
    // The splitter takes over the pane's parent and id, and the pane then moves into it. If that
    // move fails the splitter is destroyed again and the pane stays where it was.
    QObject *splitter = m_windows->createSplitter(m_windows->parentOf(m_pane), rows, cols, m_windows->idOf(m_pane));
    if (!splitter) {
        recordFailure(FailGeneral);
        return nullptr;
    }
    if (!m_windows->setParentOf(m_pane, splitter)) {
        m_windows->destroy(splitter);
        return nullptr;
    }
    return splitter;
}

// Divides the pane and returns the layouters of the cells in the sequence given by `order`, with
// null for a cell that does not exist. The sign of w and h places the old pane: w = 300 puts it in
// column 1 with width 300, w = -300 in column 0 with the same width; h works alike for rows. The
// result has order.size() entries even on failure, so the callers below may index it without a
// check.
std::vector<AppLayouter *> AppLayouter::split(int rows, int cols, int w, int h,
                                              const std::vector<std::pair<int, int>> &order)
{
    std::vector<AppLayouter *> result(order.size(), nullptr);
    if (!m_pane)
        return result;
    // Parent, placement and client size must be read before the splitter is made, because that
    // moves the pane to a new parent.
    const bool placed = m_windows->parentOf(m_pane) != nullptr;
    const QRect placement = m_windows->placementOf(m_pane);
    const QSize client = m_windows->clientSizeOf(m_pane);
    QObject *splitter = createSplitter(rows, cols);
    if (!splitter)
        return result;

    const int border = m_windows->splitterBorder(), gap = m_windows->splitterGap();
    // Borders and gaps are taken off first, so W and H are what the cells share. With a client
    // width of 1000, a border of 2 and a gap of 6, two columns share 1000 - 4 - 6 = 990.
    const int W = client.width() - 2 * border - (cols - 1) * gap;
    const int H = client.height() - 2 * border - (rows - 1) * gap;
    const int oldCol = cols == 2 && w >= 0 ? 1 : 0;
    const int oldRow = rows == 2 && h >= 0 ? 1 : 0;
    const int aw = std::abs(w), ah = std::abs(h);

    // The original id now belongs to the splitter, so the old pane gets the id of its cell; the
    // search by id further down relies on this.
    m_windows->setIdOf(m_pane, PaneWindows::paneId(oldRow, oldCol));
    if (cols == 2)
        m_windows->setColumnInfo(splitter, oldCol, aw, 0);
    if (rows == 2)
        m_windows->setRowInfo(splitter, oldRow, ah, 0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (r == oldRow && c == oldCol)
                continue;
            // The old pane's column and row keep the requested size and the others get the rest.
            // With W = 990, H = 790, w = 300 and h = -200 the old pane is 300 by 200 in row 0,
            // column 1, and the cell diagonal to it is 690 by 590.
            const int cw = cols == 2 ? (c == oldCol ? aw : W - aw) : W;
            const int ch = rows == 2 ? (r == oldRow ? ah : H - ah) : H;
            // A new pane's size is its column's and row's ideal size.
            if (m_windows->createPane(splitter, r, c, QSize(cw, ch), m_ctx)) {
                if (cols == 2)
                    m_windows->setColumnInfo(splitter, c, cw, 0);
                if (rows == 2)
                    m_windows->setRowInfo(splitter, r, ch, 0);
            }
        }
    }

    // The old pane's inner windows keep their windows but lose their layouters.
    m_firstChild.reset();
    // From here on this layouter stands for the splitter and the cells are its children. To fill a
    // cell, callers must use the returned layouters: placing a view on this one would replace the
    // whole splitter.
    m_pane = splitter;
    std::vector<QObject *> panes;
    bool all = true;
    const std::vector<QObject *> children = m_windows->childrenOf(splitter);
    for (const auto &[r, c] : order) {
        QObject *found = nullptr;
        for (QObject *child : children)
            if (m_windows->idOf(child) == PaneWindows::paneId(r, c))
                found = child;
        all = all && found;
        panes.push_back(found);
    }
    // The splitter is given the old pane's rectangle only when that pane had a parent and all the
    // requested cells exist.
    if (placed && all)
        m_windows->setPlacementOf(splitter, placement);
    for (size_t i = 0; i < panes.size(); ++i) {
        if (!panes[i]) {
            recordFailure(FailGeneral);
            continue;
        }
        // Each cell is inserted at the head, so the sibling chain runs opposite to the result.
        // Nothing depends on the chain's order, as childFor searches by window.
        result[i] = insertAt(m_firstChild, panes[i], *this);
    }
    return result;
}

// Answers the left and the right pane, whichever of them holds the old window; both are null when
// the split fails.
BaseLayouter::Pair AppLayouter::splitColumns(int w)
{
    const auto r = split(1, 2, w, 0, {{0, 0}, {0, 1}});
    return {r[0], r[1]};
}

// Answers the upper and the lower pane, with the sign of h deciding which one holds the old
// window.
BaseLayouter::Pair AppLayouter::splitRows(int h)
{
    const auto r = split(2, 1, 0, h, {{0, 0}, {1, 0}});
    return {r[0], r[1]};
}

// The four panes are answered clockwise from the top left: top left, top right, bottom right,
// bottom left. This is not row order, so callers should not swap the last two.
BaseLayouter::Quad AppLayouter::splitGrid(int w, int h)
{
    const auto r = split(2, 2, w, h, {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    return {r[0], r[1], r[2], r[3]};
}

// ---- rearranging

bool AppLayouter::replaceBy(BaseLayouter *other)
{
    // Puts the window of `other`, which must lie below this pane, in this pane's place and drops
    // the rest. On success `other` is deleted together with the old window, so the caller must go
    // on with this layouter only.
    if (other == this)
        return true;
    AppLayouter *inner = checkLayouter(other);
    Slot taken = takeChild(inner);
    if (!taken)
        return false;
    // Place, id and parent are read while the old pane is still attached, as the inner pane is to
    // inherit them.
    const QRect placement = m_windows->placementOf(m_pane);
    const int id = m_windows->idOf(m_pane);
    QObject *parent = m_windows->parentOf(m_pane);
    // The inner pane moves out of this one (also when it is a direct child:
    // it must not go down with the window it replaces).
    if (m_windows->parentOf(taken->m_pane) != parent)
        m_windows->setParentOf(taken->m_pane, parent);
    m_windows->setPlacementOf(taken->m_pane, placement);
    m_windows->setIdOf(taken->m_pane, id);
    // Having no parent is the mark by which the destructor knows a detached window and destroys
    // it.
    m_windows->setParentOf(m_pane, nullptr);
    // This node now owns the inner window and its subtree, while the taken node is left with the
    // old window and the remaining children.
    std::swap(m_pane, taken->m_pane);
    std::swap(m_firstChild, taken->m_firstChild);
    // It now stands for the detached old window, which goes with it.
    taken.reset();
    return m_pane != nullptr;
}

// Exchanges the windows of two panes of which neither contains the other. The layouters keep their
// places in the tree and trade windows and children, so a caller's pointer still means the same
// position, now with the other content.
bool AppLayouter::swapWith(BaseLayouter *other)
{
    if (other == this)
        return true;
    AppLayouter *l = checkLayouter(other);
    if (!l)
        return false;
    QObject *a = m_pane, *b = l->m_pane;
    const QRect placeA = m_windows->placementOf(a), placeB = m_windows->placementOf(b);
    const int idA = m_windows->idOf(a), idB = m_windows->idOf(b);
    QObject *p1 = m_windows->parentOf(a), *p2 = m_windows->parentOf(b);
    // Panes in the same container only trade rectangle and id. Otherwise both go through the host,
    // so that neither splitter has to hold both at once, and the steps for a pane already in the
    // host are left out. With a in the host and b in splitter S, b moves to the host, then a moves
    // into S.
    if (p1 != p2) {
        if (p1 != m_host)
            m_windows->setParentOf(a, m_host);
        if (p2 != m_host)
            m_windows->setParentOf(b, m_host);
        if (p2 != m_host)
            m_windows->setParentOf(a, p2);
        if (p1 != m_host)
            m_windows->setParentOf(b, p1);
    }
    m_windows->setPlacementOf(a, placeB);
    m_windows->setIdOf(a, idB);
    m_windows->setPlacementOf(b, placeA);
    m_windows->setIdOf(b, idA);
    std::swap(m_pane, l->m_pane);
    std::swap(m_firstChild, l->m_firstChild);
    // The parents are read back because the results of the moves above are not looked at.
    return m_windows->parentOf(m_pane) == p1 && m_windows->parentOf(l->m_pane) == p2;
}

// Chooses between a swap and a replacement by how the two panes are nested.
bool AppLayouter::exchangeWith(BaseLayouter *other)
{
    if (other == this)
        return true;
    AppLayouter *l = checkLayouter(other);
    // The check is made in both directions, so each side confirms that the other is a layouter of
    // the same host.
    if (!l || l->checkLayouter(this) != this)
        return false;
    QObject *top = m_host;
    // Climbs from `from` up to the host and no further; a window counts as being inside itself.
    auto inside = [&](QObject *from, QObject *what) {
        for (QObject *w = from; w; w = m_windows->parentOf(w)) {
            if (w == what)
                return true;
            if (w == top)
                break;
        }
        return false;
    };
    // Nested panes cannot be swapped, since a window would end up inside its own child. The inner
    // one replaces the outer one instead.
    if (inside(l->m_pane, m_pane))
        return replaceBy(l);
    // Here this layouter is the inner one, so it is deleted by the call. Nothing may touch its
    // members afterwards, and the caller must continue with `other`.
    if (inside(m_pane, l->m_pane))
        return l->replaceBy(this);
    return swapWith(l);
}

// ---- placing viewers

bool AppLayouter::attachWindow(BaseViewer *viewer)
{
    // Holds the viewer for the length of the call, so that a failed creation cannot delete it
    // while it is still in use here.
    SmartPtr<BaseViewer> keep(viewer);
    QObject *parent = m_pane ? m_windows->parentOf(m_pane) : nullptr;
    auto *parentWidget = qobject_cast<QWidget *>(parent);
    if (!viewer || !parentWidget) {
        recordFailure(FailGeneral);
        return false;
    }
    // The old pane is destroyed further down, so its rectangle and id are read now for the new
    // window.
    const QRect rect = m_windows->placementOf(m_pane);
    const int id = m_windows->idOf(m_pane);
    {
        // Making a window runs the view's own code, so the model lock is given up for that time.
        // The same is done for destroying the old window below.
        ReleaseAllocMain released;
        viewer->create(rect, parentWidget, id, nullptr);
    }
    QWidget *window = viewer->getWindow();
    if (!window) {
        recordFailure(FailGeneral);
        return false;
    }
    // Views belong to their windows, as the windows belong to their panes.
    new ViewerKeeper(viewer, window);
    // The layouters of the inner windows go before the windows do, so none is left pointing into
    // the destroyed pane.
    m_firstChild.reset();
    QObject *old = m_pane;
    // The view takes the placeholder's place in its container.
    m_windows->setParentOf(window, parent);
    m_windows->setIdOf(window, id);
    {
        ReleaseAllocMain released;
        m_windows->destroy(old);
    }
    m_pane = window;
    return true;
}

// Makes a viewer of the given class and puts its window in place of this pane. The returned
// pointer carries no ownership: the view lives as long as its window. A null or unsuitable class
// is recorded as a failure and leaves the pane as it was.
BaseViewer *AppLayouter::placeView(const ZyClass *cls)
{
    AllocMain lock(true);
    if (!cls || !cls->isDerivedFrom(BaseViewer::Class())) {
        recordFailure(FailGeneral);
        return nullptr;
    }
    SmartPtr<BaseNode> made(cls->create());
    auto *viewer = dynamic_cast<BaseViewer *>(made.get());
    if (!viewer) {
        recordFailure(FailGeneral);
        return nullptr;
    }
    // The context names the view's class only while its window is being attached. It is put back
    // on failure too, so that later splits do not fill their new panes with this class.
    const String previous = m_ctx.viewClass;
    m_ctx.viewClass = cls->getName();
    bool attached;
    {
        ReleaseAllocMain released;
        attached = attachWindow(viewer);
    }
    m_ctx.viewClass = previous;
    return attached ? viewer : nullptr;
}

// ---- the views of the program
//
// A view is made from its class name (the class record its source
// registers); a class not registered, or one that cannot be made (a Flash
// view without a player), is failure 3, so the frame is closed, never left
// half-built. The tree, web, project-selection and scanner user-interface
// views need nothing but their object and role from here (the tree view is
// filled from its object); the 2-D scan view gets its points, the picture
// view its bitmap and picture; a 3-D view its role (applied), visibilities,
// object, the views folder and camera visualisers, and without OpenGL it is
// failure 99.

namespace {
// The names are looked up in the class registry at run time, so a misspelt or unregistered one is
// not noticed when building but ends as a recorded failure.
const char16_t *const kTreeView = u"CAppTreeView";
const char16_t *const kScanView = u"CAppView";
const char16_t *const kImageView = u"CAppImageView";
const char16_t *const k3dView = u"CApp3dView";
const char16_t *const k3dCorrespondenceView = u"CAppCorrespondenceView";
const char16_t *const kOverView = u"CAppOverView";
const char16_t *const kWebView = u"CAppWebView";
const char16_t *const kSiteSelectionView = u"CAppSiteSelectionView";
const char16_t *const kScannerGuiView = u"CAppScannerGuiView";
} // namespace

static QWidget *windowOf(BaseViewer *v)
{
    return v ? v->getWindow() : nullptr;
}

// Places a view by class name, then sets role and object under the model lock. Role 0 and a null
// object mean "leave as the view made it".
static BaseViewer *placeNamed(AppLayouter &l, const char16_t *name, int role, Object *obj)
{
    BaseViewer *v = l.placeView(ZyClass::lookup(String(name)));
    if (!v)
        return nullptr;
    AllocMain lock(true);
    if (role)
        v->setViewerRole(role);
    if (obj)
        v->setObject(obj);
    return v;
}

QWidget *AppLayouter::placeViewTree(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree)
{
    // Checked before anything is placed, so a missing object leaves the pane untouched.
    if (!obj) {
        recordFailure(FailMissing, u"object");
        return nullptr;
    }
    auto *view = dynamic_cast<CAppTreeView *>(placeView(ZyClass::lookup(String(kTreeView))));
    if (!view)
        return nullptr;
    // A tree placed here is a workspace tree: the open operations find it
    // again by that role.
    if (view->getViewerRole() == BaseViewer::RoleNone)
        view->setViewerRole(BaseViewer::RoleWorkspaceTree);
    view->initTree(obj.get(), tree.get(), true);
    return view->getWindow();
}

// Makes sure a scan's points are in memory and answers whether they are. A cancelled load gives
// false without a message; other failures are reported on the workspace, with `notDone` as the end
// of the sentence saying what did not happen because of it.
bool AppLayouter::pointsLoaded(PtSetObject *scan, const QString &notDone)
{
    AllocMain lock(true);
    if (scan->isLoaded())
        return true;
    int rc;
    // A load already running is waited for and not started a second time. The wait answers RC_OK
    // even when the job ended without success, so isLoaded is asked again afterwards.
    if (scan->isLoading()) {
        rc = waitForLoadingScan(scan);
    } else {
        ReleaseAllocMain released(lock);
        rc = loadShowingProgress(*scan);
    }
    if (scan->isLoaded())
        return true;
    if (rc == RC_CANCELLED)
        return false;
    const QString why = QStringLiteral("The points of \"%1\" could not be read (%2); %3.")
                            .arg(scan->getName().toQString(), scan->getFilePath().toQString(), notDone);
    // Released first, because reportOnWorkspace takes the lock itself and shows the exceptions
    // outside it.
    lock.release();
    reportOnWorkspace(scan, rc ? rc : RC_NOT_LOADED, why);
    return false;
}

// Adds the exception under the model lock but reports after leaving it, since reporting may
// involve the user. The smart pointer keeps the root alive in between. An object without a root
// reports nothing.
void AppLayouter::reportOnWorkspace(Object *obj, int code, const QString &why)
{
    SmartPtr<RootObject> root;
    {
        AllocMain lock(true);
        root = obj ? obj->getRootObject() : nullptr;
        if (root)
            root->addException(new Exception(code, String(why)));
    }
    if (root)
        root->reportExceptions();
}

int AppLayouter::loadShowingProgress(PtSetObject &scan)
{
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    ProgressBar bar(String(u"Loading ") + scan.getName(), app ? app->getMainWnd() : nullptr, 0, 100, false);
    bar.keepRepainting();
    return scan.load([&bar](std::uint64_t done, std::uint64_t total) {
        // The percentage stays at 100 should `done` exceed `total`, and a total of 0 shows 0
        // instead of dividing by it. 50 of 200 gives 25.
        bar.progress(total > 0 ? 100.0 * double(std::min(done, total)) / double(total) : 0.0);
        return true;
    });
}

// Waits for a load that someone else started while keeping the user interface alive. RC_OK only
// means that no job is left; whether the points arrived must be asked of the scan.
int AppLayouter::waitForLoadingScan(PtSetObject *scan)
{
    if (!scan || !scan->isLoading())
        return RC_OK;
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    ProgressBar bar(String(u"Loading ") + scan->getName(), app ? app->getMainWnd() : nullptr, 0, 100, true);
    // The lock must be free during the wait, as the loading job or the events handled below may
    // need it.
    ReleaseAllocMain released;
    // The job is fetched anew in each round and held by a smart pointer, so it can finish and be
    // dropped by the scan without disappearing here. The loop ends when the scan has none.
    while (SmartPtr<Job> job = scan->getLoadJob()) {
        bar.setCurNum(job->getPercent());
        // Skipping ends the wait only; nothing here stops the job.
        if (bar.isOperationSkipped())
            return RC_CANCELLED;
        // A short bounded wait, then the queued work of the user interface.
        job->waitComplete(std::chrono::milliseconds(50));
        // Other handlers run inside this call, so callers must not rely on what they knew of the
        // scan before the wait.
        QCoreApplication::processEvents();
    }
    return RC_OK;
}

QWidget *AppLayouter::placeView2d(const SmartPtr<PtSetObject> &scan)
{
    return placeView2dOf(ZyClass::lookup(String(kScanView)), scan);
}

// Loads the scan before placing the view, so a scan that cannot be read leaves the pane as it was.
// Once placed, the view must also accept the points, otherwise the failure recorded at the end
// closes the frame.
QWidget *AppLayouter::placeView2dOf(const ZyClass *cls, const SmartPtr<PtSetObject> &scan)
{
    AllocMain lock(true);
    if (!scan) {
        recordFailure(FailMissing, u"scan");
        return nullptr;
    }
    if (!scan->isLoaded()) {
        int result;
        if (scan->isLoading()) {
            result = waitForLoadingScan(scan.get());
        } else {
            ReleaseAllocMain released;
            result = loadShowingProgress(*scan);
        }
        // A load that went wrong is recorded with name and path, while one the user skipped gives
        // the plain failure below. Either way no view is made.
        if (!scan->isLoaded() && result != RC_SKIPPED) {
            recordLoadFailure(result, scan->getName(), scan->getFilePath());
            return nullptr;
        }
        if (!scan->isLoaded()) {
            recordFailure(RC_NOT_LOADED);
            return nullptr;
        }
    }
    BaseViewer *placed;
    {
        ReleaseAllocMain released;
        placed = placeView(cls);
    }
    if (!placed)
        return nullptr;
    auto *view = dynamic_cast<Base2dViewer *>(placed);
    if (!view) {
        recordFailure(FailGeneral); // not a 2-D view class
        return nullptr;
    }
    if (PointSet *points = scan->getPointSet()) {
        ReleaseAllocMain released;
        view->informNewModel(SmartPtr<PointSet>(points));
    }
    // Asks the view instead of the scan: this catches a scan without a point set as well as points
    // the view did not take.
    if (!view->getPointSet()) {
        SmartPtr<Exception> e(new Exception(RC_NO_POINT_DATA));
        e->setInfo(scan->getDisplayName());
        m_failures.push_back(e);
        return nullptr;
    }
    return view->getWindow();
}

QWidget *AppLayouter::placeViewImg(const SmartPtr<Picture> &picture)
{
    AllocMain lock(true);
    if (!picture) {
        recordFailure(FailMissing, u"picture");
        return nullptr;
    }
    if (!picture->isLoaded()) {
        int result;
        {
            ReleaseAllocMain released;
            result = picture->load();
        }
        // A skipped load passes here unrecorded; the empty bitmap further down then records it.
        if (!picture->isLoaded() && result != RC_SKIPPED) {
            recordLoadFailure(result, picture->getName(), picture->getFilePath());
            return nullptr;
        }
    }
    QImage bitmap;
    {
        // The image is fetched outside the model lock and before a view exists, so an unreadable
        // picture costs no window.
        ReleaseAllocMain released;
        bitmap = picture->getImage();
    }
    if (bitmap.isNull()) {
        recordFailure(RC_NOT_LOADED);
        return nullptr;
    }
    BaseViewer *placed;
    {
        ReleaseAllocMain released;
        placed = placeView(ZyClass::lookup(String(kImageView)));
    }
    auto *view = dynamic_cast<CAppImageView *>(placed);
    if (!placed)
        return nullptr;
    if (!view) {
        recordFailure(FailGeneral); // not a picture view class
        return nullptr;
    }
    if (!view->setBitmap(bitmap)) {
        recordFailure(RC_REFUSED, u"bitmap");
        return nullptr;
    }
    bool accepted;
    {
        // The picture is handed over without the model lock, unlike the bitmap above.
        ReleaseAllocMain released;
        accepted = view->setPicture(picture);
    }
    if (!accepted) {
        recordFailure(RC_REFUSED, u"picture");
        return nullptr;
    }
    return view->getWindow();
}

QWidget *AppLayouter::placeView3d(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role)
{
    const char16_t *name = role == BaseViewer::RoleCorrespondence ? k3dCorrespondenceView : k3dView;
    return placeView3dOf(ZyClass::lookup(String(name)), obj, obj2, role);
}

namespace {
// Opening a view is no change of the workspace: its modified state is put
// back on every way out.
class KeepModifiedState
{
public:
    KeepModifiedState() : m_ctx(Models::instance()->context(-1))
    {
        // The flag is read once at construction, so the object must be made before the first step
        // that could change the workspace.
        if (m_ctx)
            m_modified = m_ctx->isModified();
    }
    // Runs on early returns too. The smart pointer keeps the context alive until the flag has been
    // written back.
    ~KeepModifiedState()
    {
        if (m_ctx)
            m_ctx->setModified(m_modified);
    }
    // A copy would write the flag back a second time, at a moment of its own.
    KeepModifiedState(const KeepModifiedState &) = delete;
    KeepModifiedState &operator=(const KeepModifiedState &) = delete;

private:
    SmartPtr<ModelContext> m_ctx;
    bool m_modified = false;
};
} // namespace

// Ensures the workspace has its views folder, then gives the open 3-D views their camera
// visualisers. It does nothing for a root that is no RootObject or has no such folder. It goes
// through the whole viewer list, not just the newly placed view.
void AppLayouter::registerViewsFolder(Object *root)
{
    auto *workspace = dynamic_cast<RootObject *>(root);
    {
        AllocMain lock(true);
        if (!workspace || !workspace->findViews(true))
            return;
    }
    // The display roots of the open 3-D views are no model objects here:
    // the viewer list is their one registry. Each gets its camera
    // visualiser, under its render lock, which is never taken inside the
    // model lock.
    ReleaseAllocMain released;
    for (BaseViewer *v : BaseViewer::getViewerList()) {
        auto *view = dynamic_cast<Base3dViewer *>(v);
        Zy3d::OglViewer *ogl = view ? view->getOglViewer() : nullptr;
        if (!ogl)
            continue;
        Zy3d::AllocPlova lock(ogl, Zy3d::AllocPlova::WriteContext);
        ogl->getRoot()->createCameraVisualizer();
    }
}

// Places a 3-D view and sets it up in a fixed order: role, display check, visibilities and layers,
// then the object, the views folder and last the view point of obj2. Both objects may be null. The
// model lock is given up for each step that takes the render lock.
QWidget *AppLayouter::placeView3dOf(const ZyClass *cls, const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2,
                                    int role)
{
    // Declared first and so destroyed last, after the model lock below has been released and all
    // changes are done.
    KeepModifiedState keep;
    BaseViewer *placed = placeView(cls);
    if (!placed)
        return nullptr;
    AllocMain lock(true);
    auto *view = dynamic_cast<Base3dViewer *>(placed);
    if (!view) {
        recordFailure(FailGeneral); // not a 3-D view class
        return nullptr;
    }
    // Must precede applyViewerRole, which takes no argument and works from the role stored in the
    // view.
    view->setViewerRole(role);
    auto *appView = dynamic_cast<CApp3dView *>(view);
    if (appView) {
        ReleaseAllocMain released(lock);
        appView->applyViewerRole();
    }
    Zy3d::OglViewer *ogl = view->getOglViewer();
    if (!ogl) {
        recordFailure(RC_REFUSED, u"OpenGL");
        return nullptr;
    }
    if (role == BaseViewer::Role3d || role == BaseViewer::RoleCorrespondence) {
        if (VisibilityManager *vm = view->getVisibilityManager()) {
            vm->setCamerasVisible(false);
            vm->setScanPointsVisible(true);
            vm->setGeometryVisible(true);
        }
    }
    // The layers are set before the view builds its display graph, which
    // leaves out what they hide.
    if (m_layerPreset != LayerPreset::None)
        if (VisibilityManager *vm = view->getVisibilityManager())
            applyLayerPreset(*vm, m_layerPreset);
    if (role == BaseViewer::RoleQuickView) {
        ogl->setGapFillingPostProcessingEnabled(false);
        // The quick view starts examining its scan.
        SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
        SmartPtr<StateContext> state(ctx ? ctx->getStateContext() : nullptr);
        if (!state)
            state = new StateContext;
        // Old state is cleared before the new view is entered, so the command below sees this view
        // as its target.
        state->resetState();
        state->setViewers(view);
        if (Command *examine = UIDispatcher::the().getCommand(String(u"View3d:Examine")))
            SmartPtr<BaseNode> result = examine->execute(state.get());
    }
    if (obj) {
        // The view shows its object; its display objects are built by the
        // view, which takes the render lock: never inside the model lock.
        view->setObject(obj.get());
        // Decided while the model lock is still held, because the next block gives it up.
        const bool reference = obj->isKindOf(PtReference::Class());
        if (appView) {
            ReleaseAllocMain released(lock);
            if (reference)
                appView->showReference(obj);
            else
                appView->addObject(obj);
        }
        // Reads the view's settings, sets the lowest flag bit and writes them back, so the other
        // bits survive: flags of 4 become 5.
        if (reference || obj->isKindOf(PtSetObject::Class())) {
            Zy3d::_3ModelContext *settings = Zy3d::_3Models::theContext();
            Zy3d::_3ModelContext::ScanPointSettings sp = settings->getScanPointSettings(ogl);
            sp.flags |= 1;
            settings->setScanPointSettings(ogl, sp);
        }
    }
    {
        // The root is looked up under the lock, which is then released because registerViewsFolder
        // takes the model lock and the render locks one after the other. Without an object the
        // root from Models is used.
        Object *root = obj ? obj->findRoot() : nullptr;
        ReleaseAllocMain released(lock);
        registerViewsFolder(root ? root : Models::instance()->theRoot(-1));
    }
    ogl->setVisibleLayerDirtyFlg();
    // The second object names a view point to show. The result is ignored, so a view that finds
    // none for it stays as it is.
    if (obj2 && obj2 != obj) {
        ReleaseAllocMain released(lock);
        showViewPoint(view, obj2.get());
    }
    return view->getWindow();
}

// Answers whether the display graph had a node for the object and could activate it; false leaves
// the view unchanged here.
bool AppLayouter::showViewPoint(Base3dViewer *view, Object *obj)
{
    Zy3d::OglViewer *ogl = view ? view->getOglViewer() : nullptr;
    if (!ogl || !obj)
        return false;
    bool shown = false;
    {
        Zy3d::AllocPlova lock(ogl, Zy3d::AllocPlova::WriteContext);
        std::shared_ptr<Zy3d::_3Root> root = ogl->getRoot();
        if (std::shared_ptr<Zy3d::_3Object> node = root->lookupMatchToObject(obj))
            shown = root->activateViewPoint(*node, view->getViewerRole());
    }
    // The repaint is asked for only after the render lock is gone and only when something changed.
    if (shown)
        ogl->update();
    return shown;
}

QWidget *AppLayouter::placeView3dTomograph(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    // The top view is set after placing, when the view already has its object.
    QWidget *w = placeView3d(obj, obj2, BaseViewer::Role3d);
    if (auto *view = dynamic_cast<CApp3dView *>(m_windows->viewerOf(w)))
        view->initTopView();
    return w;
}

QWidget *AppLayouter::placeLayoutXY(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return placeView3d(obj, obj2, BaseViewer::RoleLayout);
}

// Called from placeView3dOf before the object is set. Without a layer manager the view keeps its
// own visibilities.
void AppLayouter::applyLayerPreset(VisibilityManager &vm, LayerPreset preset)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    LayerManager *layers = LayerManager::getLayerManager(ctx.get(), true);
    if (!layers)
        return;
    if (preset == LayerPreset::LayoutExt) {
        vm.setLayerVisible(layers->getID(ObjNames::key(2)), true);
        vm.setLayerNamesVisible(layers->getID(ObjNames::key(10)), true);
    } else if (preset == LayerPreset::Correspondence) {
        vm.setLayerVisible(layers->getID(ObjNames::key(10)), true);
        vm.setLayerVisible(layers->getID(ObjNames::key(ObjNames::Pictures)), true);
        // The view names its scans itself, by their registration systems.
        vm.setLayerNamesVisible(layers->getID(ObjNames::key(ObjNames::Scans)), false);
    }
}

QWidget *AppLayouter::placeLayoutXYExt(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    // placeView3d has no parameter for the preset, so it travels in this member. It must be reset
    // right after the call, or the next 3-D view placed through this layouter would get the same
    // layers.
    m_layerPreset = LayerPreset::LayoutExt;
    QWidget *w = placeLayoutXY(obj, obj2);
    m_layerPreset = LayerPreset::None;
    // The view closes with its object.
    if (BaseViewer *v = m_windows->viewerOf(w))
        v->setCloseOnEmpty(true);
    return w;
}

QWidget *AppLayouter::placeCorrespondenceView(const SmartPtr<Object> &obj)
{
    m_layerPreset = LayerPreset::Correspondence;
    QWidget *w = placeView3d(obj, nullptr, BaseViewer::RoleCorrespondence);
    m_layerPreset = LayerPreset::None;
    if (BaseViewer *v = m_windows->viewerOf(w))
        v->setCloseOnEmpty(true);
    return w;
}

QWidget *AppLayouter::placeOverviewMap(Base3dViewer *followed)
{
    // Only a 3-D view of the program can be followed; anything else answers
    // null and records nothing.
    const ZyClass *view3d = ZyClass::lookup(String(k3dView));
    // The class record is looked up at run time, so an unregistered 3-D view class also ends here
    // without a failure.
    if (!followed || !view3d || !followed->isKindOf(view3d))
        return nullptr;
    KeepModifiedState keep;
    BaseViewer *placed = placeView(ZyClass::lookup(String(kOverView)));
    if (!placed)
        return nullptr;
    auto *overview = dynamic_cast<CAppOverView *>(placed);
    if (!overview) {
        recordFailure(FailGeneral); // not an overview class
        return nullptr;
    }
    overview->setViewerRole(BaseViewer::RoleOverviewMap);
    overview->applyViewerRole();
    Zy3d::OglViewer *ogl = overview->getOglViewer();
    if (!ogl) {
        recordFailure(RC_REFUSED, u"OpenGL");
        return nullptr;
    }
    overview->followViewer(dynamic_cast<CApp3dView *>(followed));
    // The overview has no object of its own at this point, so the workspace root comes from the
    // followed view's object.
    Object *shown = followed->getObject();
    Object *root = shown ? shown->findRoot() : nullptr;
    registerViewsFolder(root ? root : Models::instance()->theRoot(-1));
    ogl->setVisibleLayerDirtyFlg();
    return overview->getWindow();
}

QWidget *AppLayouter::placeImage3d(const SmartPtr<PtSetObject> &scan)
{
    // The view is placed empty and filled below, since the scan is loaded only once the window
    // stands. That is why a returned window does not prove that the scan is shown.
    QWidget *w = placeView3d(nullptr, nullptr, BaseViewer::RoleQuickView);
    auto *view = dynamic_cast<Base3dViewer *>(m_windows->viewerOf(w));
    if (!view || !scan)
        return w;
    // The quick view shows its scan loaded; a failed load is recorded (the
    // frame then closes) but the view is still answered.
    int rc = RC_OK;
    if (!scan->isLoaded())
        rc = loadShowingProgress(*scan);
    // A skipped load is not treated as a failure here; the code goes on and lets the view show
    // what it can.
    if (filterErrorCode(rc) != 0 && rc != RC_SKIPPED) {
        recordLoadFailure(rc, scan->getName(), scan->getFilePath());
        return w;
    }
    // A freshly placed quick view is filled directly (it need not be the
    // active viewer yet); a failing sky sphere is a read failure of the scan.
    if (auto *quick = dynamic_cast<CApp3dView *>(view)) {
        ReleaseAllocMain released;
        const int code = quick->showScanInQuickView(scan.get());
        // Any nonzero code counts as a failed read of the scan, so the frame closes when the root
        // layouter completes, even though the window is returned.
        if (code != 0) {
            recordLoadFailure(code, scan->getName(), scan->getFilePath());
        } else {
            quick->updateTitle();
            // The new view is the one the user works in: its scan is the one
            // File > Export takes, before the view's window has had the focus.
            if (SmartPtr<ModelContext> ctx = Models::instance()->context()) {
                AllocMain lock(true, ctx);
                ctx->setActiveScan(scan.get());
            }
            // For support, as for planar views: which scan views the user has open.
            Log::write(Log::Info, "AppLayouter", __LINE__,
                       QStringLiteral("Quick view of %1 opened").arg(scan->getName().toQString()));
        }
        return w;
    }
    // For a 3-D view of another class the object is set under the model lock, which is released
    // before the view builds its display.
    AllocMain lock(true);
    view->setObject(scan.get());
    lock.release();
    view->showObjectInQuickView(scan.get());
    return w;
}

QWidget *AppLayouter::placeViewWeb(const SmartPtr<Object> &, const SmartPtr<Object> &, int role)
{
    // Both objects are ignored; this view takes nothing but its role from here.
    return windowOf(placeNamed(*this, kWebView, role, nullptr));
}

QWidget *AppLayouter::placeViewSiteSelection(const SmartPtr<Object> &, const SmartPtr<Object> &, int role)
{
    return windowOf(placeNamed(*this, kSiteSelectionView, role, nullptr));
}

QWidget *AppLayouter::placeViewScannerGui(const SmartPtr<Object> &obj, const SmartPtr<Object> &, int role)
{
    // No object is passed on, because placeNamed would set it under the model lock; below it is
    // set without that lock being taken here.
    BaseViewer *view = placeNamed(*this, kScannerGuiView, role, nullptr);
    // The scanner view marks the folder it takes up (its observers refresh).
    if (auto *gui = dynamic_cast<CAppScannerGuiView *>(view); gui && obj)
        gui->setObject(obj);
    return windowOf(view);
}

// Like the create methods after it, this runs the matching place method and maps the window back
// to its viewer. Failures are therefore recorded in the same way, and callers choose only between
// a window and a viewer as the answer.
BaseViewer *AppLayouter::createViewTree(const SmartPtr<Object> &obj, const SmartPtr<TreeObject> &tree)
{
    return m_windows->viewerOf(placeViewTree(obj, tree));
}

Base2dViewer *AppLayouter::createView2d(const SmartPtr<PtSetObject> &scan)
{
    // The cast turns a viewer of another kind into null without recording a failure.
    return dynamic_cast<Base2dViewer *>(m_windows->viewerOf(placeView2d(scan)));
}

Base2dViewer *AppLayouter::createViewImg(const SmartPtr<Picture> &picture)
{
    return dynamic_cast<Base2dViewer *>(m_windows->viewerOf(placeViewImg(picture)));
}

Base3dViewer *AppLayouter::createView3d(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeView3d(obj, obj2, role)));
}

Base3dViewer *AppLayouter::createView3dTomograph(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeView3dTomograph(obj, obj2)));
}

Base3dViewer *AppLayouter::createLayoutXY(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeLayoutXY(obj, obj2)));
}

Base3dViewer *AppLayouter::createLayoutXYExt(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeLayoutXYExt(obj, obj2)));
}

Base3dViewer *AppLayouter::createCorrespondenceView(const SmartPtr<Object> &obj)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeCorrespondenceView(obj)));
}

Base3dViewer *AppLayouter::createOverviewMap(Base3dViewer *followed)
{
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeOverviewMap(followed)));
}

Base3dViewer *AppLayouter::createImage3d(const SmartPtr<PtSetObject> &scan)
{
    // As with placeImage3d, a viewer is answered even when the scan failed to load, so a non-null
    // result says nothing about the points.
    return dynamic_cast<Base3dViewer *>(m_windows->viewerOf(placeImage3d(scan)));
}

BaseViewer *AppLayouter::createViewWeb(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role)
{
    return m_windows->viewerOf(placeViewWeb(obj, obj2, role));
}

BaseViewer *AppLayouter::createViewSiteSelection(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role)
{
    return m_windows->viewerOf(placeViewSiteSelection(obj, obj2, role));
}

BaseViewer *AppLayouter::createViewScannerGui(const SmartPtr<Object> &obj, const SmartPtr<Object> &obj2, int role)
{
    return m_windows->viewerOf(placeViewScannerGui(obj, obj2, role));
}
