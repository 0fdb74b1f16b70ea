#include "TaskMenuItems.h"

#include <frame/CustomMenu.h>
#include <frame/MainFrm.h>

#include <QApplication>
#include <QLinearGradient>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

CTaskMenuItem::CTaskMenuItem(CMainFrame *frame, int index, int count, const QString &name)
    : m_frame(frame), m_index(index), m_count(std::max(1, count)), m_name(name)
{
    setObjectName(QStringLiteral("task%1").arg(index));
    setAttribute(Qt::WA_Hover);
    QFont f = QApplication::font("QMenuBar");
    f.setItalic(true);
    setFont(f);
    // The width follows the frame's.
    if (m_frame)
        m_frame->installEventFilter(this);
}

CTaskMenuItem::~CTaskMenuItem() = default;

QString CTaskMenuItem::menuText() const
{
    return QStringLiteral("&%1:%2").arg((m_index + 1) % 10).arg(m_name);
}

void CTaskMenuItem::setChecked(bool on)
{
    if (m_checked == on)
        return;
    m_checked = on;
    QFont f = font();
    f.setBold(on);
    setFont(f);
    update();
}

void CTaskMenuItem::setTaskPresent(bool on)
{
    if (m_present == on)
        return;
    m_present = on;
    setEnabled(on);
    update();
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

QColor CTaskMenuItem::menuBarColor() const
{
    const QWidget *bar = parentWidget() ? parentWidget() : this;
    return bar->palette().color(QPalette::Window);
}

QColor CTaskMenuItem::leftColor() const
{
    return m_index == 0 ? menuBarColor() : blend(taskColor(m_index - 1), taskColor(m_index));
}

QColor CTaskMenuItem::rightColor() const
{
    return m_index + 1 < m_count ? blend(taskColor(m_index), taskColor(m_index + 1)) : menuBarColor();
}

QSize CTaskMenuItem::sizeHint() const
{
    const int client = m_frame ? m_frame->width() : 0;
    return QSize(std::max(1, (client / 2) / m_count), CCustomMenu::rowHeight(this));
}

bool CTaskMenuItem::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_frame && e->type() == QEvent::Resize) {
        updateGeometry();
        if (auto *bar = qobject_cast<QMenuBar *>(parentWidget()))
            QMetaObject::invokeMethod(bar, [bar] { bar->adjustSize(); bar->update(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(o, e);
}

void CTaskMenuItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    const QColor c = taskColor(m_index);
    const QColor light = halfToWhite(c);
    const QColor lighter = halfToWhite(light);
    const QColor back = m_checked ? light : lighter;
    if (m_hot && m_present) {
        p.fillRect(r, light);
        p.setPen(c);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        const int edge = r.height() * 5 / 3;
        int innerLeft = r.left() + edge;
        int innerRight = r.right() + 1 - edge;
        if (innerLeft > innerRight)
            innerLeft = innerRight = r.left() + r.width() / 2;
        QLinearGradient in(r.left(), 0, innerLeft, 0);
        in.setColorAt(0, leftColor());
        in.setColorAt(1, back);
        p.fillRect(QRect(QPoint(r.left(), r.top()), QPoint(innerLeft - 1, r.bottom())), in);
        p.fillRect(QRect(QPoint(innerLeft, r.top()), QPoint(innerRight - 1, r.bottom())), back);
        QLinearGradient out(innerRight, 0, r.right() + 1, 0);
        out.setColorAt(0, back);
        out.setColorAt(1, rightColor());
        p.fillRect(QRect(QPoint(innerRight, r.top()), r.bottomRight()), out);
    }
    QColor text = palette().color(QPalette::WindowText);
    if (!m_present)
        text = palette().color(QPalette::Disabled, QPalette::WindowText);
    else if (!m_checked && !m_hot)
        text = c;
    p.setPen(text);
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic),
               menuText());
}

void CTaskMenuItem::enterEvent(QEnterEvent *)
{
    m_hot = true;
    update();
}

void CTaskMenuItem::leaveEvent(QEvent *)
{
    m_hot = false;
    update();
}

void CTaskMenuItem::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void CTaskMenuItem::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_frame && m_present)
        m_frame->OnCmdMsg(FirstId + m_index);
}
