// Child processes started from a process that runs several threads. Under the
// thread sanitizer Qt's vfork-like start used to leave the starting thread
// unchecked and end the process at its next new thread
// (tools/sanitizer/tsan_vfork_clone.c); in every build the child's output,
// exit code and a failed start still reach the parent.
#include <QProcess>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

TEST(ChildProcess, StartedFromAProcessWithThreadsKeepsItWhole)
{
    // A second thread that lives while the children start.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread waiting([&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return done; });
    });

    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo out; exit 3")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 3);
    EXPECT_EQ(child.readAllStandardOutput(), QByteArray("out\n"));

    QProcess missing;
    missing.start(QStringLiteral("/nonexistent/zy-no-such-program"), {});
    EXPECT_FALSE(missing.waitForStarted(60000));
    EXPECT_EQ(missing.error(), QProcess::FailedToStart);

    // New threads still start, and what one writes is read after it is joined.
    int written = 0;
    std::thread writer([&] { written = 7; });
    writer.join();
    EXPECT_EQ(written, 7);

    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    waiting.join();
}
