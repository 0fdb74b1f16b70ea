/*
 * Draws and measures menu items in place of the platform style and hands what it doesn't handle to
 * that style. install() makes one shared style object and an application-wide event filter that
 * sets it on a menu at its polish event. From then on the menu asks sizeFromContents for each
 * item's size and later drawControl to paint it; both rely on rowHeight, itemFont and
 * shortcutTextOf, so a width changed in one must be matched in the other. Shortcut texts come from
 * the prompt source, looked up by the command id in the action's data; until a source is set, none
 * are added.
 */
#include "CustomMenu.h"

#include <QAction>
#include <QApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <algorithm>

// Index 0 gives m = 1, so 0x000080, a dark red. Index 15 gives m = 16, whose low bits yield black,
// averaged with index 0 to 0x000040. The recursion ends because each step drops four bits of m.
unsigned colorFromIndex(unsigned n)
{
    const unsigned m = n + 1;
    const unsigned k = (m & 8) ? 0x40 : 0;
    unsigned r = (m & 1) ? 0x80 : k;
    unsigned g = (m & 2) ? 0x80 : k;
    unsigned b = (m & 4) ? 0x80 : k;
    if (m >= 16) {
        const unsigned o = colorFromIndex((m >> 4) - 1);
        r = (r + (o & 0xFF)) / 2;
        g = (g + ((o >> 8) & 0xFF)) / 2;
        b = (b + ((o >> 16) & 0xFF)) / 2;
    }
    return r | g << 8 | b << 16;
}

QColor colorFromRef(unsigned ref)
{
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

QColor halfToWhite(const QColor &c)
{
    return QColor((c.red() + 255) / 2, (c.green() + 255) / 2, (c.blue() + 255) / 2);
}

namespace {
// Set by install() and cleared by the destructor, so it doesn't outlive the object.
CCustomMenu *s_instance = nullptr;

// Used for measuring as well as painting, so the wider bold text of a default item has its room
// reserved.
QFont itemFont(const QStyleOptionMenuItem *mi)
{
    QFont f = mi->font;
    if (mi->menuItemType == QStyleOptionMenuItem::DefaultItem)
        f.setBold(true);
    return f;
}

bool isPlain(const QWidget *w)
{
    return w && w->property(CCustomMenu::PlainProperty).toBool();
}
} // namespace

// The base is a fresh style created by name because QProxyStyle takes ownership of the style it is
// given; the application's own style object must not end up owned here.
CCustomMenu::CCustomMenu() : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
{
}

CCustomMenu::~CCustomMenu()
{
    if (s_instance == this)
        s_instance = nullptr;
}

namespace {
// Gives every menu the look as it is first polished (before it is measured).
class MenuLookFilter : public QObject
{
public:
    // Being a child of the look, the filter is deleted with it and m_look can't dangle.
    explicit MenuLookFilter(CCustomMenu *look) : QObject(look), m_look(look) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Polish)
            if (auto *menu = qobject_cast<QMenu *>(o); menu && menu->style() != m_look)
                menu->setStyle(m_look);
        // The event is passed on, so the menu still does its own polishing.
        return false;
    }

private:
    CCustomMenu *m_look;
};
} // namespace

CCustomMenu *CCustomMenu::install()
{
    if (s_instance)
        return s_instance;
    s_instance = new CCustomMenu;
    // The application object must exist by now; it owns the look and deletes it at its own end.
    s_instance->setParent(qApp);
    qApp->installEventFilter(new MenuLookFilter(s_instance));
    return s_instance;
}

CCustomMenu *CCustomMenu::instance()
{
    return s_instance;
}

// "Save (Ctrl+S)" has its brackets at 5 and 12 and gives the 6 characters "Ctrl+S". A missing
// bracket, or a last ")" before the last "(", gives an empty string.
QString CCustomMenu::shortcutText(const QString &prompt)
{
    const qsizetype open = prompt.lastIndexOf(u'(');
    const qsizetype close = prompt.lastIndexOf(u')');
    if (open < 0 || close < open)
        return QString();
    return prompt.mid(open + 1, close - open - 1);
}

QString CCustomMenu::shortcutTextOf(const QAction *a) const
{
    if (!a || !m_prompt || a->menu())
        return QString();
    bool ok = false;
    const int id = a->data().toInt(&ok);
    // Data that is missing or not a number leaves ok false, and ids of zero or below are not
    // looked up.
    return ok && id > 0 ? shortcutText(m_prompt(id)) : QString();
}

// A font height of 17 gives 23; one of 12 gives the minimum of 20.
int CCustomMenu::rowHeight(const QWidget *w)
{
    const QFontMetrics fm(w ? w->font() : QApplication::font("QMenu"));
    return std::max(20, fm.height() + 6);
}

const QAction *CCustomMenu::actionOf(const QMenu *menu, const QStyleOption *option, const QString &text,
                                    bool byRect) const
{
    if (!menu)
        return nullptr;
    // While items are measured the option's rectangle is not the item's yet.
    if (byRect && !option->rect.isEmpty())
        if (QAction *a = menu->actionAt(option->rect.center()))
            return a;
    // Fallback by text: the first non-separator action with this label is taken, so items of equal
    // text can't be told apart here.
    const QString label = text.section(u'\t', 0, 0);
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->text() == label)
            return a;
    return nullptr;
}

int CCustomMenu::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_MenuHMargin || metric == PM_MenuVMargin)
        return 1;
    if (metric == PM_MenuPanelWidth)
        return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize CCustomMenu::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (type != CT_MenuItem || !mi || !menu)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    if (mi->menuItemType == QStyleOptionMenuItem::Separator)
        return QSize(3, 3);
    const bool plain = isPlain(widget);
    const int h = rowHeight(widget);
    const int check = proxy()->pixelMetric(PM_IndicatorWidth, option, widget);
    // With h = 23 and a 13 pixel indicator this reserves 27, more than the 25 by which drawControl
    // moves the text to the right.
    int width = plain ? 0 : std::max(h, check) + 4;
    const QFontMetrics fm(itemFont(mi));
    const qsizetype tab = mi->text.indexOf(u'\t');
    if (tab < 0) {
        width += fm.size(Qt::TextShowMnemonic, mi->text).width();
        if (mi->menuItemType != QStyleOptionMenuItem::SubMenu) {
            // Looked up by text, since the item has no position yet.
            const QString sc = shortcutTextOf(actionOf(menu, option, mi->text, false));
            if (!sc.isEmpty())
                width += fm.horizontalAdvance(sc) + 4 + h; // a gap between text and key
        }
    } else {
        width += fm.size(Qt::TextShowMnemonic, mi->text.left(tab)).width()
                 + fm.horizontalAdvance(mi->text.mid(tab + 1)) + 4 + h;
    }
    if (!plain)
        width += 2;
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu)
        width += h; // the arrow
    width += 8; // text margins
    // Never narrower than the size the menu passed in.
    return QSize(std::max(size.width(), width), std::max(mi->maxIconWidth > h ? mi->maxIconWidth : h, h));
}

void CCustomMenu::drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                              const QWidget *widget) const
{
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (element != CE_MenuItem || !mi || !menu) {
        QProxyStyle::drawControl(element, option, p, widget);
        return;
    }
    if (mi->menuItemType == QStyleOptionMenuItem::EmptyArea) {
        p->fillRect(mi->rect, mi->palette.color(QPalette::Window));
        return;
    }
    const bool plain = isPlain(widget);
    const bool selected = mi->state & State_Selected;
    const bool greyed = !(mi->state & State_Enabled);
    const QColor hilite = mi->palette.color(QPalette::Active, QPalette::Highlight);
    const QColor light = halfToWhite(hilite);
    const QColor grey = mi->palette.color(QPalette::Disabled, QPalette::WindowText);
    QColor back = mi->palette.color(QPalette::Window);
    QColor text = mi->palette.color(QPalette::Active, QPalette::WindowText);
    if (selected && !greyed)
        back = light;
    if (greyed)
        text = grey;
    // Serves as the end colour of the strip, the separator line and the border of a selected item.
    // A disabled selected item keeps the plain background and gets only the lighter border.
    const QColor frame = !selected ? halfToWhite(grey) : (greyed ? light : hilite);
    const QRect r = mi->rect;
    const int h = rowHeight(widget);

    // Each exit below must restore the painter, including the early one for separators.
    p->save();
    p->setFont(itemFont(mi));
    p->fillRect(r, back);
    if (!plain) {
        // The icon column: from the item's background into the frame colour.
        QLinearGradient g(r.left(), 0, r.left() + h + 2, 0);
        g.setColorAt(0, back);
        g.setColorAt(1, frame);
        p->fillRect(QRect(r.left(), r.top(), h + 2, r.height()), g);
    }
    if (selected) {
        p->setPen(frame);
        // One less each way, as a one pixel outline otherwise falls outside the right and bottom
        // edges.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
        p->setPen(QPen(frame, 0));
        const int y = r.top() + r.height() / 2;
        p->drawLine(r.left() + (plain ? 0 : h + 2), y, r.right(), y);
        p->restore();
        return;
    }
    QRect textRect = r;
    if (!plain) {
        const int check = proxy()->pixelMetric(PM_IndicatorWidth, option, widget);
        const QRect column(r.left() + 2, r.top(), std::max(check, h) - 2, r.height());
        // The icon wins over the mark: a checked item with an icon shows only the icon.
        if (!mi->icon.isNull()) {
            const int s = std::min(16, r.height() - 2);
            QRect ir(0, 0, s, s);
            ir.moveCenter(column.center());
            // Keeps the vertical centring from the line before and replaces only the horizontal
            // position.
            ir.moveLeft(r.left() + 2);
            if (selected && !greyed)
                ir.translate(1, -1);
            mi->icon.paint(p, ir, Qt::AlignCenter, greyed ? QIcon::Disabled : QIcon::Normal);
        } else if (mi->checked) {
            QStyleOptionMenuItem mark = *mi;
            const int s = std::min(check, r.height());
            mark.rect = QRect(r.left() + 2, r.top() + (r.height() - s) / 2, s, s);
            // The selected flag is dropped so that the base style draws the mark as for an
            // unselected item, in the text colour set below.
            mark.state = (mi->state & ~State_Selected) | State_On;
            mark.palette.setColor(QPalette::WindowText, text);
            mark.palette.setColor(QPalette::Text, text);
            proxy()->drawPrimitive(mi->checkType == QStyleOptionMenuItem::Exclusive ? PE_IndicatorRadioButton
                                                                                     : PE_IndicatorMenuCheckMark,
                                   &mark, p, widget);
        }
        textRect.setLeft(r.left() + std::max(check, h) + 2);
    }
    textRect.adjust(2, 0, -2, 0);
    if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOptionMenuItem arrow = *mi;
        // For h = 23 and a right edge at 199, the arrow spans 180 to 196 and the text ends at 178,
        // within the h pixels reserved when measuring.
        arrow.rect = QRect(r.right() - h + 4, r.top(), h - 6, r.height());
        arrow.palette.setColor(QPalette::ButtonText, text);
        proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, p, widget);
        textRect.setRight(arrow.rect.left() - 2);
    }
    if (!textRect.isEmpty()) {
        p->setPen(text);
        const int mnemonic =
            proxy()->styleHint(SH_UnderlineShortcut, mi, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        const qsizetype tab = mi->text.indexOf(u'\t');
        const int keyFlags = Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine | Qt::TextHideMnemonic;
        if (tab < 0) {
            p->drawText(textRect, Qt::AlignVCenter | Qt::TextSingleLine | mnemonic | (plain ? Qt::AlignHCenter : 0),
                        mi->text);
            // The final rectangle is known here, so the action is found by position first, which
            // separates items of equal text.
            if (mi->menuItemType != QStyleOptionMenuItem::SubMenu)
                if (const QString sc = shortcutTextOf(actionOf(menu, option, mi->text, true)); !sc.isEmpty())
                    p->drawText(textRect, keyFlags, sc);
        } else {
            // Label and key share one rectangle, aligned left and right; the gap of 4 + h added in
            // sizeFromContents keeps them apart.
            p->drawText(textRect, Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, mi->text.left(tab));
            p->drawText(textRect, keyFlags, mi->text.mid(tab + 1));
        }
    }
    p->restore();
}
