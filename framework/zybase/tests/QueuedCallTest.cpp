// Calls queued to another thread's loop (zybase/QueuedCall.h). Under the
// thread sanitizer these also show that what the caller wrote before
// queueing is ordered before the call: a plain Qt queued call is reported.
#include <zybase/QueuedCall.h>

#include <zytest/EventLoopWait.h>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST(QueuedCall, WorkersCallsRunOnTheContextsThreadOnceInOrderWithWhatTheyWrote)
{
    QObject context; // lives on this (the test's user-interface) thread
    std::vector<std::string> seen;
    std::vector<bool> onContextThread;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            auto text = std::make_shared<std::string>("call " + std::to_string(i));
            EXPECT_TRUE(Zy::invokeQueued(&context, [&, text] {
                seen.push_back(*text);
                onContextThread.push_back(QThread::currentThread() == context.thread());
            }));
        }
    });
    worker.join();
    ASSERT_TRUE(zytest::waitFor([&] { return seen.size() == 3; }));
    QCoreApplication::processEvents(); // nothing runs twice
    EXPECT_EQ(seen, (std::vector<std::string>{"call 0", "call 1", "call 2"}));
    EXPECT_EQ(onContextThread, (std::vector<bool>{true, true, true}));
}

TEST(QueuedCall, NoContextIsRefusedAndAGoneContextDropsTheCall)
{
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    EXPECT_FALSE(Zy::invokeQueued(nullptr, [] {}));
    qInstallMessageHandler(previous);

    bool ran = false;
    auto context = std::make_unique<QObject>();
    EXPECT_TRUE(Zy::invokeQueued(context.get(), [&ran] { ran = true; }));
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// A worker waits for each call; what the call wrote is the worker's to read
// at once, and the call's captures are freed without a report whichever
// thread drops them last.
TEST(QueuedCall, BlockingCallsRunOnTheContextsThreadAndTheirResultsReachTheWorker)
{
    QObject context;
    std::vector<int> results;
    std::vector<bool> onContextThread;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            auto box = std::make_shared<std::string>(std::to_string(i));
            int result = -1;
            EXPECT_TRUE(Zy::invokeBlocking(&context, [&, box] {
                result = std::stoi(*box) * 2;
                onContextThread.push_back(QThread::currentThread() == context.thread());
            }));
            results.push_back(result);
        }
        finished = true;
    });
    ASSERT_TRUE(zytest::waitFor([&] { return finished.load(); }));
    worker.join();
    ASSERT_EQ(results.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[size_t(i)], 2 * i);
    EXPECT_EQ(onContextThread, std::vector<bool>(20, true));
}
