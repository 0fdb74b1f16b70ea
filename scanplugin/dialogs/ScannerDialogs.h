#pragma once
// The scanner dialogs as the plug-in's operations open them. Each opener
// answers whether a dialog was opened. The settings dialog is here; the
// others come with their own work and answer false until then.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include "../Common/AppSettings_common.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class ScannerDialogs
{
public:
    virtual ~ScannerDialogs() = default;
    // Modeless dialogs (parent may be null).
    virtual bool openSettings(QWidget *parent);
    virtual bool openShutdown(const Zyv4m8p0i23502t0::String &host, QWidget *parent);
    virtual bool openScanParam(QWidget *parent);
    virtual bool openScannerTest(QWidget *parent);
    virtual bool openPortControl(QWidget *parent);
    virtual bool openScannerLogFile(QWidget *parent);
    virtual bool openInclinometer(QWidget *parent);
    virtual bool openGPS(QWidget *parent);
    virtual bool openNetwork(QWidget *parent);
    virtual bool openDigitalCameraStatus(QWidget *parent);
    virtual bool openSetAngles(QWidget *parent);
    virtual bool openReadData(QWidget *parent);
    // The scanner selection: scanners heard on the contact channel, or a host
    // and port typed; the choice becomes the connection settings.
    virtual bool openScanServerList(QWidget *parent);
    // Modal dialogs.
    virtual bool runImportParam(QWidget *parent);
    virtual bool runAbout(QWidget *parent);

protected:
    bool unavailable(const char *dialog) const;
    // A modeless window listing `lines` (the least form of a record's dialog
    // until its own arrives).
    bool openRecordView(const char *dialog, const QString &title, const QStringList &lines, QWidget *parent);
};

// The plug-in's settings: connection (host, port, automatic connection) and
// scan mode (scans kept loaded, view and point of view while recording).
// Reads the settings when built; OK writes them back, which reconnects when
// the connection changed.
class DlgSettings : public QDialog
{
public:
    DlgSettings(Zyv4m8p0i23502t0::AppSettings *settings, QWidget *parent);
    void accept() override;

    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portEdit() const { return m_port; }
    QCheckBox *autoConnectBox() const { return m_autoConnect; }
    QSpinBox *maxScansEdit() const { return m_maxScans; }
    QCheckBox *viewScansBox() const { return m_viewScans; }
    QCheckBox *adjustViewBox() const { return m_adjustView; }

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::AppSettings> m_settings;
    int m_operationMode = 0;
    int m_scanMode = 0;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QCheckBox *m_autoConnect;
    QSpinBox *m_maxScans;
    QCheckBox *m_viewScans;
    QCheckBox *m_adjustView;
};
