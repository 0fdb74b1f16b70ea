// Message boxes asked from the user-interface thread and from workers, shown
// for real and answered through their buttons; blocked dialogs answer alone.
#include <zybase/Log.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace Zyv4m8p0i23502t0;

namespace {

constexpr int kWaitMs = 20000;

// The box the user would see now (null when none is up).
QMessageBox *shownBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

QAbstractButton *buttonOf(QMessageBox *box, QMessageBox::StandardButton which)
{
    return box ? box->button(which) : nullptr;
}

// A model context of its own, removed afterwards.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_id = Models::instance()->newContext(String(u"boxes"), false);
        m_ctx = Models::instance()->context(m_id);
        ASSERT_TRUE(m_ctx);
    }
    void TearDown() override
    {
        m_ctx = nullptr;
        Models::instance()->rmContext(m_id);
    }
    int m_id = -1;
    SmartPtr<ModelContext> m_ctx;
};

// Log lines of the "MessageBox" source while it lives.
class BoxLog
{
public:
    BoxLog()
    {
        m_id = Log::addSink([this](int, const QString &source, int, const QString &text) {
            if (source != QLatin1String("MessageBox"))
                return;
            std::lock_guard g(m_mutex);
            m_lines << text;
        });
    }
    ~BoxLog() { Log::removeSink(m_id); }
    QStringList lines()
    {
        std::lock_guard g(m_mutex);
        return m_lines;
    }

private:
    int m_id = 0;
    std::mutex m_mutex;
    QStringList m_lines;
};

// Runs `act` once on the first box that comes up, from whatever event loop
// runs then (the box's own, while it is shown).
class WhenBoxShown
{
public:
    explicit WhenBoxShown(std::function<void(QMessageBox *)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QMessageBox *box = shownBox()) {
                m_timer.stop();
                m_act(box);
            }
        });
        m_timer.start();
    }

private:
    std::function<void(QMessageBox *)> m_act;
    QTimer m_timer;
};

} // namespace

// A worker holding the model lock asks; the box appears on the user-interface
// thread, which can take the lock meanwhile; the user's click is the answer
// and the worker holds its lock again afterwards.
TEST_F(MessageBoxTest, WorkerQuestionIsShownOnTheUserInterfaceThreadWithTheLockReleased)
{
    std::atomic<int> answer{0};
    std::atomic<int> depthAfter{0};
    bool lockFree = false;
    WhenBoxShown user([&](QMessageBox *box) {
        EXPECT_EQ(box->thread(), QThread::currentThread());
        EXPECT_EQ(box->text(), QStringLiteral("Keep the scan?"));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
        AllocMain probe(false, m_ctx);
        lockFree = probe.isHeld();
        ASSERT_TRUE(buttonOf(box, QMessageBox::No));
        buttonOf(box, QMessageBox::No)->click();
    });
    std::thread worker([&] {
        AllocMain lock(true, m_ctx);
        AllocMain inner(true, m_ctx);
        answer = SyncMessageBoxUserDecide(String(u"Keep the scan?"), MB_YESNO, MB_ICONQUESTION);
        depthAfter = inner.lockDepth();
    });

    const bool answered = QTest::qWaitFor([&] { return answer.load() != 0; }, kWaitMs);
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(lockFree) << "the asking worker kept the model lock while the box was up";
    EXPECT_EQ(answer.load(), IDNO);
    EXPECT_EQ(depthAfter.load(), 2);
}

// The user-interface thread asks while it holds the model lock: a worker can
// take the lock while the box is up.
TEST_F(MessageBoxTest, BoxOnTheUserInterfaceThreadLetsWorkersTakeTheLock)
{
    AllocMain held(true, m_ctx);
    bool workerGotLock = false;
    WhenBoxShown user([&](QMessageBox *box) {
        auto taken = std::async(std::launch::async, [&] {
            AllocMain lock(m_ctx.get(), std::chrono::milliseconds(kWaitMs));
            return lock.isHeld();
        });
        if (taken.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready)
            workerGotLock = taken.get();
        buttonOf(box, QMessageBox::Ok)->click();
    });
    EXPECT_EQ(SyncMessageBoxUserInform(String(u"Scan finished"), MB_ICONINFORMATION), IDOK);
    EXPECT_TRUE(workerGotLock);
    EXPECT_EQ(held.lockDepth(), 1);
}

// While dialogs are blocked every box takes its default answer without being
// shown, on any thread, and says so in the log.
TEST_F(MessageBoxTest, BlockedDialogsAnswerTheDefaultAndLogIt)
{
    struct Case
    {
        unsigned type;
        int expected;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
    };
    BoxLog log;
    DlgBaseBlock block;
    ASSERT_TRUE(DlgBaseBlock::isBlocked());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(SyncMessageBoxUserDecide(String(u"ui thread"), c.type), c.expected);
        int fromWorker = 0;
        std::thread([&] { fromWorker = SyncMessageBoxUserDecide(String(u"worker"), c.type); }).join();
        EXPECT_EQ(fromWorker, c.expected);
        EXPECT_EQ(shownBox(), nullptr);
    }
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(QStringLiteral("without asking: dialogs are blocked")).size(), 2 * int(std::size(cases)));
    EXPECT_EQ(lines.filter(QStringLiteral("worker")).size(), int(std::size(cases)));
}

// A worker that waits for a box nobody answers gets the default answer once
// dialogs become blocked (as when the program is told to end).
TEST_F(MessageBoxTest, WaitingWorkerIsReleasedWhenDialogsBecomeBlocked)
{
    ASSERT_FALSE(DlgBaseBlock::isBlocked());
    std::atomic<int> answer{0};
    bool releasedWhileShown = false;
    WhenBoxShown user([&](QMessageBox *box) {
        {
            DlgBaseBlock block;
            releasedWhileShown = QTest::qWaitFor([&] { return answer.load() != 0; }, kWaitMs);
        }
        box->reject();
    });
    std::thread worker([&] { answer = SyncMessageBoxUserDecide(String(u"Overwrite?"), MB_YESNO | MB_DEFBUTTON2); });
    const bool answered = QTest::qWaitFor([&] { return answer.load() != 0; }, kWaitMs);
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(releasedWhileShown);
    EXPECT_EQ(answer.load(), IDNO);
    EXPECT_TRUE(QTest::qWaitFor([] { return shownBox() == nullptr; }, kWaitMs));
}

// Notices told by workers come one box at a time: the same text told again
// while its box is up, or while it waits, is counted in that box; another
// text gets a box of its own once the first is closed, never one over it.
TEST_F(MessageBoxTest, NoticesComeOneAtATimeAndCountTheirRepeats)
{
    QStringList closed; // the boxes' texts as the user closed them
    int mostAtOnce = 0;
    bool busy = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QMessageBox *box = shownBox();
        if (!box || busy)
            return;
        busy = true;
        if (closed.isEmpty()) {
            std::thread([] {
                for (int i = 0; i < 50; ++i)
                    postMessageBoxNotice(String(u"Disk full"), MB_ICONERROR);
                for (int i = 0; i < 3; ++i)
                    postMessageBoxNotice(String(u"Scanner lost"), MB_ICONERROR);
            }).join();
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->text().contains(QStringLiteral("(repeated 50 times)")); },
                                        kWaitMs));
        }
        int up = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            up += qobject_cast<QMessageBox *>(w) && w->isVisible();
        mostAtOnce = std::max(mostAtOnce, up);
        closed << box->text();
        buttonOf(box, QMessageBox::Ok)->click();
        busy = false;
    });
    user.start();
    std::thread([] { postMessageBoxNotice(String(u"Disk full"), MB_ICONERROR); }).join();

    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 2 && !shownBox(); }, kWaitMs)) << closed.join(" | ").toStdString();
    EXPECT_EQ(closed, QStringList({"Disk full\n\n(repeated 50 times)", "Scanner lost\n\n(repeated 2 times)"}));
    EXPECT_EQ(mostAtOnce, 1);
}
