#pragma once
// The docking pane that hosts viewers: its one child fills it, the focus
// goes to the live viewer inside and to the widget clicked, the pane's own
// menu appears only over its title bar, and a document pane that the user
// hides is handed to the main frame for destruction at the next idle time.
#include <QDockWidget>

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
}

class CViewerPane : public QDockWidget
{
    Q_OBJECT
public:
    // `viewer` is not kept. With `destroyWhenHidden` hiding the pane queues
    // it for destruction by the main frame.
    CViewerPane(Zyv4m8p0i23502t0::BaseViewer *viewer, bool destroyWhenHidden, QWidget *parent = nullptr);
    ~CViewerPane() override;

    bool destroysWhenHidden() const { return m_destroyWhenHidden; }
    bool dockingEnabled() const { return m_dockingEnabled; }
    void enableDocking(Qt::DockWidgetAreas areas);
    bool documentFlag() const { return m_documentFlag; }
    virtual void setDocumentFlag(bool on) { m_documentFlag = on; }

    // Destroys the windows of the viewers in `pane`, takes the pane off the
    // main window's docking and destroys it.
    static void destroyPane(CViewerPane *pane);
    // The first viewer (in the process-wide viewer order) whose window
    // lies in `w`, or null.
    static Zyv4m8p0i23502t0::BaseViewer *findLiveViewer(const QWidget *w);

protected:
    void focusInEvent(QFocusEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void childEvent(QChildEvent *e) override;

private:
    void watch(QObject *o);
    bool m_destroyWhenHidden;
    bool m_dockingEnabled = false;
    bool m_documentFlag = false;
};
