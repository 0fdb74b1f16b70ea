#pragma once
// Loads scans in the background on a model context's point loader, for a
// view that shows scans which are not in memory yet, and keeps the points
// per scan the user allowed (0: no limit). Scans are read one at a time
// behind what views ask to see (hidden-priority requests); a scan that is
// being loaded already is waited for, not read twice. The scan reader reads
// whole scans: the limit is kept for readers that can thin a scan.
#include <zylib/model/PointLoadHandler.h>
#include <zylib/storage/PtSetObject.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class LoadScansBackgroundManager {
public:
    // `loader`: the point loader to queue on (null: nothing is loaded).
    LoadScansBackgroundManager(int flags, PointLoadHandler *loader);
    // Drops the scans still queued and stops the one being read.
    ~LoadScansBackgroundManager();
    LoadScansBackgroundManager(const LoadScansBackgroundManager &) = delete;
    LoadScansBackgroundManager &operator=(const LoadScansBackgroundManager &) = delete;

    // Points per scan; 0 or less: no limit. Applies to scans added later.
    void setMaxLoadPoints(int points);
    int getMaxLoadPoints() const { return m_maxPoints.load(); }
    // Queues the loading of a scan; false when refused (no loader, null).
    bool addScan(const SmartPtr<PtSetObject> &scan);
    int numAdded() const { return m_added.load(); }
    bool isBusy() const;

    // The limit for a number of millions of points: rounded half away from
    // zero, clamped to what a 32-bit count holds; 0 or less: no limit (0).
    static int pointsFromMillions(double millions);
    // The proposal in millions for `budget` points shared by `scans` scans:
    // the share rounded half away from zero, at least 1 while the share is
    // above 0 (0 or less: the dialog shows no limit).
    static int proposalInMillions(int budget, int scans);

private:
    SmartPtr<PointLoadHandler> m_loader;
    std::atomic<int> m_maxPoints{0};
    std::atomic<int> m_added{0};
};

} // namespace Zyv4m8p0i23502t0
