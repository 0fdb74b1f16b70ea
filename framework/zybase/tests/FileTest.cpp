/*
 * Runs File and Directory over made-up paths and over a real tree in a temporary folder. The first
 * test checks how a path is cleaned and taken apart. The second builds its folder and files step
 * by step, so each check there relies on what the steps before it left on disk. The last runs a
 * table of paths through the two free functions that split a path.
 */
#include <zybase/File.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Directory;
using Zy::File;
using Zy::String;

namespace {
// The fatal assertion needs a void function and leaves only this helper, so after a failed open
// the calling test still goes on. An existing file is cut to nothing first, and the bytes are
// flushed when f goes out of scope, before the caller looks at the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(ZyBaseFile, PathsNamesAndParents)
{
    EXPECT_TRUE(File::fromString(String(u"")).isNull());
    EXPECT_TRUE(Directory::fromString(String(u"  ")).isNull());

    // The doubled slash collapses, "." is dropped and "a/.." cancels out, which leaves
    // /data/scans/scan01.kvs.
    auto f = File::fromString(String(u"/data//scans/./a/../scan01.kvs"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getPath(), u"/data/scans/scan01.kvs");
    EXPECT_EQ(f->getName(), u"scan01.kvs");
    EXPECT_EQ(f->getExtension(), u"kvs");
    EXPECT_EQ(f->getBaseName(), u"scan01");
    EXPECT_EQ(File::fromString(String(u"C:\\data\\x.kvw"))->getName(), u"x.kvw");

    // Walking up ends at the root.
    int steps = 0;
    for (auto d = f->getParent(); d; d = d->getParent())
        ++steps;
    EXPECT_EQ(steps, 3); // /data/scans, /data, /
    // The root has a null parent, which is what ends the loop above.
    EXPECT_TRUE(Directory::fromString(String(u"/"))->getParent().isNull());
    EXPECT_TRUE(f->getClassType()->isDerivedFrom(Zy::FileSystemItem::Class()));
}

TEST(ZyBaseFile, ExistenceEqualityCreateListCopy)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    auto dir = Directory::fromString(String(tmp.path() + QStringLiteral("/a/b")));
    EXPECT_FALSE(dir->exists());
    // A folder that does not exist also counts as empty, so isEmpty alone does not tell whether it
    // is there.
    EXPECT_TRUE(dir->isEmpty());
    EXPECT_TRUE(dir->create());
    EXPECT_TRUE(dir->isDirectory());
    EXPECT_TRUE(dir->isEmpty());

    const QString target = tmp.path() + QStringLiteral("/a/b/one.txt");
    writeFile(target, "first");
    EXPECT_FALSE(dir->isEmpty());
    ASSERT_TRUE(QFile::link(target, tmp.path() + QStringLiteral("/link.txt")));
    auto one = File::fromString(String(target));
    auto viaLink = File::fromString(String(tmp.path() + QStringLiteral("/link.txt")));
    auto viaDots = File::fromString(String(tmp.path() + QStringLiteral("/a/../a/b/one.txt")));
    // The result is a number, not a bool: 1 when both paths reach the same file, be it by a link
    // or through "..".
    EXPECT_EQ(one->equals(*viaLink), 1);
    EXPECT_EQ(one->equals(*viaDots), 1);
    EXPECT_EQ(one->equals(*dir), 0);
    EXPECT_TRUE(one->isFile());
    EXPECT_EQ(one->size(), 5);

    // Copy never replaces an existing target unless asked.
    const QString copyPath = tmp.path() + QStringLiteral("/a/b/two.txt");
    writeFile(copyPath, "keep me");
    EXPECT_FALSE(one->copyTo(String(copyPath)));
    QFile two(copyPath);
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), "keep me");
    two.close();
    // "first" is two bytes shorter than "keep me", so bytes left over from the old content would
    // show in the comparison below.
    EXPECT_TRUE(one->copyTo(String(copyPath), true));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), "first");
    EXPECT_FALSE(File::fromString(String(tmp.path() + QStringLiteral("/missing")))->copyTo(String(copyPath), true));

    const auto &names = dir->list();
    // The link lies two folders up and is not counted; the list holds bare names, not full paths.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], u"one.txt");
    EXPECT_EQ(names[1], u"two.txt");
    EXPECT_EQ(dir->filePath(String(u"x")), String(tmp.path() + QStringLiteral("/a/b/x")));
}

TEST(File, DirectoryAndFileNameOfAPath)
{
    struct Row { const char16_t *path, *dir, *name; } rows[] = {
        {u"/a/b/c.txt", u"/a/b/", u"c.txt"}, {u"c.txt", u"", u"c.txt"}, {u"/a/b/", u"/a/b/", u""},
        {u"C:\\data\\x.igs", u"C:\\data\\", u"x.igs"}, {u"", u"", u""},
    };
    // The directory part keeps its last separator, so joining the two parts gives the path back
    // unchanged, also when one of them is empty.
    for (const Row &r : rows) {
        EXPECT_EQ(Zy::getDirectory(String(r.path)), String(r.dir));
        EXPECT_EQ(Zy::getFileName(String(r.path)), String(r.name));
        String joined = Zy::getDirectory(String(r.path));
        joined << Zy::getFileName(String(r.path));
        EXPECT_EQ(joined, String(r.path));
    }
}
