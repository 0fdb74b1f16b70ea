// The SD-card detector link against tools/fake-detector, a second process
// speaking the detector's blocks over the per-user endpoints: registration,
// the transfer question and copy, blocks that must be ignored, and a
// detector started from the program folder when none runs.
#include <app/App.h>
#include <app/DetectorLink.h>

#include <endpoint/LocalEndpoint.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MessageBox.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tests/SuiteApp.h>
#include <zytest/EventLoopWait.h>

using namespace Zy;

namespace {

using suiteapp::waitFor;

QString fakeDetector()
{
    return qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/fake-detector");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The endpoints of this test in a folder of their own.
class PrivateEndpoints
{
public:
    PrivateEndpoints() : m_old(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path())); }
    ~PrivateEndpoints() { qputenv("XDG_RUNTIME_DIR", m_old); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

// tools/fake-detector scripted on its stdin; the event loop runs while it is
// waited for (the program's endpoint answers it from there).
class DetectorProcess
{
public:
    DetectorProcess()
    {
        m_process.setProgram(fakeDetector());
        m_process.start();
        m_ready = waitForLine(QStringLiteral("fake-detector: ready"));
    }
    ~DetectorProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool ready() const { return m_ready; }
    void command(const QString &line) { m_process.write((line + QLatin1Char('\n')).toUtf8()); }
    // Waits for a line starting with `prefix` after those already taken.
    bool waitForLine(const QString &prefix)
    {
        return waitFor([&] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            const QStringList lines = m_output.split(QLatin1Char('\n'));
            for (int i = m_taken; i + 1 < lines.size(); ++i)
                if (lines[i].startsWith(prefix)) {
                    m_taken = i + 1;
                    m_last = lines[i];
                    return true;
                }
            return false;
        });
    }
    QString last() const { return m_last; }

private:
    QProcess m_process;
    QString m_output, m_last;
    int m_taken = 0;
    bool m_ready = false;
};

class DetectorLinkTest : public suiteapp::WorkspaceSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        WorkspaceSuite::SetUp();
        m_oldBox = setMessageBoxResponder([this](const String &text, const String &, unsigned) {
            questions << text.toQString();
            return answer;
        });
        setAutoTransfer(true);
        theApp().getSDCardManager()->setDestination(m_dir.filePath(QStringLiteral("copies")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("copies")));
    }
    void TearDown() override
    {
        theApp().stopDetectorLink();
        setMessageBoxResponder(m_oldBox);
        setAutoTransfer(false);
    }
    void setAutoTransfer(bool on)
    {
        AllocMain lock(true, Models::instance()->context());
        theApp().setAttrValue(AppInterface::AttrAutoSDTransfer, on ? 1 : 0);
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    PrivateEndpoints endpoints;
    QStringList questions;
    int answer = IDYES;
    QTemporaryDir m_dir;

private:
    MessageBoxResponder m_oldBox;
};

} // namespace

TEST(DetectorBlock, LayoutAndTextBounds)
{
    const QString longTitle(300, QLatin1Char('t'));
    const QByteArray block = DetectorBlock::encode({DetectorBlock::Register, 0x0102030405060708ull, longTitle});
    ASSERT_EQ(block.size(), 528);
    EXPECT_EQ(block.left(8), QByteArray::fromHex("0100000000000000"));
    EXPECT_EQ(block.mid(8, 8), QByteArray::fromHex("0807060504030201"));
    EXPECT_EQ(block.mid(16, 2), QByteArray::fromHex("7400"));
    EXPECT_EQ(block.mid(16 + 2 * 255, 2), QByteArray(2, '\0')); // cut to 255 and closed
    EXPECT_EQ(DetectorBlock::decode(block)->text, longTitle.left(255));

    // Unit 255 is read as the closing zero whatever it holds.
    QByteArray full(528, 'A');
    EXPECT_EQ(DetectorBlock::decode(full)->text.size(), 255);
    for (int size : {0, 527, 529, 1024})
        EXPECT_FALSE(DetectorBlock::decode(QByteArray(size, '\0'))) << size;
}

// Two programs register under two titles and get the detector's id back.
TEST_F(DetectorLinkTest, TwoInstancesRegisterDistinctTitles)
{
    DetectorProcess detector;
    ASSERT_TRUE(detector.ready());
    SDCardDetectionInterfaceWnd first({}), second({});
    ASSERT_TRUE(first.create() && second.create()) << first.errorString().toStdString();
    EXPECT_NE(first.title(), second.title());
    EXPECT_NE(first.id(), second.id());
    const quint64 a = DetectorLink::registerWithDetector(first.id(), first.title(), QString());
    const quint64 b = DetectorLink::registerWithDetector(second.id(), second.title(), QString());
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("registered ")));
    EXPECT_EQ(detector.last(), QStringLiteral("registered ") + first.title());
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("registered ")));
    EXPECT_EQ(detector.last(), QStringLiteral("registered ") + second.title());
    EXPECT_TRUE(DetectorLink::unregisterFromDetector(first.id(), first.title()));
    EXPECT_TRUE(detector.waitForLine(QStringLiteral("unregistered ") + first.title()));
}

// A card with files in its scans or auto-backup folder asks, and Yes copies
// it; with the setting off, empty folders or No nothing is asked or copied.
TEST_F(DetectorLinkTest, CardWithScansAsksAndCopies)
{
    DetectorProcess detector;
    ASSERT_TRUE(detector.ready());
    ASSERT_TRUE(theApp().startDetectorLink(QString()));
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("registered ")));
    SDCardManager *manager = theApp().getSDCardManager();

    const QString empty = path(QStringLiteral("empty-card"));
    QDir().mkpath(empty + QStringLiteral("/Scans"));
    const QString scans = path(QStringLiteral("card"));
    writeFile(scans + QStringLiteral("/Scans/north.kvs"), "points");
    const QString backup = path(QStringLiteral("backup-card"));
    writeFile(backup + QStringLiteral("/Backup/_AUTO_BACKUP/a.kvs"), "backup");

    struct Case {
        const char *what;
        QString card;
        bool setting;
        int reply;
        int asked, copies;
    } cases[] = {
        {"setting off", scans, false, IDYES, 0, 0},
        {"empty scans folder, no backup", empty, true, IDYES, 0, 0},
        {"answered No", scans, true, IDNO, 1, 0},
        {"scans folder with files", scans, true, IDYES, 1, 1},
        {"auto-backup folder with files", backup, true, IDYES, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        questions.clear();
        answer = c.reply;
        setAutoTransfer(c.setting);
        const size_t before = manager->transfers().size();
        detector.command(QStringLiteral("notify 4 ") + c.card);
        ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
        EXPECT_TRUE(detector.last().endsWith(QStringLiteral(" accepted 1"))) << detector.last().toStdString();
        ASSERT_TRUE(waitFor([] { return getDelayedOperations().pendingCount() == 0; }));
        EXPECT_EQ(questions.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(questions[0],
                      QStringLiteral("Dorv SD-Card detected, do you want to start an automatic data transfer?"));
        }
        ASSERT_EQ(manager->transfers().size(), before + size_t(c.copies));
        if (c.copies) {
            ASSERT_TRUE(manager->waitTransfers(std::chrono::seconds(20)));
            EXPECT_TRUE(manager->transfers().back()->isTransferComplete());
        }
    }
    // The copy of the card is in the destination.
    EXPECT_EQ(QDir(path(QStringLiteral("copies"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

    // Kinds 3 and 5 go to the manager.
    detector.command(QStringLiteral("notify 3 ") + scans);
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
    EXPECT_TRUE(waitFor([&] { return manager->cards() == std::vector<String>{String(scans)}; }));
    detector.command(QStringLiteral("notify 5 ") + scans);
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
    EXPECT_TRUE(waitFor([&] { return manager->cards().empty(); }));
}

// Blocks of another size are refused at the endpoint; a block from another
// sender, or any block before the registration, is dropped unanswered.
TEST_F(DetectorLinkTest, WrongSizesForeignSendersAndEarlyBlocksAreIgnored)
{
    DetectorProcess detector;
    ASSERT_TRUE(detector.ready());
    const QString card = path(QStringLiteral("card"));
    writeFile(card + QStringLiteral("/Scans/north.kvs"), "points");

    // Early: the program's endpoint is open but the detector refused it (a
    // registration made by hand with another detector id is not ours).
    auto early = std::make_unique<SDCardDetectionInterfaceWnd>(
        [](const QByteArray &block) { theApp().dispatchDetectorMessage(block); });
    ASSERT_TRUE(early->create());
    ASSERT_NE(DetectorLink::registerWithDetector(early->id(), early->title(), QString()), 0u);
    detector.waitForLine(QStringLiteral("registered "));
    detector.command(QStringLiteral("notify 4 ") + card);
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
    ASSERT_TRUE(waitFor([] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_TRUE(questions.isEmpty()); // the application never registered

    ASSERT_TRUE(theApp().startDetectorLink(QString()));
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("registered ")));
    struct Case {
        const char *what;
        QString command;
        QString reply;
    } cases[] = {
        {"short block", QStringLiteral("forge 4 self 527 ") + card, QStringLiteral(" rejected 0")},
        {"long block", QStringLiteral("forge 4 self 1000 ") + card, QStringLiteral(" too-large 0")},
        {"foreign sender", QStringLiteral("forge 4 12345 528 ") + card, QStringLiteral(" accepted 1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        detector.command(c.command);
        for (int i = 0; i < 2; ++i) { // to both endpoints
            ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
            if (detector.last().contains(theApp().sdCardWindow()->title())) {
                EXPECT_TRUE(detector.last().endsWith(c.reply)) << detector.last().toStdString();
            }
        }
        ASSERT_TRUE(waitFor([] { return getDelayedOperations().pendingCount() == 0; }));
        EXPECT_TRUE(questions.isEmpty());
    }
    // The registered detector's own block is taken (once: the other
    // endpoint is gone).
    early.reset();
    detector.command(QStringLiteral("forge 4 self 528 ") + card);
    EXPECT_TRUE(waitFor([&] { return questions.size() == 1; }));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(detector.waitForLine(QStringLiteral("sent ")));
    ASSERT_TRUE(waitFor([] { return getDelayedOperations().pendingCount() == 0; }));
    EXPECT_EQ(questions.size(), 1);
}

// With no detector running, the registration starts "Sentrol -slave" from
// the program folder and registers with it; the unregistration at exit never
// starts one, and the detector then ends.
TEST_F(DetectorLinkTest, AbsentDetectorIsStartedFromTheProgramFolder)
{
    const QString folder = path(QStringLiteral("program"));
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(fakeDetector(), folder + QStringLiteral("/Sentrol")));
    const QString log = path(QStringLiteral("detector.log"));
    qputenv("FAKE_DETECTOR_LOG", QFile::encodeName(log));
    qputenv("FAKE_DETECTOR_LIFETIME_MS", "60000");
    ASSERT_FALSE(DetectorLink::detectorPresent());
    EXPECT_FALSE(DetectorLink::unregisterFromDetector(1, QStringLiteral("nobody")));
    EXPECT_FALSE(DetectorLink::detectorPresent()); // not started to unregister

    ASSERT_TRUE(theApp().startDetectorLink(folder));
    EXPECT_NE(theApp().detectorId(), 0u);
    theApp().stopDetectorLink();
    QFile f(log);
    ASSERT_TRUE(waitFor([&] {
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(QStringLiteral("unregistered"));
    }));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("started -slave\n"))) << text.toStdString();
    EXPECT_TRUE(waitFor([] { return !DetectorLink::detectorPresent(); })); // ended with its last program
    qunsetenv("FAKE_DETECTOR_LOG");
    qunsetenv("FAKE_DETECTOR_LIFETIME_MS");
}
