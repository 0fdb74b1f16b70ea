/*
 * Drives a series of scans from a worker thread that looks at the plug-in's operation state once
 * per tick. OnStart reads the controls and creates the process, which selects the first resolution
 * and then starts run; run cycles through request, scanning, idle and pause. Work on the dialog or
 * the parameters is posted to the user-interface thread and dropped if a stop came first. Both
 * threads meet in Shared, whose mutex guards stop and done while the progress values are atomic.
 * Releasing m_process stops the worker, so the dialog does that before it goes.
 */
#include "DlgScannerTest.h"

#include "../Common/ZyScanAppInterf_common.h"

#include <zylib/model/AllocMain.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ScannerTestProcess, BaseNode, u"ScannerTestProcess")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScannerTest, DlgBase, u"DlgScannerTest")

namespace {

std::atomic<long long> s_defaultTickMs {1000};

// The leading decimal digits of a text as a number; 0 without any.
int leadingNumber(const String &text)
{
    // Blanks before the digits are skipped and text after them is ignored: " 300 s" gives 300.
    // "-5" and an empty text give 0, which as a scan count means no scan at all.
    const std::string s = text.toUtf8();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    long long v = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000000000; ++i) {
        v = v * 10 + (s[i] - '0');
        any = true;
    }
    return any ? int(v) : 0;
}

} // namespace

// ---------------------------------------------------------------- process

// What the worker shares with the process: it outlives a process whose
// worker could not be waited for.
struct ScannerTestProcess::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool done = false;
    std::atomic<int> state {RequestScan};
    std::atomic<int> completed {0};
    std::atomic<bool> running {false};
    QPointer<DlgScannerTest> dialog; // read on the user-interface thread only
    ScannerTestProcess *process = nullptr; // the same; null once it goes

    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
    // Runs `work` on the user-interface thread unless the test was stopped
    // by then or the dialog went.
    template <class F>
    void post(std::shared_ptr<Shared> self, F work)
    {
        Zy::invokeQueued(
            QCoreApplication::instance(),
            [self, work] {
                // The check runs when the queued call is reached, not when it is posted, so a scan
                // request still in the queue at Stop has no effect. The captured self keeps the
                // shared state alive until then.
                if (self->stopRequested() || !self->dialog)
                    return;
                work(*self->dialog);
            });
    }
};

std::chrono::milliseconds ScannerTestProcess::defaultTick() { return std::chrono::milliseconds(s_defaultTickMs.load()); }
// The tick is at least 1 ms, since 0 would let the worker loop spin without waiting.
void ScannerTestProcess::setDefaultTick(std::chrono::milliseconds tick) { s_defaultTickMs = std::max<long long>(1, tick.count()); }

ScannerTestProcess::ScannerTestProcess(int pauseSeconds, int numScans, DlgScannerTest *dialog,
                                       std::chrono::milliseconds tick)
    : m_pause(pauseSeconds), m_numScans(numScans), m_tick(tick), m_dialog(dialog),
      m_shared(std::make_shared<Shared>())
{
    m_shared->dialog = dialog;
    m_shared->process = this;
    // The first resolution is selected before the worker exists, so it comes ahead of the first
    // scan request. The thread starts last, when the members that run reads are set.
    selectResolution(true);
    m_thread = std::thread([this, shared = m_shared] { run(shared); });
}

void ScannerTestProcess::joinEnded()
{
    bool ended = false;
    {
        std::unique_lock lock(m_shared->mutex);
        // The worker posts its finish before it sets done, so a short wait may be needed here. If
        // the limit passes, the thread stays joinable and is left to the destructor.
        ended = m_shared->cv.wait_for(lock, JoinLimit, [this] { return m_shared->done; });
    }
    if (ended && m_thread.joinable())
        m_thread.join();
}

ScannerTestProcess::~ScannerTestProcess()
{
    bool ended = false;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->process = nullptr;
        // This wakes the worker out of its tick wait, so a long tick does not delay the end.
        // Waiting below gives up the mutex, which the worker needs to set done.
        m_shared->cv.notify_all();
        ended = m_shared->cv.wait_for(lock, JoinLimit, [this] { return m_shared->done; });
    }
    if (ended) {
        if (m_thread.joinable()) // not joined at its end already
            m_thread.join();
    } else {
        // The worker holds only the shared state: it may end later.
        m_thread.detach();
        SyncMessageBoxUserInform(String(u"Had to stop the thread the harsh way!"), 0, 0);
    }
}

int ScannerTestProcess::state() const { return m_shared->state.load(); }
int ScannerTestProcess::completedScans() const { return m_shared->completed.load(); }
bool ScannerTestProcess::isRunning() const { return m_shared->running.load(); }

void ScannerTestProcess::run(std::shared_ptr<Shared> shared)
{
    shared->running = true;
    auto operationState = [] {
        ScanAppInterf *app = ScanAppInterf::the();
        return app ? app->getOperationState() : int(ScanAppInterf::StateDisconnected);
    };
    auto scansEnded = [] {
        ScanAppInterf *app = ScanAppInterf::the();
        return app ? app->getScansEnded() : 0;
    };
    int pauseCounter = 0;
    int endedBeforeRequest = 0;
    // With a count below 1 the loop is skipped while the state is still RequestScan, so the finish
    // below is posted at once.
    if (m_numScans >= 1) {
        for (;;) {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->stop)
                    break;
            }
            switch (shared->state.load()) {
            case RequestScan:
                // The count is taken before the request goes out. If it was 5 and reads 6 in
                // WaitScanning, the scan is over even though StateScanning was not seen.
                endedBeforeRequest = scansEnded();
                shared->post(shared, [](DlgScannerTest &dlg) { dlg.OnStartScan(); });
                shared->state = WaitScanning;
                break;
            case WaitScanning:
                if (operationState() == ScanAppInterf::StateScanning) {
                    shared->state = WaitIdle;
                } else if (scansEnded() != endedBeforeRequest) {
                    // the scan began and ended within one tick
                    pauseCounter = 0;
                    shared->state = Pause;
                }
                break;
            case WaitIdle:
                if (operationState() == ScanAppInterf::StateIdle) {
                    pauseCounter = 0;
                    shared->state = Pause;
                }
                break;
            case Pause:
                // The counter starts at 0 and must exceed m_pause, so 300 leaves the pause on pass
                // 301, about 301 seconds at the default tick of 1000 ms.
                if (++pauseCounter > m_pause) {
                    shared->state = RequestScan;
                    shared->post(shared, [](DlgScannerTest &dlg) {
                        if (ScannerTestProcess *p = dlg.process())
                            p->selectResolution(false);
                    });
                    ++shared->completed;
                }
                break;
            }
            std::unique_lock lock(shared->mutex);
            if (shared->cv.wait_for(lock, m_tick, [&] { return shared->stop; }))
                break;
            // The count rises at the end of a pause, so the last scan is followed by its full
            // pause too. The state is RequestScan again by then, which passes the finish test
            // below.
            if (shared->completed >= m_numScans)
                break;
        }
    }
    // A stop during Pause passes the test below too, but post then drops the call because stop is
    // set.
    const int last = shared->state.load();
    // A test the user stopped ends without the finish (and its shutdown):
    // the dialog restores its buttons itself.
    if (last == RequestScan || last == Pause)
        shared->post(shared, [](DlgScannerTest &dlg) { dlg.testFinished(); });
    shared->running = false;
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->cv.notify_all();
}

bool ScannerTestProcess::selectResolution(bool initial)
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app || !m_dialog)
        return false;
    ScannerParamText values;
    {
        AllocMain lock(true);
        ScannerParam *p = app->getScannerParam();
        if (!p)
            return false;
        values = p->values();
    }
    ScannerHW hw = ScannerHW::from(values);
    // Resolutions are relative to the base subsampling, taken as at least 1 to keep the division
    // valid. With base 2 and trigger subsampling 8 the current resolution is 4; if 8 is next, 16
    // goes into the mode conversion.
    const int base = std::max(1, hw.baseSubsample);
    const int current = initial ? -1 : hw.triggerSubsample / base;
    const int next = m_dialog->nextResolution(current);
    const int mode = ScannerHW::convertTriggerSubsampleToMode(next * base);
    if (mode == hw.getTriggerMode() && hw.measurementRate <= 125000.0 && hw.getOversample() <= 1)
        return false;
    hw.setTriggerMode(mode);
    // The rate stays, the oversampling goes: both reach the set that is sent.
    hw.oversample = 1;
    hw.writeTo(values);
    ScanViewDef view = ScanViewDef::from(values);
    view.columns = view.suggestNumCols(hw);
    view.rows = view.suggestNumRows(hw);
    view.writeTo(values);
    return app->sendParameter(values);
}

// ---------------------------------------------------------------- dialog

DlgScannerTest::DlgScannerTest(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
    if (auto *b = item<QAbstractButton>(IdStart))
        connect(b, &QAbstractButton::clicked, this, [this] { OnStart(); });
    if (auto *b = item<QAbstractButton>(IdStop))
        connect(b, &QAbstractButton::clicked, this, [this] { OnStop(); });
}

DlgScannerTest::~DlgScannerTest() { m_process = nullptr; }

bool DlgScannerTest::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    setRunning(false);
    return true;
}

void DlgScannerTest::DoDataExchange(DataExchange &dx)
{
    // The two tables are matched by index, and the control ids do not rise with the resolutions: 8
    // belongs to 36964 and 10 to 36963.
    for (size_t i = 0; i < Resolutions.size(); ++i)
        dx.check(ResolutionIds[i], m_resolutions[i]);
    dx.text(IdPause, m_pause);
    dx.check(IdColor, m_color);
    dx.text(IdNumScans, m_numScans);
    dx.check(IdShutdown, m_shutdown);
}

void DlgScannerTest::setRunning(bool running)
{
    if (auto *b = item<QAbstractButton>(IdStart))
        b->setEnabled(!running);
    if (auto *b = item<QAbstractButton>(IdStop))
        b->setEnabled(running);
}

void DlgScannerTest::setResolution(int denominator, bool on)
{
    for (size_t i = 0; i < Resolutions.size(); ++i)
        if (Resolutions[i] == denominator)
            m_resolutions[i] = on ? 1 : 0;
}

void DlgScannerTest::OnStart()
{
    UpdateData(true);
    m_process = nullptr; // a previous test stops first
    // Pause and count are fixed for this test, while the resolution switches and the colour choice
    // are read from the dialog as the test goes on.
    m_process = new ScannerTestProcess(leadingNumber(m_pause), leadingNumber(m_numScans), this);
    setRunning(true);
}

void DlgScannerTest::OnStop()
{
    if (ScanAppInterf *app = ScanAppInterf::the())
        app->doScanStop();
    // Releasing the process suppresses its finish call, so the buttons are set here.
    m_process = nullptr;
    setRunning(false);
}

void DlgScannerTest::OnCancel()
{
    m_process = nullptr;
    ScanPluginDlg::OnCancel();
}

void DlgScannerTest::OnStartScan()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    if (m_color)
        app->doScanStartColor();
    else
        app->doScanStart();
}

void DlgScannerTest::testFinished()
{
    // The worker is at its end: joined now rather than at the next start or
    // the dialog's close (which may never come before the program ends); the
    // process keeps its counts.
    if (m_process)
        m_process->joinEnded();
    setRunning(false);
    if (!m_shutdown)
        return;
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    DlgBaseBlock block; // no question, no wait dialog
    app->doShutdown();
}

int DlgScannerTest::nextResolution(int current) const
{
    auto isOn = [this](int d) {
        for (size_t i = 0; i < Resolutions.size(); ++i)
            if (Resolutions[i] == d)
                return m_resolutions[i] != 0;
        return false;
    };
    // From -1 the first step gives 0, which counts as a wrap and restarts at 1; with just 4
    // switched on the result is 4. From 8 with 4 and 8 on, the search runs past 64, wraps to 1 and
    // stops at 4. A second wrap means that no switch was met, and 4 is returned.
    int candidate = current;
    int wraps = 0;
    for (;;) {
        ++candidate;
        if (candidate > 64 || candidate < 1) {
            if (++wraps > 1)
                return 4;
            candidate = 1;
        }
        if (candidate == current)
            return current;
        if (isOn(candidate))
            return candidate;
    }
}

} // namespace Zyv4m8p0i23502t0
