#pragma once
// While a DlgBaseBlock exists, the framework shows no dialog: every message box
// is answered with its default button and logged. Unattended starts (unit-test
// runs, automation and embedding starts) and a program that is being ended by a
// signal create one; nobody would see a dialog, and a modal loop nobody can end
// would keep the program alive.

namespace Zyv4m8p0i23502t0 {

class DlgBaseBlock
{
public:
    DlgBaseBlock();
    ~DlgBaseBlock();
    DlgBaseBlock(const DlgBaseBlock &) = delete;
    DlgBaseBlock &operator=(const DlgBaseBlock &) = delete;

    // True while at least one block exists (any thread may ask).
    static bool isBlocked();

    // Blocks dialogs until the process ends; safe inside a signal handler.
    // Threads waiting for a box notice it within a fraction of a second even
    // when the user-interface thread does not run.
    static void blockForeverFromSignalHandler();
};

} // namespace Zyv4m8p0i23502t0
