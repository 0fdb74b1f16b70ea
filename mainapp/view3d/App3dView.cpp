#include "view3d/App3dView.h"

#include "core/App.h"
#include "core/AppDoc.h"
#include "frame/ChildFrm.h"
#include "frame/MainFrm.h"
#include "view3d/NotifyViewPointLoadHandler.h"

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewWidget.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zy3d/adapters/PtSetAdapter.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPrinter>

namespace Zy = Zyv4m8p0i23502t0;
namespace Z3 = Zy3dv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_CLASS(CApp3dView, Base3dViewer, u"CApp3dView")

namespace {

constexpr const char *kSource = ".\\App3dView";

void logLine(const char *text, int line)
{
    if (Zy::Models::isLogOn(5))
        Zy::Models::appendLogMsgExt(Zy::String::fromUtf8(text), 5, kSource, line);
}

SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}

Zy::RootObject *currentRoot()
{
    Zy::Models *models = Zy::Models::instance();
    SmartPtr<Zy::ModelContext> ctx = models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
    return ctx ? ctx->getRoot() : nullptr;
}

// The kind the main window shows for a focused 3-D view of `role`.
int kindOfRole(int role)
{
    return role == Zy::BaseWindowDef::RoleQuickView || role == Zy::BaseWindowDef::RoleCorrespondence
               ? role
               : Zy::BaseWindowDef::Role3d;
}

// Queues `fn` for the user-interface thread; false without a queue.
bool queueForUi(std::function<void()> fn, int line)
{
    Zy::getDelayedOperations().delayOperation(Zy::makeFunctor(std::move(fn)), true, kSource, line);
    return true;
}

} // namespace

// Routes the window's focus, resize and private-message events to the view.
class CApp3dView::WindowFilter : public QObject {
public:
    WindowFilter(CApp3dView *view, QObject *parent) : QObject(parent), m_view(view) {}
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        (void)obj;
        switch (e->type()) {
        case QEvent::FocusIn:
            m_view->onFocusIn();
            break;
        case QEvent::FocusOut:
            m_view->onFocusOut();
            break;
        case QEvent::MouseMove:
            m_view->takeFocusOnMouseMove(); // the move itself goes on to the handlers
            break;
        default:
            if (e->type() == Zy::ViewerMessageEvent::eventType()) {
                m_view->onPrivateMessage(static_cast<Zy::ViewerMessageEvent *>(e)->message);
                return true;
            }
        }
        return false;
    }

private:
    // The window dies before the view (destroyWindow runs first).
    CApp3dView *m_view;
};

CApp3dView::CApp3dView(int type) : Base3dViewer(type, Role3d)
{
    setViewerName(Zy::String::fromUtf8("Initializing View..."));
}

CApp3dView::~CApp3dView()
{
    if (!getWindow() && !m_oglViewer)
        return;
    try {
        destroyWindow();
    } catch (const std::exception &e) {
        logLine(e.what(), __LINE__);
    }
}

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
        viewer->enableOffscreenRendering(std::max(parent->width(), 64), std::max(parent->height(), 48));
    }
    m_widget = w;
    if (!getNavigationHandler())
        setNavigationHandler(std::make_shared<Z3::CameraExaminingHandler>());
    bindInputStack();
    // A new view shows the cursor the other views of its class show (the
    // shape of the input mode they are in).
    CAppDoc::adoptViewerCursor(this);
    return w;
}

void CApp3dView::bindInputStack()
{
    // The window's input goes to the view's framework stack: its own, or
    // the workspace's shared by its views.
    if (m_widget)
        m_widget->setHandlerStack(getEventHandlerStack().get());
}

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
    // A new observer for every application of the role; the old one lets go.
    if (m_viewPointLoadObserver)
        m_viewPointLoadObserver->forgetView();
    m_viewPointLoadObserver = SmartPtr<NotifyViewPointLoadHandler>(new NotifyViewPointLoadHandler(this));
    if (!m_oglViewer)
        return;
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
    m_oglViewer->setViewerRole(role);
    m_oglViewer->setViewerType(getViewerType());
    if (role == RoleLayout || role == RoleCorrespondence)
        m_oglViewer->getRoot()->setPerspective(false);
    if (role == RoleCorrespondence)
        m_oglViewer->setCorrespondenceViewFlg(true);
}

void CApp3dView::initTopView()
{
    if (!m_oglViewer)
        return;
    {
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::WriteContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (!cam)
            return;
        cam->setCamDir(Z3::Vec3d(0, 0, -1), Z3::Vec3d(0, 1, 0));
        const Z3::Box3d box = root->getBBox();
        if (box.min.x() <= box.max.x())
            cam->fitToBox(box);
    }
    m_oglViewer->update(true);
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

int CApp3dView::updateView(const Zy::ViewUpdateParams *params, bool flag)
{
    (void)flag;
    if (m_oglViewer && params && params->visibleLayersChanged)
        m_oglViewer->setVisibleLayerDirtyFlg();
    return 0;
}

void CApp3dView::updateState(const QPoint &point)
{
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
    const int role = getViewerRole();
    if (role == Role3d || role == RoleLayout || role == RoleCorrespondence)
        ++m_stateUpdates; // the status texts themselves come with the status bar of 3-D views
}

void CApp3dView::onPrivateMessage(int message)
{
    if (message == MsgUpdateState || message == MsgPointsLoaded)
        updateState(QPoint(0, 0));
}

void CApp3dView::onSize(int cx, int cy)
{
    bool defer = !Zy::MainThreadIdContainer::isMainThread();
    if (!defer) {
        Zy::AllocMain probe(false);
        defer = probe.isNested();
    }
    if (defer) {
        SmartPtr<CApp3dView> self(this);
        QPointer<QWidget> window = getWindow();
        queueForUi([self, window, cx, cy] {
            if (window && getViewerIndex(self.get()) != -1)
                self->onSize(cx, cy);
        }, __LINE__);
        return;
    }
    if (cx == 0 || cy == 0 || !m_oglViewer)
        return;
    Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
    m_oglViewer->onSize(cx, cy);
}

std::shared_ptr<Zy::EventHandler> CApp3dView::popInputMode()
{
    auto stack = getEventHandlerStack();
    Zy::AllocMain lock(true);
    if (!stack || stack->size() <= 1)
        return nullptr;
    Zy::ReleaseAllocMain released(lock);
    return stack->pop();
}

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
            popped.reset();
        }
        if (!all)
            break;
    }
    return stack->size() > 1;
}

void CApp3dView::onFocusIn()
{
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
    if (auto stack = getEventHandlerStack())
        stack->notifyActiveViewChanged();
    // Navigation in a quick view works on its one scan (the overview map
    // keeps what its handler was made with).
    if (getViewerRole() != RoleOverviewMap)
        if (auto nav = std::dynamic_pointer_cast<Z3::NavigationHandler>(getTopInputMode()))
            nav->setQuickViewHandler(getViewerRole() == RoleQuickView);
    if (!m_oglViewer)
        return;
    m_oglViewer->setRenderThreadPriority(Z3::OglViewer::ThreadPriority::AboveNormal, true);
    // One view at a time loads its points first: the focused one.
    for (Zy::BaseViewer *v : getViewerList(-1, -1)) {
        auto *other = Zy::classCast<Zy::Base3dViewer>(v);
        if (other && other != this && other->getOglViewer())
            other->getOglViewer()->setPreferredPointLoadContext(false);
    }
    m_oglViewer->setPreferredPointLoadContext(true);
    // A quick view's scan is the active scan while it has the focus.
    if (getViewerRole() == RoleQuickView)
        if (auto *scan = Zy::classCast<Zy::PtSetObject>(getObject()))
            if (auto ctx = currentContext()) {
                Zy::AllocMain lock(ctx.get());
                ctx->setActiveScan(scan);
            }
}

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

void CApp3dView::keepTopAsDefaultHandler()
{
    // setDefaultHandler clears the mark of the handler it replaces.
    if (auto top = getTopInputMode())
        setDefaultHandler(top);
}

void CApp3dView::onFocusOut()
{
    auto stack = getEventHandlerStack();
    // A handler that takes the focus change itself (a drag that must end in
    // this view) leaves everything as it is.
    if (auto top = stack ? stack->top() : nullptr; top && top->OnKillFocus(QApplication::focusWidget()))
        return;
    if (stack && stack->top()) {
        dropTemporaryInputModes(true);
        keepTopAsDefaultHandler();
    }
    if (!m_oglViewer)
        return;
    m_oglViewer->setRenderThreadPriority(Z3::OglViewer::ThreadPriority::BelowNormal, false);
    if (getViewerRole() == RoleQuickView)
        if (auto ctx = currentContext()) {
            Zy::AllocMain lock(ctx.get());
            if (getObject() && ctx->getActiveScan() == getObject())
                ctx->setActiveScan(nullptr);
        }
}

SmartPtr<Zy::BaseViewParam> CApp3dView::getBaseViewParam()
{
    SmartPtr<Zy::BaseViewParam> param = Base3dViewer::getBaseViewParam();
    Zy::Vec3r pos(0, 0, 0), dir(0, 0, 0);
    double fov = -1;
    if (m_oglViewer) {
        // Render lock first, never inside the model lock.
        Z3::AllocPlova lock(m_oglViewer.get(), Z3::AllocPlova::ReadContext);
        auto root = m_oglViewer->getRoot();
        auto cam = root ? root->getCamera() : nullptr;
        if (cam) {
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

void CApp3dView::destroyWindow()
{
    setCreated(false);
    logLine("CApp3dView OnDestroy: Destroying 3d view", __LINE__);
    if (m_viewPointLoadObserver) {
        m_viewPointLoadObserver->forgetView();
        m_viewPointLoadObserver.reset();
    }
    // Handlers bound to this view hear that it is no longer the active one.
    if (releaseActiveViewer())
        if (auto stack = getEventHandlerStack())
            stack->notifyActiveViewChanged();
    if (auto def = getDefaultHandler())
        setDefaultHandler(nullptr);
    if (m_widget)
        m_widget->setHandlerStack(nullptr);
    setOwnEventHandlerStack(nullptr);
    if (m_oglViewer) {
        // Every model lock level of this thread is given up while the render
        // thread is stopped: it may be waiting for that lock itself.
        Zy::ReleaseAllocMain released;
        logLine("CApp3dView OnDestroy: Waiting until render thread falls asleap", __LINE__);
        m_oglViewer->abortRender();
        // With the model locks given up this only throws for a caller that
        // holds the viewer's own render lock: that is a fault to surface.
        m_oglViewer->waitForRenderSleep(true);
        logLine("CApp3dView OnDestroy: Releasing ogl viewer", __LINE__);
        m_oglViewer->shutdown();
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
    info.maxPage = 1;
    return true;
}

void CApp3dView::beginPrinting(QPainter *dc, Zy::PrintInfo &info)
{
    (void)dc;
    (void)info;
    m_printImage = QImage();
    if (m_oglViewer && !m_oglViewer->grabFrame(m_printImage))
        m_printImage = m_oglViewer->lastFrame();
}

void CApp3dView::endPrinting(QPainter *dc, Zy::PrintInfo &info)
{
    (void)dc;
    (void)info;
    m_printImage = QImage();
}

void CApp3dView::print(QPainter *dc, Zy::PrintInfo &info)
{
    // A print request from outside ends the program once its page is out.
    theApp().setPagePrinted(true);
    if (!dc || m_printImage.isNull() || info.drawRect.isEmpty())
        return;
    QSize size = m_printImage.size().scaled(info.drawRect.size(), Qt::KeepAspectRatio);
    const QRect target(info.drawRect.topLeft() + QPoint((info.drawRect.width() - size.width()) / 2,
                                                         (info.drawRect.height() - size.height()) / 2),
                       size);
    dc->drawImage(target, m_printImage);
}

void CApp3dView::endPrintPreview(QPainter *, Zy::PrintInfo &, QPoint, QWidget *) {}

void CApp3dView::prepareDC(QPainter *, Zy::PrintInfo &) {}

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

int createApp3dView(QWidget *parent, Zy::Object *object, int role, SmartPtr<CApp3dView> *out)
{
    SmartPtr<CApp3dView> view(new CApp3dView(role == Zy::BaseWindowDef::RoleOverviewMap
                                                 ? Zy::BaseWindowDef::TypeOverviewMap
                                                 : Zy::BaseWindowDef::Type3d));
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
