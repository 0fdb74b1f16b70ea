#pragma once
// Runs start-up under a guard. A fatal signal (segmentation fault, bus error,
// illegal instruction, arithmetic fault, abort) writes "Hardware exception
// during initialization of <name>: code ... at address ..." to stderr and hands
// the signal to the crash report writer installed before (zybase/CrashReport.h),
// which writes its report and ends the process by the signal: after a fault
// nothing may allocate, so no box is shown then. An exception that leaves the
// guarded function shows the same text in a "Fatal error!" box and the guard
// answers false, so the program ends.

#include <zybase/String.h>

#include <functional>

struct CrashReport
{
    bool crashed = false;
    unsigned code = 0;       // 0: an exception (a signal ends the process)
    const void *address = nullptr;
    Zy::String text;
};

// Calls `body` and answers its result; on an exception fills `report`, shows
// the box and answers false. Not re-entrant: one guarded call at a time per process.
bool runCrashGuarded(const std::function<bool()> &body, const Zy::String &appName, CrashReport &report);

// The report text for a crash.
Zy::String formatCrashReport(const Zy::String &appName, unsigned code, const void *address);

// The application object wrapped so that its start-up runs under the guard.
template <typename App>
class CWinAppReporter : public App
{
public:
    using App::App;
    bool InitInstance() override
    {
        CrashReport report;
        const bool ok = runCrashGuarded([this] { return App::InitInstance(); }, Zy::String(this->getAppName()), report);
        m_startCrashed = report.crashed;
        return ok;
    }
    // Start-up ended by an exception (the program's exit status says so).
    bool startCrashed() const { return m_startCrashed; }

private:
    bool m_startCrashed = false;
};
