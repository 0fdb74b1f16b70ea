/*
 * Queues scan reads as jobs on the point loader, passing this object as the owner key. addScan
 * requests a job under that key, isBusy asks about it, and the destructor cancels by it. The
 * static helpers convert between millions and point counts without touching any state.
 */
#include "LoadScansBackgroundManager.h"

#include <zybase/MathHelpers.h>


namespace Zyv4m8p0i23502t0 {

LoadScansBackgroundManager::LoadScansBackgroundManager(int flags, PointLoadHandler *loader) : m_loader(loader)
{
    (void)flags; // no variants yet
}

LoadScansBackgroundManager::~LoadScansBackgroundManager()
{
    if (m_loader)
        m_loader->cancel(this);
}

void LoadScansBackgroundManager::setMaxLoadPoints(int points)
{
    m_maxPoints = points > 0 ? points : 0;
}

bool LoadScansBackgroundManager::addScan(const SmartPtr<PtSetObject> &scan)
{
    if (!m_loader || !scan)
        return false;
    // The job captures its own SmartPtr, so the scan stays alive until the job is gone, even if
    // the caller drops it.
    const uint64_t id = m_loader->request(this, false, [scan](PointLoadHandler::Control &control) {
        // Another job reading it: its points come from there.
        if (!scan->waitWhileLoading([&control] { return control.cancelled(); }))
            return int(PointLoadHandler::WorkDone);
        if (scan->isLoaded())
            return int(PointLoadHandler::WorkDone);
        const int code = scan->load([&control](std::uint64_t done, std::uint64_t total) {
            if (total)
                control.progress(double(done) / double(total));
            return !control.cancelled();
        });
        // A cancelled read counts as done, and so does a nonzero code when the scan is loaded
        // anyway.
        return code == 0 || scan->isLoaded() || control.cancelled() ? int(PointLoadHandler::WorkDone)
                                                                   : int(PointLoadHandler::WorkFailed);
    });
    if (!id)
        return false;
    ++m_added;
    return true;
}

bool LoadScansBackgroundManager::isBusy() const
{
    return m_loader && m_loader->isBusy(this);
}

int LoadScansBackgroundManager::pointsFromMillions(double millions)
{
    const double points = roundHalfAway(millions * 1e6);
    // The negated test also catches NaN, which must not reach the int conversion.
    if (!(points > 0))
        return 0;
    // Above 2147 million the count no longer fits: the largest it holds.
    return points >= double(INT_MAX) ? INT_MAX : int(points);
}

int LoadScansBackgroundManager::proposalInMillions(int budget, int scans)
{
    if (scans <= 0)
        return 0;
    const int perScan = budget / scans;
    const int millions = int(roundHalfAway(perScan * 1e-6));
    // 1000000 points over 3 scans give 333333 each, which rounds to 0 million; 1 is returned, as 0
    // would mean no limit.
    return perScan > 0 && millions <= 0 ? 1 : millions;
}

} // namespace Zyv4m8p0i23502t0
