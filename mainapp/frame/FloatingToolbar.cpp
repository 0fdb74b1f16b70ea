/*
 * Runs a small popup from a repeating timer that starts in the constructor. Each tick first
 * honours a close asked for by a triggered action, and otherwise measures the cursor's distance
 * and adjusts the opacity. Buttons are added first, then showAt places the window; closing stops
 * the timer and deletes the object.
 */
#include "FloatingToolbar.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolBar>

CFloatingToolbar::CFloatingToolbar(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("Floaty"));
    setWindowTitle(QStringLiteral("Floaty"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing destroys the window, so a plain pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setFocusPolicy(Qt::NoFocus);
    m_toolBar->setMovable(false);
    layout->addWidget(m_toolBar);
    // A command chosen here closes the window at the next tick, unless it
    // is kept open.
    connect(m_toolBar, &QToolBar::actionTriggered, this, [this] {
        if (!keepOpen)
            m_closeRequested = true;
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &CFloatingToolbar::tick);
    m_timer->start();
}

void CFloatingToolbar::addButton(QAction *action)
{
    if (action)
        m_toolBar->addAction(action);
}

void CFloatingToolbar::addSeparator()
{
    m_toolBar->addSeparator();
}

void CFloatingToolbar::showAt(const QPoint &bottomLeft)
{
    // Covers only the buttons present now, so add them before this call.
    for (QWidget *button : m_toolBar->findChildren<QWidget *>())
        button->setFocusPolicy(Qt::NoFocus);
    adjustSize();
    const QSize size = sizeHint();
    // The y axis points down: for a point at y 500 and a height of 40, the top goes to 460.
    setGeometry(QRect(QPoint(bottomLeft.x(), bottomLeft.y() - size.height()), size));
    show();
    computeAlpha();
    setWindowOpacity(m_alpha / 255.0);
}

int CFloatingToolbar::fadeAlpha(const QRect &rect, const QPoint &cursor, bool &wasInside)
{
    // Right and bottom edges are exclusive.
    const int left = rect.x(), top = rect.y(), right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    const int x = cursor.x(), y = cursor.y();
    if (x >= left && x < right && y >= top && y < bottom) {
        wasInside = true;
        return 255;
    }
    const int dx = x < left ? left - x : (x > right ? x - right : 0);
    const int dy = y < top ? top - y : (y > bottom ? y - bottom : 0);
    // The larger axis distance counts, not the diagonal: 30 left and 10 above gives 30.
    const int d = std::max(dx, dy);
    // Nothing here resets wasInside, so one visit widens the limit from 44 to 176 for good.
    const int limit = wasInside ? FarLimit : NearLimit;
    if (d > limit)
        return -1;
    if (d == limit)
        return 0;
    const float f = float(limit - d) / float(limit);
    // With limit 44, distance 22 gives 127, and 40 is raised to the floor of 51; exactly 44 gave 0
    // above.
    return int(std::max(f, 0.2f) * 255.0f);
}

bool CFloatingToolbar::computeAlpha()
{
    const int a = fadeAlpha(frameGeometry(), QCursor::pos(), m_cursorWasInside);
    if (a < 0) {
        // Queued, so that a caller such as showAt finishes before the window closes.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return false;
    }
    if (a == m_alpha)
        return false;
    m_alpha = a;
    return true;
}

void CFloatingToolbar::tick()
{
    if (m_closeRequested) {
        close();
        return;
    }
    if (computeAlpha())
        setWindowOpacity(m_alpha / 255.0);
}

void CFloatingToolbar::closeEvent(QCloseEvent *e)
{
    m_timer->stop();
    QWidget::closeEvent(e);
}
