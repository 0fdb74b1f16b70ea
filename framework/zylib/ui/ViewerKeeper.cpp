#include <zylib/ui/ViewerKeeper.h>

#include <QCoreApplication>

#include <vector>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

namespace {
// Windows live on the main thread, so their keepers end there too.
std::vector<SmartPtr<BaseViewer>> g_pending;
bool g_postRoutineAdded = false;

// Qt forgets its post routines once it has called them.
void releaseAtExit()
{
    g_postRoutineAdded = false;
    ViewerKeeper::releasePending();
}
} // namespace

void ViewerKeeper::releaseLater(SmartPtr<BaseViewer> viewer)
{
    if (!viewer)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown())
        return; // `viewer` goes here
    if (!g_postRoutineAdded) {
        qAddPostRoutine(releaseAtExit);
        g_postRoutineAdded = true;
    }
    g_pending.push_back(std::move(viewer));
    if (g_pending.size() == 1)
        Zy::invokeQueued(app, &ViewerKeeper::releasePending);
}

void ViewerKeeper::releasePending()
{
    // A viewer's end may close windows whose keepers queue more.
    while (!g_pending.empty()) {
        std::vector<SmartPtr<BaseViewer>> now;
        now.swap(g_pending);
        now.clear();
    }
}

size_t ViewerKeeper::numPending()
{
    return g_pending.size();
}

} // namespace Zyv4m8p0i23502t0
