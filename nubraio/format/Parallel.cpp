#include "format/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace HarvoIO {

namespace {
std::atomic<unsigned> g_threads{0};
}

unsigned workerThreads()
{
    const unsigned n = g_threads.load(std::memory_order_relaxed);
    if (n)
        return n;
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Only the cores other processes leave idle (as make -l judges it): on a
    // busy machine every hand-over between our threads waits for a core, and
    // one thread was measured faster than eight at every size there.
    double load = 0;
    if (::getloadavg(&load, 1) != 1)
        return cores;
    const double idle = double(std::thread::hardware_concurrency()) - load;
    return std::clamp(unsigned(std::max(idle, 0.0) + 0.5), 1u, cores);
}

void setWorkerThreads(unsigned n) { g_threads.store(n, std::memory_order_relaxed); }

unsigned workerThreadsFor(uint64_t points)
{
    constexpr uint64_t kOneThreadBelow = 2000000;
    if (g_threads.load(std::memory_order_relaxed) == 0 && points < kOneThreadBelow)
        return 1;
    return workerThreads();
}

} // namespace HarvoIO
