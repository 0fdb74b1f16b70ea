#include "flash/views/ViewFlex.h"

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>

#include <zylib/ui/BaseFrame.h>

#include <QLabel>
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

ViewFlex::ViewFlex(int type, int role) : BaseViewer(type, role), m_link(new UIFlexLink(this)) {}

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
    // A view whose window is gone is gone for its work items too.
    QObject::connect(w, &QObject::destroyed, [link = m_link] {
        if (link)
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
    }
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
    for (QWidget *w = getWindow(); w; w = w->parentWidget()) {
        if (w->windowTitle() != title)
            w->setWindowTitle(title);
        if (w->isWindow() || dynamic_cast<Zy::BaseFrame *>(w))
            break;
    }
}
