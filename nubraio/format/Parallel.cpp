#include "format/Parallel.h"

#include <algorithm>
#include <atomic>

namespace HarvoIO {

namespace {
std::atomic<unsigned> g_threads{0};
}

unsigned workerThreads()
{
    const unsigned n = g_threads.load(std::memory_order_relaxed);
    if (n)
        return n;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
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
