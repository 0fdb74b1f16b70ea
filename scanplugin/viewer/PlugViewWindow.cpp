/*
 * Turns Qt window events into calls on a CPlugView and paints what that view draws, shifted by the
 * scroll position. Size, focus, mouse, wheel and menu events go to the view, while arrow keys are
 * handled here and only move the scroll position. Mouse positions are passed on in viewport
 * coordinates; the shift used for painting is not applied to them. The view is called without a
 * null check up to and including the destructor, so it must exist for the window's whole life.
 */
#include "PlugViewWindow.h"
#include "PlugView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace Zyv4m8p0i23502t0 {

PlugViewWindow::PlugViewWindow(CPlugView *view, QWidget *parent) : CScrollWnd(parent), m_view(view)
{
    // Both a click and Tab give focus, which keyPressEvent needs for the arrow keys and
    // focusInEvent for making this the active viewer.
    setFocusPolicy(Qt::StrongFocus);
    // With tracking on, moves arrive with no button held too, so mouseMove is also called with its
    // left-button flag false.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
}

PlugViewWindow::~PlugViewWindow()
{
    // The scanner leaves raw-data mode with the window.
    m_view->disconnectChannel();
}

void PlugViewWindow::onDraw(QPainter &painter, const QRect &)
{
    // With the scroll position at (0, 300), content row 300 lands on window row 0, so the view can
    // draw in content coordinates.
    painter.translate(-GetScrollPosition());
    m_view->draw(painter);
}

void PlugViewWindow::resizeEvent(QResizeEvent *event)
{
    CScrollWnd::resizeEvent(event);
    m_view->onResize(GetTrueClientSize());
}

void PlugViewWindow::showEvent(QShowEvent *event)
{
    CScrollWnd::showEvent(event);
    m_view->updateStatusTexts();
}

void PlugViewWindow::focusInEvent(QFocusEvent *event)
{
    m_view->makeActiveViewer();
    CScrollWnd::focusInEvent(event);
}

void PlugViewWindow::keyPressEvent(QKeyEvent *event)
{
    QSize total, page, line;
    GetDeviceScrollSizes(total, page, line);
    // Ctrl turns a line step into a page step; with a line height of 20, Down alone moves the
    // position by (0, 20).
    const QSize step = event->modifiers() & Qt::ControlModifier ? page : line;
    QPoint by;
    switch (event->key()) {
    case Qt::Key_Left: by = QPoint(-step.width(), 0); break;
    case Qt::Key_Right: by = QPoint(step.width(), 0); break;
    case Qt::Key_Up: by = QPoint(0, -step.height()); break;
    case Qt::Key_Down: by = QPoint(0, step.height()); break;
    default: break;
    }
    // A null step means another key, or an arrow whose step size is 0; both go on to the base
    // class.
    if (!by.isNull()) {
        ScrollToPosition(GetScrollPosition() + by);
        event->accept();
        return;
    }
    CScrollWnd::keyPressEvent(event);
}

void PlugViewWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_view->leftButtonDown(event->position().toPoint());
    CScrollWnd::mousePressEvent(event);
}

void PlugViewWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_view->leftButtonUp();
    CScrollWnd::mouseReleaseEvent(event);
}

void PlugViewWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_view->doubleClick(event->position().toPoint());
    CScrollWnd::mouseDoubleClickEvent(event);
}

void PlugViewWindow::mouseMoveEvent(QMouseEvent *event)
{
    m_view->mouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton);
    CScrollWnd::mouseMoveEvent(event);
}

void PlugViewWindow::wheelEvent(QWheelEvent *event)
{
    // Qt counts away from the user as positive, as the wheel message does.
    m_view->wheel(event->position().toPoint(), event->angleDelta().y(), event->modifiers());
    // The base class is not called, so what the wheel does is left to the view; accepting keeps
    // the event from going on to the parent.
    event->accept();
}

void PlugViewWindow::contextMenuEvent(QContextMenuEvent *event)
{
    m_view->showPopup(event->globalPos());
    event->accept();
}

bool PlugViewWindow::viewportEvent(QEvent *event)
{
    // Mouse and wheel go to the handlers above, not to the scroll bars.
    switch (event->type()) {
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        mouseDoubleClickEvent(static_cast<QMouseEvent *>(event));
        return true;
    default:
        return CScrollWnd::viewportEvent(event);
    }
}

} // namespace Zyv4m8p0i23502t0
