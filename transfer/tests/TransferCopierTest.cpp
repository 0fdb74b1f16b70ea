/*
 * Runs the folder copier on real temporary trees and checks what it leaves on disk, what its
 * report claims and which callbacks it makes. Most tests record the source with snapshot, call
 * run, and compare the source with that record again, so the record must follow the last
 * preparation step. Copies are checked by compareTree, whose count has to agree with the report's
 * own numbers. Failures are matched by relative path and by a fragment of the reason, so rewording
 * a reason in the copier can break these tests.
 */
#include <zylib/exec/TransferJob.h>

#include "TreeHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

// A card-like folder: nested scans, an empty file, a file over several copy
// blocks, names with blanks and non-ASCII letters.
void makeCard(const QString &root)
{
    // An odd total of 3145745 bytes, so with any even block size the last block is only partly
    // filled.
    writeFile(root + "/Scans/Scan001/points.kvs", pattern(3 * 1024 * 1024 + 17, 1));
    writeFile(root + "/Scans/Scan001/info.xml", "<scan id=\"1\"/>");
    writeFile(root + "/Scans/Scan 002 Süd/points.kvs", pattern(70000, 2));
    writeFile(root + "/Backup/_AUTO_BACKUP/settings.xml", pattern(5000, 3));
    writeFile(root + "/empty.txt", QByteArray());
    // A folder without files adds nothing to the five files that the tests expect, yet it has to
    // appear in the copy.
    QDir().mkpath(root + "/Updates/none");
}

// Collects leftover work files by the copier's own name prefix. Hidden is needed because
// QDirIterator otherwise skips names that begin with a dot. Only the file name is compared, so a
// folder with that prefix does not count.
QStringList temporaries(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (QFileInfo(p).fileName().startsWith(QLatin1String(Zy::TransferCopier::temporaryPrefix())))
            found << p;
    }
    return found;
}

// Keeps what the copier reports, in order of arrival. The callbacks capture this, so a Recorder
// must outlive the run and must not be moved while they are in use.
struct Recorder
{
    std::vector<int> percents;
    QStringList statuses;
    QStringList targets;
    Zy::TransferCopier::Callbacks callbacks(std::function<bool()> cancel = {})
    {
        // Filled by position: percentage, status text, cancel question, target folder. Without an
        // argument the cancel entry is an empty function, which the copier has to accept.
        return {[this](int p) { percents.push_back(p); }, [this](const QString &s) { statuses << s; },
                std::move(cancel), [this](const QString &t) { targets << t; }};
    }
};

} // namespace

TEST(TransferCopier, CopiesEveryFileIntactAndReachesHundred)
{
    QTemporaryDir src, dst;
    makeCard(src.path() + "/CARD");
    const auto before = snapshot(src.path());

    Recorder rec;
    const auto report = Zy::TransferCopier::run(src.path() + "/CARD", dst.path() + "/Data", rec.callbacks());

    EXPECT_TRUE(report.complete()) << report.details().toStdString();
    EXPECT_EQ(report.filesTotal, 5);
    EXPECT_EQ(report.filesCopied, 5);
    // The blank after CARD is part of the check: the folder has the card's name plus a suffix,
    // which leaves room for a second copy beside the first.
    EXPECT_TRUE(report.target.startsWith(dst.path() + "/Data/CARD ")) << report.target.toStdString();
    // compareTree walks the copy, not the source, so a file missing from the copy shows up only as
    // a count below 5.
    EXPECT_EQ(compareTree(src.path() + "/CARD", report.target), 5);
    EXPECT_TRUE(QFileInfo(report.target + "/Updates/none").isDir());
    EXPECT_TRUE(temporaries(dst.path()).isEmpty());
    EXPECT_EQ(snapshot(src.path()), before);

    ASSERT_FALSE(rec.percents.empty());
    EXPECT_EQ(rec.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(rec.percents.begin(), rec.percents.end()));
    // With the sorted check this puts a single 100 at the very end: 10, 40, 100 passes, while 10,
    // 100, 100 fails.
    EXPECT_EQ(std::count(rec.percents.begin(), rec.percents.end(), 100), 1);
    EXPECT_EQ(rec.statuses.last(), report.summary());
    // The folder is announced once.
    EXPECT_EQ(rec.targets, QStringList{report.target});

    // The same card again goes to a folder of its own; the first copy stays.
    const auto again = Zy::TransferCopier::run(src.path() + "/CARD", dst.path() + "/Data", {});
    EXPECT_TRUE(again.complete());
    EXPECT_NE(again.target, report.target);
    EXPECT_EQ(compareTree(src.path() + "/CARD", report.target), 5);
}

TEST(TransferCopier, FilesThatCannotBeCopiedAreReportedAndNothingElseIsLost)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &card)> prepare;
        QString failedPath; // relative; "" = the whole request
        const char *reason;
        int copied;
    };
    // Each case adds one entry to a card with two good files, hence 2 copied and one failure. The
    // link to a folder must be reported as itself, not followed into the files behind it.
    const Case cases[] = {
        {"symbolic link", [](const QString &c) { QFile::link("/etc/passwd", c + "/Scans/link.kvs"); },
         "Scans/link.kvs", "symbolic link", 2},
        {"named pipe", [](const QString &c) { ::mkfifo(QFile::encodeName(c + "/Scans/pipe").constData(), 0600); },
         "Scans/pipe", "not a regular file", 2},
        {"link to a folder", [](const QString &c) { QFile::link("/etc", c + "/etc"); }, "etc", "symbolic link", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir src, dst;
        const QString card = src.path() + "/CARD";
        writeFile(card + "/Scans/a.kvs", pattern(1000, 4));
        writeFile(card + "/Scans/b.kvs", pattern(2000, 5));
        c.prepare(card);
        // The pipe and the links are recorded by kind without being opened; reading a pipe that
        // has no writer would block the test.
        const auto before = snapshot(src.path());

        Recorder rec;
        const auto report = Zy::TransferCopier::run(card, dst.path(), rec.callbacks());
        EXPECT_FALSE(report.complete());
        EXPECT_EQ(report.filesCopied, c.copied);
        ASSERT_EQ(report.failures.size(), 1u) << report.details().toStdString();
        EXPECT_EQ(report.failures[0].path, c.failedPath);
        EXPECT_TRUE(report.failures[0].reason.contains(QLatin1String(c.reason))) << report.failures[0].reason.toStdString();
        EXPECT_TRUE(report.details().contains(c.failedPath));
        EXPECT_EQ(compareTree(card, report.target), c.copied);
        EXPECT_TRUE(temporaries(dst.path()).isEmpty());
        EXPECT_EQ(snapshot(src.path()), before);
        // Reaching 100 means that the request has been worked through, not that everything was
        // copied.
        EXPECT_EQ(rec.percents.back(), 100);
    }
}

TEST(TransferCopier, RequestsThatCannotBeServedAreRefusedWithoutWriting)
{
    QTemporaryDir root;
    writeFile(root.path() + "/CARD/a.kvs", "abc");
    writeFile(root.path() + "/plain.txt", "x");
    struct Case
    {
        const char *what;
        QString source, destination;
        const char *reason;
    };
    const Case cases[] = {
        {"source missing", root.path() + "/none", root.path() + "/out", "not a folder"},
        {"source is a file", root.path() + "/plain.txt", root.path() + "/out", "not a folder"},
        {"relative source", "CARD", root.path() + "/out", "not a folder"},
        {"no destination", root.path() + "/CARD", "", "no destination"},
        {"destination inside the source", root.path() + "/CARD", root.path() + "/CARD/copy", "inside the source"},
        {"destination is the source", root.path() + "/CARD", root.path() + "/CARD", "inside the source"},
        {"destination is a file", root.path() + "/CARD", root.path() + "/plain.txt", "cannot be made"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case because all cases share one root.
        const auto before = snapshot(root.path());
        const auto report = Zy::TransferCopier::run(c.source, c.destination, {});
        EXPECT_FALSE(report.complete());
        ASSERT_FALSE(report.failures.empty());
        EXPECT_TRUE(report.failures.back().reason.contains(QLatin1String(c.reason)))
            << report.failures.back().reason.toStdString();
        EXPECT_TRUE(report.target.isEmpty());
        // Keys are paths relative to the root, so erasing "out" drops that one entry. Anything
        // written below it would keep its own key and still fail the comparison.
        auto after = snapshot(root.path());
        // Only the refused destination folder itself may have appeared.
        after.erase(QStringLiteral("out"));
        EXPECT_EQ(after, before);
    }
}

TEST(TransferCopier, AFileChangedDuringItsCopyIsNotPassedOffAsCopied)
{
    QTemporaryDir src, dst;
    const QString card = src.path() + "/CARD";
    writeFile(card + "/a.kvs", pattern(3 * 1024 * 1024, 6));
    writeFile(card + "/b.kvs", pattern(100, 7));
    bool appended = false;
    Zy::TransferCopier::Callbacks cb;
    // The scanner still writing to the card: the first file grows mid-copy.
    cb.progress = [&](int) {
        // The flag limits the change to the first progress call. The test relies on that call
        // coming while a.kvs is still being copied.
        if (!appended) {
            appended = true;
            // Leaving the block closes the file and flushes the four bytes, so the copier meets
            // the longer file as soon as it goes on.
            QFile f(card + "/a.kvs");
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("more");
        }
    };
    const auto report = Zy::TransferCopier::run(card, dst.path(), cb);
    // Without any progress call nothing would have been changed, and the checks below would say
    // nothing about this case.
    ASSERT_TRUE(appended);
    EXPECT_EQ(report.filesCopied, 1);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].path, QStringLiteral("a.kvs"));
    EXPECT_TRUE(report.failures[0].reason.contains(QLatin1String("changed")));
    EXPECT_FALSE(QFile::exists(report.target + "/a.kvs"));
    EXPECT_EQ(compareTree(card, report.target), 1);
    EXPECT_TRUE(temporaries(dst.path()).isEmpty());
}

TEST(TransferCopier, CancellingAtAnyPointLeavesOnlyCompleteFilesAndReportsTheRest)
{
    QTemporaryDir src;
    const QString card = src.path() + "/CARD";
    makeCard(card);
    const auto before = snapshot(src.path());
    // Cancel on the n-th question: before anything, inside the big file,
    // between files, and near the end.
    for (int cancelAt : {1, 2, 3, 5, 8, 12}) {
        SCOPED_TRACE(cancelAt);
        QTemporaryDir dst;
        int asked = 0;
        Recorder rec;
        // Once the count is reached the answer stays true: with cancelAt 3 it is false, false,
        // true, true and so on.
        const auto report = Zy::TransferCopier::run(card, dst.path(), rec.callbacks([&] { return ++asked >= cancelAt; }));
        EXPECT_TRUE(report.cancelled);
        EXPECT_FALSE(report.complete());
        // No file may drop out of the report: with two of the five copied, three must be listed as
        // cancelled.
        EXPECT_EQ(report.filesCopied + int(report.failures.size()), report.filesTotal) << report.details().toStdString();
        for (const auto &f : report.failures) {
            EXPECT_TRUE(f.reason.contains(QLatin1String("cancelled")));
            EXPECT_FALSE(QFile::exists(report.target + "/" + f.path)) << f.path.toStdString();
        }
        EXPECT_EQ(compareTree(card, report.target), report.filesCopied);
        EXPECT_TRUE(temporaries(dst.path()).isEmpty());
        // The empty check comes first because an early cancel may leave no percentage, and back()
        // on an empty vector is undefined.
        EXPECT_TRUE(rec.percents.empty() || rec.percents.back() < 100);
        EXPECT_TRUE(report.summary().startsWith(QLatin1String("Transfer cancelled")));
    }
    // One comparison after the loop covers all six runs, since they share the source.
    EXPECT_EQ(snapshot(src.path()), before);
}
