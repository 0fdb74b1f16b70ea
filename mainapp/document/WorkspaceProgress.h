#pragma once
// The progress window of a long workspace operation (load, save, import),
// fed with a storage's (done, total). A save is not cancellable: a half-done
// save would be taken for a finished one. A load and an import are: a
// cancelled one keeps nothing, and the workspace stays as it was.
#include <zylib/scan/Progress.h>
#include <zylib/ui/ProgressBar.h>

#include <atomic>

class WorkspaceProgress
{
public:
    // The caption is the program's string `captionId` (else `fallback`).
    // `cancellable`: the window has Cancel, and fn() answers false once it
    // was pressed or a termination signal arrived.
    WorkspaceProgress(unsigned captionId, const char16_t *fallback, bool cancellable = false);
    // Work that was stopped (fn() answered false) is logged with the most
    // of it reported: how far it went after the Cancel or the signal.
    ~WorkspaceProgress();
    WorkspaceProgress(const WorkspaceProgress &) = delete;
    WorkspaceProgress &operator=(const WorkspaceProgress &) = delete;
    Zy::ProgressFn fn();

private:
    Zy::String m_caption;
    Zy::ProgressBar m_bar;
    bool m_cancellable;
    // Any thread reports.
    std::atomic<int> m_most{0}; // per mille
    std::atomic<bool> m_stopped{false};
};
