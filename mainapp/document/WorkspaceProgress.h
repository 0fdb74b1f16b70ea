#pragma once
// The progress window of a long workspace operation (load, save, import),
// fed with a storage's (done, total). Load and save are not cancellable: a
// half-done save or load would be taken for a finished one. An import is:
// a cancelled one keeps nothing.
#include <zylib/scan/Progress.h>
#include <zylib/ui/ProgressBar.h>

class WorkspaceProgress
{
public:
    // The caption is the program's string `captionId` (else `fallback`).
    // `cancellable`: the window has Cancel, and fn() answers false once it
    // was pressed.
    WorkspaceProgress(unsigned captionId, const char16_t *fallback, bool cancellable = false);
    Zy::ProgressFn fn();

private:
    Zy::ProgressBar m_bar;
    bool m_cancellable;
};
