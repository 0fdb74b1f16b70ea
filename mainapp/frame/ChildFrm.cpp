/*
 * Wraps a viewer pane in an MDI sub-window and manages it from activation to close. The
 * constructor adopts the pane as the frame's widget, and later methods reach it through m_pane, so
 * they check it for null. Activation ends in a focus change that focusInEvent hands on to the
 * pane's live viewer. Print preview swaps the main frame's presentation flags through one
 * file-wide saved value, so its on and off calls belong in pairs.
 */
#include "ChildFrm.h"

#include <document/AppServices.h>
#include <frame/AppLayouter.h>
#include <frame/MainFrm.h>
#include <frame/PresentationState.h>
#include <frame/ViewerPane.h>

#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/ViewerPrintInterf.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMdiArea>

Zy::ZyClass *CChildFrame::Class()
{
    // Built on the first call, so the static initializer below can use it regardless of
    // initialization order.
    static Zy::ZyClass record(u"CChildFrame", Zy::BaseFrame::Class(), Zy::getResourceModule());
    return &record;
}

Zy::ZyClass *CChildFrame::getClassType() const
{
    return Class();
}

namespace {
// Known by name before the application starts.
[[maybe_unused]] Zy::ZyClass *const s_childFrameRecord = CChildFrame::Class();
} // namespace

using namespace Zy;

namespace {

// The main frame's presentation flags while a print preview shows; -1 when
// none is open.
unsigned g_savedPreviewFlags = unsigned(-1);

CMainFrame *programFrame()
{
    return qobject_cast<CMainFrame *>(appServices().getMainWnd());
}

} // namespace

CChildFrame::CChildFrame(QWidget *pane, QWidget *parent) : QMdiSubWindow(parent), m_pane(pane)
{
    // An accepted close deletes the frame, so it must live on the heap and pointers to it end
    // there.
    setAttribute(Qt::WA_DeleteOnClose);
    if (!pane)
        return;
    // Read before setWidget() reparents the dock, because a dock inside another widget no longer
    // counts as floating.
    if (auto *dock = qobject_cast<QDockWidget *>(pane))
        m_wasFloating = dock->isFloating();
    setWindowTitle(pane->windowTitle());
    setWindowIcon(pane->windowIcon());
    setWidget(pane);
    pane->show();
}

Zy::BaseLayouter::Ptr CChildFrame::createLayouter()
{
    auto *pane = qobject_cast<CViewerPane *>(m_pane.data());
    if (!pane)
        return nullptr;
    return AppLayouter::create(pane, Zy::ExceptionManager::the().getCurrentList(), nullptr);
}

int CChildFrame::showStateFor(int show, const QMdiSubWindow *activeChild)
{
    // With -1 the new frame follows the active one: none or a maximized one gives ShowMaximized, a
    // normal one ShowNormal. Any other value passes through unchanged.
    if (show == -1 && (!activeChild || activeChild->isMaximized()))
        return ShowMaximized;
    return show == -1 ? ShowNormal : show;
}

void CChildFrame::activateFrame(int show)
{
    QMdiArea *area = mdiArea();
    if (showStateFor(show, area ? area->activeSubWindow() : nullptr) == ShowMaximized)
        showMaximized();
    else
        this->show();
    if (area)
        area->setActiveSubWindow(this);
    raise();
    // The area does nothing for the frame that is active already; the focus
    // comes to the view either way (focusInEvent passes it on).
    QWidget *focus = QApplication::focusWidget();
    // With no focus widget at all, isAncestorOf(nullptr) is false, so the frame still takes the
    // focus.
    if (focus != this && !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void CChildFrame::setPreviewMode(bool on)
{
    CMainFrame *frame = programFrame();
    if (!frame)
        return;
    if (on) {
        const unsigned saved = frame->presentationFlags();
        g_savedPreviewFlags = saved;
        // What could not be reached is taken back whole.
        if (!frame->setPresentationFlags(saved | PresentationState::PrintPreviewAdds)) {
            frame->setPresentationFlags(saved);
            g_savedPreviewFlags = unsigned(-1);
        }
        return;
    }
    // Without a saved value, switching off does nothing, so printPreview() can call it even after
    // switching on failed.
    if (g_savedPreviewFlags != unsigned(-1)) {
        frame->setPresentationFlags(g_savedPreviewFlags);
        g_savedPreviewFlags = unsigned(-1);
    }
}

unsigned CChildFrame::savedPreviewFlags()
{
    return g_savedPreviewFlags;
}

bool CChildFrame::printPreview(ViewerPrintInterf *target)
{
    if (!target)
        return false;
    setPreviewMode(true);
    const bool shown = CPrintAdapterView::printPreview(target, programFrame() ? programFrame() : window());
    setPreviewMode(false);
    return shown;
}

void CChildFrame::closeEvent(QCloseEvent *event)
{
    // A close that arrives again during the teardown below is ignored, so the pane is not torn
    // down twice.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    auto *pane = qobject_cast<CViewerPane *>(m_pane.data());
    // Viewers are closed through the main frame while their pane still exists.
    if (CMainFrame *frame = programFrame(); pane && frame)
        for (BaseViewer *v : BaseViewer::getViewerList(static_cast<const QWidget *>(pane)))
            frame->closeViewer(v);
    if (pane) {
        // Out of this frame before it goes: the pane is destroyed on its own.
        pane->hide();
        pane->setParent(window());
        // Cleared before the pane is destroyed, so a focus event during destruction finds no pane
        // to search.
        m_pane = nullptr;
        CViewerPane::destroyPane(pane);
    }
    QMdiSubWindow::closeEvent(event);
}

QRect CChildFrame::normalRect() const
{
    // While maximized or minimized, geometry() is not the normal rectangle, so the last one
    // recorded by moveEvent and resizeEvent is returned, if valid.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        return geometry();
    return m_normalRect.isValid() ? m_normalRect : geometry();
}

void CChildFrame::moveEvent(QMoveEvent *event)
{
    QMdiSubWindow::moveEvent(event);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        m_normalRect = geometry();
}

void CChildFrame::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        m_normalRect = geometry();
}

void CChildFrame::focusInEvent(QFocusEvent *event)
{
    QMdiSubWindow::focusInEvent(event);
    if (BaseViewer *v = m_pane ? CViewerPane::findLiveViewer(m_pane) : nullptr)
        if (QWidget *w = v->getWindow(); w && !w->hasFocus())
            w->setFocus(Qt::OtherFocusReason);
}
