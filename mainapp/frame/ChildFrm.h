#pragma once
// A child frame of the workspace area: a tab (or window) of the main
// frame's MDI area holding exactly one pane, the viewer pane of a document
// view. The main frame makes it when a pane is shown as a tabbed document.
#include <zylib/ui/BaseFrame.h>

#include <QMdiSubWindow>
#include <QPointer>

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
    QWidget *getFrameWindow() const override { return const_cast<CChildFrame *>(this); }
    // A layouter for the pane the frame holds (null when that is no viewer pane).
    Zy::BaseLayouter::Ptr createLayouter() override;
    void activateFrame(int show = -1) override;
    // True when `w` is the window of one of the frame's viewers: a view the
    // mouse moves over takes the focus from such a window only.
    bool isViewerWindow(const QWidget *w) const { return ownsViewerWindow(w); }

private:
    QPointer<QWidget> m_pane;
    bool m_wasFloating = false;
};
