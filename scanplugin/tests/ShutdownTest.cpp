// The wait for a scanner to leave the network after "Shutdown": the watchdog
// on its own thread, the wait dialog it closes, and the whole road against
// the scanner peer inside a private network namespace whose loopback goes
// down as the scanner powers off.
#include "ConnectedInterface.h"

#include <FakeScanner.h>

#include <Common/ShutdownWatchdog.h>
#include <dialogs/DlgShutdown.h>
#include <plugin/PlugAppInterf.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/channel/ChannelErrors.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/StatusText.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <thread>

using namespace scantest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

// Counts the watch's end and its own destruction.
struct WatchRecord {
    // Guards shutdowns and destroyed: the watch thread writes them while the test thread reads
    // them, so the tests take it for direct reads too.
    std::mutex mutex;
    std::condition_variable cv;
    int shutdowns = 0;
    bool destroyed = false;
    // Waits at most ten seconds and tests the count before sleeping, so an end that came earlier
    // is not lost. Because it accepts n or more, a test for exactly one end has to compare
    // shutdowns again afterwards.
    bool waitShutdowns(int n)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return shutdowns >= n; });
    }
    bool waitDestroyed()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return destroyed; });
    }
};

class CountingWatchdog : public Zy::ShutdownWatchdog {
public:
    // The record is held by reference and written as late as the destructor, so it has to outlive
    // the watchdog and not merely the test's pointer to it.
    CountingWatchdog(const Zy::String &host, WatchRecord &record) : ShutdownWatchdog(host), m_record(record) {}
    ~CountingWatchdog() override
    {
        std::lock_guard lock(m_record.mutex);
        m_record.destroyed = true;
        // Notified with the lock still held: a test in waitDestroyed cannot return, and take the
        // record off its stack, before this last use of cv is over.
        m_record.cv.notify_all();
    }

protected:
    void shutdown() override
    {
        {
            // The inner block frees the mutex before the base class runs. The destructor takes the
            // same non-recursive mutex, so if the last reference went during the base call with
            // the lock held, the thread would block itself.
            std::lock_guard lock(m_record.mutex);
            ++m_record.shutdowns;
            m_record.cv.notify_all();
        }
        ShutdownWatchdog::shutdown();
    }

private:
    WatchRecord &m_record;
};

// The level-7 queue lines the dialog writes.
struct QueueLines {
    QueueLines()
    {
        // Remembered before the level is raised, so that the destructor can put it back for the
        // tests that follow.
        oldLevel = Zy::Log::level();
        Zy::Log::setLevel(7);
        // The sink captures this, so the object must stay where it is while registered. Lines can
        // arrive from the thread that acknowledges, hence the mutex around the vector.
        sink = Zy::Log::addSink([this](int level, const QString &source, int, const QString &text) {
            if (level == 7 && source == QStringLiteral("DlgShutdown")) {
                std::lock_guard g(mutex);
                lines.push_back(text);
            }
        });
    }
    ~QueueLines()
    {
        // Removed in the destructor body, while the mutex and the vector that the sink uses still
        // exist; members are destroyed only after it.
        Zy::Log::removeSink(sink);
        Zy::Log::setLevel(oldLevel);
    }
    size_t count()
    {
        std::lock_guard g(mutex);
        return lines.size();
    }
    int oldLevel;
    int sink;
    std::mutex mutex;
    std::vector<QString> lines;
};

// An application interface for the user-interface queue's hand-over.
struct WithApplication {
    // app is initialised before this body runs, although it is declared further down. In the same
    // way the destructor clears the pointer in Models before app is released.
    WithApplication() { Zy::Models::instance()->setAppInterface(app.get()); }
    ~WithApplication() { Zy::Models::instance()->setAppInterface(nullptr); }
    Zy::SmartPtr<Zy::AppInterface> app {new Zy::AppInterface()};
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void; the
// caller gets the dialog even after a failed check.
Zy::SmartPtr<DlgShutdown> openDialog(const char16_t *host = u"127.0.0.1")
{
    Zy::SmartPtr<DlgShutdown> dlg(new DlgShutdown(nullptr, Zy::DlgTemplate {DlgShutdown::Class()->getName(), 0},
                                                  Zy::getResourceModule(), 100, Zy::String(host)));
    EXPECT_TRUE(dlg->formError().isEmpty()) << dlg->formError().toStdString();
    EXPECT_TRUE(dlg->showWindow(Zy::DlgBase::SW_SHOW));
    return dlg;
}

bool isOpen(DlgShutdown *dlg)
{
    const auto open = Zy::DlgBase::instances();
    // The pointer is looked up first and dereferenced only when found, so a dialog that has left
    // the list is reported as closed without being touched.
    return std::find(open.begin(), open.end(), dlg) != open.end() && dlg->isVisible();
}

} // namespace

TEST(ShutdownWatchdog, OnlyAnErrorOtherThanRefusedTellsThatTheHostWent)
{
    // Zero is no error, and ECONNREFUSED is an answer that only a reachable host can give, so both
    // count as present. The other three rows are failures to reach it.
    const struct {
        int error;
        bool gone;
    } rows[] = {{0, false}, {ECONNREFUSED, false}, {ETIMEDOUT, true}, {ENETUNREACH, true}, {EHOSTUNREACH, true}};
    for (const auto &row : rows)
        EXPECT_EQ(Zy::ShutdownWatchdog::hostGone(row.error), row.gone) << row.error;
}

TEST(ShutdownWatchdog, ARefusingHostKeepsItWatchingUntilEndWatchAndItEndsOnceOnItsOwnThread)
{
    // Port 8 of the loopback host refuses: the host is there.
    WatchRecord record;
    Zy::SmartPtr<CountingWatchdog> watchdog(new CountingWatchdog(Zy::String(u"127.0.0.1"), record));
    watchdog->startWatch();
    ASSERT_TRUE(waitFor([&] { return watchdog->lastSocketError() == ECONNREFUSED; }));
    // Several polls with the refusal: still watching.
    ASSERT_TRUE(waitFor([&] {
        // The predicate turns true at its 31st call, so the turns of waitFor supply the time in
        // which the watch can poll again.
        static int turns = 0;
        return ++turns > 30;
    }));
    {
        std::lock_guard lock(record.mutex);
        EXPECT_EQ(record.shutdowns, 0);
    }
    // The creator lets go first: the thread's reference keeps it.
    CountingWatchdog *raw = watchdog.get();
    watchdog = nullptr;
    {
        std::lock_guard lock(record.mutex);
        EXPECT_FALSE(record.destroyed);
    }
    // raw is valid only through the reference the watch thread holds. Once this call is made the
    // object may go at any moment, so the checks below use the record alone.
    raw->endWatch();
    EXPECT_TRUE(record.waitShutdowns(1));
    EXPECT_TRUE(record.waitDestroyed()) << "the thread's reference was the last";
    std::lock_guard lock(record.mutex);
    // Read after the destruction, when no further end can be counted; waitShutdowns(1) alone would
    // also have accepted two.
    EXPECT_EQ(record.shutdowns, 1);
}

TEST(ShutdownWatchdog, EndWatchRightAfterTheStartStillEndsExactlyOnceAndAnUnstartedOneJustGoes)
{
    {
        WatchRecord record;
        { Zy::SmartPtr<CountingWatchdog> unstarted(new CountingWatchdog(Zy::String(u"127.0.0.1"), record)); }
        std::lock_guard lock(record.mutex);
        // No wait is needed: without a started thread the SmartPtr held the only reference, and
        // the destructor ran at the inner closing brace.
        EXPECT_TRUE(record.destroyed);
        EXPECT_EQ(record.shutdowns, 0);
    }
    // Twenty rounds give the new thread and the immediate endWatch different timings, including an
    // end asked for before the thread has begun to poll.
    for (int i = 0; i < 20; ++i) {
        WatchRecord record;
        {
            Zy::SmartPtr<CountingWatchdog> watchdog(new CountingWatchdog(Zy::String(u"127.0.0.1"), record));
            watchdog->startWatch();
            watchdog->endWatch();
            // A repeated call must not produce a second end; the count below stays at 1.
            watchdog->endWatch();
        }
        // The record belongs to this round, so the round may not finish before the watch thread
        // has done its last write to it.
        ASSERT_TRUE(record.waitDestroyed());
        std::lock_guard lock(record.mutex);
        EXPECT_EQ(record.shutdowns, 1);
    }
}

TEST(DlgShutdown, AnAcknowledgementOnTheUserInterfaceThreadClosesAtOnceAndLogsNothing)
{
    QueueLines log;
    WithApplication application;
    Zy::SmartPtr<DlgShutdown> dlg = openDialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Shutdown Scanner"));
    EXPECT_TRUE(dlg->findChild<QLabel *>(QStringLiteral("static2")));
    EXPECT_TRUE(isOpen(dlg.get()));
    // Called on the thread that owns the dialog, so no hand-over is needed; the zero line count
    // below shows that the queue was passed by.
    dlg->shutdownAck();
    EXPECT_TRUE(waitFor([&] { return !isOpen(dlg.get()); }));
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(dlg->getWatchdog(), nullptr) << "closing ended the watch";
}

TEST(DlgShutdown, AnAcknowledgementFromAnotherThreadGoesThroughTheQueueOnce)
{
    QueueLines log;
    Zy::SmartPtr<DlgShutdown> dlg = openDialog();
    {
        // Without an application interface nothing is queued: it stays open.
        std::thread([&] { dlg->shutdownAck(); }).join();
        // The thread has been joined, so an operation it queued would already be counted here.
        EXPECT_EQ(Zy::getDelayedOperations().pendingCount(), 0);
        EXPECT_TRUE(isOpen(dlg.get()));
    }
    WithApplication application;
    // Joining right away works because the call only queues the close: the user-interface thread
    // is blocked in join and carries it out later, inside waitFor.
    std::thread([&] { dlg->shutdownAck(); }).join();
    EXPECT_TRUE(waitFor([&] { return !isOpen(dlg.get()); }));
    // Asserted, since the next line reads lines[0], which an empty vector does not have.
    ASSERT_EQ(log.count(), 1u);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("Adding Functor "))) << log.lines[0].toStdString();
}

TEST(DlgShutdown, ClosedByTheUserItEndsTheWatchShowsTheShutdownTextAndHearsNoLateAcknowledgement)
{
    QueueLines log;
    WithApplication application;
    std::vector<std::string> shown;
    // The listener writes into shown by reference and is therefore removed before the vector goes
    // out of scope.
    const int listener = Zy::StatusText::addListener([&](const Zy::String &text) { shown.push_back(text.toUtf8()); });
    WatchRecord record;
    {
        Zy::SmartPtr<DlgShutdown> dlg = openDialog();
        // Waits for the first refusal, so that the close meets a watch that is already polling and
        // not one still starting.
        ASSERT_TRUE(waitFor([&] { return dlg->getWatchdog()->lastSocketError() == ECONNREFUSED; }));
        dlg->close(); // the caption's close button
        // Checked without waitFor: close() has to hide the dialog and drop its watchdog before it
        // returns.
        EXPECT_FALSE(isOpen(dlg.get()));
        EXPECT_EQ(dlg->getWatchdog(), nullptr);
    }
    // Let the dialog go entirely while the watch thread ends.
    waitFor([] { return false; }, 300);
    Zy::StatusText::removeListener(listener);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), std::string(Zy::channelCodeText(Zy::ChannelCode::ScannerShutDown)));
    EXPECT_EQ(Zy::getDelayedOperations().pendingCount(), 0);
    EXPECT_EQ(log.count(), 0u) << "the watch's end reaches no dialog";
}

// --- the whole road inside a private network namespace ---

namespace {
// Marks the child process. Without it the test inside the namespace would start yet another child
// instead of running its body.
const char *const NamespaceEnv = "ZY_SHUTDOWN_TEST_IN_NETNS";
}

TEST(ShutdownInPrivateNetwork, TheDialogStaysWhileTheHostRefusesAndClosesWhenItsNetworkGoes)
{
    if (!qEnvironmentVariableIsSet(NamespaceEnv)) {
        // Run this test again inside a private user and network namespace.
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
        // The exit status and code mean something only after the process has finished, so
        // waitForFinished comes first. It also fails when unshare cannot be started, which leads
        // to a skip as well.
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "private network namespaces are not permitted here (unshare -rn): "
                         << probe.readAllStandardError().toStdString();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(NamespaceEnv), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The link is resolved here, in the test process; passed on as it stands, /proc/self/exe
        // would name whichever program opens it. The -r option maps the user to root, which
        // permits changing the loopback inside the new namespace.
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("-rn"), QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                     QStringLiteral("--gtest_filter=ShutdownInPrivateNetwork.*")});
        ASSERT_TRUE(child.waitForFinished(100000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // An exit code of 0 is also what gtest gives for a skipped test or a filter that matches
        // nothing; this line proves that one test really ran and passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }

    std::string error;
    // A new network namespace starts with its loopback down, so this has to precede listening and
    // connecting.
    ASSERT_TRUE(fake_scanner::bringLoopbackUp(&error)) << error;
    fake_scanner::FakeScanner scanner;
    std::atomic<bool> left {false};
    // The callback only sets a flag. The network stays up until the test has seen the dialog wait
    // on a refusing host, and is then taken down explicitly.
    scanner.setLeaveNetworkOnShutdown([&] { left = true; });
    ASSERT_TRUE(scanner.listen(0));
    auto connected = std::make_unique<ConnectedInterfaceT<Zy::PlugAppInterf>>(scanner);
    ASSERT_TRUE(connected->waitUntilIdle(scanner));
    WithApplication application;
    QueueLines log;
    auto old = Zy::setMessageBoxResponder([](const Zy::String &, const Zy::String &, unsigned) { return Zy::IDYES; });

    connected->app.doShutdown();
    EXPECT_TRUE(scanner.waitForCommand("Shutdown"));
    ASSERT_TRUE(waitFor([&] { return left.load(); }));
    DlgShutdown *dlg = nullptr;
    // doShutdown returns no pointer to the dialog it opens, so it is picked out of the open
    // dialogs by its type.
    for (Zy::DlgBase *d : Zy::DlgBase::instances())
        if (auto *s = dynamic_cast<DlgShutdown *>(d))
            dlg = s;
    ASSERT_TRUE(dlg) << "the wait dialog is open";
    // The scanner's host still refuses port 8: the dialog waits.
    ASSERT_TRUE(waitFor([&] { return dlg->getWatchdog()->lastSocketError() == ECONNREFUSED; }));
    EXPECT_TRUE(isOpen(dlg));
    // It powers off: its network goes.
    ASSERT_TRUE(fake_scanner::takeLoopbackDown(&error)) << error;
    // Closing may delete the dialog, and dlg would then dangle; QPointer turns null instead, and
    // the wait accepts either outcome.
    QPointer<DlgShutdown> watched(dlg);
    EXPECT_TRUE(waitFor([&] { return !watched || !watched->isVisible(); }, 20000));
    // One queue line shows that the close came from the watch thread and was handed over once.
    EXPECT_EQ(log.count(), 1u);
    Zy::setMessageBoxResponder(old);
    // Let go explicitly while the log sink, the application interface and the scanner still exist;
    // left to scope end, it would outlive the first two.
    connected.reset();
}
