/*
 * Exercises the storage layer from archive bytes up to files on disk. The tests write entries into
 * a ZipArchive, turn it into bytes and open those bytes again, so that what is compared has passed
 * through the packed form and not just through memory. Others replace a file while a write limit
 * or a callback stops the work, send entry streams to a file or to an archive held open for a
 * save, and sort paths by model format. Failures are compared by code through codeOf(), and
 * binary() and noise() give repeatable contents that can be generated again for the comparison.
 */
#include "StorageTestUtil.h"

#include <zylib/scan/FileError.h>
#include <zylib/storage/ModelFormatLookup.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>

using namespace ZyStorageTest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

// Turns a thrown FileError into its code, and a run without one into 0, so a test can compare
// outcomes in one expression. An exception of another type is not caught here and fails the test
// that called it.
int codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Zy::FileError &e) {
        return e.code();
    }
    return 0;
}

std::string binary(std::size_t n)
{
    // The bytes depend on the index alone, so two calls with the same n agree. Index 1 gives 131,
    // and index 128 gives 16768 ^ 1, whose low byte is 129; the shifted term keeps the pattern
    // from simply repeating every 256 bytes.
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131) ^ (i >> 7));
    return s;
}

// Bytes deflate cannot make smaller.
std::string noise(std::size_t n)
{
    // The fixed seed makes each call start the same sequence, so noise(300000) can be called again
    // later to check what was written.
    std::mt19937 random(7);
    std::string s(n, '\0');
    for (char &c : s) c = char(random());
    return s;
}

} // namespace

TEST(ZipArchive, EntriesRoundTripThroughBytes)
{
    // The cases include an entry with no bytes, one that holds every kind of byte, and a name
    // outside ASCII.
    const std::pair<std::string, std::string> entries[] = {
        {"Model", "/** model **/\nline\n"}, {"FrontEnd", ""}, {"Pictures/1.png", binary(300000)},
        {"N\xC3\xA4me", "utf-8 name"}};
    Zy::ZipArchive a;
    // The picture alone is passed false and is stored; the others are passed true.
    for (const auto &[k, v] : entries) a.write(k, v, k != "Pictures/1.png");
    a.write("Model", "replaced"); // the later write wins
    auto bytes = a.bytes();
    auto b = Zy::ZipArchive::fromBytes(bytes, "t.kvw");
    // Five writes leave four names, because the second "Model" takes the place of the first.
    EXPECT_EQ(b->entryNames().size(), 4u);
    EXPECT_EQ(b->read("Model"), "replaced");
    // Starts at 1 because entries[0] still holds the first text of "Model", which was replaced.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(b->read(entries[i].first), entries[i].second);
    EXPECT_FALSE(b->hasEntry("missing"));
    EXPECT_EQ(codeOf([&] { b->read("missing"); }), Zy::FileCode::BadFormat);
}

TEST(ZipArchive, DamagedArchivesAreRefused)
{
    Zy::ZipArchive a;
    a.write("Model", std::string(5000, 'm'), false); // stored: the bytes are in the file as they are
    const auto good = a.bytes();
    const std::string text(good.begin(), good.end());
    // A run of 100 can only be the entry's content, not its name or a header, and with 5000 such
    // bytes the offset at + 10 lies well inside it.
    const auto at = text.find(std::string(100, 'm'));
    ASSERT_NE(at, std::string::npos);

    auto flipped = good;
    // One bit turns an 'm' into an 'l'. Lengths and offsets stay right, so opening succeeds
    // outside codeOf() and the damage shows only when the entry is read.
    flipped[at + 10] ^= 1;
    auto f = Zy::ZipArchive::fromBytes(flipped, "flip.kvw");
    EXPECT_EQ(codeOf([&] { f->read("Model"); }), Zy::FileCode::BadFormat); // checksum

    // Nothing at all, a fragment of the start, half, and all but the last byte. Opening and
    // reading share one lambda, so either step may be the one that refuses.
    for (std::size_t cut : {std::size_t(0), std::size_t(10), good.size() / 2, good.size() - 1}) {
        std::vector<unsigned char> c(good.begin(), good.begin() + long(cut));
        EXPECT_EQ(codeOf([&] { Zy::ZipArchive::fromBytes(c, "cut.kvw")->read("Model"); }), Zy::FileCode::BadFormat)
            << cut;
    }
    const std::string notZip = "just some text, not an archive";
    // No read follows here: opening alone has to refuse bytes that are no archive.
    EXPECT_EQ(codeOf([&] { Zy::ZipArchive::fromBytes({notZip.begin(), notZip.end()}, "t.kvw"); }),
              Zy::FileCode::BadFormat);
    // A file that cannot be opened has its own code, apart from one whose content is bad.
    EXPECT_EQ(codeOf([&] { Zy::ZipArchive::fromFile("/nonexistent/x.kvw"); }), Zy::FileCode::CannotOpenRead);
}

TEST(SafeFile, FailedOrCancelledReplacementLeavesTheOldFile)
{
    TempDir dir;
    const auto target = dir.file("w.kvw");
    writeAll(target, "old content");
    ::chmod(target.c_str(), 0640);
    // 3 MiB lies beyond both the 1 MiB write limit and the 2 MiB point where the callback cancels,
    // so each attempt stops partway.
    const std::string big = binary(3 << 20);

    Zy::setSafeFileWriteLimitForTest(1 << 20); // the disk fills after 1 MiB
    EXPECT_EQ(codeOf([&] { Zy::replaceFileSafely(target, big.data(), big.size()); }), Zy::FileCode::WriteFailed);
    // The limit outlasts the call that met it; left in place, it would also stop the full
    // replacement at the end of this test.
    Zy::setSafeFileWriteLimitForTest(0);
    EXPECT_EQ(readAll(target), "old content");
    EXPECT_EQ(dir.count(), 1u); // no temporary file left

    EXPECT_EQ(codeOf([&] {
                  // The callback answers true to go on. It turns false once its first argument
                  // reaches 2 MiB, before the 3 MiB are done.
                  Zy::replaceFileSafely(target, big.data(), big.size(), [](std::uint64_t d, std::uint64_t) { return d < (2u << 20); });
              }),
              Zy::FileCode::Cancelled);
    EXPECT_EQ(readAll(target), "old content");
    EXPECT_EQ(dir.count(), 1u);

    // The folder does not exist, so the failure comes on opening for writing and not while
    // writing.
    EXPECT_EQ(codeOf([&] { Zy::replaceFileSafely(dir.file("no/such/folder.kvw"), "x", 1); }), Zy::FileCode::CannotOpenWrite);

    Zy::replaceFileSafely(target, big.data(), big.size());
    EXPECT_EQ(readAll(target), big);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // permissions kept
    EXPECT_EQ(dir.count(), 1u);
}

TEST(ZipExtStream, EntriesGoToTheFileOrToTheArchiveBeingSaved)
{
    TempDir dir;
    const auto path = dir.file("w.kvw");
    {
        Zy::ZipExtOStream out(Zy::String("w"), Zy::String::NIL, 1);
        ASSERT_TRUE(out.open(Zy::String(path.c_str()), Zy::String("FrontEnd"), 0, false));
        // Eight significant digits turn 3.14159265358979 into 3.1415927, the line read back below,
        // so the number formatting of the stream reaches the entry.
        out.precision(8);
        out << "/** header **/\n" << 3.14159265358979 << "\n";
        ASSERT_TRUE(out.close());
    }
    {
        // Opens the same file for a second entry; the first must survive this, which the reads
        // below check.
        Zy::ZipExtOStream out;
        ASSERT_TRUE(out.open(Zy::String(path.c_str()), Zy::String("Other"), 0, false));
        out << "second";
        ASSERT_TRUE(out.close());
    }
    Zy::ZipExtIStream in;
    ASSERT_TRUE(in.open(Zy::String(path.c_str()), Zy::String("FrontEnd")));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "/** header **/");
    std::getline(in, line);
    EXPECT_EQ(line, "3.1415927");
    // The same input stream is opened again without a close, and must then read from the new
    // entry's start.
    ASSERT_TRUE(in.open(Zy::String(path.c_str()), Zy::String("Other")));
    std::getline(in, line);
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(in.open(Zy::String(path.c_str()), Zy::String("Missing")));
    EXPECT_FALSE(in.error().empty());

    // while a save holds the archive, entries go to it and the file is untouched
    const auto before = readAll(path);
    // Stands for the archive of a running save; it is declared outside the block so that it can be
    // read after the scope has ended.
    Zy::ZipArchive pending;
    {
        // While this object lives, streams opened on the path use the pending archive. The streams
        // below are declared after it and so are destroyed before it.
        Zy::OpenArchiveScope scope(path, pending);
        Zy::ZipExtOStream out;
        ASSERT_TRUE(out.open(Zy::String(path.c_str()), Zy::String("FrontEnd")));
        out << "new";
        ASSERT_TRUE(out.close());
        Zy::ZipExtIStream back;
        // Reading follows the same route: it finds "new", which the file on disk does not hold.
        ASSERT_TRUE(back.open(Zy::String(path.c_str()), Zy::String("FrontEnd")));
        std::getline(back, line);
        EXPECT_EQ(line, "new");
    }
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(pending.read("FrontEnd"), "new");

    // a file that is not a workspace is neither read nor overwritten
    const auto text = dir.file("notes.txt");
    writeAll(text, "notes");
    Zy::ZipExtOStream out;
    EXPECT_FALSE(out.open(Zy::String(text.c_str()), Zy::String("FrontEnd")));
    EXPECT_FALSE(out.error().empty());
    EXPECT_EQ(readAll(text), "notes");
    EXPECT_FALSE(in.open(Zy::String(text.c_str()), Zy::String("FrontEnd")));
}

TEST(ModelFormat, KnownByExtensionIgnoringCase)
{
    TempDir dir;
    // Two folders with the same extension: the one with a .classid file inside counts as a scan
    // folder, the other as unknown, although a plain name ending in .kvs means a scan.
    std::filesystem::create_directory(dir.path / "Scan001.kvs");
    writeAll(dir.file("Scan001.kvs/.classid"), "");
    std::filesystem::create_directory(dir.path / "plain.kvs");
    const std::pair<std::string, int> cases[] = {
        {"a.kvs", Zy::ModelFormat::Scan},          {"A.ZYSCAN", Zy::ModelFormat::Scan},
        {"w.KVW", Zy::ModelFormat::Workspace},     {"w.zywsp", Zy::ModelFormat::OldWorkspace},
        {"w.Zymod", Zy::ModelFormat::OldWorkspace}, {"m.wrl", Zy::ModelFormat::Vrml},
        {"m.wrl.gz", Zy::ModelFormat::Vrml},       {"p.JPG", Zy::ModelFormat::Image},
        {"p.png", Zy::ModelFormat::Image},         {"p.bmp", Zy::ModelFormat::Image},
        {"s.cor", Zy::ModelFormat::SurveyedPoints}, {"s.xor", Zy::ModelFormat::SurveyedPoints},
        {"s.csv", Zy::ModelFormat::SurveyedPoints}, {"z.zyc", Zy::ModelFormat::Zyc},
        {"x.ptx", Zy::ModelFormat::Ptx},           {"x.ptz", Zy::ModelFormat::Ptz},
        {"x.xyz", Zy::ModelFormat::Xyz},           {"X.PTS", Zy::ModelFormat::Pts},
        {"readme", Zy::ModelFormat::Unknown},
        {"a.txt", Zy::ModelFormat::Unknown},       {dir.file("Scan001.kvs"), Zy::ModelFormat::ScanFolder},
        {dir.file("plain.kvs"), Zy::ModelFormat::Unknown},
    };
    // Printing the path tells which row failed, since all rows share this one line.
    for (const auto &[p, f] : cases) EXPECT_EQ(Zy::lookupModelFormat(Zy::String(p.c_str())), f) << p;
}

// Changes to an archive read from bytes (the FrontEnd entry of a saved
// workspace) keep every other entry; the bytes it came from stay untouched.
TEST(ZipArchive, ChangingAnOpenedArchiveKeepsItsOtherEntries)
{
    Zy::ZipArchive a;
    a.write("Pictures/1.png", binary(70000), false);
    a.write("Model", "model text");
    const auto original = a.bytes();
    auto b = Zy::ZipArchive::fromBytes(original, "t.kvw");
    b->write("Model", std::string(200000, 'n')); // longer than the archive it replaces
    b->write("FrontEnd", "views");
    // Removing a name the archive does not hold must pass without an exception.
    b->remove("missing");
    auto c = Zy::ZipArchive::fromBytes(b->bytes(), "t.kvw");
    EXPECT_EQ(c->read("Pictures/1.png"), binary(70000));
    EXPECT_EQ(c->read("Model"), std::string(200000, 'n'));
    EXPECT_EQ(c->read("FrontEnd"), "views");
    // Opens the first bytes once more to show that the writes to b did not reach them.
    auto d = Zy::ZipArchive::fromBytes(original, "t.kvw");
    EXPECT_EQ(d->read("Model"), "model text");
}

// The entries a load keeps for the program's reader are copied as the file
// packs them: each reads back as it was, a stored entry stays stored, an
// entry the archive does not hold is refused, and a cancel while the bytes
// are copied ends the copy.
TEST(ZipArchive, EntriesAreCopiedAsTheyArePacked)
{
    Zy::ZipArchive a;
    a.write("Model", "model text");
    a.write("Pictures/1.png", binary(70000), false);
    a.write("Notes", std::string(std::size_t(8) << 20, ' '));
    a.write("FrontEnd", noise(300000));
    auto b = Zy::ZipArchive::fromBytes(a.bytes(), "t.kvw");

    // The names are asked for in another order than they were written, and the copy must list them
    // in the order asked.
    auto c = b->copyPacked({"Notes", "FrontEnd", "Pictures/1.png"});
    EXPECT_EQ(c->name(), "t.kvw");
    EXPECT_EQ(c->entryNames(), (std::vector<std::string>{"Notes", "FrontEnd", "Pictures/1.png"}));
    EXPECT_EQ(c->read("Notes"), std::string(std::size_t(8) << 20, ' '));
    EXPECT_EQ(c->read("FrontEnd"), noise(300000));
    EXPECT_EQ(c->read("Pictures/1.png"), binary(70000));
    EXPECT_FALSE(c->hasEntry("Model"));
    // 8 MB of blanks stay a few kilobytes; the stored entry is in the bytes as it is
    const auto bytes = c->bytes();
    const std::string text(bytes.begin(), bytes.end());
    // The noise and the stored picture take about 370000 bytes, which leaves room for the packed
    // blanks and the headers but not for 8 MiB unpacked.
    EXPECT_LT(bytes.size(), std::size_t(450000));
    EXPECT_NE(text.find(binary(70000)), std::string::npos);

    // One missing name refuses the whole copy, even though "Notes" could be copied.
    EXPECT_EQ(codeOf([&] { b->copyPacked({"Notes", "missing"}); }), Zy::FileCode::BadFormat);
    int asked = 0;
    EXPECT_EQ(codeOf([&] {
                  // Answers true for the first two calls and false from the third on, so the copy
                  // has to ask at least three times for the cancel to happen.
                  b->copyPacked({"FrontEnd", "Notes"}, [&](std::uint64_t, std::uint64_t) { return ++asked < 3; });
              }),
              Zy::FileCode::Cancelled);
    EXPECT_GE(asked, 3);
    // what was cancelled leaves the archive it was copied from as it was
    EXPECT_EQ(b->read("Notes"), std::string(std::size_t(8) << 20, ' '));
}

// An archive changed after it was opened keeps its other entries as they
// are packed, readable before and after it is assembled.
TEST(ZipArchive, AChangedArchiveReadsItsKeptEntriesBeforeItIsAssembled)
{
    Zy::ZipArchive a;
    a.write("Model", "model text");
    a.write("Pictures/1.png", binary(70000), false);
    auto b = Zy::ZipArchive::fromBytes(a.bytes(), "t.kvw");
    // From here b mixes entries from the opened bytes with new ones, and the reads below come
    // before bytes() has been called on it.
    b->write("FrontEnd", "views");
    EXPECT_EQ(b->read("Model"), "model text");
    EXPECT_EQ(b->read("Pictures/1.png"), binary(70000));
    EXPECT_EQ(b->read("FrontEnd"), "views");
    b->write("Model", "new model");
    EXPECT_EQ(b->read("Model"), "new model");
    b->remove("Pictures/1.png");
    EXPECT_FALSE(b->hasEntry("Pictures/1.png"));
    auto c = Zy::ZipArchive::fromBytes(b->bytes(), "t.kvw");
    // Two entries at the start, one added, "Model" replaced in place and the picture removed leave
    // two.
    EXPECT_EQ(c->entryNames().size(), 2u);
    EXPECT_EQ(c->read("Model"), "new model");
    EXPECT_EQ(b->read("FrontEnd"), "views"); // the assembled archive reads on
}
