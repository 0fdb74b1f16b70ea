#pragma once
// The automatic scanner test ("Scan:Test#Scanner"): scans one after another
// at the chosen resolutions, with a pause between them, optionally shutting
// the scanner down at the end. A ScannerTestProcess worker follows the
// plug-in's operation state; everything that touches the dialog or the
// scanner parameters runs on the user-interface thread, posted by the
// worker. Stopping never kills the worker: it ends at its next tick.
#include "ScanPluginDlg.h"

#include <zybase/BaseNode.h>

#include <QPointer>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Zyv4m8p0i23502t0 {

class DlgScannerTest;

class ScannerTestProcess : public BaseNode
{
    ZYLIB_CLASS(ScannerTestProcess)
public:
    enum State { RequestScan = 0, WaitScanning = 1, WaitIdle = 2, Pause = 3 };
    // How long the destructor waits for the worker to end.
    static constexpr std::chrono::seconds JoinLimit {10};

    // Starts the worker after selecting the first resolution (on the
    // calling thread, the user-interface thread). `pause` counts ticks.
    ScannerTestProcess(int pauseSeconds, int numScans, DlgScannerTest *dialog,
                       std::chrono::milliseconds tick = defaultTick());
    // Asks the worker to stop and waits for it (at most JoinLimit; a worker
    // that has not ended by then is left to end on its own, with a message).
    ~ScannerTestProcess() override;

    // One tick of the worker: a second, or what tests set.
    static std::chrono::milliseconds defaultTick();
    static void setDefaultTick(std::chrono::milliseconds tick);

    // Switches the scanner to the dialog's next resolution (the first one
    // when `initial`) and sends the parameters when mode, rate or
    // oversampling call for it. User-interface thread. True when sent.
    bool selectResolution(bool initial);

    // Joins the worker once it has ended by itself (it has posted its end);
    // waits at most JoinLimit. User-interface thread.
    void joinEnded();

    int state() const;
    int completedScans() const;
    bool isRunning() const;

private:
    struct Shared;
    void run(std::shared_ptr<Shared> shared);

    int m_pause;
    int m_numScans;
    std::chrono::milliseconds m_tick;
    QPointer<DlgScannerTest> m_dialog;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

class DlgScannerTest : public ScanPluginDlg
{
    Q_OBJECT
    ZYLIB_CLASS(DlgScannerTest)
public:
    enum : int { IdPause = 36956, IdStart = 36957, IdStop = 36958, IdColor = 37003, IdNumScans = 37022,
                 IdShutdown = 37023 };
    // Resolution denominators and their check boxes, in resolution order.
    static constexpr std::array<int, 8> Resolutions {1, 2, 4, 5, 8, 10, 16, 20};
    static constexpr std::array<int, 8> ResolutionIds {36959, 36960, 36961, 36962, 36964, 36963, 36965, 37024};

    DlgScannerTest(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgScannerTest() override;

    void OnStart();
    void OnStop();
    // The worker's request for the next scan (user-interface thread).
    void OnStartScan();
    // The worker's end after its last scan (user-interface thread): the worker joined, the
    // buttons, and the scanner's shutdown without a question when chosen.
    void testFinished();
    // The resolution after `current` (-1 before the first scan): the next
    // switched-on one upwards through 1..64, wrapping; `current` itself when
    // the search comes back to it; 4 when no switch is on.
    int nextResolution(int current) const;

    ScannerTestProcess *process() const { return m_process.get(); }
    void setResolution(int denominator, bool on);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void OnCancel() override;

private:
    void setRunning(bool running);

    std::array<int, 8> m_resolutions {0, 0, 1, 0, 0, 0, 0, 0};
    String m_pause {u"300"};
    int m_color = 0;
    String m_numScans {u"20"};
    int m_shutdown = 0;
    SmartPtr<ScannerTestProcess> m_process;
};

} // namespace Zyv4m8p0i23502t0
