// The scanner user interface: data-block traffic with the scripted movie
// over the real bridge (workers, announcement, calls into the movie), the
// deferral to the user-interface thread, and the scanner folder on
// temporary-folder fixtures: working copy, seeding, commit, the actions.
#include <ScriptedMovie.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/scanner/ScannerGuiInterf.h>

#include <zybase/Uuid.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zytest/EventLoopWait.h>
#include <zytest/Files.h>

#include <chrono>
#include <thread>

using namespace Zyv4m8p0i23502t0;
using namespace std::chrono_literals;

namespace {

const char *const kScannerMovie = R"({
  "bridge": "scannergui",
  "root": "Root",
  "classes": {
    "Root": { "accessors": ["fabridge"], "properties": { "fabridge": { "$new": "FABridge" } } },
    "FABridge": {
      "accessors": ["messages", "messageHandlers"],
      "methods": ["removeMessage", "callMessageHandler"],
      "properties": { "messages": { "$queue": "messages" }, "messageHandlers": [ "h0", "h1" ] },
      "handlers": { "removeMessage": [ { "pop": "messages" } ],
                    "callMessageHandler": [ { "push": "handled", "value": "$args" } ] } },
    "Message": { "accessors": ["headers", "body"] },
    "mx.messaging.messages.AsyncMessage": { "accessors": ["headers", "body"] },
    "mx.messaging.events.MessageEvent": {
      "accessors": ["message"], "methods": ["createEvent"],
      "handlers": { "createEvent": [ { "return": { "$new": "mx.messaging.events.MessageEvent" } } ] } }
  }
})";

QJsonObject message(const QJsonObject &headers, const QJsonValue &body)
{
    return QJsonObject{{"$new", "Message"}, {"properties", QJsonObject{{"headers", headers}, {"body", body}}}};
}

QJsonObject dataBlock(const QString &name, const QJsonValue &body)
{
    return message(QJsonObject{{"CmdKey", "DataBlock"}, {"DataBlockName", name}}, body);
}

DataBlock blockOf(const char *name)
{
    return RemoteDataBlocks::the().block(QString::fromLatin1(name));
}


class ScannerGuiTraffic : public testing::Test
{
protected:
    void SetUp() override
    {
        registerBuiltinHandlers();
        ASSERT_TRUE(startBridgeWorkers(5));
        ASSERT_TRUE(movie.loadScript(QString::fromUtf8(kScannerMovie))) << movie.error().toStdString();
        index = connectFlashControl(&movie);
        movie.announce();
        bridge = bridgeOfControl(index);
        ASSERT_NE(bridge, nullptr);
        Plova_ScannerGuiInterf::instance()->detachScannerFolder();
        Plova_ScannerGuiInterf::setBridge(bridge);
        RemoteDataBlocks::cleanup();
    }
    void TearDown() override
    {
        Plova_ScannerGuiInterf::setBridge(nullptr);
        EXPECT_TRUE(stopBridgeWorkers());
        destroyAllBridges();
    }
    ScriptedMovie movie;
    int index = -1;
    CFlexBridge *bridge = nullptr;
};

} // namespace

// A batch of three messages whose second has no "CmdKey": the first updates
// its block, the second is taken off the queue and ignored, the third stays
// queued in the movie for the next event. A null body empties its block.
TEST_F(ScannerGuiTraffic, DataBlockMessagesUpdateTheirBlocksUntilAForeignOne)
{
    movie.pushToQueue("messages",
                      dataBlock("operators", "<block name=\"operators\"><entry><attr id=\"2\">Anna</attr></entry></block>"));
    movie.pushToQueue("messages", message(QJsonObject{{"Other", "x"}}, "ignored"));
    movie.pushToQueue("messages", dataBlock("status", "<block name=\"status\"><attr id=\"1\">third</attr></block>"));
    CASObject event;
    Plova_ScannerGuiInterf::onMessage(event, bridge);
    ASSERT_EQ(blockOf(RemoteDataBlocks::Operators).entries.size(), 1u);
    EXPECT_EQ(blockOf(RemoteDataBlocks::Operators).entries[0].attr(2), QStringLiteral("Anna"));
    EXPECT_TRUE(blockOf(RemoteDataBlocks::Status).attrs.empty());
    EXPECT_EQ(movie.queue("messages").size(), 1);

    Plova_ScannerGuiInterf::onMessage(event, bridge);
    EXPECT_EQ(blockOf(RemoteDataBlocks::Status).attr(1), QStringLiteral("third"));
    EXPECT_TRUE(movie.queue("messages").isEmpty());

    movie.pushToQueue("messages", dataBlock("operators", QJsonValue::Null));
    Plova_ScannerGuiInterf::onMessage(event, bridge);
    EXPECT_TRUE(blockOf(RemoteDataBlocks::Operators).entries.empty());
}

// A flushed block reaches every message handler, in index order, with one
// event whose message carries the block's header as headers and its XML as body.
TEST_F(ScannerGuiTraffic, FlushReachesEveryHandlerWithTheHeaders)
{
    DataBlock ops{QStringLiteral("operators"), {{1, QStringLiteral("x")}}, {DataBlock{}, DataBlock{}}};
    RemoteDataBlocks::the().setBlock(ops);
    RemoteDataBlocks::the().flush(QStringLiteral("operators"), Plova_ScannerGuiInterf::instance()->adapter());
    const QList<QJsonValue> handled = movie.queue("handled");
    ASSERT_EQ(handled.size(), 2);
    EXPECT_EQ(handled[0].toArray()[0].toVariant().toInt(), 0);
    EXPECT_EQ(handled[1].toArray()[0].toVariant().toInt(), 1);
    const QString eventId = handled[0].toArray()[1].toObject().value("$instance").toString();
    ASSERT_FALSE(eventId.isEmpty());
    EXPECT_EQ(handled[1].toArray()[1].toObject().value("$instance").toString(), eventId);
    const QString messageId = movie.instanceProperty(eventId, "message");
    ASSERT_FALSE(messageId.isEmpty());
    EXPECT_EQ(movie.property(messageId, "headers").toObject(),
              (QJsonObject{{"name", "operators"}, {"entries", "2"}}));
    EXPECT_EQ(movie.property(messageId, "body").toString(), XMLSupport::toXML(ops));

    // Without a bridge nothing is sent.
    Plova_ScannerGuiInterf::setBridge(nullptr);
    RemoteDataBlocks::the().flushAll(Plova_ScannerGuiInterf::instance()->adapter());
    EXPECT_EQ(movie.queue("handled").size(), 2);
}

// The movie's calls arrive on bridge workers: the work goes to the
// user-interface queue and runs there. So does work found inside an outer
// model lock on the user-interface thread; without one it runs at once.
TEST_F(ScannerGuiTraffic, WorkFromWorkersAndNestedLocksIsDeferred)
{
    movie.pushToQueue("messages", dataBlock("status", "<block name=\"status\"><attr id=\"1\">late</attr></block>"));
    std::thread worker([this] {
        CASObject event;
        Plova_ScannerGuiInterf::onMessage(event, bridge);
    });
    worker.join();
    EXPECT_TRUE(blockOf(RemoteDataBlocks::Status).attrs.empty());
    ASSERT_TRUE(zytest::waitFor([] { return !blockOf(RemoteDataBlocks::Status).attrs.empty(); }));
    EXPECT_EQ(blockOf(RemoteDataBlocks::Status).attr(1), QStringLiteral("late"));

    const int ctx = Models::instance()->newContext(u"scannergui", true, true);
    EXPECT_FALSE(Plova_ScannerGuiInterf::mustDefer());
    {
        AllocMain held(true);
        EXPECT_TRUE(Plova_ScannerGuiInterf::mustDefer());
        RemoteDataBlocks::the().flush(QStringLiteral("status"), Plova_ScannerGuiInterf::instance()->adapter());
        EXPECT_TRUE(movie.queue("handled").isEmpty());
    }
    ASSERT_TRUE(zytest::waitFor([this] { return movie.queue("handled").size() == 2; }));
    Models::instance()->rmContext(ctx);
}

// ---- the scanner folder

namespace {

using zytest::readFile;

void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(zytest::writeFile(path, bytes)) << path.toStdString();
}

QByteArray snapshotWith(const char *id)
{
    return QByteArray("<block name=\"snapshot\"><attr id=\"1\">") + id + "</attr></block>";
}

const char *const kIdA = "{11111111-1111-4111-8111-111111111111}";
const char *const kIdB = "{22222222-2222-4222-8222-222222222222}";

class ScannerFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        root = tmp.path() + "/Scanner42";
        QDir().mkpath(root);
        Plova_ScannerGuiInterf::setTemplateRoot(tmp.path() + "/program");
        RemoteDataBlocks::cleanup();
    }
    void TearDown() override
    {
        gui()->detachScannerFolder();
        Plova_ScannerGuiInterf::setTemplateRoot({});
    }
    static Plova_ScannerGuiInterf *gui() { return Plova_ScannerGuiInterf::instance(); }
    void settings(const char *file, const QByteArray &bytes) { writeFile(root + "/Backup/_PLOVA_BACKUP/" + file, bytes); }
    // The movie changes a block: it arrives and is stored.
    void arrive(const DataBlock &block) { RemoteDataBlocks::the().updateDataBlock(block.name, XMLSupport::toXML(block)); }
    int action(int token, const QString &parameter = {})
    {
        return gui()->performGuiAction(GuiConstants::actionText(token), parameter);
    }
    QString status() const { return blockOf(RemoteDataBlocks::Status).attr(1); }

    QTemporaryDir tmp;
    QString root;
};

DataBlock operators(int n)
{
    DataBlock b{QStringLiteral("operators"), {}, {}};
    for (int i = 0; i < n; ++i)
        b.entries.push_back(DataBlock{{}, {{2, QStringLiteral("op%1").arg(i)}}, {}});
    return b;
}

} // namespace

// The scanner's automatic backup carries another identifier: the working
// copy's settings become an exact copy of it (with a fresh change time);
// the scanner folder itself is not touched. Equal identifiers copy nothing.
TEST_F(ScannerFolder, NewerAutomaticBackupBecomesTheSettings)
{
    writeFile(root + "/Backup/_AUTO_BACKUP/snapshot.xml", snapshotWith(kIdA));
    writeFile(root + "/Backup/_AUTO_BACKUP/operators.xml", "<block name=\"operators\"/>");
    settings("snapshot.xml", snapshotWith(kIdB));
    settings("generalSettings.xml", "<block name=\"generalSettings\"/>");
    gui()->attachScannerFolder(root);
    ASSERT_TRUE(gui()->hasWorkingCopy());
    const QString copy = gui()->workingFolder() + "/Backup/_PLOVA_BACKUP";
    EXPECT_EQ(readFile(copy + "/operators.xml"), "<block name=\"operators\"/>");
    EXPECT_FALSE(QFileInfo::exists(copy + "/generalSettings.xml"));
    DataBlock record;
    ASSERT_EQ(TransferJob::readSnapshotInfo(copy + "/snapshot.xml", record), 0);
    EXPECT_EQ(record.attr(1), QString::fromLatin1(kIdA));
    EXPECT_FALSE(record.attr(4).isEmpty());
    EXPECT_EQ(readFile(root + "/Backup/_PLOVA_BACKUP/snapshot.xml"), snapshotWith(kIdB));
    EXPECT_TRUE(QFileInfo::exists(root + "/Backup/_PLOVA_BACKUP/generalSettings.xml"));

    gui()->detachScannerFolder();
    settings("snapshot.xml", snapshotWith(kIdA));
    gui()->attachScannerFolder(root);
    EXPECT_TRUE(QFileInfo::exists(gui()->workingFolder() + "/Backup/_PLOVA_BACKUP/generalSettings.xml"));
    EXPECT_FALSE(QFileInfo::exists(gui()->workingFolder() + "/Backup/_PLOVA_BACKUP/operators.xml"));
}

// A folder without settings is seeded from the template: the projects file
// goes to Projects with new identifiers, the scanner's name is the attached
// folder's (not the temporary copy's), and the settings carry an identifier,
// so the next attach keeps them.
TEST_F(ScannerFolder, EmptyFolderIsSeededFromTheTemplate)
{
    const QString templ = Plova_ScannerGuiInterf::templateFolder();
    writeFile(templ + "/operators.xml", XMLSupport::toXML(operators(2)).toUtf8());
    writeFile(templ + "/scanProjects.xml",
              "<block name=\"scanProjects\"><entry><attr id=\"1\">old</attr></entry><entry/></block>");
    gui()->attachScannerFolder(root);
    const QString work = gui()->workingFolder();
    EXPECT_TRUE(QFileInfo(work + "/Backup").isDir());
    EXPECT_FALSE(QFileInfo::exists(work + "/Backup/_PLOVA_BACKUP/scanProjects.xml"));
    const DataBlock projects = blockOf(RemoteDataBlocks::ScanProjects);
    ASSERT_EQ(projects.entries.size(), 2u);
    Uuid first, second;
    EXPECT_TRUE(Uuid::fromString(String(projects.entries[0].attr(1)), first));
    EXPECT_TRUE(Uuid::fromString(String(projects.entries[1].attr(1)), second));
    EXPECT_NE(first, second);
    EXPECT_EQ(projects.attr(2), projects.entries[1].attr(1));
    EXPECT_EQ(blockOf(RemoteDataBlocks::Operators).entries.size(), 2u);
    EXPECT_EQ(blockOf(RemoteDataBlocks::GeneralSettings).attr(38), QStringLiteral("Scanner42"));
    DataBlock record;
    EXPECT_EQ(TransferJob::readSnapshotInfo(work + "/Backup/_PLOVA_BACKUP/snapshot.xml", record), 0);
    EXPECT_FALSE(record.attr(1).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + "/Backup")); // nothing written yet
}

// Storing an unchanged block does nothing; the first real change commits
// the copy over the scanner folder (old contents gone) and drops the copy;
// the record counts the operators and takes the time.
TEST_F(ScannerFolder, FirstRealChangeCommitsTheCopy)
{
    settings("snapshot.xml", snapshotWith(kIdA));
    settings("operators.xml", XMLSupport::toXML(operators(1)).toUtf8());
    settings("stale.xml", "old");
    writeFile(root + "/Projects/scanProjects.xml", "<block name=\"scanProjects\"/>");
    gui()->attachScannerFolder(root);
    const QString copy = gui()->workingFolder();
    ASSERT_NE(copy, root);
    arrive(operators(1));
    EXPECT_TRUE(gui()->hasWorkingCopy());
    EXPECT_TRUE(QFileInfo::exists(root + "/Backup/_PLOVA_BACKUP/stale.xml"));

    QFile::remove(copy + "/Backup/_PLOVA_BACKUP/stale.xml");
    arrive(operators(5));
    EXPECT_FALSE(gui()->hasWorkingCopy());
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(gui()->workingFolder(), root);
    EXPECT_FALSE(QFileInfo::exists(root + "/Backup/_PLOVA_BACKUP/stale.xml"));
    DataBlock stored{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(stored), 0);
    EXPECT_EQ(stored.entries.size(), 5u);
    DataBlock record;
    ASSERT_EQ(TransferJob::readSnapshotInfo(root + "/Backup/_PLOVA_BACKUP/snapshot.xml", record), 0);
    EXPECT_EQ(record.attr(6), QStringLiteral("5"));
    EXPECT_EQ(record.attr(1), QString::fromLatin1(kIdA));
    EXPECT_GT(record.attr(4).toDouble(), 1.7e12);
    EXPECT_EQ(readFile(root + "/Projects/scanProjects.xml"), "<block name=\"scanProjects\"/>");
}

// A commit the scanner folder refuses (its Backup cannot take a folder)
// keeps the copy and every setting in it; once the folder can be written
// the next change commits everything.
TEST_F(ScannerFolder, RefusedCommitKeepsEverySetting)
{
    writeFile(root + "/Backup", "a file where the folder belongs");
    gui()->attachScannerFolder(root);
    ASSERT_TRUE(gui()->hasWorkingCopy());
    arrive(operators(3));
    EXPECT_TRUE(gui()->hasWorkingCopy());
    DataBlock kept{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(gui()->workingFolder() + "/Backup/_PLOVA_BACKUP").loadDataBlock(kept), 0);
    EXPECT_EQ(kept.entries.size(), 3u);
    EXPECT_EQ(readFile(root + "/Backup"), "a file where the folder belongs");

    QFile::remove(root + "/Backup");
    DataBlock general{QStringLiteral("generalSettings"), {{1, QStringLiteral("on")}}, {}};
    arrive(general);
    EXPECT_FALSE(gui()->hasWorkingCopy());
    DataBlock ops{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(ops), 0);
    EXPECT_EQ(ops.entries.size(), 3u);
    DataBlock gen{QStringLiteral("generalSettings"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(gen), 0);
    EXPECT_EQ(gen.attr(1), QStringLiteral("on"));
}

// Deleting a scan removes its storage and its preview (status 42); names
// that are no single entry of the scans folder remove nothing (43).
TEST_F(ScannerFolder, DeleteScanTakesOnlyANameOfTheScansFolder)
{
    writeFile(root + "/Scans/s1.kvs", "scan");
    writeFile(root + "/Scans/s2.kvs/part", "folder scan");
    writeFile(root + "/Preview/s1.kvs.grey.jpg", "jpg");
    writeFile(root + "/x", "outside");
    writeFile(root + "/Scans/a/b", "nested");
    gui()->attachScannerFolder(root);
    EXPECT_EQ(blockOf(RemoteDataBlocks::ScanFiles).entries.size(), 2u);
    EXPECT_EQ(blockOf(RemoteDataBlocks::ScanFiles).entries[0].attr(3), root + "/Preview/s1.kvs.grey.jpg");
    for (const char *bad : {"", "../x", "a/b", ".", "..", "/x"}) {
        EXPECT_EQ(action(GuiConstants::DeleteScan, QString::fromUtf8(bad)), 0);
        EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusScanNotDeleted)) << bad;
    }
    EXPECT_TRUE(QFileInfo::exists(root + "/x"));
    EXPECT_TRUE(QFileInfo::exists(root + "/Scans/a/b"));
    EXPECT_EQ(action(GuiConstants::DeleteScan, "s1.kvs"), 0);
    EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusScanDeleted));
    EXPECT_FALSE(QFileInfo::exists(root + "/Scans/s1.kvs"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Preview/s1.kvs.grey.jpg"));
    EXPECT_EQ(action(GuiConstants::DeleteScan, "s2.kvs"), 0);
    EXPECT_FALSE(QFileInfo::exists(root + "/Scans/s2.kvs"));
    EXPECT_TRUE(blockOf(RemoteDataBlocks::ScanFiles).entries.empty());
}

// A backup made while the working copy is in use lands in the scanner
// folder: it survives the commit and the detach. Restoring it and reading
// the blocks shows the restored values; names that are no single folder
// entry, or the settings folders themselves, are refused.
TEST_F(ScannerFolder, BackupSurvivesAndRestoreShowsTheRestoredValues)
{
    settings("snapshot.xml", snapshotWith(kIdA));
    settings("operators.xml", XMLSupport::toXML(operators(2)).toUtf8());
    gui()->attachScannerFolder(root);
    ASSERT_TRUE(gui()->hasWorkingCopy());
    RemoteDataBlocks::the().setBlock(DataBlock{QStringLiteral("backupName"), {{2, QStringLiteral("monday")}}, {}});
    EXPECT_EQ(action(GuiConstants::Backup), 0);
    EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusBackedUp));
    EXPECT_TRUE(QFileInfo::exists(root + "/Backup/monday/operators.xml"));
    const DataBlock list = blockOf(RemoteDataBlocks::Snapshots);
    EXPECT_TRUE(std::any_of(list.entries.begin(), list.entries.end(),
                            [](const DataBlock &e) { return e.attr(2) == QStringLiteral("monday"); }));

    arrive(operators(4)); // commits
    EXPECT_FALSE(gui()->hasWorkingCopy());
    EXPECT_TRUE(QFileInfo::exists(root + "/Backup/monday/operators.xml"));
    EXPECT_EQ(blockOf(RemoteDataBlocks::Operators).entries.size(), 4u);

    EXPECT_EQ(action(GuiConstants::Restore), 0);
    EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusRestored));
    EXPECT_EQ(blockOf(RemoteDataBlocks::Operators).entries.size(), 2u);
    DataBlock stored{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(stored), 0);
    EXPECT_EQ(stored.entries.size(), 2u);

    for (const char *bad : {"../x", "a/b", ".", "", "_PLOVA_BACKUP", "_AUTO_BACKUP"}) {
        RemoteDataBlocks::the().setBlock(DataBlock{QStringLiteral("backupName"), {{2, QString::fromUtf8(bad)}}, {}});
        action(GuiConstants::Backup);
        EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusBackupFailed)) << bad;
        action(GuiConstants::Restore);
        EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusRestoreFailed)) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/x"));
    gui()->detachScannerFolder();
    EXPECT_TRUE(QFileInfo::exists(root + "/Backup/monday/snapshot.xml"));
}

// A snapshot list whose selected identifier matches no snapshot comes back
// with no selection; the GUI-action block runs its action.
TEST_F(ScannerFolder, SnapshotSelectionAndActionsFromTheMovie)
{
    settings("snapshot.xml", snapshotWith(kIdA));
    writeFile(root + "/Backup/old/snapshot.xml", snapshotWith(kIdB));
    RemoteDataBlocks::the().setBlock(DataBlock{QStringLiteral("snapshots"), {{2, QString::fromLatin1(kIdB)}}, {}});
    gui()->attachScannerFolder(root);
    // cleanup at attach empties the selection; select again and reload
    RemoteDataBlocks::the().setBlock(DataBlock{QStringLiteral("snapshots"), {{2, QString::fromLatin1(kIdB)}}, {}});
    gui()->loadDataBlock(QStringLiteral("snapshots"));
    EXPECT_EQ(blockOf(RemoteDataBlocks::Snapshots).attr(2), QString::fromLatin1(kIdB));
    RemoteDataBlocks::the().setBlock(DataBlock{QStringLiteral("snapshots"), {{2, QStringLiteral("{00000000-0000-4000-8000-000000000009}")}}, {}});
    gui()->loadDataBlock(QStringLiteral("snapshots"));
    EXPECT_TRUE(blockOf(RemoteDataBlocks::Snapshots).attr(2).isEmpty());
    EXPECT_EQ(blockOf(RemoteDataBlocks::Snapshots).entries.size(), 2u);

    writeFile(root + "/Scans/s9.kvs", "scan");
    RemoteDataBlocks::the().updateDataBlock(
        QStringLiteral("guiAction"),
        QStringLiteral("<block name=\"guiAction\"><attr id=\"1\">DeleteScan</attr><attr id=\"2\">s9.kvs</attr></block>"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Scans/s9.kvs"));
    EXPECT_EQ(status(), GuiConstants::key(GuiConstants::StatusScanDeleted));
}

// Blocks and actions that arrive on another thread are stored and run
// later on the user-interface thread, with the same content and parameter.
TEST_F(ScannerFolder, WorkArrivingOnAnotherThreadRunsOnTheUserInterfaceThread)
{
    settings("snapshot.xml", snapshotWith(kIdA));
    writeFile(root + "/Scans/s7.kvs", "scan");
    gui()->attachScannerFolder(root);
    std::thread worker([this] {
        arrive(operators(2));
        RemoteDataBlocks::the().updateDataBlock(
            QStringLiteral("guiAction"),
            QStringLiteral("<block name=\"guiAction\"><attr id=\"1\">DeleteScan</attr><attr id=\"2\">s7.kvs</attr></block>"));
    });
    worker.join();
    EXPECT_TRUE(gui()->hasWorkingCopy());
    EXPECT_TRUE(QFileInfo::exists(root + "/Scans/s7.kvs"));
    ASSERT_TRUE(zytest::waitFor([&] { return !gui()->hasWorkingCopy() && !QFileInfo::exists(root + "/Scans/s7.kvs"); }));
    DataBlock stored{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(stored), 0);
    EXPECT_EQ(stored.entries.size(), 2u);
}

// A working copy that cannot be made whole is dropped: the attached folder
// is used directly, and stores go there.
TEST_F(ScannerFolder, AFailedWorkingCopyLeavesTheAttachedFolderInUse)
{
    settings("snapshot.xml", snapshotWith(kIdA));
    ASSERT_TRUE(QFile::link(root + "/nowhere", root + "/Backup/_PLOVA_BACKUP/broken-link"));
    gui()->attachScannerFolder(root);
    EXPECT_FALSE(gui()->hasWorkingCopy());
    EXPECT_EQ(gui()->workingFolder(), root);
    arrive(operators(1));
    DataBlock stored{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(stored), 0);
    EXPECT_EQ(stored.entries.size(), 1u);
}

// A folder with no settings and no template: the first change is not held
// back in the copy (it would be lost at detach) but reaches the folder.
TEST_F(ScannerFolder, TheFirstChangeOfAFolderWithoutSettingsReachesIt)
{
    gui()->attachScannerFolder(root);
    ASSERT_TRUE(gui()->hasWorkingCopy());
    arrive(operators(2));
    EXPECT_FALSE(gui()->hasWorkingCopy());
    gui()->detachScannerFolder();
    DataBlock stored{QStringLiteral("operators"), {}, {}};
    ASSERT_EQ(DataBlocksLoader(root + "/Backup/_PLOVA_BACKUP").loadDataBlock(stored), 0);
    EXPECT_EQ(stored.entries.size(), 2u);
}
