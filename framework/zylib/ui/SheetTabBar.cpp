/*
 * Computes the tab rectangles afresh from the tabs' size hints whenever they are needed, and
 * stores no layout. layoutFor() is the one source of geometry: painting, clicks, hover and tool
 * tips ask it with the bar's real width, while rowCount() and through it sizeHint() ask with the
 * width the tab widget can offer, because the height must be known before the bar is sized.
 * Presses, moves and releases are handled here without QTabBar's own handlers, which know a single
 * row. The hovered index is the only state added to the base class.
 */
#include "SheetTabBar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

SheetTabBar::SheetTabBar(QWidget *parent) : QTabBar(parent)
{
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setExpanding(false);
    setDrawBase(false);
    setAttribute(Qt::WA_Hover);
    // The current tab is drawn last and may reach over its neighbours, so a change repaints the
    // whole bar.
    connect(this, &QTabBar::currentChanged, this, [this] { update(); });
}

int SheetTabBar::availableWidth() const
{
    if (const auto *tabs = qobject_cast<const QTabWidget *>(parentWidget())) {
        int w = tabs->contentsRect().width();
        // isVisibleTo() counts a corner widget even before the sheet itself is on screen. With 400
        // pixels inside the sheet and one corner widget of 30, the tabs get 370.
        for (const Qt::Corner c : {Qt::TopLeftCorner, Qt::TopRightCorner})
            if (const QWidget *corner = tabs->cornerWidget(c); corner && corner->isVisibleTo(tabs))
                w -= corner->sizeHint().width();
        return std::max(w, 1);
    }
    return std::max(width(), 1);
}

// The tallest tab sets the height of every row, so row r starts at r times this height.
int SheetTabBar::rowHeight() const
{
    int h = 0;
    for (int i = 0; i < count(); ++i)
        h = std::max(h, tabSizeHint(i).height());
    return h;
}

QVector<QRect> SheetTabBar::layoutFor(int width) const
{
    const int n = count();
    QVector<QRect> rects(n);
    if (n == 0)
        return rects;
    // Rows filled in tab order; a tab wider than the bar has a row of its own.
    std::vector<std::vector<int>> rows(1);
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const int w = tabSizeHint(i).width();
        // The test for an empty row keeps a too wide first tab from leaving a blank row above it.
        // In a bar of 300, tabs of 100, 120 and 90 break before the third, as 220 + 90 is more
        // than 300.
        if (!rows.back().empty() && used + w > width) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(i);
        used += w;
    }
    // Rows keep their place whichever tab is current: a tab never moves
    // away from under the mouse that chose it.
    const int h = rowHeight();
    const bool stacked = rows.size() > 1;
    for (size_t r = 0; r < rows.size(); ++r) {
        int natural = 0;
        for (const int i : rows[r])
            natural += tabSizeHint(i).width();
        // Stacked rows are stretched to the full width, the extra shared out.
        const int extra = stacked ? std::max(0, width - natural) : 0;
        // The division's remainder goes to the first tabs, one pixel each, so a stretched row ends
        // exactly at the bar's edge: 8 extra pixels over 3 tabs are shared as 3, 3 and 2.
        const int k = int(rows[r].size());
        int x = 0;
        for (int j = 0; j < k; ++j) {
            const int i = rows[r][size_t(j)];
            const int w = tabSizeHint(i).width() + extra / k + (j < extra % k ? 1 : 0);
            rects[i] = QRect(x, int(r) * h, w, h);
            x += w;
        }
    }
    return rects;
}

// Derives the count from the lowest edge of the layout. QRect::bottom() is the last pixel inside,
// hence the + 1: two rows of 24 end at 47, and 48 / 24 gives 2. Without tabs the row height is 0,
// and the division is skipped.
int SheetTabBar::rowCount() const
{
    const QVector<QRect> rects = layoutFor(availableWidth());
    int bottom = 0;
    for (const QRect &r : rects)
        bottom = std::max(bottom, r.bottom() + 1);
    const int h = rowHeight();
    return h > 0 ? bottom / h : 0;
}

QRect SheetTabBar::rowRect(int index) const
{
    const QVector<QRect> rects = layoutFor(width());
    return index >= 0 && index < rects.size() ? rects[index] : QRect();
}

int SheetTabBar::rowTabAt(const QPoint &pos) const
{
    const QVector<QRect> rects = layoutFor(width());
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return i;
    return -1;
}

QSize SheetTabBar::sizeHint() const
{
    if (count() == 0)
        return QSize(0, 0);
    // Outside a tab widget no width is imposed, so the bar asks for all its tabs in a single row.
    if (!qobject_cast<const QTabWidget *>(parentWidget())) {
        int w = 0;
        for (int i = 0; i < count(); ++i)
            w += tabSizeHint(i).width();
        return QSize(w, rowHeight());
    }
    return QSize(availableWidth(), rowCount() * rowHeight());
}

// The bar may shrink until the widest tab just fits, since the other tabs can move to further
// rows.
QSize SheetTabBar::minimumSizeHint() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, tabSizeHint(i).width());
    return QSize(widest, sizeHint().height());
}

void SheetTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    // Added, removed or renamed tabs can change the number of rows, so the parent's layout must
    // ask for the height again.
    updateGeometry();
    update();
}

void SheetTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    const QVector<QRect> rects = layoutFor(width());
    auto draw = [&](int i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        // The base class fills in the rectangle of its single-row layout; it is replaced before
        // the style sees it.
        opt.rect = rects[i];
        // Where the tab stands in its row.
        const bool first = opt.rect.left() == 0;
        bool last = true;
        // A tab is the last of its row when no other tab with the same top lies further right.
        for (int j = 0; j < rects.size(); ++j)
            if (j != i && rects[j].top() == opt.rect.top() && rects[j].left() > opt.rect.left())
                last = false;
        opt.position = first && last ? QStyleOptionTab::OnlyOneTab
                       : first       ? QStyleOptionTab::Beginning
                       : last        ? QStyleOptionTab::End
                                     : QStyleOptionTab::Middle;
        opt.selectedPosition = QStyleOptionTab::NotAdjacent;
        if (i == m_hover && isTabEnabled(i))
            opt.state |= QStyle::State_MouseOver;
        else
            opt.state &= ~QStyle::State_MouseOver;
        // The chosen tab's raised shape stays inside its own row: above
        // the bottom row it would cover the tabs below it.
        const bool bottomRow = std::none_of(rects.begin(), rects.end(),
                                            [&](const QRect &r) { return r.top() > opt.rect.top(); });
        p.save();
        // The clip reaches one row height above the tab, leaving room for a raised shape there,
        // and stops at the tab's own lower edge.
        if (!bottomRow)
            p.setClipRect(QRect(0, opt.rect.top() - rowHeight(), width(), opt.rect.height() + rowHeight()));
        p.drawControl(QStyle::CE_TabBarTab, opt);
        p.restore();
    };
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex())
            draw(i);
    if (currentIndex() >= 0)
        draw(currentIndex());
}

void SheetTabBar::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored, so Qt passes the press on to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int i = rowTabAt(event->position().toPoint());
    // A press on a disabled tab or beside the tabs changes nothing, but is still accepted below.
    if (i >= 0 && isTabEnabled(i))
        setCurrentIndex(i);
    event->accept();
}

void SheetTabBar::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void SheetTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

bool SheetTabBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const int i = rowTabAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (i != m_hover) {
            m_hover = i;
            update();
        }
        // Hover and tool tip events end here, so the base class does not answer them from its
        // single-row rectangles.
        return true;
    }
    case QEvent::HoverLeave:
        m_hover = -1;
        update();
        return true;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = rowTabAt(help->pos());
        const QString tip = i >= 0 ? tabToolTip(i) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, rowRect(i));
        return true;
    }
    default:
        return QTabBar::event(event);
    }
}

SheetTabWidget::SheetTabWidget(QWidget *parent) : QTabWidget(parent)
{
    // Being the tab widget's child is what lets the bar find the sheet's width. sheetTabBar()
    // casts without a check, so the bar must not be exchanged for another type.
    setTabBar(new SheetTabBar(this));
}

void SheetTabWidget::resizeEvent(QResizeEvent *event)
{
    // The rows follow the width: the bar's height is asked again.
    tabBar()->updateGeometry();
    QTabWidget::resizeEvent(event);
}

} // namespace Zyv4m8p0i23502t0
