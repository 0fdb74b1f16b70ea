#pragma once
// The tasks of the framework's "#Tasks" object as a row of coloured items at
// the end of the main frame's menu bar: item n (command id 32768 + n, at most
// 32) shows the n-th task as "&<(n + 1) mod 10>:<name>" in the task's colour
// (colorFromIndex), fading into its neighbours' colours; the current task
// ("#Task") and every task containing it are drawn checked, in bold. All the
// items together take half of the frame's width.
//
// User-interface thread only; the model is read under the current context's
// lock by the frame, which hands each item its name and state.
#include <QColor>
#include <QWidget>

class CMainFrame;

class CTaskMenuItem : public QWidget
{
    Q_OBJECT
public:
    enum : int { FirstId = 32768, LastId = 32799 };

    CTaskMenuItem(CMainFrame *frame, int index, int count, const QString &name);
    ~CTaskMenuItem() override;

    int index() const { return m_index; }
    int count() const { return m_count; }
    const QString &name() const { return m_name; }
    // "&<(n + 1) mod 10>:<name>"
    QString menuText() const;
    bool isChecked() const { return m_checked; }
    void setChecked(bool on);
    // A task removed from "#Tasks" while its item still shows is disabled.
    void setTaskPresent(bool on);
    bool isTaskPresent() const { return m_present; }

    // Colours of the row: each channel averaged, then three quarters to white.
    static QColor blend(const QColor &a, const QColor &b);
    static QColor taskColor(int index);
    // The colours the item fades from (left edge) and into (right edge).
    QColor leftColor() const;
    QColor rightColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QColor menuBarColor() const;
    CMainFrame *m_frame;
    int m_index;
    int m_count;
    QString m_name;
    bool m_checked = false;
    bool m_present = true;
    bool m_hot = false;
};
