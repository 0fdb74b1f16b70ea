#pragma once
// The scanner dialogs as the plug-in's operations open them. Each opener
// answers whether a dialog was opened. Dialogs that are not built yet
// answer false.
#include <zybase/BaseNode.h>
#include <zybase/String.h>

#include "../Common/AppSettings_common.h"

#include <QDialog>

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
    // The raw-data viewer's log dialogs (0 measurement, 1 scan line, 2
    // sample) over the view's window.
    virtual bool openDataViewerLog(int which, QWidget *view);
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
