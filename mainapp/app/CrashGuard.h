#pragma once
// Runs start-up under a guard: a fatal signal (segmentation fault, bus error,
// illegal instruction, arithmetic fault, abort) or an exception that leaves the
// guarded function is caught; the report "Hardware exception during
// initialization of <name>: code ... at address ..." is shown in a "Fatal
// error!" box and the guard answers false, so the program ends.

#include <zybase/String.h>

#include <functional>

struct CrashReport
{
    bool crashed = false;
    unsigned code = 0;       // the signal number; 0 for an exception
    const void *address = nullptr;
    Zy::String text;
};

// Calls `body` and answers its result; on a crash fills `report`, shows the box
// and answers false. Not re-entrant: one guarded call at a time per process.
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
        return runCrashGuarded([this] { return App::InitInstance(); }, Zy::String(this->getAppName()), report);
    }
};
