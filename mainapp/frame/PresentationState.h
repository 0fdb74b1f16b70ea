#pragma once
// Presentation states of the main window: full screen, menu bar hidden,
// status bar hidden, active child maximised, docking bars hidden, as one bit
// set. apply() changes only the parts whose bits change, remembers what it
// changed and restores exactly that when the bits are cleared. A part the
// window refuses (a hidden window does not go full screen) keeps its bit.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <vector>

// What the state machine needs of a window.
class PresentationWindow
{
public:
    virtual ~PresentationWindow() = default;
    // ---- the frame
    virtual bool isFrameVisible() const = 0;
    virtual Qt::WindowStates frameStates() const = 0;
    // The frame's rectangle in its normal state.
    virtual QRect frameGeometry() const = 0;
    virtual void showFullScreen() = 0;
    virtual void restoreFrame(Qt::WindowStates states, const QRect &normalGeometry) = 0;
    // ---- menu bar and status bar
    virtual bool isMenuBarVisible() const = 0;
    virtual void setMenuBarVisible(bool on) = 0;
    virtual bool hasStatusBar() const = 0;
    virtual bool isStatusBarVisible() const = 0;
    virtual void setStatusBarVisible(bool on) = 0;
    // ---- the active child frame (null when none)
    virtual QWidget *activeChild() const = 0;
    // ---- docking bar i (0..7): the toolbars and docks of one side
    virtual std::vector<QWidget *> barWidgets(int bar) const = 0;
};

class PresentationState
{
public:
    enum Bits : unsigned {
        FullScreen = 0x0001,
        MenuHidden = 0x0002,
        StatusHidden = 0x0004,
        ChildMaximized = 0x0010,
        BarsFirst = 0x0100, // bar i is 0x0100 << i
        AllBars = 0xFF00,
        Stripped = 0x8000, // besides bar 7: set while any other bit is set
    };
    static constexpr unsigned Normal = 0;
    static constexpr unsigned Presentation = 0xFF11;
    static constexpr unsigned PrintPreviewAdds = 0xFF16;
    // The control ids of the eight docking bars, in bit order.
    static constexpr std::array<int, 8> BarIds{59419, 59425, 59420, 59424, 59421, 59426, 59422, 59429};

    unsigned state() const { return m_state; }
    // True when the reached state equals `requested` in every bit but 15.
    bool apply(unsigned requested, PresentationWindow &w);

private:
    unsigned m_state = 0;
    Qt::WindowStates m_frameStates = Qt::WindowNoState;
    QRect m_frameRect;
    bool m_menuVisible = true;
    bool m_statusVisible = true;
    Qt::WindowStates m_childStates = Qt::WindowNoState;
    QPointer<QWidget> m_child;
    std::array<std::vector<QPointer<QWidget>>, 8> m_barsShown;
};
