#pragma once
// The scanner selection ("Scan:Communication"): the scanners heard on the
// contact channel, or a host and port typed. OK writes the choice into the
// connection settings (RemoteHost, RemotePort) and saves them, which
// reconnects to the chosen scanner.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include "../Common/AppSettings_common.h"

#include <zylib/channel/BroadCastChannels.h>

#include <QDialog>

#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class DlgScanServerList : public QDialog
{
public:
    DlgScanServerList(Zyv4m8p0i23502t0::AppSettings *settings, QWidget *parent);

    // The host the settings name (shown until another is chosen).
    void setAttrRemoteHost(const Zyv4m8p0i23502t0::String &host);
    // Lists the scanners heard (again).
    void setScanners(const std::vector<Zyv4m8p0i23502t0::ScannerContact> &scanners);
    void accept() override;

    QListWidget *scannerList() const { return m_list; }
    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portEdit() const { return m_port; }
    QPushButton *refreshButton() const { return m_refresh; }

private:
    void choose(int row);
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::AppSettings> m_settings;
    std::vector<Zyv4m8p0i23502t0::ScannerContact> m_scanners;
    int m_operationMode = 0;
    QListWidget *m_list;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QPushButton *m_refresh;
};
