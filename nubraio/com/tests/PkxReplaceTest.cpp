// Writing over an existing pkx file: what the old file was (its mode, the
// links that lead to it) survives, and a failing write names the target and
// the cause and leaves the old file as it was.
#include "PkxTestSupport.h"

#include "format/FileReplacement.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pkxtest;
using Nubra::PkxReader;
using Nubra::PkxWriter;

namespace {

// Writes n points (x = 0 .. n-1) to file; answers the writer's error text ("" on success).
std::string writePoints(const std::string &file, int n, PkxWriter &w)
{
    w.open(std::string_view(file));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(w.appendGrey(i, 2 * i, 3, uint8_t(i)));
    EXPECT_TRUE(w.setParams(0.02, 0.01));
    return w.close() ? std::string() : w.errorText();
}

int pointsIn(const std::string &file)
{
    PkxReader r;
    return r.open(std::string_view(file)) ? int(readPoints(r).size()) : -1;
}

unsigned modeOf(const std::string &file)
{
    struct stat st;
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// No temporary file anywhere below the folder.
void expectNoTemporary(const fs::path &folder)
{
    for (const auto &e : fs::recursive_directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

struct WriteLimitGuard
{
    ~WriteLimitGuard() { HarvoIO::setFileReplacementWriteLimitForTest(0, 0); }
};

} // namespace

TEST(PkxReplace, RewriteKeepsTheModeAndWritesThroughLinks)
{
    struct Case
    {
        const char *what;
        unsigned mode;
        // The name written to, and what it leads to: "" none, "rel" a relative
        // link into a subfolder, "abs" an absolute link, "chain" a link to a link,
        // "dangling" a link to a file that does not exist yet.
        const char *link;
    } cases[] = {
        {"private file", 0600, ""},
        {"group-readable file", 0640, ""},
        {"read-only file", 0444, ""},
        {"relative link", 0600, "rel"},
        {"absolute link", 0604, "abs"},
        {"link to a link", 0600, "chain"},
        {"dangling link", 0, "dangling"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir.path / "data");
        const std::string real = dir.file("data/real.pkx");
        std::string name = real;
        const std::string link = c.link;
        if (link != "dangling") {
            PkxWriter first;
            ASSERT_EQ(writePoints(real, 3, first), "");
            ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        }
        if (link == "rel" || link == "dangling") {
            fs::create_symlink("data/real.pkx", dir.path / "link.pkx");
            name = dir.file("link.pkx");
        } else if (link == "abs") {
            fs::create_symlink(real, dir.path / "link.pkx");
            name = dir.file("link.pkx");
        } else if (link == "chain") {
            fs::create_symlink("data/real.pkx", dir.path / "first.pkx");
            fs::create_symlink("first.pkx", dir.path / "link.pkx");
            name = dir.file("link.pkx");
        }

        PkxWriter again;
        ASSERT_EQ(writePoints(name, 7, again), "");
        EXPECT_EQ(pointsIn(real), 7); // the file the links lead to holds the new points
        EXPECT_EQ(pointsIn(name), 7);
        if (!link.empty()) {
            EXPECT_TRUE(fs::is_symlink(dir.path / "link.pkx"));
            EXPECT_EQ(fs::read_symlink(dir.path / "link.pkx"), link == "abs" ? fs::path(real)
                                                               : link == "chain" ? fs::path("first.pkx")
                                                                                 : fs::path("data/real.pkx"));
        }
        if (link == "dangling") {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(modeOf(real), 0666u & ~unsigned(mask)); // a new file, as any program makes one
        } else {
            EXPECT_EQ(modeOf(real), c.mode);
        }
        expectNoTemporary(dir.path);
    }
}

// Only a privileged process may give a file away; then the owner stays too.
TEST(PkxReplace, RewriteKeepsTheOwnerWhereTheProcessMaySetIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the right to change a file's owner";
    TempDir dir;
    const std::string file = dir.file("owned.pkx");
    PkxWriter first;
    ASSERT_EQ(writePoints(file, 3, first), "");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 02640), 0); // chown clears set-id bits: the mode comes after
    PkxWriter again;
    ASSERT_EQ(writePoints(file, 5, again), "");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(pointsIn(file), 5);
}

TEST(PkxReplace, LoopsOfLinksAndFoldersAreRefusedUntouched)
{
    TempDir dir;
    fs::create_symlink("b.pkx", dir.path / "a.pkx");
    fs::create_symlink("a.pkx", dir.path / "b.pkx");
    fs::create_directories(dir.path / "folder");
    fs::create_symlink("folder", dir.path / "tofolder.pkx");
    for (const char *name : {"a.pkx", "tofolder.pkx"}) {
        PkxWriter w;
        EXPECT_NE(writePoints(dir.file(name), 2, w), "") << name;
        EXPECT_EQ(w.error(), Nubra::eCantOpenFile) << name;
        EXPECT_NE(w.errorText().find(dir.file(name)), std::string::npos) << w.errorText();
        EXPECT_TRUE(w.isOpen()); // the points stay for another try
    }
    EXPECT_EQ(fs::read_symlink(dir.path / "a.pkx"), "b.pkx");
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    expectNoTemporary(dir.path);
}

// A full disk, an exhausted quota or another write failure part way through
// the file: the old file stays whole, the text names the target (never the
// temporary file) and says what happened, and a later close can succeed.
TEST(PkxReplace, FailedWritesNameTheTargetAndTheCauseAndKeepTheOldFile)
{
    WriteLimitGuard guard;
    struct Case
    {
        int err;
        uint64_t after; // bytes written before the failure
        const char *says;
    } cases[] = {
        {ENOSPC, 1, "the disk is full"},
        {ENOSPC, 100000, "the disk is full"},
        {EDQUOT, 5000, "the disk quota is exhausted"},
        {EIO, 3000, "Input/output error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        TempDir dir;
        const std::string file = dir.file("scan.pkx");
        PkxWriter first;
        ASSERT_EQ(writePoints(file, 4, first), "");
        const std::string old = readAll(file);

        HarvoIO::setFileReplacementWriteLimitForTest(c.after, c.err);
        PkxWriter w;
        const std::string text = writePoints(file, 20000, w);
        EXPECT_EQ(text, "cannot write \"" + file + "\": " + c.says +
                            (c.err == EIO ? "" : std::string(" (") + std::strerror(c.err) + ")"));
        EXPECT_EQ(w.error(), Nubra::eMemoryOverflow); // the store could not be written
        EXPECT_EQ(readAll(file), old);
        expectNoTemporary(dir.path);

        HarvoIO::setFileReplacementWriteLimitForTest(0, 0);
        ASSERT_TRUE(w.close()) << w.errorText();
        EXPECT_EQ(pointsIn(file), 20000);
    }
}

// The same through the kernel: a file size limit makes the writes fail part
// way (EFBIG), in a child process so that the limit stays there.
TEST(PkxReplace, AWriteTheSystemRefusesKeepsTheOldFile)
{
    TempDir dir;
    const std::string file = dir.file("scan.pkx");
    PkxWriter first;
    ASSERT_EQ(writePoints(file, 4, first), "");
    const std::string old = readAll(file);

    const std::string answer = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PkxWriter w;
        w.open(std::string_view(file));
        for (int i = 0; i < 20000; ++i)
            w.appendRgb(i, i, i, 1, 2, 3);
        w.setParams(0.02, 0.01);
        return w.close() ? std::string("written") : std::to_string(int(w.error())) + ": " + w.errorText();
    });
    // The store could not be written: eMemoryOverflow, and the text says why.
    EXPECT_EQ(answer, std::to_string(int(Nubra::eMemoryOverflow)) + ": cannot write \"" + file + "\": " +
                          std::strerror(EFBIG));
    EXPECT_EQ(readAll(file), old);
    expectNoTemporary(dir.path);
}
