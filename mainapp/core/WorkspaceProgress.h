#pragma once
// The progress window of a long workspace operation (load, save, import),
// fed with a storage's (done, total). Not cancellable: a half-done save or
// load would be taken for a finished one.
#include <zylib/scan/Progress.h>
#include <zylib/ui/ProgressBar.h>

class WorkspaceProgress
{
public:
    // The caption is the program's string `captionId` (else `fallback`).
    WorkspaceProgress(unsigned captionId, const char16_t *fallback);
    Zy::ProgressFn fn();

private:
    Zy::ProgressBar m_bar;
};
