// Data blocks and their XML, the folder operations, backup and restore.
#include <zylib/exec/TransferJob.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/remote/RemoteDataBlocks.h>
#include <zylib/remote/ScannerFolderSupport.h>

#include <gtest/gtest.h>
#include <zytest/Files.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>

using namespace Zyv4m8p0i23502t0;

namespace {

using zytest::readFile;

// ASSERT_TRUE returns from the function it stands in, which therefore must be void. A failure ends
// this helper only; the calling test runs on, marked as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(zytest::writeFile(path, bytes)) << path.toStdString();
}

// Keeps copies of what it is told, because the references passed to the callbacks point to locals
// of updateDataBlock that are gone when the test looks.
struct Notes : RemoteDataBlockArrivedNotifier {
    std::vector<std::pair<DataBlock, DataBlock>> arrived;
    std::vector<std::pair<QString, QString>> actions;
    int gone = 0;
    int dataBlockArrived(const DataBlock &b, const DataBlock &p) override
    {
        arrived.emplace_back(b, p);
        return 0;
    }
    int guiActionRequested(const QString &a, const QString &p) override
    {
        actions.emplace_back(a, p);
        return 0;
    }
    void scannerFolderGone() override { ++gone; }
};

} // namespace

// Blocks survive the trip through their XML, markup and all; the exact text
// is the documented one.
TEST(RemoteDataBlocks, XmlRoundTripAndExactText)
{
    // Covers markup characters, quotes, a tab and a letter outside ASCII; the ids 1 and 38 show
    // that numbers may have gaps.
    DataBlock b{QStringLiteral("operators"), {{1, QStringLiteral("a <b> & \"c\"")}, {38, QString::fromUtf8("Zürich\ttab")}}, {}};
    // Entries are built without a name, as fromXML leaves them; a name here would be lost in the
    // XML and break the comparison below.
    b.entries.push_back(DataBlock{{}, {{2, QStringLiteral("Anna")}}, {}});
    // An XML parser turns a plain carriage return and line feed into one line feed, so this value
    // survives only because toXML writes the carriage return as a reference.
    b.entries.push_back(DataBlock{{}, {{2, QStringLiteral("line\r\nbreak")}}, {}});
    const QString xml = XMLSupport::toXML(b);
    // Has no name yet, so fromXML accepts the block under whatever name it carries.
    DataBlock back;
    ASSERT_EQ(XMLSupport::fromXML(xml, back), 0) << xml.toStdString();
    EXPECT_EQ(back, b);
    // Pins the text to the character: no XML declaration, no indentation and no line breaks.
    EXPECT_EQ(XMLSupport::toXML(DataBlock{QStringLiteral("status"), {{1, QStringLiteral("x")}}, {}}),
              QStringLiteral("<block name=\"status\"><attr id=\"1\">x</attr></block>"));
    EXPECT_EQ(XMLSupport::headerXML(b), QStringLiteral("<header name=\"operators\" entries=\"2\"/>"));
    std::vector<std::pair<QString, QString>> attrs;
    // The order of the pairs matters as well: name comes first, then entries, as headerXML writes
    // them.
    ASSERT_EQ(XMLSupport::headerToContainer(XMLSupport::headerXML(b), attrs), 0);
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0], std::make_pair(QStringLiteral("name"), QStringLiteral("operators")));
    EXPECT_EQ(attrs[1], std::make_pair(QStringLiteral("entries"), QStringLiteral("2")));
}

// Text that is no block of the expected name is refused and changes nothing.
TEST(RemoteDataBlocks, BadTextIsRefusedAndChangesNothing)
{
    const char *cases[] = {
        "",
        "not xml",
        "<block/>",                                                      // no name
        "<block name=\"status\"/>",                                      // another block
        "<block name=\"operators\"><attr>1</attr></block>",              // attribute without id
        "<block name=\"operators\"><attr id=\"-1\">1</attr></block>",    // negative id
        "<block name=\"operators\"><attr id=\"1\"><b/></attr></block>",  // markup in a value
        "<block name=\"operators\"><entry><entry/></entry></block>",     // nested entries
        "<block name=\"operators\"><other/></block>",                    // unknown element
        "<block name=\"operators\">",                                    // cut off
        "<block name=\"operators\"/><block name=\"operators\"/>",        // two blocks
    };
    for (const char *text : cases) {
        // Made anew for each case, with the name the text must match and a value that would vanish
        // if a refused text were stored.
        DataBlock b{QStringLiteral("operators"), {{1, QStringLiteral("kept")}}, {}};
        EXPECT_EQ(XMLSupport::fromXML(QString::fromUtf8(text), b), RC_WRONG_FORMAT) << text;
        EXPECT_EQ(b.attr(1), QStringLiteral("kept")) << text;
    }
}

// A message reads up to its zero byte; an arrival replaces the block and
// tells the notifiers with the previous content; the GUI-action and
// scanner-folder blocks also say what they mean.
TEST(RemoteDataBlocks, UpdateReadsToTheZeroByteAndNotifies)
{
    // The store is shared by the whole process, so content left by other tests is cleared first.
    // This does not remove notifiers.
    RemoteDataBlocks::cleanup();
    Notes notes;
    RemoteDataBlocks &store = RemoteDataBlocks::the();
    store.addNotifier(&notes);
    std::string bytes = "<block name=\"operators\"><attr id=\"1\">new</attr></block>";
    // Added as a single character, because a zero byte inside the literal would end the string
    // there.
    bytes += '\0';
    bytes += "garbage after the end";
    std::istringstream in(bytes);
    ASSERT_EQ(store.updateDataBlock(QStringLiteral("operators"), in), 0);
    EXPECT_EQ(store.block(QStringLiteral("operators")).attr(1), QStringLiteral("new"));
    ASSERT_EQ(notes.arrived.size(), 1u);
    // The previous content is empty because of the cleanup above.
    EXPECT_TRUE(notes.arrived[0].second.attrs.empty());

    // The zero byte comes first, so the text read is empty; that counts as emptying the block, not
    // as malformed XML.
    std::istringstream empty(std::string(1, '\0'));
    EXPECT_EQ(store.updateDataBlock(QStringLiteral("operators"), empty), 0);
    EXPECT_TRUE(store.block(QStringLiteral("operators")).attrs.empty());
    // The second arrival reports as previous what the first one stored.
    EXPECT_EQ(notes.arrived.back().second.attr(1), QStringLiteral("new"));

    // Empty text skips the parser, so the unknown name is what gets reported. In the next check
    // the name is known, but the XML names another block.
    EXPECT_EQ(store.updateDataBlock(QStringLiteral("nosuchblock"), QStringLiteral("")), RC_MISSING_ARGUMENT);
    EXPECT_EQ(store.updateDataBlock(QStringLiteral("operators"), QStringLiteral("<block name=\"x\"/>")),
              RC_WRONG_FORMAT);

    store.updateDataBlock(QStringLiteral("guiAction"),
                          QStringLiteral("<block name=\"guiAction\"><attr id=\"1\">DeleteScan</attr><attr id=\"2\">s1</attr></block>"));
    // Only the guiAction block leads to this call; the two operators arrivals before it added
    // nothing.
    ASSERT_EQ(notes.actions.size(), 1u);
    EXPECT_EQ(notes.actions[0], std::make_pair(QStringLiteral("DeleteScan"), QStringLiteral("s1")));
    store.updateDataBlock(QStringLiteral("scannerFolder"),
                          QStringLiteral("<block name=\"scannerFolder\"><attr id=\"1\">/media/card</attr></block>"));
    // Going from empty to a path is not a loss of the folder, so nothing is counted yet.
    EXPECT_EQ(notes.gone, 0);
    // Attribute 1 goes from "/media/card" to missing, the one change that is reported as gone.
    store.updateDataBlock(QStringLiteral("scannerFolder"), QStringLiteral("<block name=\"scannerFolder\"/>"));
    EXPECT_EQ(notes.gone, 1);
    // The notifier is a local of this test while the store lives on, so it must be taken out
    // before the test returns.
    store.removeNotifier(&notes);
    EXPECT_EQ(RemoteDataBlocks::blockNames().size(), 15u);
}

TEST(FolderOps, SingleComponentNames)
{
    // "..x" is accepted although it starts with two dots, since only the exact names are special;
    // "../x" fails because of its slash.
    struct Case {
        const char *name;
        bool ok;
    } cases[] = {{"s1.kvs", true}, {"Backup 2026", true}, {"..x", true}, {"", false},   {".", false},
                 {"..", false},    {"../x", false},     {"a/b", false}, {"a\\b", false}, {"/abs", false}};
    for (const Case &c : cases)
        EXPECT_EQ(FolderOps::isSingleComponent(QString::fromUtf8(c.name)), c.ok) << c.name;
}

// Replacing a folder's contents takes the copy whole; when the copy cannot
// be made the target keeps what it had.
TEST(FolderOps, ReplaceContentsIsWholeOrNothing)
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    writeFile(src + "/a.xml", "new a");
    writeFile(src + "/sub/b.xml", "new b");
    writeFile(dst + "/a.xml", "old a");
    // Exists only in the target, so it shows the difference between replacing a folder and copying
    // over it.
    writeFile(dst + "/stale.xml", "old");
    ASSERT_TRUE(FolderOps::replaceContents(src, dst));
    EXPECT_EQ(readFile(dst + "/a.xml"), "new a");
    EXPECT_EQ(readFile(dst + "/sub/b.xml"), "new b");
    EXPECT_FALSE(QFileInfo::exists(dst + "/stale.xml"));
    // Just src and dst may remain. Hidden entries are listed too, so a staging or old folder left
    // behind, whose name starts with a dot, would be counted.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);

    // A missing source: nothing happens to the target.
    EXPECT_FALSE(FolderOps::replaceContents(tmp.path() + "/none", dst));
    // The copy into staging fails before the target is moved, so the result of the first
    // replacement is still there.
    EXPECT_EQ(readFile(dst + "/a.xml"), "new a");
}

// A backup holds the settings, the projects and a new snapshot record named
// after its folder; restoring it brings them back over later changes.
TEST(V6BackupRestore, BackupThenRestore)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    writeFile(root + "/Backup/_PLOVA_BACKUP/operators.xml", "<block name=\"operators\"/>");
    // Not among the settings files, so the backup does not take it. It is there to show that
    // restore keeps what the snapshot does not hold.
    writeFile(root + "/Backup/_PLOVA_BACKUP/Wallpapers/w.jpg", "jpg");
    writeFile(root + "/Projects/scanProjects.xml", "<block name=\"scanProjects\"/>");
    const V6BackupRestore job(V6Paths{root});
    ASSERT_EQ(job.backup(root + "/Backup/monday"), 0);
    DataBlock record;
    ASSERT_EQ(TransferJob::readSnapshotInfo(root + "/Backup/monday/snapshot.xml", record), 0);
    // The record is named after the last part of the target path.
    EXPECT_EQ(record.attr(2), QStringLiteral("monday"));
    EXPECT_FALSE(record.attr(1).isEmpty());
    EXPECT_EQ(readFile(root + "/Backup/monday/scanProjects.xml"), "<block name=\"scanProjects\"/>");

    // This is not valid XML, which does not matter: restore copies the files over without parsing
    // them.
    writeFile(root + "/Backup/_PLOVA_BACKUP/operators.xml", "changed");
    writeFile(root + "/Projects/scanProjects.xml", "changed");
    ASSERT_EQ(job.restore(root + "/Backup/monday"), 0);
    EXPECT_EQ(readFile(root + "/Backup/_PLOVA_BACKUP/operators.xml"), "<block name=\"operators\"/>");
    EXPECT_EQ(readFile(root + "/Projects/scanProjects.xml"), "<block name=\"scanProjects\"/>");
    // Survives because restore starts from a copy of the current settings folder and lays the
    // snapshot's files over it.
    EXPECT_EQ(readFile(root + "/Backup/_PLOVA_BACKUP/Wallpapers/w.jpg"), "jpg");
    // Fails for lack of a snapshot.xml in the source; the backup after it fails because its root
    // has no settings folder.
    EXPECT_NE(job.restore(root + "/Backup/none"), 0);
    EXPECT_NE(V6BackupRestore(V6Paths{root + "/empty"}).backup(root + "/Backup/x"), 0);
}

TEST(GuiConstants, TokensAndStatuses)
{
    // Going from token to text and back proves that each action has a row and that no two share a
    // text.
    for (int t : {4, 5, 21, 22})
        EXPECT_EQ(GuiConstants::token(GuiConstants::actionText(t)), t);
    EXPECT_EQ(GuiConstants::token(QStringLiteral("Nonsense")), 0);
    for (int s : {42, 43, 45, 54, 55, 56, 57})
        EXPECT_FALSE(GuiConstants::key(s).isEmpty()) << s;
    // The number 44 lies between two known statuses but has no row, so the answer is the empty
    // text and not a neighbour's.
    EXPECT_TRUE(GuiConstants::key(44).isEmpty());
}
