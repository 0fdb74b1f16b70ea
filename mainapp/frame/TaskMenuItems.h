#pragma once
// The tasks of the framework's "#Tasks" object as a row of coloured items at
// the end of the main frame's menu bar: item n (command id 32768 + n, at most
// 32) shows the n-th task as "&<(n + 1) mod 10>:<name>" in the task's colour
// (colorFromIndex), fading into its neighbours' colours; the current task
// ("#Task") and every task containing it are drawn checked, in bold. All the
// items together take half of the frame's width. The items are actions
// (data: their command id) shown by CTaskMenuRow in the menu bar's corner.
//
// User-interface thread only; the frame reads the model under the current
// context's lock and hands each item its name and state.
#include <QAction>
#include <QColor>
#include <QWidget>

#include <vector>

class QPainter;

class CTaskMenuItem : public QAction
{
    Q_OBJECT
public:
    enum : int { FirstId = 32768, LastId = 32799 };

    CTaskMenuItem(QObject *parent, int index, int count, const QString &name);
    ~CTaskMenuItem() override;

    int index() const { return m_index; }
    int count() const { return m_count; }
    int id() const { return FirstId + m_index; }
    const QString &name() const { return m_name; }
    // "&<(n + 1) mod 10>:<name>" (the action's text)
    QString menuText() const;
    // A task removed from "#Tasks" while its item still shows is disabled.
    void setTaskPresent(bool on) { setEnabled(on); }
    bool isTaskPresent() const { return isEnabled(); }

    // Colours of the row: each channel averaged, then three quarters to white.
    static QColor blend(const QColor &a, const QColor &b);
    static QColor taskColor(int index);
    // The colours the item fades from (left edge) and into (right edge);
    // `bar` is the menu bar's colour.
    QColor leftColor(const QColor &bar) const;
    QColor rightColor(const QColor &bar) const;

    // The item's size in a menu bar of a window: (the window's width / 2)
    // / count wide.
    QSize itemSize(const QWidget *bar) const;
    QFont itemFont(const QFont &menuFont) const;
    // Paints the item into `r` of the menu bar `bar`; `hot`: under the
    // mouse or chosen by the keyboard.
    void paint(QPainter *p, const QRect &r, bool hot, const QWidget *bar) const;

private:
    int m_index;
    int m_count;
    QString m_name;
};

// The row of task items at the right end of the menu bar.
class CTaskMenuRow : public QWidget
{
    Q_OBJECT
public:
    explicit CTaskMenuRow(QWidget *parent);
    void setItems(std::vector<CTaskMenuItem *> items);
    const std::vector<CTaskMenuItem *> &items() const { return m_items; }
    QRect itemRect(int i) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    int itemAt(const QPoint &pos) const;
    std::vector<CTaskMenuItem *> m_items;
    int m_hot = -1;
};
