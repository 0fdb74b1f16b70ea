// The threads NubraIO spreads its work over: the octree build, the tree write
// and the tree read. Every result is the same for any number of threads.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace HarvoIO {

// Process-wide: how many threads the build, the tree write and the tree read
// use; 0 (the default) takes every core, at most 8.
unsigned workerThreads();
void setWorkerThreads(unsigned n);
// The threads a job of `points` points uses: the number set, or by default
// one below `oneThreadBelow` points (handing work between threads costs more
// than it saves there) and workerThreads() from there on.
unsigned workerThreadsFor(uint64_t points, uint64_t oneThreadBelow = 262144);

// Tasks started together on threads that the process keeps between jobs
// (starting a thread costs as much as decoding thousands of points). Every
// task gets a thread of its own at once, so tasks may wait for each other.
// join() (or the destructor) waits until every task started has ended.
class ThreadGroup
{
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup &) = delete;
    ThreadGroup &operator=(const ThreadGroup &) = delete;
    ~ThreadGroup() { join(); }
    // Runs task on a kept thread (a new one when none is idle). Throws
    // std::system_error when no thread can be had; the task must not throw.
    void start(std::function<void()> task);
    void join();
    unsigned size() const { return m_started; }

private:
    friend struct PoolThread;
    void ended();
    std::mutex m_m;
    std::condition_variable m_cv;
    unsigned m_running = 0;
    unsigned m_started = 0;
};

// Runs f(0) .. f(threads - 1), f(0) on the calling thread; the first
// exception thrown is thrown again once all have ended. Without threads to
// spare it runs fewer: each f takes its work from a shared supply, so what
// one would have done the others do.
template <class F> void inParallel(unsigned threads, F &&f)
{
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
    {
        ThreadGroup group;
        try {
            for (unsigned t = 1; t < threads; ++t)
                group.start([&run, t] { run(t); });
        } catch (const std::exception &) {
            // no more threads: the calling thread and those started share the work
        }
        run(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace HarvoIO
