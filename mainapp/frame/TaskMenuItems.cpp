/*
 * Paints a row of checkable actions as gradient cells and turns mouse movement and clicks on the
 * row into hover state and triggered actions. Each action works out its colours, font and size on
 * demand from its index, the item count and the widget it is handed. The row lays the cells side
 * by side from x = 0 and uses the same rectangles for painting and for hit testing. A change in an
 * action comes back through its changed signal and repaints the row. The row holds bare pointers
 * and does not delete the actions.
 */
#include "TaskMenuItems.h"

#include <frame/CustomMenu.h>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <algorithm>

// The count is raised to at least 1 because itemSize() divides by it.
CTaskMenuItem::CTaskMenuItem(QObject *parent, int index, int count, const QString &name)
    : QAction(parent), m_index(index), m_count(std::max(1, count)), m_name(name)
{
    setObjectName(QStringLiteral("task%1").arg(index));
    setData(FirstId + index);
    setCheckable(true);
    setText(menuText());
}

CTaskMenuItem::~CTaskMenuItem() = default;

QString CTaskMenuItem::menuText() const
{
    // Index 0 gives "&1", index 9 gives "&0" and index 10 starts again at "&1". The name goes in
    // last, so a "%1" inside it stays as it is.
    return QStringLiteral("&%1:%2").arg((m_index + 1) % 10).arg(m_name);
}

QColor CTaskMenuItem::blend(const QColor &a, const QColor &b)
{
    const QColor avg((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    return halfToWhite(halfToWhite(avg));
}

QColor CTaskMenuItem::taskColor(int index)
{
    return colorFromRef(colorFromIndex(unsigned(index)));
}

// Neighbours n and n + 1 both blend colours n and n + 1 for their common border, so the two
// gradients meet in the same colour.
QColor CTaskMenuItem::leftColor(const QColor &bar) const
{
    return m_index == 0 ? bar : blend(taskColor(m_index - 1), taskColor(m_index));
}

QColor CTaskMenuItem::rightColor(const QColor &bar) const
{
    return m_index + 1 < m_count ? blend(taskColor(m_index), taskColor(m_index + 1)) : bar;
}

QSize CTaskMenuItem::itemSize(const QWidget *bar) const
{
    const int client = bar && bar->window() ? bar->window()->width() : 0;
    // A window 1000 wide with 3 items gives 500 / 3 = 166 each; the remainder is left unused.
    // Without a bar the width falls back to 1.
    return QSize(std::max(1, (client / 2) / m_count), CCustomMenu::rowHeight(bar));
}

QFont CTaskMenuItem::itemFont(const QFont &menuFont) const
{
    QFont f = menuFont;
    f.setItalic(true);
    if (isChecked())
        f.setBold(true);
    return f;
}

void CTaskMenuItem::paint(QPainter *p, const QRect &r, bool hot, const QWidget *bar) const
{
    const QPalette pal = bar ? bar->palette() : QPalette();
    const QColor barColor = pal.color(QPalette::Window);
    const QColor c = taskColor(m_index);
    const QColor light = halfToWhite(c);
    const QColor lighter = halfToWhite(light);
    const QColor back = isChecked() ? light : lighter;
    p->save();
    if (hot && isEnabled()) {
        p->fillRect(r, light);
        p->setPen(c);
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the
        // smaller rectangle.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        // At height 24 each fade is 40 wide, so a cell 166 wide has 86 flat pixels between its
        // fades.
        const int edge = r.height() * 5 / 3;
        int innerLeft = r.left() + edge;
        int innerRight = r.right() + 1 - edge;
        // A cell too narrow for both fades, say 60 wide at height 24 (40 > 20), splits at its
        // middle, 30, and the flat part becomes empty.
        if (innerLeft > innerRight)
            innerLeft = innerRight = r.left() + r.width() / 2;
        QLinearGradient in(r.left(), 0, innerLeft, 0);
        in.setColorAt(0, leftColor(barColor));
        in.setColorAt(1, back);
        p->fillRect(QRect(QPoint(r.left(), r.top()), QPoint(innerLeft - 1, r.bottom())), in);
        p->fillRect(QRect(QPoint(innerLeft, r.top()), QPoint(innerRight - 1, r.bottom())), back);
        QLinearGradient out(innerRight, 0, r.right() + 1, 0);
        out.setColorAt(0, back);
        out.setColorAt(1, rightColor(barColor));
        p->fillRect(QRect(QPoint(innerRight, r.top()), r.bottomRight()), out);
    }
    QColor text = pal.color(QPalette::WindowText);
    if (!isEnabled())
        text = pal.color(QPalette::Disabled, QPalette::WindowText);
    else if (!isChecked() && !hot)
        text = c;
    p->setPen(text);
    p->setFont(itemFont(bar ? bar->font() : QFont()));
    const bool underline = bar && bar->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, bar);
    p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
                menuText());
    p->restore();
}

CTaskMenuRow::CTaskMenuRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TaskRow"));
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the mouse.
    setMouseTracking(true);
    // The widths follow the window's.
    if (QWidget *w = window(); w && w != this)
        w->installEventFilter(this);
}

// The previous items must still exist at this point, since each is disconnected before the list is
// replaced.
void CTaskMenuRow::setItems(std::vector<CTaskMenuItem *> items)
{
    for (CTaskMenuItem *a : m_items)
        disconnect(a, nullptr, this, nullptr);
    m_items = std::move(items);
    for (CTaskMenuItem *a : m_items)
        connect(a, &QAction::changed, this, qOverload<>(&QWidget::update));
    // The hot index counted into the old list.
    m_hot = -1;
    updateGeometry();
    update();
}

QRect CTaskMenuRow::itemRect(int i) const
{
    if (i < 0 || i >= int(m_items.size()))
        return QRect();
    const QSize s = m_items[size_t(i)]->itemSize(this);
    return QRect(i * s.width(), 0, s.width(), height());
}

QSize CTaskMenuRow::sizeHint() const
{
    if (m_items.empty())
        return QSize(0, 0);
    // The first item's size stands for all, which holds as long as they were made with the same
    // count.
    const QSize s = m_items.front()->itemSize(this);
    return QSize(s.width() * int(m_items.size()), s.height());
}

int CTaskMenuRow::itemAt(const QPoint &pos) const
{
    for (int i = 0; i < int(m_items.size()); ++i)
        if (itemRect(i).contains(pos))
            return i;
    return -1;
}

void CTaskMenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int i = 0; i < int(m_items.size()); ++i)
        m_items[size_t(i)]->paint(&p, itemRect(i), i == m_hot, this);
}

void CTaskMenuRow::mouseMoveEvent(QMouseEvent *e)
{
    const int hot = itemAt(e->position().toPoint());
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CTaskMenuRow::leaveEvent(QEvent *)
{
    m_hot = -1;
    update();
}

void CTaskMenuRow::mouseReleaseEvent(QMouseEvent *e)
{
    const int i = itemAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i >= 0 && m_items[size_t(i)]->isEnabled())
        m_items[size_t(i)]->trigger();
}

bool CTaskMenuRow::eventFilter(QObject *o, QEvent *e)
{
    if (o == window() && e->type() == QEvent::Resize) {
        updateGeometry();
        if (parentWidget())
            parentWidget()->updateGeometry();
    }
    return QWidget::eventFilter(o, e);
}
