#include <zylib/scan/FileError.h>
#include <zylib/scan/TextScanImport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

const char *kTwoScans =
    // scan 1: 2 columns x 2 rows, x y z i, one empty cell, Windows line ends
    "2\r\n2\r\n"
    "1 2 3\r\n1 0 0\r\n0 1 0\r\n0 0 1\r\n"
    "1 0 0 0\r\n0 1 0 0\r\n0 0 1 0\r\n10 20 30 1\r\n"
    "0.5 1.5 -2.5 0.5\r\n"
    "0 0 0\r\n"
    "3 4 5 1\r\n"
    "-1 -2 -3 0\r\n"
    // scan 2: 1 column x 2 rows, x y z i r g b
    "1\n2\n"
    "0 0 0\n1 0 0\n0 1 0\n0 0 1\n"
    "0 -1 0 0\n1 0 0 0\n0 0 1 0\n0 0 0 1\n"
    "1 1 1 0.25 255 128 0\n"
    "0 0 0 0.5\n";

std::vector<Zy::ImportedScan> ptx(const std::string &s) { return Zy::readPtxMemory(s.data(), s.size(), "t.ptx"); }

} // namespace

TEST(PtxImport, ReadsEveryScanWithPoseLayoutAndEmptyCells)
{
    const auto scans = ptx(kTwoScans);
    ASSERT_EQ(scans.size(), 2u);

    const auto &a = scans[0];
    EXPECT_EQ(a.scannerPosition, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(a.pose[12], 10); // translation from the fourth matrix line
    EXPECT_EQ(a.pose[14], 30);
    ASSERT_EQ(a.points->sizeCols(), 2);
    ASSERT_EQ(a.points->sizeRows(), 2);
    EXPECT_EQ(a.points->fields(), Zy::FieldXYZ | Zy::FieldIntensity);
    // column-major: the first two points form column 0
    const auto p = a.points->getScanPt(0, 0);
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.z, -2.5f);
    EXPECT_EQ(a.points->intensity(0)[0], 32768);
    EXPECT_FALSE(a.points->hitTestRel(0, 1).valid()); // "0 0 0"
    EXPECT_TRUE(a.points->hitTestRel(1, 0).valid());
    EXPECT_EQ(a.points->intensity(1)[0], 65535);
    EXPECT_TRUE(a.points->isAvailableToThread());

    const auto &b = scans[1];
    EXPECT_EQ(b.pose[0], 0);
    EXPECT_EQ(b.pose[1], -1);
    EXPECT_EQ(b.points->fields(), Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor);
    const auto rec = b.points->colorRecord(b.points->hitTestRel(0, 0));
    EXPECT_EQ(rec, (std::array<std::uint8_t, 4>{255, 128, 0, 1}));
    EXPECT_FALSE(b.points->hitTestRel(0, 1).valid());
}

TEST(PtxImport, BadFilesAreRefusedNamingTheLine)
{
    const std::string head = "1\n2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    struct {
        std::string text;
        const char *says;
    } cases[] = {
        {"", "no scan"},
        {head + "1 2 3 4\n", "ends after 1 of 2 points"},
        {head + "1 2 3 4 5\n1 2 3 4\n", "3, 4 or 7"},
        {head + "1 2 x 4\n1 2 3 4\n", "3, 4 or 7"},
        {"-1\n2\n", "column count"},
        {"1.5\n2\n", "column count"},
        {"1\n2\n0 0\n", "scanner position"},
        {"99999999\n99999999\n", "out of range"},
        {"4000000\n1000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n1 1 1 1\n", "ends after 1 of"},
        {head + "1 2 3 nan\n1 2 3 4\n", "3, 4 or 7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ptx(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), Zy::FileCode::BadFormat);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("t.ptx"), std::string::npos);
        }
    }
}

TEST(XyzImport, ReadsTheUsualColumnLayouts)
{
    struct {
        std::string text;
        std::uint32_t fields;
        std::uint16_t intensity;
        std::array<std::uint8_t, 4> color;
    } cases[] = {
        {"X Y Z\n1 2 3\n4 5 6\n", Zy::FieldXYZ, 0, {0, 0, 0, 0}},
        {"# comment\n1,2,3,0.5\n// more\n4,5,6,1\n", Zy::FieldXYZ | Zy::FieldIntensity, 32768, {0x00, 0x80, 0, 0}},
        {"1;2;3;10;20;30\n4;5;6;1;2;3\n", Zy::FieldXYZ | Zy::FieldColor, 0, {10, 20, 30, 1}},
        {"1\t2\t3\t700\t1\t2\t3\r\n4 5 6 0 0 0 0\r\n", Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor, 700, {1, 2, 3, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = Zy::readXyzMemory(c.text.data(), c.text.size(), "t.xyz");
        EXPECT_EQ(s.points->fields(), c.fields);
        EXPECT_EQ(s.points->sizeRows(), 2);
        EXPECT_EQ(s.points->lineRecord(0).count, 2u);
        EXPECT_FLOAT_EQ(s.points->getScanPt(0, 1).y, 5.f);
        if (c.fields & Zy::FieldIntensity) {
            EXPECT_EQ(s.points->intensity(0)[0], c.intensity);
        }
        EXPECT_EQ(s.points->colorRecord(s.points->hitTestRel(0, 0)), c.color);
    }
    // many points: full lines of the grid and a partly filled last one
    std::string big;
    for (int i = 0; i < 5000; ++i) big += std::to_string(i + 1) + " 0 0\n";
    const auto s = Zy::readXyzMemory(big.data(), big.size(), "big.xyz");
    EXPECT_EQ(s.points->sizeCols(), 2);
    EXPECT_EQ(s.points->lineRecord(1).count, 5000u - Zy::kXyzPointsPerLine);
    EXPECT_FLOAT_EQ(s.points->getScanPt(1, 0).x, float(Zy::kXyzPointsPerLine + 1));
}

TEST(XyzImport, BadFilesAreRefusedNamingTheLine)
{
    struct {
        std::string text;
        const char *says;
    } cases[] = {
        {"", "no points"},
        {"just text\n", "no points"},
        {"1 2 3\n1 2\n", "line 2"},
        {"1 2 3\n1 2 3 4\n", "expected 3 numbers"},
        {"1 2 3\nabc\n", "line 2: expected numbers"},
        {"1 2 3 4 5\n", "3, 4, 6 or 7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Zy::readXyzMemory(c.text.data(), c.text.size(), "t.xyz");
            ADD_FAILURE() << "accepted";
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), Zy::FileCode::BadFormat);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Every text import keeps to the memory bound: points that need more are
// refused with the figures before they are held; within it they are read.
TEST(TextImport, PointsBeyondTheMemoryBoundAreRefusedBeforeTheyAreHeld)
{
    std::string xyz, pts = "20000\n", grid = "100\n200\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    for (int i = 0; i < 20000; ++i) {
        xyz += "1 2 3\n";
        pts += "1 2 3\n";
        grid += "1 2 3 0.5\n";
    }
    const std::uint64_t MB = 1 << 20;
    using Read = std::function<void(const std::string &, std::uint64_t)>;
    const Read readXyz = [](const std::string &t, std::uint64_t b) { Zy::readXyzMemory(t.data(), t.size(), "t", {}, b); };
    const Read readPts = [](const std::string &t, std::uint64_t b) { Zy::readPtsMemory(t.data(), t.size(), "t", {}, b); };
    const Read readPtx = [](const std::string &t, std::uint64_t b) { Zy::readPtxMemory(t.data(), t.size(), "t", {}, b); };
    const struct {
        const char *what;
        const std::string &text;
        Read read;
    } cases[] = {{"xyz", xyz, readXyz}, {"pts", pts, readPts}, {"ptx", grid, readPtx}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(c.read(c.text, 16 * MB));
        try {
            c.read(c.text, MB / 8);
            ADD_FAILURE() << "accepted";
        } catch (const Zy::FileError &e) {
            EXPECT_EQ(e.code(), Zy::FileCode::NoMemory);
            EXPECT_NE(std::string(e.what()).find("MB of memory, more than the 0 MB this program may use"), std::string::npos)
                << e.what();
        }
    }
}

TEST(TextImport, ProgressCanCancel)
{
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "1 2 3\n";
    try {
        Zy::readXyzMemory(big.data(), big.size(), "t.xyz", [](std::uint64_t, std::uint64_t) { return false; });
        ADD_FAILURE();
    } catch (const Zy::FileError &e) {
        EXPECT_EQ(e.code(), Zy::FileCode::Cancelled);
    }
}

namespace {

// Text of `n` points "x y z i" (x = i / 1000, y = -i / 7, z = 1.5, i =
// i mod 4096 as an integer intensity), far longer than one block of the
// readers; `extra(i)` may add lines before point i.
std::string manyPoints(int n, const std::function<std::string(int)> &extra = {})
{
    std::string s;
    char buf[96];
    for (int i = 0; i < n; ++i) {
        if (extra) s += extra(i);
        std::snprintf(buf, sizeof buf, "%.3f %.5f 1.5 %d\n", i / 1000.0, -i / 7.0, i % 4096);
        s += buf;
    }
    return s;
}

// What one pass over the same text gives for point i.
std::array<float, 3> pointOf(int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", i / 1000.0);
    const float x = float(std::strtod(buf, nullptr));
    std::snprintf(buf, sizeof buf, "%.5f", -i / 7.0);
    return {x, float(std::strtod(buf, nullptr)), 1.5f};
}

void expectManyPoints(const Zy::PointSet &ps, int n)
{
    ASSERT_EQ(ps.sizeRows(), int(Zy::kXyzPointsPerLine));
    ASSERT_EQ(ps.sizeCols(), int((n + Zy::kXyzPointsPerLine - 1) / Zy::kXyzPointsPerLine));
    std::uint64_t counted = 0;
    for (int c = 0; c < ps.sizeCols(); ++c) counted += ps.lineRecord(std::uint32_t(c)).count;
    EXPECT_EQ(counted, std::uint64_t(n));
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const auto c = std::uint32_t(i / int(Zy::kXyzPointsPerLine)), r = std::uint32_t(i % int(Zy::kXyzPointsPerLine));
        const float *p = ps.xyz(c) + 3 * r;
        const auto want = pointOf(i);
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || ps.intensity(c)[r] != Zy::textIntensityToValue(i % 4096))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // the padding of the last line holds nothing
    const auto last = std::uint32_t(ps.sizeCols() - 1);
    for (std::uint32_t r = ps.lineRecord(last).count; r < Zy::kXyzPointsPerLine; ++r)
        EXPECT_FALSE(ps.isPoint(int(last), int(r)));
}

std::string what(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Zy::FileError &e) {
        return std::to_string(e.code()) + " " + e.what();
    }
    return "accepted";
}

} // namespace

// Files of many blocks read as one pass would read them: every point in
// file order, comments and blank lines anywhere (also where a block ends),
// PTX scans that begin and end inside blocks.
TEST(TextImport, ManyBlocksReadAsOnePass)
{
    const int n = 120000; // about 3.3 MB of text: several blocks
    const std::string plain = manyPoints(n);
    expectManyPoints(*Zy::readXyzMemory(plain.data(), plain.size(), "t.xyz").points, n);

    const std::string commented = "X Y Z I\n" + manyPoints(n, [](int i) {
        return i % 9973 == 0 ? std::string("# part\n\n  \r\n// note\n") : std::string();
    });
    expectManyPoints(*Zy::readXyzMemory(commented.data(), commented.size(), "t.xyz").points, n);
    const std::string file = ::testing::TempDir() + "zy-text-import-blocks.xyz";
    {
        std::FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(commented.data(), 1, commented.size(), f), commented.size());
        std::fclose(f);
    }
    expectManyPoints(*Zy::readXyz(file).points, n); // through the file's own reads
    std::remove(file.c_str());

    const std::string pts = std::to_string(n) + "\n" + manyPoints(n, [](int i) { return i % 30000 == 7 ? "\n" : ""; });
    const auto p = Zy::readPtsMemory(pts.data(), pts.size(), "t.pts");
    ASSERT_EQ(p.points->sizeCols(), int((n + Zy::kXyzPointsPerLine - 1) / Zy::kXyzPointsPerLine));
    const std::uint32_t c = 100000 / Zy::kXyzPointsPerLine, r = 100000 % Zy::kXyzPointsPerLine;
    EXPECT_EQ(p.points->xyz(c)[3 * r], pointOf(100000)[0]);
    // PTS intensities run from -2048 to 2047
    EXPECT_EQ(p.points->intensity(0)[0], 32776u);  // 0
    EXPECT_EQ(p.points->intensity(0)[2047], 65535u); // 2047
    EXPECT_EQ(p.points->intensity(0)[3000], 65535u); // above the range: its end
    EXPECT_EQ(p.points->intensity(1)[0], 32776u);    // 4096 % 4096


    // three scans: 2 x 7 points, 41 x 4096 points across several blocks, 1 x 3 points
    const std::string head = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n5 6 7 1\n";
    std::string ptx = "2\n7\n" + head + manyPoints(14) + "41\n4096\n" + head
        + manyPoints(41 * 4096, [](int i) { return i % 10007 == 5 ? (i % 2 ? "\n \t\n" : ";\r\n") : ""; }) + "1\n3\n" + head
        + "0 0 0\n1 1 1 0 10 20 30\n2 2 2 0 40 50 60\n";
    const auto scans = Zy::readPtxMemory(ptx.data(), ptx.size(), "t.ptx");
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0].points->sizeCols(), 2);
    EXPECT_EQ(scans[0].points->xyz(1)[3 * 6], pointOf(13)[0]);
    const Zy::PointSet &big = *scans[1].points;
    ASSERT_EQ(big.sizeCols(), 41);
    EXPECT_EQ(big.fields(), Zy::FieldXYZ | Zy::FieldIntensity);
    int wrong = 0;
    for (int i = 0; i < 41 * 4096; i += 41) {
        const float *q = big.xyz(std::uint32_t(i / 4096)) + 3 * (i % 4096);
        if (q[0] != pointOf(i)[0] || q[1] != pointOf(i)[1]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(scans[2].points->fields(), Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor);
    EXPECT_EQ(scans[2].points->color(0)[3 * 2 + 1], 50);
    EXPECT_EQ(scans[2].pose[12], 5.0);
}

// The first bad line in file order is told with its number, however many
// blocks lie before it or hold bad lines after it.
TEST(TextImport, BadLinesFarIntoTheFileAreToldByTheirLine)
{
    const int n = 150000;
    auto bad = [&](int at, const char *line) {
        return manyPoints(n, [=](int i) { return i == at ? std::string(line) : std::string(); });
    };
    // one header line before the points: point i is on line i + 2
    const std::string xyzBad = "x y z i\n" + bad(125000, "1 2 x 4\n");
    const std::string twoBad = "x y z i\n" + manyPoints(n, [](int i) {
        return i == 60000 ? "1 2 3\n" : (i == 140000 ? "text\n" : "");
    });
    const std::string ptsShort = "150001\n" + manyPoints(n);
    const std::string ptsLong = "149990\n" + manyPoints(n);
    const std::string ptsBadAfterCount = "10\n" + manyPoints(n, [](int i) { return i == 100000 ? "1 2\n" : ""; });
    const std::string ptxHead = "1\n200000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    const std::string ptxShort = ptxHead + manyPoints(n);
    const std::string ptxBad = ptxHead + manyPoints(n, [](int i) { return i == 145000 ? "1 2 3 4 5\n" : ""; });
    enum Kind { Xyz, Pts, Ptx };
    struct {
        const std::string *text;
        Kind kind;
        std::string says;
    } cases[] = {
        {&xyzBad, Xyz, "line 125002: expected numbers"},
        {&twoBad, Xyz, "line 60002: expected 4 numbers as in the first point"},
        {&ptsShort, Pts, "line 150001: the file ends after 150000 of 150001 points"},
        {&ptsLong, Pts, "line 149992: more points than the 149990 the file starts with"},
        {&ptsBadAfterCount, Pts, "line 100002: a point needs 3, 4, 6 or 7 numbers"},
        {&ptxShort, Ptx, "line 150010: scan 1 ends after 150000 of 200000 points"},
        {&ptxBad, Ptx, "line 145011: a point needs 3, 4 or 7 numbers"},
    };
    // files are read through their own path (pread), text in memory as it is: both must agree
    const std::string path = ::testing::TempDir() + "zy-text-import-bad.txt";
    for (const auto &c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(c.says + (fromFile ? " (file)" : " (memory)"));
            const std::string &t = *c.text;
            if (fromFile) {
                std::FILE *f = std::fopen(path.c_str(), "wb");
                ASSERT_TRUE(f);
                ASSERT_EQ(std::fwrite(t.data(), 1, t.size(), f), t.size());
                std::fclose(f);
            }
            const std::string got = what([&] {
                if (c.kind == Xyz) fromFile ? (void)Zy::readXyz(path) : (void)Zy::readXyzMemory(t.data(), t.size(), "t");
                if (c.kind == Pts) fromFile ? (void)Zy::readPts(path) : (void)Zy::readPtsMemory(t.data(), t.size(), "t");
                if (c.kind == Ptx) fromFile ? (void)Zy::readPtx(path) : (void)Zy::readPtxMemory(t.data(), t.size(), "t");
            });
            EXPECT_NE(got.find(c.says), std::string::npos) << got;
            EXPECT_EQ(got.rfind(std::to_string(Zy::FileCode::BadFormat) + " ", 0), 0u) << got;
        }
    }
    std::remove(path.c_str());
}

// Progress comes from the calling thread, grows and ends at the file's
// size; a cancel in the middle of a large read stops it, for every format.
TEST(TextImport, ProgressGrowsAndACancelStopsEveryFormat)
{
    const int n = 150000;
    const std::string xyz = manyPoints(n);
    const std::string pts = std::to_string(n) + "\n" + xyz;
    const std::string ptx = "50\n3000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n" + xyz;
    struct {
        const std::string *text;
        std::function<void(const std::string &, const Zy::ProgressFn &)> read;
    } cases[] = {
        {&xyz, [](const std::string &t, const Zy::ProgressFn &p) { Zy::readXyzMemory(t.data(), t.size(), "t", p); }},
        {&pts, [](const std::string &t, const Zy::ProgressFn &p) { Zy::readPtsMemory(t.data(), t.size(), "t", p); }},
        {&ptx, [](const std::string &t, const Zy::ProgressFn &p) { Zy::readPtxMemory(t.data(), t.size(), "t", p); }},
    };
    for (const auto &c : cases) {
        const auto caller = std::this_thread::get_id();
        std::uint64_t last = 0;
        bool grows = true, here = true;
        c.read(*c.text, [&](std::uint64_t done, std::uint64_t total) {
            grows = grows && done >= last && done <= total && total == c.text->size();
            here = here && std::this_thread::get_id() == caller;
            last = done;
            return true;
        });
        EXPECT_TRUE(grows);
        EXPECT_TRUE(here);
        EXPECT_EQ(last, c.text->size());
        // cancelled once some of it is read
        const std::string got = what([&] {
            c.read(*c.text, [](std::uint64_t done, std::uint64_t) { return done == 0; });
        });
        EXPECT_EQ(got.rfind(std::to_string(Zy::FileCode::Cancelled) + " ", 0), 0u) << got;
    }
}

// Every spelling of a number reads as strtod reads it, the short decimals
// (read on a quick road) and the rest alike.
TEST(XyzImport, NumbersReadAsStrtodReadsThem)
{
    const char *tokens[] = {"0",        "-0",       "-0.0",  "1.",     ".5",     "-.25",   "1e3",  "2.5E-3",
                            "0.1",      "-0.3",     "12.34", "999999999999999", "9999999999999999",
                            "1234567.891234", "0.000000000000001", "123456789012345.6", "3.4028235e38", "7"};
    std::string text;
    for (const char *t : tokens) text += std::string(t) + " 0.1 -7.25\n";
    const auto s = Zy::readXyzMemory(text.data(), text.size(), "t.xyz");
    for (std::size_t i = 0; i < std::size(tokens); ++i) {
        SCOPED_TRACE(tokens[i]);
        const float *p = s.points->xyz(0) + 3 * i;
        EXPECT_EQ(p[0], float(std::strtod(tokens[i], nullptr)));
        EXPECT_EQ(p[1], float(std::strtod("0.1", nullptr)));
        EXPECT_EQ(p[2], -7.25f);
    }
}

namespace {

// A cloud in map-grid coordinates (easting about 512,345 m, northing about
// 5,403,210 m, height about 312 m) written with three decimals: `n` points
// "x y z" spread over 600 m, each as its text.
std::vector<std::array<std::string, 3>> mapGridPoints(int n)
{
    std::vector<std::array<std::string, 3>> points;
    std::uint64_t s = 12345;
    auto next = [&s](std::uint64_t range) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned long long>((s >> 33) % range);
    };
    char buf[3][32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf[0], sizeof buf[0], "%llu.%03llu", 512050ull + next(600), next(1000));
        std::snprintf(buf[1], sizeof buf[1], "%llu.%03llu", 5402900ull + next(600), next(1000));
        std::snprintf(buf[2], sizeof buf[2], "%llu.%03llu", 290ull + next(40), next(1000));
        points.push_back({buf[0], buf[1], buf[2]});
    }
    return points;
}

// Every cell i of the scan's grid (in order) through the pose, against
// point i of the text: the largest difference in metres; -1 when a point is
// missing or one is left over.
double largestDifference(const Zy::ImportedScan &scan, const std::vector<std::array<std::string, 3>> &points)
{
    const Zy::PointSet &ps = *scan.points;
    const double *m = scan.pose.data();
    double worst = 0;
    std::size_t i = 0;
    for (int c = 0; c < ps.sizeCols(); ++c)
        for (int r = 0; r < ps.sizeRows(); ++r, ++i) {
            if (!ps.isPoint(c, r)) {
                if (i < points.size()) return -1;
                continue;
            }
            if (i >= points.size()) return -1;
            const float *l = ps.xyz(std::uint32_t(c)) + 3 * r;
            for (int j = 0; j < 3; ++j) {
                const double w = double(l[0]) * m[j] + double(l[1]) * m[4 + j] + double(l[2]) * m[8 + j] + m[12 + j];
                worst = std::max(worst, std::abs(w - std::strtod(points[i][std::size_t(j)].c_str(), nullptr)));
            }
        }
    return i >= points.size() ? worst : -1;
}

} // namespace

// Survey clouds far from the origin keep every coordinate to far better than
// a millimetre in every text format, in the file's order: the points are
// kept about a local origin and the pose carries that origin in double (a
// PTX's own pose combined with it). A float of the coordinates themselves
// would be off by up to 0.25 m at 5.4 million metres.
TEST(TextImport, MapGridCoordinatesKeepTheirMillimetres)
{
    const auto points = mapGridPoints(5000);
    std::string xyz, ptx = "1\n" + std::to_string(points.size()) + "\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n";
    for (const auto &p : points) xyz += p[0] + " " + p[1] + " " + p[2] + " 0.5\n";
    const std::string pts = std::to_string(points.size()) + "\n" + xyz;
    const std::string identity = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    // the same points in a scanner's frame turned by 90 degrees about z and moved
    const std::string turned = "0 1 0 0\n-1 0 0 0\n0 0 1 0\n100 -200 5 1\n";

    const auto x = Zy::readXyzMemory(xyz.data(), xyz.size(), "map.xyz");
    // the first point's whole kilometres
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(x.pose[std::size_t(12 + k)],
                  std::round(std::strtod(points[0][std::size_t(k)].c_str(), nullptr) / 1000) * 1000);
    EXPECT_GT(x.pose[13], 5e6);
    EXPECT_EQ(x.pose[14], 0.0);
    const double dx = largestDifference(x, points);
    EXPECT_GE(dx, 0);
    EXPECT_LT(dx, 1e-4);
    const double dp = largestDifference(Zy::readPtsMemory(pts.data(), pts.size(), "map.pts"), points);
    EXPECT_GE(dp, 0);
    EXPECT_LT(dp, 1e-4);

    const std::string plain = ptx + identity + xyz;
    const auto p = Zy::readPtxMemory(plain.data(), plain.size(), "map.ptx");
    ASSERT_EQ(p.size(), 1u);
    const double dptx = largestDifference(p[0], points);
    EXPECT_GE(dptx, 0);
    EXPECT_LT(dptx, 1e-4);

    const std::string posed = ptx + turned + xyz;
    const auto q = Zy::readPtxMemory(posed.data(), posed.size(), "map.ptx");
    ASSERT_EQ(q.size(), 1u);
    // world = (y' ... ): the source's points through the file's pose
    std::vector<std::array<std::string, 3>> world;
    for (const auto &s : points) {
        char b[3][48];
        const double px = std::strtod(s[0].c_str(), nullptr), py = std::strtod(s[1].c_str(), nullptr);
        std::snprintf(b[0], sizeof b[0], "%.6f", -py + 100);
        std::snprintf(b[1], sizeof b[1], "%.6f", px - 200);
        std::snprintf(b[2], sizeof b[2], "%.6f", std::strtod(s[2].c_str(), nullptr) + 5);
        world.push_back({b[0], b[1], b[2]});
    }
    const double dposed = largestDifference(q[0], world);
    EXPECT_GE(dposed, 0);
    EXPECT_LT(dposed, 1e-4);
}

// A cloud near the origin is kept as before: no offset, every float the one
// nearest to the number read (within 500 m of the origin on every axis).
// "0 0 0" stays no point (a PTX's empty cell), also with an offset; a point
// that falls on the local origin is kept, at the origin.
TEST(TextImport, OriginOnlyForCloudsFarAwayAndNoPointLost)
{
    const std::string near = "499.999 -499.5 0.001\n-12.5 3 1e2\n";
    const auto n = Zy::readXyzMemory(near.data(), near.size(), "near.xyz");
    EXPECT_EQ(n.pose, (Zy::ImportedScan{}.pose));
    EXPECT_EQ(n.points->xyz(0)[0], float(499.999));
    EXPECT_EQ(n.points->xyz(0)[4], 3.0f);

    const std::string onOrigin = "512000 5403000 0 0.25\n0 0 0 0.5\n512000.001 5403000 0 1\n";
    const auto o = Zy::readXyzMemory(onOrigin.data(), onOrigin.size(), "o.xyz");
    EXPECT_TRUE(o.points->isPoint(0, 0));
    EXPECT_FALSE(o.points->isPoint(0, 1));
    EXPECT_TRUE(o.points->isPoint(0, 2));
    const float *first = o.points->xyz(0);
    const double at[3] = {512000, 5403000, 0};
    for (int j = 0; j < 3; ++j) EXPECT_EQ(double(first[j]) + o.pose[std::size_t(12 + j)], at[j]);
    EXPECT_NEAR(double(first[6]) + o.pose[12], 512000.001, 1e-6);

    const std::string ptx = "1\n3\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"
                            "0 0 0\n512000.5 5403000.25 7 0.5\n0 0 0\n";
    const auto g = Zy::readPtxMemory(ptx.data(), ptx.size(), "g.ptx");
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].pose[12], 512000.0);
    EXPECT_FALSE(g[0].points->isPoint(0, 0));
    EXPECT_TRUE(g[0].points->isPoint(0, 1));
    EXPECT_FALSE(g[0].points->isPoint(0, 2));
    EXPECT_EQ(double(g[0].points->xyz(0)[4]) + g[0].pose[13], 5403000.25);
}
