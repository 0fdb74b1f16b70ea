#include "ScanTestUtil.h"

#include <zylib/scan/KvsReader.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/FileReplace.h>
#include <zylib/scan/CellSetSelection.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace ZyScanTest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

Zy::KvsHeader makeHeader(std::uint32_t fields, std::uint32_t rows)
{
    Zy::KvsHeader h;
    h.fields = fields;
    h.pointsPerLine = rows;
    h.plannedLines = 7;
    h.rowStartAngle = 0.25;
    h.rowEndAngle = 2.5;
    h.colStartAngle = -1.0;
    h.colEndAngle = 1.0;
    h.params = {{"Scanner", "ZS-42"}, {"Operator", "A=B\nline two\\"}, {"empty", ""}};
    return h;
}

// Writes lines of varying length (including an empty one) and an info block.
std::vector<LineData> writeScan(const std::string &path, std::uint32_t fields, std::uint32_t rows, int lines,
                                unsigned seed = 1, bool close = true)
{
    std::mt19937 rng(seed);
    std::vector<LineData> data;
    Zy::KvsWriter w;
    w.open(path, makeHeader(fields, rows));
    for (int i = 0; i < lines; ++i) {
        const std::uint32_t n = i == 2 ? 0 : (i % 3 == 1 ? rows / 2 : rows);
        data.push_back(makeLine(rng, i, n));
        w.appendLine(data.back().view());
    }
    w.writeInfo("completed=1\nlines=" + std::to_string(lines));
    if (close) w.close();
    return data;
}

int codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Zy::FileError &e) {
        EXPECT_FALSE(std::string(e.what()).empty());
        return e.code();
    }
    return 0;
}

} // namespace

TEST(KvsFile, LinesWrittenOneByOneReadBackBitForBit)
{
    const std::uint32_t layouts[] = {Zy::FieldDistance | Zy::FieldIntensity,
                                     Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor, Zy::FieldAll, Zy::FieldFlags};
    for (auto fields : layouts) {
        SCOPED_TRACE(fields);
        TempDir dir;
        const auto path = dir.file("scan.kvs");
        const auto data = writeScan(path, fields, 13, 9);

        Zy::KvsReader r;
        r.open(path);
        EXPECT_FALSE(r.recovered());
        EXPECT_EQ(r.header().fields, fields);
        EXPECT_EQ(r.header().pointsPerLine, 13u);
        EXPECT_EQ(r.header().params, makeHeader(fields, 13).params);
        EXPECT_EQ(r.header().rowEndAngle, 2.5);
        EXPECT_EQ(r.info(), "completed=1\nlines=9");
        ASSERT_EQ(r.lineCount(), data.size());
        for (std::size_t i = data.size(); i-- > 0;) // random access, back to front
            EXPECT_TRUE(sameLine(r.line(i), data[i], fields)) << "line " << i;

        // the same through the point set, with short lines padded as empty cells
        Zy::PointSet set;
        Zy::readScanFile(r, set);
        ASSERT_EQ(set.sizeCols(), 9);
        ASSERT_EQ(set.sizeRows(), 13);
        EXPECT_TRUE(set.isAvailableToThread());
        if (fields & Zy::FieldIntensity) {
            EXPECT_EQ(0, std::memcmp(set.intensity(4), data[4].inten.data(), 2 * data[4].count));
            EXPECT_EQ(set.intensity(1)[12], 0); // beyond the short line
        }
        // and a rewrite of the set gives the same lines again
        const auto copy = dir.file("copy.kvs");
        Zy::writeScanFile(copy, set);
        Zy::KvsReader r2;
        r2.open(copy);
        ASSERT_EQ(r2.lineCount(), data.size());
        for (std::size_t i = 0; i < data.size(); ++i) EXPECT_TRUE(sameLine(r2.line(i), data[i], fields));
    }
}

// A scan file rewritten after its points were edited keeps what it holds
// beside its lines (info, pictures, the scanner's stream) and its other
// points; a file that cannot be read is left alone.
TEST(KvsFile, RewriteAfterAnEditKeepsInfoPicturesAndStream)
{
    TempDir dir;
    const auto path = dir.file("scan.kvs");
    const std::uint32_t fields = Zy::FieldXYZ | Zy::FieldIntensity;
    std::mt19937 rng(3);
    std::vector<LineData> data;
    {
        Zy::KvsWriter w;
        w.open(path, makeHeader(fields, 6));
        for (int i = 0; i < 5; ++i) {
            data.push_back(makeLine(rng, i, 6));
            w.appendLine(data.back().view());
        }
        const std::string stream = "raw scanner bytes";
        w.appendStream(stream.data(), std::uint32_t(stream.size()));
        w.writePicture({Zy::KvsPicture::Camera, "camera 1", std::string("\xff\xd8 jpeg", 7)});
        w.writePicture({Zy::KvsPicture::Reference, "reference", "ref"});
        w.writeInfo("completed=1");
        w.close();
    }
    Zy::PointSet set;
    {
        Zy::KvsReader r;
        r.open(path);
        Zy::readScanFile(r, set);
    }
    std::fill_n(set.xyz(2) + 3 * 4, 3, 0.0f); // line 2, point 4 deleted
    set.intensity(2)[4] = 0;
    Zy::rewriteScanFile(path, set);

    Zy::KvsReader back;
    back.open(path);
    EXPECT_EQ(back.info(), "completed=1");
    EXPECT_EQ(back.header().params, makeHeader(fields, 6).params);
    ASSERT_EQ(back.streamBlockCount(), 1u);
    const auto block = back.streamBlock(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(block.first), block.second), "raw scanner bytes");
    const auto pictures = back.pictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].description, "camera 1");
    EXPECT_EQ(pictures[0].bytes, std::string("\xff\xd8 jpeg", 7));
    EXPECT_EQ(pictures[1].kind, Zy::KvsPicture::Reference);
    Zy::PointSet again;
    Zy::readScanFile(back, again);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(again.isPoint(c, r), !(c == 2 && r == 4)) << c << "," << r;
    EXPECT_EQ(0, std::memcmp(again.xyz(3), data[3].xyz.data(), 4 * 3 * 6));

    // A damaged file is not replaced.
    const auto bad = dir.file("bad.kvs");
    { std::ofstream(bad) << "not a scan file"; }
    EXPECT_NE(codeOf([&] { Zy::rewriteScanFile(bad, set); }), 0);
    std::ifstream in(bad);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a scan file");
}

// Deleting scan points: the file and the points change together or not at
// all. A cancelled write (the progress answering false, as the progress
// window's Cancel does), a file that cannot be replaced and points another
// thread keeps locked each leave the file byte for byte and every point as
// it was.
TEST(KvsFile, DeletedPointsLeaveFileAndMemoryTogetherOrNotAtAll)
{
    enum Road { Written, NoFile, Cancelled, Damaged, Locked };
    const struct Case {
        Road road;
        int code; // what it throws, 0: nothing
    } cases[] = {
        {Written, 0},
        {NoFile, 0},
        {Cancelled, Zy::FileCode::Cancelled},
        {Damaged, Zy::FileCode::BadFormat},
        {Locked, Zy::RC_POINT_LOCK_FAILED},
    };
    const std::uint32_t fields = Zy::FieldXYZ | Zy::FieldIntensity;
    auto bytesOf = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.road));
        TempDir dir;
        const std::string path = dir.file("scan.kvs");
        writeScan(path, fields, 6, 130);
        Zy::PointSet set;
        {
            Zy::KvsReader r;
            r.open(path);
            Zy::readScanFile(r, set);
        }
        if (c.road == Damaged) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a scan file";
        }
        const std::string before = bytesOf(path);
        // Columns 1..100, rows 0..2: beyond the first 64 lines, so that a
        // cancel comes while lines are still being written.
        Zy::SmartPtr<Zy::CellSetSelection> sel(
            new Zy::CellSetSelection(static_cast<Zy::ScanDataInterf *>(nullptr), set.sizeCols(), set.sizeRows()));
        std::size_t wanted = 0;
        for (int col = 1; col <= 100; ++col)
            for (int row = 0; row <= 2; ++row)
                if (set.isPoint(col, row)) {
                    sel->add(col, row);
                    ++wanted;
                }
        ASSERT_GT(wanted, 100u);
        std::vector<float> xyzBefore(set.xyz(5), set.xyz(5) + 3 * 6);
        const std::uint16_t intensityBefore = set.intensity(5)[1];

        // The reader holds the set until told; promises, not mutexes, hand over
        // (a mutex is unlocked only by its locker, and one held across the
        // timed lock would order the two locks both ways). Both outlive the
        // reader, which is joined below.
        std::promise<void> ready, release;
        std::thread reader;
        if (c.road == Locked) {
            reader = std::thread([&] {
                set.lock(Zy::PtDataAccess::Read);
                ready.set_value();
                release.get_future().wait();
                set.unlock(Zy::PtDataAccess::Read);
            });
            ready.get_future().wait();
        }
        const Zy::SelectedColumns cells = sel->selectedColumns(set.sizeCols(), set.sizeRows());
        std::size_t deleted = 0;
        const int code = codeOf([&] {
            deleted = Zy::deleteScanPoints(set, cells, c.road == NoFile ? std::string() : path,
                                           [&](std::uint64_t done, std::uint64_t) {
                                               return !(c.road == Cancelled && done >= 64);
                                           },
                                           c.road == Locked ? 0.05 : 5.0);
        });
        release.set_value();
        if (reader.joinable())
            reader.join();
        EXPECT_EQ(code, c.code);
        const bool gone = c.code == 0;
        EXPECT_EQ(deleted, gone ? wanted : 0u);
        EXPECT_EQ(set.isPoint(5, 1), !gone);
        EXPECT_EQ(set.isPoint(5, 3), true);
        if (!gone) {
            EXPECT_EQ(std::vector<float>(set.xyz(5), set.xyz(5) + 3 * 6), xyzBefore);
            EXPECT_EQ(set.intensity(5)[1], intensityBefore);
        }
        if (c.road != Written) {
            EXPECT_EQ(bytesOf(path), before);
        } else {
            Zy::KvsReader back;
            back.open(path);
            Zy::PointSet again;
            Zy::readScanFile(back, again);
            EXPECT_FALSE(again.isPoint(5, 1));
            EXPECT_TRUE(again.isPoint(5, 3));
            EXPECT_FALSE(again.isPoint(100, 0));
        }
        // No temporary file is left beside.
        int files = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir.path)) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1);
    }
}

// A mirror is how a scan is shown, not what its file keeps: points deleted
// at a cell of the mirrored grid leave the file with every line in its
// recorded order and exactly the cell the user chose (as recorded) empty;
// the grid in memory stays mirrored. Short and empty lines too.
TEST(KvsFile, MirroredScanIsWrittenInItsRecordedOrder)
{
    const struct Case {
        const char *name;
        bool x, y;
    } cases[] = {{"as recorded", false, false}, {"mirror X", true, false}, {"mirror Y", false, true},
                 {"mirror X and Y", true, true}};
    const std::uint32_t fields = Zy::FieldAll;
    const int lines = 9, rows = 13, chosenCol = 4, chosenRow = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("scan.kvs");
        std::vector<LineData> expected = writeScan(path, fields, rows, lines);
        ASSERT_GT(expected[chosenCol].count, std::uint32_t(chosenRow));
        LineData &chosen = expected[chosenCol];
        std::fill_n(chosen.xyz.begin() + 3 * chosenRow, 3, 0.0f);
        std::fill_n(chosen.color.begin() + 3 * chosenRow, 3, std::uint8_t(0));
        chosen.dist[chosenRow] = 0;
        chosen.inten[chosenRow] = 0;
        chosen.flags[chosenRow] = 0;

        Zy::PointSet set;
        {
            Zy::KvsReader r;
            r.open(path);
            Zy::readScanFile(r, set);
        }
        if (c.x)
            set.mirrorX();
        if (c.y)
            set.mirrorY();
        // The cell as the mirrored picture shows it.
        const int shownCol = c.x ? lines - 1 - chosenCol : chosenCol, shownRow = c.y ? rows - 1 - chosenRow : chosenRow;
        ASSERT_TRUE(set.isPoint(shownCol, shownRow));
        Zy::SmartPtr<Zy::CellSetSelection> sel(
            new Zy::CellSetSelection(static_cast<Zy::ScanDataInterf *>(nullptr), set.sizeCols(), set.sizeRows()));
        sel->add(shownCol, shownRow);
        EXPECT_EQ(Zy::deleteScanPoints(set, sel->selectedColumns(set.sizeCols(), set.sizeRows()), path, {}, 5.0), 1u);
        EXPECT_FALSE(set.isPoint(shownCol, shownRow));
        EXPECT_EQ(set.isMirroredAboutX(), c.x);
        EXPECT_EQ(set.isMirroredAboutY(), c.y);

        Zy::KvsReader back;
        back.open(path);
        ASSERT_EQ(back.lineCount(), std::size_t(lines));
        for (int i = 0; i < lines; ++i)
            EXPECT_TRUE(sameLine(back.line(std::size_t(i)), expected[std::size_t(i)], fields)) << "record " << i;
        // A new grid read from the file is the scan as recorded.
        Zy::readScanFile(back, set);
        EXPECT_FALSE(set.isMirroredAboutX() || set.isMirroredAboutY());
        EXPECT_FALSE(set.isPoint(chosenCol, chosenRow));
        EXPECT_TRUE(set.isPoint(chosenCol, chosenRow + 1));
    }
}

// Two writes of the same scan file in one process (here one nested in the
// other's progress) each use a temporary file of their own: both complete, the
// last renamed wins and no temporary file is left behind.
TEST(KvsFile, OverlappingWritesOfOneFileBothComplete)
{
    TempDir dir;
    const std::uint32_t fields = Zy::FieldDistance | Zy::FieldIntensity;
    writeScan(dir.file("a.kvs"), fields, 5, 9, 1);
    writeScan(dir.file("b.kvs"), fields, 5, 4, 2);
    Zy::PointSet a, b;
    for (auto [name, set] : {std::pair{"a.kvs", &a}, std::pair{"b.kvs", &b}}) {
        Zy::KvsReader r;
        r.open(dir.file(name));
        Zy::readScanFile(r, *set);
    }
    const auto target = dir.file("out.kvs");
    int inner = -1;
    const int outer = codeOf([&] {
        Zy::writeScanFile(target, a, [&](std::uint64_t, std::uint64_t) {
            if (inner < 0) inner = codeOf([&] { Zy::writeScanFile(target, b); });
            return true;
        });
    });
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(outer, 0);
    Zy::KvsReader back;
    back.open(target);
    EXPECT_EQ(back.lineCount(), 9u);
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().extension(), ".kvs") << e.path();
}

// Temporary names are new on every call and pass over files already there,
// such as one left by a crashed run that had the same process id.
TEST(KvsFile, TemporaryNamesPassOverExistingFiles)
{
    TempDir dir;
    const auto target = dir.file("out.kvs");
    const std::filesystem::path first = Zy::temporaryPathBeside(target);
    EXPECT_EQ(first.parent_path(), dir.path);
    // ".out.kvs.<pid>.<n>.tmp": plant the next two names
    const std::string name = first.filename().string();
    const std::size_t dot = name.rfind('.', name.size() - 5);
    const unsigned n = unsigned(std::stoul(name.substr(dot + 1)));
    for (unsigned k : {n + 1, n + 2})
        writeBytes((dir.path / (name.substr(0, dot + 1) + std::to_string(k) + ".tmp")).string(), "x", 1);
    const std::filesystem::path next = Zy::temporaryPathBeside(target);
    EXPECT_NE(next, first);
    EXPECT_FALSE(std::filesystem::exists(next)) << next;
}

// Every prefix of a file is either refused (cut inside the header) or
// recovered with exactly the lines that are wholly inside it.
TEST(KvsFile, FileCutAtEveryByteRecoversWholeLinesOrIsRefused)
{
    TempDir dir;
    const auto path = dir.file("scan.kvs");
    const std::uint32_t fields = Zy::FieldAll;
    const auto data = writeScan(path, fields, 5, 6);
    const auto bytes = readBytes(path);

    Zy::KvsReader full;
    full.open(path);
    ASSERT_FALSE(full.recovered());
    // block ends of the lines, from the format: header, then line blocks
    std::vector<std::uint64_t> lineEnds;
    {
        std::uint64_t at = Zy::Kvs::load<std::uint32_t>(bytes.data() + 12);
        for (std::size_t i = 0; i < data.size(); ++i) {
            at += Zy::Kvs::load<std::uint32_t>(bytes.data() + at + 4);
            lineEnds.push_back(at);
        }
    }
    const std::uint64_t headerSize = Zy::Kvs::load<std::uint32_t>(bytes.data() + 12);

    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Zy::KvsReader r;
        try {
            r.openMemory(bytes.data(), cut);
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), Zy::FileCode::BadFormat);
            EXPECT_LT(cut, headerSize) << e.what();
            continue;
        }
        ASSERT_GE(cut, headerSize);
        EXPECT_TRUE(r.recovered());
        EXPECT_FALSE(r.recoveryNote().empty());
        std::size_t whole = 0;
        while (whole < lineEnds.size() && lineEnds[whole] <= cut) ++whole;
        ASSERT_EQ(r.lineCount(), whole);
        for (std::size_t i = 0; i < whole; ++i) EXPECT_TRUE(sameLine(r.line(i), data[i], fields));
    }
}

// A single flipped bit anywhere is either reported or harmless: never wrong data.
TEST(KvsFile, FlippedBitIsReportedNeverReadAsData)
{
    TempDir dir;
    const auto path = dir.file("scan.kvs");
    const auto data = writeScan(path, Zy::FieldAll, 4, 5);
    const auto bytes = readBytes(path);
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        for (int bit : {0, 5}) {
            auto b = bytes;
            b[pos] ^= std::uint8_t(1u << bit);
            Zy::KvsReader r;
            try {
                r.openMemory(b.data(), b.size());
                r.verifyAll();
            } catch (const Zy::FileError &e) {
                EXPECT_TRUE(e.code() == Zy::FileCode::BadFormat || e.code() == Zy::FileCode::NewerVersion) << e.what();
                continue;
            }
            ASSERT_EQ(r.lineCount(), data.size()) << "byte " << pos;
            for (std::size_t i = 0; i < data.size(); ++i)
                EXPECT_TRUE(sameLine(r.line(i), data[i], Zy::FieldAll)) << "byte " << pos << " line " << i;
        }
    }
}

// The writer process is killed between lines: everything it finished is there.
TEST(KvsFile, LinesOfAKilledWriterAreRecovered)
{
    TempDir dir;
    const auto path = dir.file("died.kvs");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        std::mt19937 rng(7);
        Zy::KvsWriter w;
        w.open(path, makeHeader(Zy::FieldDistance | Zy::FieldIntensity, 50), {false, true, 0}); // as when recording
        for (int i = 0; i < 20; ++i) w.appendLine(makeLine(rng, i, 50).view());
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        for (;;) ::pause(); // wait to be killed with the writer still open
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    std::mt19937 rng(7);
    Zy::KvsReader r;
    r.open(path);
    EXPECT_TRUE(r.recovered());
    ASSERT_EQ(r.lineCount(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(sameLine(r.line(std::size_t(i)), makeLine(rng, i, 50), Zy::FieldDistance | Zy::FieldIntensity));
}

TEST(KvsFile, FailedWriteKeepsEarlierLinesAndStopsTheWriter)
{
    // unbuffered (recording): the failing line is reported at once; buffered:
    // the lines still gathered are reported lost when they are written out
    for (std::uint32_t buffer : {0u, 1u << 20}) {
        SCOPED_TRACE(buffer);
        TempDir dir;
        const auto path = dir.file("full.kvs");
        std::mt19937 rng(3);
        std::vector<LineData> lines;
        {
            Zy::KvsWriter w;
            w.open(path, makeHeader(Zy::FieldAll, 40), {false, true, buffer});
            for (int i = 0; i < 3; ++i) {
                lines.push_back(makeLine(rng, i, 40));
                w.appendLine(lines.back().view());
            }
            w.flush();
            w.setWriteLimitForTest(w.bytesWritten() + 500); // the disk fills inside the next line
            const auto l = makeLine(rng, 3, 40);
            if (buffer == 0) {
                EXPECT_EQ(codeOf([&] { w.appendLine(l.view()); }), Zy::FileCode::WriteFailed);
                EXPECT_EQ(codeOf([&] { w.appendLine(lines[0].view()); }), Zy::FileCode::WriteFailed);
            } else {
                w.appendLine(l.view());
            }
            EXPECT_EQ(codeOf([&] { w.close(); }), Zy::FileCode::WriteFailed);
            EXPECT_FALSE(w.isOpen());
            EXPECT_EQ(w.linesWritten(), 3u);
        }
        Zy::KvsReader r;
        r.open(path);
        EXPECT_TRUE(r.recovered());
        ASSERT_EQ(r.lineCount(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameLine(r.line(std::size_t(i)), lines[std::size_t(i)], Zy::FieldAll));
    }

    // a real full device refuses the header already
    Zy::KvsWriter full;
    EXPECT_EQ(codeOf([&] { full.open("/dev/full", makeHeader(Zy::FieldAll, 4)); }), Zy::FileCode::WriteFailed);
}

TEST(KvsFile, BadInputGivesClearErrors)
{
    TempDir dir;
    const auto good = dir.file("good.kvs");
    writeScan(good, Zy::FieldDistance, 3, 2);
    auto bytes = readBytes(good);

    struct Case {
        const char *name;
        std::function<void(std::vector<unsigned char> &)> damage;
        int code;
        const char *says;
    } cases[] = {
        {"foreign", [](auto &b) { b[0] = 'P'; }, Zy::FileCode::BadFormat, "not a scan file"},
        {"newer", [](auto &b) { Zy::Kvs::store<std::uint16_t>(&b[8], 2); }, Zy::FileCode::NewerVersion, "newer"},
        {"header", [](auto &b) { b[20] ^= 1; }, Zy::FileCode::BadFormat, "header"},
        {"empty", [](auto &b) { b.clear(); }, Zy::FileCode::BadFormat, "empty"},
        {"huge header", [](auto &b) { Zy::Kvs::store<std::uint32_t>(&b[12], 0xFFFFFFF8u); }, Zy::FileCode::BadFormat, "header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bytes;
        c.damage(b);
        const auto p = dir.file(std::string(c.name) + ".kvs");
        writeBytes(p, b.data(), b.size());
        Zy::KvsReader r;
        try {
            r.open(p);
            ADD_FAILURE() << "accepted";
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
        }
    }
    Zy::KvsReader r;
    EXPECT_EQ(codeOf([&] { r.open(dir.file("missing.kvs")); }), Zy::FileCode::CannotOpenRead);

    // numbered scan files are created exclusively
    Zy::KvsWriter w;
    EXPECT_EQ(codeOf([&] { w.open(good, makeHeader(Zy::FieldDistance, 3), {true, false, 0}); }),
              Zy::FileCode::CannotOpenWrite);
    EXPECT_EQ(readBytes(good).size(), bytes.size());
    // lines longer than the grid are refused before anything is written
    Zy::KvsWriter w2;
    w2.open(dir.file("w2.kvs"), makeHeader(Zy::FieldDistance, 3));
    std::mt19937 rng(1);
    EXPECT_EQ(codeOf([&] { w2.appendLine(makeLine(rng, 0, 4).view()); }), Zy::FileCode::InvalidArgument);
    w2.close();
}

TEST(KvsFile, ParameterTextRoundTripsAnyCharacters)
{
    const std::map<std::string, std::string> cases[] = {
        {},
        {{"a", "b"}},
        {{"k=1", "v=2"}, {"multi\nline", "x\\ny\n"}, {"", "empty key"}, {"utf8", "\xC3\xA4\xE2\x82\xAC"}},
    };
    for (const auto &p : cases) {
        std::map<std::string, std::string> back{{"stale", "x"}};
        ASSERT_TRUE(Zy::decodeKvsParams(Zy::encodeKvsParams(p), back));
        EXPECT_EQ(back, p);
    }
    std::map<std::string, std::string> out;
    for (const char *bad : {"novalue\n", "a=b", "a=\\q\n", "a=b\\"}) EXPECT_FALSE(Zy::decodeKvsParams(bad, out)) << bad;
}

#include <zylib/scan/Crc32c.h>

TEST(KvsFile, ChecksumIsStandardCrc32c)
{
    // check value of the Castagnoli CRC, and the same when fed in two calls
    EXPECT_EQ(Zy::crc32c(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(Zy::crc32c(Zy::crc32c(0, "1234", 4), "56789", 5), 0xE3069283u);
    EXPECT_EQ(Zy::crc32c(0, "", 0), 0u);
}

// Stream blocks between lines come back byte for byte from a closed file, from
// a file cut anywhere (whole blocks only), and a flipped bit in one is
// reported, never read as stream bytes.
TEST(KvsFile, StreamBlocksReadBackWholeOrAreReported)
{
    TempDir dir;
    const auto path = dir.file("stream.kvs");
    const std::vector<std::string> blocks = {"MIF1 and more", "", std::string(37, '\x5a'), "tail"};
    std::mt19937 rng(3);
    {
        Zy::KvsWriter w;
        w.open(path, makeHeader(Zy::FieldDistance | Zy::FieldIntensity, 3));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            w.appendStream(blocks[i].data(), std::uint32_t(blocks[i].size()));
            if (i == 1) w.appendLine(makeLine(rng, 0, 3).view());
        }
        EXPECT_EQ(w.streamBlocksWritten(), blocks.size());
        w.close();
    }
    const auto bytes = readBytes(path);
    auto streamOf = [](const Zy::KvsReader &r) {
        std::vector<std::string> got;
        for (std::size_t i = 0; i < r.streamBlockCount(); ++i) {
            const auto [p, n] = r.streamBlock(i);
            got.emplace_back(reinterpret_cast<const char *>(p), n);
        }
        return got;
    };
    {
        Zy::KvsReader r;
        r.open(path);
        EXPECT_FALSE(r.recovered());
        EXPECT_EQ(r.header().versionMinor, 1);
        EXPECT_EQ(r.lineCount(), 1u);
        EXPECT_EQ(streamOf(r), blocks);
        EXPECT_EQ(codeOf([&] { r.streamBlock(4); }), Zy::FileCode::InvalidArgument);
    }
    const std::uint64_t headerSize = Zy::Kvs::load<std::uint32_t>(bytes.data() + 12);
    std::size_t lastWhole = 0;
    for (std::size_t cut = headerSize; cut < bytes.size() - 32; ++cut) {
        SCOPED_TRACE(cut);
        Zy::KvsReader r;
        r.openMemory(bytes.data(), cut);
        const auto got = streamOf(r);
        ASSERT_LE(got.size(), blocks.size());
        ASSERT_GE(got.size(), lastWhole); // a longer file never has fewer blocks
        lastWhole = got.size();
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], blocks[i]);
    }
    EXPECT_EQ(lastWhole, blocks.size());
    for (std::size_t pos = headerSize; pos < bytes.size(); ++pos) {
        auto b = bytes;
        b[pos] ^= 0x10;
        Zy::KvsReader r;
        try {
            r.openMemory(b.data(), b.size());
            EXPECT_EQ(streamOf(r), blocks) << "byte " << pos;
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), Zy::FileCode::BadFormat) << e.what();
        }
    }
}
