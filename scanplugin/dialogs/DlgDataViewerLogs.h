#pragma once
// The raw-data viewer's three log dialogs, opened over a view:
//
// - "Log Sample" (DlgLogSample): the sample-log file, the requested count;
//   Apply/OK switch the view's logging on and restart its sample. The view
//   writes the file (SampleLogFile) while its runs go.
// - "Measurement Log" (DlgMeasurementLog): a worker (DistoCalibrationProcess)
//   waits in steps until the view's sample has the requested count, then asks
//   the dialog (a queued call on the user-interface thread) to append one
//   tab-separated row and start the next sample.
// - "Log ScanLine" (DlgScanLineLog): Start arms it; the next raw line the
//   channel announces is appended as one text block (ScanLineBlock).
//
// Each dialog holds its view while it is open and closes when the view's
// window goes.
#include "ScanPluginDlg.h"

#include <viewer/PlugView.h>

#include <zylib/scan/ScanLine.h>

#include <QPointer>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class OpChannel;
class QAbstractButton;

namespace Zyv4m8p0i23502t0 {

// The view a log dialog opened over works on (null for another window).
CPlugView *viewOfWindow(QWidget *window);

// Base of the three: the view, and closing when the view's window goes.
class DataViewerLogDlg : public ScanPluginDlg
{
public:
    DataViewerLogDlg(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    CPlugView *getView() const { return m_view.get(); }
    // The view is held until the dialog goes; the dialog closes with the
    // view's window.
    virtual void setView(CPlugView *view);

protected:
    // The file prompt of "..." (open mode, the plug-in's prompt options);
    // the chosen path, empty when cancelled.
    String promptPath(unsigned title, const String &filter, const String &extension);
    SmartPtr<CPlugView> m_view;
};

class DlgLogSample : public DataViewerLogDlg
{
    ZYLIB_CLASS(DlgLogSample)
public:
    enum : int { IdFile = 36917, IdCount = 36919, IdBrowse = 36922, IdApply = 4098 };
    DlgLogSample(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void setValues() override;

private:
    String m_file;
    String m_count {u"6000"};
};

class DlgMeasurementLog;

// The measurement cycle on a thread of its own: 2 reset the view's sample,
// 3 wait for the requested count, 4 a row was requested from the dialog,
// 5 the dialog stored it (back to 2). One state step per step length; a stop
// request wakes it at once. The destructor stops and joins it.
class DistoCalibrationProcess : public BaseNode
{
    ZYLIB_CLASS(DistoCalibrationProcess)
public:
    enum State { Reset = 2, Waiting = 3, RowRequested = 4, Restart = 5 };
    using Step = std::chrono::milliseconds;
    // How long a stop may take before it counts as forced.
    static constexpr std::chrono::seconds StopBound {10};

    DistoCalibrationProcess(int requested, double spare, DlgMeasurementLog *dialog);
    ~DistoCalibrationProcess() override;

    // The dialog stored the row: the next step starts a new sample.
    void measurementDone();
    // Stops and joins the worker; false when it took longer than StopBound
    // (reported, as a forced end would have been).
    bool stop();
    int getState() const { return m_state.load(); }
    int getRequested() const { return m_requested; }

    // The step length of processes made from now on (tests: milliseconds).
    static void setStepLength(Step step);
    static Step stepLength();

private:
    void run();

    int m_requested;
    double m_spare;
    DlgMeasurementLog *m_dialog;
    QPointer<QObject> m_dialogObject;
    SmartPtr<CPlugView> m_view;
    Step m_step;
    std::atomic<int> m_state {Reset};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequest = false;
    bool m_finished = false;
    std::condition_variable m_finishedSignal;
    std::thread m_thread;
};

class DlgMeasurementLog : public DataViewerLogDlg
{
    ZYLIB_CLASS(DlgMeasurementLog)
public:
    enum : int { IdFile = 36917, IdRequested = 36907, IdBrowse = 36922, IdStart = 36927, IdStop = 36931 };
    static constexpr const char *Header = "DateTime\trefl\tcnt\tmiss\tphase1\tphase1_sd\tphase2\tphase2_sd\tphase3\t"
                                          "phase3_sd\tphase4\tphase4_sd\tphase5\tphase5_sd\tjmp1.2\tjmp9.6\r\n";

    DlgMeasurementLog(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgMeasurementLog() override;

    void OnBrowse();
    void OnStart();
    void OnStop();
    // The worker's request (user-interface thread): store the row, restart
    // the sample, let the worker go on.
    void OnMeasurementDone();

    void setPath(const String &path) { m_path = path; }
    const String &getPath() const { return m_path; }
    DistoCalibrationProcess *process() const { return m_process.get(); }
    double lastMeanDistance() const { return m_lastMeanDistance; }

    // One row of `sample` (finished) at `utc`.
    static std::string rowText(const PlugViewSample &sample, const std::tm &utc, int missed);
    // Appends the row to the path's file (the header first into an empty
    // file); a file that does not open counts as one missed row.
    bool writeMeasurementRow(const PlugViewSample &sample);
    // Rows lost since the last written one (the whole process).
    static int missedRows() { return s_missed.load(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void OnCancel() override;

private:
    void storeMeasurement();
    void releaseProcess();
    void setRunning(bool running);

    String m_path;
    String m_fileText;
    String m_requestedText {u"300"};
    double m_lastMeanDistance = -1.0;
    SmartPtr<DistoCalibrationProcess> m_process;
    static std::atomic<int> s_missed;
};

// One raw line as the scan-line log writes it: the comment header, the
// coding keys and one row per point with the decoded values.
struct ScanLineBlock
{
    using Five = std::array<double, 5>;
    // The point coding: metres = raw distance x distFactor + distOffset;
    // phase distance j = word j x rawDistFact[j] (metres).
    struct Coding {
        double distOffset = 0.0;
        double distFactor = 1e-4;
        int sensorMode = 0;
        std::array<int, 5> rawDistRange {}; // ambiguity ranges, millimetres
        Five rawDistFact {};
        int dataMode = 0;
        double decodeDistance(std::int32_t raw) const { return raw * distFactor + distOffset; }
        Five decodePhases(const RawScanLinePt &p) const;
    };

    RawScanLine line;
    Coding coding;
    int phases = 3;
    bool rawFormat = false;
    String time;

    // The coding of a line taken with range definition (f1, B) and the
    // channel's data mode; code-information entries named like a key
    // (distOffset, distFactor, sensorMode, dataMode, rawDistRange1..5,
    // rawDistFact1..5) give that key their scale.
    static Coding makeCoding(const Five &frequencies1, const Five &factorsB, int dataMode,
                             const ScanPtCodeInfoText *codeInfo);
    // The whole block, lines ending in LF.
    std::string text() const;
};

class DlgScanLineLog : public DataViewerLogDlg
{
    ZYLIB_CLASS(DlgScanLineLog)
public:
    enum : int { IdFile = 36917, IdBrowse = 36922, IdStart = 36927, IdStop = 36931, IdRawFormat = 36990 };

    DlgScanLineLog(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgScanLineLog() override;

    void OnBrowse();
    void OnStart();
    void OnStop();
    bool isArmed() const { return m_armed.load(); }
    const String &getPath() const { return m_path; }
    void setPath(const String &path) { m_path = path; }
    // Appends `block` to the path's file; false when it could not.
    bool writeScanLine(const ScanLineBlock &block);
    // Blocks written by this dialog.
    int blocksWritten() const { return m_written; }
    NotifyPlugView *notifier() const { return m_notifier.get(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    // Channel thread: the first line after Start is copied and handed to the
    // user-interface thread.
    void onRawLine(OpChannel *channel);
    void lineTaken(const ScanLineBlock &block);

    String m_path;
    String m_fileText;
    int m_rawFormat = 0;
    std::atomic<bool> m_armed {false};
    std::atomic<bool> m_rawFormatOn {false};
    int m_written = 0;
    SmartPtr<NotifyPlugView> m_notifier;
};

} // namespace Zyv4m8p0i23502t0
