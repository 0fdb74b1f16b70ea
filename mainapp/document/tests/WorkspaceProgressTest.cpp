// A termination signal and the report of a stoppable workspace work. An
// executable of its own: the signal stays taken for the rest of the process.
#include <app/App.h>
#include <document/WorkspaceProgress.h>

#include <zybase/QueuedCall.h>
#include <zylib/app/TerminationSignals.h>
#include <zylib/ui/ProgressBar.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Zy;

// The signal comes while a report lets the loop run, after the loop looked
// for it: the report that stops the work for it runs the program's close
// first, while the work still runs (the close then waits for it), not
// once the work has unwound.
TEST(WorkspaceProgressSignal, TheReportThatStopsTheWorkTakesTheCloseFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    CAppApp app;
    int closes = 0;
    bool workRanAtClose = false;
    TerminationSignals::Options options;
    options.cooperative = true; // the test ends its loops itself
    ASSERT_TRUE(TerminationSignals::install(
        [&] {
            ++closes;
            workRanAtClose = ProgressBar::modalWorkRunning();
        },
        options));
    {
        WorkspaceProgress progress(6528, u"Load Workspace:", true);
        ProgressFn report = progress.fn();
        // Raised from inside the report's own turn of the loop.
        Zy::invokeQueued(QCoreApplication::instance(), [] { std::raise(SIGTERM); });
        EXPECT_FALSE(report(1, 10));
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(workRanAtClose);
        // Later reports neither close again nor go on.
        EXPECT_FALSE(report(2, 10));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 1);
}
