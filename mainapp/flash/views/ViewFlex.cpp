#include "flash/views/ViewFlex.h"

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>

#include <document/AppServices.h>
#include <frame/MainFrm.h>

#include <zybase/Log.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>

namespace Zy = Zyv4m8p0i23502t0;

ZY_IMPLEMENT_CLASS(UIFlexLink, BaseNode, u"UIFlexLink")
ZY_IMPLEMENT_ABSTRACT_CLASS(ViewFlex, BaseViewer, u"ViewFlex")

namespace {
std::atomic<int> s_viewCounter{0};
} // namespace

CASWork *FlexBridgeDlgOrView::createASWork()
{
    return new UIFlex_ASWork;
}

void UIFlex_ASWork::run()
{
    if (!bridge)
        return;
    try {
        CASObject root;
        bridge->callBridgeMethod("getRoot", root);
        if (root.type() != CASObject::AS_INSTANCE || !link)
            return;
        if (FlexBridgeDlgOrView *view = link->view())
            view->onBridgeReady(*this);
    } catch (const std::exception &e) {
        bridgeDiagnostic(std::string("Bridge Exception Caught: \"") + e.what() + "\"");
    }
}

CASWork *UIFlex_ASWork::clone() const
{
    auto *copy = new UIFlex_ASWork;
    copy->pendingCall = pendingCall;
    copy->link = link;
    return copy;
}

// Routes the window's focus, pointer, wheel and private-message events to
// the view. Pointer events over windows inside the view (the placeholder)
// arrive here too: those windows pass them on.
class ViewFlex::WindowFilter : public QObject
{
public:
    WindowFilter(ViewFlex *view, QWidget *window) : QObject(window), m_view(view), m_window(window) {}
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (obj != m_window)
            return false;
        switch (e->type()) {
        case QEvent::FocusIn:
            m_view->onFocusIn();
            return false;
        case QEvent::Enter:
            m_view->onSetCursor(under(static_cast<QEnterEvent *>(e)->position().toPoint()), HitClient, MsgMouseMove);
            return false;
        case QEvent::MouseMove:
            m_view->onSetCursor(under(static_cast<QMouseEvent *>(e)->position().toPoint()), HitClient, MsgMouseMove);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Activation first, then the cursor for the click, as the
            // button's own handling expects them.
            auto *m = static_cast<QMouseEvent *>(e);
            const int message = m->button() == Qt::RightButton   ? MsgRightButtonDown
                                : m->button() == Qt::MiddleButton ? MsgMiddleButtonDown
                                                                  : MsgLeftButtonDown;
            m_view->onMouseActivate(m_window->window(), HitClient, message);
            m_view->onSetCursor(under(m->position().toPoint()), HitClient, message);
            return false;
        }
        case QEvent::Wheel:
            // The movie scrolls itself; the wheel goes nowhere else.
            e->accept();
            return true;
        default:
            break;
        }
        if (e->type() == Zy::ViewerMessageEvent::eventType()) {
            const int message = static_cast<Zy::ViewerMessageEvent *>(e)->message();
            if (message == MsgUpdateStateOnly || message == MsgUpdateState) {
                m_view->updateState(QPoint(0, 0));
                return message == MsgUpdateStateOnly;
            }
        }
        return false;
    }

private:
    QWidget *under(const QPoint &pos) const
    {
        QWidget *child = m_window->childAt(pos);
        return child ? child : m_window;
    }
    // The window dies before the view.
    ViewFlex *m_view;
    QWidget *m_window;
};

ViewFlex::ViewFlex(int type, int role) : BaseViewer(type, role), m_link(new UIFlexLink(this))
{
    getContextEventHandlerStack();
    setViewerName(Zy::String(u"Initializing View..."));
}

std::shared_ptr<Zy::EventHandlerStack> ViewFlex::getContextEventHandlerStack()
{
    Zy::SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context(-1);
    if (ctx) {
        Zy::AllocMain lock(true, ctx.get());
        m_handlerStack = ctx->getEventHandlerStack();
    }
    return m_handlerStack;
}

Zy::BaseFrame *ViewFlex::getViewFrame() const
{
    return dynamic_cast<Zy::BaseFrame *>(parentChildFrame());
}

int ViewFlex::destroyWindowFrame()
{
    if (auto *frame = getWindow() ? qobject_cast<CMainFrame *>(getWindow()->window()) : nullptr) {
        frame->closeViewer(this);
        return 0;
    }
    return BaseViewer::destroyWindowFrame();
}

void ViewFlex::notePagePrinted()
{
    // A print request from outside ends the program once its page is out.
    if (auto *app = dynamic_cast<AppServices *>(Zy::AppInterface::the()))
        app->setPagePrinted(true);
}

ViewFlex::~ViewFlex()
{
    dropLink();
    if (m_control)
        removeFlashControl(m_control.data());
}

void ViewFlex::dropLink()
{
    if (m_link)
        m_link->clear();
}

int ViewFlex::viewCounter()
{
    return s_viewCounter.load();
}

QString ViewFlex::placeholderText()
{
    return QStringLiteral("Flash content cannot be shown: this system has no Flash player.");
}

QWidget *ViewFlex::createViewerWindow(QWidget *parent)
{
    QWidget *w = BaseViewer::createViewerWindow(parent);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns its control; the window table forgets it when it goes.
    m_control = createFlashControl(w).release();
    m_controlIndex = connectFlashControl(m_control.data());
    if (!m_control->showsContent()) {
        auto *label = new QLabel(placeholderText(), w);
        label->setObjectName(QStringLiteral("flashPlaceholder"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
        m_placeholder = label;
    }
    // Pointer moves reach the view without a button held: the cursor follows.
    w->setMouseTracking(true);
    w->installEventFilter(new WindowFilter(this, w));
    // A view whose window is gone is gone for its work items too; commands
    // no longer reach it, and the input modes hear that it is no longer
    // the active viewer.
    QObject::connect(w, &QObject::destroyed, [link = m_link] {
        if (!link)
            return;
        if (FlexBridgeDlgOrView *view = link->view()) {
            auto *host = dynamic_cast<ViewFlex *>(view);
            if (host)
                host->setCreated(false);
            view->onViewWindowGone();
            if (host && host->releaseActiveViewer())
                if (auto stack = host->handlerStack())
                    stack->notifyActiveViewChanged();
        }
        link->clear();
    });
    return w;
}

bool ViewFlex::create(const QRect &rect, QWidget *parent, int id, const Zy::CreateContext *context)
{
    if (!BaseViewer::create(rect, parent, id, context))
        return false;
    initialUpdate();
    return true;
}

void ViewFlex::initialUpdate()
{
    registerBuiltinHandlers();
    std::unique_ptr<CASWork> work(createASWork());
    auto *flexWork = dynamic_cast<UIFlex_ASWork *>(work.get());
    if (flexWork) {
        flexWork->link = m_link;
        // Before it is registered: a player may announce while loading.
        prepareASWork(*flexWork);
    }
    // Paired by the control the bridge announces itself from, not by the
    // order in which views were made: movies may announce in any order.
    if (work) {
        work->targetControl = m_controlIndex;
        registerBridgeWork(std::move(work), -1);
    }
    ++s_viewCounter;

    const Zy::String movie = getMovieToLoad();
    if (!movie.isEmpty() && m_control) {
        const QString path = movie.toQString();
        if (!path.contains(QLatin1String("http"))) {
            m_control->setFlashVars(QStringLiteral("hideMainMenu=true"));
            m_localMovie = true;
            m_control->setFlashVars(QStringLiteral("localMode=true"));
        }
        m_control->loadMovie(0, path);
        m_loadedMovie = movie;
        // For support: what the user's Flash views were given.
        Zy::Log::write(Zy::Log::Info, "ViewFlex", __LINE__, QStringLiteral("Flash view loads %1").arg(path));
    }
    // Without a player no movie will ever announce itself: the view is
    // titled now rather than staying "Initializing View...".
    if (m_placeholder)
        updateTitle();
}

QWidget *ViewFlex::parentChildFrame() const
{
    for (QWidget *p = getWindow() ? getWindow()->parentWidget() : nullptr; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(p) && dynamic_cast<Zy::BaseFrame *>(p))
            return p;
    return nullptr;
}

void ViewFlex::pushTitle(const QString &title)
{
    QWidget *frame = parentChildFrame();
    if (!frame) {
        setViewerName(Zy::String(title));
        return;
    }
    const QString shown = frame->windowTitle();
    if (shown == title)
        return;
    for (QWidget *w = getWindow(); w; w = w->parentWidget()) {
        if (w->windowTitle() != title)
            w->setWindowTitle(title);
        if (w == frame)
            break;
    }
    setViewerName(Zy::String(title));
}

QString ViewFlex::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

std::shared_ptr<Zy::EventHandlerStack> ViewFlex::handlerStack() const
{
    return m_handlerStack ? m_handlerStack : getEventHandlerStack();
}

void ViewFlex::onFocusIn()
{
    if (!layoutChanging())
        switchMainFrameKind();
    passFocusToForm();
    takeInputMode();
}

void ViewFlex::switchMainFrameKind()
{
    auto *frame = getWindow() ? qobject_cast<CMainFrame *>(getWindow()->window()) : nullptr;
    if (!frame)
        return;
    const int kind = viewerKind();
    if (frame->m_currentViewerKind != kind) {
        frame->switchViewerKind(kind, frame->m_currentViewerKind);
        frame->m_currentViewerKind = kind;
    }
}

void ViewFlex::passFocusToForm()
{
    // The form's first control that takes the focus (a player's window);
    // the placeholder takes none.
    QWidget *w = getWindow();
    if (!w)
        return;
    for (QWidget *child : w->findChildren<QWidget *>()) {
        if (child->isEnabled() && child->isVisibleTo(w) && (child->focusPolicy() & Qt::TabFocus)) {
            child->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ViewFlex::takeInputMode()
{
    const std::shared_ptr<Zy::EventHandler> top = getTopInputMode();
    if (!top || !top->isViewerSupported(*this)) {
        const std::shared_ptr<Zy::EventHandler> def = getDefaultHandler();
        if (def && def->isViewerSupported(*this)) {
            popInputMode();
            makeActiveViewer();
            pushInputMode(def);
        }
    }
    makeActiveViewer();
    if (auto stack = handlerStack())
        stack->notifyActiveViewChanged();
}

bool ViewFlex::onSetCursor(QWidget *under, int hitTest, int message)
{
    makeInputViewer();
    if (auto stack = handlerStack()) {
        stack->notifyInputViewChanged();
        if (const std::shared_ptr<Zy::EventHandler> top = stack->top())
            if (top->OnSetCursor(under, hitTest, message))
                return true;
    }
    QWidget *w = getWindow();
    if (!w || (under && under != w))
        return false; // a window inside the view keeps its own cursor
    getCursor().updateCursor(w);
    return true;
}

int ViewFlex::onMouseActivate(QWidget *topLevel, int hitTest, int message)
{
    (void)hitTest;
    (void)message;
    // A top-level window that takes no focus is not activated by a click.
    const int result = topLevel && (topLevel->windowFlags() & Qt::WindowDoesNotAcceptFocus) ? MouseNoActivate
                                                                                            : MouseActivate;
    if (result == MouseNoActivate || result == MouseNoActivateAndEat)
        return result;
    QWidget *frame = parentChildFrame();
    QWidget *w = getWindow();
    if (!frame || !w || !topLevel || !(topLevel == frame || topLevel->isAncestorOf(frame)))
        return result;
    QWidget *focus = QApplication::focusWidget();
    const bool focusInView = focus && (focus == w || w->isAncestorOf(focus));
    QWidget *frameFocus = frame->focusWidget();
    const bool activeViewOfFrame = frameFocus && (frameFocus == w || w->isAncestorOf(frameFocus));
    if (activeViewOfFrame && !focusInView) {
        // Already the frame's view: it only takes the focus back.
        w->setFocus(Qt::MouseFocusReason);
        return result;
    }
    // The frame makes the view its active one, the frame becoming the
    // active window of its area.
    auto *sub = qobject_cast<QMdiSubWindow *>(frame);
    if (QMdiArea *area = sub ? sub->mdiArea() : nullptr; area && area->activeSubWindow() != sub)
        area->setActiveSubWindow(sub);
    w->setFocus(Qt::MouseFocusReason);
    return result;
}

Zy::SmartPtr<Zy::BaseViewParam> ViewFlex::getBaseViewParam()
{
    Zy::SmartPtr<Zy::BaseViewParam> param = BaseViewer::getBaseViewParam();
    if (m_viewParamMade || !param)
        return param;
    m_viewParamMade = true;
    Zy::AllocMain lock(true);
    // Written again as it stands, so the record's observers hear of it.
    if (auto *value = param->attr<Zy::IntAttr>(Zy::BaseViewParam::AttrFollowValue))
        value->setValue(value->getValue());
    if (const int flags = viewParamFollowFlags(); flags >= 0)
        if (auto *follow = param->attr<Zy::IntAttr>(Zy::BaseViewParam::AttrFollowFlags))
            follow->setValue(flags);
    return param;
}

bool ViewFlex::onCommand(int id)
{
    if (!isCreated())
        return false;
    switch (id) {
    case IdFilePrint:
    case IdFilePrintDirect:
        Zy::CPrintAdapterView::print(this, getWindow(), nullptr, id == IdFilePrintDirect);
        return true;
    case IdFilePrintPreview:
        Zy::CPrintAdapterView::printPreview(this, getWindow());
        return true;
    default:
        return false;
    }
}

bool ViewFlex::preparePrinting(Zy::PrintInfo &info)
{
    info.maxPage = 1;
    return true;
}

void ViewFlex::beginPrinting(QPainter *, Zy::PrintInfo &) {}

void ViewFlex::endPrinting(QPainter *, Zy::PrintInfo &) {}

void ViewFlex::print(QPainter *dc, Zy::PrintInfo &info)
{
    notePagePrinted();
    QWidget *w = getWindow();
    if (!dc || !w || info.drawRect.isEmpty())
        return;
    // What the view shows (the movie, or the placeholder without a player).
    const QPixmap shown = w->grab();
    if (shown.isNull())
        return;
    const QSize size = shown.size().scaled(info.drawRect.size(), Qt::KeepAspectRatio);
    dc->drawPixmap(QRect(info.drawRect.topLeft(), size), shown);
}

void ViewFlex::endPrintPreview(QPainter *, Zy::PrintInfo &, QPoint, QWidget *) {}

void ViewFlex::prepareDC(QPainter *, Zy::PrintInfo &) {}
