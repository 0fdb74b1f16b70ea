#pragma once
// The floating toolbar: a small frameless tool window that pops up at the
// cursor with a few command buttons. It never takes the focus (the view
// under it keeps it), fades out as the cursor moves away, closes itself
// when the cursor goes too far, and closes after a command unless it is
// kept open (the manipulator variant).
#include <QPointer>
#include <QWidget>

class QAction;
class QTimer;
class QToolBar;

class CFloatingToolbar : public QWidget
{
    Q_OBJECT
public:
    // Fade distances before and after the cursor has been inside, and the
    // opacity floor while fading (of 255).
    enum : int { NearLimit = 44, FarLimit = 176, AlphaFloor = 51, TickMs = 100 };

    explicit CFloatingToolbar(QWidget *parent);

    // Appends the button of a command action; a null action is skipped.
    void addButton(QAction *action);
    void addSeparator();
    bool keepOpen = false;

    // Sizes the window to its buttons and shows it, without activating it,
    // with its bottom-left corner at the screen point.
    void showAt(const QPoint &bottomLeft);

    // The opacity for a cursor at `cursor` and the window at `rect` (screen
    // coordinates); sets `wasInside` when the cursor is inside. -1: the
    // cursor is beyond the fade limit and the window closes.
    static int fadeAlpha(const QRect &rect, const QPoint &cursor, bool &wasInside);
    // Applies fadeAlpha at the current cursor position: true when the
    // opacity changed; beyond the limit the window is closed (queued).
    bool computeAlpha();
    int alpha() const { return m_alpha; }
    bool closeRequested() const { return m_closeRequested; }
    QToolBar *toolBar() const { return m_toolBar; }

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void tick();

    QToolBar *m_toolBar;
    QTimer *m_timer;
    int m_alpha = 0;
    bool m_cursorWasInside = false;
    bool m_closeRequested = false;
};
