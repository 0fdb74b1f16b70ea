/*
 * Turns a selection's cells into a polygon once and maps that polygon to the window at each draw.
 * draw() takes it from outline(), which rebuilds it only while the valid flag is down, so whoever
 * changes the selection's points must call reset() first. Without a selection the outline is empty
 * and nothing is drawn.
 */
#include "SelectionDraw.h"

#include <zylib/scan/PtSelection.h>

#include <QPainter>
#include <QTransform>

namespace Zyv4m8p0i23502t0 {

SelectionDraw::SelectionDraw(LineSelection *selection) : m_selection(selection) {}

SelectionDraw::~SelectionDraw() = default;

const QPolygonF &SelectionDraw::outline()
{
    if (!m_valid) {
        m_outline.clear();
        // Half a cell reaches the centre: cell (3, 4) gives the point (3.5, 4.5).
        if (m_selection)
            for (const ShortPoint2d &p : m_selection->getPolygon())
                m_outline << QPointF(p.x + 0.5, p.y + 0.5);
        m_valid = true;
    }
    return m_outline;
}

void SelectionDraw::draw(QPainter &painter, const QTransform &imageToWindow, bool closeOutline)
{
    const QPolygonF &o = outline();
    // Past this test the mapped polygon has a last point, which the label needs.
    if (o.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    const QPolygonF w = imageToWindow.map(o);
    // Yellow on a black border, so it shows on any picture.
    for (const QPen &pen : {QPen(Qt::black, 3), QPen(QColor(255, 255, 0), 0)}) {
        painter.setPen(pen);
        if (w.size() == 1)
            painter.drawRect(QRectF(w[0] - QPointF(1, 1), QSizeF(2, 2)));
        else if (closeOutline && m_selection && m_selection->isClosed())
            painter.drawPolygon(w);
        else
            painter.drawPolyline(w);
    }
    if (m_selection) {
        const QString text = m_selection->label();
        if (!text.isEmpty()) {
            painter.setBackgroundMode(Qt::OpaqueMode);
            // The yellow pen of the second pass is still set, so the label is yellow on black.
            painter.drawText(w.back() + QPointF(6, -6), text);
        }
    }
    painter.restore();
}

} // namespace Zyv4m8p0i23502t0
