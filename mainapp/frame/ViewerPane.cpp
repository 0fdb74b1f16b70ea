/*
 * A dock widget that hosts viewers, passes its focus on to them and reports to the main frame when
 * it is shown, hidden or destroyed. It installs itself as event filter on the widgets added below
 * it, so that a left click inside can move the focus. A pane made with the destroy flag is not
 * deleted while hiding but queued with the frame.
 */
#include "ViewerPane.h"

#include <frame/MainFrm.h>

#include <zylib/ui/BaseViewer.h>

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMouseEvent>

using namespace Zy;

namespace {
// The parent chain, starting with the widget itself, is tried first, then the top-level windows.
// The result can be null, so callers check it.
CMainFrame *mainFrameOf(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (auto *f = qobject_cast<CMainFrame *>(const_cast<QWidget *>(p)))
            return f;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<CMainFrame *>(top))
            return f;
    return nullptr;
}
} // namespace

CViewerPane::CViewerPane(BaseViewer *, bool destroyWhenHidden, QWidget *parent)
    : QDockWidget(parent), m_destroyWhenHidden(destroyWhenHidden)
{
    setFocusPolicy(Qt::StrongFocus);
}

CViewerPane::~CViewerPane()
{
    if (m_destroyWhenHidden)
        if (CMainFrame *f = mainFrameOf(this))
            f->removeDeferredPane(this);
}

void CViewerPane::enableDocking(Qt::DockWidgetAreas areas)
{
    m_dockingEnabled = true;
    setAllowedAreas(areas);
}

// The viewers close their windows while the pane still exists. The pointer is dead for the caller
// afterwards.
void CViewerPane::destroyPane(CViewerPane *pane)
{
    if (!pane)
        return;
    for (BaseViewer *v : BaseViewer::getViewerList(static_cast<const QWidget *>(pane)))
        v->destroyWindow();
    // Removing a visible dock widget also hides it, so hideEvent() may queue the pane here; its
    // destructor then has the frame take it off again.
    if (auto *main = qobject_cast<QMainWindow *>(pane->parentWidget()))
        main->removeDockWidget(pane);
    delete pane;
}

BaseViewer *CViewerPane::findLiveViewer(const QWidget *w)
{
    const auto viewers = BaseViewer::getViewerList(w);
    return viewers.empty() ? nullptr : viewers.front();
}

void CViewerPane::focusInEvent(QFocusEvent *e)
{
    QDockWidget::focusInEvent(e);
    if (BaseViewer *v = findLiveViewer(this); v && v->isCreated())
        v->getWindow()->setFocus(Qt::OtherFocusReason);
}

void CViewerPane::hideEvent(QHideEvent *e)
{
    QDockWidget::hideEvent(e);
    // A pane hidden along with its window (minimised, tabbed away) is still
    // in use; only a pane hidden for itself goes.
    if (e->spontaneous() || !isHidden())
        return;
    // Qt is still working with the pane during this event, so it is handed to the frame instead of
    // being deleted here.
    if (CMainFrame *f = mainFrameOf(this)) {
        if (m_destroyWhenHidden)
            f->queueDeferredPaneDestroy(this);
        f->leaveScannerKindWhenGone();
    }
}

void CViewerPane::showEvent(QShowEvent *e)
{
    QDockWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and are not reported.
    if (!e->spontaneous())
        if (CMainFrame *f = mainFrameOf(this))
            f->scannerPaneShown(this);
}

void CViewerPane::contextMenuEvent(QContextMenuEvent *e)
{
    // Inside the client area the viewer shows its own menu.
    if (widget() && widget()->geometry().contains(e->pos())) {
        // Accepting keeps the event from travelling on to the parent widgets.
        e->accept();
        return;
    }
    QDockWidget::contextMenuEvent(e);
}

void CViewerPane::childEvent(QChildEvent *e)
{
    QDockWidget::childEvent(e);
    if (e->added() && e->child()->isWidgetType())
        watch(e->child());
}

void CViewerPane::watch(QObject *o)
{
    // Qt keeps a filter only once per object, so watching a widget again does not make it run
    // twice.
    o->installEventFilter(this);
    for (QObject *c : o->children())
        if (c->isWidgetType())
            watch(c);
}

bool CViewerPane::eventFilter(QObject *watched, QEvent *e)
{
    // childEvent() sees direct children only; widgets added deeper down are picked up here.
    if (e->type() == QEvent::ChildAdded) {
        if (QObject *c = static_cast<QChildEvent *>(e)->child(); c->isWidgetType())
            watch(c);
    } else if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        // A click focuses the window under the cursor, also a child of a
        // viewer that takes no focus of its own.
        const QPoint global = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
        QWidget *under = QApplication::widgetAt(global);
        // Nothing of the application, or a widget outside this pane, may lie at that point; the
        // widget that received the click is used then.
        if (!under || !isAncestorOf(under))
            under = qobject_cast<QWidget *>(watched);
        if (under && !under->hasFocus())
            under->setFocus(Qt::MouseFocusReason);
    }
    return QDockWidget::eventFilter(watched, e);
}
