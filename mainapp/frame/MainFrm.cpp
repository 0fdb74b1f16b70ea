#include "MainFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QStatusBar>

CMainFrame::CMainFrame(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFrame"));
}

CMainFrame::~CMainFrame()
{
    if (Zy::PluginManager::the().host() == this)
        Zy::PluginManager::the().setHost(nullptr);
}

bool CMainFrame::LoadFrame()
{
    m_mdi = new QMdiArea(this);
    m_mdi->setViewMode(QMdiArea::TabbedView);
    m_mdi->setDocumentMode(true);
    setCentralWidget(m_mdi);
    statusBar()->showMessage(tr("Ready"));
    setAcceptDrops(true);
    resize(1280, 800);
    Zy::PluginManager::the().setHost(this);
    return true;
}

bool CMainFrame::addStatusCtrl(QWidget *control, int width, const Zy::String &caption, int position)
{
    if (!control)
        return false;
    control->setParent(statusBar());
    if (control->toolTip().isEmpty())
        control->setToolTip(caption.toQString());
    if (width > 0)
        control->setMinimumWidth(width);
    statusBar()->insertPermanentWidget(position, control);
    control->show();
    return true;
}

QWidget *CMainFrame::getStatusBar()
{
    return statusBar();
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    // Closing the main window ends the program, also when it was never shown.
    Zy::PluginManager::the().informPreExit();
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        Zy::PluginManager::the().informExit();
        QCoreApplication::quit();
    }
}
