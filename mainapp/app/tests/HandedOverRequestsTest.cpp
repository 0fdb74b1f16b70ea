// Requests of other processes wait until the program can take them: they run
// from the application's own loop when it is about to wait, never from the
// loop of a question or from work that lets events through while it reports
// progress, nor while a worker's modal progress is up; in the order they came.
#include <app/HandedOverRequests.h>

#include <zybase/QueuedCall.h>
#include <zylib/ui/ProgressBar.h>
#include <zytest/EventLoopWait.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Zy::String;

namespace {

// Starts something that keeps requests out; sets `release` to what ends it
// (left empty when the hold is over by the time it returns).
using Hold = std::function<void(std::function<void()> &release)>;

void questionExec(std::function<void()> &release)
{
    QDialog question;
    question.setModal(true);
    release = [&question] { question.reject(); };
    question.exec();
}

void progressLoopHere(std::function<void()> &)
{
    // The window is up at once, so every report lets all events through.
    const int delay = Zy::ProgressBar::showDelay();
    Zy::ProgressBar::setShowDelay(0);
    {
        Zy::ProgressBar bar(String(u"Importing"), nullptr, 0, 3, true);
        bar.keepRepainting();
        for (int i = 0; i < 3; ++i)
            bar.progress();
    }
    Zy::ProgressBar::setShowDelay(delay);
}

void workersModalProgress(std::function<void()> &release)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool made = false, done = false;
    };
    auto shared = std::make_shared<Shared>();
    auto worker = std::make_shared<std::thread>([shared] {
        Zy::ProgressBar bar(String(u"Saving"), nullptr, 0, 10, true);
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->made = true;
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->done; });
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->made; });
    release = [shared, worker] {
        {
            std::lock_guard<std::mutex> g(shared->mutex);
            shared->done = true;
        }
        shared->changed.notify_all();
        worker->join();
    };
}

} // namespace

TEST(HandedOverRequests, WaitUntilTheProgramCanTakeThemAndRunInOrder)
{
    const struct
    {
        const char *what;
        Hold hold;
    } holds[] = {
        {"a question's own loop", questionExec},
        {"a progress loop on this thread", progressLoopHere},
        {"a worker's modal progress", workersModalProgress},
    };
    for (const auto &h : holds) {
        SCOPED_TRACE(h.what);
        HandedOverRequests queue;
        std::vector<int> ran;
        QEventLoop loop; // the program's own loop: level 1
        std::function<void()> release;
        int heldTurns = 0;
        // Each time a loop is about to wait while the hold is on, no request
        // has run; after a few such turns the hold ends.
        const auto watch = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                            &loop, [&] {
                                                if (!release)
                                                    return;
                                                EXPECT_TRUE(ran.empty());
                                                if (++heldTurns < 3) {
                                                    Zy::invokeQueued(&loop, [] {}); // another turn
                                                    return;
                                                }
                                                std::exchange(release, nullptr)();
                                            });
        QTimer::singleShot(0, &loop, [&] {
            for (int i : {1, 2})
                queue.add(QString::number(i), [&, i] {
                    // the program can take a request while one runs
                    EXPECT_TRUE(HandedOverRequests::programCanTakeOne());
                    ran.push_back(i);
                    if (ran.size() == 2)
                        loop.quit();
                });
            h.hold(release);
            EXPECT_TRUE(ran.empty());
        });
        QTimer::singleShot(zytest::scaledBound(20000), &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(watch);
        if (release)
            release();
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
        EXPECT_EQ(queue.pending(), 0);
    }
}
