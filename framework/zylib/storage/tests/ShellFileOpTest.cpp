// Copies of dropped files into a folder, and finding the file-system objects
// of a path.
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/Folder.h>
#include <zylib/storage/ShellFileOp.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <unistd.h>

using namespace Zy;

namespace {

// Opening for writing empties an existing file, and the bytes are flushed when f goes out of
// scope. A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ShellFileOp, CopiesIntoAFolderAndAsksBeforeReplacing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("a.txt"));
    const QString into = dir.filePath(QStringLiteral("into"));
    writeFile(src, "new");
    ASSERT_TRUE(QDir().mkpath(into));

    ShellFileOp first;
    first.addSourceFile(String(src));
    // The target is the folder; the copy takes its file name from the source.
    first.addTargetFile(String(into));
    EXPECT_TRUE(first.execute());
    EXPECT_EQ(readFile(into + QStringLiteral("/a.txt")), QByteArray("new"));

    // Existing target: kept without a question, kept on "no", replaced on "yes".
    writeFile(into + QStringLiteral("/a.txt"), "old");
    // The order of the rows matters: the first two leave "old" in place for the next one, and only
    // the last writes "new". A file kept for want of a question makes execute() fail and is not
    // counted, while a "no" is a success that counts as one kept.
    struct Row {
        bool hasQuestion;
        bool answer;
        bool result;
        QByteArray after;
        int kept;
    } rows[] = {{false, false, false, "old", 0}, {true, false, true, "old", 1}, {true, true, true, "new", 0}};
    for (const Row &r : rows) {
        ShellFileOp op;
        op.addSourceFile(String(src));
        op.addTargetFile(String(into));
        // The callback refers to this variable and to the row, so it may run only within this turn
        // of the loop.
        QString asked;
        if (r.hasQuestion)
            op.setReplaceQuestion([&](const String &t) {
                asked = t.toQString();
                return r.answer;
            });
        EXPECT_EQ(op.execute(), r.result) << r.hasQuestion << r.answer;
        EXPECT_EQ(readFile(into + QStringLiteral("/a.txt")), r.after);
        EXPECT_EQ(op.numKept(), r.kept);
        if (r.hasQuestion) {
            // The question names the full path of the file at stake, not the folder that was given
            // as target.
            EXPECT_EQ(asked, QDir(into).filePath(QStringLiteral("a.txt")));
        }
        if (!r.result) {
            EXPECT_FALSE(op.errorText().isEmpty());
        }
    }
    // Nothing half-written or temporary is left beside the copies.
    EXPECT_EQ(QDir(into).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
}

TEST(ShellFileOp, FailuresLeaveTheTargetAlone)
{
    QTemporaryDir dir;
    const QString into = dir.filePath(QStringLiteral("into"));
    ASSERT_TRUE(QDir().mkpath(into));
    const QString src = dir.filePath(QStringLiteral("b.bin"));
    writeFile(src, QByteArray(200000, 'x'));

    // A missing source, a folder as source, and a read-only target folder.
    ShellFileOp missing;
    missing.addSourceFile(String(dir.filePath(QStringLiteral("gone.txt"))));
    missing.addTargetFile(String(into));
    EXPECT_FALSE(missing.execute());

    // The source is itself a directory, which execute() refuses to copy.
    ShellFileOp folder;
    folder.addSourceFile(String(into));
    folder.addTargetFile(String(dir.path()));
    EXPECT_FALSE(folder.execute());

    // Source and target are the same file here. The question is answered "yes" so that a refusal
    // cannot come from a missing answer, and the size check shows that the source was not emptied
    // on the way.
    ShellFileOp self;
    self.addSourceFile(String(src));
    self.addTargetFile(String(dir.path()));
    self.setReplaceQuestion([](const String &) { return true; });
    EXPECT_FALSE(self.execute());
    EXPECT_EQ(readFile(src).size(), 200000);

    // Reading and entering stay allowed, so the folder can still be listed; only creating files in
    // it is barred.
    QFile::setPermissions(into, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ShellFileOp readOnly;
    readOnly.addSourceFile(String(src));
    readOnly.addTargetFile(String(into));
    const bool wrote = readOnly.execute();
    // Given back before the checks, so that the temporary folder can be cleaned up whatever they
    // find.
    QFile::setPermissions(into, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root may write despite the permission bits, so the outcome says nothing there.
    if (::geteuid() != 0) {
        EXPECT_FALSE(wrote);
        EXPECT_TRUE(QDir(into).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST(FileSystemObject, CreatedFromAPathAndFoundByIt)
{
    EXPECT_EQ(FileSystemObject::createFrom(String(), FileSystemObject::KindFolder), nullptr);
    // The trailing separator must not lead to an empty name: the last real part, "scanner", is
    // used.
    SmartPtr<FileSystemObject> root = FileSystemObject::createFrom(String(u"/data/scanner/"), FileSystemObject::KindFolder);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getName().toQString(), QStringLiteral("scanner"));
    EXPECT_EQ(root->getKind(), FileSystemObject::KindFolder);
    // Two objects share one path and differ in kind, so a search for it finds both. The plain
    // folder of the same name has no path and must not be counted.
    SmartPtr<FileSystemObject> updates(new FileSystemObject(String(u"/data/scanner/Updates"), FileSystemObject::KindFolder));
    SmartPtr<FileSystemObject> file(new FileSystemObject(String(u"/data/scanner/Updates"), FileSystemObject::KindFile));
    SmartPtr<Folder> plain(new Folder(u"Updates"));
    root->addChild(updates.get());
    root->addChild(plain.get());
    updates->addChild(file.get());

    struct Row {
        const char16_t *path;
        // Both bounds belong to the range: 0 to UINT_MAX lets both objects through, while 138 to
        // 138 still leaves one.
        unsigned min, max;
        size_t found;
    } rows[] = {
        {u"/data/scanner/Updates", 0, UINT_MAX, 2},
        {u"/data/scanner//Updates", 0, UINT_MAX, 2}, // a doubled separator names the same folder
        {u"/data/scanner/Updates", 138, 138, 1},
        {u"/data/scanner", 0, UINT_MAX, 1},
        {u"/data/other", 0, UINT_MAX, 0},
    };
    for (const Row &r : rows) {
        // The visitor gathers its results, so each row needs a new one. The walk includes the
        // root, which is the single hit for "/data/scanner".
        FindFileSystemObjectVisitor v(String(r.path), r.min, r.max);
        root->structureVisitor(v, true);
        EXPECT_EQ(v.getResults().size(), r.found) << QString::fromUtf16(r.path).toStdString();
    }
}
