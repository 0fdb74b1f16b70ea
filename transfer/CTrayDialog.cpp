#include "CTrayDialog.h"

#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

CTrayDialog::CTrayDialog(QWidget *parent) : QDialog(parent)
{
}

CTrayDialog::~CTrayDialog()
{
    deleteTrayIcon();
}

void CTrayDialog::setTrayMenu(QMenu *menu)
{
    if (m_trayMenu == menu)
        return;
    m_trayMenu = menu;
    if (menu && !menu->parent())
        menu->setParent(this, menu->windowFlags());
    if (m_tray)
        m_tray->setContextMenu(menu);
}

bool CTrayDialog::addTrayIcon()
{
    if (m_iconShown)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &CTrayDialog::onActivated);
    }
    m_tray->setIcon(m_icon);
    m_tray->setToolTip(windowTitle());
    m_tray->setContextMenu(m_trayMenu);
    m_tray->show();
    m_iconShown = m_tray->isVisible();
    return m_iconShown;
}

void CTrayDialog::deleteTrayIcon()
{
    if (m_tray) {
        m_tray->hide();
        m_tray->setContextMenu(nullptr);
    }
    m_iconShown = false;
}

void CTrayDialog::onTrayLButtonDblClk()
{
    if (!m_minimizeToTray && !m_hideOnClose)
        return;
    if (isVisible()) {
        hide();
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void CTrayDialog::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        onTrayLButtonDblClk();
        break;
    default:
        break; // the context menu is shown by the icon itself
    }
}

void CTrayDialog::closeEvent(QCloseEvent *event)
{
    if (!m_hideOnClose) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    // Hidden without an icon the program would be out of reach.
    if (m_iconShown)
        hide();
    else
        showMinimized();
}

void CTrayDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_minimizeToTray || !isMinimized())
        return;
    // The icon may still be there from an earlier minimise: hide again all the same.
    if (!addTrayIcon())
        return;
    // Hide after the state change has been handled by the window system.
    QTimer::singleShot(0, this, [this] {
        hide();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    });
}
