/*
 * Implements the 3-D view window: it creates the OpenGL viewer and its widget, turns workspace
 * objects into a display graph, and keeps graph, camera, status panes and input handlers in step
 * with the model. createApp3dView makes the window and applies the role; addObject, or
 * showScanInQuickView for the single-scan role, then fills the graph. Scans enter as placeholders
 * whose points arrive later through callbacks that hold viewer and node weakly and queue work on
 * the view to the user-interface thread. Two locks guard the shared state, the render lock
 * (AllocPlova) and the model lock (AllocMain); code that holds both takes the render lock first.
 * destroyWindow stops the observers before it lets the viewer go.
 */
#include "view3d/App3dView.h"

#include <document/AppServices.h>
#include "document/AppDoc.h"
#include "frame/ChildFrm.h"
#include "frame/MainFrm.h"
#include "view2d/App2dView.h"

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewWidget.h>
#include <zy3d/OglViewer.h>
#include <zy3d/Overview.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/ui/ViewParam.h>

#include <zy3d/adapters/Create3dVisitors.h>
#include <zy3d/adapters/ShapeAdapter.h>
#include <zy3d/adapters/TextureAdapter.h>
#include <zybase/MathHelpers.h>
#include <zylib/algo/AngleConverterOnUsage.h>
#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/ui/ViewCloseObserver.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/PointLoadHandler.h>
#include <zylib/ui/CMFCStatusBarZY.h>
#include <zylib/ui/TreeObject.h>
#include <zylib/ui/VisibilityManager.h>
#include <zylib/model/_3MeshFit.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/DlgSelectionList.h>
#include <zylib/model/ObserverInfo.h>
#include <zy3d/adapters/_3SkySphere.h>
#include <zylib/exec/Job.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/scan/PtReference.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zy3d/_3ModelContext.h>
#include <algorithm>

#include <mutex>
#include <optional>
#include <unordered_set>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_CLASS(CApp3dView, Base3dViewer, u"CApp3dView")

QString loadText(unsigned id, const char *fallback)
{
    // A missing module, an unknown id and an empty string all end in the fallback. Several callers
    // use the result as a printf format, so a resource string must keep the conversions of its
    // fallback, in the same number, type and order.
    const Zy::Module *m = Zy::getResourceModule();
    std::optional<QString> s = m ? m->loadString(id) : std::nullopt;
    return s && !s->isEmpty() ? *s : QString::fromUtf8(fallback);
}

namespace {

// Goes with the line number into the log, the delayed-operation queue and the close observer as
// the origin of an entry.
constexpr const char *kSource = ".\\App3dView";

// The level is tested before the text is converted, so a switched-off log costs no string. `line`
// is passed in by the caller because __LINE__ would otherwise name this function.
void logLine(const char *text, int line, int level = 5)
{
    if (Zy::Models::isLogOn(level))
        Zy::Models::appendLogMsgExt(Zy::String::fromUtf8(text), level, kSource, line);
}


// A string-table format whose only conversions are "%s", filled in order.
QString printfText(const QString &format, std::initializer_list<QString> args)
{
    // Copies the format and replaces each "%s" by the next argument. Once the arguments run out a
    // further "%s" vanishes, and surplus arguments are ignored: "a%sb%s" with {"1"} gives "a1b".
    // Any other percent sign, "%%" included, is copied unchanged.
    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (arg != args.end())
                out += *arg++;
            // Steps over the "s" too, also when no argument was left, so the conversion does not
            // show up in the text.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Gives a counted reference, so the context stays alive while the caller works with it. It is null
// without a Models instance, and callers have to test for that.
SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}

// The counted reference to the context ends with this function, so the raw root is meant for
// immediate use and not for keeping.
Zy::RootObject *currentRoot()
{
    Zy::Models *models = Zy::Models::instance();
    SmartPtr<Zy::ModelContext> ctx = models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
    return ctx ? ctx->getRoot() : nullptr;
}

// The kind the main window shows for a focused 3-D view of `role`.
int kindOfRole(int role)
{
    // The quick view and the correspondence view have status panes of their own. Every other role,
    // layout and overview map included, shares those of the plain 3-D view.
    return role == Zy::BaseWindowDef::RoleQuickView || role == Zy::BaseWindowDef::RoleCorrespondence
               ? role
               : Zy::BaseWindowDef::Role3d;
}

// Queues `fn` for the user-interface thread; false without a queue.
bool queueForUi(std::function<void()> fn, int line)
{
    // `fn` runs later, possibly after the view has closed. Callers therefore capture a guarded
    // window pointer and look the view up in the viewer list before they touch it.
    Zy::getDelayedOperations().delayOperation(Zy::makeFunctor(std::move(fn)), true, kSource, line);
    return true;
}

// The objects of the workspace below `root` (null: none), itself included:
// a display node's object is asked anything only when it is one of them.
// Model lock held.
std::unordered_set<const void *> liveObjects(Zy::RootObject *root)
{
    // A set of bare addresses: a display node may still carry the pointer of a deleted object, and
    // looking that pointer up here does not dereference it. Without a root the set is empty, so
    // every object counts as gone.
    std::unordered_set<const void *> live;
    if (root) {
        Zy::LambdaVisitor all([&](Zy::Object *o) {
            live.insert(o);
            return 0;
        });
        root->structureVisitor(all);
    }
    return live;
}

// The timer event the model-change watch sends the view's window.
constexpr int kFollowModelTimerId = 0x3D0F1;

} // namespace

// Routes the window's focus, resize and private-message events to the view.
class CApp3dView::WindowFilter : public QObject {
public:
    // `parent` is the filtered widget itself, so the filter is deleted together with the window
    // whose events it sees.
    WindowFilter(CApp3dView *view, QObject *parent) : QObject(parent), m_view(view) {}
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        (void)obj;
        // Returning true swallows the event. Focus changes and mouse moves are reported to the
        // view and then go on to the widget, which still needs them for its own handling.
        switch (e->type()) {
        case QEvent::FocusIn:
            m_view->onFocusIn();
            break;
        case QEvent::FocusOut: {
            // A menu opening or another window coming up does not move the
            // focus to another view: a quick view's scan stays the active one.
            const auto reason = static_cast<QFocusEvent *>(e)->reason();
            m_view->onFocusOut(reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason);
            break;
        }
        case QEvent::MouseMove:
            m_view->takeFocusOnMouseMove(); // the move itself goes on to the handlers
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto *k = static_cast<QKeyEvent *>(e);
            // Auto-repeat is left out, so a held Control key counts as one press and one release.
            // onCtrlKey decides by its result whether the widget sees the key as well.
            if (k->key() == Qt::Key_Control && !k->isAutoRepeat())
                return m_view->onCtrlKey(e->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::ContextMenu:
            // The menu key; a right click opens the menu on its release.
            if (static_cast<QContextMenuEvent *>(e)->reason() == QContextMenuEvent::Keyboard)
                m_view->OnContextMenu(QPoint(-1, -1));
            // Swallowed for the mouse as well. The menu for a right click is opened from the
            // unhandled button release set up in createViewerWindow, so letting this event through
            // could bring up a second one.
            return true;
        case QEvent::Timer:
            // The event was posted by the model-change watch under a made-up id. Real timers of
            // the widget have other ids and must pass through.
            if (static_cast<QTimerEvent *>(e)->timerId() != kFollowModelTimerId)
                break;
            m_view->followModel();
            return true;
        default:
            if (e->type() == Zy::ViewerMessageEvent::eventType()) {
                m_view->onPrivateMessage(static_cast<Zy::ViewerMessageEvent *>(e)->message());
                return true;
            }
        }
        return false;
    }

private:
    // The window dies before the view (destroyWindow runs first).
    CApp3dView *m_view;
};

// The role starts as the plain 3-D one. createApp3dView sets the wanted role after the window
// exists, because applyViewerRole also has to reach the viewer and its graph.
CApp3dView::CApp3dView(int type) : Base3dViewer(type, Role3d)
{
    setViewerName(Zy::String::fromUtf8("Initializing View..."));
}

CApp3dView::~CApp3dView()
{
    // The observers and the point requests refer to this view by plain pointer, so they have to
    // end before the object does, also when no window was ever made.
    stopDisplayObservers();
    if (!getWindow() && !m_oglViewer)
        return;
    // Ending the render thread can throw, and an exception that leaves a destructor ends the
    // program. It is written to the log instead.
    try {
        destroyWindow();
    } catch (const std::exception &e) {
        logLine(e.what(), __LINE__);
    }
}

// Keeps the code in the view and, when it is not 0, also adds it to the exception list of the
// workspace root. Without a workspace the view's own copy is all that remains.
void CApp3dView::recordInitCode(int code)
{
    m_initCode = code;
    if (code == 0)
        return;
    if (Zy::RootObject *root = currentRoot()) {
        Zy::AllocMain lock(true);
        root->addException(new Zy::Exception(code));
    }
}

// Builds viewer, widget and input wiring in that order and returns null when OpenGL cannot be
// started. m_oglViewer and m_widget are set along the way because bindInputStack and the cursor
// adoption at the end work on them.
QWidget *CApp3dView::createViewerWindow(QWidget *parent)
{
    QString why;
    if (!Z3::OglViewer::isOpenGLAvailable(&why)) {
        // No context can be made: no window, the code goes to the workspace.
        recordInitCode(Z3::OglViewer::InitFailed);
        return nullptr;
    }
    auto viewer = std::make_shared<Z3::OglViewer>();
    const int code = viewer->init();
    // The init code always lands on the root's list; only a code the filter
    // keeps ends the creation (5, "ok", passes).
    recordInitCode(code);
    // Two separate tests: the code may be one the filter lets pass, yet the viewer can still be
    // uninitialised, and a window without a working viewer must not come up.
    if (Zy::filterErrorCode(code) != 0 || !viewer->isInitialized())
        return nullptr;
    Z3::installModelLockProbe();
    m_oglViewer = viewer;
    auto *w = new Z3::OglViewWidget(viewer, parent);
    w->setFocusPolicy(Qt::StrongFocus);
    w->setFocusSetsPriority(false); // onFocusIn and onFocusOut decide
    w->installEventFilter(new WindowFilter(this, w));
    if (m_offscreen) {
        // Hidden child of its parent; the viewer draws at its own size.
        w->setVisible(false);
        viewer->setWindow(nullptr);
        // The lower limits give a usable image while the parent has not been laid out yet: a
        // parent of 10 x 10 pixels gives 64 x 48.
        viewer->enableOffscreenRendering(std::max(parent->width(), 64), std::max(parent->height(), 48));
    }
    m_widget = w;
    // A window that goes without destroyWindow (the main window deleted at
    // the program's end) still ends its render thread first: the thread's
    // GL context must not outlive the display connection.
    std::weak_ptr<Z3::OglViewer> weakViewer = viewer;
    // The callback holds the viewer weakly. A strong copy would keep the viewer alive as long as
    // the connection and would raise the use count that destroyWindow compares. After an ordinary
    // destroyWindow the lock normally fails and nothing is left to do.
    QObject::connect(w, &QObject::destroyed, [weakViewer] {
        if (auto v = weakViewer.lock()) {
            // The wait for the render thread must not happen inside the model lock, so this thread
            // gives up its levels of it for the length of the block.
            Zy::ReleaseAllocMain released;
            v->abortRender();
            try {
                v->waitForRenderSleep(true);
            } catch (const Z3::RenderLockError &) {
            }
            v->shutdown();
        }
    });
    // Every drawn frame may follow a camera change or bring points: the
    // status panes follow it (only the active view writes them).
    QObject::connect(viewer.get(), &Z3::OglViewer::frameReady, w, [this] { onFrameDrawn(); }, Qt::QueuedConnection);
    w->setInputObserver([this](const Zy::InputEvent &e) {
        // The quick view tells what lies under the cursor, whether or not a
        // handler took the move.
        if (e.type == Zy::InputEvent::Move && getViewerRole() == RoleQuickView)
            updateStatusTexts(e.pos);
    });
    w->setUnhandledInput([this](const Zy::InputEvent &e) {
        // A right click no handler took opens the context menu.
        if (e.type == Zy::InputEvent::Release && e.button == Qt::RightButton && OnRButtonUp(e.pos, e.buttons))
            OnContextMenu(e.pos);
    });
    // A navigation handler set before the window was made is kept; a view that has none gets the
    // examining one.
    if (!getNavigationHandler())
        setNavigationHandler(std::make_shared<Z3::CameraExaminingHandler>());
    bindInputStack();
    // A new view shows the cursor the other views of its class show (the
    // shape of the input mode they are in).
    CAppDoc::adoptViewerCursor(this);
    return w;
}

// Called again after every step here that may exchange the stack: creation, a role change and a
// focus change. Without the repeat the widget would go on feeding the stack it was given before.
void CApp3dView::bindInputStack()
{
    // The window's input goes to the view's framework stack: its own, or
    // the workspace's shared by its views.
    if (m_widget)
        m_widget->setHandlerStack(getEventHandlerStack());
}

// Carries the role over to input and viewer. The own stack is set before bindInputStack, which
// hands the current stack to the widget. The input part also works without a viewer, while the
// rest needs the render write lock because it changes the projection of the graph.
void CApp3dView::applyViewerRole()
{
    const int role = getViewerRole();
    if (role == RoleLayout || role == RoleCorrespondence) {
        // Input of these views pans.
        auto stack = std::make_shared<Zy::EventHandlerStack>();
        stack->push(std::make_shared<Z3::CameraTranslatingHandler>());
        setOwnEventHandlerStack(stack);
    }
    bindInputStack();
    if (!m_oglViewer)
        return;
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
    m_oglViewer->setViewerRole(role);
    m_oglViewer->setViewerType(getViewerType());
    // Layout and correspondence views are read like drawings, so they are shown in parallel
    // projection, where sizes do not depend on the distance.
    if (role == RoleLayout || role == RoleCorrespondence)
        m_oglViewer->getRoot()->setPerspective(false);
    if (role == RoleCorrespondence)
        m_oglViewer->setCorrespondenceViewFlg(true);
}

namespace {
// Box of everything shown in the view (the root's own box is empty).
Z3::Box3d contentBox(Z3::_3Object &root)
{
    // The caller holds the render lock. With nothing to show the box is invalid, and callers test
    // isValid() before they move a camera to it.
    Z3::PlovaBoundingBoxVisitor box;
    root.traverseVisitor(box, 2);
    return box.getBBox();
}
} // namespace

// Turns the view into a plan: display settings, camera, input mode, redraw. The settings are
// written in a block of their own so that the model lock is given back before the render lock is
// taken.
void CApp3dView::initTopView()
{
    if (!m_oglViewer)
        return;
    // A plan reads as a section: the tomograph display and no perspective.
    if (Z3::_3ModelContext *ctx3 = Z3::_3Models::theContext()) {
        Zy::AllocMain lock(true);
        auto settings = ctx3->getScanPointSettings(m_oglViewer.get());
        settings.tomograph = 1;
        ctx3->setScanPointSettings(m_oglViewer.get(), settings);
    }
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        if (!root)
            return;
        root->setPerspective(false);
        auto cam = root->getCamera();
        if (!cam)
            return;
        // Looks straight down with +y up on the screen, which puts +x to the right as on a map.
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        // In an empty view the camera is turned but stays where it is, as there is no box to fit.
        if (const Z3::Box3d box = contentBox(*root); box.isValid())
            cam->fitToBox(box);
    }
    // The plan's input pans; a view that takes no input modes (the overview
    // map) keeps its own navigation.
    runCommand(u"View3d:Move");
    m_oglViewer->update(true);
}

// Runs a registered command with this view as its target, whichever view is active at the moment.
// An unknown command name or a missing Models instance makes the call do nothing.
void CApp3dView::runCommand(const char16_t *name)
{
    Zy::Command *command = Zy::UIDispatcher::the().getCommand(Zy::String(name));
    Zy::Models *models = Zy::Models::instance();
    if (!command || !models)
        return;
    SmartPtr<Zy::StateContext> state(new Zy::StateContext(models->context().get()));
    state->setViewers(this);
    command->evaluateAndExecute(state.get());
}

void CApp3dView::redraw()
{
    if (m_oglViewer)
        m_oglViewer->update(true);
}

void CApp3dView::resetDrawing(bool reset)
{
    if (reset && m_oglViewer)
        m_oglViewer->requestDrawReset();
}

// Passes on a change of layer visibility and returns 0 in every case. `params` may be null, as in
// the calls from addObject and clearViewObjects; the call then has no effect.
int CApp3dView::updateView(const Zy::ViewUpdateParams *params, bool flag)
{
    (void)flag;
    if (m_oglViewer && params && params->visibleLayersChanged)
        m_oglViewer->setVisibleLayerDirtyFlg();
    return 0;
}

void CApp3dView::updateState(const QPoint &point)
{
    // Worker threads may call this too, but the panes are widgets. The call is repeated on the
    // user-interface thread, where it takes the lower branch.
    if (!Zy::MainThreadIdContainer::isMainThread()) {
        // Held by a counted reference and checked against the list: a view
        // closed meanwhile (or a new one at its address) is never touched.
        SmartPtr<CApp3dView> self(this);
        QPointer<QWidget> window = getWindow();
        queueForUi([self, window, point] {
            if (window && getViewerIndex(self.get()) != -1)
                self->updateState(point);
        }, __LINE__);
        return;
    }
    // The quick view is left out because its texts depend on the cell under the cursor and are
    // written from mouse moves. The overview map writes no texts at all. The counter goes up even
    // when the view turns out not to be the active one.
    const int role = getViewerRole();
    if (role == Role3d || role == RoleLayout || role == RoleCorrespondence) {
        ++m_stateUpdates;
        updateStatusTexts(point);
    }
}

// Runs for each finished frame and once from onFocusIn. Unlike updateState it does not count as a
// state update and needs no thread check, since the frame signal arrives through a queued
// connection.
void CApp3dView::onFrameDrawn()
{
    const int role = getViewerRole();
    if (role != Role3d && role != RoleLayout && role != RoleCorrespondence)
        return;
    // Frames of views in the background leave the focused view's texts.
    bool focused = isActiveViewer();
    // A view can be the active window of the frame without being the active viewer, so both are
    // asked before its camera texts are held back.
    if (!focused)
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            focused = app->getActiveMDIViewer() == this;
    if (focused)
        updateStatusTexts(QPoint(0, 0));
}

// Messages posted from other threads, such as the load progress sent by
// NotifyViewPointLoadHandler, arrive here on the window's thread and merely refresh the status
// texts.
void CApp3dView::onPrivateMessage(int message)
{
    if (message == MsgUpdateState || message == MsgPointsLoaded)
        updateState(QPoint(0, 0));
}

// Takes a new size to the viewer. That needs the render lock, which must not be requested while
// this thread holds the model lock, so such a call, like one from another thread, is queued and
// repeated from the event loop.
void CApp3dView::onSize(int cx, int cy)
{
    bool defer = !Zy::MainThreadIdContainer::isMainThread();
    if (!defer) {
        Zy::AllocMain probe(false);
        // isNested() answers whether this thread already holds the model lock further up the call
        // chain.
        defer = probe.isNested();
    }
    if (defer) {
        // The counted reference keeps the object alive until the queued call has run. The window
        // and list tests inside then decide whether it is still an open view.
        SmartPtr<CApp3dView> self(this);
        QPointer<QWidget> window = getWindow();
        queueForUi([self, window, cx, cy] {
            if (window && getViewerIndex(self.get()) != -1)
                self->onSize(cx, cy);
        }, __LINE__);
        return;
    }
    // A minimised or not yet laid out window reports a zero side. The viewer keeps its last size
    // then.
    if (cx == 0 || cy == 0 || !m_oglViewer)
        return;
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    m_oglViewer->onSize(cx, cy);
}

// Takes the top handler off and returns it, so it lives on as long as the caller wants. The last
// handler of a stack stays: with one or none left the result is null.
std::shared_ptr<Zy::EventHandler> CApp3dView::popInputMode()
{
    auto stack = getEventHandlerStack();
    Zy::AllocMain lock(true);
    if (!stack || stack->size() <= 1)
        return nullptr;
    // The size is read under the model lock, but the pop runs without it, because taking a handler
    // off may run code of that handler.
    Zy::ReleaseAllocMain released(lock);
    return stack->pop();
}

// Removes temporary handlers from the top down and tells whether anything is left above the bottom
// one. With bottom, A, t1, t2, where t1 and t2 are temporary, `all` leaves bottom and A and
// returns true; without `all` only t2 goes.
bool CApp3dView::dropTemporaryInputModes(bool all)
{
    auto stack = getEventHandlerStack();
    if (!stack)
        return false;
    Zy::AllocMain lock(true);
    while (stack->top() && stack->top()->isTemporary()) {
        std::shared_ptr<Zy::EventHandler> popped;
        {
            Zy::ReleaseAllocMain released(lock);
            popped = stack->pop();
            // The handler may die here, so its reference is dropped while the model lock is still
            // given up and its destructor runs outside it.
            popped.reset();
        }
        if (!all)
            break;
    }
    return stack->size() > 1;
}

// Makes this the active view in a fixed order: status panes of its kind, input stack, a handler
// that can serve the view, then the active marks. Handlers are notified after that, so they
// already find this view as the active one.
void CApp3dView::onFocusIn()
{
    // While a layout is being changed the focus jumps between windows. Switching the main window's
    // kind for each of these jumps is left out.
    if (!layoutChanging()) {
        if (auto *frame = m_widget ? qobject_cast<CMainFrame *>(m_widget->window()) : nullptr) {
            const int kind = kindOfRole(getViewerRole());
            if (frame->m_currentViewerKind != kind) {
                frame->switchViewerKind(kind, frame->m_currentViewerKind);
                frame->m_currentViewerKind = kind;
            }
        }
    }
    bindInputStack();
    ensureSupportedInputMode();
    makeActiveViewer();
    makeInputViewer();
    nameInWorkspaceState();
    if (auto stack = getEventHandlerStack())
        stack->notifyActiveViewChanged();
    // Navigation in a quick view works on its one scan (the overview map
    // keeps what its handler was made with).
    if (getViewerRole() != RoleOverviewMap)
        if (auto nav = std::dynamic_pointer_cast<Z3::NavigationHandler>(getTopInputMode()))
            nav->setQuickViewHandler(getViewerRole() == RoleQuickView);
    if (!m_oglViewer)
        return;
    // Counterpart of the lowering in onFocusOut: the focused view draws ahead of the ones in the
    // background.
    m_oglViewer->setRenderThreadPriority(Z3::OglViewer::ThreadPriority::AboveNormal, true);
    // One view at a time loads its points first: the focused one.
    for (Zy::BaseViewer *v : getViewerList(-1, -1)) {
        auto *other = Zy::classCast<Zy::Base3dViewer>(v);
        if (other && other != this && other->getOglViewer())
            other->getOglViewer()->setPreferredPointLoadContext(false);
    }
    m_oglViewer->setPreferredPointLoadContext(true);
    // The panes the kind switch put up empty show this view's camera at once.
    onFrameDrawn();
    // A quick view's scan is the active scan while it has the focus.
    if (getViewerRole() == RoleQuickView)
        if (SmartPtr<Zy::PtSetObject> scan = Zy::castToPtSetObject(SmartPtr<Zy::Object>(getObject())))
            if (auto ctx = currentContext()) {
                // The scan is handed over under the model lock. onFocusOut takes it back when the
                // focus goes to another view.
                Zy::AllocMain lock(ctx.get());
                ctx->setActiveScan(scan.get());
            }
}

// Makes sure the top handler can work with this viewer. A fitting top is kept, else the default
// handler is tried, else a new examining handler. If none of them supports the viewer the stack
// stays as it is. Without a viewer any handler counts as fitting.
void CApp3dView::ensureSupportedInputMode()
{
    auto stack = getEventHandlerStack();
    if (!stack)
        return;
    auto top = stack->top();
    if (top && (!m_oglViewer || top->isViewerSupported(*m_oglViewer)))
        return;
    // A stack without a handler for this view gets the default handler, or
    // else an examining one, so the view can always be navigated.
    auto serves = [this](const std::shared_ptr<Zy::EventHandler> &h) {
        return h && (!m_oglViewer || h->isViewerSupported(*m_oglViewer));
    };
    if (auto def = getDefaultHandler(); serves(def)) {
        if (def != top) {
            // The unsuitable top goes first, so handlers do not pile up with every focus change.
            // popInputMode does not take the last handler, so on a stack of one the new handler
            // comes to lie above it.
            popInputMode();
            pushInputMode(def);
        }
        return;
    }
    auto examine = std::make_shared<Z3::CameraExaminingHandler>();
    if (!serves(examine))
        return;
    popInputMode();
    pushInputMode(examine);
}

// The handler on top when the focus leaves becomes the one ensureSupportedInputMode tries first
// when the view gets the focus back and finds a top that does not fit.
void CApp3dView::keepTopAsDefaultHandler()
{
    // setDefaultHandler clears the mark of the handler it replaces.
    if (auto top = getTopInputMode())
        setDefaultHandler(top);
}

// Puts the view into the background. `toOtherView` is false for menus and window switches, which
// lower the render priority but leave a quick view's scan active.
void CApp3dView::onFocusOut(bool toOtherView)
{
    auto stack = getEventHandlerStack();
    // A handler that takes the focus change itself (a drag that must end in
    // this view) leaves everything as it is.
    if (auto top = stack ? stack->top() : nullptr; top && top->OnKillFocus(QApplication::focusWidget()))
        return;
    if (stack && stack->top()) {
        // Temporary modes go first. Otherwise a pan held for a moment could be stored as the
        // view's default handler.
        dropTemporaryInputModes(true);
        keepTopAsDefaultHandler();
    }
    if (!m_oglViewer)
        return;
    m_oglViewer->setRenderThreadPriority(Z3::OglViewer::ThreadPriority::BelowNormal, false);
    if (toOtherView && getViewerRole() == RoleQuickView)
        if (auto ctx = currentContext()) {
            Zy::AllocMain lock(ctx.get());
            // Cleared only while it is still this view's scan, since another quick view may
            // already have named its own.
            if (getObject() && ctx->getActiveScan() == getObject())
                ctx->setActiveScan(nullptr);
        }
}

// Adds the camera to the parameters of the base class. Camera values are copied out under the
// render lock and written into the attributes under the model lock, one after the other. Without a
// viewer position and direction are stored as zero vectors.
SmartPtr<Zy::BaseViewParam> CApp3dView::getBaseViewParam()
{
    SmartPtr<Zy::BaseViewParam> param = Base3dViewer::getBaseViewParam();
    Zy::Vec3r pos(0, 0, 0), dir(0, 0, 0);
    // Stays negative when the camera is not a perspective one; the field-of-view attribute then
    // keeps what the base class gave it.
    double fov = -1;
    if (m_oglViewer) {
        // Render lock first, never inside the model lock.
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (cam) {
            // The graph works relative to the root's parent translation, so it is added for
            // storage and subtracted again in setBaseViewParam. With a translation of (1000, 0, 0)
            // and a camera at (5, 0, 0) the stored x is 1005.
            const Z3::Vec3d p = cam->getCamPos() + root->getParentTranslation();
            Z3::Vec3d d = cam->extractCamDir();
            if (d.norm() > 0)
                d.normalize();
            pos = Zy::Vec3r(p.x(), p.y(), p.z());
            dir = Zy::Vec3r(d.x(), d.y(), d.z());
            if (auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get()))
                fov = persp->getHorizontalFov();
        }
    }
    Zy::AllocMain lock(true);
    if (auto *a = param->attr<Zy::Vec3Attr>(Zy::BaseViewParam::AttrPosition))
        a->setValue(pos);
    if (fov >= 0)
        if (auto *a = param->attr<Zy::DoubleAttr>(Zy::BaseViewParam::AttrFieldOfView))
            a->setValue(fov);
    if (auto *a = param->attr<Zy::Vec3Attr>(Zy::BaseViewParam::AttrDirection))
        a->setValue(dir);
    return param;
}

// The reverse of getBaseViewParam: the values are read under the model lock, which is released
// before the render lock is taken to move the camera. The base class result is returned whether or
// not there is a camera to set.
int CApp3dView::setBaseViewParam(Zy::BaseViewParam *param)
{
    const int result = Base3dViewer::setBaseViewParam(param);
    if (!param || !m_oglViewer)
        return result;
    Zy::Vec3r pos, dir;
    double fov = 0;
    {
        Zy::AllocMain lock(true);
        pos = param->position();
        dir = param->direction();
        fov = param->fieldOfView();
    }
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!cam)
            return result;
        Z3::Vec3d d(dir.x, dir.y, dir.z);
        // A zero vector, as stored by a view without a viewer, cannot be normalised; +x is taken
        // instead. In the same way a field of view of 0 means that none was given and leaves the
        // camera's own.
        if (d.norm() == 0)
            d = Z3::Vec3d(1, 0, 0);
        d.normalize();
        cam->setCamPos(Z3::Vec3d(pos.x, pos.y, pos.z) - root->getParentTranslation());
        cam->setCamDir(d, Z3::Vec3d(0, 0, 1));
        if (fov != 0)
            if (auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get()))
                persp->setHorizontalFov(fov);
    }
    m_oglViewer->update(true);
    return result;
}

// Takes the view down from the outside in: observers and point requests, active mark, handlers,
// viewer, and the base window last. Members are nulled on the way, so the later call from the
// destructor finds nothing to stop twice.
void CApp3dView::destroyWindow()
{
    setCreated(false);
    stopDisplayObservers();
    logLine("CApp3dView OnDestroy: Destroying 3d view", __LINE__);
    // Handlers bound to this view hear that it is no longer the active one.
    if (releaseActiveViewer())
        if (auto stack = getEventHandlerStack())
            stack->notifyActiveViewChanged();
    if (auto def = getDefaultHandler())
        setDefaultHandler(nullptr);
    // The widget lets go of the stack before the view does, so no input can reach handlers that
    // are on their way out.
    if (m_widget)
        m_widget->setHandlerStack(nullptr);
    setOwnEventHandlerStack(nullptr);
    if (m_oglViewer) {
        // The frame being drawn is not waited for: the viewer lets its
        // render thread end on its own (a closing view or workspace would
        // otherwise hold the user-interface thread for as long as software
        // OpenGL takes to finish the frame, seconds on a busy machine).
        Zy::ReleaseAllocMain released;
        logLine("CApp3dView OnDestroy: Releasing ogl viewer", __LINE__);
        m_oglViewer->abortRender();
        // The window, deleted right after this, holds it too.
        const long own = 1 + (m_widget && m_widget->sharedViewer() == m_oglViewer ? 1 : 0);
        if (m_oglViewer.use_count() > own) {
            // Others still hold the viewer (observers, a tool's dialog): its
            // thread is ended here all the same, waiting for the frame.
            // With the model locks given up this only throws for a caller
            // that holds the viewer's own render lock: a fault to surface.
            m_oglViewer->waitForRenderSleep(true);
            m_oglViewer->shutdown();
        }
        m_oglViewer->setWindow(nullptr);
        m_oglViewer.reset();
        logLine("CApp3dView OnDestroy: ogl viewer closed", __LINE__);
    }
    Base3dViewer::destroyWindow();
    logLine("CApp3dView OnDestroy: 3d view destroyed", __LINE__);
}

bool CApp3dView::onCommand(int id)
{
    return OnCmdMsg(id, Zy::EventHandler::CmdExecute, nullptr);
}

// Print commands are answered here and count as handled for every code, so a mere query gets true
// without printing. Everything else goes to the top input handler, and without one the answer is
// false.
bool CApp3dView::OnCmdMsg(int id, int code, void *extra)
{
    switch (id) {
    case IdFilePrint:
    case IdFilePrintDirect:
        if (code == Zy::EventHandler::CmdExecute)
            OnFilePrint(id == IdFilePrintDirect);
        return true;
    case IdFilePrintPreview:
        if (code == Zy::EventHandler::CmdExecute)
            OnFilePrintPreview();
        return true;
    default:
        break;
    }
    auto top = getTopInputMode();
    return top && top->OnCmdMsg(id, code, extra);
}

bool CApp3dView::OnFilePrint(bool direct, QPrinter *printer)
{
    return Zy::CPrintAdapterView::print(this, getWindow(), printer, direct);
}

bool CApp3dView::OnFilePrintPreview()
{
    return Zy::CPrintAdapterView::printPreview(this, getWindow());
}

bool CApp3dView::preparePrinting(Zy::PrintInfo &info)
{
    // A 3-D view prints as a single picture, so there is exactly one page whatever the view shows.
    info.maxPage = 1;
    return true;
}

// Finds the size at which the view is drawn for printing: the largest one in the printable area
// with the view's own proportions. With a large enough MaxPrintSide, a client of 1000 x 500 on
// 2000 x 3000 gives 2000 x 1000, and a client of 500 x 1000 on 3000 x 2000 gives 1000 x 2000. The
// preview draws at window size.
QSize CApp3dView::printTargetSize(const QSize &client, const QSize &printable, bool preview)
{
    if (preview)
        return client;
    // Aspect of the view; a view without width or height has none to keep.
    if (client.width() <= 0 || client.height() <= 0 || printable.width() <= 0 || printable.height() <= 0)
        return client;
    const double a = double(client.height()) / client.width();
    int w, h;
    if (printable.height() > printable.width() * a) {
        // The limit is applied to the leading side before the other is derived from it, so a
        // capped picture keeps its proportions.
        w = std::min(printable.width(), MaxPrintSide);
        h = int(Zy::roundHalfAway(w * a));
    } else {
        h = std::min(printable.height(), MaxPrintSide);
        w = int(Zy::roundHalfAway(h / a));
    }
    // A very narrow view may round to 0 on its short side; at least one pixel is kept so that
    // there is something to draw into.
    return QSize(std::max(w, 1), std::max(h, 1));
}

// Text of the progress bar during printing. 1234567 points become 1235K and then 1M, so the
// fallback format gives "Pts:   1M"; 500 points give "Pts: 500" followed by a blank.
QString CApp3dView::printPointsText(uint64_t drawn)
{
    // The status text's count, with a blank where no suffix stands.
    double n = double(drawn);
    QString suffix;
    abbreviateCount(n, suffix);
    if (suffix.isEmpty())
        suffix = QStringLiteral(" ");
    return QString::asprintf(loadText(6541, "Pts: %3d%s").toUtf8().constData(), int(n), suffix.toUtf8().constData());
}

// Fits the picture into the page, then shrinks it around the centre to leave a text line above and
// below. Page 1000 x 1000, image 500 x 250, text height 50: the fit is 1000 x 500, the factor (500
// - 100) / 500 = 0.8, so the image becomes 800 x 400 at (100, 300) and the header starts at 250.
CApp3dView::PrintLayout CApp3dView::printPageLayout(const QSize &printable, const QSize &image, int textHeight)
{
    PrintLayout out;
    const int hr = printable.width(), vr = printable.height();
    const int bw = image.width(), bh = image.height();
    // Nothing to fit: an empty page rather than a division by zero.
    if (bw <= 0 || bh <= 0 || hr <= 0 || vr <= 0)
        return out;
    double w, h;
    if (double(hr) / bw >= double(vr) / bh) {
        h = vr;
        w = std::ceil(double(bw) * vr / bh);
    } else {
        w = hr;
        h = std::ceil(double(bh) * hr / bw);
    }
    // When the fitted picture is not higher than the two text lines the factor is 0 and the layout
    // comes back empty, which print() takes as nothing to draw.
    const double c = h > 2.0 * textHeight ? (h - 2.0 * textHeight) / h : 0.0;
    const int iw = int(Zy::roundHalfAway(w * c)), ih = int(Zy::roundHalfAway(h * c));
    if (iw <= 0 || ih <= 0)
        return out;
    out.image = QRect((hr - iw) / 2, (vr - ih) / 2, iw, ih);
    out.headerY = int((vr - h) / 2);
    return out;
}

// Joins the workspace name and the title of the frame window as "name : title". Without a frame
// the name stands alone, and without a workspace the text starts with the separator.
QString CApp3dView::printHeaderText() const
{
    QString text;
    if (SmartPtr<Zy::ModelContext> ctx = currentContext()) {
        Zy::AllocMain lock(true, ctx.get());
        text = ctx->getName().toQString();
    }
    if (QWidget *w = getWindow())
        if (Zy::BaseFrame *frame = Zy::BaseFrame::getFrameOf(w))
            if (QWidget *fw = dynamic_cast<QWidget *>(frame))
                text += QStringLiteral(" : ") + fw->windowTitle();
    return text;
}

// One line with view angles, width and camera position for the foot of the printed page. It is
// empty without a camera. The whole line is built under one read lock, so all numbers belong to
// the same camera state.
QString CApp3dView::printViewLine() const
{
    if (!m_oglViewer)
        return QString();
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    auto root = m_oglViewer->getRoot();
    auto cam = root ? root->getCamera() : nullptr;
    if (!cam)
        return QString();
    constexpr double degree = 0.017453292519943295;
    const Zy::AngleConverterOnUsage angles(1);
    const Zy::LengthConverterOnUsage lengths(1);
    const QString au = angles.getUnitAbbrev(false).toQString();
    auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get());
    // A perspective camera has an opening angle as its width, a parallel one a length, so the unit
    // changes with the projection.
    const QString width = persp ? angles.format(persp->getHorizontalFov(), 2).toQString() + au
                                : lengths.format(cam->getWidth(1.0), 2).toQString()
                                      + lengths.getUnitAbbrev(false).toQString();
    const Z3::Vec3d p = cam->getCamPos() + root->getParentTranslation();
    auto r = [](double v) { return Zy::roundHalfAway(v * 100.0) * 0.01; };
    return QStringLiteral("View: ") + angles.format(cam->getRotZVal() * degree, 2).toQString() + au + u' '
           + angles.format((-cam->getRotXVal() - 90.0) * degree, 2).toQString() + au + u' ' + QStringLiteral("w: ")
           + width + u' ' + QString::asprintf("Pos: %6.2f %6.2f %6.2f", r(p.x()), r(p.y()), r(p.z()));
}

// Renders the picture for the page in advance: the running frame is stopped, the viewer switches
// to an off-screen image of the target size, and a local event loop runs until a complete frame is
// there. print() then merely draws the stored image, and endPrinting restores the viewer.
void CApp3dView::beginPrinting(QPainter *dc, Zy::PrintInfo &info)
{
    (void)dc;
    m_printImage = QImage();
    if (!m_oglViewer)
        return;
    QWidget *w = getWindow();
    const QSize client = w ? w->size() : QSize(m_oglViewer->getViewSizeX(), m_oglViewer->getViewSizeY());
    const QSize target = printTargetSize(client, info.drawRect.size(), info.preview);
    // The size must not change under a frame that is being drawn, so the render thread is brought
    // to rest before the switch. The old mode and size are read after that and before they are
    // overwritten.
    m_oglViewer->abortRender();
    try {
        m_oglViewer->waitForRenderSleep(true);
    } catch (const Z3::RenderLockError &) {
    }
    m_printWasOffscreen = m_oglViewer->isOffscreenRendering();
    m_printOldSize = QSize(m_oglViewer->getViewSizeX(), m_oglViewer->getViewSizeY());
    if (!target.isEmpty())
        m_oglViewer->enableOffscreenRendering(target.width(), target.height());
    // Drawn at the printer's resolution; the user may stop early and gets
    // what was drawn by then.
    const uint64_t before = m_oglViewer->frameCount();
    Zy::ProgressBar bar(Zy::String(loadText(6514, "Preparing printing...")), w, 0, 100, true);
    m_oglViewer->update(true);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_oglViewer.get(), &Z3::OglViewer::frameReady, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    tick.start();
    QElapsedTimer limit;
    limit.start();
    // Three things end the wait early: the user skips, the render thread stops, or two minutes
    // pass. The last finished frame is printed in each case.
    while (!bar.isOperationSkipped() && m_oglViewer->isRenderThreadRunning() && limit.elapsed() < 120000) {
        if (m_oglViewer->frameCount() > before && m_oglViewer->lastFrameStats().complete)
            break;
        // Returns on the next frame or after 10 ms at the latest, so the bar keeps moving and a
        // skip is noticed even while a long frame is being drawn.
        loop.exec();
        const Z3::Draw3dInfo drawn = m_oglViewer->getDraw3dInfo();
        Zy::ProgressBar::EatMessages eat;
        bar.setText(Zy::String(printPointsText(drawn.points)));
        // The progress runs from 0 to 1 and the bar from 0 to 100: 0.42 becomes 42. The clamp
        // keeps values slightly outside the range off the bar.
        bar.progress(std::clamp(drawn.progress, 0.0, 1.0) * 100.0);
    }
    try {
        m_oglViewer->waitForRenderSleep(true);
    } catch (const Z3::RenderLockError &) {
    }
    // Sized from the grab itself, never from the window.
    m_printImage = m_oglViewer->lastFrame();
}

// Undoes the switch of beginPrinting. A view that was on screen goes back to its window, one that
// was off-screen before gets its former size again, and both are redrawn.
void CApp3dView::endPrinting(QPainter *dc, Zy::PrintInfo &info)
{
    (void)dc;
    (void)info;
    m_printImage = QImage();
    if (!m_oglViewer)
        return;
    if (!m_printWasOffscreen && m_oglViewer->isOffscreenRendering())
        m_oglViewer->disableOffscreenRendering();
    else if (m_printWasOffscreen && !m_printOldSize.isEmpty())
        m_oglViewer->enableOffscreenRendering(m_printOldSize.width(), m_printOldSize.height());
    m_oglViewer->update(true);
}

// Draws the prepared image with a header line above and the view line below. The page counts as
// printed even when there is nothing to draw, since the flag is set before the tests.
void CApp3dView::print(QPainter *dc, Zy::PrintInfo &info)
{
    // A print request from outside ends the program once its page is out.
    appServices().setPagePrinted(true);
    if (!dc || m_printImage.isNull() || info.drawRect.isEmpty())
        return;
    const QString header = printHeaderText();
    const QString viewLine = printViewLine();
    // Measured for the painter's device, so the text height is in the printer's pixels like
    // drawRect. Screen metrics would leave far too little room on a high-resolution printer.
    const QFontMetrics fm(dc->font(), dc->device());
    const PrintLayout layout = printPageLayout(info.drawRect.size(), m_printImage.size(), fm.height());
    if (layout.image.isEmpty())
        return;
    const QPoint origin = info.drawRect.topLeft();
    dc->save();
    dc->drawImage(layout.image.translated(origin), m_printImage);
    dc->setBackgroundMode(Qt::TransparentMode);
    dc->setPen(Qt::black);
    // drawText takes the baseline, so the ascent is added to the top of the text line.
    dc->drawText(origin + QPoint(layout.image.left(), layout.headerY + fm.ascent()), header);
    // Right-aligned with the picture. QRect::right() and bottom() name the last pixel inside,
    // hence the + 1: an image at (100, 300) of 800 x 400 ends at 900 and 700, so a text 300 wide
    // starts at 600.
    dc->drawText(origin + QPoint(layout.image.right() + 1 - fm.horizontalAdvance(viewLine),
                                 layout.image.bottom() + 1 + fm.ascent()),
                 viewLine);
    dc->restore();
}

void CApp3dView::endPrintPreview(QPainter *, Zy::PrintInfo &, QPoint, QWidget *) {}

void CApp3dView::prepareDC(QPainter *, Zy::PrintInfo &) {}

// Moves the keyboard focus here when the cursor enters from a neighbouring view in the same child
// frame. If the focus is in a dialog, a tree or another frame it stays there, so typing is not cut
// off by a mouse move.
bool CApp3dView::takeFocusOnMouseMove()
{
    QWidget *w = getWindow();
    QWidget *focused = QApplication::focusWidget();
    if (!w || !focused || focused == w)
        return false;
    auto *frame = dynamic_cast<CChildFrame *>(Zy::BaseFrame::getFrameOf(w));
    if (!frame || !frame->isViewerWindow(focused))
        return false;
    w->setFocus(Qt::MouseFocusReason);
    return true;
}

// Makes a view below `parent` and returns 0, or -1 when it has no parent or its window cannot be
// made. The role is set after creation, because applyViewerRole works on the finished viewer, and
// the object comes last.
int createApp3dView(QWidget *parent, Zy::Object *object, int role, SmartPtr<CApp3dView> *out)
{
    SmartPtr<CApp3dView> view(new CApp3dView(role == Zy::BaseWindowDef::RoleOverviewMap
                                                 ? Zy::BaseWindowDef::TypeOverviewMap
                                                 : Zy::BaseWindowDef::Type3d));
    // Handed out before the window is made, so a caller also gets the view when the result is -1
    // and can ask it for its init code.
    if (out)
        *out = view;
    if (!parent)
        return -1;
    bool created;
    {
        // Creation runs the viewer's start-up: never inside the model lock.
        Zy::ReleaseAllocMain released;
        created = view->create(parent->rect(), parent, 0);
    }
    if (!created)
        return -1;
    view->setViewerRole(role);
    view->applyViewerRole();
    if (object)
        view->setObject(object);
    view->getWindow()->setVisible(!view->isOffscreen());
    return 0;
}

// ---- display objects

// Closes the view when its reference object goes away.
// Places the view's root anew when an object above the frame it shows
// moves; the work is queued to the user-interface thread and done only
// while the view is up.
class NotifyViewPlacement : public Zy::Observer {
public:
    // The view is kept as a plain pointer and the window as a guarded one. The queued work tests
    // both the window and the viewer list before it uses the pointer.
    explicit NotifyViewPlacement(CApp3dView *view) : m_view(view), m_window(view->getWindow()) {}
    // Observing ends in this destructor, while the object is still a complete NotifyViewPlacement;
    // leaving it to the base class would let a late notice meet a half-destroyed observer.
    ~NotifyViewPlacement() override { stopObserving(); }
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        // Of all the changes that arrive, only a notice attribute whose text carries the
        // TrafoChanged token matters. Every change is still passed to the base class afterwards.
        auto *s = dynamic_cast<Zy::StringAttr *>(changed);
        if (s && s->getNumber() == Zy::Object::AttrNotice &&
            Zy::AttrStrings::token(s->getValue()) == Zy::AttrStrings::TrafoChanged) {
            queueForUi([view = m_view, window = m_window] {
                if (window && Zy::BaseViewer::getViewerIndex(view) != -1)
                    view->followPlacement();
            }, __LINE__);
        }
        return Observer::changedNotify(changed, source);
    }

private:
    CApp3dView *m_view;
    QPointer<QWidget> m_window;
};

// Listens on the action attribute of the view's reference object and closes the view on the
// EndOfObject token. The callback holds the view by plain pointer, so detach() has to be called
// before the view goes.
class NotifyView3d : public Zy::ViewCloseObserver {
public:
    explicit NotifyView3d(CApp3dView *view)
        : ViewCloseObserver(view->m_refObject ? view->m_refObject->actionAttr() : nullptr,
                            Zy::AttrStrings::EndOfObject, [view] { view->closeForEmptyObject(); }, kSource)
    {
    }
};

// Refreshes the view's status while the workspace's points load; follows
// the current workspace's point loader.
class NotifyViewPointLoadHandler : public Zy::Observer {
public:
    // Observes two things: the Models notice, which tells of a workspace change, and the progress
    // of the current workspace's loader. The first makes it possible to move the second to the new
    // loader.
    explicit NotifyViewPointLoadHandler(CApp3dView *view) : m_view(view)
    {
        if (Zy::Models *models = Zy::Models::instance())
            if (auto *a = models->attr<Zy::StringAttr>(Zy::Models::AttrNotice))
                a->addObserver(this, 20);
        attachToLoadHandler();
    }
    ~NotifyViewPointLoadHandler() override
    {
        stopObserving();
        detachFromLoadHandler();
    }
    // Cuts the link to the view under the mutex. A notice that is being handled on another thread
    // finishes first, and later ones find null and post nothing.
    void detach()
    {
        std::lock_guard g(m_mutex);
        m_view = nullptr;
    }
    void attachToLoadHandler()
    {
        // The old loader is left before the new one is looked up, so progress of two workspaces is
        // not reported at the same time. Without a current workspace the observer stays detached.
        detachFromLoadHandler();
        SmartPtr<Zy::ModelContext> ctx = currentContext();
        Zy::PointLoadHandler *handler = ctx ? ctx->getPointLoadHandler() : nullptr;
        if (!handler)
            return;
        Zy::AllocMain lock(ctx.get());
        std::lock_guard g(m_mutex);
        m_handler = handler;
        if (auto *a = handler->getAttribute(Zy::PointLoadHandler::AttrProgress))
            a->addObserver(this, 20);
    }
    void detachFromLoadHandler()
    {
        SmartPtr<Zy::PointLoadHandler> h;
        {
            std::lock_guard g(m_mutex);
            // The pointer is taken out under the mutex, but the observer is removed after the
            // mutex is free, so a notice that waits for the mutex cannot hold up the removal.
            h = std::exchange(m_handler, nullptr);
        }
        if (h)
            if (auto *a = h->getAttribute(Zy::PointLoadHandler::AttrProgress))
                a->rmObserver(this);
    }
    int changedNotify(Zy::Observer *changed, Zy::Observer *) override
    {
        auto *attr = dynamic_cast<Zy::Attribute *>(changed);
        if (!attr)
            return NoContainer;
        if (Zy::classCast<Zy::PointLoadHandler>(attr->getLocation())) {
            // The mutex covers the test and the post together; otherwise detach() could slip in
            // between and the view might be gone. The work itself is left to the window's thread
            // through the posted message.
            std::lock_guard g(m_mutex);
            if (m_view)
                m_view->postMessage(CApp3dView::MsgPointsLoaded, 5, 6);
            return NoContainer;
        }
        if (auto *s = dynamic_cast<Zy::StringAttr *>(attr)) {
            const int token = Zy::AttrStrings::token(s->getValue());
            if (token == Zy::AttrStrings::ContextChanged || token == Zy::AttrStrings::ContextRemoved) {
                attachToLoadHandler();
                return Done;
            }
        }
        return NoContainer;
    }

private:
    std::mutex m_mutex;
    CApp3dView *m_view;
    SmartPtr<Zy::PointLoadHandler> m_handler;
};

// Ends everything that could still call into the view: model watch, placement, close and load
// observers, and its outstanding point requests. Each pointer is cleared after use, so the method
// may be called repeatedly, as destroyWindow and the destructor do.
void CApp3dView::stopDisplayObservers()
{
    m_modelWatch.reset();
    if (m_placementObserver) {
        m_placementObserver->stopObserving();
        m_placementObserver = nullptr;
    }
    if (m_closeOnEmptyObserver) {
        m_closeOnEmptyObserver->detach();
        m_closeOnEmptyObserver = nullptr;
    }
    if (m_pointLoadObserver) {
        m_pointLoadObserver->detach();
        m_pointLoadObserver = nullptr;
    }
    if (m_pointLoader) {
        m_pointLoader->cancel(this);
        m_pointLoader = nullptr;
    }
}

void CApp3dView::closeForEmptyObject()
{
    Zy::ViewCloseObserver::closeViewer(*this);
}

// Arms the close watch on the current reference object, replacing an earlier one. addObject and
// showScanInQuickView drop the watch, so it has to be set after the view has been filled. Passing
// false changes nothing.
void CApp3dView::setCloseOnEmpty(bool on)
{
    if (!on)
        return;
    Zy::AllocMain lock(true);
    if (m_closeOnEmptyObserver)
        m_closeOnEmptyObserver->detach();
    m_closeOnEmptyObserver = nullptr;
    if (m_oglViewer && m_refObject)
        m_closeOnEmptyObserver = new NotifyView3d(this);
}

Zy::Object *CApp3dView::getObject() const
{
    Zy::AllocMain lock(true);
    // The object a factory gave the view stays its answer (commands, the
    // overview and the quick view's active scan rely on it); otherwise the
    // frame its display objects are shown in.
    if (Zy::Object *set = Base3dViewer::getObject())
        return set;
    return m_refObject.get();
}

// Takes no lock itself; the caller must hold one that fits what it does with the node. The result
// is null for an object without a node in this view.
std::shared_ptr<Z3::_3Object> CApp3dView::lookupDisplayObject(const Zy::Object *object)
{
    if (!m_oglViewer || !object)
        return {};
    auto root = m_oglViewer->getRoot();
    return root ? root->lookupMatchToObject(object) : nullptr;
}

// True only for an object that has a node which is switched off. An object the view does not have
// at all is not hidden.
bool CApp3dView::isHiddenInView(const Zy::Object *object)
{
    if (!m_oglViewer || !object)
        return false;
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    auto node = lookupDisplayObject(object);
    return node && !node->isVisible();
}

// The existence of a node is enough, so an object on a hidden layer counts as shown here too.
// isHiddenInView tells the two cases apart.
bool CApp3dView::isShownInView(const Zy::Object *object)
{
    Zy::AllocMain lock(true);
    return bool(lookupDisplayObject(object));
}

// Moves the camera to the view point stored with the object's node. The model lock is held just
// for the lookup, and the status texts are refreshed after the render lock is free, because they
// take it again for reading.
bool CApp3dView::activateViewPointOf(const Zy::Object *object)
{
    if (!m_oglViewer)
        return false;
    bool done = false;
    {
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        std::shared_ptr<Z3::_3Object> node;
        {
            Zy::AllocMain lock(true);
            node = lookupDisplayObject(object);
        }
        auto root = m_oglViewer->getRoot();
        if (!node || !root)
            return false;
        done = root->activateViewPoint(*node, getViewerRole());
    }
    updateState(QPoint(0, 0));
    return done;
}

// Brings node visibility in line with the layers in two passes: nodes hidden earlier whose layer
// is back are shown, then visible nodes on hidden layers are switched off and remembered.
// m_layerHidden records what this view hid for a layer, so a node hidden for some other reason is
// not turned on.
void CApp3dView::updateDisplayGraph(Zy::VisibilityManager *vm)
{
    if (!m_oglViewer)
        return;
    {
        // Render lock first, the model lock inside it.
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        SmartPtr<Zy::ModelContext> ctx = currentContext();
        Zy::AllocMain lock(true, ctx.get());
        // Only objects still in the workspace are asked for their layer.
        const std::unordered_set<const void *> live = liveObjects(ctx ? ctx->getRoot() : nullptr);
        auto shown = [&](const Z3::_3Object &node) {
            const void *obj = node.getCorrespondingZYObject();
            return !vm || !live.count(obj) || vm->isObjectLayerVisible(static_cast<const Zy::Object *>(obj));
        };
        // Returning false keeps an entry whose layer is still hidden. An entry whose node has died
        // or is shown again is removed.
        std::erase_if(m_layerHidden, [&](const std::weak_ptr<Z3::_3Object> &w) {
            auto node = w.lock();
            if (node && !shown(*node))
                return false;
            if (node)
                node->setVisible(true);
            return true;
        });
        std::vector<std::shared_ptr<Z3::_3Object>> todo{m_oglViewer->getRoot()};
        while (!todo.empty()) {
            std::shared_ptr<Z3::_3Object> node = std::move(todo.back());
            todo.pop_back();
            if (!node)
                continue;
            for (const auto &c : node->children())
                todo.push_back(c);
            // A node that is already invisible is skipped and not recorded; otherwise the next
            // layer change would show something that was switched off by other means.
            if (node->getCorrespondingZYObject() && node->isVisible() && !shown(*node)) {
                node->setVisible(false);
                m_layerHidden.push_back(node);
            }
        }
        m_oglViewer->getRoot()->touch();
    }
    m_oglViewer->setVisibleLayerDirtyFlg();
    m_oglViewer->update(true);
}

bool CApp3dView::isLoadingPoints() const
{
    return m_pointLoader && m_pointLoader->isBusy(this);
}

// Once taken, the loader stays the same until stopDisplayObservers, so cancel() and isBusy() ask
// the loader that really has the requests, even when another workspace has become current.
Zy::PointLoadHandler *CApp3dView::pointLoader()
{
    // The workspace's loader, kept while the view has requests with it.
    if (!m_pointLoader)
        if (SmartPtr<Zy::ModelContext> ctx = currentContext())
            m_pointLoader = ctx->getPointLoadHandler();
    return m_pointLoader.get();
}

void CApp3dView::requestPoints(
    const std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> &sets, bool visible)
{
    // The call of pointLoader() also fills m_pointLoader, which is dereferenced below.
    if (sets.empty() || !m_oglViewer || !pointLoader())
        return;
    std::weak_ptr<Z3::OglViewer> viewer = m_oglViewer;
    QPointer<QWidget> window = getWindow();
    for (const auto &[scan, node] : sets) {
        std::weak_ptr<Z3::_3PointSet> weakNode = node;
        // The delivery touches only what it holds weakly: a view closed
        // meanwhile (its viewer gone) takes nothing.
        Z3::requestScanCloud(*m_pointLoader, this, visible, scan,
                             [view = this, viewer, window, weakNode](std::shared_ptr<const Z3::PointCloud> cloud) {
                                 auto v = viewer.lock();
                                 auto n = weakNode.lock();
                                 if (!v || !n)
                                     return;
                                 {
                                     Z3::AllocPlova lock(v.get(), Z3::AllocPlova::WriteContext);
                                     // The write lock covers just the exchange of the cloud. The
                                     // redraw is asked for after it is released.
                                     n->setCloud(std::move(cloud));
                                 }
                                 v->update(false);
                                 onPointsDelivered(view, window);
                             });
    }
}

// Frames the view while points are still coming in. The view is passed as a plain pointer and not
// dereferenced before the queued tests have found it alive. Once m_framePending is cleared later
// deliveries leave the camera alone.
void CApp3dView::onPointsDelivered(CApp3dView *view, const QPointer<QWidget> &window)
{
    // Loader thread: the view itself is touched only on the user-interface
    // thread, and only while its window is up and it is in the viewer list.
    queueForUi([view, window] {
        if (!window || getViewerIndex(view) == -1 || !view->m_framePending)
            return;
        // Framed again with every scan that arrives, until the last one is in.
        if (!view->isLoadingPoints())
            view->m_framePending = false;
        view->frameContent();
    }, __LINE__);
}

// Moves the camera to the box of everything shown and records that as a view point. An empty box
// leaves both untouched.
void CApp3dView::frameContent()
{
    if (!m_oglViewer)
        return;
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!cam)
            return;
        const Z3::Box3d box = contentBox(*root);
        if (!box.isValid())
            return;
        cam->fitToBox(box);
        // One "Plova" view point, kept at the latest framing while it is
        // the last one.
        const QString plova = loadText(6533, "Plova");
        const size_t n = root->getNumViewPoints();
        // Replaces its own earlier entry: [Origin, Plova] keeps two entries after another framing.
        // If something was added behind it, as in [Origin, Plova, X], the new one is appended.
        // m_framedOnce protects an entry of the same name that was not made here.
        if (n > 0 && root->getViewPoint(n - 1).name == plova && m_framedOnce)
            root->rmViewPoint(n - 1);
        root->addViewPoint(plova, cam.get());
        m_framedOnce = true;
    }
    m_oglViewer->update(true);
    updateState(QPoint(0, 0));
}

// Places the root at the frame's pose in the world. The matrix has its translation in elements 12
// to 14. It is split off in double because single precision is too coarse for large coordinates:
// near 4,500,000 the step between two float values is 0.5. The caller holds the render and model
// locks.
void CApp3dView::placeRoot()
{
    auto root = m_oglViewer ? m_oglViewer->getRoot() : nullptr;
    if (!root || !m_refObject)
        return;
    Zy::GatherTrafoOut gather;
    m_refObject->parentVisitor(gather);
    Zy::Mat4d<double> global = gather.getTrafo();
    // The translation stays in double; the float graph gets the rest.
    root->setParentTranslation(Z3::Vec3d(global.m[12], global.m[13], global.m[14]));
    // Taken out of the matrix because it was handed over separately; left in, it would be applied
    // twice.
    global.m[12] = global.m[13] = global.m[14] = 0;
    global.m[15] = 1;
    root->setTrafoOut(Z3::Mat4d(Z3::toGraphMatrix(global).cast<float>().cast<double>()));
}

void CApp3dView::followPlacement()
{
    if (!m_oglViewer)
        return;
    {
        // Render lock first, the model lock inside it.
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        Zy::AllocMain lock(true, currentContext().get());
        placeRoot();
    }
    m_oglViewer->update(true);
}

// Adds nodes for an object and its children to the graph, asks for the scans' points and sets up
// name, view points and camera. It may be called again for further objects; the first call fixes
// the frame that later ones are placed in. The model lock is held throughout except in the blocks
// that give it up explicitly.
void CApp3dView::addObject(const SmartPtr<Zy::Object> &objectIn)
{
    SmartPtr<Zy::Object> object = objectIn;
    // A point reference shows the points of its selection where its scan
    // lies; without a selection of a loaded scan nothing is added.
    SmartPtr<Zy::PtReference> reference(Zy::classCast<Zy::PtReference>(object.get()));
    std::shared_ptr<const Z3::PointCloud> referenceCloud;
    if (reference) {
        // Built before the model lock is taken below, since reading the points of a large
        // selection should not block the model.
        referenceCloud = pointReferenceCloud(*reference);
        if (!referenceCloud)
            return;
    }
    SmartPtr<Zy::ModelContext> ctx = currentContext();
    Zy::AllocMain lock(true, ctx.get());
    if (reference) {
        // From here on the scan stands in for the reference: name, frame and parent nodes are
        // those of the scan, while the points shown come from the reference's cloud.
        object = reference->getScanObject();
        if (!object)
            return;
    }
    logLine("CApp3dView addObject: adding objects to 3d view", __LINE__);
    // The old watch belongs to what was shown before. A caller that wants the view to close with
    // its content calls setCloseOnEmpty again.
    if (m_closeOnEmptyObserver) {
        m_closeOnEmptyObserver->detach();
        m_closeOnEmptyObserver = nullptr;
    }
    if (auto stack = getEventHandlerStack())
        if (auto *nav = dynamic_cast<Z3::NavigationHandler *>(stack->top().get()))
            nav->setQuickViewHandler(false);
    if (!m_pointLoadObserver) {
        Zy::ReleaseAllocMain released(lock);
        m_pointLoadObserver = new NotifyViewPointLoadHandler(this);
    }
    const int role = getViewerRole();
    if (object && m_oglViewer) {
        // Remember which passes were created in this call, because only those have to be hung into
        // the graph further down. On a later call the existing passes are already there.
        bool madeStore = false, madeFill = false, madeMerge = false;
        if (role == Role3d) {
            if (!m_storeDepthPass) {
                m_storeDepthPass = Z3::_3PostProcessStoreDepth::create();
                madeStore = true;
            }
            if (!m_fillGapsPass) {
                m_fillGapsPass = Z3::_3PostProcessFillGaps::create();
                madeFill = true;
            }
            if (!m_mergeDepthPass) {
                m_mergeDepthPass = Z3::_3PostProcessMergeDepth::create();
                madeMerge = true;
            }
            // The merge pass takes the stored depth as first input and the gap-filled picture as
            // second. It alone copies to the back buffer; with the others copying too they would
            // draw over the merged result.
            m_mergeDepthPass->setFirstInput(m_storeDepthPass);
            m_mergeDepthPass->setSecondInput(m_fillGapsPass);
            m_storeDepthPass->setCopyToBackbuffer(false);
            m_fillGapsPass->setCopyToBackbuffer(false);
            m_mergeDepthPass->setCopyToBackbuffer(true);
        }
        // Render lock first, the model lock inside it: every level of this
        // thread is given up while the render lock is taken.
        std::optional<Z3::AllocPlova> plova;
        {
            Zy::ReleaseAllocMain released(lock);
            plova.emplace(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        }
        auto root = m_oglViewer->getRoot();
        root->setVisible(true);
        Zy::VisibilityManager *vm = getVisibilityManager();
        logLine("CApp3dView addObject: Creating 3d objects", __LINE__);
        logLine(vm ? "CApp3dView addObject: Visibility manager present"
                   : "CApp3dView addObject: Visibility manager not present",
                __LINE__);
        // An object without a parent, such as the workspace root, is its own scope, and its
        // content starts at level 1 below it. A scan in a folder has the folder as its scope and
        // starts at level 0, with itself.
        const bool rootLike = !object->getParent();
        if (madeStore)
            root->addChild(m_storeDepthPass);
        std::shared_ptr<Z3::_3Object> secondParent =
            m_storeDepthPass ? std::shared_ptr<Z3::_3Object>(m_storeDepthPass) : std::shared_ptr<Z3::_3Object>(root);
        logLine("CApp3dView addObject: 3d objects created", __LINE__);
        Zy::Object *scope = rootLike ? object.get() : object->getParent();
        // The frame of the graph: the first scope's, kept by every later call.
        const Zy::Object *frame = m_refObject ? m_refObject.get() : scope;
        std::shared_ptr<Z3::_3Object> firstParent = root;
        if (madeMerge)
            root->addChild(m_mergeDepthPass);
        // In the plain 3-D role this builds root -> merge pass -> gap-filling pass for scans and
        // models, and root -> depth-storing pass for labels. In other roles there are no passes
        // unless earlier calls made them, and both parents are the root.
        if (m_mergeDepthPass)
            firstParent = m_mergeDepthPass;
        if (madeFill)
            firstParent->addChild(m_fillGapsPass);
        if (m_fillGapsPass)
            firstParent = m_fillGapsPass;
        // Scans: placeholders now, their points from the loader.
        std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> loads;
        // Scans of the overview map and the correspondence view are drawn without an octree node,
        // so the visitors have to make their point sets instead.
        const bool byOctree = getViewerType() != TypeOverviewMap && role != RoleCorrespondence;
        if (byOctree && !reference) {
            auto octree = Z3::_3OctreeVis::create();
            addOctreeScans(*object, frame, octree, vm, loads);
            if (!loads.empty())
                m_oglViewer->setRenderPtsByOctreeFlg(true);
            octree->setRootOfView(object.get());
            octree->setVisible(true);
            firstParent->addChild(octree);
        }
        const int minLevel = rootLike ? 1 : 0;
        if (reference) {
            // A scan shown here already keeps its objects' nodes.
            const int maxLevel = lookupDisplayObject(object.get()) ? 0 : -1;
            Z3::Create3dPtReferenceVisitor refs(firstParent, vm, *reference, referenceCloud, 0, maxLevel, frame);
            object->structureVisitor(refs);
            for (const auto &p : refs.getNewPointSets())
                loads.push_back(p);
        } else if (role == RoleCorrespondence && addRegistrationSystems(*object, firstParent, frame, loads)) {
            // The systems were added by the condition itself; this visit adds the label nodes
            // only. An object that is no registration folder makes the condition false and is
            // treated like ordinary content below.
            Z3::Create3dPlovaVisitor docs(secondParent, vm, minLevel, -1, frame);
            docs.setupMode(false, true);
            object->structureVisitor(docs);
        } else {
            addContent(*object, firstParent, secondParent, vm, minLevel, frame, byOctree, loads);
        }
        if (!m_refObject) {
            root->addChild(Z3::_3PostProcessClearView::create());
            // The root follows every move of the frame and the objects above it.
            if (!m_placementObserver)
                m_placementObserver = new NotifyViewPlacement(this);
            // Connects the placement observer to the scope and everything above it, so a move at
            // any of those levels leads to followPlacement. m_refObject must be set before
            // placeRoot, which reads the pose from it.
            Z3::ConnectTransformsToRootVisitor connect(m_placementObserver.get());
            scope->parentVisitor(connect);
            m_refObject = scope;
            root->setRefObject(scope);
            placeRoot();
        }
        logLine("CApp3dView addObject: loading textures", __LINE__);
        {
            // The search for textures starts at the workspace root, as a descriptor may lie
            // outside the object that was added.
            const Zy::Object *workspace = object->findRoot();
            Z3::TextureDescriptorVisitor textures(*root);
            (workspace ? workspace : object.get())->structureVisitor(textures);
        }
        logLine("CApp3dView addObject: textures loaded", __LINE__);
        logLine("CApp3dView addObject: adding measurment objects to plova", __LINE__);
        if (role != RoleCorrespondence) {
            Z3::CollectMeasurementNodes measures(root.get(), vm, minLevel, -1, frame);
            object->structureVisitor(measures);
            // The nodes are collected under the model lock and handed to the viewer without it;
            // the render write lock is still held.
            Zy::ReleaseAllocMain released(lock);
            m_oglViewer->addMeasurements(measures.getNodes());
        }
        logLine("CApp3dView addObject: measurment objects added", __LINE__);
        logLine("CApp3dView addObject: creating view points", __LINE__);
        if (vm && root->getCamera()) {
            auto cam = root->getCamera();
            // Clipping is taken over only for a usable range: 0 to 50 is set, while a maximum of 0
            // or a minimum that is not below it leaves the camera's own limits.
            if (vm->getMaxDist() > 0 && vm->getMinDist() < vm->getMaxDist())
                cam->setClipping(float(vm->getMinDist()), float(vm->getMaxDist()));
            if (vm->getDocObjectMaxDist() > 0)
                cam->setDocDistance(float(vm->getDocObjectMaxDist()));
        }
        logLine("CApp3dView addObject: view points created", __LINE__);
        QString name = object->getName().toQString();
        if (role == RoleLayout)
            name = loadText(6535, "Layout") + u' ' + name;
        else if (role == RoleCorrespondence)
            name = loadText(6629, "Correspondence View") + u' ' + name;
        setViewerName(Zy::String(name));
        root->addViewPoint(loadText(6534, "Origin"), nullptr);
        // A scan is seen from its own origin; anything else is framed, now
        // or, while no points have come yet, when the first ones arrive.
        bool placed = false;
        if (auto *scan = Zy::classCast<Zy::PtSetObject>(object.get()))
            if (auto node = lookupDisplayObject(scan))
                placed = root->activateViewPoint(*node, role);
        // Something to frame must already be there. With scans still loading the box would lack
        // their points, so the framing is left to onPointsDelivered through m_framePending.
        if (!placed && loads.empty()) {
            if (const Z3::Box3d box = contentBox(*root); box.isValid()) {
                root->getCamera()->fitToBox(box);
                root->addViewPoint(loadText(6533, "Plova"), root->getCamera().get());
            }
        }
        // Scans still to come: the camera frames them as they arrive.
        m_framePending = !placed && !loads.empty();
        if (vm) {
            // The two flags say whether the view really has the matching folder. They are cleared
            // first and set again only when a folder directly below the workspace root has a node
            // here.
            vm->setModelsVisible(false);
            if (Zy::RootObject *wsRoot = object->getRootObject()) {
                Zy::FindObject models(Zy::ObjNames::key(7));
                Zy::LambdaVisitor top([&](Zy::Object *o) { return o->getParent() == wsRoot ? models.visit(o) : 0; });
                wsRoot->structureVisitor(top);
                if (models.getResult() && lookupDisplayObject(models.getResult()))
                    vm->setModelsVisible(true);
                vm->setReferencesVisible(false);
                Zy::FindObject refs(Zy::ObjNames::key(1));
                Zy::LambdaVisitor topRefs([&](Zy::Object *o) { return o->getParent() == wsRoot ? refs.visit(o) : 0; });
                if (!Zy::ObjNames::key(1).isEmpty())
                    wsRoot->structureVisitor(topRefs);
                if (refs.getResult() && lookupDisplayObject(refs.getResult()))
                    vm->setReferencesVisible(true);
            }
        }
        root->addChild(Z3::_3DrawLabelObjects::create());
        // References and correspondence views are not followed: what they show is a chosen part of
        // the model, and followModel would add the rest of the object's content.
        if (!reference && role != RoleCorrespondence)
            watchModel(*object);
        root->touch();
        // The render lock goes before the points are requested, because a delivery takes the same
        // lock for writing on the loader's side.
        plova.reset();
        requestPoints(loads, true);
    }
    lock.release();
    updateView(nullptr, false);
    if (m_oglViewer)
        m_oglViewer->update(true);
    updateState(QPoint(0, 0));
    logLine("CApp3dView addObject: adding objects to 3d view completed", __LINE__);
}

// Puts a placeholder for each scan of the object under the octree node and appends the pairs to
// `loads`; the caller requests the points after giving up the locks. Scans with a node are
// skipped, which lets followModel call this again for the same object.
void CApp3dView::addOctreeScans(
    Zy::Object &object, const Zy::Object *frame, const std::shared_ptr<Z3::_3Object> &octree, Zy::VisibilityManager *vm,
    std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> &loads)
{
    Z3::CollectOctreeScans collect(0, -1);
    object.structureVisitor(collect);
    for (const auto &scan : collect.getScans()) {
        if (lookupDisplayObject(scan.get()))
            continue; // already shown here
        auto node = Z3::makeScanPlaceholder(*scan, frame);
        // A scan on a layer the view hides comes hidden, and shows with its
        // layer (updateDisplayGraph).
        if (vm && !vm->isObjectLayerVisible(scan.get())) {
            node->setVisible(false);
            m_layerHidden.push_back(node);
        }
        octree->addChild(node);
        loads.emplace_back(scan, node);
    }
}

// Visits the object twice, once for the drawn content and once for the labels, because the two
// hang under different passes. The visitor is told when scans go by octree, since addOctreeScans
// has then made their nodes already and they must not appear twice.
void CApp3dView::addContent(
    Zy::Object &object, const std::shared_ptr<Z3::_3Object> &content, const std::shared_ptr<Z3::_3Object> &labels,
    Zy::VisibilityManager *vm, int minLevel, const Zy::Object *frame, bool byOctree,
    std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> &loads)
{
    Z3::Create3dPlovaVisitor nodes(content, vm, minLevel, -1, frame);
    nodes.setupMode(true, false);
    nodes.setScansByOctree(byOctree);
    object.structureVisitor(nodes);
    for (const auto &p : nodes.getNewPointSets())
        loads.push_back(p);
    Z3::Create3dPlovaVisitor docs(labels, vm, minLevel, -1, frame);
    docs.setupMode(false, true);
    object.structureVisitor(docs);
}

// Notes the object as one to follow and collects every live object that has a node by now.
// m_treeObjects lets followModel tell nodes of model objects from helper nodes such as labels,
// grids or passes. The caller holds the render and model locks.
void CApp3dView::watchModel(Zy::Object &shown)
{
    if (std::none_of(m_shownObjects.begin(), m_shownObjects.end(), [&](const auto &o) { return o.get() == &shown; }))
        m_shownObjects.emplace_back(&shown);
    Zy::RootObject *wsRoot = shown.getRootObject();
    const std::unordered_set<const void *> live = liveObjects(wsRoot);
    std::vector<Z3::_3Object *> todo{m_oglViewer->getRoot().get()};
    while (!todo.empty()) {
        Z3::_3Object *n = todo.back();
        todo.pop_back();
        if (const void *o = n->getCorrespondingZYObject(); o && live.count(o))
            m_treeObjects.insert(o);
        for (const auto &c : n->children())
            todo.push_back(c.get());
    }
    // Made once per view. The watch posts a timer event to the window, which WindowFilter turns
    // into a call of followModel.
    if (!m_modelWatch && wsRoot && getWindow())
        if (SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->theContext(wsRoot)) {
            m_modelWatch = std::make_unique<Zy::ModelChangeWatch>(ctx.get(), wsRoot, getWindow(), kFollowModelTimerId);
            m_modelWatch->marker()->setValue(1); // up to date
        }
}

// Brings the graph up to date after a model change: nodes of objects that are gone are removed,
// the others are moved or renamed, and new objects get nodes. The camera stays where the user left
// it. Quick and correspondence views are left out.
void CApp3dView::followModel()
{
    if (!m_modelWatch)
        return;
    m_modelWatch->takePending();
    const int role = getViewerRole();
    if (!m_oglViewer || !m_refObject || role == RoleQuickView || role == RoleCorrespondence)
        return;
    std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> loads;
    {
        // Render lock first, the model lock inside it.
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        Zy::AllocMain lock(true, m_modelWatch->context());
        // Reset under the model lock, before the model is read. A change made after this pass
        // raises the marker again and leads to another pass.
        m_modelWatch->marker()->setValue(1);
        auto root = m_oglViewer->getRoot();
        Zy::RootObject *wsRoot = m_refObject->getRootObject();
        const std::unordered_set<const void *> live = liveObjects(wsRoot);
        if (!root || !live.count(m_refObject.get()))
            return; // the frame went: the view closes
        // Shown objects that were deleted are dropped first; the tests below ask the remaining
        // ones for their descendants.
        std::erase_if(m_shownObjects, [&](const SmartPtr<Zy::Object> &o) { return !live.count(o.get()); });
        auto inView = [&](const Zy::Object *o) {
            return std::any_of(m_shownObjects.begin(), m_shownObjects.end(),
                               [&](const auto &s) { return o == s.get() || o->isDescendandOf(s.get()); });
        };
        const Zy::Object *frame = m_refObject.get();
        Zy::VisibilityManager *vm = getVisibilityManager();

        // Nodes of objects gone or moved out leave; the others are placed anew.
        struct Gone {
            // Nodes are collected here and removed after the walk, so no child list changes while
            // it is being read. Counted references to node and parent keep nested pairs valid even
            // when an outer node is removed first.
            std::shared_ptr<Z3::_3Object> parent, node;
            const void *object;
        };
        std::vector<Gone> gone;
        std::vector<Z3::_3Object *> todo{root.get()};
        while (!todo.empty()) {
            Z3::_3Object *n = todo.back();
            todo.pop_back();
            for (const auto &c : n->children())
                todo.push_back(c.get());
            auto *label = dynamic_cast<Z3::_3ScanLabel *>(n);
            // A scan label belongs to its scan, so it is judged by that scan and leaves or moves
            // together with it.
            const void *key = label ? label->scan() : n->getCorrespondingZYObject();
            if (!key || !m_treeObjects.count(key))
                continue;
            // The pointer is treated as an object only once it has been found among the live ones;
            // a deleted object has no more than its address left to compare.
            auto *obj = live.count(key) ? static_cast<const Zy::Object *>(key) : nullptr;
            if (!obj || !inView(obj)) {
                if (n->parent())
                    gone.push_back({n->parent()->shared_from_this(), n->shared_from_this(), key});
                continue;
            }
            if (Z3::isShapeObject(*obj)) {
                // Moved, resized, renamed; one that cannot be drawn any more leaves.
                if (!Z3::updateShapeNode(*n, *obj, frame) && n->parent())
                    gone.push_back({n->parent()->shared_from_this(), n->shared_from_this(), key});
                continue;
            }
            // Nodes of other kinds stay as they are; a pose is applied just to scans and mesh
            // fits.
            if (!Zy::classCast<const Zy::PtSetObject>(obj) && !Zy::classCast<const Zy::_3MeshFit>(obj))
                continue;
            const Z3::Mat4d pose = Z3::poseInScope(*obj, frame);
            if (label) {
                label->setAnchor(pose.block<3, 1>(0, 3));
                label->setText(obj->getName().toQString());
            } else if (auto *placed = dynamic_cast<Z3::_3Transform *>(n); placed && placed->trafoOut() != pose) {
                placed->setTrafoOut(pose);
            }
        }
        for (const Gone &g : gone) {
            // The list of layer-hidden nodes must forget a removed node too. Dropping its object
            // from m_treeObjects keeps that set to objects that have nodes.
            std::erase_if(m_layerHidden, [&](const std::weak_ptr<Z3::_3Object> &w) { return w.lock() == g.node; });
            g.parent->rmChild(g.node.get());
            m_treeObjects.erase(g.object);
        }

        // Objects new below the shown ones get their nodes.
        std::shared_ptr<Z3::_3Object> firstParent = root, secondParent = root;
        if (m_mergeDepthPass)
            firstParent = m_mergeDepthPass;
        if (m_fillGapsPass)
            firstParent = m_fillGapsPass;
        if (m_storeDepthPass)
            secondParent = m_storeDepthPass;
        const bool byOctree = getViewerType() != TypeOverviewMap;
        // Runs over a copy, because watchModel, called in the loop, works on the same list.
        for (const SmartPtr<Zy::Object> &shown : std::vector(m_shownObjects)) {
            const size_t before = loads.size();
            if (byOctree) {
                std::shared_ptr<Z3::_3Object> octree;
                // An octree node already below the parent is reused, so new scans join the
                // existing ones. Another is made only when the view has none.
                for (const auto &c : firstParent->children())
                    if (std::dynamic_pointer_cast<Z3::_3OctreeVis>(c))
                        octree = c;
                if (!octree) {
                    auto made = Z3::_3OctreeVis::create();
                    made->setRootOfView(shown.get());
                    firstParent->addChild(made);
                    octree = made;
                }
                addOctreeScans(*shown, frame, octree, vm, loads);
                if (loads.size() > before)
                    m_oglViewer->setRenderPtsByOctreeFlg(true);
            }
            const int minLevel = shown->getParent() ? 0 : 1;
            addContent(*shown, firstParent, secondParent, vm, minLevel, frame, byOctree, loads);
            Z3::CollectMeasurementNodes measures(root.get(), vm, minLevel, -1, frame);
            shown->structureVisitor(measures);
            m_oglViewer->addMeasurements(measures.getNodes()); // the render write lock is held
            watchModel(*shown);
        }
        root->touch();
    }
    requestPoints(loads, true);
    m_oglViewer->update(true);
    updateState(QPoint(0, 0));
}

// Adds systems that have appeared in the folder to a correspondence view, under the same parent
// node addObject would use. The frame stays that of the view; before anything was shown it is the
// folder's parent.
void CApp3dView::showRegistrationSystems(const SmartPtr<Zy::Object> &folder)
{
    if (!folder || !m_oglViewer || getViewerRole() != RoleCorrespondence)
        return;
    std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> loads;
    {
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        Zy::AllocMain lock(true);
        auto root = m_oglViewer->getRoot();
        if (!root)
            return;
        std::shared_ptr<Z3::_3Object> parent = root;
        if (m_mergeDepthPass)
            parent = m_mergeDepthPass;
        if (m_fillGapsPass)
            parent = m_fillGapsPass;
        addRegistrationSystems(*folder, parent, m_refObject ? m_refObject.get() : folder->getParent(), loads);
        root->touch();
    }
    requestPoints(loads, true);
    m_oglViewer->update(true);
}

bool CApp3dView::addRegistrationSystems(
    Zy::Object &folder, const std::shared_ptr<Z3::_3Object> &parent, const Zy::Object *frame,
    std::vector<std::pair<SmartPtr<Zy::PtSetObject>, std::shared_ptr<Z3::_3PointSet>>> &loads)
{
    // False means that the object is no registration folder, which addObject uses to choose its
    // branch. A real folder gives true even if it is empty or all its systems are already shown.
    const auto registration = Zy::RegistrationFolderInterface::create(&folder);
    if (!registration)
        return false;
    for (const auto &system : registration.collectSystems()) {
        if (lookupDisplayObject(system.get()))
            continue; // already shown here
        if (auto node = Z3::makeRegistrationSystemNode(*system, frame, loads))
            parent->addChild(node);
    }
    return true;
}

// ---- status texts

void CApp3dView::abbreviateCount(double &count, QString &suffix)
{
    static const char *const kSuffix[] = {"K", "M", "G"};
    suffix.clear();
    // Rounds at every step and goes on only above 1000: 1000 stays 1000, 1001 becomes 1K, 999600
    // becomes 1000K and 1500000 becomes first 1500K and then 2M. After G it stops, so 5e12 reads
    // 5000G.
    for (int i = 0; i < 3 && count > 1000; ++i) {
        count = Zy::roundHalfAway(count * 0.001);
        suffix = QString::fromLatin1(kSuffix[i]);
    }
}

QString CApp3dView::viewAnglesText(double rotZDegrees, double rotXDegrees, bool perspective, double widthValue)
{
    // The text is loaded once, on the first call. It has six conversions but gets five arguments,
    // because the width already carries its unit; printfText lets the last one vanish.
    static const QString format = loadText(6538, "View: %s%s %s%s w: %s%s");
    constexpr double degree = 0.017453292519943295;
    const Zy::AngleConverterOnUsage angles(1);
    const Zy::LengthConverterOnUsage lengths(1);
    const QString angleUnit = angles.getUnitAbbrev(false).toQString();
    const QString w = perspective ? angles.format(widthValue, 2).toQString() + angleUnit
                                  : lengths.format(widthValue, 2).toQString() + lengths.getUnitAbbrev(false).toQString();
    // The camera's rotations are in degrees while the converter works on radians, hence the
    // factor. The vertical angle is counted from the horizon: a rotation of -90 shows as 0 and one
    // of -60 as -30.
    return printfText(format, {angles.format(rotZDegrees * degree, 2).toQString(), angleUnit,
                               angles.format((-rotXDegrees - 90.0) * degree, 2).toQString(), angleUnit, w});
}

// Rounds half away from zero before formatting: 0.125 becomes 0.13, where printf alone would give
// 0.12.
QString CApp3dView::positionText(double x, double y, double z)
{
    static const QString format = loadText(6540, "Pos: %6.2f %6.2f %6.2f");
    auto r = [](double v) { return Zy::roundHalfAway(v * 100.0) * 0.01; };
    return QString::asprintf(format.toUtf8().constData(), r(x), r(y), r(z));
}

// `progress` is in percent: 42.4 while loading visible points gives "Loading Vis: 42% " with the
// fallback text. A state without a text gives an empty string, which clears the pane.
QString CApp3dView::loadStateText(int state, double progress)
{
    switch (state) {
    case Zy::PointLoadHandler::LoadingVisible:
        return QString::asprintf(loadText(6543, "Loading Vis: %2.0f%% ").toUtf8().constData(), progress);
    case Zy::PointLoadHandler::LoadingInvisible:
        return QString::asprintf(loadText(6544, "Loading Inv: %2.0f%%").toUtf8().constData(), progress);
    case Zy::PointLoadHandler::Completing:
        return loadText(6612, "Completing...");
    case Zy::PointLoadHandler::Retrying:
        return loadText(6626, "Retrying...");
    case Zy::PointLoadHandler::Done:
        return loadText(6545, "Loading Done");
    default:
        return QString();
    }
}

// `count` is a copy, so shortening it does not touch the caller's number. 2345678 points become
// 2346K, then 2M, and read "Pts:   2M".
QString CApp3dView::renderedPointsText(double count)
{
    QString suffix;
    abbreviateCount(count, suffix);
    return QString::asprintf(loadText(6541, "Pts: %3d%s").toUtf8().constData(), int(count),
                             suffix.toUtf8().constData());
}

QString CApp3dView::detailText(int subsample)
{
    // A factor below 1 has no detail to show (it would divide by zero).
    if (subsample < 1)
        return QString();
    // The share of points drawn, cut to whole percent: a factor of 3 gives 33 and one of 200 gives
    // 0.
    return QString::asprintf(loadText(6617, "Detail: %3d%%  Subsample:%4d").toUtf8().constData(),
                             int(float(100.0 / subsample)), subsample);
}

// Writes texts only for the view in front, which is either first in the viewer list or the active
// window of the frame. The role then chooses between the point under the cursor and the camera
// texts.
void CApp3dView::updateStatusTexts(const QPoint &point)
{
    (void)point;
    const auto list = viewerList();
    bool active = !list.empty() && list.front() == this;
    if (!active)
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            active = app->getActiveMDIViewer() == this;
    if (!active)
        return;
    if (getViewerRole() == RoleQuickView)
        showPointInfo(point);
    else
        showCameraStatus();
}

// Collects all texts first and writes the panes at the end. The camera is read under the render
// lock and the loader under the model lock, one after the other, and no lock is held while the
// status bar is changed.
void CApp3dView::showCameraStatus()
{
    if (!m_oglViewer || !m_widget)
        return;
    auto *frame = qobject_cast<CMainFrame *>(m_widget->window());
    // The view's top-level window may be something other than the main frame; the application's
    // main window then supplies the status bar.
    if (!frame)
        if (auto *app = dynamic_cast<Zy::AppObject *>(Zy::AppInterface::the()))
            frame = qobject_cast<CMainFrame *>(app->getMainWnd());
    Zy::CMFCStatusBarZY *bar = frame ? frame->statusBarZY() : nullptr;
    if (!bar)
        return;
    QString texts[6];
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!cam)
            return;
        auto *persp = dynamic_cast<Z3::PerspCamera *>(cam.get());
        texts[1] = viewAnglesText(cam->getRotZVal(), cam->getRotXVal(), persp != nullptr,
                                  persp ? persp->getHorizontalFov() : cam->getWidth(1.0));
        // Both parts are cut to single precision before they are added, so the pane may differ in
        // the last digits from the double values that getBaseViewParam stores.
        const Z3::Vec3d p = cam->getCamPos().cast<float>().cast<double>()
                            + root->getParentTranslation().cast<float>().cast<double>();
        texts[2] = positionText(p.x(), p.y(), p.z());
    }
    {
        SmartPtr<Zy::ModelContext> ctx = currentContext();
        Zy::AllocMain lock(true, ctx.get());
        if (Zy::PointLoadHandler *h = ctx ? ctx->getPointLoadHandler() : nullptr)
            texts[3] = loadStateText(h->getState(), h->getProgress());
    }
    const Z3::Draw3dInfo info = m_oglViewer->getDraw3dInfo();
    texts[5] = renderedPointsText(double(info.points));
    texts[4] = detailText(info.subsample);
    for (int n : {1, 2, 3, 5, 4}) {
        // The pane for a text depends on the kind of view. A negative index means that this kind
        // has no such pane, and the text is dropped.
        const int index = frame->viewPaneIndex(kindOfRole(getViewerRole()), n);
        if (index >= 0)
            bar->SetPaneText(index, texts[n], true);
    }
}

// ---- picking and locating

namespace {
Zy::Object *modelObjectOf(const Z3::PickResult &r)
{
    // Only a cast: the pointer comes from a node and may belong to an object that is already
    // deleted. selectObjects checks it against the live objects before use.
    return static_cast<Zy::Object *>(const_cast<void *>(r.object));
}
} // namespace

// Model objects under a window position. The quick view returns every hit in the order of the
// pick, without repeats, since several nodes may stand for one object; the other roles return at
// most one.
std::vector<Zy::Object *> CApp3dView::inqObjectsAt(const QPoint &point) const
{
    std::vector<Zy::Object *> out;
    if (!m_oglViewer)
        return out;
    if (getViewerRole() == RoleQuickView) {
        // Every object under the cursor counts in the quick view.
        for (const Z3::PickResult &r : m_oglViewer->pickAll(point.x(), point.y()))
            if (Zy::Object *o = modelObjectOf(r); o && std::find(out.begin(), out.end(), o) == out.end())
                out.push_back(o);
        return out;
    }
    // Elsewhere only the front one.
    const Z3::PickResult r = m_oglViewer->pick(point.x(), point.y());
    Zy::AllocMain lock(true);
    if (Zy::Object *o = r.hit() ? modelObjectOf(r) : nullptr)
        out.push_back(o);
    return out;
}

// Turns a point with y counted from the bottom into a pixel rectangle with y from the top. For
// (10.3, 20.6) in a height of 100 it spans 10 to 11 and 79 to 80. setCoords includes both ends, so
// a whole coordinate still gives one pixel.
QRect CApp3dView::windowRectOfPoint(double x, double y, int viewHeight)
{
    QRect r;
    r.setCoords(int(std::floor(x)), viewHeight - int(std::ceil(y)), int(std::ceil(x)), viewHeight - int(std::floor(y)));
    return r;
}

// Screen rectangle of an object: the eight corners of its box are projected and their pixel
// rectangles united. Without a node or camera the base class answers.
bool CApp3dView::inqViewRectOf(const Zy::Object *obj, QRect &rect) const
{
    if (!m_oglViewer || !obj)
        return Base3dViewer::inqViewRectOf(obj, rect);
    std::vector<Z3::Vec3d> points;
    std::unique_ptr<Z3::Camera> camera;
    {
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        auto root = m_oglViewer->getRoot();
        std::shared_ptr<Z3::_3Object> node;
        {
            Zy::AllocMain lock(true);
            node = root ? root->lookupMatchToObject(obj) : nullptr;
        }
        if (!node || !root->getCamera())
            return Base3dViewer::inqViewRectOf(obj, rect);
        // A copy of the camera lets the projection below run after the render lock is released.
        camera = root->getCamera()->clone();
        const Z3::Mat4d toWorld = node->trafoToWorld();
        const Z3::Box3d box = node->getBBox();
        if (box.isValid()) {
            for (int i = 0; i < 8; ++i)
                points.push_back((toWorld * box.corner(i).homogeneous()).hnormalized());
        } else if (getViewerRole() != RoleQuickView) {
            // A node without extent is represented by its origin. In the quick view such a node
            // gives no point, and the base class answers instead.
            points.push_back((toWorld * Z3::Vec3d::Zero().homogeneous()).hnormalized());
        }
    }
    if (points.empty())
        return Base3dViewer::inqViewRectOf(obj, rect);
    const int h = m_oglViewer->getViewSizeY();
    bool first = true;
    for (const Z3::Vec3d &p : points) {
        const Z3::Vec3d w = m_oglViewer->fromCameraToClipSpace(p, *camera);
        const QRect r = windowRectOfPoint(w.x(), w.y(), h);
        if (first) {
            rect = r;
            first = false;
        } else {
            rect.setCoords(std::min(rect.left(), r.left()), std::min(rect.top(), r.top()),
                           std::max(rect.right(), r.right()), std::max(rect.bottom(), r.bottom()));
        }
    }
    return true;
}

// Type 1 moves just the centre of rotation, any other type frames the objects. The answer is true
// even when none of them is shown here.
bool CApp3dView::locate(const std::vector<Zy::Object *> &objects, int viewerType)
{
    locateObjects(objects, viewerType == 1 ? LocateRotationCenter : LocateFit);
    return true;
}

int CApp3dView::focusObject(Zy::Object *object)
{
    locateObject(object, LocateRotationCenter);
    return 0;
}

void CApp3dView::locateObject(Zy::Object *object, int mode)
{
    locateObjects(std::vector<Zy::Object *>{object}, mode);
}

// The caller holds the render write lock, because a success moves the camera. False means that the
// caller should frame the set by its box instead.
bool CApp3dView::showPointSet(const Z3::_3PointSet &set)
{
    auto root = m_oglViewer ? m_oglViewer->getRoot() : nullptr;
    auto cam = root ? root->getCamera() : nullptr;
    return cam && root->showPointSet(set, *cam);
}

// Turns or moves the camera towards the objects that have nodes here; the others are skipped.
// Nodes are looked up under the read and model locks, and the camera is changed in a second step
// under the write lock alone. The result is 0 in every case.
int CApp3dView::locateObjects(const std::vector<Zy::Object *> &objects, int mode)
{
    if (!m_oglViewer)
        return 0;
    // A quick view's navigation only turns the camera.
    auto *nav = dynamic_cast<Z3::NavigationHandler *>(getTopInputMode().get());
    const bool turnOnly = nav && nav->isQuickViewHandler();
    std::vector<std::shared_ptr<Z3::_3Object>> nodes;
    {
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        Zy::AllocMain lock(true);
        for (Zy::Object *o : objects)
            if (auto node = lookupDisplayObject(o))
                nodes.push_back(node);
    }
    if (nodes.empty())
        return 0;
    // Declared outside the locked block, so it ends after the render lock has been released.
    Z3::CameraAnimation animation(m_oglViewer.get());
    {
        Z3::AllocPlova plova(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        if (nodes.size() == 1 && !turnOnly)
            if (auto *set = dynamic_cast<Z3::_3PointSet *>(nodes.front().get()); set && set->cloud())
                if (showPointSet(*set))
                    return 0;
        Z3::Box3d box;
        for (const auto &node : nodes)
            box.extend(node->getTotalBBox().transformed(node->trafoToWorld()));
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!box.isValid() || !cam)
            return 0;
        // A point alone (a reference point, a label) is framed with a
        // metre around it: a box without extent would put the camera on it.
        if (mode == LocateFit && box.size().maxCoeff() <= 0) {
            const Z3::Vec3d point = box.center();
            box = Z3::Box3d(point - Z3::Vec3d(1, 1, 1), point + Z3::Vec3d(1, 1, 1));
        }
        const Z3::Vec3d centre = box.center();
        if (turnOnly) {
            Z3::Vec3d dir = centre - cam->getCamPos();
            // With the centre exactly at the camera there is no direction to normalise, so +x is
            // used.
            dir = dir.squaredNorm() > 0 ? dir.normalized() : Z3::Vec3d(1, 0, 0);
            cam->setCamDir(dir, Z3::Vec3d(0, 0, 1));
        } else if (mode == LocateFit) {
            // A plane alone is flat: seen along itself it shows nothing, so
            // the camera turns to face it (from the side it is on) first.
            if (nodes.size() == 1 && dynamic_cast<const Z3::_3Plane *>(nodes.front().get())) {
                const Z3::Vec3d normal = nodes.front()->trafoToWorld().block<3, 3>(0, 0) * Z3::Vec3d(0, 0, 1);
                if (normal.norm() > 0) {
                    const Z3::Vec3d n = normal.normalized();
                    // Picks the sign that looks towards the plane from the camera's side: with
                    // normal (1, 0, 0), the plane at x = 0 and the camera at x = 10, the product
                    // is -10 and the camera looks along (-1, 0, 0).
                    cam->setCamDir(n.dot(centre - cam->getCamPos()) >= 0 ? n : Z3::Vec3d(-n), Z3::Vec3d(0, 0, 1));
                }
            }
            cam->fitToBox(box);
        } else {
            // Sets just the point that later turning goes around; the picture itself does not
            // jump.
            cam->setRotCenter(centre);
        }
    }
    m_oglViewer->update(true);
    return 0;
}

// ---- scan quick view

bool CApp3dView::isFullPanorama(double startAngle, double range)
{
    // The limits are single-precision values (0.01 and 2 pi - 0.01) compared
    // in double precision.
    return startAngle <= 0.009999999776482582 && range >= 6.273185307403104;
}

// Takes the read lock itself and returns a counted reference, so the sphere stays valid
// afterwards. Changes to it need the write lock.
std::shared_ptr<Z3::_3SkySphere> CApp3dView::getSkySphere() const
{
    if (!m_oglViewer)
        return {};
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    auto root = m_oglViewer->getRoot();
    return root ? Z3::_3SkySphere::find(*root) : nullptr;
}

// Accepts the object only when this is the active window and a quick view. The title follows only
// if the scan could be shown, as a refusal leaves nothing to name.
bool CApp3dView::showObjectInQuickView(Zy::Object *obj)
{
    Zy::AppInterface *app = Zy::AppInterface::the();
    if (!app || app->getActiveMDIViewer() != this || getViewerRole() != RoleQuickView)
        return false;
    const int code = showScanInQuickView(obj);
    if (code == 0)
        updateTitle();
    return code == 0;
}

namespace {

// Whether another quick view shows `obj`.
bool otherQuickViewShows(const CApp3dView *self, const Zy::Object *obj)
{
    if (!obj)
        return false;
    // Compares by address and skips the asking view. stopQuickViewScanLoad uses it so that closing
    // one view does not stop the loading another still waits for.
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(-1, Zy::BaseWindowDef::RoleQuickView))
        if (v != self && v->getObject() == obj)
            return true;
    return false;
}

// The direction from the scanner to the middle of its grid; false for a
// full panorama (the camera keeps its direction) or without points.
bool middleDirection(const Zy::PointSet &set, Z3::Vec3d &dir)
{
    if (CApp3dView::isFullPanorama(set.colStartAngle, set.colEndAngle - set.colStartAngle))
        return false;
    // The centre cell of the grid, for example column 500 and row 250 of 1000 x 500.
    const int col = set.sizeCols() / 2, row = set.sizeRows() / 2;
    if (set.sizeCols() <= 0 || set.sizeRows() <= 0)
        return false;
    const Zy::ScanPt p = set.getScanPt(col, row);
    Z3::Vec3d v(p.x, p.y, p.z);
    // Written as a negated comparison so that a NaN coordinate also counts as no measurement.
    if (!(v.squaredNorm() > 0)) {
        // No measurement in the middle: its nominal direction, at distance 1.
        Zy::Polar3d<double> polar = set.nominalAngles(col, row);
        polar.r = 1;
        const Zy::Vec3d<double> c = Zy::ScanPolar3dGen<double>::makeCart3d(polar);
        v = Z3::Vec3d(c.x, c.y, c.z);
    }
    if (!(v.squaredNorm() > 0) || !v.allFinite())
        return false;
    dir = v.normalized();
    return true;
}

} // namespace

// Cancels the view's own requests and the scan's load job when the view turns to something else.
// The job is shared by all views of the scan, hence the test for other quick views.
void CApp3dView::stopQuickViewScanLoad()
{
    if (getViewerRole() != RoleQuickView)
        return;
    Zy::AllocMain lock(true);
    auto *scan = Zy::classCast<Zy::PtSetObject>(getObject());
    if (!scan || otherQuickViewShows(this, scan))
        return;
    if (m_pointLoader)
        m_pointLoader->cancel(this);
    if (SmartPtr<Zy::Job> job = scan->getLoadJob())
        job->cancel();
}

// Replaces the whole content by one scan, drawn on a sphere around the scanner; null empties the
// view. A result of 0 means that the sphere was made, not that its points are there. 4 stands for
// an object that is no scan or gives no sphere.
int CApp3dView::showScanInQuickView(Zy::Object *objIn)
{
    // Keeps the object alive while the old content, which may have been its last holder, is taken
    // down.
    SmartPtr<Zy::Object> obj(objIn);
    if (m_closeOnEmptyObserver) {
        m_closeOnEmptyObserver->detach();
        m_closeOnEmptyObserver = nullptr;
    }
    if (auto *nav = dynamic_cast<Z3::NavigationHandler *>(getTopInputMode().get()))
        nav->setQuickViewHandler(true);
    // Must come before setObject below, since it works on the scan the view still answers.
    if (obj.get() != getObject())
        stopQuickViewScanLoad();
    std::shared_ptr<Z3::_3Root> root = m_oglViewer ? m_oglViewer->getRoot() : nullptr;
    if (root) {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        root->rmAllChildren();
        root->touch();
    }
    // The passes left the graph with the other children. Forgetting them makes a later addObject
    // create and attach new ones.
    m_storeDepthPass = nullptr;
    m_fillGapsPass = nullptr;
    m_mergeDepthPass = nullptr;
    setViewerRole(RoleQuickView);
    if (m_oglViewer)
        m_oglViewer->setViewerRole(RoleQuickView);
    int code = 0;
    auto *scan = Zy::classCast<Zy::PtSetObject>(obj.get());
    {
        // The view answers the scan it shows (none once emptied).
        Zy::AllocMain lock(true);
        setObject(obj.get());
        m_refObject = obj;
    }
    if (obj && root) {
        Zy::Mat4d<double> world;
        {
            Zy::AllocMain lock(true);
            Zy::GatherTrafoOut gather;
            obj->parentVisitor(gather);
            world = gather.getTrafo();
        }
        {
            // The scan's own frame sits at the graph's origin; the scanner is
            // where the camera stands.
            Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
            // Only the position of the scan goes into the root; its rotation is left out, so the
            // view uses the scan's own axes. The camera then stands at the origin, where the
            // scanner was.
            root->setParentTranslation(Z3::Vec3d(world.m[12], world.m[13], world.m[14]));
            root->setTrafoOut(Z3::Mat4d(Z3::Mat4d::Identity()));
            root->setVisible(true);
            root->setRefObject(obj.get());
            if (auto cam = root->getCamera())
                cam->setCamPos(Z3::Vec3d::Zero());
        }
        std::shared_ptr<Z3::_3SkySphere> sphere;
        if (scan) {
            auto made = Z3::_3SkySphere::create(*scan, 10.0);
            sphere = made.second;
            code = sphere ? made.first : 4;
        } else {
            code = 4;
        }
        if (sphere) {
            {
                Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
                sphere->setVisible(true);
                root->addChild(sphere);
                // The rest of the workspace in its directions from the scanner.
                sphere->addExternalObjects();
                sphere->addExternalScans(getVisibilityManager());
                sphere->updateExternalTrafos();
                root->addChild(Z3::_3DrawLabelObjects::create());
            }
            // Requested after the write lock is released, because the delivery needs that lock
            // itself.
            requestSkySphere(SmartPtr<Zy::PtSetObject>(scan), sphere);
        }
    }
    setViewerName(obj ? obj->getName() : Zy::String());
    if (QWidget *w = getWindow())
        w->update();
    if (m_oglViewer)
        m_oglViewer->update(true);
    return code;
}

void CApp3dView::requestSkySphere(const SmartPtr<Zy::PtSetObject> &scan, const std::shared_ptr<Z3::_3SkySphere> &sphere)
{
    if (!pointLoader())
        return;
    std::weak_ptr<Z3::OglViewer> viewer = m_oglViewer;
    std::weak_ptr<Z3::_3SkySphere> weakSphere = sphere;
    QPointer<QWidget> window = getWindow();
    CApp3dView *view = this;
    // The sphere is built on the loader's thread straight from the grid;
    // only the hand-over takes the render lock, and the view is touched on
    // the user-interface thread.
    Z3::requestScanCloud(*m_pointLoader, this, true, scan,
                         [view, viewer, weakSphere, window, scan](std::shared_ptr<const Z3::PointCloud> sphereCloud) {
                             // The sphere is held weakly: when the view has turned to another scan
                             // the old sphere is gone and its late points are dropped.
                             auto s = weakSphere.lock();
                             if (!s)
                                 return;
                             auto v = viewer.lock();
                             if (!v)
                                 return;
                             {
                                 Z3::AllocPlova lock(v.get(), Z3::AllocPlova::WriteContext);
                                 s->updateSkySphere(std::move(sphereCloud));
                                 s->changed();
                             }
                             v->update(true);
                             queueForUi([view, window, weakSphere, scan] {
                                 // Compared with the sphere shown now, so a delivery for an
                                 // earlier one does not turn the camera. The captured scan
                                 // reference keeps the scan valid until this runs.
                                 if (window && getViewerIndex(view) != -1 && weakSphere.lock() == view->getSkySphere())
                                     view->onSkySphereFilled(*scan);
                             }, __LINE__);
                         },
                         {}, sphere->radius());
}

// Requests the points again for the sphere already shown. The flag makes the next
// onSkySphereFilled leave the camera alone, so a refresh does not turn the user's view away.
void CApp3dView::refreshSkySphere()
{
    const SmartPtr<Zy::PtSetObject> scan = Zy::castToPtSetObject(SmartPtr<Zy::Object>(getObject()));
    std::shared_ptr<Z3::_3SkySphere> sphere = getSkySphere();
    if (!scan || !sphere)
        return;
    m_keepCameraOnFill = true;
    requestSkySphere(scan, sphere);
}

// Without an object it is an ordinary repaint. For the scan shown its points are fetched again,
// and a change of any other object is ignored.
void CApp3dView::invalidateView(const QRect *rect, Zy::Object *obj)
{
    if (!obj)
        Base3dViewer::invalidateView(rect, obj);
    else if (obj == getObject())
        refreshSkySphere();
}

// Runs on the user-interface thread once the points are in the sphere. Contrast and range marks
// work on the points, so they are applied again after each fill.
void CApp3dView::onSkySphereFilled(Zy::PtSetObject &scan)
{
    const Z3::_3SkySphere::Display display = quickViewDisplay();
    if (display.contrastLevel != 0 || display.markRange)
        applyViewSettings();
    ++m_skySpheresFilled;
    // One-shot: read and cleared together, so only the fill that follows a refresh keeps the
    // camera.
    const bool keepCamera = std::exchange(m_keepCameraOnFill, false);
    // The scan's own view point when it has one, else towards the middle of
    // the scan unless it is a full panorama.
    Z3::Vec3d dir;
    bool turn = false;
    if (const Zy::PointSet *set = scan.getPointSet())
        turn = middleDirection(*set, dir);
    if (m_oglViewer && turn && !keepCamera) {
        Z3::CameraAnimation animation(m_oglViewer.get());
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        if (auto cam = m_oglViewer->getRoot()->getCamera())
            cam->setCamDir(dir, Z3::Vec3d(0, 0, 1));
    }
    if (m_oglViewer)
        m_oglViewer->update(true);
    updateState(QPoint(0, 0));
}

void CApp3dView::updateTitle()
{
    QString title = getViewerName().toQString();
    int count = 1;
    if (appServices().findWorkspaceDocument()) {
        const Zy::String name = getViewerName();
        count = CAppDoc::countViews2dOfScan(name) + CAppDoc::countViews3dNamed(name);
        m_viewNumber = 0;
    }
    if (count > 1)
        title += u':' + QString::number(m_viewNumber);
    m_title = title;
    if (QWidget *w = getWindow()) {
        Zy::BaseFrame *frame = Zy::BaseFrame::getFrameOf(w);
        QWidget *frameWindow = dynamic_cast<QWidget *>(frame);
        if (frameWindow && (!title.isEmpty() || !frameWindow->windowTitle().isEmpty())
            && frameWindow->windowTitle() != title) {
            // Sets the title on the view window and on every widget up to the frame window, so
            // that all levels carry the same text.
            for (QWidget *p = w; p; p = p->parentWidget()) {
                p->setWindowTitle(title);
                if (p == frameWindow)
                    break;
            }
        }
    }
    if (m_oglViewer) {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        root->setName(title);
        if (auto cam = root->getCamera(); cam && cam->getName() != title)
            cam->setName(QStringLiteral("Camera ") + title);
    }
}

// Empties the view but leaves it open. The lists used by followModel are cleared too; otherwise
// the next model change would bring the removed objects back.
void CApp3dView::clearViewObjects()
{
    m_shownObjects.clear();
    m_treeObjects.clear();
    if (m_closeOnEmptyObserver) {
        m_closeOnEmptyObserver->detach();
        m_closeOnEmptyObserver = nullptr;
    }
    if (m_oglViewer) {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        // The grid belongs to the view, not to what it shows.
        auto grid = Z3::_3Grid::getDefaultInstance(*root, false);
        // The grid is held by its counted reference while all children are removed, and is hung in
        // again afterwards.
        root->rmAllChildren();
        if (grid)
            root->addChild(grid);
        root->touch();
        m_storeDepthPass = nullptr;
        m_fillGapsPass = nullptr;
        m_mergeDepthPass = nullptr;
    }
    updateView(nullptr, false);
    if (m_oglViewer)
        m_oglViewer->update(true);
}

void CApp3dView::addOverlay(std::shared_ptr<Z3::OverlayImage> overlay)
{
    if (m_oglViewer && overlay)
        m_oglViewer->addOverlay(std::move(overlay));
}

// Returns the points of the reference's selection, or null without a selection, loaded points or a
// scan. The counted references to selection and scan data are taken under the model lock and keep
// both alive while the points are read without it.
std::shared_ptr<const Z3::PointCloud> CApp3dView::pointReferenceCloud(const Zy::PtReference &reference)
{
    SmartPtr<Zy::PtSelectionBase> selection;
    SmartPtr<Zy::ScanDataInterf> data;
    Zy::PointSet *set = nullptr;
    {
        Zy::AllocMain lock(true, currentContext().get());
        selection = reference.getSelectionData();
        data = selection ? selection->getScanDataInterf() : nullptr;
        set = data ? data->getPointSet() : nullptr;
        if (!set || !reference.getScanObject())
            return {};
    }
    // The points are read with every model lock of this thread given up.
    Zy::ReleaseAllocMain released;
    return Z3::makeSelectionCloud(*set, *selection);
}

void CApp3dView::showReference(const SmartPtr<Zy::Object> &reference)
{
    if (getViewerRole() == RoleQuickView || !reference)
        return;
    addObject(reference);
}

// Marks the selection on the sphere; null removes the mark, which is how deselectPoints uses it.
// Other roles show no point selection and return 0.
int CApp3dView::showPointSelection(const Zy::PtSelectionBase *selection)
{
    if (getViewerRole() != RoleQuickView)
        return 0;
    auto sphere = getSkySphere();
    int code = 0;
    if (sphere && m_oglViewer) {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        code = sphere->updateSelection(selection);
        sphere->changed();
    }
    // A sphere still waiting for its points shows the selection when they come.
    if (code != 0 && code != Zy::RC_MISSING_ARGUMENT && Zy::filterErrorCode(code) != 0)
        SmartPtr<Zy::Exception>(new Zy::Exception(code))->report();
    if (m_oglViewer)
        m_oglViewer->update(true);
    // A sphere that has no points yet is no failure for the caller, so this code is turned into 0.
    return code == Zy::RC_MISSING_ARGUMENT ? 0 : code;
}

int CApp3dView::selectPoints(Zy::PtSelectionBase *selection)
{
    return getViewerRole() == RoleQuickView ? showPointSelection(selection) : Zy::RC_MISSING_ARGUMENT;
}

// Removes the mark only when the given selection is the one shown, compared by address. For any
// other selection nothing changes and the result is 0.
int CApp3dView::deselectPoints(Zy::PtSelectionBase *selection)
{
    auto sphere = getViewerRole() == RoleQuickView ? getSkySphere() : nullptr;
    if (!sphere)
        return Zy::RC_MISSING_ARGUMENT;
    const Zy::PtSelectionBase *shown = nullptr;
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        shown = sphere->shownSelection();
    }
    return shown && shown == selection ? showPointSelection(nullptr) : 0;
}

bool CApp3dView::scanCellAt(const QPoint &point, int &col, int &row) const
{
    auto sphere = getSkySphere();
    if (!sphere || !m_oglViewer)
        return false;
    // The point straight under the cursor's pixel centre (a pick would take
    // the front point of a few pixels around, off to the view's border).
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    auto cam = m_oglViewer->getCamera();
    if (!cam)
        return false;
    // Adding 0.5 aims at the middle of the pixel: column 10 covers 10 to 11, so 10.5 is used.
    const Z3::Vec3d dir = sphere->directionAt(*cam, point.x() + 0.5, point.y() + 0.5, m_oglViewer->getViewSizeX(),
                                              m_oglViewer->getViewSizeY());
    return sphere->cellAt(dir, col, row);
}

// Returns the shown selection when the cell under the cursor lies inside it, and null otherwise;
// OnRButtonUp offers it as an entry of its own.
const Zy::PtSelectionBase *CApp3dView::pickScanPoint(const QPoint &point) const
{
    if (getViewerRole() != RoleQuickView)
        return nullptr;
    auto sphere = getSkySphere();
    const Zy::PtSelectionBase *shown = sphere ? sphere->shownSelection() : nullptr;
    int col = 0, row = 0;
    if (!shown || !scanCellAt(point, col, row))
        return nullptr;
    return shown->isInside(col, row) ? shown : nullptr;
}

// Texts for the panes, with the index as pane number: 1 row and column, 2 angles and distance, 3
// world coordinates, 4 colour or reflectance; 0 stays empty. Outside the grid all are empty, and a
// cell without a valid hit has just the first.
std::array<QString, 5> CApp3dView::pointInfoTexts(const Zy::PointSet &set, const Zy::Mat4d<double> &toWorld, int col,
                                                  int row)
{
    std::array<QString, 5> texts;
    const bool inside = col >= 0 && row >= 0 && col < set.sizeCols() && row < set.sizeRows();
    if (!inside)
        return texts;
    texts[1] = loadText(45220, "Row:") + QString::number(row) + u',' + loadText(45224, "Col:") + QString::number(col);
    const Zy::SelectItem item = set.hitTestRel(col, row);
    if (!item.valid())
        return texts;
    const Zy::ScanPt p = set.getScanPt(item);
    const Zy::AngleConverterOnUsage angles(1);
    const Zy::LengthConverterOnUsage lengths(1);
    const QString lu = lengths.getUnitAbbrev(false).toQString();
    const QString au = angles.getUnitAbbrev(false).toQString();
    const double x = p.x, y = p.y, z = p.z;
    // Matrix times point written out, with the translation in elements 12 to 14: the point (1, 2,
    // 3) with an unrotated scan at (100, 0, 0) gives 101, 2, 3. The polar values below stay
    // relative to the scanner.
    const double wx = toWorld.m[12] + x * toWorld.m[0] + y * toWorld.m[4] + z * toWorld.m[8];
    const double wy = toWorld.m[13] + x * toWorld.m[1] + y * toWorld.m[5] + z * toWorld.m[9];
    const double wz = toWorld.m[14] + x * toWorld.m[2] + y * toWorld.m[6] + z * toWorld.m[10];
    texts[3] = QStringLiteral("XYZ: ") + lengths.formatCoordinate(wx).toQString() + lu + u' '
               + lengths.formatCoordinate(wy).toQString() + lu + u' ' + lengths.formatCoordinate(wz).toQString() + lu;
    Zy::Polar3d<double> polar = Zy::ScanPolar3dGen<double>::makePolar3d(x, y, z);
    // A cell without a measurement lies at the origin and has no angles of its own; the nominal
    // ones of its column and row are shown.
    if (polar.r == 0)
        polar = set.nominalAngles(col, row);
    texts[2] = angles.format(Zy::normalizeAngle2Pi(polar.phi), 1).toQString() + au + u' '
               + angles.format(polar.theta, 3).toQString() + au + u' ' + QStringLiteral(" d: ")
               + lengths.format(polar.r, 1).toQString() + lu;
    if (x == 0 && y == 0 && z == 0) {
        texts[4].clear();
    } else {
        const auto rec = set.colorRecord(item);
        // The lowest bit of the fourth colour byte decides whether the point has a colour to show;
        // without it the reflectance is shown.
        if (p.color[3] & 1)
            texts[4] = QStringLiteral("RGB: %1 %2 %3").arg(p.color[0]).arg(p.color[1]).arg(p.color[2]);
        else
            texts[4] = QStringLiteral("RF: %1").arg(CAppView::reflectanceOf(rec));
    }
    return texts;
}

// Shows the data of the scan cell under the cursor. The pose is read under the model lock and the
// points under their own lock, one after the other.
void CApp3dView::showPointInfo(const QPoint &point)
{
    auto *scan = Zy::classCast<Zy::PtSetObject>(getObject());
    const Zy::PointSet *set = scan ? scan->getPointSet() : nullptr;
    if (!set || !m_widget)
        return;
    int col = -1, row = -1;
    if (!scanCellAt(point, col, row))
        return; // nothing hit: the panes stay
    Zy::Mat4d<double> world;
    {
        Zy::AllocMain lock(true);
        Zy::GatherTrafoOut gather;
        scan->parentVisitor(gather);
        world = gather.getTrafo();
    }
    std::array<QString, 5> texts;
    {
        // The point data is read under its read lock, never waiting long.
        Zy::PtDataAccessLock data(const_cast<Zy::PointSet *>(set), Zy::PtDataAccessLock::TryWithTimeout, 5.0);
        // If the lock is not obtained in time the texts stay empty and the panes are blanked,
        // which keeps mouse moves from hanging on a long load.
        if (data.isLocked())
            texts = pointInfoTexts(*set, world, col, row);
    }
    auto *frame = qobject_cast<CMainFrame *>(m_widget->window());
    Zy::CMFCStatusBarZY *bar = frame ? frame->statusBarZY() : nullptr;
    if (!bar)
        return;
    for (int n : {1, 3, 2, 4}) {
        const int index = frame->viewPaneIndex(kindOfRole(getViewerRole()), n);
        if (index >= 0)
            bar->SetPaneText(index, texts[n], true);
    }
}

// Chooses what a right click acts on; true lets the context menu open. In the quick view several
// things may lie under the cursor, and a list asks the user which one is meant.
bool CApp3dView::OnRButtonUp(const QPoint &point, Qt::MouseButtons buttons)
{
    // With the left button still down the release belongs to a two-button action and opens no
    // menu.
    if (buttons & Qt::LeftButton)
        return false;
    if (getViewerRole() != RoleQuickView) {
        // The object under the cursor becomes the workspace's selection (the
        // trees show it) before its menu opens, so the menu and the main
        // menu's commands act on what was clicked.
        selectObjects(inqObjectsAt(point));
        return true;
    }
    const std::vector<Zy::Object *> picked = inqObjectsAt(point);
    const Zy::PtSelectionBase *entry = pickScanPoint(point);
    Zy::Object *scan = getObject();
    const int a = int(picked.size());
    // The point selection counts as an entry of its own unless the scan was picked anyway. Scan
    // picked plus selection gives one choice and no dialog; another object plus selection gives
    // two and the dialog.
    const bool extra = entry && std::find(picked.begin(), picked.end(), scan) == picked.end();
    std::vector<Zy::Object *> context;
    if (a + int(extra) <= 1) {
        // With one candidate or none there is nothing to ask: a hit in the selection or on empty
        // ground means the scan, else it is the one object picked.
        if (entry || a == 0)
            context.push_back(scan);
        else
            context.push_back(picked.front());
    } else {
        Zy::DlgSelectionList dlg;
        dlg.addSelList(picked);
        if (entry)
            dlg.addSelection();
        dlg.setTitle(Zy::String(u"Context of Object"));
        int answer;
        {
            Zy::ReleaseAllocMain released; // no model lock across a modal dialog
            answer = dlg.DoModal();
        }
        // Any answer but 1 leaves the selection unchanged and keeps the menu closed.
        if (answer != 1)
            return false;
        const int chosen = dlg.getSelectedIndex();
        // Indices below the number of picked objects are those objects; with two of them, 0 and 1
        // are objects and 2 is the added selection entry, which stands for the scan.
        if (chosen >= 0 && chosen < a)
            context.push_back(picked[size_t(chosen)]);
        else if (entry)
            context.push_back(scan);
    }
    selectObjects(context);
    return true;
}

void CApp3dView::selectObjects(std::vector<Zy::Object *> context)
{
    Zy::AllocMain lock(true);
    // Only objects of the workspace: a node may outlive its object until
    // the view follows the model.
    const std::unordered_set<const void *> live = liveObjects(currentRoot());
    std::erase_if(context, [&](const Zy::Object *o) { return !live.count(o); });
    if (context.empty())
        return;
    Zy::RootObject *root = context.front()->getRootObject();
    // When every clicked object is already selected the selection stays as it is, so a right click
    // on one of several selected objects keeps them all for the menu.
    bool allSelected = root != nullptr;
    for (Zy::Object *o : context)
        allSelected = allSelected && root->getCurrentSelection().containsObject(o);
    if (!allSelected) {
        // The first starts the selection, the others are added to it.
        int mode = Zy::SelectionModeInfo::Replace;
        // For A and B the first call replaces the selection by A and the second adds B. Using
        // Replace for both would leave only B.
        for (Zy::Object *o : context) {
            o->runAction(Zy::AttrStrings::Select, new Zy::SelectionModeInfo(mode));
            mode = Zy::SelectionModeInfo::Add;
        }
    }
}
