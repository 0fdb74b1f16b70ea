/*
 * Keeps two scroll bars in step with a canvas size that the view supplies, and hands painting and
 * scrolling on to two virtual hooks. SetScrollSizes and ScrollToPosition raise m_setting while
 * they change the bars, so scrollContentsBy reports through onScrolled only moves that came from
 * elsewhere, such as the user dragging a bar.
 */
#include "CScrollWnd.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

CScrollWnd::CScrollWnd(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CScrollWnd::SetScrollSizes(QSize total, QSize page, QSize line)
{
    m_total = total;
    m_page = page;
    m_line = line;
    const QSize client = GetTrueClientSize();
    m_setting = true;
    // The range is what does not fit: a canvas 1000 wide in a client 300 wide scrolls from 0 to
    // 700, and one 200 wide gives 0 to 0, which hides the bar.
    horizontalScrollBar()->setRange(0, std::max(0, total.width() - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, total.height() - client.height()));
    horizontalScrollBar()->setPageStep(std::max(1, page.width()));
    verticalScrollBar()->setPageStep(std::max(1, page.height()));
    horizontalScrollBar()->setSingleStep(std::max(1, line.width()));
    verticalScrollBar()->setSingleStep(std::max(1, line.height()));
    m_setting = false;
}

void CScrollWnd::GetDeviceScrollSizes(QSize &total, QSize &page, QSize &line) const
{
    total = m_total;
    page = m_page;
    line = m_line;
}

void CScrollWnd::ScrollToPosition(QPoint position)
{
    m_setting = true;
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
    m_setting = false;
    // Needed because a bar already at that value sends no scrollContentsBy, and so no repaint.
    viewport()->update();
}

QPoint CScrollWnd::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QSize CScrollWnd::GetTrueClientSize() const
{
    return viewport()->size();
}

void CScrollWnd::paintEvent(QPaintEvent *event)
{
    // QAbstractScrollArea delivers the viewport's paint events here, so the painter must open on
    // the viewport, not on this widget.
    QPainter painter(viewport());
    onDraw(painter, event->rect());
}

void CScrollWnd::scrollContentsBy(int, int)
{
    if (!m_setting)
        onScrolled(GetScrollPosition());
    viewport()->update();
}

} // namespace Zyv4m8p0i23502t0
