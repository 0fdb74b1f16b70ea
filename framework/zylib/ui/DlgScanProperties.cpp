/*
 * Shows and edits the parameter records of a scan on the tabbed pages of one dialog. Each page
 * shares its records through setParam() and works on member copies: load() goes from record to
 * members to controls, store() the opposite way. The dialog owns the sheet and all pages, and runs
 * load() or store() over them in a fixed order. Several pages can hold the same record, so that
 * order and the pages' lock flags decide whose value remains.
 */
#include "DlgScanProperties.h"

#include <zybase/Module.h>

#include <QTabWidget>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanPropPage, PropBase, u"DlgScanPropPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanViewPage, DlgScanPropPage, u"DlgScanViewPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanStoragePage, DlgScanPropPage, u"DlgScanStoragePage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanOperationPage, DlgScanPropPage, u"DlgScanOperationPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanOperatorPage, DlgScanPropPage, u"DlgScanOperatorPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgHardwarePage, DlgScanPropPage, u"DlgHardwarePage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgHardwareExPage, DlgScanPropPage, u"DlgHardwareExPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgCameraPage, DlgScanPropPage, u"DlgCameraPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgHardwareInternalsPage, DlgScanPropPage, u"DlgHardwareInternalsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanGeneralPage, DlgScanPropPage, u"DlgScanGeneralPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanStatusPage, DlgScanPropPage, u"DlgScanStatusPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanningSettingsPage, DlgScanPropPage, u"DlgScanningSettingsPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanProperties, DlgBase, u"DlgScanProperties")

namespace {
// Multiplying by this turns radians into degrees and dividing turns them back: pi / 2 * Degree is
// 90.
constexpr double Degree = 180.0 / std::numbers::pi;
constexpr double MegaByte = 1024.0 * 1024.0;

// Names the template after the page's registered class, so renaming a class in the macros above
// also changes the template its page asks for.
template <class Page>
DlgTemplate pageTemplate()
{
    return DlgTemplate {Page::Class()->getName(), 0};
}

// Reads one number of the scratch record. A null record and an absent entry both give 0, so
// callers can't tell them from a stored 0.
int64_t scratchInt(const ScannerParamText *p, int field, int token)
{
    const RecordValue *v = p ? p->get(field, token) : nullptr;
    return v ? v->toInt() : 0;
}
} // namespace

// ---- the page base

DlgScanPropPage::DlgScanPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

// Locks and values may have been set before the controls were there, and applyLocks() skips
// controls it can't find. Both are therefore applied again now.
bool DlgScanPropPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    applyLocks();
    UpdateData(false);
    return true;
}

// Refreshes the members from the records before the controls, so edits that were not stored are
// replaced.
void DlgScanPropPage::load()
{
    fromRecords();
    UpdateData(false);
}

// Writes the records after the controls were read in full. On false the page's records are
// untouched, and the caller has to report the failure.
bool DlgScanPropPage::store()
{
    if (!UpdateData(true))
        return false;
    toRecords();
    return true;
}

// The flag is kept as well as applied, because toRecords() of some pages asks for it before
// writing.
void DlgScanPropPage::enableFields(bool on)
{
    m_fields = on;
    applyLocks();
}

void DlgScanPropPage::enableRestrictedFields(bool on)
{
    m_restricted = on;
    applyLocks();
}

// The restricted list comes second, so a control named in both lists ends up following
// m_restricted.
void DlgScanPropPage::applyLocks()
{
    for (int id : lockedFields())
        if (QWidget *w = control(id))
            w->setEnabled(m_fields);
    for (int id : restrictedFields())
        if (QWidget *w = control(id))
            w->setEnabled(m_restricted);
}

// ---- view

void DlgScanViewPage::setParam(std::shared_ptr<ScanViewDef> view, std::shared_ptr<ScannerHW> hw,
                               std::shared_ptr<ScanStorage> storage, std::shared_ptr<ScannerStatus> status)
{
    // The page shares these records with its caller, so a later store changes the caller's objects
    // too. Nothing is shown until load() runs.
    m_view = std::move(view);
    m_hw = std::move(hw);
    m_storage = std::move(storage);
    m_status = std::move(status);
}

void DlgScanViewPage::fromRecords()
{
    if (!m_view)
        return;
    m_columns = m_view->columns;
    m_rows = m_view->rows;
    // The record holds radians and the page degrees: a horizontal end of 2 * pi appears as 360.
    m_hStart = m_view->horizontalStart * Degree;
    m_hEnd = m_view->horizontalEnd * Degree;
    m_vStart = m_view->rowStartAngle * Degree;
    m_vEnd = m_view->rowEndAngle * Degree;
    // The size is estimated from the record through a temporary parameter text, so it reflects the
    // stored grid and not edits still in the controls. 52428800 bytes are shown as "50.00".
    ScannerParamText grid;
    m_view->writeTo(grid);
    m_fileSize = String::format(u"%.2f", double(estimateFileSize(grid, true, false)) / MegaByte);
}

void DlgScanViewPage::toRecords()
{
    if (!m_view)
        return;
    m_view->columns = m_columns;
    m_view->rows = m_rows;
    // Must divide by the same factor that fromRecords() multiplies by, or the angles would drift
    // with each load and store.
    m_view->horizontalStart = m_hStart / Degree;
    m_view->horizontalEnd = m_hEnd / Degree;
    m_view->rowStartAngle = m_vStart / Degree;
    m_view->rowEndAngle = m_vEnd / Degree;
}

void DlgScanViewPage::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdColumns, m_columns);
    dx.integer(IdRows, m_rows);
    // Degrees to a ten-thousandth, far finer than any scanner's step.
    dx.number(IdHStart, m_hStart, 4);
    dx.number(IdHEnd, m_hEnd, 4);
    dx.number(IdVStart, m_vStart, 4);
    dx.number(IdVEnd, m_vEnd, 4);
    // The size is a derived value, so it is shown but not read back.
    if (!dx.isSave())
        dx.text(IdFileSize, m_fileSize);
}

// ---- storage

void DlgScanStoragePage::setParam(std::shared_ptr<ScanStorage> storage, std::shared_ptr<ScannerHW> hw)
{
    m_storage = std::move(storage);
    m_hw = std::move(hw);
}

void DlgScanStoragePage::fromRecords()
{
    if (!m_storage)
        return;
    m_baseName = m_storage->baseName;
    m_scanNumber = m_storage->scanNumber;
    m_remoteFolder = m_storage->remoteFolder;
    m_localFolder = m_storage->localFolder;
    m_description = m_storage->description;
    m_linesPerFile = m_storage->linesPerFile;
    m_target = m_storage->target;
    // A free space of zero or less counts as unknown and leaves the field blank; 12.5 is shown as
    // "12.50".
    m_free = m_freeScanner > 0 ? String::format(u"%.2f", m_freeScanner) : String();
}

void DlgScanStoragePage::toRecords()
{
    if (!m_storage)
        return;
    m_storage->baseName = m_baseName;
    m_storage->scanNumber = m_scanNumber;
    m_storage->remoteFolder = m_remoteFolder;
    m_storage->localFolder = m_localFolder;
    m_storage->description = m_description;
    // A negative line count is stored as 0.
    m_storage->linesPerFile = std::max(0, m_linesPerFile);
    // A combo box with nothing selected has the index -1; the record then keeps its earlier
    // target.
    if (m_target >= 0)
        m_storage->target = m_target;
}

void DlgScanStoragePage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdBaseName, m_baseName);
    dx.integer(IdScanNumber, m_scanNumber);
    dx.text(IdRemoteFolder, m_remoteFolder);
    dx.text(IdLocalFolder, m_localFolder);
    dx.text(IdDescription, m_description);
    dx.integer(IdLinesPerFile, m_linesPerFile);
    dx.comboIndex(IdTarget, m_target);
    if (!dx.isSave())
        dx.text(IdFreeScanner, m_free);
}

// ---- operation and operator

void DlgScanOperationPage::setParam(std::shared_ptr<ScanOperation> operation, std::shared_ptr<ScannerHW> hw)
{
    m_operation = std::move(operation);
    m_hw = std::move(hw);
}

void DlgScanOperationPage::fromRecords()
{
    // Takes a copy of the whole record, so edits stay on the page until toRecords().
    if (m_operation)
        m_values = *m_operation;
}

void DlgScanOperationPage::toRecords()
{
    // Replaces the whole record, including values the page has no control for. A load must come
    // first, or the page's defaults would overwrite the record, and changes made elsewhere since
    // that load are lost.
    if (m_operation)
        *m_operation = m_values;
}

void DlgScanOperationPage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdProject, m_values.project);
    dx.text(IdCompany, m_values.company);
    // The notes use consecutive ids from IdNote1 on, one for each element, so enlarging the list
    // needs free ids and controls after the last one.
    for (int i = 0; i < int(m_values.more.size()); ++i)
        dx.text(IdNote1 + i, m_values.more[size_t(i)]);
}

void DlgScanOperatorPage::setParam(std::shared_ptr<ScanOperator> op)
{
    m_operator = std::move(op);
}

void DlgScanOperatorPage::fromRecords()
{
    if (m_operator)
        m_values = *m_operator;
}

void DlgScanOperatorPage::toRecords()
{
    if (m_operator)
        *m_operator = m_values;
}

void DlgScanOperatorPage::DoDataExchange(DataExchange &dx)
{
    // The address keeps its line breaks in the record; the edit shows them
    // as " / ".
    String address = m_values.address;
    // Works on a local copy so that m_values keeps the real line breaks: "Street 1\nTown" is shown
    // as "Street 1 / Town".
    if (!dx.isSave())
        address = String(address.toQString().replace(QLatin1Char('\n'), QStringLiteral(" / ")));
    dx.text(IdName, m_values.name);
    dx.text(IdAddress, address);
    dx.text(IdDescription, m_values.description);
    // Each " / " in the edit becomes a line break, also one the user typed.
    if (dx.isSave())
        m_values.address = String(address.toQString().replace(QStringLiteral(" / "), QStringLiteral("\n")));
}

// ---- hardware

void DlgHardwarePage::setParam(std::shared_ptr<ScannerHW> hw, std::shared_ptr<ScanStorage> storage)
{
    m_hw = std::move(hw);
    m_storage = std::move(storage);
}

void DlgHardwarePage::fromRecords()
{
    if (!m_hw)
        return;
    // Model, serial number and firmware are loaded for display; toRecords() does not write them
    // back.
    m_model = m_hw->model;
    m_serial = m_hw->serialNumber;
    m_firmware = m_hw->firmware;
    m_trigger = m_hw->triggerSubsample;
    m_oversample = m_hw->oversample;
}

void DlgHardwarePage::toRecords()
{
    if (!m_hw)
        return;
    // Locked fields were not the user's to change.
    if (fieldsEnabled())
        m_hw->triggerSubsample = std::max(1, m_trigger);
    // The oversampling has its own lock, separate from the trigger's. Values below 1 are raised to
    // 1, so an entry of 0 is stored as 1.
    if (restrictedFieldsEnabled())
        m_hw->oversample = std::max(1, m_oversample);
}

void DlgHardwarePage::DoDataExchange(DataExchange &dx)
{
    if (!dx.isSave()) {
        dx.text(IdModel, m_model);
        dx.text(IdSerial, m_serial);
        dx.text(IdFirmware, m_firmware);
    }
    // Both numbers are read even while their controls are locked; toRecords() decides whether they
    // reach the record.
    dx.integer(IdTriggerSubsample, m_trigger);
    dx.integer(IdOversample, m_oversample);
}

void DlgHardwareExPage::setParam(std::shared_ptr<ScannerHW> hw)
{
    m_hw = std::move(hw);
}

void DlgHardwareExPage::fromRecords()
{
    if (!m_hw)
        return;
    m_sensor = m_hw->sensor;
    m_text = m_hw->text;
    m_calibDate = m_hw->calibrationDate;
    m_compensation = m_hw->compensationName;
}

void DlgHardwareExPage::toRecords()
{
    // One lock covers all three values written here. The compensation name is for display and is
    // left out.
    if (!m_hw || !fieldsEnabled())
        return;
    m_hw->sensor = m_sensor;
    m_hw->text = m_text;
    m_hw->calibrationDate = m_calibDate;
}

void DlgHardwareExPage::DoDataExchange(DataExchange &dx)
{
    dx.text(IdSensor, m_sensor);
    dx.text(IdText, m_text);
    dx.text(IdCalibDate, m_calibDate);
    if (!dx.isSave())
        dx.text(IdCompensation, m_compensation);
}

// ---- scratch values

void DlgCameraPage::setParam(std::shared_ptr<ScannerParamText> scratch)
{
    m_scratch = std::move(scratch);
}

void DlgCameraPage::fromRecords()
{
    using V = ScanScratchValues;
    // Exposure and picture count are narrowed from 64 bits to int, while the serial number is
    // taken without that cast.
    m_exposure = int(scratchInt(m_scratch.get(), V::CameraField, V::Exposure));
    m_pictures = int(scratchInt(m_scratch.get(), V::CameraField, V::PicturesPerTurn));
    m_serial = scratchInt(m_scratch.get(), V::CameraField, V::CameraSerial);
}

void DlgCameraPage::toRecords()
{
    using V = ScanScratchValues;
    if (!m_scratch)
        return;
    // All three entries are written on each store, so one that was absent at load is created with
    // 0 unless the user entered a value.
    m_scratch->set(V::CameraField, V::Exposure, m_exposure);
    m_scratch->set(V::CameraField, V::PicturesPerTurn, m_pictures);
    m_scratch->set(V::CameraField, V::CameraSerial, RecordValue(m_serial));
}

void DlgCameraPage::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdExposure, m_exposure);
    dx.integer(IdPictures, m_pictures);
    dx.integer(IdCameraSerial, m_serial);
}

void DlgHardwareInternalsPage::setParam(std::shared_ptr<ScannerHW> hw, std::shared_ptr<ScanStorage> storage,
                                        std::shared_ptr<ScannerParamText> scratch)
{
    m_hw = std::move(hw);
    m_storage = std::move(storage);
    m_scratch = std::move(scratch);
}

void DlgHardwareInternalsPage::fromRecords()
{
    // The hardware and scratch records are handled independently: without one of them, the values
    // of the other are still loaded.
    if (m_hw) {
        m_encoderSteps = m_hw->verticalEncoderSteps;
        m_refDeviation = m_hw->referenceDistanceDeviation;
    }
    m_flags = scratchInt(m_scratch.get(), ScanScratchValues::Main, ScanScratchValues::InternalFlags);
}

void DlgHardwareInternalsPage::toRecords()
{
    // Locked fields leave both the hardware and the scratch record as they are.
    if (!fieldsEnabled())
        return;
    if (m_hw) {
        m_hw->verticalEncoderSteps = m_encoderSteps;
        m_hw->referenceDistanceDeviation = m_refDeviation;
    }
    if (m_scratch)
        m_scratch->set(ScanScratchValues::Main, ScanScratchValues::InternalFlags, RecordValue(m_flags));
}

void DlgHardwareInternalsPage::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdEncoderSteps, m_encoderSteps);
    dx.integer(IdInternalFlags, m_flags);
    dx.number(IdRefDeviation, m_refDeviation);
}

// ---- pages the plug-in fills without showing them

void DlgScanGeneralPage::fromRecords()
{
    if (m_hw) {
        m_model = m_hw->model;
        m_serial = m_hw->serialNumber;
    }
}

void DlgScanGeneralPage::DoDataExchange(DataExchange &dx)
{
    // Both texts are for display, so a save leaves the members alone.
    if (!dx.isSave()) {
        dx.text(IdModel, m_model);
        dx.text(IdSerial, m_serial);
    }
}

void DlgScanStatusPage::fromRecords()
{
    if (m_status) {
        m_name = m_status->name;
        // The raw time is scaled and rounded to a whole number: 12600 with a scale of 0.001 gives
        // 12.6, shown as "13".
        m_time = String::format(u"%.0f", m_status->time * m_status->timeScale);
    }
}

void DlgScanStatusPage::DoDataExchange(DataExchange &dx)
{
    if (!dx.isSave()) {
        dx.text(IdName, m_name);
        dx.text(IdTime, m_time);
    }
}

void DlgScanningSettingsPage::fromRecords()
{
    if (m_hw) {
        m_trigger = m_hw->triggerSubsample;
        m_oversample = m_hw->oversample;
    }
}

void DlgScanningSettingsPage::toRecords()
{
    // These two fields are also written by DlgHardwarePage, which is stored earlier. Without the
    // window test, a page that was never shown would put its loaded values back over the user's
    // edits when both pages share a record.
    if (m_hw && hasWindow()) {
        m_hw->triggerSubsample = std::max(1, m_trigger);
        m_hw->oversample = std::max(1, m_oversample);
    }
}

void DlgScanningSettingsPage::DoDataExchange(DataExchange &dx)
{
    dx.integer(IdTriggerSubsample, m_trigger);
    dx.integer(IdOversample, m_oversample);
}

// ---- the dialog

DlgScanProperties::DlgScanProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent),
      m_sheet(String(u"DlgScanPropertySheet"), this, 0),
      m_view(&m_sheet, pageTemplate<DlgScanViewPage>(), getResourceModule()),
      m_storage(&m_sheet, pageTemplate<DlgScanStoragePage>(), getResourceModule()),
      m_operation(&m_sheet, pageTemplate<DlgScanOperationPage>(), getResourceModule()),
      m_operator(&m_sheet, pageTemplate<DlgScanOperatorPage>(), getResourceModule()),
      m_hardware(&m_sheet, pageTemplate<DlgHardwarePage>(), getResourceModule()),
      m_hardwareEx(&m_sheet, pageTemplate<DlgHardwareExPage>(), getResourceModule()),
      m_camera(&m_sheet, pageTemplate<DlgCameraPage>(), getResourceModule()),
      m_internals(&m_sheet, pageTemplate<DlgHardwareInternalsPage>(), getResourceModule()),
      m_general(&m_sheet, pageTemplate<DlgScanGeneralPage>(), getResourceModule()),
      m_status(&m_sheet, pageTemplate<DlgScanStatusPage>(), getResourceModule()),
      m_scanning(&m_sheet, pageTemplate<DlgScanningSettingsPage>(), getResourceModule())
{
}

DlgScanProperties::~DlgScanProperties()
{
    // Takes the sheet's window down while the page members still exist; they are destroyed after
    // this body.
    m_sheet.DestroyWindow();
}

// The order is that of loading and storing. When two pages write the same field, the later one
// wins, so moving an entry can change the result.
std::vector<DlgScanPropPage *> DlgScanProperties::allPages()
{
    return {&m_view,     &m_storage, &m_operation, &m_operator, &m_hardware, &m_hardwareEx,
            &m_camera,   &m_internals, &m_general, &m_status,   &m_scanning};
}

bool DlgScanProperties::OnInitDialog()
{
    DlgBase::OnInitDialog();
    createPropertySheet();
    return true;
}

bool DlgScanProperties::createPropertySheet()
{
    if (!m_sheet.Create(this))
        return false;
    QTabWidget *tabs = m_sheet.tabWidget();
    // The tabs take over the rectangle of the template's placeholder control; without that control
    // they keep their own geometry.
    if (QWidget *place = control(IdPageArea))
        tabs->setGeometry(place->geometry());
    tabs->show();
    return true;
}

void DlgScanProperties::getValues()
{
    // Pages load from their records, so their setParam() calls must come before this.
    for (DlgScanPropPage *page : allPages())
        page->load();
    UpdateData(false);
}

void DlgScanProperties::setValues()
{
    // A failing page does not stop the loop: the others still write their records, and the failure
    // is passed on through markExchangeFailed().
    for (DlgScanPropPage *page : allPages())
        if (!page->store())
            markExchangeFailed();
    UpdateData(true);
}

} // namespace Zyv4m8p0i23502t0
