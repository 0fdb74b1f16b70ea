#pragma once
// The main window: the workspace area, the status bar (which also takes the
// plug-ins' status controls) and file drops.

#include <zylib/app/Plugin.h>

#include <QMainWindow>

class QMdiArea;

class CMainFrame : public QMainWindow, public Zy::PluginHost
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    // Builds the window; false when it could not be created.
    bool LoadFrame();

    // ---- status bar, also offered to the plug-ins
    bool addStatusCtrl(QWidget *control, int width, const Zy::String &caption, int position) override;
    QWidget *getStatusBar() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiArea *m_mdi = nullptr;
};
