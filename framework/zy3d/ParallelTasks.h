#pragma once
// Numbered tasks shared out to a few threads: each thread takes the next
// task when it is done with one, so a thread held up by a busy machine
// leaves its share to the others.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {

// Runs task(i, worker) for i in [0, count) on up to `threads` threads (the
// calling one among them); worker is 0 .. threads - 1. Which thread runs a
// task never changes its result. Returns when all are done.
template <class Task> void runTasks(int64_t count, unsigned threads, const Task &task)
{
    threads = unsigned(std::clamp<int64_t>(count, 1, std::max(1u, threads)));
    std::atomic<int64_t> next{0};
    auto worker = [&](unsigned w) {
        for (int64_t i; (i = next++) < count;)
            task(i, w);
    };
    if (threads == 1) {
        worker(0);
        return;
    }
    std::vector<std::future<void>> jobs;
    for (unsigned t = 1; t < threads; ++t)
        jobs.push_back(std::async(std::launch::async, worker, t));
    worker(0);
    for (auto &j : jobs)
        j.get();
}

} // namespace Zy3dv4m8p0i23502t0
