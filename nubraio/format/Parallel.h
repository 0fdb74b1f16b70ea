// The threads NubraIO spreads its work over: the octree build, the tree write
// and the tree read. Every result is the same for any number of threads.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace HarvoIO {

// Process-wide: how many threads the build, the tree write and the tree read
// use; 0 (the default) takes the cores the last minute's load average leaves
// idle, at least 1 and at most 8.
unsigned workerThreads();
void setWorkerThreads(unsigned n);
// The threads a job of `points` points uses: the number set, or by default
// one below two million points (handing work between threads costs more than
// it saves there, most of all on a busy machine) and workerThreads() above.
unsigned workerThreadsFor(uint64_t points);

// Runs f(0) .. f(threads - 1), f(0) on the calling thread; the first
// exception thrown is thrown again once all have ended. Without threads to
// spare it runs fewer: each f takes its work from a shared supply, so what
// one would have done the others do.
template <class F> void inParallel(unsigned threads, F &&f)
{
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    std::mutex m;
    auto run = [&](unsigned t) {
        try {
            f(t);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!failure)
                failure = std::current_exception();
        }
    };
    try {
        pool.reserve(threads);
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(run, t);
    } catch (const std::exception &) {
        // no more threads: the calling thread and those started share the work
    }
    run(0);
    for (auto &t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace HarvoIO
