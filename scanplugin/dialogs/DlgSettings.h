#pragma once
// The plug-in's own settings ("Scan:Settings"): scans kept loaded and the
// two viewing options while a scan is recorded, on the one tab "Scan Mode".
// Every fill re-reads the settings from the registry; Apply and OK write
// them back. The connection page is built but not shown (scanners are
// chosen with "Scan:Communication"): host and port pass through it unchanged.
#include "../Common/AppSettings_common.h"

#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

class DlgConnectionPage : public Zyv4m8p0i23502t0::PropBase
{
    ZYLIB_CLASS(DlgConnectionPage)
public:
    enum : int { IdRemoteHost = 36885, IdPortNumber = 36886 };
    DlgConnectionPage(Zyv4m8p0i23502t0::PropertySheet *sheet, const Zyv4m8p0i23502t0::DlgTemplate &tmpl,
                      const Zyv4m8p0i23502t0::Module *module);

    // Moves the record into the texts (load) or the texts into the record.
    bool exchange(bool save);
    void setRecord(Zyv4m8p0i23502t0::ConnectionParam *record) { m_record = record; }
    Zyv4m8p0i23502t0::ConnectionParam *getRecord() const { return m_record.get(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zyv4m8p0i23502t0::DataExchange &dx) override;

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ConnectionParam> m_record;
    Zyv4m8p0i23502t0::String m_host;
    Zyv4m8p0i23502t0::String m_port;
};

class DlgScanModePage : public Zyv4m8p0i23502t0::PropBase
{
    ZYLIB_CLASS(DlgScanModePage)
public:
    enum : int { IdMaxScans = 36887, IdScanView = 36890, IdScanView2 = 36891 };
    DlgScanModePage(Zyv4m8p0i23502t0::PropertySheet *sheet, const Zyv4m8p0i23502t0::DlgTemplate &tmpl,
                    const Zyv4m8p0i23502t0::Module *module);

    // Moves the record into the texts and checks (load) or back. "Max.
    // Scans:" is read as its leading number: a text that is not a number
    // reads as 0. Scan-mode bits other than the two shown pass through.
    bool exchange(bool save);
    void setRecord(Zyv4m8p0i23502t0::ScanModeParam *record) { m_record = record; }
    Zyv4m8p0i23502t0::ScanModeParam *getRecord() const { return m_record.get(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zyv4m8p0i23502t0::DataExchange &dx) override;

private:
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanModeParam> m_record;
    Zyv4m8p0i23502t0::String m_maxScans;
    int m_view = 0;
    int m_adjust = 0;
};

// Both pages; only the scan-mode page is a tab.
class DlgSettingsPropertySheet : public Zyv4m8p0i23502t0::PropertySheet
{
public:
    explicit DlgSettingsPropertySheet(QWidget *parent);
    DlgConnectionPage &connectionPage() { return m_connection; }
    DlgScanModePage &scanModePage() { return m_scanMode; }

private:
    DlgConnectionPage m_connection;
    DlgScanModePage m_scanMode;
};

class DlgSettings : public Zyv4m8p0i23502t0::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgSettings)
public:
    enum : int { IdApplyNow = 4098, IdPropSheetArea = 36884 };
    DlgSettings(QWidget *parent, const Zyv4m8p0i23502t0::DlgTemplate &tmpl, const Zyv4m8p0i23502t0::Module *module,
                int sizePercent = 100);
    ~DlgSettings() override;

    DlgSettingsPropertySheet &sheet() { return m_sheet; }
    // Apply: writes and stays open.
    void apply() { setValues(); }

protected:
    bool OnInitDialog() override;
    void getValues() override;
    void setValues() override;

private:
    DlgSettingsPropertySheet m_sheet;
};
