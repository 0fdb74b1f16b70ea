#pragma once
// Crash reports and the start-up profiler.
//
// installMiniDumper: from then on a crash of the process (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) writes a report before the process ends as the
// signal ends it: the signal, the faulting address, the program's version
// and the stack of the crashing thread. The report goes to
// "<data folder>/crashes/crash-<pid>.txt" (the data folder is
// $XDG_DATA_HOME/<application> or the given folder; made 0700), its path is
// logged at start and is what lastCrashReportPath answers. The writer uses
// only async-signal-safe calls on a stack of its own, so a stack overflow
// is reported too. Installing again changes only the folder.
//
// Profiler: switched on by $ZY_PROFILE (any value but "0"); while on, each
// mark writes "Profiler: <step> <ms> ms" to the log (as a notice; the
// switch raises a quieter log to notices) with the time since initialize.
// Any thread.
#include <zybase/ZyBaseConfig.h>

#include <QString>

namespace Zyv4m8p0i23502t0 {

// False when no folder could be made (crashes then go unreported).
ZYBASE_EXPORT bool installMiniDumper(const QString &folder = QString());
ZYBASE_EXPORT QString lastCrashReportPath();

class ZYBASE_EXPORT Profiler
{
public:
    // Starts the clock; reads the switch.
    static void initialize();
    static bool isOn();
    static void mark(const char *step);
};

} // namespace Zyv4m8p0i23502t0
