#pragma once
// A child frame of the workspace area: a tab (or window) of the main
// frame's MDI area holding exactly one pane, the viewer pane of a document
// view. The main frame makes it when a pane is shown as a tabbed document.
#include <QMdiSubWindow>
#include <QPointer>

class CChildFrame : public QMdiSubWindow
{
    Q_OBJECT
public:
    // Takes `pane` as its one widget, captioned with the pane's title.
    explicit CChildFrame(QWidget *pane, QWidget *parent = nullptr);
    QWidget *pane() const { return m_pane; }
    // The pane was floating before it became a tabbed document.
    bool paneWasFloating() const { return m_wasFloating; }

private:
    QPointer<QWidget> m_pane;
    bool m_wasFloating = false;
};
