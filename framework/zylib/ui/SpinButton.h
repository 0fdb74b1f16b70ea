#pragma once
// An up-down control: two arrow buttons beside an edit (its buddy), without a
// value of its own. Each click or arrow key proposes a change of the position,
// delta (-1 for up, +1 for down, as the platform's default range runs from
// 100 down to 0): the owner handles deltaPos and changes the buddy's value by
// minus delta times its step, so "up" raises the shown value. Handlers that
// do the whole change set `handled`; otherwise, with a range set, the control
// moves the buddy's integer itself inside the range.
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace Zyv4m8p0i23502t0 {

class SpinButton : public QWidget
{
    Q_OBJECT
public:
    explicit SpinButton(QWidget *parent = nullptr);

    void setBuddy(QLineEdit *edit) { m_buddy = edit; }
    QLineEdit *buddy() const { return m_buddy; }
    // Range of the control's own position moves (minimum <= maximum).
    void setRange(int minimum, int maximum);
    bool hasRange() const { return m_hasRange; }
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }

    // Proposes a change as one click does (tests, keyboard).
    void step(int delta);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

signals:
    // Before the change; a slot that handles it sets *handled = true.
    void deltaPos(int delta, bool *handled);

private:
    QLineEdit *m_buddy = nullptr;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    bool m_hasRange = false;
    int m_min = 0;
    int m_max = 100;
};

} // namespace Zyv4m8p0i23502t0
