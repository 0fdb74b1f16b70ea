// The threads NubraIO keeps between jobs.
#include "format/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <thread>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace HarvoIO;

// Every allocation of this program through new is counted: a child made by
// fork() must not allocate before it execs. The allocation itself is the one
// new would have made (the library's, or a sanitizer's, which then still
// pairs it with its delete).
namespace {
std::atomic<size_t> g_news{0};
}

void *operator new(std::size_t n)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    using New = void *(*)(std::size_t);
    static const New next = reinterpret_cast<New>(::dlsym(RTLD_NEXT, "_Znwm"));
    return next(n);
}

namespace {

// Runs n tasks in one group that each wait until all n have started (the
// reader's tasks wait for each other the same way); answers the threads used,
// or an empty set when they did not all run at once.
std::set<std::thread::id> rendezvous(unsigned n)
{
    std::mutex m;
    std::condition_variable cv;
    unsigned arrived = 0;
    bool allMet = true;
    std::set<std::thread::id> ids;
    {
        ThreadGroup group;
        for (unsigned i = 0; i < n; ++i) {
            group.start([&] {
                std::unique_lock<std::mutex> lock(m);
                ids.insert(std::this_thread::get_id());
                ++arrived;
                cv.notify_all();
                if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == n; }))
                    allMet = false;
            });
        }
        group.join();
        EXPECT_EQ(group.size(), n);
    }
    return allMet ? ids : std::set<std::thread::id>{};
}

} // namespace

TEST(ThreadGroup, EveryTaskRunsAtOnceOnAThreadKeptForTheNextJob)
{
    const auto first = rendezvous(9);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first.count(std::this_thread::get_id()), 0u);
    const auto second = rendezvous(9);
    ASSERT_EQ(second.size(), 9u);
    EXPECT_EQ(first, second); // the same threads, none started anew
}

TEST(ThreadGroup, AChildMadeByForkStartsItsOwnThreads)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start threads after a fork of a process with threads";
#endif
    ASSERT_EQ(rendezvous(4).size(), 4u); // the parent keeps threads
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::atomic<int> sum{0};
        inParallel(4, [&](unsigned t) { sum += int(t) + 1; });
        ::_exit(rendezvous(4).size() == 4 && sum == 10 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Until it execs, a child of a process with threads may only make
// async-signal-safe calls (a process started from the program is such a
// child): the kept threads' fork handler allocates nothing.
TEST(ThreadGroup, AForkAllocatesNothingInTheChild)
{
    ASSERT_EQ(rendezvous(4).size(), 4u); // threads kept, the pool in use
    const size_t before = g_news.load();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(g_news.load() == before ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child allocated before it could exec";
}

TEST(ThreadGroup, InParallelThrowsTheFirstFailureOnceAllHaveEnded)
{
    std::atomic<int> ended{0};
    EXPECT_THROW(inParallel(6,
                            [&](unsigned t) {
                                ++ended;
                                if (t == 3)
                                    throw std::runtime_error("task 3");
                            }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 6);
}
