// The scanner operations of the user-interface layer: confirmations, file
// prompts and dialog openers over the plain operations.
#include "PlugAppInterf.h"

#include "../dialogs/ScannerDialogs.h"

#include <ZyOpChannel_common.h>

#include "../viewer/PlugView.h"

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

namespace Zyv4m8p0i23502t0 {

namespace {
// Ids of texts in the plug-in's own resources, resolved by text(). They must stay equal to the ids
// in the resource table.
enum : unsigned {
    IDS_SHUTDOWN_QUESTION = 16431,
    IDS_CLEAR_CALIB_QUESTION = 16434,
    IDS_FACTORY_SETTINGS_QUESTION = 16441,
    IDS_INCLINOMETER_RESET_QUESTION = 16443,
    IDS_EXPORTPARAM_TITLE = 16464,
    IDS_ALL_FILES = 16470,
    IDS_CALIB_FILE_TITLE = 16471,
    IDS_CALIB_FILE_FILTER = 16472,
    IDS_INSTALL_TITLE = 16473,
    IDS_INSTALL_FILTER = 16474,
};

String text(unsigned id)
{
    return String::fromResource(id, getResourceModule());
}

// While dialogs are blocked, the methods below follow one of two rules. Those that ask for a yes
// or a file skip the question and carry on, and most of those that only open a dialog do nothing
// and still return null, the answer for success.
bool blocked()
{
    return DlgBaseBlock::isBlocked();
}
} // namespace

bool PlugAppInterf::confirm(unsigned stringId)
{
    // Only an explicit Yes counts; whatever else the box returns is a refusal.
    return SyncMessageBoxUserDecide(text(stringId), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Virtual: CScanPlugin overrides it and falls back to the window holding the host's status bar, so
// the dialogs opened here get that parent when the framework has no main window.
QWidget *PlugAppInterf::getSafeMainWnd() const
{
    return frameworkMainWindow();
}

bool PlugAppInterf::isRawDataViewerActive() const
{
    for (PluginFrame *f : frames())
        if (f && f->isActiveChild())
            return true;
    return false;
}

// path goes in as the starting point and comes out as the choice. It is written only after OK, so
// a cancelled prompt leaves the caller's value as it was.
bool PlugAppInterf::promptForFile(FilePrompt which, String &path) const
{
    // Loading and saving a calibration share title, filter and extension and differ only in the
    // Open or Save mode; Install has its own texts.
    const bool install = which == FilePrompt::Install;
    // A given path is where the prompt starts.
    PromptFilename prompt(text(install ? IDS_INSTALL_TITLE : IDS_CALIB_FILE_TITLE), path,
                          which == FilePrompt::SaveCalib ? PromptFilename::Save : PromptFilename::Open,
                          getSafeMainWnd());
    prompt.setFilter(text(install ? IDS_INSTALL_FILTER : IDS_CALIB_FILE_FILTER) + String(u"\n") +
                     text(IDS_ALL_FILES));
    prompt.setDefaultExtension(String(install ? u"Tarqsetup" : u"kvc"));
    if (prompt.prompt() != IDOK)
        return false;
    path = prompt.getFileName();
    return true;
}

// ---- checks

bool PlugAppInterf::checkScanStop()
{
    // Read once, so that both comparisons judge the same state.
    const int s = getOperationState();
    return s == StateScanning || s == StateTesting;
}

bool PlugAppInterf::checkTestScanner() { return getOperationState() == StateIdle && !blocked(); }
bool PlugAppInterf::checkSettings() { return getOperationState() == StateIdle && !blocked(); }
bool PlugAppInterf::checkParameters() { return getOperationState() == StateIdle && !blocked(); }
bool PlugAppInterf::checkScanImportParam() { return getOperationState() == StateIdle && !blocked(); }
bool PlugAppInterf::checkScanExportParam() { return getOperationState() == StateIdle && !blocked(); }
bool PlugAppInterf::checkScanLogMessages() { return checkParameters(); }
bool PlugAppInterf::checkInclinometer() { return checkScanStart(); }
bool PlugAppInterf::checkGPS() { return checkScanStart(); }
// The state is not asked here, so the server list can also be reached while the scanner is not
// idle.
bool PlugAppInterf::checkCommunication() { return !blocked(); }
bool PlugAppInterf::checkDigitalCameraStatus() { return !blocked() && getOperationState() == StateIdle; }

// The dialog is offered only if a profile has exactly the name looked for below; a list holding
// only other profiles gives false. doNetwork itself is content with any non-empty list.
bool PlugAppInterf::checkNetwork()
{
    if (blocked() || getOperationState() != StateIdle)
        return false;
    const auto profiles = getNetworkProfiles();
    if (!profiles || profiles->profiles.empty())
        return false;
    for (const auto &p : profiles->profiles)
        if (p.name == "WLANPrimaryProfile")
            return true;
    return false;
}

bool PlugAppInterf::checkPortControl()
{
    if (getConnectionCount() <= 0)
        return false; // counts as disconnected
    const int s = getOperationState();
    // Blocked dialogs matter only in the idle state: scanning while blocked gives true, idle while
    // blocked gives false.
    return s == StateScanning || s == StateTesting || (s == StateIdle && !blocked());
}

// Setting the angles moves the scanner's head: the data viewer's rule
// (operator rights, and nothing under way).
bool PlugAppInterf::checkSetAngles()
{
    return checkDataView();
}

// ---- dos

ScanAppInterf::OpResult PlugAppInterf::doScanStart()
{
    // The meaning of the command depends on the active window: without an active plug-in frame the
    // plain scan start of the base class runs.
    if (!isRawDataViewerActive())
        return ScanAppInterf::doScanStart();
    // In the raw-data viewer a scan start switches the data stream on.
    ChannelContainer *c = operationChannels();
    if (!c)
        return SmartPtr<Exception>(new Exception(NoConnector));
    // Channels that are not an OpChannel fail the cast and are passed over.
    for (const auto &channel : c->getChannels())
        if (auto op = std::dynamic_pointer_cast<OpChannel>(channel))
            op->dataOn();
    // With StateTesting set, checkScanStop answers true, so the stream can be stopped like a scan.
    forceOperationState(StateTesting);
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doInclinometerCapture() { return ScanAppInterf::doInclinometerCapture(); }

ScanAppInterf::OpResult PlugAppInterf::doShutdown()
{
    // A refused question returns null just as a finished shutdown does, so the caller cannot tell
    // the two apart from the result.
    if (!blocked() && !confirm(IDS_SHUTDOWN_QUESTION))
        return nullptr;
    // The command goes out first: if it fails, its error is returned and no wait dialog appears
    // for a scanner that was not told to stop.
    if (OpResult e = ScanAppInterf::doShutdown())
        return e;
    if (AppSettings *settings = getSettings(); settings && !blocked()) {
        String host;
        if (Attribute *a = settings->getAttribute(AppSettings::TokRemoteHost))
            host = a->getValueString();
        dialogs().openShutdown(host, getSafeMainWnd());
    }
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doFactorySettings()
{
    // When blocked, the left side is false and the operation runs unasked. Unblocked, anything but
    // Yes ends here with null.
    if (!blocked() && !confirm(IDS_FACTORY_SETTINGS_QUESTION))
        return nullptr;
    return ScanAppInterf::doFactorySettings();
}

ScanAppInterf::OpResult PlugAppInterf::doClearCalib()
{
    if (!blocked() && !confirm(IDS_CLEAR_CALIB_QUESTION))
        return nullptr;
    return ScanAppInterf::doClearCalib();
}

ScanAppInterf::OpResult PlugAppInterf::doInclinometerCalibration()
{
    if (!blocked() && !confirm(IDS_INCLINOMETER_RESET_QUESTION))
        return nullptr;
    return ScanAppInterf::doInclinometerCalibration();
}

ScanAppInterf::OpResult PlugAppInterf::doLoadCalib(const String &path)
{
    // A copy, because the parameter is const and the prompt writes its choice back. When blocked,
    // the caller's path is used unchanged.
    String chosen = path;
    if (!blocked() && !promptForFile(FilePrompt::LoadCalib, chosen))
        return nullptr;
    return ScanAppInterf::doLoadCalib(chosen);
}

ScanAppInterf::OpResult PlugAppInterf::doSaveCalib(const String &path)
{
    String chosen = path;
    if (!blocked() && !promptForFile(FilePrompt::SaveCalib, chosen))
        return nullptr;
    return ScanAppInterf::doSaveCalib(chosen);
}

ScanAppInterf::OpResult PlugAppInterf::doInstall(const String &path)
{
    String chosen = path;
    if (!blocked() && !promptForFile(FilePrompt::Install, chosen))
        return nullptr;
    return ScanAppInterf::doInstall(chosen);
}

// The path argument is ignored: the file name comes from the prompt alone. Unlike doSaveCalib, a
// blocked call therefore writes nothing.
ScanAppInterf::OpResult PlugAppInterf::doScanExportParam(const String &)
{
    if (blocked())
        return nullptr;
    PromptFilename prompt(text(IDS_EXPORTPARAM_TITLE), String(u"ScannerParam.txt"), PromptFilename::Save,
                          getSafeMainWnd());
    prompt.setFilter(String(u"Txt Files (*.txt)\n*.txt\n") + text(IDS_ALL_FILES));
    prompt.setDefaultExtension(String(u"txt"));
    if (prompt.prompt() == IDOK)
        writeScannerParamFile(prompt.getFileName());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doScanImportParam(const String &)
{
    // The argument is unused here too; the file is chosen inside the import dialog.
    if (!blocked())
        dialogs().runImportParam(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doScanLogMessages(const String &)
{
    if (!blocked())
        dialogs().openScannerLogFile(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doSettings()
{
    if (!blocked())
        dialogs().openSettings(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doParameters()
{
    if (!blocked())
        dialogs().openScanParam(getSafeMainWnd());
    return nullptr;
}

// The test, inclinometer and GPS dialogs only show what the scanner reports:
// they open also while dialogs are blocked.
ScanAppInterf::OpResult PlugAppInterf::doTestScanner()
{
    dialogs().openScannerTest(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doInclinometer()
{
    dialogs().openInclinometer(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doGPS()
{
    getGPSMeasureHost();
    dialogs().openGPS(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doCommunication()
{
    if (!blocked())
        dialogs().openScanServerList(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doNetwork()
{
    // Declared outside the inner scope so that the profiles outlive the lock, which is released
    // before a dialog can open.
    std::optional<NetworkProfilesText> profiles;
    {
        AllocMain lock(true);
        profiles = getNetworkProfiles();
    }
    // No profile data at all is an error, whereas an empty list is a success that opens nothing.
    if (!profiles)
        return SmartPtr<Exception>(new Exception(MissingData));
    if (!blocked() && !profiles->profiles.empty())
        dialogs().openNetwork(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doDigitalCameraStatus()
{
    if (!blocked()) {
        ensureDigitalCameraStatus(nullptr);
        dialogs().openDigitalCameraStatus(getSafeMainWnd());
    }
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doSetAngles()
{
    if (!blocked())
        dialogs().openSetAngles(getSafeMainWnd());
    return nullptr;
}

ScanAppInterf::OpResult PlugAppInterf::doPortControl()
{
    if (!blocked())
        dialogs().openPortControl(getSafeMainWnd());
    return nullptr;
}

} // namespace Zyv4m8p0i23502t0

// ---- the raw-data viewer

namespace Zyv4m8p0i23502t0 {

namespace {
// Opens the viewer on the user-interface thread for a caller elsewhere; the
// interface is looked up when it runs (it may have gone by then).
class DoDataViewFunctor : public GenericFunctor {
public:
    explicit DoDataViewFunctor(int mode) : GenericFunctor(true), m_mode(mode) {}
    void work() override
    {
        // A null or foreign interface makes the cast null and the request is dropped. Otherwise
        // doDataView runs again, now on the main thread, and takes its direct path; its result
        // goes nowhere.
        if (auto *app = dynamic_cast<PlugAppInterf *>(ScanAppInterf::the()))
            app->doDataView(m_mode);
    }

private:
    int m_mode;
};
} // namespace

bool PlugAppInterf::checkDataView()
{
    // Blocked dialogs play no part here, and checkSetAngles inherits this rule.
    return getOperatorMode() && getOperationState() == StateIdle;
}

ScanAppInterf::OpResult PlugAppInterf::doDataView(int mode)
{
    // Qt widgets may only be made on the main thread, so other threads queue the call. Null then
    // does not mean that a viewer is open, and later errors do not reach this caller.
    if (!MainThreadIdContainer::isMainThread()) {
        if (Models::instance()->getAppInterface()) {
            SmartPtr<GenericFunctor> f(new DoDataViewFunctor(mode));
            getDelayedOperations().delayOperation(f, true, "ZyScanPlugin", 247);
        } else {
            // Answered as success all the same: the caller cannot wait here.
            Log::write(Log::Warning, "ZyScanPlugin", __LINE__,
                       "The data viewer was not opened: no user-interface queue to open it from this thread.");
        }
        return nullptr;
    }
    // setDocTemplate must have supplied a template before a viewer can open.
    if (!m_docTemplate)
        return SmartPtr<Exception>(new Exception(MissingData));
    // Despite the name, a second viewer is expected to get the document of the first; the
    // data-viewer self-test checks this.
    std::shared_ptr<CPlugDoc> doc = m_docTemplate->createNewDocument();
    // Leaving idle makes checkDataView and checkDataTransfer answer false while checkScanStop
    // answers true. doDataView does not ask checkDataView itself, so a direct call can still open
    // a second viewer.
    forceOperationState(StateTesting);
    CPlugFrame *frame = m_docTemplate->createNewFrame(doc, getSafeMainWnd());
    m_docTemplate->initialUpdateFrame(frame, true);
    CPlugView *view = frame ? frame->getActiveView() : nullptr;
    if (!view)
        return SmartPtr<Exception>(new Exception(NoConnector));
    view->connectChannel(mode);
    return nullptr;
}

bool PlugAppInterf::checkDataTransfer()
{
    // Neither operator rights nor blocking are asked; when blocked, doDataTransfer simply opens
    // nothing.
    return getOperationState() == StateIdle;
}

ScanAppInterf::OpResult PlugAppInterf::doDataTransfer()
{
    if (!blocked())
        dialogs().openReadData(getSafeMainWnd());
    return nullptr;
}

// The first CPlugFrame in the order of frames() decides, whether or not it has the focus. With two
// viewers open this is the one registered earlier, and the second is not tried even if the first
// has no view.
CPlugView *PlugAppInterf::getActiveDataView() const
{
    for (PluginFrame *f : frames())
        if (auto *frame = dynamic_cast<CPlugFrame *>(f))
            return frame->getActiveView();
    return nullptr;
}

std::shared_ptr<CPlugDoc> PlugAppInterf::getDataViewDocument() const
{
    return m_docTemplate ? m_docTemplate->document() : nullptr;
}

void PlugAppInterf::setDocTemplate(std::unique_ptr<CPlugDocTemplate> t)
{
    // Takes ownership and destroys a template set before. Passing null makes doDataView answer
    // MissingData and getDataViewDocument return null.
    m_docTemplate = std::move(t);
}

} // namespace Zyv4m8p0i23502t0
