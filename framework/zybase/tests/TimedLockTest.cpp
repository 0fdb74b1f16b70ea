// A timed lock orders what the last holder wrote before what the thread that
// took it then reads. Under the thread sanitizer the standard library's timed
// locks go through glibc's clock variants, which the sanitizer does not
// intercept (tools/sanitizer/tsan_clock_locks.c shows them to it): a lock it
// cannot see shows up here as a reported race.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

TEST(TimedLock, WhatTheWriterLeftIsReadUnderATimedLock)
{
    std::shared_timed_mutex shared;
    std::timed_mutex plain;
    using Take = std::function<bool(std::chrono::seconds)>;
    using Give = std::function<void()>;
    struct Case {
        const char *what;
        std::function<void()> writerLock, writerUnlock;
        Take take;
        Give give;
    } cases[] = {
        {"shared, read", [&] { shared.lock(); }, [&] { shared.unlock(); },
         [&](std::chrono::seconds d) { return shared.try_lock_shared_for(d); }, [&] { shared.unlock_shared(); }},
        {"shared, write", [&] { shared.lock(); }, [&] { shared.unlock(); },
         [&](std::chrono::seconds d) { return shared.try_lock_for(d); }, [&] { shared.unlock(); }},
        {"timed mutex", [&] { plain.lock(); }, [&] { plain.unlock(); },
         [&](std::chrono::seconds d) { return plain.try_lock_for(d); }, [&] { plain.unlock(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int value = 0, seen = -1;
        bool taken = false;
        // The writer holds the lock before the reader exists and writes after
        // it started: the lock is the only order between the two.
        c.writerLock();
        std::thread reader([&] {
            taken = c.take(std::chrono::seconds(120));
            if (taken) {
                seen = value;
                c.give();
            }
        });
        value = 42;
        c.writerUnlock();
        reader.join();
        EXPECT_TRUE(taken);
        EXPECT_EQ(seen, 42);
    }
}
