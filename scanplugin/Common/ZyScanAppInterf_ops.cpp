// The scanner operations of the plain interface: each check tells whether
// its command is enabled, each do sends the scanner its command over the
// scanner channels and moves the operation state. The user-interface layer
// overrides the dos that ask, prompt or open a dialog.
#include "PTPDeviceStatus.h"
#include "ZyScanAppInterf_common.h"
#include "../recording/InclinationRunCompensationV6.h"

#include <ZyOpChannel_common.h>
#include <ScanWriteInterfaceManager.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/storage/PtSetObject.h>
#include <QWidget>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/StatusText.h>


namespace Zyv4m8p0i23502t0 {

namespace {
constexpr unsigned IDS_SHUTTING_DOWN = 16432;

// The returned pointer holds the reference to the new exception, so the caller has nothing to
// free. A null OpResult means success, so a do returns this only when the command was not carried
// out.
ScanAppInterf::OpResult fail(int code)
{
    return SmartPtr<Exception>(new Exception(code));
}

SmartPtr<ModelContext> currentContext()
{
    return Models::instance()->context(-1);
}

// Walk 1: every scanner channel. The count is read once; the walk advances
// before it takes each channel.
template <typename F>
int forEveryScannerChannel(ChannelContainer &c, F &&send)
{
    const int count = c.getNumChannels();
    int reached = 0;
    for (int i = 0; i < count; ++i) {
        c.nextChannel();
        // The cast gives null both for an empty slot and for a channel that is no scanner channel,
        // so either is passed over. The shared pointer keeps the channel alive while its command
        // is sent.
        if (auto op = std::dynamic_pointer_cast<OpChannel>(c.getChannel())) {
            send(*op);
            ++reached;
        }
    }
    // Counts the scanner channels visited, not the commands accepted: what send answers is not
    // looked at. With three channels of which one is no scanner channel, the result is 2 even if
    // both scanners refused.
    return reached;
}

// Walk 2: the first scanner channel that takes the command; the walk still
// advances count times, so the cursor ends where walk 1 leaves it.
template <typename F>
bool toFirstScannerChannel(ChannelContainer &c, F &&send)
{
    const int count = c.getNumChannels();
    bool taken = false;
    for (int i = 0; i < count; ++i) {
        c.nextChannel();
        if (taken)
            continue;
        // A channel that refuses leaves taken false, so the next one is asked. With three scanner
        // channels where the first refuses and the second accepts, the third is stepped over
        // without being asked and the result is true.
        if (auto op = std::dynamic_pointer_cast<OpChannel>(c.getChannel()))
            taken = send(*op);
    }
    return taken;
}

// Walk 3: the plain text to every channel, scanner or not.
void toEveryChannel(ChannelContainer *c, const char *text)
{
    // Without a container the text goes nowhere and nothing is reported; the dos built on this
    // walk answer success all the same.
    if (!c)
        return;
    const int count = c->getNumChannels();
    for (int i = 0; i < count; ++i) {
        auto channel = c->getChannel();
        if (!channel)
            continue;
        channel->sendString(text, true, 1);
        c->nextChannel();
    }
}
} // namespace

ChannelContainer *ScanAppInterf::operationChannels() const
{
    // The container set with setOperationChannels is a plain pointer that is not owned here, so it
    // must stay alive until it is replaced. Setting null brings back the process's connector.
    return m_operationChannels ? m_operationChannels : &ChannelConnector::the();
}

// ---- checks

bool ScanAppInterf::checkScanStart() { return connectionStarted() && isIdle(); }
bool ScanAppInterf::checkScanStartColor() { return checkScanStart(); }
// Asks for the scanning state alone; the connection count plays no part in whether a running scan
// may be stopped.
bool ScanAppInterf::checkScanStop() { return getOperationState() == StateScanning; }
bool ScanAppInterf::checkShutdown() { return connectionStarted() && isIdle(); }
bool ScanAppInterf::checkCameraRun()
{
    // The idle state is not required, so the command can be enabled while a colour scan runs: a
    // colour start leaves the pending flag as it is, while a plain start, a stop and the camera
    // run itself clear it.
    return m_cameraQueryPending.load() && connectionStarted() && operationChannels() != nullptr;
}
bool ScanAppInterf::checkTest() { return checkScanStart(); }
// The checks that answer a plain false belong to the dos below that answer NeedsDialog. A derived
// class that provides such an operation must override both, or the command stays disabled or does
// nothing but report code 28.
bool ScanAppInterf::checkTestScanner() { return false; }
// Goes through the virtual checkTest, as the two benchmarks do, so an override of that one check
// governs all three. checkTest in turn follows checkScanStart.
bool ScanAppInterf::checkTestMotor() { return checkTest(); }
bool ScanAppInterf::checkBenchmarkHarddisk() { return checkTest(); }
bool ScanAppInterf::checkBenchmarkSensordata() { return checkTest(); }
bool ScanAppInterf::checkFactorySettings() { return isIdle(); }
bool ScanAppInterf::checkSettings() { return false; }
bool ScanAppInterf::checkParameters() { return false; }
bool ScanAppInterf::checkScanImportParam() { return false; }
bool ScanAppInterf::checkScanExportParam() { return false; }
bool ScanAppInterf::checkScanLogMessages() { return false; }
bool ScanAppInterf::checkClearLogMessages() { return connectionStarted() && isIdle(); }
bool ScanAppInterf::checkClearCalib() { return connectionStarted() && isIdle(); }
bool ScanAppInterf::checkLoadCalib() { return connectionStarted() && isIdle(); }
// Saving writes a local file from the data held here, so neither a connection nor the idle state
// is needed.
bool ScanAppInterf::checkSaveCalib() { return getCompensationData() != nullptr; }
bool ScanAppInterf::checkInclinometer() { return false; }
bool ScanAppInterf::checkInclinometerHome() { return connectionStarted() && isIdle(); }
bool ScanAppInterf::checkInclinometerCompensate()
{
    // One run at a time: between its steps the plug-in is idle.
    const InclinationRunCompensationV6 *run = getInclinationRun();
    // The run is null until init has made it, which keeps the command disabled before then.
    return connectionStarted() && isIdle() && run && !run->isRunning();
}
bool ScanAppInterf::checkInclinometerCalibration() { return checkInclinometerHome(); }
bool ScanAppInterf::checkGPS() { return false; }
// Both conditions are the same in this class, but each check is virtual: an override that forbids
// either starting a scan or shutting down also forbids an installation.
bool ScanAppInterf::checkInstall() { return checkScanStart() && checkShutdown(); }
bool ScanAppInterf::checkCommunication() { return false; }
bool ScanAppInterf::checkNetwork() { return false; }
bool ScanAppInterf::checkDigitalCameraStatus() { return false; }
bool ScanAppInterf::checkPortControl() { return false; }
// The idle state is not asked for, so polling can be paused and resumed while a scan or a test is
// running.
bool ScanAppInterf::checkStopStatusPolling() { return connectionStarted() && operationChannels() != nullptr; }
bool ScanAppInterf::checkResumeStatusPolling() { return checkStopStatusPolling(); }
bool ScanAppInterf::checkDataView() { return false; }
bool ScanAppInterf::checkSetAngles() { return false; }
bool ScanAppInterf::checkDataTransfer() { return false; }

// ---- dos that need the user-interface layer

ScanAppInterf::OpResult ScanAppInterf::doTestScanner() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doSettings() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doParameters() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doScanImportParam(const String &) { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doScanExportParam(const String &) { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doScanLogMessages(const String &) { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doInclinometer() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doGPS() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doCommunication() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doNetwork() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doDigitalCameraStatus() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doPortControl() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doDataView(int) { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doSetAngles() { return fail(NeedsDialog); }
ScanAppInterf::OpResult ScanAppInterf::doDataTransfer() { return fail(NeedsDialog); }

// ---- scan start and stop

ScanAppInterf::OpResult ScanAppInterf::startScanOnFirstChannel(bool color)
{
    ChannelContainer *c = operationChannels();
    // Only one scanner gets the scan: the walk offers the start to the channels in turn and ends
    // the offers at the first one that accepts.
    const bool taken = c && toFirstScannerChannel(*c, [color](OpChannel &op) {
                           return color ? op.scanStartWithColor() : op.scanStart();
                       });
    if (!taken)
        return fail(NotTaken);
    // A plain scan drops a pending camera query; a colour scan leaves it standing so that
    // checkCameraRun can still enable the camera command.
    if (!color)
        m_cameraQueryPending = false;
    // The state moves only after a scanner took the command. A refusal returns above with the
    // state and the pending flag untouched, so the start can simply be tried again.
    updateOperationState(EvScanStarted);
    beginScan();
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doScanStart()
{
    // A start outside the idle state, such as a second one while a scan runs, is ignored and
    // answered as success, so the caller gets no error to show.
    if (!isIdle())
        return nullptr;
    // A tool active in a viewer ends before the scan starts.
    if (SmartPtr<ModelContext> ctx = currentContext())
        if (auto stack = ctx->getEventHandlerStack())
            stack->popAndUnrefAll();
    return startScanOnFirstChannel(false);
}

ScanAppInterf::OpResult ScanAppInterf::doScanStartColor()
{
    // Ignored outside the idle state, as in doScanStart, and before the tools in the viewer are
    // ended.
    if (!isIdle())
        return nullptr;
    if (SmartPtr<ModelContext> ctx = currentContext())
        if (auto stack = ctx->getEventHandlerStack())
            stack->popAndUnrefAll();
    return startScanOnFirstChannel(true);
}

ScanAppInterf::OpResult ScanAppInterf::doScanStop()
{
    m_cameraQueryPending = false;
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    // The scan recorded so far is taken before the stop goes out: the
    // scanner's report of the stopped scan may let go of it at once. Its
    // report then asks nothing; the answer here keeps or drops the scan.
    const SmartPtr<BaseNode> current = getCurrentScan();
    // The plain pointer stays valid to the end of the function because current holds a reference,
    // even after setCurrentScan(nullptr) below. With no scan recorded, or a node of another type,
    // the cast gives null and only the stop is sent.
    auto *writer = dynamic_cast<Scan2DataWriteInterfExt *>(current.get());
    if (writer)
        writer->stoppedByUser = true;
    // The stop goes to every scanner channel, although the start went to one: which channel took
    // it is not remembered here.
    forEveryScannerChannel(*c, [](OpChannel &op) { op.scanStop(false); });
    // Kept (completed, closed and acknowledged) or dropped from the
    // workspace, as the user says.
    if (!writer)
        return nullptr;
    // The question comes after the stop was sent, so the scanner does not go on scanning while the
    // user makes up their mind.
    if (askDiscardIncompleteScan()) {
        if (Scan2DataR *sd = writer->getScanData()) {
            // The model lock covers only the removal of the object; it is released at the end of
            // this block, before the channels are called to close the scan.
            AllocMain lock(true, currentContext());
            removeScanObject(sd);
        }
        forEveryScannerChannel(*c, [writer](OpChannel &op) { op.closeDroppedScan(writer); });
        setCurrentScan(nullptr);
    } else {
        forEveryScannerChannel(*c, [writer](OpChannel &op) { op.saveIncompletedScan(writer); });
        setCurrentScan(nullptr);
    }
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doShutdown()
{
    StatusBar status(String::fromResource(IDS_SHUTTING_DOWN, getResourceModule()));
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    // Success only when a scanner got the command: the wait for its end
    // would otherwise wait for nothing.
    int sent = 0;
    // Counts acceptances, which the walk's own result would not show. If one of two scanners
    // refuses, sent is 1 and the answer is success; if both refuse, it is 0 and the answer is
    // NotTaken.
    forEveryScannerChannel(*c, [&sent](OpChannel &op) { sent += op.shutdown() ? 1 : 0; });
    return sent > 0 ? nullptr : fail(NotTaken);
}

void ScanAppInterf::removeScanObject(Scan2DataR *data)
{
    PtSetObject *obj = data ? data->getContainer() : nullptr;
    if (!obj || !obj->getParent())
        return;
    // a live planar view must not stay on a scan that is gone
    if (StringAttr *action = obj->actionAttr())
        action->setValue(AttrStrings::key(AttrStrings::CloseView));
    // The removal comes last, so the close request above is set while the object is still part of
    // the workspace.
    obj->remove();
}

void ScanAppInterf::stopOpenRecordings(bool switchedOff)
{
    if (ChannelContainer *c = operationChannels())
        forEveryScannerChannel(*c, [switchedOff](OpChannel &op) { op.stopOpenRecording(switchedOff); });
}

ScanAppInterf::OpResult ScanAppInterf::doCameraRun()
{
    // Cleared before the text is sent, so checkCameraRun disables the command at once and the same
    // query is not answered twice.
    m_cameraQueryPending = false;
    toEveryChannel(operationChannels(), "CameraRun ()");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doInclinometerCapture()
{
    ChannelContainer *c = operationChannels();
    // A missing container and a refusal by every scanner channel give the same answer here,
    // NotTaken.
    if (!c || !toFirstScannerChannel(*c, [](OpChannel &op) { return op.inclinometerCaptureStart(); }))
        return fail(NotTaken);
    // Unlike startScanOnFirstChannel, this calls beginScan without applying EvScanStarted.
    beginScan();
    return nullptr;
}

// ---- tests

ScanAppInterf::OpResult ScanAppInterf::runTest(int test)
{
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    bool accepted = false;
    // The answer of the last scanner channel counts.
    if (forEveryScannerChannel(*c, [&](OpChannel &op) { accepted = op.scanTest(test); }) == 0 || !accepted)
        return fail(NotTaken);
    // The test state is entered only after a scanner accepted the test; the returns above leave
    // the operation state as it was.
    updateOperationState(EvTestStarted);
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doTest() { return runTest(TestSelf); }
ScanAppInterf::OpResult ScanAppInterf::doTestMotor() { return runTest(TestMotor); }
ScanAppInterf::OpResult ScanAppInterf::doBenchmarkHarddisk() { return runTest(TestHarddisk); }
ScanAppInterf::OpResult ScanAppInterf::doBenchmarkSensordata() { return runTest(TestSensordata); }

// ---- administration

ScanAppInterf::OpResult ScanAppInterf::doFactorySettings()
{
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    // The walk's result is not used, so success means that the container was there, not that a
    // scanner confirmed the reset. Clearing the log and installing answer in the same way.
    forEveryScannerChannel(*c, [](OpChannel &op) { op.resetToFactorySettings(); });
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doClearLogMessages()
{
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    forEveryScannerChannel(*c, [](OpChannel &op) { op.clearRemoteLogFile(); });
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doInstall(const String &path)
{
    // Taken first and held to the end of the function, so the model stays locked while the
    // installation is handed to the channels.
    AllocMain lock(true, currentContext());
    ChannelContainer *c = operationChannels();
    if (!c)
        return fail(NoConnector);
    const std::string file = path.toUtf8();
    forEveryScannerChannel(*c, [&](OpChannel &op) { op.remoteInstall(file); });
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doInclinometerHome()
{
    toEveryChannel(operationChannels(), "ComCtrl (2;\"FindHome\";)");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doInclinometerCompensate()
{
    // Before init there is no run; the command then does nothing and still answers success.
    if (InclinationRunCompensationV6 *run = getInclinationRun())
        run->run();
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doInclinometerCalibration()
{
    toEveryChannel(operationChannels(), "InclinometerReset ()");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doStopStatusPolling()
{
    // Nothing here remembers that polling was stopped, so whoever calls this must also call
    // doResumeStatusPolling.
    toEveryChannel(operationChannels(), "StopStatusParamsPolling ()");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doResumeStatusPolling()
{
    toEveryChannel(operationChannels(), "ResumeStatusParamsPolling ()");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::stopPollingSystemMeasurements()
{
    toEveryChannel(operationChannels(), "StopPollingSystemMeasurements ()");
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::resumePollingSystemMeasurements()
{
    toEveryChannel(operationChannels(), "ResumePollingSystemMeasurements ()");
    return nullptr;
}

// ---- compensation data

void ScanAppInterf::setCompensationData(Scan2DataDistCalib *data)
{
    std::lock_guard g(m_compensationMutex);
    // Replacing the pointer may release the last reference to the old data while the mutex is
    // held. The destructor of that data must therefore not call back into these two functions,
    // since the mutex is not recursive.
    m_compensation = data;
}

SmartPtr<Scan2DataDistCalib> ScanAppInterf::getCompensationData() const
{
    std::lock_guard g(m_compensationMutex);
    // The copy is made under the lock and holds its own reference, so the caller's data survives a
    // replacement by another thread.
    return m_compensation;
}

void ScanAppInterf::setCompensationName(const String &name)
{
    if (!m_scannerParam)
        return;
    // Works on a copy of the hardware part and sets it back whole, so the other hardware values
    // stay as they were.
    ScannerHW hw = m_scannerParam->getHWParam();
    hw.compensationName = name;
    m_scannerParam->setHWParam(hw);
}

ScanAppInterf::OpResult ScanAppInterf::doClearCalib()
{
    AllocMain lock(true, currentContext());
    // The data in use is dropped before the walk, because sendCalib is given no data of its own.
    setCompensationData(nullptr);
    ChannelContainer *c = operationChannels();
    // Tested after the local data was dropped: MissingData here means that there was no channel to
    // tell, not that the old data is still in use.
    if (!c || c->getNumChannels() < 1)
        return fail(MissingData);
    forEveryScannerChannel(*c, [](OpChannel &op) { op.sendCalib(); });
    setCompensationName(String());
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doLoadCalib(const String &path)
{
    AllocMain lock(true, currentContext());
    SmartPtr<Scan2DataDistCalib> data(new Scan2DataDistCalib());
    int code = data->importData(path.toUtf8());
    // ReadUnnamed counts as loaded: the data is taken into use and sent to the scanners, yet the
    // code is kept and reported at the end as a FileReadException. With any other non-zero code
    // the previous data stays in use.
    if (code == 0 || code == Scan2DataDistCalib::ReadUnnamed) {
        setCompensationData(data.get());
        ChannelContainer *c = operationChannels();
        // Without a channel the new data still stays in use and its name is still set; only the
        // answer changes to MissingData, which also replaces a ReadUnnamed.
        if (c && c->getNumChannels() > 0)
            forEveryScannerChannel(*c, [](OpChannel &op) { op.sendCalib(); });
        else
            code = MissingData;
        setCompensationName(data->getName());
    }
    if (code != 0)
        return SmartPtr<Exception>(new FileReadException(code, path));
    return nullptr;
}

ScanAppInterf::OpResult ScanAppInterf::doSaveCalib(const String &path)
{
    AllocMain lock(true, currentContext());
    // A reference of its own, so the data being written stays alive even if other data is set
    // meanwhile.
    const SmartPtr<Scan2DataDistCalib> data = getCompensationData();
    if (!data)
        return fail(MissingData);
    if (const int code = data->exportData(path.toUtf8()))
        return SmartPtr<Exception>(new FileWriteException(code, path));
    return nullptr;
}

// ---- shared members

void ScanAppInterf::writeScannerParamFile(const String &path)
{
    // An empty path is left without a report, unlike missing parameters or a failed write.
    if (path.isEmpty())
        return;
    // Checked before the file is touched: without parameters the old file stays.
    if (!m_scannerParam) {
        SmartPtr<Exception>(new Exception(MissingData))->report();
        return;
    }
    // The complete text is built in memory first, so the file is touched only once there is
    // something whole to write.
    const std::string text = m_scannerParam->values().write();
    try {
        replaceFileSafely(path.toUtf8(), text.data(), text.size());
    } catch (const FileError &e) {
        // An invalid argument is reported as a file that cannot be opened for writing; the other
        // codes are passed on unchanged. Exceptions that are not a FileError leave this function.
        const int code = e.code() == FileCode::InvalidArgument ? FileCode::CannotOpenWrite : e.code();
        SmartPtr<Exception>(new FileWriteException(code, path))->report();
    }
}

PTPDeviceStatus *ScanAppInterf::ensureDigitalCameraStatus(PTPDeviceStatus *status)
{
    if (!m_cameraStatus) {
        m_cameraStatus = new PTPDeviceStatus();
        m_cameraStatus->init(0, nullptr);
    }
    // The caller may pass the very record this function returned earlier, which must not be copied
    // onto itself. The contents are copied rather than the pointer exchanged, so pointers to the
    // record handed out before remain valid.
    if (status && status != m_cameraStatus.get()) {
        m_cameraStatus->copyAttributes(*status);
        m_cameraStatus->copyFrom(*status);
    }
    return m_cameraStatus.get();
}

} // namespace Zyv4m8p0i23502t0

// ---------------------------------------------------------------- scan recording

namespace Zyv4m8p0i23502t0 {

void ScanAppInterf::setCurrentScan(BaseNode *writer)
{
    // As with the compensation data, the old writer may be released under the lock, so its
    // destructor must not ask for the current scan.
    std::lock_guard g(m_currentScanMutex);
    m_currentScan = writer;
}

SmartPtr<BaseNode> ScanAppInterf::getCurrentScan() const
{
    std::lock_guard g(m_currentScanMutex);
    // Returns a counted copy, which doScanStop relies on: the scan lives on there even if a
    // scanner's report clears the member meanwhile.
    return m_currentScan;
}

RootObject *ScanAppInterf::getModelRoot() const
{
    Models *m = Models::instance();
    return m ? m->theRoot(-1) : nullptr;
}

void ScanAppInterf::showScanInViewer(PointSet *scan, BaseViewer *viewer)
{
    if (!viewer)
        return;
    viewer->makeActiveViewer();
    SmartPtr<ModelContext> ctx = currentContext();
    // The viewer is activated in either case; the active scan changes only when the scan has an
    // object to point to, otherwise the previous one stays.
    if (ctx && scan && scan->getContainer())
        ctx->setActiveScan(scan->getContainer());
}

SmartPtr<Scan2DataR> ScanAppInterf::createScanData() const
{
    SmartPtr<Scan2DataR> d(new Scan2DataR());
    // Set before the object is handed out, so no holder ever sees it without the flag.
    d->setFlagWord(Scan2DataR::RecordedFlag);
    return d;
}

} // namespace Zyv4m8p0i23502t0
