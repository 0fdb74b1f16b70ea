/*
 * Tests the transfer program from single functions up to the real executable. FerrimoEnv gives a
 * test private settings, runtime, card and destination folders, and most of its tests run a
 * CFerrimoApp in this process while a helper thread or a second process sends requests. Because
 * the endpoint is served by this thread's event loop, whoever waits for an answer must keep that
 * loop running. HeldTransfer stops a copy at a known point, so that ending in mid-file can be
 * tested without depending on timing. Source trees are compared before and after, since a transfer
 * must leave the card untouched.
 */
#include "TreeHelpers.h"

#include <CFerrimoApp.h>
#include <ElidedLabel.h>
#include <FerrimoSelfTests.h>
#include <InterfaceDataWnd.h>
#include <TransferCommandLineInfo.h>
#include <TransferView.h>

#include <endpoint/LocalEndpoint.h>
#include <zybase/Log.h>
#include <zybase/RegKeys.h>
#include <zylib/app/TerminationSignals.h>
#include <zylib/app/UnitTest.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/JobManager.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using ZyPlatform::EndpointStatus;

namespace {

QString binDir()
{
    // The folder of the test executable serves as fallback when the variable is not set.
    return qEnvironmentVariable("ZY_BIN_DIR", QCoreApplication::applicationDirPath());
}

QByteArray utf16z(const QString &text)
{
    // The size counts UTF-16 units, hence the factor 2, and the two added bytes form one zero
    // unit. On a little-endian machine "/a" becomes 2F 00 61 00 00 00.
    QByteArray b(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return b.append('\0').append('\0');
}

// Runs a blocking call on another thread while this thread's event loop runs
// (so the program in this process can serve it); bounded.
template <typename T>
T whileServing(std::function<T()> call)
{
    QEventLoop loop;
    auto result = std::async(std::launch::async, [&] {
        T r = call();
        // The quit is posted to the loop's thread instead of called directly. If the call ends
        // before exec has started, the event waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        return r;
    });
    // Ends the loop after 30 seconds even when no answer comes, so the expectation below can
    // report it.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return result.get();
}

// A second process hands `folder` over; the event loop serves it meanwhile.
int sendFromAnotherProcess(const QStringList &args)
{
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&sender, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started emits errorOccurred but not finished; without this
    // connection the loop would run until the timer.
    QObject::connect(&sender, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    sender.start(binDir() + "/transfer-send", args);
    loop.exec();
    EXPECT_EQ(sender.state(), QProcess::NotRunning);
    // A crashed sender has no meaningful exit code, so it is mapped to -1, which no test expects.
    return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
}

// Stands for the desktop's file manager: folders the program opens arrive here.
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    // URL handlers are registered for the whole process, so file URLs come here for as long as
    // this object lives, and the destructor gives them back.
    FolderOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// Private runtime and settings folders for each test; the destination of the
// transfers is set in the main program's settings, as a user would.
class FerrimoEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old values are stored before being replaced, because the environment is shared by
        // the tests of this process and TearDown puts them back.
        for (const char *var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "ZY_MACHINE_CONFIG_DIR", "HOME"})
            m_saved[var] = qgetenv(var);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.path() + "/run"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path() + "/config"));
        qputenv("ZY_MACHINE_CONFIG_DIR", QFile::encodeName(m_root.path() + "/machine"));
        qputenv("HOME", QFile::encodeName(m_root.path() + "/home"));
        // The folders must exist before the program starts; the runtime folder is then closed to
        // other users, as is usual for XDG_RUNTIME_DIR.
        for (const char *d : {"/run", "/config", "/machine", "/home", "/cards", "/dest"})
            QDir().mkpath(m_root.path() + d);
        ::chmod(QFile::encodeName(m_root.path() + "/run").constData(), 0700);
        Zy::RegKeys::setMachineConfigDir(QString());
    }
    void TearDown() override
    {
        for (const auto &[var, value] : m_saved)
            qputenv(var.c_str(), value);
    }

    // Writes the destination under the key the program itself reads, for the user or for the
    // machine. Child processes see it too, because they inherit the folders set in SetUp.
    void setSetting(Zy::RegRoot root, const QString &value)
    {
        Zy::RegKeys keys;
        keys.setPrefix(Zy::String(CFerrimoApp::settingsPath), root, false);
        ASSERT_TRUE(keys.setKey(Zy::String(CFerrimoApp::destinationValue), Zy::String(value)));
    }

    QString cards() const { return m_root.path() + "/cards"; }
    QString dest() const { return m_root.path() + "/dest"; }

    // GoogleTest creates a new fixture object for each test, so each one starts with an empty
    // root, and the folder is deleted with the object.
    QTemporaryDir m_root;
    std::map<std::string, QByteArray> m_saved;
};

} // namespace

TEST(TransferCommandLineInfo, UnitTestSwitchIsSplitIntoThreeTexts)
{
    struct Case
    {
        QStringList args;
        bool requested;
        const char *first, *second, *rest; // nullptr: NIL
    };
    // The table separates a missing text from an empty one: "/unittest" alone requests the run
    // with an empty first text, while texts that were not given stay NIL. The rest keeps its
    // commas, and the switch is case-sensitive.
    const Case cases[] = {
        {{"/unittest:a,b,c"}, true, "a", "b", "c"},
        {{"-unittest:a"}, true, "a", nullptr, nullptr},
        {{"/unittest:a,b"}, true, "a", "b", nullptr},
        {{"/unittest: a , b , c, d "}, true, "a", "b ", "c, d"},
        {{"/unittest"}, true, "", nullptr, nullptr},
        {{"xxunittest:a,b"}, true, "t:a", "b", nullptr}, // the tenth character on, wherever "unittest" is
        {{"/UNITTEST:a"}, false, nullptr, nullptr, nullptr},
        {{"/folder", "scan"}, false, nullptr, nullptr, nullptr},
        {{}, false, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TransferCommandLineInfo info;
        info.parse(c.args);
        EXPECT_EQ(info.unitTestRequested(), c.requested);
        // A null expectation asks for NIL and "" for an empty text; comparing the converted
        // strings alone might not tell the two apart.
        auto check = [](const Zy::String &s, const char *expected) {
            if (!expected)
                EXPECT_TRUE(s.isNil()) << s.toQString().toStdString();
            else
                EXPECT_EQ(s.toQString(), QString::fromUtf8(expected));
        };
        check(info.first(), c.first);
        check(info.second(), c.second);
        check(info.rest(), c.rest);
    }
}

TEST(CFerrimoApp, RequestPayloadsAreReadWithinTheirBytesOnly)
{
    const QString folder = QStringLiteral("/media/card Süd");
    // The text "/a" fills bytes 0 to 3, so inserting at 4 puts the unit 0xD800 between it and the
    // terminator. The explicit length 2 is needed because the inserted bytes begin with a zero.
    QByteArray loneSurrogate = utf16z(QStringLiteral("/a"));
    loneSurrogate.insert(4, "\x00\xD8", 2);
    struct Case
    {
        const char *what;
        QByteArray payload;
        QString folder; // empty: refused
        const char *why;
    };
    // The terminator must be a whole zero unit at an even offset. In the split case, bytes 3 and 4
    // are both zero but belong to different units, so the payload counts as unterminated. What
    // follows a proper terminator is ignored.
    const Case cases[] = {
        {"path", utf16z(folder), folder, ""},
        {"bytes after the zero", utf16z(folder) + QByteArray("junk\0\0", 6), folder, ""},
        {"odd trailing byte", utf16z(folder) + "x", folder, ""},
        {"no zero", utf16z(folder).chopped(2), {}, "no terminating zero"},
        {"zero split across units", QByteArray("/\0a\0\0", 5), {}, "no terminating zero"},
        {"empty", QByteArray(), {}, "no terminating zero"},
        {"only the zero", QByteArray("\0\0", 2), {}, "empty"},
        {"unpaired surrogate", loneSurrogate, {}, "not valid UTF-16"},
        {"relative", utf16z(QStringLiteral("card/Scans")), {}, "not an absolute path"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(CFerrimoApp::folderFromPayload(c.payload, &why), c.folder);
        // For accepted payloads the expected reason is empty, and since any text contains the
        // empty one, this line tests refusals alone.
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

TEST_F(FerrimoEnv, SettingsComeFromTheMainProgramsKey)
{
    struct Case
    {
        const char *what;
        QString user, machine;
        QString expected; // empty: the default
        bool unusable;    // the self-test reports the settings as failed
    };
    // The user's value wins over the machine's, and an empty one counts as not set. A relative
    // path is a fault if it is the value that would be used; behind a valid user value, the
    // machine's relative path goes unnoticed.
    const Case cases[] = {
        {"none", "", "", "", false},
        {"user", "/data/user", "/data/machine", "/data/user", false},
        {"machine", "", "/data/machine", "/data/machine", false},
        {"relative user value", "data", "", "", true},
        {"relative machine value", "", "data", "", true},
        {"relative machine value behind a user value", "/data/user", "data", "/data/user", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are written in each round, because the settings folder is shared by the
        // rounds and an earlier value would otherwise remain.
        setSetting(Zy::HKEY_CURRENT_USER, c.user);
        setSetting(Zy::HKEY_LOCAL_MACHINE, c.machine);
        registerFerrimoSelfTests();
        EXPECT_EQ(Zy::UnitTest::runUnitTests(Zy::String(u"settings"), Zy::String::NIL, Zy::String::NIL),
                  c.unusable ? 1 : 0);
        // A new program is started for each case, after the settings are written, and ended before
        // the next one begins.
        CFerrimoApp app;
        ASSERT_TRUE(app.initInstance({}));
        // The default depends on the system's folders, so it is enough that it lies below the
        // test's own home folder.
        if (c.expected.isEmpty())
            EXPECT_TRUE(app.destinationFolder().startsWith(m_root.path() + "/home/"))
                << app.destinationFolder().toStdString();
        else
            EXPECT_EQ(app.destinationFolder(), c.expected);
        EXPECT_EQ(app.view()->folderLine()->text(), QStringLiteral("Files go to: ") + app.destinationFolder());
        app.exitInstance();
    }
}

TEST_F(FerrimoEnv, AFolderHandedOverByAnotherProcessArrivesIntact)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    const QString card = cards() + "/CARD";
    // 5 MiB and 3 bytes is no multiple of a usual block size, so the last block is a partial one.
    // The empty readme below covers the other extreme and must be counted as a copied file too.
    writeFile(card + "/Scans/Scan001/points.kvs", pattern(5 * 1024 * 1024 + 3, 1));
    writeFile(card + "/Scans/Scan002/points.kvs", pattern(300000, 2));
    writeFile(card + "/Backup/_AUTO_BACKUP/settings.xml", pattern(4000, 3));
    writeFile(card + "/readme.txt", QByteArray());
    const auto before = snapshot(cards());

    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    // The spy is connected before the request is sent, as the transfer may finish while the
    // sender's event loop is still running.
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    std::vector<int> bars;
    QObject::connect(app.view()->progressBar(), &QProgressBar::valueChanged, [&](int v) { bars.push_back(v); });

    EXPECT_EQ(sendFromAnotherProcess({card}), 0);
    // wait() notices just those signals that arrive after it is called. The count is looked at
    // first, so a transfer that has already finished does not cost 30 seconds and fail the test.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    const auto report = finished.at(0).at(0).value<Zy::TransferReport>();

    EXPECT_TRUE(report.complete()) << report.details().toStdString();
    EXPECT_EQ(report.filesCopied, 4);
    // Compares the two trees on disk, independently of the number the report claims.
    EXPECT_EQ(compareTree(card, report.target), 4);
    EXPECT_EQ(snapshot(cards()), before);
    EXPECT_EQ(app.view()->progressBar()->value(), 100);
    EXPECT_EQ(app.view()->button()->text(), QStringLiteral("Close"));
    EXPECT_EQ(app.view()->statusLine()->text(), QStringLiteral("Transfer Complete!"));
    ASSERT_FALSE(bars.empty());
    // The intermediate values depend on timing, but the last change of the bar must end at 100.
    EXPECT_EQ(bars.back(), 100);
    EXPECT_FALSE(app.view()->problems()->isVisible());
    // Where the files went, openable from the window; then it waits again.
    EXPECT_EQ(app.view()->folderLine()->text(), QStringLiteral("Copied to: ") + report.target);
    // The handler has to be in place before the click, or the real file manager would be asked to
    // open the folder.
    FolderOpener opener;
    ASSERT_TRUE(app.view()->openButton()->isEnabled());
    app.view()->openButton()->click();
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(report.target)});
    EXPECT_TRUE(app.view()->waitingLine()->isVisibleTo(app.view()));
    // Without a notification area the window says so and goes on.
    EXPECT_FALSE(app.view()->isTrayIconShown());
    EXPECT_FALSE(app.view()->noTrayNote()->isHidden());
    app.exitInstance();
}

TEST_F(FerrimoEnv, FilesThatCouldNotBeCopiedAreShownAndTheSourceStaysAsItWas)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    const QString card = cards() + "/CARD";
    writeFile(card + "/Scans/a.kvs", pattern(100000, 4));
    writeFile(card + "/Scans/b.kvs", pattern(2000, 5));
    // The card holds two ordinary files and two entries that are not: a symbolic link and a named
    // pipe. Opening a pipe for reading normally blocks until a writer appears, so the copier has
    // to recognise it without opening it that way.
    ASSERT_TRUE(QFile::link("/etc/hostname", card + "/Scans/elsewhere.kvs"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(card + "/Scans/pipe").constData(), 0600), 0);
    const auto before = snapshot(cards());

    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    EXPECT_EQ(sendFromAnotherProcess({card}), 0);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    const auto report = finished.at(0).at(0).value<Zy::TransferReport>();

    EXPECT_FALSE(report.complete());
    // The two ordinary files arrive although the other entries fail: one bad entry does not stop
    // the transfer.
    EXPECT_EQ(report.filesCopied, 2);
    EXPECT_EQ(compareTree(card, report.target), 2);
    EXPECT_EQ(snapshot(cards()), before);
    // Not "Transfer Complete!": the dialog lists what was left behind.
    const QString shown = app.view()->problems()->toPlainText();
    EXPECT_NE(app.view()->statusLine()->text(), QStringLiteral("Transfer Complete!"));
    EXPECT_TRUE(app.view()->statusLine()->text().contains(QStringLiteral("not copied")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Scans/elsewhere.kvs"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Scans/pipe"))) << shown.toStdString();
    EXPECT_EQ(app.view()->button()->text(), QStringLiteral("Close"));
    // The bar shows how much of the work has been dealt with and not its success, so it reaches
    // 100 here as well.
    EXPECT_EQ(app.view()->progressBar()->value(), 100);
    app.exitInstance();
}

TEST_F(FerrimoEnv, BadRequestsAreRefusedAndTheProgramGoesOn)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    writeFile(cards() + "/CARD/a.kvs", "abc");
    writeFile(cards() + "/plain.txt", "x");
    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    const QString name = QString::fromLatin1(InterfaceDataWnd::title);

    struct Case
    {
        const char *what;
        QByteArray raw;
        EndpointStatus status;
    };
    // The first two cases must be refused for size: one really carries 65538 bytes, two over the
    // limit, while the other has a header that claims far more than the two bytes behind it.
    // Well-formed frames with an unusable path get as far as the program and come back as
    // Rejected.
    const Case cases[] = {
        {"oversized", ZyPlatform::encodeEndpointRequest(0, QByteArray(InterfaceDataWnd::maxPayload + 2, 'a')),
         EndpointStatus::TooLarge},
        {"oversized, lying header", QByteArray("ZYE1\0\0\0\0\xff\xff\xff\x7f", 12) + "ab", EndpointStatus::TooLarge},
        {"not a frame", QByteArray("hello there, Ferrimo"), EndpointStatus::Malformed},
        {"no terminating zero", ZyPlatform::encodeEndpointRequest(0, utf16z(cards()).chopped(2)), EndpointStatus::Rejected},
        {"a file, not a folder", ZyPlatform::encodeEndpointRequest(0, utf16z(cards() + "/plain.txt")), EndpointStatus::Rejected},
        {"missing folder", ZyPlatform::encodeEndpointRequest(0, utf16z(cards() + "/none")), EndpointStatus::Rejected},
        {"relative path", ZyPlatform::encodeEndpointRequest(0, utf16z("CARD")), EndpointStatus::Rejected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The raw bytes are sent from a helper thread, because this thread has to run the event
        // loop that answers them.
        const auto answer = whileServing<ZyPlatform::EndpointAnswer>([&] { return ZyPlatform::sendRawToEndpoint(name, c.raw, 20000); });
        // A refusal is still an answer: the request counts as delivered, and the reason is in the
        // reply's status.
        ASSERT_TRUE(answer.delivered) << answer.error.toStdString();
        EXPECT_EQ(answer.reply.status, c.status);
        EXPECT_EQ(answer.reply.result, 0);
        EXPECT_EQ(app.activeTransfers(), 0);
    }
    EXPECT_EQ(sendFromAnotherProcess({"--no-absolute", "CARD"}), 2);
    // Refused requests leave no trace, neither a finished signal nor a folder at the destination.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(QDir(dest()).isEmpty());

    // Still serving: a good request after all that is carried out.
    EXPECT_EQ(sendFromAnotherProcess({cards() + "/CARD"}), 0);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_TRUE(finished.at(0).at(0).value<Zy::TransferReport>().complete());
    app.exitInstance();
}

TEST_F(FerrimoEnv, EndingDuringTransfersStopsThemAndReportsWhatWasNotCopied)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    // Three cards of four files with 4 MiB each make 48 MiB, enough that the end request meets
    // unfinished work. The seeds 0 to 3, 10 to 13 and 20 to 23 give each file different contents,
    // so mixed-up files would be noticed.
    for (int card = 0; card < 3; ++card)
        for (int i = 0; i < 4; ++i)
            writeFile(cards() + QStringLiteral("/CARD%1/scan%2.kvs").arg(card).arg(i), pattern(4 * 1024 * 1024, quint32(card * 10 + i)));
    const auto before = snapshot(cards());

    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    // The end of the program is a signal of its own: requestQuit returns at once, and ended
    // follows when the last transfer has stopped.
    QSignalSpy ended(&app, &CFerrimoApp::ended);
    for (int card = 0; card < 3; ++card)
        ASSERT_TRUE(app.startTransfer(cards() + QStringLiteral("/CARD%1").arg(card)));
    // The user ends the program at once, with transfers running and queued;
    // the program ends once they have all stopped.
    app.requestQuit();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));

    // Whatever had been done by then: every transfer reported, every file
    // either complete at the destination or named as not copied.
    EXPECT_EQ(finished.count(), 3);
    EXPECT_EQ(app.activeTransfers(), 0);
    int stopped = 0;
    for (const auto &args : finished) {
        const auto report = args.at(0).value<Zy::TransferReport>();
        stopped += report.cancelled ? 1 : 0;
        EXPECT_TRUE(report.details().contains(report.source)) << report.details().toStdString();
        // An empty target marks a transfer that was cancelled before it made its folder. There is
        // no tree to compare then, so the loop goes on to the next report.
        if (report.target.isEmpty()) {
            // Never began: the folder as a whole is named as not copied.
            ASSERT_EQ(report.failures.size(), 1u);
            EXPECT_TRUE(report.cancelled);
            EXPECT_TRUE(report.failures[0].path.isEmpty());
            EXPECT_TRUE(report.summary().contains(QStringLiteral("nothing copied")));
            continue;
        }
        // No file may go missing from the account: with 4 files of which 1 was copied, the report
        // must name 3 failures. The next line checks the copied number against the disk.
        EXPECT_EQ(report.filesCopied + int(report.failures.size()), report.filesTotal) << report.details().toStdString();
        EXPECT_EQ(compareTree(report.source, report.target), report.filesCopied);
    }
    EXPECT_GE(stopped, 1); // at least the queued ones never ran to the end
    // Looks for leftovers of interrupted copies below the whole destination, hidden files
    // included.
    QDirIterator it(dest(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(QFileInfo(it.next()).fileName().startsWith(QLatin1String(Zy::TransferCopier::temporaryPrefix())));
    EXPECT_EQ(snapshot(cards()), before);
    // No more requests once ending.
    EXPECT_FALSE(app.startTransfer(cards() + "/CARD0"));
    app.exitInstance();
}

namespace {

// Holds a job's thread at its first progress report inside a file (a block
// of it written under its temporary name) until released.
class ProgressGate : public Zy::Observer
{
public:
    int changedNotify(Zy::Observer *changed, Zy::Observer *source) override
    {
        auto *attr = Zy::classCast<Zy::Attribute>(changed);
        auto *job = attr ? Zy::classCast<Zy::Job>(attr->getLocation(-1)) : nullptr;
        // The exchange lets one notification through and no second one. Setting the promise again
        // would throw, and later progress reports must pass without being held.
        if (job && !m_held.exchange(true)) {
            m_reached.set_value();
            // Blocks the thread that sent the notification, so the gate belongs on a job that runs
            // on a worker. The time limit lets the worker go on if a failed test never releases
            // it.
            m_release.wait_for(std::chrono::seconds(30));
        }
        return Zy::Observer::changedNotify(changed, source);
    }
    bool waitReached() { return m_reachedFuture.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
    // To be called once per gate; a second set_value throws.
    void release() { m_releasePromise.set_value(); }

private:
    std::atomic<bool> m_held{false};
    std::promise<void> m_reached;
    // Initialised from m_reached, so it has to be declared after it. The future is taken here
    // once, because a promise hands out its future a single time.
    std::future<void> m_reachedFuture = m_reached.get_future();
    std::promise<void> m_releasePromise;
    std::shared_future<void> m_release = m_releasePromise.get_future().share();
};

// Keeps a worker of a job manager busy until released.
class BusyJob : public Zy::Job
{
public:
    int run() override
    {
        // Reports that a worker has really taken the job, which accept alone does not show.
        m_started.set_value();
        m_go.wait_for(std::chrono::seconds(30));
        return 0;
    }
    bool waitStarted() { return m_startedFuture.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
    // Must be assigned before the job is handed to a manager, since run waits on it and a
    // default-constructed future has nothing to wait for. It is shared so that one signal frees
    // several jobs.
    std::shared_future<void> m_go;

private:
    std::promise<void> m_started;
    std::future<void> m_startedFuture = m_started.get_future();
};

// Holds a transfer at its first block inside a file (a block of it written
// under its temporary name) until released: both workers are kept busy while
// the gate is put on the queued transfer, then let go.
class HeldTransfer
{
public:
    // Queues the transfer of `folder`; true once it is held mid-file.
    bool start(CFerrimoApp &app, const QString &folder)
    {
        // Takes the manager whose workers carry out the transfers, so the jobs put here compete
        // with the transfer for the same threads.
        Zy::JobManager *manager = Zy::Models::instance()->context(-1)->getJobManagerInterface()->getHiPrioBgJobManager();
        const std::shared_future<void> going = m_go.get_future().share();
        for (int i = 0; i < 2; ++i) {
            m_busy.emplace_back(new BusyJob);
            m_busy.back()->init(0, nullptr);
            m_busy.back()->m_go = going;
        }
        // The first job still holds its worker when the second is accepted, so the second can
        // start only on another one. After this loop both workers are blocked and a new transfer
        // has to stay in the queue.
        for (auto &b : m_busy)
            if (!manager->accept(b.get(), 0) || !b->waitStarted())
                return false;
        // Exactly one transfer may be known, because the next lines take entry 0 as the one just
        // started.
        if (!app.startTransfer(folder) || app.transfers().size() != 1)
            return false;
        queuedWhileBusy = !app.view()->waitingLine()->isVisibleTo(app.view());
        job = app.transfers()[0];
        // The observer is attached while the transfer cannot run yet, so its first progress report
        // cannot be missed. After the start there would be a race between this line and the
        // worker.
        job->getAttribute(Zy::Job::AttrPercent)->addObserver(&m_gate, 300, 0, false);
        // Frees both busy jobs with one call, and a worker then picks up the queued transfer. The
        // flag set next keeps the destructor from setting the promise a second time.
        m_go.set_value();
        m_goSet = true;
        return m_gate.waitReached();
    }
    void release() { m_gate.release(); }
    ~HeldTransfer()
    {
        // A start that failed half-way still lets the workers go.
        if (!m_goSet)
            m_go.set_value();
    }

    Zy::SmartPtr<Zy::TransferJob> job;
    bool queuedWhileBusy = false; // the window no longer said it was waiting

private:
    ProgressGate m_gate; // outlives the program, which detaches it
    std::promise<void> m_go;
    bool m_goSet = false;
    // Holds references to the busy jobs, so they can still be asked whether they have started.
    std::vector<Zy::SmartPtr<BusyJob>> m_busy;
};

QStringList temporariesBelow(const QString &root)
{
    QStringList found;
    // Hidden entries are asked for explicitly, because the iterator would otherwise skip names
    // that begin with a dot.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (QFileInfo(p).fileName().startsWith(QLatin1String(Zy::TransferCopier::temporaryPrefix())))
            found << p;
    }
    return found;
}

// A card of a small and a large file; answers its snapshot.
std::map<QString, QByteArray> writeCardWithALargeFile(const QString &card)
{
    // The name "zlarge" sorts after "small". The tests rely on the small file being finished when
    // the copy is held inside the large one, whose 24 MiB leave plenty still to be written at that
    // point.
    writeFile(card + "/Scans/small.kvs", pattern(1000, 7));
    writeFile(card + "/Scans/zlarge.kvs", pattern(24 * 1024 * 1024, 8));
    return snapshot(card);
}

// A transfer of that card stopped inside the large file: the small file is
// kept, nothing of the large one, and the report says so.
void expectStoppedInsideTheLargeFile(const Zy::TransferReport &report, const QString &dest)
{
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.filesCopied, 1);
    // An ASSERT in a helper leaves the helper alone, which is enough to protect the access to
    // failures[0] below.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].path, QStringLiteral("Scans/zlarge.kvs"));
    EXPECT_TRUE(QFile::exists(report.target + "/Scans/small.kvs"));
    EXPECT_FALSE(QFile::exists(report.target + "/Scans/zlarge.kvs"));
    EXPECT_EQ(compareTree(report.source, report.target), 1);
    // Nothing may remain under a temporary name either; the half-written block belongs to no
    // finished file and has to be removed.
    EXPECT_TRUE(temporariesBelow(dest).isEmpty());
}

} // namespace

TEST_F(FerrimoEnv, AbortInTheMiddleOfALargeFileReturnsAtOnceAndKeepsNoPartOfIt)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    const auto before = writeCardWithALargeFile(cards() + "/CARD");

    HeldTransfer held; // outlives the program
    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    QSignalSpy ended(&app, &CFerrimoApp::ended);
    // The line about waiting is visible before the transfer and, as queuedWhileBusy records, gone
    // as soon as one is queued, even though no worker has taken it up.
    EXPECT_TRUE(app.view()->waitingLine()->isVisibleTo(app.view()));

    // The transfer runs until its first block of the large file.
    ASSERT_TRUE(held.start(app, cards() + "/CARD"));
    EXPECT_TRUE(held.queuedWhileBusy);
    const Zy::SmartPtr<Zy::TransferJob> job = held.job;
    // Mid-file: the small file is in place, the large one half written.
    ASSERT_EQ(temporariesBelow(dest()).size(), 1u);

    // "Abort" returns while the copy is still held mid-file: nobody waits
    // for it on the user-interface thread, and the window says what happens.
    app.view()->trayMenu()->actions()[0]->trigger();
    // These checks run while the copy is still blocked by the gate. If the menu's action waited
    // for the copy, it could not return until the gate's 30-second limit had passed.
    EXPECT_TRUE(app.isStopping());
    EXPECT_EQ(app.activeTransfers(), 1);
    EXPECT_TRUE(job->isCancelled());
    EXPECT_FALSE(app.view()->button()->isEnabled());
    EXPECT_TRUE(app.view()->statusLine()->text().startsWith(QStringLiteral("Stopping")));
    EXPECT_EQ(ended.count(), 0);
    app.requestQuit(); // asking again changes nothing

    // The copy stops at its next block; then, and only then, the program ends.
    held.release();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    // Exactly one ended signal, although the end was requested twice.
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(finished.count(), 1);
    const auto report = finished.at(0).at(0).value<Zy::TransferReport>();
    expectStoppedInsideTheLargeFile(report, dest());
    EXPECT_EQ(snapshot(cards() + "/CARD"), before);
    // The report's summary has replaced the "Stopping" text, so the last job update still reached
    // the window after the stop was requested.
    EXPECT_TRUE(app.view()->statusLine()->text().startsWith(QStringLiteral("Transfer cancelled")));
    EXPECT_TRUE(app.view()->folderLine()->text().endsWith(report.target));
    app.exitInstance();
}

// A stop signal in the middle of a copy (the session ends, then Ctrl+C as
// well) is taken like "Abort": the program keeps serving its window until the
// copy has stopped at its next block, and a repeated signal does not end it
// at once. Real signals through the program's own handlers, which stay for the
// rest of this process.
TEST_F(FerrimoEnv, StopSignalsDuringACopyEndTheProgramOnlyOnceTheCopyHasStopped)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    const auto before = writeCardWithALargeFile(cards() + "/CARD");

    HeldTransfer held; // outlives the program
    CFerrimoApp app;
    ASSERT_TRUE(app.initInstance({}));
    QSignalSpy finished(&app, &CFerrimoApp::transferFinished);
    QSignalSpy ended(&app, &CFerrimoApp::ended);
    QEventLoop loop; // the program's main loop
    QObject::connect(&app, &CFerrimoApp::ended, &loop, &QEventLoop::quit);
    bool stoppingWhileCopying = false;
    // The handler is installed before the transfer starts and refers to held.job, which is filled
    // in later; this works because the signals are raised after start has returned.
    ASSERT_TRUE(Zy::TerminationSignals::install(
        [&] {
            app.requestQuit();
            // Once the loop has taken the signals: still running, still copying.
            QTimer::singleShot(0, &app, [&] {
                // Records the state and leaves the judgement to the test body, since the loop has
                // to go on running. The button must be disabled already while ended has not been
                // emitted yet.
                stoppingWhileCopying = app.isStopping() && ended.isEmpty() && held.job->isCancelled()
                                       && !app.view()->button()->isEnabled();
                // The gate opens after the state has been recorded. It can be opened once, so the
                // test also depends on this handler running a single time for the three signals.
                held.release();
            });
        },
        {.hangUp = true, .cooperative = true}));
    ASSERT_TRUE(held.start(app, cards() + "/CARD"));
    ASSERT_EQ(temporariesBelow(dest()).size(), 1u);

    // The signals are raised before the loop runs, so they are pending together when it starts.
    // SIGHUP comes first and has to be the number reported further down.
    for (const int sig : {SIGHUP, SIGINT, SIGTERM})
        ASSERT_EQ(::raise(sig), 0);
    // If the program never ended, this timer would stop the loop, and the check of the ended count
    // would fail instead of the test hanging.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_TRUE(Zy::TerminationSignals::requested());
    EXPECT_EQ(Zy::TerminationSignals::signalNumber(), SIGHUP);
    EXPECT_TRUE(stoppingWhileCopying);
    ASSERT_EQ(ended.count(), 1) << "the loop ended before the copy had stopped";
    ASSERT_EQ(finished.count(), 1);
    const auto report = finished.at(0).at(0).value<Zy::TransferReport>();
    expectStoppedInsideTheLargeFile(report, dest());
    EXPECT_EQ(snapshot(cards() + "/CARD"), before);
    app.exitInstance();
}

TEST_F(FerrimoEnv, TheProgramRunsAloneAndItsSelfTestAnswers)
{
    setSetting(Zy::HKEY_CURRENT_USER, dest());
    writeFile(cards() + "/CARD/Scans/s.kvs", pattern(777777, 9));

    // The real program, handed a folder by another process.
    QProcess ferrimo;
    // Copies the present environment, including the private folders set in SetUp, so the real
    // program uses the test's settings and runtime folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZY_LOG_LEVEL", "4");
    // The offscreen platform of Qt draws into memory, so no display is needed.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    ferrimo.setProcessEnvironment(env);
    QByteArray log;
    ferrimo.setProcessChannelMode(QProcess::MergedChannels);
    // Output is collected here whenever it is read, including while waitLog is waiting. Standard
    // error is merged in, so log lines are found on either channel.
    QObject::connect(&ferrimo, &QProcess::readyReadStandardOutput, [&] { log += ferrimo.readAllStandardOutput(); });
    ferrimo.start(binDir() + "/Ferrimo", {});
    ASSERT_TRUE(ferrimo.waitForStarted(10000));
    auto waitLog = [&](const QByteArray &text) {
        QDeadlineTimer deadline(30000);
        // Ends early when the program has exited, as no more text would come. The wait is kept at
        // 1 ms or more, because Qt takes a negative time as waiting without limit.
        while (!log.contains(text) && !deadline.hasExpired() && ferrimo.state() == QProcess::Running)
            ferrimo.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        return log.contains(text);
    };
    // Nothing may be sent before this line appears: the endpoint does not exist until the program
    // has started.
    ASSERT_TRUE(waitLog("Ferrimo ready")) << log.toStdString();

    // A second copy of the program finds the name taken and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(binDir() + "/Ferrimo", {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("served by another process"));

    QProcess sender;
    sender.start(binDir() + "/transfer-send", {cards() + "/CARD"});
    ASSERT_TRUE(sender.waitForFinished(30000));
    EXPECT_EQ(sender.exitCode(), 0);
    ASSERT_TRUE(waitLog("finished: 1 file copied")) << log.toStdString();
    // One request makes one folder below the destination. Its name is chosen by the program, so
    // the test looks it up instead of expecting a certain one.
    const QStringList made = QDir(dest()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(compareTree(cards() + "/CARD", dest() + "/" + made[0]), 1);

    // Idle, a stop signal ends it like "Abort", in order.
    ferrimo.terminate(); // SIGTERM
    ASSERT_TRUE(ferrimo.waitForFinished(30000));
    // Picks up what was written between the last read and the exit; the message about the signal
    // comes near the end.
    log += ferrimo.readAllStandardOutput();
    EXPECT_EQ(ferrimo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ferrimo.exitCode(), 0);
    EXPECT_TRUE(log.contains("Signal 15 received: closing the program")) << log.toStdString();

    // The self-test switch: runs, says what it did, answers in the exit code.
    struct Case
    {
        const char *arg;
        int code;
        const char *says;
    };
    // The exit code and the text are both checked: a named check and the whole table succeed with
    // 0, while an unknown name gives 1 and a line beginning with "FAIL".
    for (const Case &c : {Case{"/unittest:copy,b,c", 0, "PASS copy"}, Case{"-unittest:all", 0, "PASS settings"},
                          Case{"/unittest:nosuch", 1, "FAIL"}}) {
        SCOPED_TRACE(c.arg);
        QProcess selfTest;
        selfTest.setProcessEnvironment(env);
        selfTest.start(binDir() + "/Ferrimo", {QString::fromLatin1(c.arg)});
        ASSERT_TRUE(selfTest.waitForFinished(60000));
        EXPECT_EQ(selfTest.exitCode(), c.code);
        EXPECT_TRUE(selfTest.readAllStandardOutput().contains(c.says));
    }

    // A failing check fails the whole run.
    setSetting(Zy::HKEY_CURRENT_USER, QStringLiteral("relative/folder"));
    QProcess failing;
    failing.setProcessEnvironment(env);
    failing.start(binDir() + "/Ferrimo", {QStringLiteral("/unittest:all")});
    ASSERT_TRUE(failing.waitForFinished(60000));
    EXPECT_EQ(failing.exitCode(), 1);
    const QByteArray said = failing.readAllStandardOutput();
    EXPECT_TRUE(said.contains("FAIL settings: the transfer folder \"relative/folder\" is not an absolute path"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("PASS copy")) << said.toStdString();
}

namespace {

// Lines written to the log while it lives (at every level).
class LogCapture
{
public:
    // The old level is remembered before it is raised, so the destructor can restore it for the
    // tests that follow.
    LogCapture() : m_level(Zy::Log::level())
    {
        Zy::Log::setLevel(7);
        m_id = Zy::Log::addSink([this](int level, const QString &source, int, const QString &text) {
            // Messages can come from a job's thread while the test reads the list, so both sides
            // take the mutex.
            std::lock_guard g(m_mutex);
            // Stores "level|source|text". Source and text are filled in by one arg call, so a
            // percent sign with a digit in the source is not taken for another placeholder.
            m_lines << QStringLiteral("%1|%2|%3").arg(level).arg(source, text);
        });
    }
    ~LogCapture()
    {
        // The sink refers to this object and must be gone before its members are destroyed.
        Zy::Log::removeSink(m_id);
        Zy::Log::setLevel(m_level);
    }
    QStringList lines()
    {
        std::lock_guard g(m_mutex);
        return m_lines;
    }

private:
    int m_level;
    int m_id;
    std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

TEST(TransferViewObserver, JobUpdatesReachTheWindowOnlyOnTheUserInterfaceThread)
{
    Zy::Models *models = Zy::Models::instance();
    // The context is tied to the current thread, which makes this thread the user-interface thread
    // for the window below.
    const int ctxId = models->newContext(Zy::String::NIL, true, false, Zy::getCurrentThreadId());
    models->setCurrent(ctxId);
    TransferView view;
    view.onInitDialog();
    auto &queue = Zy::getDelayedOperations();
    // Empties the queue, so that later rounds see the updates they caused themselves.
    queue.processQueue();

    Zy::SmartPtr<Zy::TransferJob> job(new Zy::TransferJob);
    job->init(0, nullptr);
    // The tokens are state (2), percentage (3) and status text (4), the three the window shows.
    for (int token : {2, 3, 4})
        job->getAttribute(token)->addObserver(&view, 100, 0, true);

    struct Case
    {
        const char *what;
        enum { Here, OtherThread, InsideModelLock } where;
        int percent;
        bool immediate;
    };
    // Follows the bar through 20, 45, 70 and 90. In the second round it must still read 20 after
    // the job has reported 45, and change when the queue is processed; the third round does the
    // same from 45 to 70.
    const Case cases[] = {
        {"user-interface thread", Case::Here, 20, true},
        {"job thread", Case::OtherThread, 45, false},
        {"inside a model operation", Case::InsideModelLock, 70, false},
        {"user-interface thread again", Case::Here, 90, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = view.progressBar()->value();
        LogCapture log;
        if (c.where == Case::Here) {
            job->setProgress(c.percent);
        } else if (c.where == Case::OtherThread) {
            // Joining makes sure the notification is over before the bar is read, so an unchanged
            // bar means the update was queued and not merely late.
            std::thread([&] { job->setProgress(c.percent); }).join();
        } else {
            // With these locks held, the one taken in mayUpdateNow is nested. The update has to be
            // put off although it comes from the right thread.
            Zy::AllocMain outer(true, models->context(ctxId));
            Zy::AllocMain inner(true, models->context(ctxId));
            job->setProgress(c.percent);
        }
        EXPECT_EQ(view.progressBar()->value(), c.immediate ? c.percent : before);
        // The log tells a queued update from a lost one: exactly one functor is added when the
        // change is delayed and none when it is applied directly.
        const bool logged = log.lines().filter(QStringLiteral("|TransferView|Adding Functor")).size() == 1;
        EXPECT_EQ(logged, !c.immediate) << log.lines().join('\n').toStdString();
        queue.processQueue();
        EXPECT_EQ(view.progressBar()->value(), c.percent);
    }

    // Status text and the end of a transfer that copied everything.
    QTemporaryDir src, dst;
    writeFile(src.path() + "/CARD/a.kvs", "abc");
    job->setSource(src.path() + "/CARD");
    job->setDestination(dst.path());
    // The whole transfer runs on another thread, so its updates collect in the queue and reach the
    // window in one go when it is processed.
    std::thread([&] { job->execute(); }).join();
    queue.processQueue();
    EXPECT_EQ(view.button()->text(), QStringLiteral("Close"));
    EXPECT_EQ(view.statusLine()->text(), QStringLiteral("Transfer Complete!"));
    EXPECT_EQ(view.progressBar()->value(), 100);

    // One that left a file behind: no "Transfer Complete!", the file is named.
    Zy::SmartPtr<Zy::TransferJob> failing(new Zy::TransferJob);
    failing->init(0, nullptr);
    for (int token : {2, 3, 4})
        failing->getAttribute(token)->addObserver(&view, 100, 0, true);
    // Adds a symbolic link to the folder used before. The second job can copy a.kvs but not the
    // link, and therefore ends as Failed.
    ASSERT_TRUE(QFile::link("/etc/hostname", src.path() + "/CARD/link.kvs"));
    failing->setSource(src.path() + "/CARD");
    failing->setDestination(dst.path());
    std::thread([&] { failing->execute(); }).join();
    queue.processQueue();
    EXPECT_EQ(failing->getState(), Zy::Job::Failed);
    EXPECT_NE(view.statusLine()->text(), QStringLiteral("Transfer Complete!"));
    EXPECT_TRUE(view.problems()->toPlainText().contains(QStringLiteral("link.kvs")));

    // Other kinds of jobs are none of the window's business.
    Zy::SmartPtr<Zy::Job> other(new Zy::Job(Zy::String(u"other")));
    other->init(0, nullptr);
    other->getAttribute(3)->addObserver(&view, 100, 0, true);
    const int shown = view.progressBar()->value();
    other->setProgress(7);
    EXPECT_EQ(view.changedNotify(other->getAttribute(3), nullptr), 1);
    queue.processQueue();
    EXPECT_EQ(view.progressBar()->value(), shown);

    // The jobs drop their observers first, so that removing the context or destroying the jobs
    // cannot notify the window any more.
    for (auto *j : {static_cast<Zy::Job *>(job.get()), static_cast<Zy::Job *>(failing.get()), other.get()})
        for (int token : {2, 3, 4})
            j->getAttribute(token)->rmAllObservers();
    models->rmContext(ctxId);
}

#include "FerrimoTest.moc"
