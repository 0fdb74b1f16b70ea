#pragma once
// SIGTERM and SIGINT end a program of the suite from whatever it is doing,
// modal loops included. The signal handler blocks dialogs (DlgBaseBlock: a
// worker waiting for a box takes its default answer) and writes one byte into
// a pipe; the user-interface thread reads it from its event loop (any loop:
// the main one or a dialog's), runs the program's own close and ends every
// running event loop.
// A second signal while that close is under way ends the process at once
// (the default action), for a program that no longer serves its loop.
// A program that must finish work before it ends (a copy under way) asks for
// a cooperative end instead: its close decides when the loops end, and later
// signals change nothing.
//
// Threads are never killed: the program's exit stops its workers as on any
// other exit.

#include <functional>

namespace Zyv4m8p0i23502t0 {

class TerminationSignals
{
public:
    struct Options
    {
        // SIGHUP ends the program too (the end of the user's session).
        bool hangUp = false;
        // `close` ends the event loops itself, when its work has stopped; until
        // then the program runs on and further signals change nothing.
        bool cooperative = false;
    };

    // Installs the handlers (once per process; later calls replace `close`
    // and the options, and may add SIGHUP).
    // `close` runs on the user-interface thread when a signal arrived; it may
    // close windows, but the event loops end after it whatever it does,
    // unless the end is cooperative.
    // False when the pipe or the handlers could not be set up.
    static bool install(std::function<void()> close, Options options);
    static bool install(std::function<void()> close);

    // A signal arrived (set inside the handler; safe to ask anywhere).
    static bool requested();
    // The signal number that arrived first (0: none).
    static int signalNumber();

    // Runs the user-interface side now when a signal arrived and it has not
    // run yet (before entering the main loop: a signal taken while start-up
    // processed no events must not be lost). True when a signal arrived.
    static bool handlePending();
};

} // namespace Zyv4m8p0i23502t0
