// Progress bars driven from a worker and from the user-interface thread: the
// window lives on the user-interface thread, the user's cancel reaches the
// worker, suppressed bars show nothing, counts and task captions; long work
// run beside the user-interface thread behind a bar.
#include <zylib/ui/ProgressBar.h>

#include <zybase/QueuedCall.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

using namespace Zyv4m8p0i23502t0;

namespace {

constexpr int kWaitMs = 20000;

QProgressDialog *shownProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

class ProgressBarTest : public ::testing::Test
{
protected:
    void SetUp() override { ProgressBar::setShowDelay(0); }
    void TearDown() override
    {
        ProgressBar::setShowDelay(400);
        QCoreApplication::processEvents();
        // No bar leaves a window behind.
        EXPECT_FALSE(shownProgress());
    }
};

} // namespace

// A worker's bar appears on the user-interface thread with the worker's
// counts; the user presses cancel; the worker sees it and ends its bar,
// which closes the window.
TEST_F(ProgressBarTest, WorkerBarIsShownOnTheUserInterfaceThreadAndTheUsersCancelReachesTheWorker)
{
    std::atomic<bool> stepped{false}, sawCancel{false}, done{false};
    std::thread worker([&] {
        ProgressBar bar(String(u"Copying"), nullptr, 0, 10, true);
        for (int i = 0; i < 3; ++i)
            bar.progress();
        stepped = true;
        while (!bar.isOperationSkipped() && !done)
            std::this_thread::yield();
        sawCancel = bar.isOperationSkipped();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stepped && shownProgress() && shownProgress()->value() == 3; },
                                kWaitMs));
    QProgressDialog *d = shownProgress();
    EXPECT_EQ(d->thread(), QApplication::instance()->thread());
    EXPECT_EQ(d->maximum(), 10);
    EXPECT_TRUE(d->labelText().startsWith(QStringLiteral("Copying")));
    QPushButton *cancel = d->findChild<QPushButton *>();
    ASSERT_TRUE(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    const bool cancelled = QTest::qWaitFor([&] { return sawCancel.load(); }, kWaitMs);
    done = true;
    worker.join();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(QTest::qWaitFor([] { return !shownProgress(); }, kWaitMs));
}

// Escape on the window is the user's cancel; a bar without a cancel button
// keeps its window and goes on (Escape would hide it, and the work run on
// unseen, counted as cancelled).
TEST_F(ProgressBarTest, EscapeCancelsOnlyWhereThereIsACancelButton)
{
    for (bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable);
        ProgressBar bar(String(u"Reading"), nullptr, 0, 10, cancellable);
        bar.progress();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownProgress(); }, kWaitMs));
        QTest::keyClick(shownProgress(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.isOperationSkipped(), cancellable);
        if (!cancellable) {
            EXPECT_TRUE(shownProgress());
        }
    }
}

// Suppressed for the whole program, or blocked by the global control, a bar
// counts and cancels but shows nothing; the guards restore what was before.
TEST_F(ProgressBarTest, SuppressedBarsShowNothing)
{
    struct Row {
        const char *what;
        std::function<std::shared_ptr<void>()> suppress;
    };
    const Row rows[] = {
        {"skip guard", [] { return std::make_shared<ProgressSkipGuard>(); }},
        {"block guard",
         [] { return std::make_shared<ProgressBlockGuard>(ProgressBar::ProgressBarControl::theBar()); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        {
            auto guard = row.suppress();
            ProgressBar bar(String(u"Hidden"), nullptr, 0, 4, true);
            bar.progress();
            QCoreApplication::processEvents();
            EXPECT_FALSE(bar.dialog());
            EXPECT_EQ(bar.getCurNum(), 1);
            bar.skip();
            EXPECT_TRUE(bar.isOperationSkipped());
        }
        EXPECT_FALSE(ProgressBar::getSkipGlobal());
        EXPECT_FALSE(ProgressBar::ProgressBarControl::theBar()->isBlocked());
        ProgressBar shown(String(u"Shown"), nullptr, 0, 4, true);
        EXPECT_TRUE(shown.dialog() && shown.dialog()->isVisible());
    }
}

// Counts, percent, busy state and task captions as the window shows them;
// the current bar is the newest one alive.
TEST_F(ProgressBarTest, CountsPercentAndTasksReachTheWindow)
{
    const String names[] = {String(u"first"), String(u"second")};
    ProgressBar outer(String(u"Outer"));
    ProgressBar bar(String(u"Merging"), nullptr, 0, -1, false, ProgressBar::Tokens(names, names + 2));
    EXPECT_EQ(ProgressBar::current(), &bar);
    QProgressDialog *d = bar.dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->maximum(), 0); // busy until the total is known
    EXPECT_FALSE(d->findChild<QPushButton *>()->isVisible());

    struct Row {
        std::function<void()> act;
        int max, value;
        const char *label;
    };
    const String third(u"third");
    const Row rows[] = {
        {[&] { bar.setTotalNum(200); }, 200, 0, "Merging"},
        {[&] { bar.progress(25.0); }, 200, 50, "Merging"},
        {[&] { bar.progress(); }, 200, 51, "Merging"},
        {[&] { bar.progress(250.0); }, 200, 200, "Merging"},
        {[&] { bar.setNumTasks(3); bar.nextTask(); }, 200, 0, "Merging (1/3): first"},
        {[&] { bar.nextTask(); }, 200, 0, "Merging (2/3): second"},
        {[&] { bar.nextTask(&third); bar.setText(String(u"Pts: 12K")); }, 200, 0, "Merging (3/3): third\nPts: 12K"},
    };
    int i = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(i++);
        r.act();
        EXPECT_EQ(d->maximum(), r.max);
        EXPECT_EQ(d->value(), r.value);
        EXPECT_EQ(d->labelText(), QString::fromUtf8(r.label));
    }
    bar.enableButtons(true);
    EXPECT_TRUE(d->findChild<QPushButton *>()->isVisible());
}

// With the show delay, a quick operation shows nothing; a bar that stays
// appears once the delay is over, without further updates.
TEST_F(ProgressBarTest, WindowAppearsOnlyAfterTheShowDelay)
{
    ProgressBar::setShowDelay(600000);
    {
        ProgressBar quick(String(u"Quick"));
        quick.progress();
        EXPECT_FALSE(quick.dialog() && quick.dialog()->isVisible());
    }
    ProgressBar::setShowDelay(30);
    ProgressBar slow(String(u"Slow"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.dialog() && slow.dialog()->isVisible(); }, kWaitMs));
}

// A bar that keeps repainting lets queued work run at its reports before
// its window is up (never input); the window a progress window covered
// takes the keyboard back when the bar ends (nobody else gives it back
// where no window manager runs), where there is a window system to ask.
TEST_F(ProgressBarTest, ReportsKeepRepaintingAndTheCoveredWindowGetsTheFocusBack)
{
    QWidget main;
    main.resize(300, 200);
    main.show();
    {
        ProgressBar::setShowDelay(600000);
        ProgressBar quiet(String(u"Quiet"), &main, 0, 10, false);
        quiet.keepRepainting();
        bool ran = false;
        QMetaObject::invokeMethod(&main, [&] { ran = true; }, Qt::QueuedConnection);
        quiet.progress();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(quiet.dialog() && quiet.dialog()->isVisible());
        ProgressBar::setShowDelay(0);
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return; // no window system to give the focus
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isActiveWindow(); }, kWaitMs));
    {
        ProgressBar bar(String(u"Working"), &main, 0, 10, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar.dialog() && bar.dialog()->isActiveWindow(); }, kWaitMs));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.isActiveWindow(); }, kWaitMs));
}

// Long work behind a bar runs on a thread of its own while this thread, the
// user-interface thread, serves its queue (a queued call the work waits for
// runs meanwhile), and its result comes back; the user's Cancel on the
// window reaches the work's reports and the caller; what the work throws
// reaches the caller.
TEST_F(ProgressBarTest, WorkRunsBesideTheUserInterfaceThreadWithProgressAndCancel)
{
    {
        std::promise<void> served;
        bool cancelled = true;
        const auto [worker, answered] = runShowingProgress(
            String(u"Searching"), nullptr,
            [&](const ProgressFn &report) {
                report(1, 4);
                invokeQueued(qApp, [&] { served.set_value(); });
                const bool ok = served.get_future().wait_for(std::chrono::milliseconds(kWaitMs))
                    == std::future_status::ready;
                return std::pair{std::this_thread::get_id(), ok};
            },
            &cancelled);
        EXPECT_TRUE(answered);
        EXPECT_NE(worker, std::this_thread::get_id());
        EXPECT_FALSE(cancelled);
    }
    {
        // The user presses the window's Cancel once it is up.
        std::function<void()> press = [&] {
            if (QProgressDialog *d = shownProgress())
                if (QPushButton *b = d->findChild<QPushButton *>(); b && b->isVisible()) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            QMetaObject::invokeMethod(qApp, press, Qt::QueuedConnection);
        };
        bool cancelled = false;
        const bool workSawIt = runShowingProgress(
            String(u"Searching"), nullptr,
            [&](const ProgressFn &report) {
                invokeQueued(qApp, press);
                QDeadlineTimer bound(kWaitMs);
                for (std::uint64_t i = 0; !bound.hasExpired(); ++i) {
                    if (!report(i % 100, 100))
                        return true;
                    std::this_thread::yield();
                }
                return false;
            },
            &cancelled);
        EXPECT_TRUE(workSawIt);
        EXPECT_TRUE(cancelled);
    }
    EXPECT_THROW(runShowingProgress(String(u"Searching"), nullptr,
                                    [](const ProgressFn &) -> int { throw std::runtime_error("no points"); }),
                 std::runtime_error);
}

// A close that waits for running work cancels what the user could cancel:
// the bars that keep the user out and have a cancel button, no other.
TEST_F(ProgressBarTest, CancellingModalWorkCancelsOnlyWhatTheUserCouldCancel)
{
    ProgressBar cancellable(String(u"cancellable"));
    ProgressBar fixed(String(u"no button"), nullptr, 0, -1, false);
    ProgressBar beside(String(u"modeless"));
    beside.setModeless();
    EXPECT_EQ(ProgressBar::cancelModalWork(), 1);
    EXPECT_TRUE(cancellable.isOperationSkipped());
    EXPECT_FALSE(fixed.isOperationSkipped());
    EXPECT_FALSE(beside.isOperationSkipped());
}
