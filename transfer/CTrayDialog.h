#pragma once
// A dialog with an icon in the notification area: a menu on the icon, a
// double click that shows or hides the dialog, and optionally hiding on close
// or on minimise. Without a notification area the dialog simply stays a
// window (closing then minimises it, so it is never out of reach).

#include <QDialog>
#include <QIcon>
#include <QSystemTrayIcon>

class QMenu;

class CTrayDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CTrayDialog(QWidget *parent = nullptr);
    ~CTrayDialog() override;

    // The menu of the icon; its actions reach the dialog as ordinary commands.
    void setTrayMenu(QMenu *menu);
    QMenu *trayMenu() const { return m_trayMenu; }
    void setTrayIcon(const QIcon &icon) { m_icon = icon; }

    // Adds the icon; false when there is no notification area.
    bool addTrayIcon();
    void deleteTrayIcon();
    bool isTrayIconShown() const { return m_iconShown; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }

    void setMinimizeToTray(bool on) { m_minimizeToTray = on; }
    void setHideOnClose(bool on) { m_hideOnClose = on; }
    bool minimizeToTray() const { return m_minimizeToTray; }
    bool hideOnClose() const { return m_hideOnClose; }

    // What a double click on the icon does: show the dialog when hidden,
    // hide it when shown (only when it hides on close or on minimise).
    virtual void onTrayLButtonDblClk();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QIcon m_icon;
    bool m_iconShown = false;
    bool m_minimizeToTray = true;
    bool m_hideOnClose = false;
};
