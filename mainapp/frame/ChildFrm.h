#pragma once
// A child frame of the workspace area: a tab (or window) of the main
// frame's MDI area holding exactly one pane, the viewer pane of a document
// view. The main frame makes it when a pane is shown as a tabbed document.
#include <zylib/ui/BaseFrame.h>

#include <QMdiSubWindow>
#include <QPointer>

namespace Zyv4m8p0i23502t0 {
class ViewerPrintInterf;
}

class CChildFrame : public QMdiSubWindow, public Zy::BaseFrame
{
    Q_OBJECT
public:
    // Takes `pane` as its one widget, captioned with the pane's title.
    explicit CChildFrame(QWidget *pane, QWidget *parent = nullptr);
    QWidget *pane() const { return m_pane; }
    // The pane was floating before it became a tabbed document.
    bool paneWasFloating() const { return m_wasFloating; }

    // ---- the framework frame
    // The class record "CChildFrame" (parent "BaseFrame"), known by name
    // from start-up on; frames are not made from it.
    static Zy::ZyClass *Class();
    Zy::ZyClass *getClassType() const override;
    QWidget *getFrameWindow() const override { return const_cast<CChildFrame *>(this); }
    // A layouter for the pane the frame holds (null when that is no viewer pane).
    Zy::BaseLayouter::Ptr createLayouter() override;
    // Shows and activates the frame and gives its view the focus. `show` -1
    // (the default) opens it maximised unless the active child of the area
    // is shown normally.
    void activateFrame(int show = -1) override;
    // True when `w` is the window of one of the frame's viewers: a view the
    // mouse moves over takes the focus from such a window only.
    bool isViewerWindow(const QWidget *w) const { return ownsViewerWindow(w); }

    enum : int { ShowNormal = 1, ShowMaximized = 3 };
    // The show state activateFrame uses for `show`, given the area's active
    // child (null when none).
    static int showStateFor(int show, const QMdiSubWindow *activeChild);

    // ---- print preview
    // Entering preview hides the main frame's menu, status bar and docking
    // bars and maximises the active child (its presentation flags plus
    // 0xFF16); leaving it restores exactly the flags it had. Without the
    // program's main frame nothing changes.
    static void setPreviewMode(bool on);
    // The flags saved by the preview, or -1 when none are saved.
    static unsigned savedPreviewFlags();
    // Runs the print preview of `target` (a view of this frame) in that
    // presentation; a close of the main frame meanwhile ends the preview.
    bool printPreview(Zy::ViewerPrintInterf *target);

    // Set once the frame started closing; never cleared.
    bool isClosing() const { return m_closing; }

    // The placement the frame has when shown normally (also while it is
    // maximised or minimised), in the workspace area's coordinates.
    QRect normalRect() const;

protected:
    // A second close while the first runs does nothing; the first closes the
    // pane's viewers and destroys the pane before the frame goes.
    void closeEvent(QCloseEvent *event) override;
    // The focus goes on to the pane's live viewer.
    void focusInEvent(QFocusEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_pane;
    bool m_wasFloating = false;
    bool m_closing = false;
    QRect m_normalRect; // last placement while shown normally
};
