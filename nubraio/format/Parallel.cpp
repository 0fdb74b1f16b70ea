#include "format/Parallel.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

#include <pthread.h>

namespace HarvoIO {

namespace {
std::atomic<unsigned> g_threads{0};
}

unsigned workerThreads()
{
    const unsigned n = g_threads.load(std::memory_order_relaxed);
    if (n)
        return n;
    // Every core, whatever else runs: the scheduler shares the cores among
    // the threads that want them, so a job on one thread beside busy
    // programs got a ninth of the machine where the bulk copy it is compared
    // with keeps its own share (the load average used to choose one thread
    // there: 10 million points wrote 15x the bulk write beside eight busy
    // loops, 6x on every core).
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// ---- kept threads

// A thread kept between tasks: it waits for its next task while idle.
struct PoolThread
{
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> task;
    ThreadGroup *group = nullptr;
    void run();
};

namespace {

constexpr size_t kMostIdle = 16; // threads kept beyond that end with their task

struct Pool
{
    std::mutex m;
    std::vector<PoolThread *> idle;
};

// Never destroyed: kept threads may still wait on it while the process ends.
Pool *g_pool = new Pool;

// A child made by fork() has none of the kept threads (and perhaps a pool
// locked by a thread it does not have): it starts a pool of its own, made in
// room set aside for it. Until it execs, a child of a process with threads
// may only make async-signal-safe calls: an allocation there waits forever
// where another thread held the allocator's lock at the fork (the thread
// sanitizer's allocator did, under a help page opened through a process).
alignas(Pool) unsigned char g_childPool[sizeof(Pool)];
[[maybe_unused]] const int g_forkHandler =
    ::pthread_atfork(nullptr, nullptr, [] { g_pool = ::new (static_cast<void *>(g_childPool)) Pool; });

} // namespace

void PoolThread::run()
{
    for (;;) {
        std::function<void()> next;
        ThreadGroup *owner;
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return bool(task); });
            next = std::move(task);
            task = nullptr;
            owner = group;
        }
        next();
        next = nullptr;
        Pool *pool = g_pool;
        bool keep;
        {
            std::lock_guard<std::mutex> lock(pool->m);
            keep = pool->idle.size() < kMostIdle;
            if (keep)
                pool->idle.push_back(this);
        }
        owner->ended(); // after this the group may be gone
        if (!keep) {
            delete this;
            return;
        }
    }
}

void ThreadGroup::start(std::function<void()> task)
{
    PoolThread *t = nullptr;
    {
        Pool *pool = g_pool;
        std::lock_guard<std::mutex> lock(pool->m);
        if (!pool->idle.empty()) {
            t = pool->idle.back();
            pool->idle.pop_back();
        }
    }
    if (!t) {
        auto made = std::make_unique<PoolThread>();
        std::thread(&PoolThread::run, made.get()).detach(); // throws std::system_error without a thread
        t = made.release();
    }
    {
        std::lock_guard<std::mutex> lock(m_m);
        ++m_running;
        ++m_started;
    }
    {
        std::lock_guard<std::mutex> lock(t->m);
        t->group = this;
        t->task = std::move(task);
    }
    t->cv.notify_one();
}

void ThreadGroup::ended()
{
    std::lock_guard<std::mutex> lock(m_m);
    if (--m_running == 0)
        m_cv.notify_all();
}

void ThreadGroup::join()
{
    std::unique_lock<std::mutex> lock(m_m);
    m_cv.wait(lock, [&] { return m_running == 0; });
}

void setWorkerThreads(unsigned n) { g_threads.store(n, std::memory_order_relaxed); }

unsigned workerThreadsFor(uint64_t points, uint64_t oneThreadBelow)
{
    // Below a quarter of a million points the hand-overs cost about what the
    // threads save in a write. Larger jobs spread evenly: 1 million points
    // take the closing thread 229 million instructions alone and 47 million
    // (the others 53 to 66 million each) with four, the same bytes.
    if (g_threads.load(std::memory_order_relaxed) == 0 && points < oneThreadBelow)
        return 1;
    return workerThreads();
}

} // namespace HarvoIO
