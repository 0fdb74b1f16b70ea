#pragma once
// Numbered tasks shared out to a few threads: each thread takes the next
// task when it is done with one, so a thread held up by a busy machine
// leaves its share to the others.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {

// What each thread of a job runs: the next task until none is left.
template <class Task> struct TaskLoop {
    TaskLoop(int64_t count, const Task &task) : count(count), task(task) {}
    void operator()(unsigned worker)
    {
        for (int64_t i; (i = next++) < count;)
            task(i, worker);
    }
    const int64_t count;
    const Task &task;
    std::atomic<int64_t> next{0};
};

// Threads a job of `count` tasks takes: at least one, at most one a task.
inline unsigned threadsFor(int64_t count, unsigned threads)
{
    return unsigned(std::clamp<int64_t>(count, 1, std::max(1u, threads)));
}

// Runs task(i, worker) for i in [0, count) on up to `threads` threads (the
// calling one among them); worker is 0 .. threads - 1. Which thread runs a
// task never changes its result. Returns when all are done.
template <class Task> void runTasks(int64_t count, unsigned threads, const Task &task)
{
    threads = threadsFor(count, threads);
    TaskLoop<Task> loop(count, task);
    auto worker = [&loop](unsigned w) { loop(w); };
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

// The same on threads kept waiting for the next job: for short jobs that
// come often (a selection search runs a few in a row), where starting
// threads each time would cost more than the tasks. The calling thread
// works too, so a job is done even when every kept thread is busy (or
// itself runs a job from a task); helpers that are free join it.
class TaskPool {
public:
    explicit TaskPool(unsigned helpers)
    {
        for (unsigned t = 0; t < helpers; ++t)
            m_threads.emplace_back([this] { help(); });
    }
    ~TaskPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    TaskPool(const TaskPool &) = delete;
    TaskPool &operator=(const TaskPool &) = delete;

    // One helper a core but the caller's.
    static TaskPool &shared()
    {
        static TaskPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
        return pool;
    }

    // As runTasks; an exception of a task is thrown here once all are done.
    template <class Task> void run(int64_t count, unsigned threads, const Task &task)
    {
        threads = threadsFor(count, threads);
        TaskLoop<Task> loop(count, task);
        auto body = [&loop](unsigned w) { loop(w); };
        if (threads == 1 || m_threads.empty()) {
            body(0);
            return;
        }
        Job job;
        job.body = body;
        job.helpers = threads - 1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(&job);
        }
        m_wake.notify_all();
        try {
            body(0);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!job.error)
                job.error = std::current_exception();
            loop.next = count; // the helpers stop at their next task
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        std::erase(m_jobs, &job); // no helper joins from now on
        m_done.wait(lock, [&] { return job.active == 0; });
        if (job.error)
            std::rethrow_exception(job.error);
    }

private:
    struct Job {
        std::function<void(unsigned)> body;
        unsigned helpers = 0, joined = 0, active = 0;
        std::exception_ptr error;
    };
    void help()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            Job &job = *m_jobs.front();
            const unsigned worker = ++job.joined;
            if (job.joined == job.helpers)
                m_jobs.pop_front(); // full
            ++job.active;
            lock.unlock();
            std::exception_ptr error;
            try {
                job.body(worker);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !job.error)
                job.error = error;
            if (--job.active == 0)
                m_done.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Job *> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

} // namespace Zy3dv4m8p0i23502t0
