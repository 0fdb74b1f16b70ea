#include <zylib/scan/FileError.h>
#include <zylib/scan/TextScanImport.h>

#include <gtest/gtest.h>

#include <string>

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
