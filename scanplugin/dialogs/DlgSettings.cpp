/*
 * Carries the plug-in's settings between the AppSettings object and two property pages, each of
 * which holds one parameter record. getValues() copies the settings into fresh records, gives them
 * to the pages and lets exchange(false) fill the controls. setValues() goes the other way:
 * exchange(true) updates those same records, which are then handed back to the settings and
 * written. Because a record stays with its page from load to store, whatever the controls do not
 * show survives the round trip.
 */
#include "DlgSettings.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QAbstractButton>
#include <QTabWidget>

using namespace Zyv4m8p0i23502t0;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgConnectionPage, PropBase, u"DlgConnectionPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanModePage, PropBase, u"DlgScanModePage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgSettings, DlgBase, u"DlgSettings")

DlgConnectionPage::DlgConnectionPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

bool DlgConnectionPage::OnInitDialog()
{
    // Shows the member texts as they stand; the record is read only by exchange(false).
    PropBase::OnInitDialog();
    UpdateData(false);
    return true;
}

void DlgConnectionPage::DoDataExchange(DataExchange &dx)
{
    // One list serves both directions: UpdateData(true) reads the controls into the members,
    // UpdateData(false) writes the members into the controls.
    dx.text(IdRemoteHost, m_host);
    dx.text(IdPortNumber, m_port);
}

bool DlgConnectionPage::exchange(bool save)
{
    bool ok = true;
    if (save) {
        // Saving reads the controls first, so that the members hold what was typed before they go
        // into the record. Loading has to run in the opposite order.
        ok = UpdateData(true);
        // Without a record only the controls and the members are exchanged.
        if (m_record) {
            m_record->host = m_host;
            m_record->port = m_port.toLeadingInt();
        }
    } else {
        if (m_record) {
            m_host = m_record->host;
            m_port = String::number(m_record->port);
        }
        ok = UpdateData(false);
    }
    return ok;
}

DlgScanModePage::DlgScanModePage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

bool DlgScanModePage::OnInitDialog()
{
    PropBase::OnInitDialog();
    UpdateData(false);
    return true;
}

void DlgScanModePage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdMaxScans, m_maxScans);
    dx.check(IdScanView, m_view);
    dx.check(IdScanView2, m_adjust);
}

bool DlgScanModePage::exchange(bool save)
{
    constexpr int view = ScanModeParam::ViewScansWhileRecording, adjust = ScanModeParam::AdjustViewWhileRecording;
    bool ok = true;
    if (save) {
        ok = UpdateData(true);
        if (m_record) {
            m_record->maxScans = m_maxScans.toLeadingInt();
            // Both shown bits are cleared before the checked ones are set, so unticking a box
            // really removes its bit. If the two bits were 1 and 2, a mode of 7 with only the
            // first box ticked would give 7 & ~3 = 4, then 4 | 1 = 5.
            m_record->scanMode = (m_record->scanMode & ~(view | adjust)) | (m_view ? view : 0) | (m_adjust ? adjust : 0);
        }
    } else {
        if (m_record) {
            m_maxScans = String::number(m_record->maxScans);
            // Reduced to 0 or 1, since the masked value would be the bit itself.
            m_view = (m_record->scanMode & view) ? 1 : 0;
            m_adjust = (m_record->scanMode & adjust) ? 1 : 0;
        }
        ok = UpdateData(false);
    }
    return ok;
}

DlgSettingsPropertySheet::DlgSettingsPropertySheet(QWidget *parent)
    : PropertySheet(String(u"DlgSettingsPropertySheet"), parent, 0),
      m_connection(this, DlgTemplate {DlgConnectionPage::Class()->getName(), 0}, getResourceModule()),
      m_scanMode(this, DlgTemplate {DlgScanModePage::Class()->getName(), 0}, getResourceModule())
{
    AddPage(&m_scanMode);
}

DlgSettings::DlgSettings(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent), m_sheet(this)
{
}

DlgSettings::~DlgSettings()
{
    // A destructor's body runs before its members are destroyed, so the sheet and both pages still
    // exist while the window is taken down.
    m_sheet.DestroyWindow();
}

bool DlgSettings::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *apply = item<QAbstractButton>(IdApplyNow))
        connect(apply, &QAbstractButton::clicked, this, [this] { setValues(); });
    if (m_sheet.Create(this)) {
        QTabWidget *tabs = m_sheet.tabWidget();
        // geometry() is relative to a widget's parent, so the tabs cover the placeholder only
        // while both have the same parent.
        if (QWidget *place = control(IdPropSheetArea))
            tabs->setGeometry(place->geometry());
        tabs->show();
        // Page 0 is the scan-mode page, the only one the sheet adds.
        m_sheet.SetActivePage(0);
    }
    getValues();
    return true;
}

void DlgSettings::getValues()
{
    // Held to the end of the function, over reading the registry, copying the records and filling
    // the pages.
    AllocMain lock(true, Models::instance()->context(-1));
    ScanAppInterf *app = ScanAppInterf::the();
    // From the registry each time; with automatic connection off this leaves
    // the plug-in deactivated.
    if (app)
        app->readSettings();
    // Without settings the pages keep the records they had, or none, and are still refreshed
    // below.
    if (AppSettings *settings = app ? app->getSettings() : nullptr) {
        SmartPtr<ConnectionParam> connection(new ConnectionParam);
        settings->getConnectionParam(connection.get());
        // The page's own SmartPtr keeps the record alive after the local one ends.
        m_sheet.connectionPage().setRecord(connection.get());
        SmartPtr<ScanModeParam> scanMode(new ScanModeParam);
        settings->getScanModeParam(scanMode.get());
        m_sheet.scanModePage().setRecord(scanMode.get());
    }
    m_sheet.connectionPage().exchange(false);
    m_sheet.scanModePage().exchange(false);
    UpdateData(false);
}

void DlgSettings::setValues()
{
    if (!m_sheet.connectionPage().exchange(true) || !m_sheet.scanModePage().exchange(true))
        markExchangeFailed();
    UpdateData(true);
    AllocMain lock(true, Models::instance()->context(-1));
    ScanAppInterf *app = ScanAppInterf::the();
    if (AppSettings *settings = app ? app->getSettings() : nullptr) {
        // Null until a fill has found settings; that part is then left as it is.
        if (ConnectionParam *connection = m_sheet.connectionPage().getRecord())
            settings->setConnectionParam(connection);
        if (ScanModeParam *scanMode = m_sheet.scanModePage().getRecord())
            settings->setScanModeParam(scanMode);
        // Comes after both setters, so one write stores both records.
        app->writeSettings();
    }
}
