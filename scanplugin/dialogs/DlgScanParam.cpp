/*
 * Moves one scanner parameter set between the application object and the pages of a property
 * sheet. getValues splits the current set into typed parts and hands them to the pages; setValues
 * builds a duplicate from the edited parts, installs it and has it sent. The dialog listens to the
 * notice attribute of one set, so observe must be called when that set is replaced. Answers enter
 * through changedNotify, move to the user-interface thread and end in scannerAnswered, where the
 * wait cursor tells an awaited set from an unasked one.
 */
#include "DlgScanParam.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/ScannerParam.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <zybase/QueuedCall.h>

using namespace Zyv4m8p0i23502t0;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScanParam, DlgScanProperties, u"DlgScanParam")

namespace {
constexpr double MegaByte = 1024.0 * 1024.0;
// The scanner reports the free space of its scan disk (MB) as status value 2.
constexpr size_t ScannerFreeSpaceSlot = 2;
// The set's scan folder, kept as the plug-in's RemotePath.
constexpr int RemotePathToken = 22;

SmartPtr<ModelContext> context() { return Models::instance()->context(-1); }

void copyValue(const ScannerParamText &from, ScannerParamText &to, int field, int token)
{
    // A value missing in the source leaves the target's own value in place instead of clearing it.
    if (const RecordValue *v = from.get(field, token))
        to.set(field, token, *v);
}

bool hasField(const ScannerParamText &p, int field)
{
    // The map is ordered by (field, token), so the smallest possible token finds the first entry
    // at or after this field. For field 5 the search starts at (5, INT_MIN); an entry (5, 3)
    // matches, while landing on (6, 1) means that field 5 has no values.
    const auto it = p.values.lower_bound({field, std::numeric_limits<int>::min()});
    return it != p.values.end() && it->first.first == field;
}
} // namespace

DlgScanParam::DlgScanParam(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgScanProperties(parent, tmpl, module, sizePercent)
{
}

DlgScanParam::~DlgScanParam()
{
    stopObserving();
}

void DlgScanParam::observe(ScannerParam *parameters)
{
    // Observing the same set again does nothing, which keeps the dialog from being registered
    // twice. A null argument just ends the current observation.
    if (m_observed.get() == parameters)
        return;
    stopObserving();
    m_observed = parameters;
    if (m_observed)
        m_observed->noticeAttr()->addObserver(this, 50);
}

void DlgScanParam::stopObserving()
{
    if (m_observed) {
        m_observed->noticeAttr()->rmObserver(this);
        m_observed = nullptr;
    }
}

bool DlgScanParam::OnInitDialog()
{
    DlgScanProperties::OnInitDialog();
    setWindowTitle(String::fromResource(IdsScannerParam, getResourceModule()));
    m_remoteChange = false;
    {
        AllocMain lock(true, context());
        if (ScanAppInterf *app = ScanAppInterf::the())
            observe(app->getScannerParam());
    }
    getValues();
    return true;
}

bool DlgScanParam::createPropertySheet()
{
    PropertySheet &s = sheet();
    s.AddPage(&viewPage());
    s.AddPage(&storagePage());
    s.AddPage(&operationPage());
    s.AddPage(&operatorPage());
    s.AddPage(&hardwarePage());
    s.AddPage(&hardwareExPage());
    s.AddPage(&cameraPage());
    ScanAppInterf *app = ScanAppInterf::the();
    if (app && app->getOperatorMode())
        s.AddPage(&hardwareInternalsPage());
    return DlgScanProperties::createPropertySheet();
}

void DlgScanParam::getValues()
{
    {
        AllocMain lock(true, context());
        ScanAppInterf *app = ScanAppInterf::the();
        if (app && app->getOperatorMode()) {
            hardwarePage().enableFields(true);
            hardwarePage().enableRestrictedFields(true);
            hardwareExPage().enableFields(true);
            hardwareInternalsPage().enableFields(true);
        }
        if (ScannerParam *current = app ? app->getScannerParam() : nullptr) {
            const ScannerParamText values = current->values();
            m_hw = std::make_shared<ScannerHW>(ScannerHW::from(values));
            m_view = std::make_shared<ScanViewDef>(ScanViewDef::from(values));
            m_status = std::make_shared<ScannerStatus>(ScannerStatus::from(values));
            m_storage = std::make_shared<ScanStorage>(ScanStorage::from(values));
            m_operator = std::make_shared<ScanOperator>(ScanOperator::from(values));
            m_operation = std::make_shared<ScanOperation>(ScanOperation::from(values));
            m_scratch = std::make_shared<ScannerParamText>();
            using V = ScanScratchValues;
            // m_scratch holds just the few raw values handed to the camera and internals pages,
            // picked by field and token; setValues copies them back the same way.
            for (int token : {V::Exposure, V::PicturesPerTurn, V::CameraSerial})
                copyValue(values, *m_scratch, V::CameraField, token);
            copyValue(values, *m_scratch, V::Main, V::InternalFlags);

            viewPage().setParam(m_view, m_hw, m_storage, m_status);
            storagePage().setParam(m_storage, m_hw);
            storagePage().setFreeSpaceScanner(double(m_status->values[ScannerFreeSpaceSlot]));
            operationPage().setParam(m_operation, m_hw);
            operatorPage().setParam(m_operator);
            hardwarePage().setParam(m_hw, m_storage);
            hardwareExPage().setParam(m_hw);
            cameraPage().setParam(m_scratch);
            hardwareInternalsPage().setParam(m_hw, m_storage, m_scratch);
            generalPage().setParam(m_hw);
            statusPage().setParam(m_status);
            scanningSettingsPage().setParam(m_hw);
        }
    }
    DlgScanProperties::getValues();
    m_remoteChange = false;
}

std::vector<SmartPtr<Exception>> DlgScanParam::spaceWarnings(int target, double scannerFree, double scannerSize,
                                                             double computerFree, double computerSize, int oversample)
{
    std::vector<SmartPtr<Exception>> out;
    auto warn = [&](int code, double size, double space) {
        SmartPtr<Exception> e(new Exception(code));
        e->setInfo(String::format(u"%.2f", size));
        e->setInfo2(String::format(u"%.2f", space));
        out.push_back(e);
    };
    // A free space or scan size of 0 gives no scanner warning. Otherwise twice the scan must fit:
    // a 300 MB scan with 500 MB free warns because 600 > 500, with 600 MB free it does not.
    if (target == ScanStorage::ScannerAndComputer || target == ScanStorage::OnScanner)
        if (scannerFree > 0 && scannerSize > 0 && 2 * scannerSize > scannerFree)
            warn(CodeScannerSpace, scannerSize, scannerFree);
    if (target == ScanStorage::ScannerAndComputer || target == ScanStorage::OnComputer) {
        // The computer's size is divided by the square of the oversampling, with values below 1
        // taken as 1. At oversampling 2, 400 MB become 100 MB, so 150 MB free gives a warning that
        // carries "100.00" and "150.00".
        const double o = std::max(1, oversample);
        const double size = computerSize / (o * o);
        if (computerFree > 0 && 2 * size > computerFree)
            warn(CodeComputerSpace, size, computerFree);
    }
    return out;
}

void DlgScanParam::setValues()
{
    DlgScanProperties::setValues();
    AllocMain lock(true, context());
    ScanAppInterf *app = ScanAppInterf::the();
    ScannerParam *current = app ? app->getScannerParam() : nullptr;
    // Without a current set, or when getValues has not yet found one to fill m_hw, nothing is
    // sent.
    if (!current || !m_hw)
        return;
    // The edits go into a duplicate, so the set in use stays as it is until setScannerParam
    // replaces it.
    SmartPtr<ScannerParam> next(current->duplicate(0));
    next->setHWParam(*m_hw);
    next->setViewDef(*viewPage().getViewDef());
    next->setScannerStatus(*viewPage().getScannerStatus());
    next->setStorage(*storagePage().getStorage());
    next->setOperator(*operatorPage().getOperator());
    next->setOperation(*operationPage().getOperation());
    next->setHWParam(*operationPage().getHWParam());
    // The raw values are taken after the typed parts are in, so the scratch values below are laid
    // over them and not overwritten by them.
    ScannerParamText values = next->values();
    using V = ScanScratchValues;
    if (const auto &internals = hardwareInternalsPage().getScratch())
        copyValue(*internals, values, V::Main, V::InternalFlags);
    if (const auto &camera = cameraPage().getScratch(); camera && hasField(*camera, V::CameraField))
        for (int token : {V::Exposure, V::PicturesPerTurn, V::CameraSerial})
            copyValue(*camera, values, V::CameraField, token);
    next->setValues(values);

    {
        // The scan folder is the plug-in's setting too.
        ReleaseAllocMain unlocked(lock);
        // AllocMain is given up before AllocMainAll is taken. Being declared later, AllocMainAll
        // is also destroyed first, so it has ended before the release guard goes.
        AllocMainAll all;
        if (const RecordValue *path = values.get(0, RemotePathToken); path && path->isText() && app->getSettings()) {
            app->getSettings()->setText(AppSettings::TokRemotePath, String::fromUtf8(path->toText()));
            app->writeSettings();
        }
    }

    const ScanStorage storage = next->getStorage();
    const double scannerSize = double(estimateFileSize(values, false, false)) / MegaByte;
    const double computerSize = double(estimateFileSize(values, true, false)) / MegaByte;
    const double computerFree = double(calcFreeDiskSpace(storage.localFolder.toUtf8())) / MegaByte;
    for (const auto &e : spaceWarnings(storage.target, storagePage().getFreeSpaceScanner(), scannerSize, computerFree,
                                       computerSize, next->getHWParam().getOversample()))
        e->report();

    // The wait cursor and the observer are in place before sending. An early answer then counts as
    // awaited and is heard on the new set's attribute, where changedNotify would otherwise pass it
    // over.
    setWaitCursor(true);
    observe(next.get());
    app->setScannerParam(next.get());
    {
        ReleaseAllocMain unlocked(lock);
        app->sendParameter(std::nullopt);
    }
}

bool DlgScanParam::askReplace()
{
    const String text = String::fromResource(IdsQueryReplaceParameter, getResourceModule());
    if (SyncMessageBoxUserDecide(text, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // Refilling drops the user's edits and clears m_remoteChange. After any answer but Yes both
    // stay, so the next Set or OK asks again.
    getValues();
    return true;
}

bool DlgScanParam::onGet()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (app && app->requestParam()) {
        AllocMain lock(true, context());
        observe(app->getScannerParam());
        setWaitCursor(false);
        setWaitCursor(true);
    }
    return true;
}

bool DlgScanParam::onSet()
{
    if (!m_remoteChange)
        return false;
    askReplace();
    return true;
}

void DlgScanParam::OnOK()
{
    // With a remote set pending, OK ends with the question: nothing is sent and the dialog stays
    // open, whatever the answer.
    if (m_remoteChange) {
        askReplace();
        return;
    }
    OnSet();
    m_closeOnAnswer = true;
}

int DlgScanParam::changedNotify(Observer *changed, Observer *source)
{
    auto *attr = classCast<Attribute>(changed);
    if (!attr || !m_observed || attr != m_observed->noticeAttr())
        return DlgBase::changedNotify(changed, source);
    const int key = AttrStrings::token(attr->getValueString());
    if (key != KeyParameters && key != KeyAcknowledged)
        return DlgBase::changedNotify(changed, source);
    // Pages and closing are the user-interface thread's; the key is taken
    // now, the notice may change again before the hand-over runs.
    if (!MainThreadIdContainer::isMainThread()) {
        // The captured SmartPtr holds a reference, so the dialog still exists when the queued call
        // runs.
        SmartPtr<DlgScanParam> self(this);
        Zy::invokeQueued(qApp, [self, key] { self->scannerAnswered(key); });
        return Done;
    }
    scannerAnswered(key);
    return Done;
}

void DlgScanParam::scannerAnswered(int key)
{
    if (key == KeyParameters) {
        // A set that arrives during the wait was asked for and may fill the pages. One that
        // arrives otherwise must not overwrite edits, so it is just noted for Set and OK.
        if (isWaiting()) {
            getValues();
            setWaitCursor(false);
        } else {
            m_remoteChange = true;
        }
    } else {
        setWaitCursor(false);
    }
    // Either key completes a pending OK. The flag is cleared before closeDialog, so one OK closes
    // the dialog once.
    if (m_closeOnAnswer) {
        m_closeOnAnswer = false;
        closeDialog(true);
    }
}
