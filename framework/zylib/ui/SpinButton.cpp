/*
 * Builds the two arrow buttons and turns each click into a step() call. step() first offers the
 * change through deltaPos, and only if no slot takes it, and both a buddy and a range are set,
 * does it rewrite the buddy's text.
 */
#include "SpinButton.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

SpinButton::SpinButton(QWidget *parent) : QWidget(parent)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_up->setAutoRepeat(true);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    m_down->setAutoRepeat(true);
    for (QToolButton *b : {m_up, m_down}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Clicking an arrow leaves the keyboard focus where it was, for instance in the edit.
        b->setFocusPolicy(Qt::NoFocus);
        box->addWidget(b);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(1); });
}

void SpinButton::setRange(int minimum, int maximum)
{
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    m_hasRange = true;
}

void SpinButton::step(int delta)
{
    if (!isEnabled())
        return;
    bool handled = false;
    // `handled` is a local variable, so slots must be connected directly; a queued one would run
    // after it is gone.
    emit deltaPos(delta, &handled);
    if (handled || !m_buddy || !m_hasRange)
        return;
    bool ok = false;
    const int value = m_buddy->text().trimmed().toInt(&ok);
    // With a range of 0 to 100, "41" and a delta of -1 give 42, and "100" stays 100. Text that is
    // no integer becomes the minimum.
    m_buddy->setText(QString::number(std::clamp(ok ? value - delta : m_min, m_min, m_max)));
}

} // namespace Zyv4m8p0i23502t0
