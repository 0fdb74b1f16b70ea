#pragma once
// The guided inclinometer calibration ("Scan:Inclinometer#Compensate"): the
// scanner leveled, then tilted by 15 degrees on its mount; in each position a
// checkerboard scan and an inclinometer capture are recorded into the
// workspace. The fit of the two checkerboard scans gives the true tilt
// between the positions, the captures what the inclinometer saw; the
// calibration of the two goes into the scanner's parameters, which are sent.
//
// The steps run on a worker thread of the run; the caller waits behind a
// progress window whose cancel ends the run at its next poll (the scanner
// replies keep being handled meanwhile). One run at a time: run() answers
// Busy while one is in progress. Every step ends in step 9, which leaves
// ScanMode 2.
#include <zylib/algo/InclinometerField.h>

#include <zybase/BaseNode.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/Observer.h>
#include <zybase/String.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ScanAppInterf;
class PtSetObject;
class InclinationRunCompensationV6;

// Tells the run that a scan ended (the scan application interface's notice
// on its parameters): a capture that ends between two polls still counts.
class InclinometerCaptureCompletedObserver : public Observer
{
public:
    explicit InclinometerCaptureCompletedObserver(InclinationRunCompensationV6 *run) : m_run(run) {}
    int changedNotify(Observer *changed, Observer *source) override;
    void detachRun() { m_run = nullptr; }

private:
    std::atomic<InclinationRunCompensationV6 *> m_run;
};

class InclinationRunCompensationV6 : public BaseNode
{
    ZYLIB_CLASS(InclinationRunCompensationV6)
public:
    enum Capture { CaptureStart = 0, WaitStarting = 1, Running = 2, Finishing = 3, Done = 4, Failed = 5 };
    enum Kind { InclinometerCapture = 0, LeveledScan = 1, TiltedScan = 2 };
    enum Result { Finished = 0, Busy = 1, Cancelled = 2 };
    // Main-record values of the capture's sampling: its rate (a, readings
    // per minute) and its count (n); a capture may take n x 60 / a polls
    // plus 120.
    enum : int { CaptureRateToken = 49, CaptureCountToken = 50 };

    struct Timing {
        std::chrono::milliseconds poll {1000};
        // A scan that never starts or never ends gives up after this many
        // polls (an hour at one a second).
        int scanTimeoutPolls = 3600;
    };

    explicit InclinationRunCompensationV6(ScanAppInterf &app);
    ~InclinationRunCompensationV6() override;

    void setTiming(const Timing &t) { m_timing = t; }
    // The nine steps; returns when the run has ended. On the user-interface
    // thread events are handled meanwhile.
    int run();
    bool isRunning() const { return m_running.load(); }
    // Ends the run at its next poll (any thread).
    void cancel();

    int step() const { return m_step.load(); }
    int captureState() const { return m_captureState.load(); }
    String message() const;

    // ---- the pieces of the run (public for their tests)
    // The capture's time-out in polls: n x 60 / a + 120; -1 (none) when a
    // is 0 or less.
    static int captureTimeoutPolls(double rate, long long count);
    int captureStep(bool reset, int kind);
    bool setUpCalibrationScan(int kind);
    void setCalibrationScanMode(bool finished);
    String latestScanName() const;
    PtSetObject *findScanByName(const String &name) const;
    std::optional<std::vector<InclinoReading>> scanInclinationData(const String &name) const;
    std::optional<ScannerParamText> scanParameters(const String &name) const;
    bool applyInclinometerField(const String &name, const InclinometerField &field) const;
    static std::optional<InclinometerField> evaluatePosition(int kind, const std::optional<std::vector<InclinoReading>> &buffer,
                                                             const std::optional<ScannerParamText> &parameters);
    // Axis (scan 1's frame) and angle between the vertical axes of the two
    // checkerboard scans; all 0 when the check fails (the user was told).
    std::array<double, 4> compensateByScanFit();
    std::optional<InclinometerField> evaluateInclinationCalibration();
    bool sendCalibrationParameters(const InclinometerField &field);

    void setNames(const String &scan1, const String &capture1, const String &scan2, const String &capture2);

    // A scan ended (the observer, any thread): a capture waiting for its
    // scan goes on to finishing.
    void scanEnded();

private:
    void attachCaptureObserver();
    void detachCaptureObserver();
    void show(const String &text);
    void setMessage(const String &text);
    void work();
    void doStep();
    bool waitPoll(); // false when cancelled

    ScanAppInterf &m_app;
    Timing m_timing;
    std::atomic<int> m_step {9};
    std::atomic<int> m_captureState {Done};
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_cancel {false};
    String m_capture1Name, m_capture2Name, m_scan1Name, m_scan2Name;
    int m_finishPolls = 0;
    int m_timeoutPolls = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_workerDone = true;
    String m_message;
    SmartPtr<InclinometerCaptureCompletedObserver> m_captureObserver;
    bool m_observing = false;
};

} // namespace Zyv4m8p0i23502t0
