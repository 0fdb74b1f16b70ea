// Work beside a caller that keeps reporting: the caller hears of the work's
// progress on its own thread, also while the work reports nothing; a false
// answer cancels the work; what the work throws reaches the caller; no
// progress runs the work in place.
#include <zylib/scan/FileError.h>
#include <zylib/scan/ProgressRelay.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Zyv4m8p0i23502t0;

TEST(ProgressRelay, CallerReportsOnItsOwnThreadUntilTheWorkEnds)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> release{false};
    std::thread::id worker;
    int reports = 0, offThread = 0;
    std::uint64_t lastDone = 0;
    const int r = runReportingHere(
        [&](const ProgressFn &p) {
            worker = std::this_thread::get_id();
            p(3, 10);
            // Silent until the caller has reported a few times meanwhile.
            while (!release.load())
                std::this_thread::yield();
            p(10, 10);
            return 7;
        },
        [&](std::uint64_t done, std::uint64_t) {
            offThread += std::this_thread::get_id() != caller;
            lastDone = done;
            if (++reports >= 3)
                release = true;
            return true;
        },
        nullptr, std::chrono::milliseconds(1));
    EXPECT_EQ(r, 7);
    EXPECT_NE(worker, caller);
    EXPECT_EQ(offThread, 0);
    EXPECT_GE(reports, 4);
    EXPECT_EQ(lastDone, 10u); // the last report comes after the work
}

TEST(ProgressRelay, FalseCancelsAndThrownErrorsReachTheCaller)
{
    // The caller says stop: the work's next report answers false.
    bool sawCancel = false, cancelled = false;
    runReportingHere(
        [&](const ProgressFn &p) {
            for (int i = 0; i < 1000000 && !sawCancel; ++i) {
                sawCancel = !p(std::uint64_t(i), 1000000);
                std::this_thread::yield();
            }
        },
        [](std::uint64_t, std::uint64_t) { return false; }, &cancelled, std::chrono::milliseconds(1));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(cancelled);
    // Work that ended before the caller's first answer: the caller still
    // learns that it was asked to stop.
    cancelled = false;
    runReportingHere([](const ProgressFn &) {}, [](std::uint64_t, std::uint64_t) { return false; }, &cancelled);
    EXPECT_TRUE(cancelled);

    EXPECT_THROW(runReportingHere([](const ProgressFn &) -> int { throw FileError(FileCode::BadFormat, "bad"); },
                                  [](std::uint64_t, std::uint64_t) { return true; }),
                 FileError);

    // No progress: the work runs here, without a progress to report to.
    std::thread::id ran;
    bool hadProgress = true;
    runReportingHere(
        [&](const ProgressFn &p) {
            ran = std::this_thread::get_id();
            hadProgress = bool(p);
        },
        ProgressFn());
    EXPECT_EQ(ran, std::this_thread::get_id());
    EXPECT_FALSE(hadProgress);
}
