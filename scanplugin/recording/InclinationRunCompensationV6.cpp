/*
 * Runs an inclinometer calibration as numbered steps on a worker thread: a scan and an
 * inclinometer capture in leveled position, the same again tilted, then the evaluation and the
 * sending of its result. run() starts the worker and keeps the caller in an event loop or a timed
 * wait until it is done. doStep() advances m_step, and during a recording captureStep() polls the
 * scanner's state and keeps its progress in m_captureState, which the observer of the scan-ended
 * notice can also move on. The recordings are found again by name, so the names tie the recording
 * steps to the evaluation. The worker loop ends in step 9, which removes the observer and sets the
 * scan mode.
 */
#include "InclinationRunCompensationV6.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <zylib/algo/GuiScanModeConverter.h>
#include <zylib/algo/InclinationDataEvaluator.h>
#include <zylib/algo/ScanFit.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>

#include <zybase/Log.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(InclinationRunCompensationV6, BaseNode, u"InclinationRunCompensationV6")

namespace {

// Polls granted to the Finishing state while a current scan still exists. The counter is tested
// before it is lowered, so 15 lets fifteen polls pass and the sixteenth ends the wait.
constexpr int FinishPolls = 15;
// Degrees per radian: divide by it to get radians, multiply to get degrees.
constexpr double Deg = 57.29577951308232;

String decimal(long long v) { return String::number(std::int64_t(v)); }

// Without an application object the answer is false, so run() takes the plain wait that needs no
// event loop.
bool onUserInterfaceThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Loads the scan on demand, so the first call for a scan can take a while. Null for a null scan
// and for points that are not a Scan2DataR; the caller gets a plain pointer that holds no
// reference.
Scan2DataR *scanDataOf(PtSetObject *scan)
{
    if (!scan)
        return nullptr;
    if (!scan->isLoaded())
        scan->load();
    return dynamic_cast<Scan2DataR *>(scan->getPointSet());
}

// The scan's points as its file holds them (the recorded lines with their
// angles); the loaded points when the file cannot be read.
SmartPtr<PointSet> pointsOf(PtSetObject *scan, Scan2DataR *loaded)
{
    const std::string path = scan ? scan->getFilePath().toUtf8() : std::string();
    if (!path.empty()) {
        try {
            KvsReader reader;
            reader.open(path);
            SmartPtr<PointSet> set(new PointSet);
            readScanFile(reader, *set);
            return set;
        } catch (const std::exception &) {
        }
    }
    // This is the scan's own point set and not a copy, so angles filled in by completeLineAngles()
    // land in the loaded scan.
    return SmartPtr<PointSet>(loaded);
}

// Lines recorded without their angles take them from the scan's view
// definition (columns evenly over the horizontal range, rows over the
// vertical one), so that the points have their places.
void completeLineAngles(PointSet &set, const Scan2DataR *scan)
{
    if (!scan)
        return;
    // A single line with any angle set leaves the whole set as it is; recorded and computed angles
    // are not mixed.
    for (int c = 0; c < set.sizeCols(); ++c) {
        const LineRecord &l = set.lineRecord(std::uint32_t(c));
        if (l.horizontal1 != 0 || l.rowStartAngle != 0 || l.rowEndAngle != 0)
            return;
    }
    const ScanViewDef v = ScanViewDef::from(scan->getScannerParam());
    if (v.columns <= 0 || v.rowStartAngle == v.rowEndAngle)
        return;
    for (int c = 0; c < set.sizeCols(); ++c) {
        LineRecord &l = set.lineRecord(std::uint32_t(c));
        // The end angle itself is not reached: from 0 to 0.35 rad with 100 columns, column 50 lies
        // at 0.175 and column 99 at 0.3465.
        l.horizontal1 = v.horizontalStart + (v.horizontalEnd - v.horizontalStart) * c / double(v.columns);
        l.rowStartAngle = v.rowStartAngle;
        l.rowEndAngle = v.rowEndAngle;
    }
}

} // namespace

// Consumes the scan-ended notice, even when the run has already been detached and m_run is null;
// other notices go on to the base class. The run only has its state changed here, and the worker
// acts on it at its next poll.
int InclinometerCaptureCompletedObserver::changedNotify(Observer *changed, Observer *source)
{
    auto *attr = dynamic_cast<StringAttr *>(changed);
    if (attr && attr->getValue() == AttrStrings::key(ScanAppInterf::ScanEndedKey)) {
        if (InclinationRunCompensationV6 *run = m_run.load())
            run->scanEnded();
        return 0;
    }
    return Observer::changedNotify(changed, source);
}

InclinationRunCompensationV6::InclinationRunCompensationV6(ScanAppInterf &app)
    : m_app(app), m_captureObserver(new InclinometerCaptureCompletedObserver(this))
{
}

// The order matters: cancel() wakes the worker from its poll, the wait keeps the members alive
// until the worker has reported its end, and only then is the observer removed and its pointer to
// this run cleared.
InclinationRunCompensationV6::~InclinationRunCompensationV6()
{
    cancel();
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_workerDone; });
    }
    detachCaptureObserver();
    m_captureObserver->detachRun();
}

// A recording can end before a poll has seen it running, so both waiting states lead to Finishing.
// The exchanges leave CaptureStart, Done and Failed alone, so a late notice cannot reopen a
// capture that is over.
void InclinationRunCompensationV6::scanEnded()
{
    int waiting = WaitStarting;
    if (!m_captureState.compare_exchange_strong(waiting, Finishing)) {
        // The failed exchange has overwritten the expected value with the current state, so it is
        // set again.
        waiting = Running;
        m_captureState.compare_exchange_strong(waiting, Finishing);
    }
}

// m_observing keeps the observer registered at most once. Without scanner parameters nothing is
// attached, and the capture then depends on the polled operation state alone.
void InclinationRunCompensationV6::attachCaptureObserver()
{
    AllocMain lock(true);
    ScannerParam *p = m_app.getScannerParam();
    if (!p || m_observing)
        return;
    p->noticeAttr()->addObserver(m_captureObserver.get(), 50);
    m_observing = true;
}

void InclinationRunCompensationV6::detachCaptureObserver()
{
    AllocMain lock(true);
    ScannerParam *p = m_app.getScannerParam();
    if (p && m_observing)
        p->noticeAttr()->rmObserver(m_captureObserver.get());
    // Cleared even when the scanner parameters are gone, so that the next capture registers again.
    m_observing = false;
}

String InclinationRunCompensationV6::message() const
{
    std::lock_guard lock(m_mutex);
    return m_message;
}

void InclinationRunCompensationV6::setMessage(const String &text)
{
    std::lock_guard lock(m_mutex);
    m_message = text;
}

// The text is stored first and the mutex released before the box opens. The thread waiting in
// run() takes the same mutex at each check, so holding it here would block the thread that has to
// serve the box.
void InclinationRunCompensationV6::show(const String &text)
{
    setMessage(text);
    Log::write(Log::Notice, "InclinationRun", __LINE__, text.toQString());
    SyncMessageBoxUserInform(text, 0, 0);
}

// The flag is set before the mutex is taken, and the notice is given under it, so a waiter that
// has just tested the flag cannot miss the wake-up. Callers must not hold m_mutex.
void InclinationRunCompensationV6::cancel()
{
    m_cancel = true;
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
}

// Sleeps for one poll interval. True means the time has passed, false that the run was cancelled,
// in which case the wait ends at once.
bool InclinationRunCompensationV6::waitPoll()
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, m_timing.poll, [this] { return m_cancel.load(); });
}

// The evaluation finds its four recordings by these names alone. A run replaces each of them when
// the recording concerned is done. They are written without a lock, so not while a run is going
// on.
void InclinationRunCompensationV6::setNames(const String &scan1, const String &capture1, const String &scan2,
                                            const String &capture2)
{
    m_scan1Name = scan1;
    m_capture1Name = capture1;
    m_scan2Name = scan2;
    m_capture2Name = capture2;
}

// ---------------------------------------------------------------- the run

int InclinationRunCompensationV6::run()
{
    bool expected = false;
    // One run at a time: a second caller gets Busy and leaves the first one's state untouched.
    if (!m_running.compare_exchange_strong(expected, true))
        return Busy;
    // Cleared only after the run has been claimed. A cancel() from before this point is forgotten.
    m_cancel = false;
    {
        std::lock_guard lock(m_mutex);
        m_workerDone = false;
        m_message = String();
    }
    ProgressBar bar(String(u"Inclinometer calibration."), nullptr, 0, 9, true);
    std::thread worker([this, &bar] {
        m_step = 1;
        // A recording step leaves m_step as it is until the recording is over, so the same step is
        // called once per poll. A cancel during the wait goes straight to step 9.
        while (m_step != 9) {
            bar.setCurNum(m_step);
            if (m_cancel)
                m_step = 9;
            else
                doStep();
            if (m_step != 9 && !waitPoll())
                m_step = 9;
        }
        doStep(); // step 9: ScanMode 2 whatever happened
        // Reported only after step 9, so whoever waits for m_workerDone finds the observer already
        // removed.
        std::lock_guard lock(m_mutex);
        m_workerDone = true;
        m_cv.notify_all();
    });
    if (onUserInterfaceThread()) {
        // the replies, boxes and the progress window need this thread
        QEventLoop loop;
        QTimer check;
        // Passes the user's cancel on and leaves the loop only when the worker is done. Leaving it
        // on the cancel itself would take this thread away while the worker may still need it for
        // a box.
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (bar.isOperationSkipped())
                cancel();
            std::lock_guard lock(m_mutex);
            if (m_workerDone)
                loop.quit();
        });
        check.start(50);
        loop.exec();
    } else {
        std::unique_lock lock(m_mutex);
        while (!m_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_workerDone; }))
            if (bar.isOperationSkipped()) {
                // cancel() locks m_mutex itself, so the lock has to be given up around the call.
                lock.unlock();
                cancel();
                lock.lock();
            }
    }
    // The worker uses the progress bar on this stack frame, so it has to be joined before the
    // function returns.
    worker.join();
    // Read before m_running is released, because the next run clears the flag. A run that stopped
    // at a failed step also returns Finished; only a cancel gives Cancelled.
    const bool cancelled = m_cancel.load();
    m_running = false;
    return cancelled ? Cancelled : Finished;
}

// Does one piece of the current step and returns. An unchanged m_step asks for the same step again
// at the next poll.
void InclinationRunCompensationV6::doStep()
{
    // Polls one recording. Once it is done, the newest scan's name is kept and the parameters for
    // nextKind are sent before the step changes, so that the next step can start recording
    // directly. A negative nextKind means that no recording follows.
    auto capture = [&](int kind, String &name, int nextKind, int next, const char16_t *prompt) {
        const int r = captureStep(false, kind);
        if (r == Failed) {
            show(message());
            m_step = 9;
        } else if (r == Done) {
            name = latestScanName();
            if (nextKind < 0) {
                m_captureState = CaptureStart;
                m_step = next;
            } else if (setUpCalibrationScan(nextKind)) {
                // Set back here, or the next step would find the state still at Done and take the
                // old recording for its own.
                m_captureState = CaptureStart;
                if (prompt)
                    show(String(prompt));
                m_step = next;
            } else {
                m_step = 9;
            }
        }
    };
    switch (m_step.load()) {
    case 1:
        setCalibrationScanMode(false);
        m_step = 2;
        break;
    case 2:
        if (setUpCalibrationScan(LeveledScan)) {
            m_captureState = CaptureStart;
            show(String(u"Prepare the scanner by installing it in inclination 1 (leveled)."));
            m_step = 3;
        } else {
            m_step = 9;
        }
        break;
    // Steps 3 to 6 record the leveled scan, the leveled capture, the tilted scan and the tilted
    // capture. The user is asked to move the scanner only between steps 4 and 5, so that each scan
    // shares its position with its capture.
    case 3:
        capture(LeveledScan, m_scan1Name, InclinometerCapture, 4, nullptr);
        break;
    case 4:
        capture(InclinometerCapture, m_capture1Name, TiltedScan, 5,
                u"Prepare the scanner by installing it in inclination 2 (15 deg).");
        break;
    case 5:
        capture(TiltedScan, m_scan2Name, InclinometerCapture, 6, nullptr);
        break;
    case 6:
        capture(InclinometerCapture, m_capture2Name, -1, 7, nullptr);
        break;
    case 7: {
        const std::optional<InclinometerField> result = evaluateInclinationCalibration();
        // No result and a result with an error code both end the run before anything is sent to
        // the scanner.
        if (!result || result->errorCode != 0) {
            m_step = 9;
        } else if (!sendCalibrationParameters(*result)) {
            show(String(u"Writing parameters was not successful, calibration not completed."));
            m_step = 9;
        } else {
            m_step = 8;
        }
        break;
    }
    case 8:
        show(String(u"Parameters sent to scanner, inclination calibration completed."));
        m_step = 9;
        break;
    // Also reached after a failure or a cancel, possibly in the middle of a capture, hence the
    // observer is removed here as well.
    case 9:
        detachCaptureObserver();
        setCalibrationScanMode(true);
        break;
    default:
        m_step = 9;
        break;
    }
}

// Reads the complete parameter set and changes the scan mode alone, so the other values survive.
// The lock spans reading and writing back; the settings are saved after it is released.
void InclinationRunCompensationV6::setCalibrationScanMode(bool finished)
{
    AppSettings *settings = m_app.getSettings();
    if (!settings)
        return;
    {
        AllocMain lock(true);
        SmartPtr<ScanModeParam> p(new ScanModeParam);
        settings->getScanModeParam(p.get());
        p->scanMode = finished ? ScanModeParam::ViewScansWhileRecording : ScanModeParam::AdjustViewWhileRecording;
        settings->setScanModeParam(p.get());
    }
    m_app.writeSettings();
}

int InclinationRunCompensationV6::captureTimeoutPolls(double rate, long long count)
{
    // Without a rate the capture's length is unknown: no time-out (the run
    // can still be cancelled).
    if (!(rate > 0) || !std::isfinite(rate))
        return -1;
    // The expected length plus 120 polls of reserve: a count of 100 at a rate of 60 gives 100 +
    // 120 = 220, and a count of zero or below gives 120. The cap keeps the conversion to int in
    // range when the rate is tiny.
    const double polls = double(std::max(count, 0LL)) * 60.0 / rate;
    return polls > 1e9 ? 1000000000 : int(polls) + 120;
}

// Changes a copy of the current scanner parameters and sends it as a whole; the lock is held only
// for the copying. False, with nothing sent, when there are no scanner parameters or the converter
// does not return three values.
bool InclinationRunCompensationV6::setUpCalibrationScan(int kind)
{
    ScannerParamText values;
    {
        AllocMain lock(true);
        ScannerParam *p = m_app.getScannerParam();
        if (!p)
            return false;
        values = p->values();
    }
    m_timeoutPolls = m_timing.scanTimeoutPolls;
    ScanStorage storage = ScanStorage::from(values);
    ScannerHW hw = ScannerHW::from(values);
    ScanViewDef view = ScanViewDef::from(values);

    const GuiScanModeConverter converter(10, 0, hw.verticalEncoderSteps, 0, hw.baseSubsample,
                                         hw.baseMeasurementRate > 0 ? hw.baseMeasurementRate : 1.0);
    const std::vector<int> hwValues = converter.getHwParametersWithXControl(10, 4);
    if (hwValues.size() != 3)
        return false;
    // The converter's values are, in order, the trigger subsampling, the factor for the base
    // measurement rate and the oversampling.
    hw.oversample = hwValues[2];
    hw.setTriggerMode(ScannerHW::convertTriggerSubsampleToMode(hwValues[0]));
    hw.measurementRate = hwValues[1] * hw.baseMeasurementRate;
    hw.fpgaOperationMode = 0;

    // The view runs from 90 degrees down to -65 degrees vertically and over 0.35 rad, about 20
    // degrees, horizontally.
    view.rowStartAngle = std::numbers::pi / 2;
    view.rowEndAngle = -65.0 / Deg;
    view.horizontalStart = 0;
    view.horizontalEnd = 0.35;
    // The counts are derived from the angles and from the measurement settings, so both must be in
    // place first.
    view.columns = view.suggestNumCols(hw);
    view.rows = view.suggestNumRows(hw);
    storage.target = ScanStorage::OnComputer;

    storage.writeTo(values);
    hw.writeTo(values);
    view.writeTo(values);
    if (kind == InclinometerCapture) {
        const RecordValue *a = values.get(0, CaptureRateToken), *n = values.get(0, CaptureCountToken);
        // A missing rate counts as 0 and gives -1. The countdown in captureStep() acts only on
        // values above 0, so such a capture waits until it ends or is cancelled.
        const int polls = captureTimeoutPolls(a ? a->toReal() : 0.0, n ? n->toInt() : 0);
        if (polls < 0)
            Log::write(Log::Notice, "InclinationRun", __LINE__,
                       QStringLiteral("the capture's rate is 0: it waits without a time-out"));
        m_timeoutPolls = polls;
    }
    m_app.sendParameter(values);
    return true;
}

// One poll of a recording, returning the state reached: CaptureStart, WaitStarting, Running,
// Finishing, Done, or Failed after a time-out. The caller repeats it with the same kind until Done
// or Failed; with reset it only goes back to the start.
int InclinationRunCompensationV6::captureStep(bool reset, int kind)
{
    if (reset) {
        m_captureState = CaptureStart;
        return CaptureStart;
    }
    const int status = m_app.getOperationState();
    auto countDown = [&](const char16_t *text) {
        // One budget serves both the start and the recording, as it is not refilled in between: of
        // 220 polls, 20 spent on waiting for the start leave 200. The poll that brings it to 0
        // sets Failed.
        if (m_timeoutPolls > 0 && --m_timeoutPolls == 0) {
            m_captureState = Failed;
            setMessage(String(text) + decimal(status));
        }
    };
    switch (m_captureState.load()) {
    case CaptureStart:
        if (status == ScanAppInterf::StateIdle) {
            // The observer goes in before the start command, so that the end of a very short
            // recording is not missed.
            attachCaptureObserver();
            if (kind == InclinometerCapture)
                m_app.doInclinometerCapture();
            else
                m_app.doScanStart();
        }
        m_finishPolls = FinishPolls;
        m_captureState = WaitStarting;
        break;
    case WaitStarting:
        if (status == ScanAppInterf::StateScanning)
            m_captureState = Running;
        else
            countDown(kind == InclinometerCapture ? u"Timeout when waiting for inclinometer capture, Scannerstatus-code: "
                                                  : u"Timeout when waiting for the scan, Scannerstatus-code: ");
        break;
    case Running:
        // Polling finds the end as well, so the capture does not depend on the scan-ended notice.
        if (status == ScanAppInterf::StateIdle)
            m_captureState = Finishing;
        else
            countDown(kind == InclinometerCapture ? u"Timeout when performing inclinometer capture, Scannerstatus-code: "
                                                  : u"Timeout when performing the scan, Scannerstatus-code: ");
        break;
    case Finishing:
        // An idle scanner may still have its scan open here. Done waits until that scan is gone or
        // the polls are used up, since the caller then takes the newest scan's name from the
        // workspace.
        if (!m_app.getCurrentScan() || m_finishPolls-- <= 0) {
            detachCaptureObserver();
            m_captureState = Done;
        }
        break;
    case Done:
        break;
    case Failed:
        detachCaptureObserver();
        break;
    default:
        detachCaptureObserver();
        m_captureState = Done;
        break;
    }
    return m_captureState.load();
}

// ---------------------------------------------------------------- scans

PtSetObject *InclinationRunCompensationV6::findScanByName(const String &name) const
{
    // An empty name stands for a recording that was not made and must not match an unnamed scan.
    // Otherwise case is ignored and the first match in folder order wins.
    if (name.isEmpty())
        return nullptr;
    AllocMain lock(true);
    RootObject *root = m_app.getModelRoot();
    PtSetFolder *folder = root ? findScansFolder(*root, false) : nullptr;
    if (!folder)
        return nullptr;
    for (int i = 0; i < folder->numChildren(); ++i)
        if (auto *scan = dynamic_cast<PtSetObject *>(folder->getChild(i)))
            if (scan->getName().compareIgnoreCase(name) == 0)
                return scan;
    return nullptr;
}

// Takes the folder's last child as the newest, which relies on new scans being appended. Empty
// when there is no folder, no child, or the last child is not a scan.
String InclinationRunCompensationV6::latestScanName() const
{
    AllocMain lock(true);
    RootObject *root = m_app.getModelRoot();
    PtSetFolder *folder = root ? findScansFolder(*root, false) : nullptr;
    if (!folder || folder->numChildren() == 0)
        return String();
    auto *scan = dynamic_cast<PtSetObject *>(folder->getChild(folder->numChildren() - 1));
    return scan ? scan->getName() : String();
}

// No value means that the scan or its data was not found; an empty list means that it holds no
// usable readings. evaluatePosition() gives no result for either. Entries that are not lists of
// exactly three values are left out.
std::optional<std::vector<InclinoReading>> InclinationRunCompensationV6::scanInclinationData(const String &name) const
{
    Scan2DataR *data = scanDataOf(findScanByName(name));
    if (!data)
        return std::nullopt;
    AllocMain lock(true);
    const RecordValue *v = data->getScannerParam().get(0, 60);
    std::vector<InclinoReading> out;
    if (v && v->isList())
        for (const RecordValue &e : v->list())
            if (e.isList() && e.list().size() == 3)
                out.push_back({e.list()[0].toReal(), e.list()[1].toReal(), e.list()[2].toReal()});
    return out;
}

std::optional<ScannerParamText> InclinationRunCompensationV6::scanParameters(const String &name) const
{
    Scan2DataR *data = scanDataOf(findScanByName(name));
    if (!data)
        return std::nullopt;
    AllocMain lock(true);
    return data->getScannerParam();
}

// Writes the field into a copy of the scan's parameters and sets that copy back, so the other
// records stay. False when the scan cannot be found or loaded.
bool InclinationRunCompensationV6::applyInclinometerField(const String &name, const InclinometerField &field) const
{
    Scan2DataR *data = scanDataOf(findScanByName(name));
    if (!data)
        return false;
    AllocMain lock(true);
    ScannerParamText copy = data->getScannerParam();
    field.writeTo(copy);
    data->setScannerParam(copy);
    return true;
}

std::optional<InclinometerField>
InclinationRunCompensationV6::evaluatePosition(int kind, const std::optional<std::vector<InclinoReading>> &buffer,
                                               const std::optional<ScannerParamText> &parameters)
{
    if (!buffer || !parameters || buffer->empty())
        return std::nullopt;
    return InclinationDataEvaluator(*buffer).evaluate(kind, *parameters);
}

// ---------------------------------------------------------------- fit and evaluation

std::array<double, 4> InclinationRunCompensationV6::compensateByScanFit()
{
    // Four zeros are the answer for a failed fit, and evaluateInclinationCalibration() compares
    // with exactly that. Otherwise the first three numbers are the tilt axis and the fourth is the
    // angle in radians.
    const std::array<double, 4> zero {0, 0, 0, 0};
    PtSetObject *s1 = findScanByName(m_scan1Name), *s2 = findScanByName(m_scan2Name);
    Scan2DataR *d1 = scanDataOf(s1), *d2 = scanDataOf(s2);
    if (!d1 || !d2) {
        show(String(u"The checkerboard scans were not found in the workspace: ") + m_scan1Name + String(u", ") +
             m_scan2Name);
        return zero;
    }
    const SmartPtr<PointSet> p1 = pointsOf(s1, d1), p2 = pointsOf(s2, d2);
    completeLineAngles(*p1, d1);
    completeLineAngles(*p2, d2);
    const ScanFit fit = ScanFit::createFitTo(*p1, *p2);
    if (fit.targetCount < 5) {
        show(String(u"Too few (<5) checkerboard targets found. Please check visibility "));
        return zero;
    }
    if (!(fit.flags & (ScanFit::Computed | ScanFit::Tight))) {
        show(String(u"Scan fit was not OK, please check quality of checkerboard target detection.") +
             decimal(fit.flags) + String(u" - 4 - 8 - 12 - 0"));
        return zero;
    }
    const double d = fit.pointDistance, m = fit.angularMismatch * Deg;
    // Both limits must hold: 0.0008 m with 0.015 deg is accepted, 0.0008 m with 0.03 deg is not.
    const bool sufficient = d <= 0.001 && m <= 0.02;
    String text = String(sufficient ? u"Sufficient" : u"Poor") + String(u" quality of scan fit: Point distance = ");
    text << d << u" m, angular mismatch= " << m << u" deg.";
    if (!sufficient) {
        show(text + String(u" Please check quality of checker board target detection"));
        return zero;
    }
    show(text);
    Mat4d<double> t1;
    {
        AllocMain lock(true);
        t1 = s1->getTrafoOut();
    }
    // Elements 12 to 14 are the translation. Only the directions count here, so it is cleared in
    // both matrices.
    for (int k = 12; k < 15; ++k)
        t1.m[k] = 0;
    Mat4d<double> t2;
    Mat4d<double>::multiply(t2, fit.transform, t1); // scan 2 -> scan 1 -> workspace
    for (int k = 12; k < 15; ++k)
        t2.m[k] = 0;
    Mat4d<double> t1inv = t1;
    try {
        t1inv.invert();
    } catch (const std::exception &) {
        return zero;
    }
    // Elements 8 to 10 are the matrix's third column, the scanner's z axis seen in the workspace:
    // u for scan 1, v for scan 2.
    const Vec3d<double> u {t1.m[8], t1.m[9], t1.m[10]}, v {t2.m[8], t2.m[9], t2.m[10]};
    // The axis that turns v towards u; swapping the factors would reverse its sign. It is
    // normalized so that the angle alone carries the amount of tilt.
    Vec3d<double> w = v.cross(u);
    w.normalize();
    double angle = 0;
    // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp. A tilt
    // of 15 degrees gives about 0.262 rad.
    if (u.length() > 1e-5 && v.length() > 1e-5)
        angle = std::acos(std::clamp(u.dot(v) / (u.length() * v.length()), -1.0, 1.0));
    std::array<double, 4> r {0, 0, 0, angle};
    const double wv[3] = {w.x, w.y, w.z};
    // Multiplies the axis by the inverse of scan 1's rotation, which takes it from the workspace
    // into scan 1's own coordinates. With an identity matrix it stays as it is.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            r[size_t(j)] += wv[i] * t1inv.m[4 * i + j];
    return r;
}

std::optional<InclinometerField> InclinationRunCompensationV6::evaluateInclinationCalibration()
{
    // The fit comes first: when it fails, none of the scans has had its parameters changed.
    const std::array<double, 4> fit = compensateByScanFit();
    if (fit == std::array<double, 4> {0, 0, 0, 0})
        return std::nullopt;
    // The tilted capture has to be evaluated before the leveled one. Its result is written into
    // capture 1 as well, and the evaluation of B below reads capture 1's parameters with that
    // result already in them.
    const std::optional<InclinometerField> A =
        evaluatePosition(2, scanInclinationData(m_capture2Name), scanParameters(m_capture2Name));
    if (A && findScanByName(m_capture2Name)) {
        applyInclinometerField(m_scan2Name, *A);
        applyInclinometerField(m_capture1Name, *A);
    }
    const std::optional<InclinometerField> B =
        evaluatePosition(1, scanInclinationData(m_capture1Name), scanParameters(m_capture1Name));
    if (B && findScanByName(m_capture1Name))
        applyInclinometerField(m_scan1Name, *B);
    if (A && B) {
        // Combines the tilt measured by the scan fit with the two evaluated positions, leveled
        // first and tilted second. The result is returned even with an error code, and doStep()
        // decides by that code whether to send it.
        InclinometerField C = InclinationDataEvaluator({}).calibrateAngle(fit, *B, *A);
        if (C.errorCode != 0) {
            const char16_t *text = u"Inclinometer calibration failed in the process of computation, Error Code: ";
            switch (C.errorCode) {
            case 8: text = u"Inclinometer calibration failed, parameters of calibration measurements inconsistent, Error Code: "; break;
            case 9: text = u"Inclinometer calibration failed, measurement data invalid, Error Code: "; break;
            case 10: text = u"Inclinometer calibration failed, inclination for 0 deg-scan too large (>0.3 deg), Error Code: "; break;
            case 11: text = u"Inclinometer calibration failed, inclination for 15 deg-scan too small (<14 deg), Error Code: "; break;
            default: break;
            }
            show(String(text) + decimal(C.errorCode));
        }
        return C;
    }
    // Reached when either position gave no result; the caller gets a field marked NoResult instead
    // of an empty optional.
    InclinometerField none;
    none.errorCode = InclinometerField::NoResult;
    show(String(u"Inclinometer calibration failed in the process of computation (no output InclinometerField) 1"));
    return none;
}

// Adds the field to a copy of the scanner's present parameters and sends the complete set, with
// the lock released before sending. False without scanner parameters, otherwise what
// sendParameter() reports.
bool InclinationRunCompensationV6::sendCalibrationParameters(const InclinometerField &field)
{
    ScannerParamText copy;
    {
        AllocMain lock(true);
        ScannerParam *p = m_app.getScannerParam();
        if (!p)
            return false;
        copy = p->values();
    }
    field.writeTo(copy);
    return m_app.sendParameter(copy);
}

} // namespace Zyv4m8p0i23502t0
