// The compensation table: its file round-trips, bad files change nothing,
// and recorded distances are compensated between and beyond its points.
#include <zylib/scan/FileError.h>
#include <zylib/scan/Scan2DataDistCalib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Zy = Zyv4m8p0i23502t0;
namespace fs = std::filesystem;

namespace {
// The folder name depends only on the process id, so two of these alive at once in one process
// would share a folder, and the first one destroyed would delete it under the other.
struct TempDir {
    TempDir() : path(fs::temp_directory_path() / ("kvc-test-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Binary mode keeps every byte as stored, so the result can be compared with the table's text
// without newline translation. A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(Scan2DataDistCalib, SavedDataLoadsBackTheSameAndReplacesTheFileWhole)
{
    TempDir dir;
    Zy::Scan2DataDistCalib calib;
    calib.setName(Zy::String(u"Site A \u00e9"));
    // Given out of order on purpose: the text expected below lists the points by ascending
    // distance, 1.5, 10, 40.25.
    ASSERT_TRUE(calib.setPoints({{10.0, 0.002}, {1.5, -0.001}, {40.25, 0.0035}}));
    const std::string path = (dir.path / "a.kvc").string();
    { std::ofstream(path) << "old"; }
    ASSERT_EQ(calib.exportData(path), 0);
    EXPECT_EQ(readAll(path), calib.text());
    // Pins the exact file format: the name is written as UTF-8, so U+00E9 becomes the two bytes c3
    // a9, and 10.0 is written as plain 10.
    EXPECT_EQ(calib.text(), "ZyCompensation 1\nname=Site A \xc3\xa9\npoints=3\n1.5 -0.001\n10 0.002\n40.25 0.0035\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "no temporary left";

    Zy::Scan2DataDistCalib back;
    ASSERT_EQ(back.importData(path), 0);
    EXPECT_EQ(back.getName(), calib.getName());
    EXPECT_EQ(back.points(), calib.points());

    // A folder that cannot take the file leaves nothing behind.
    EXPECT_EQ(calib.exportData((dir.path / "missing" / "b.kvc").string()), Zy::FileCode::CannotOpenWrite);
}

TEST(Scan2DataDistCalib, BadFilesGiveTheirCodeAndLeaveTheDataAlone)
{
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"ZyCompensation 1\nname=n\npoints=1\n2 0.5\n", 0},
        {"ZyCompensation 1\npoints=1\n2 0.5\n", Zy::Scan2DataDistCalib::ReadUnnamed},
        {"", Zy::FileCode::BadFormat},
        {"Something 1\n", Zy::FileCode::BadFormat},
        {"ZyCompensation 2\nname=n\npoints=0\n", Zy::FileCode::NewerVersion},
        {"ZyCompensation 1\nname=n\npoints=3\n1 0\n", Zy::FileCode::BadFormat},   // count beyond the lines
        {"ZyCompensation 1\nname=n\npoints=99999999999\n", Zy::FileCode::BadFormat},
        {"ZyCompensation 1\nname=n\npoints=1\n1 nan\n", Zy::FileCode::BadFormat},
        {"ZyCompensation 1\nname=n\npoints=1\n1\n", Zy::FileCode::BadFormat},
        {"ZyCompensation 1\nname=n\npoints=1\n1 2\n3 4\n", Zy::FileCode::BadFormat}, // more than counted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Zy::Scan2DataDistCalib calib;
        calib.setName(Zy::String(u"kept"));
        // The point differs from the 2 0.5 in the readable cases, so a successful load has to
        // replace it.
        calib.setPoints({{7, 7}});
        const int code = calib.readData(c.text, Zy::String(u"file"));
        EXPECT_EQ(code, c.code);
        // ReadUnnamed still counts as a load: the points are taken over, and the second argument
        // of readData, "file", stands in for the missing name.
        if (code == 0 || code == Zy::Scan2DataDistCalib::ReadUnnamed) {
            EXPECT_EQ(calib.points(), (std::vector<Zy::Scan2DataDistCalib::Point> {{2, 0.5}}));
            EXPECT_EQ(calib.getName(), Zy::String(code == 0 ? u"n" : u"file"));
        } else {
            EXPECT_EQ(calib.getName(), Zy::String(u"kept"));
            EXPECT_EQ(calib.points().size(), 1u);
        }
    }
    Zy::Scan2DataDistCalib calib;
    EXPECT_EQ(calib.importData("/nonexistent/x.kvc"), Zy::FileCode::CannotOpenRead);
}

TEST(Scan2DataDistCalib, DistancesAreCompensatedBetweenAndBeyondThePoints)
{
    Zy::Scan2DataDistCalib calib;
    // Each pair is a distance and the correction added to it. At 3.0, halfway between the points,
    // the correction is 0.02, giving 3.02; outside them the nearest point's correction holds, so
    // 1.0 gains 0.01 and 10.0 gains 0.03.
    calib.setPoints({{2.0, 0.01}, {4.0, 0.03}});
    const struct {
        double in, out;
    } cases[] = {{1.0, 1.01}, {2.0, 2.01}, {3.0, 3.02}, {4.0, 4.03}, {10.0, 10.03}};
    for (const auto &c : cases) {
        double d = c.in, e = 0.5;
        calib.convertBasic2Real(d, e, -1);
        EXPECT_NEAR(d, c.out, 1e-12) << c.in;
        EXPECT_EQ(e, 0.5);
    }
    // Without points there is no correction, so the distance must come back exactly, not merely
    // within a tolerance.
    Zy::Scan2DataDistCalib empty;
    double d = 3.0, e = 1.0;
    empty.convertBasic2Real(d, e);
    EXPECT_EQ(d, 3.0);
}
