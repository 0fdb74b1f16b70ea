#pragma once
// Progress of a long operation, shown to the user as a progress window with
// an optional cancel button, for as long as the ProgressBar object lives.
//
// Any thread may create and drive a bar; its window always lives on the
// user-interface thread. From another thread every change is queued to the
// user-interface thread (changes coalesce, the caller never waits). On the
// user-interface thread the caller is the one keeping the event loop busy,
// so each change repaints the window and lets the user press cancel: while
// the window is up it is application-modal, so only its cancel button
// takes input meanwhile.
//
// The window appears only after the operation has run for the show delay,
// so quick operations flash nothing. Bars show nothing while progress is
// suppressed for the whole program (setSkipGlobal) or while the global bar
// control is blocked (ProgressBarControl); counting and cancelling work
// the same.
#include <zybase/String.h>
#include <zylib/scan/ProgressRelay.h>

#include <algorithm>
#include <memory>
#include <vector>

class QProgressDialog;
class QWidget;

namespace Zyv4m8p0i23502t0 {

class ProgressBar {
public:
    // Names of the tasks of a bar that runs several (see nextTask).
    using Tokens = std::vector<String>;
    static const Tokens NULL_TOKENS;

    // `current` and `total` preset the counts (total 0 or negative: the
    // amount of work is not known yet, the bar shows that it is busy).
    // `cancellable`: the window has a cancel button. `parent`, when given,
    // is the window the progress window belongs to.
    explicit ProgressBar(const String &caption, QWidget *parent = nullptr, int current = 0, int total = -1,
                         bool cancellable = true, const Tokens &tasks = NULL_TOKENS);
    // Closes the window.
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void setCaption(const String &caption);
    // The line under the caption (e.g. a count of points drawn).
    void setText(const String &text);
    void setTotalNum(int total);
    void setCurNum(int current);
    // One step more.
    void progress();
    // Sets the progress to `percent` (0..100) of the total.
    void progress(double percent);
    int getTotalNum() const;
    int getCurNum() const;
    // Several tasks: the caption tells which one runs ("name (2/5)").
    void setNumTasks(int count);
    // The next task starts with its counts at 0; `name` (or the next token
    // given at construction when null) names it.
    void nextTask(const String *name = nullptr);
    // Shows or hides the cancel button.
    void enableButtons(bool on);
    // The window leaves the rest of the program usable (progress of work
    // that runs on while the user goes on, e.g. a recording); before the
    // window first appears.
    void setModeless();
    // Work that reports to this bar on the user-interface thread lets the
    // toolkit paint and run its timers (never input) at each report from
    // the start, at most every 15 ms, not only once the window is up: the
    // program's windows keep repainting through a long load or save.
    void keepRepainting();
    // True once the user cancelled (or skip() was called).
    bool isOperationSkipped() const;
    void skip();

    // Suppresses every progress window of the program (counts still work).
    static void setSkipGlobal(bool skip);
    static bool getSkipGlobal();
    // The most recently created bar that is still alive, or null (the bar a
    // distant step reports to; use only while the creator keeps it).
    static ProgressBar *current();
    // True while a bar that keeps the user out (not setModeless) lives, on
    // any thread: work is under way that nothing else may start beside.
    static bool modalWorkRunning();
    // Cancels every live bar that keeps the user out and has a cancel
    // button, as if the user pressed it (a close that waits for the work to
    // stop); answers how many there were.
    static int cancelModalWork();
    // How long an operation runs before its window appears (milliseconds).
    static void setShowDelay(int ms);
    static int showDelay();

    // While an EatMessages object lives on the user-interface thread, the
    // window's updates are painted but no input events are dispatched
    // (updates from inside a paint or a render poll).
    class EatMessages {
    public:
        EatMessages();
        ~EatMessages();
        EatMessages(const EatMessages &) = delete;
        EatMessages &operator=(const EatMessages &) = delete;
        static bool active();
    };

    // The program-wide control of progress windows: while its global block
    // is entered (nested), no bar shows a window.
    class ProgressBarControl {
    public:
        static ProgressBarControl *theBar();
        void enterGlobalBlock();
        void leaveGlobalBlock();
        bool isBlocked() const;
    };

    // The window (user-interface thread only; null while it is not made).
    QProgressDialog *dialog() const;

    struct State;

private:
    void changed();
    std::shared_ptr<State> m_state;
};

// Runs `work`, a long computation, on a thread of its own behind a progress
// window `caption` (with Cancel when `cancellable`) that belongs to
// `parent`, while the calling thread, the user-interface thread, keeps the
// program painting and answering (no input but the window's Cancel once it
// is up). `work` gets a ProgressFn for its (done, total) reports, which
// answers false once the user cancelled; `*cancelled` (when given) then
// tells the caller, who keeps nothing of the work. What `work` throws is
// thrown here. The caller holds no model lock: `work` reads only what it
// was handed (a copy, or scan points whose read lock the caller holds) and
// never a window or the model, which the caller's loop may change; the
// caller puts the result into the model afterwards, under its lock.
template <typename Work>
auto runShowingProgress(const String &caption, QWidget *parent, Work &&work, bool *cancelled = nullptr,
                        bool cancellable = true) -> decltype(work(ProgressFn()))
{
    ProgressBar bar(caption, parent, 0, -1, cancellable);
    bar.keepRepainting();
    return runReportingHere(
        std::forward<Work>(work),
        [&bar](std::uint64_t done, std::uint64_t total) {
            // Per mille: the bar counts in int, the work in 64 bits.
            if (total > 0) {
                bar.setTotalNum(1000);
                bar.setCurNum(int(1000.0 * double(std::min(done, total)) / double(total)));
            } else {
                bar.setCurNum(0);
            }
            return !bar.isOperationSkipped();
        },
        cancelled);
}

// Enters the global block of `control` for its lifetime (left only when
// `control` is still the program's control at the end).
class ProgressBlockGuard {
public:
    explicit ProgressBlockGuard(ProgressBar::ProgressBarControl *control);
    ~ProgressBlockGuard();
    ProgressBlockGuard(const ProgressBlockGuard &) = delete;
    ProgressBlockGuard &operator=(const ProgressBlockGuard &) = delete;

private:
    ProgressBar::ProgressBarControl *m_control;
};

// Suppresses progress windows for its lifetime.
class ProgressSkipGuard {
public:
    ProgressSkipGuard();
    ~ProgressSkipGuard();
    ProgressSkipGuard(const ProgressSkipGuard &) = delete;
    ProgressSkipGuard &operator=(const ProgressSkipGuard &) = delete;

private:
    bool m_wasSkipped;
};

} // namespace Zyv4m8p0i23502t0
