// The point export: which points go, how numbers are written, each format's
// frame, and that a failed export keeps the old file.
#include "StorageTestUtil.h"

#include <zylib/algo/SlicesCreatingVisitor.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/export/ExportAction.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace {

using namespace Zy;
using ZyStorageTest::readAll;
using ZyStorageTest::TempDir;
using ZyStorageTest::writeAll;

// A 10 x 8 grid: point (c, r) at local (c + 1, r, 0.5 c) metres (so its
// distance grows with c), reflectance 1000 c + r; cell (0, 0) is empty.
std::unique_ptr<PointSet> makeScan(bool color = false)
{
    // The grid is stored column by column: xyz(c) points at column c, with three floats for each
    // row. The 80 cells less the skipped one give the 79 points that the counts in the tests below
    // rest on.
    auto ps = std::make_unique<PointSet>();
    ps->allocate(10, 8, FieldXYZ | FieldIntensity | (color ? FieldColor : 0u));
    for (std::uint32_t c = 0; c < 10; ++c)
        for (std::uint32_t r = 0; r < 8; ++r) {
            // Cell (0, 0) gets no coordinates, so the tests have one empty cell: the point formats
            // must leave it out, while PTX must still write a line for it.
            if (c == 0 && r == 0) continue;
            float *p = ps->xyz(c) + 3 * r;
            p[0] = float(c + 1);
            p[1] = float(r);
            p[2] = 0.5f * float(c);
            ps->intensity(c)[r] = std::uint16_t(1000 * c + r);
            if (color) {
                ps->color(c)[3 * r] = 200;
                // Green runs from 0 to 70 with the row, so a colour taken from the wrong row shows
                // up, and the product stays within a byte.
                ps->color(c)[3 * r + 1] = std::uint8_t(10 * r);
                ps->color(c)[3 * r + 2] = 7;
            }
        }
    // This runs after the cells are filled, since the filling goes through raw pointers that tell
    // the set nothing about what was written.
    ps->validateData();
    return ps;
}

// Turned by 90 degrees about Z, moved by (100, 200, 10): local (x, y, z) is
// at (100 - y, 200 + x, 10 + z).
Mat4d<double> pose()
{
    // The matrix takes points as row vectors: local x weighs m[0..2], y weighs m[4..6], z weighs
    // m[8..10], and m[12..14] is added. Cell (0, 1) at local (1, 1, 0) so lands at (100 - 1, 200 +
    // 1, 10) = (99, 201, 10), the first point many tests look for.
    Mat4d<double> m = Mat4d<double>::identity();
    m.at(0, 0) = 0, m.at(0, 1) = 1;
    m.at(1, 0) = -1, m.at(1, 1) = 0;
    m.m[12] = 100, m.m[13] = 200, m.m[14] = 10;
    return m;
}

struct Pt {
    double x, y, z;
};

// Splits a text into lines and each line into its words at white space. A blank line stays as an
// empty entry, so an index here is the line's index in the file, and a newline at the very end
// adds no entry.
std::vector<std::vector<std::string>> lines(const std::string &text)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::istringstream ls(l);
        std::vector<std::string> f;
        for (std::string w; ls >> w;) f.push_back(w);
        out.push_back(f);
    }
    return out;
}

// Reads the first three words of each line as coordinates, in file order. Lines with fewer than
// three words are passed over; a word that is no number makes std::stod throw, which fails the
// test.
std::vector<Pt> xyzPoints(const std::string &file)
{
    std::vector<Pt> pts;
    for (const auto &f : lines(readAll(file)))
        if (f.size() >= 3) pts.push_back({std::stod(f[0]), std::stod(f[1]), std::stod(f[2])});
    return pts;
}

// The basic job the tests then alter: one scan, placed by pose(), with no selection and the
// settings' defaults. It keeps a plain pointer to the point set, so the set must outlive the job.
ExportJob job(const PointSet &ps, int format)
{
    ExportJob j;
    j.settings.format = format;
    // More than one thread, so that the order of the points in the file is also tested when the
    // work is shared out.
    j.threads = 3;
    ExportScanSource s;
    s.name = String(u"Scan 1");
    s.points = &ps;
    s.pose = pose();
    j.scans.push_back(s);
    return j;
}

// Turns a thrown FileError into its code so that it can be compared; 0 means that nothing was
// thrown. Exceptions of other types pass through and fail the test.
int codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FileError &e) {
        return e.code();
    }
    return 0;
}

TEST(PointExport, NumbersAreLocaleFreeRoundedAndNeverMinusZero)
{
    // The rows cover the edges of rounding: 1000000.25 is an exact half in binary and goes to the
    // even digit, 1000000.2; 99.99996 and 9.99996 carry into a new leading digit; the last two
    // have whole parts that do not fit in 32 bits; and a small negative value that rounds to zero
    // loses its sign.
    const struct {
        double v;
        int decimals;
        const char *text;
    } cases[] = {{1.23456, 4, "1.2346"}, {-0.00004, 4, "0.0000"}, {-0.0, 2, "0.00"},     {-2.5, 1, "-2.5"},
                 {1e6 + 0.25, 1, "1000000.2"}, {0.1 + 0.2, 3, "0.300"},   {-1234.56789, 2, "-1234.57"},
                 {0.0, 4, "0.0000"}, {7.0, 0, "7"}, {99.99996, 4, "100.0000"}, {9.99996, 4, "10.0000"},
                 {12345678901.25, 4, "12345678901.2500"}, {-4294967296.5, 1, "-4294967296.5"}};
    for (const auto &c : cases) {
        std::string s;
        appendFixed(s, c.v, c.decimals);
        EXPECT_EQ(s, c.text) << c.v;
    }
    // the fast road agrees with exact rounding everywhere, halves included
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) {
        // A xorshift generator with a fixed seed: each run tests the same 200000 values, so a
        // failure can be repeated.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const int d = int(x % 7);
        // The shift leaves 44 bits, so the cast cannot turn negative. The remainder gives whole
        // numbers from -1e9 to 1e9, and the division by 10^0 to 10^8 spreads them over many sizes.
        double v = double(std::int64_t(x >> 20) % 2000000001 - 1000000000) / std::pow(10.0, double(x % 9));
        // Every fourth value is moved to a half of its last written digit. With d = 2, 1.2345
        // becomes (123 + 0.5) / 100 = 1.235, whose nearest double lies slightly off the half; a
        // shortcut that scales and rounds can go to the wrong side there. With d = 0 the half is
        // exact.
        if (i % 4 == 0) v = (std::floor(v * std::pow(10.0, d)) + 0.5) / std::pow(10.0, d); // near a half
        char ref[400];
        const auto r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::fixed, d);
        std::string want(ref, r.ptr);
        // to_chars keeps the sign of a negative value that rounds to zero, but appendFixed must
        // not. A text made of nothing but '-', '0' and '.' is such a zero: "-0.00" becomes "0.00",
        // while "-0.01" stays.
        if (want[0] == '-' && want.find_first_not_of("-0.") == std::string::npos) want.erase(0, 1);
        std::string got;
        appendFixed(got, v, d);
        ASSERT_EQ(got, want) << v << " with " << d;
    }
    // 0.1 mm in every unit
    const int decimals[] = {4, 2, 1, 4, 4, 3};
    // The index is the length unit, in the order of the units table further down. One decimal
    // fewer would be too coarse: in inches, three decimals are steps of 0.0254 mm, but two would
    // be 0.254 mm.
    for (int u = 0; u < 6; ++u) EXPECT_EQ(exportDecimals(u), decimals[u]) << u;
}

// Which points go: each case against the points the rule picks by hand.
TEST(PointExport, SelectionTable)
{
    const auto ps = makeScan();
    // One byte for each cell, empty ones included, at index column * 8 + row. Columns 2 and 3 are
    // marked whole, which makes 16 points.
    std::vector<std::uint8_t> selection(80, 0);
    for (int c = 2; c < 4; ++c)
        for (int r = 0; r < 8; ++r) selection[std::size_t(c) * 8 + std::size_t(r)] = 1;

    // A case changes a fresh job with set, and expect says for each grid cell whether its point
    // must be in the file. The rule is written out by hand from the cell, so it shares no code
    // with the export.
    struct Case {
        const char *name;
        std::function<void(ExportJob &)> set;
        std::function<bool(int c, int r)> expect; // local grid cell kept
    };
    // The pose worked out by hand rather than through the matrix, so that an error in applying the
    // matrix cannot hide on both sides of the comparison.
    auto world = [](int c, int r) { return Pt{100.0 - r, 200.0 + (c + 1), 10 + 0.5 * c}; };
    // The distance limits count from the scanner, in local coordinates, not from the world origin.
    // Cell (2, 0) lies at (3, 0, 1), a distance of about 3.16, and so is kept by the range 3 to 6.
    auto dist = [](int c, int r) { return std::sqrt(double((c + 1) * (c + 1) + r * r) + 0.25 * c * c); };
    // Slab bounds belong to the slab: z from 11 to 12 keeps columns 2, 3 and 4, whose heights are
    // 11, 11.5 and 12. Bounds given in the wrong order mean the same slab: x between 95.5 and 98
    // keeps rows 2, 3 and 4.
    const Case cases[] = {
        {"all", [](ExportJob &) {}, [](int, int) { return true; }},
        {"subsample rows 3, columns 2",
         [](ExportJob &j) { j.settings.subsampleRows = 3, j.settings.subsampleColumns = 2; },
         [](int c, int r) { return r % 3 == 0 && c % 2 == 0; }},
        {"selection", [&](ExportJob &j) { j.settings.useSelection = true, j.scans[0].selection = &selection; },
         [](int c, int) { return c == 2 || c == 3; }},
        {"selection off ignores the mask", [&](ExportJob &j) { j.scans[0].selection = &selection; },
         [](int, int) { return true; }},
        {"distance 3 to 6", [](ExportJob &j) { j.settings.minDistance = 3, j.settings.maxDistance = 6; },
         [&](int c, int r) { return dist(c, r) >= 3 && dist(c, r) <= 6; }},
        {"max distance 0 is no limit", [](ExportJob &j) { j.settings.minDistance = 5; },
         [&](int c, int r) { return dist(c, r) >= 5; }},
        {"slab XY", [](ExportJob &j) { j.settings.sliceDirection = 1, j.settings.sliceBottom = 11, j.settings.sliceTop = 12; },
         [&](int c, int r) { return world(c, r).z >= 11 && world(c, r).z <= 12; }},
        {"slab YZ (across x), bounds swapped",
         [](ExportJob &j) { j.settings.sliceDirection = 2, j.settings.sliceBottom = 98, j.settings.sliceTop = 95.5; },
         [&](int c, int r) { return world(c, r).x >= 95.5 && world(c, r).x <= 98; }},
        {"slab ZX (across y)", [](ExportJob &j) { j.settings.sliceDirection = 3, j.settings.sliceBottom = 203, j.settings.sliceTop = 205; },
         [&](int c, int r) { return world(c, r).y >= 203 && world(c, r).y <= 205; }},
        {"custom plane (x + y, through 100,200)",
         [](ExportJob &j) {
             // The bounds are signed distances from the plane along its normal, not coordinates.
             j.settings.sliceDirection = -1, j.settings.sliceBottom = 0, j.settings.sliceTop = 2.5;
             j.customPlane = ExportPlane{{100, 200, 0}, {1, 1, 0}};
         },
         [&](int c, int r) {
             // The normal (1, 1, 0) is not of unit length, so the distance has to be divided by
             // the square root of 2. Cell (3, 1) gives (-1 + 4) / 1.414 = 2.12 and is kept;
             // without the division it would be 3 and fall outside 2.5.
             const double h = ((world(c, r).x - 100) + (world(c, r).y - 200)) / std::sqrt(2.0);
             return h >= 0 && h <= 2.5;
         }},
        {"slices by planes (z = 11 thick 0.2, radius 3 about 97,204)",
         [](ExportJob &j) {
             j.settings.slicesByPlanes = true;
             ExportSlice s;
             s.origin[0] = 97, s.origin[1] = 204, s.origin[2] = 11;
             // The thickness is the whole one, 0.6 to each side of z = 11, which leaves columns 1
             // to 3. The radius counts within the plane, here in x and y. The normal keeps its
             // default, which the rule below takes to be Z.
             s.thickness = 1.2, s.radius = 3;
             j.settings.slices.push_back(s);
             j.settings.sliceDirection = 1; // a stale single slice does not count
         },
         [&](int c, int r) {
             const Pt w = world(c, r);
             return std::fabs(w.z - 11) <= 0.6 && (w.x - 97) * (w.x - 97) + (w.y - 204) * (w.y - 204) <= 9;
         }},
    };
    TempDir dir;
    for (const Case &c : cases) {
        // Each case starts from a new job, so that no setting carries over from the case before.
        ExportJob j = job(*ps, ExportXYZ);
        c.set(j);
        const std::string file = dir.file("out.xyz");
        const ExportResult res = writePointExport(j, file);
        // Multisets compare the points without regard to order, yet notice a point that is written
        // twice or missing.
        std::multiset<std::string> got, want;
        for (const Pt &p : xyzPoints(file)) {
            // The numbers read back are formatted again the same way as the expected ones, so both
            // sides are compared as four-decimal texts and not as doubles.
            std::string s;
            appendFixed(s, p.x, 4), s += ' ', appendFixed(s, p.y, 4), s += ' ', appendFixed(s, p.z, 4);
            got.insert(s);
        }
        for (int col = 0; col < 10; ++col)
            for (int r = 0; r < 8; ++r)
                if (!(col == 0 && r == 0) && c.expect(col, r)) {
                    const Pt w = world(col, r);
                    std::string s;
                    appendFixed(s, w.x, 4), s += ' ', appendFixed(s, w.y, 4), s += ' ', appendFixed(s, w.z, 4);
                    want.insert(s);
                }
        EXPECT_EQ(got, want) << c.name;
        // The count that the export reports must agree with what the file holds.
        EXPECT_EQ(res.points, want.size()) << c.name;
        // Guards the table itself: a rule that picked nothing would match an empty file and prove
        // nothing.
        EXPECT_FALSE(want.empty()) << c.name << ": the case should keep some points";
    }
}

// Each length unit scales every coordinate, and a DXF file names its unit in
// the header ($INSUNITS, as CAD programs read it: 6 m, 5 cm, 4 mm, 10 yd,
// 2 ft, 1 in), so that a drawing is not shown at the wrong size.
TEST(PointExport, UnitsScaleEveryCoordinate)
{
    const auto ps = makeScan();
    // The factor is the number of units in a metre, so 1 / 0.3048 turns metres into feet. The last
    // column is the text expected in the DXF header, whose numbering differs from that of our own
    // units.
    const struct {
        int unit;
        double factor;
        int decimals;
        const char *insUnits;
    } units[] = {{0, 1, 4, "6"},          {1, 100, 2, "5"},          {2, 1000, 1, "4"},
                 {3, 1 / 0.9144, 4, "10"}, {4, 1 / 0.3048, 4, "2"}, {5, 1 / 0.0254, 3, "1"}};
    TempDir dir;
    for (const auto &u : units) {
        {
            ExportJob j = job(*ps, ExportDXF);
            j.settings.exportLengthUnit = u.unit;
            writePointExport(j, dir.file("u.dxf"));
            const std::string b = readAll(dir.file("u.dxf"));
            // DXF is made of pairs of lines, a group code and its value: 9 names a header variable
            // and 70 carries its integer. The value wanted is the line that follows this key.
            const std::string key = "\n  9\n$INSUNITS\n 70\n";
            const size_t at = b.find(key);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(b.substr(at + key.size(), b.find('\n', at + key.size()) - at - key.size()), u.insUnits)
                << u.unit;
        }
        ExportJob j = job(*ps, ExportXYZ);
        j.settings.exportLengthUnit = u.unit;
        const std::string file = dir.file("u.xyz");
        writePointExport(j, file);
        const auto f = lines(readAll(file));
        ASSERT_EQ(f.size(), 79u);
        // the first point is (0, 1): world (99, 201, 10)
        std::string want;
        // World x is 99, which is 9900.00 in centimetres and 324.8031 in feet. Comparing texts
        // checks the scale and the number of decimals at once.
        appendFixed(want, 99 * u.factor, u.decimals), want += ' ';
        appendFixed(want, 201 * u.factor, u.decimals), want += ' ';
        appendFixed(want, 10 * u.factor, u.decimals);
        EXPECT_EQ(f[0][0] + " " + f[0][1] + " " + f[0][2], want) << u.unit;
    }
}

// Each block's text grows as it needs: numbers hundreds of digits long (far
// from the workspace origin, in inches) come out whole, line by line as the
// exact rounding writes them, in every text format of points; and the VRML
// colours are the three-decimal texts of the bytes.
TEST(PointExport, LongNumbersAndColoursComeOutWhole)
{
    const auto ps = makeScan(true);
    TempDir dir;
    // 1e300 metres are about 3.9e301 inches, a number of 302 digits before the point. At this size
    // a local x or y vanishes in the sum, so those texts are the same for all the points; only z
    // still changes, from column to column.
    Mat4d<double> far = Mat4d<double>::identity();
    far.m[12] = 1e300, far.m[13] = -3.5e250, far.m[14] = 12345.678901;
    const double inch = 1 / 0.0254;
    std::vector<std::string> numbers; // x, y, z per point in file order
    for (std::uint32_t c = 0; c < 10; ++c)
        for (std::uint32_t r = 0; r < 8; ++r) {
            if (c == 0 && r == 0) continue;
            const float *p = ps->xyz(c) + 3 * r;
            for (int k = 0; k < 3; ++k) {
                std::string n;
                appendFixed(n, (double(p[k]) + far.m[12 + k]) * inch, 3);
                numbers.push_back(n);
            }
        }
    // Makes sure that the test does exercise long numbers; the search for point lines below also
    // relies on a first word of more than 300 characters.
    ASSERT_GT(numbers[0].size(), 300u);
    for (const int format : {ExportXYZ, ExportPTS, ExportDXF, ExportVRML}) {
        ExportJob j = job(*ps, format);
        j.scans[0].pose = far;
        j.settings.exportLengthUnit = 5; // inches
        const std::string file = dir.file("far" + exportExtension(format));
        writePointExport(j, file);
        const std::string b = readAll(file);
        SCOPED_TRACE(exportExtension(format));
        std::vector<std::string> got;
        if (format == ExportDXF) {
            // Each point is found by its group code 10, and its codes 20 and 30 are searched from
            // there on. The codes are 5 characters long. Each search starts at the value just
            // read, because the newline that ends it is also the first character of the next code.
            for (std::size_t at = 0; (at = b.find("\n 10\n", at)) != std::string::npos; ++at)
                for (const char *code : {"\n 10\n", "\n 20\n", "\n 30\n"}) {
                    at = b.find(code, at) + 5;
                    got.push_back(b.substr(at, b.find('\n', at) - at));
                }
        } else {
            // The length of the first word tells a point's line from the frame around it, such as
            // the PTS count or the VRML nodes. VRML puts a comma after the third number, which is
            // cut off; where there is none, substr takes the whole word.
            for (const auto &f : lines(b))
                if (f.size() >= 3 && f[0].size() > 300)
                    for (int k = 0; k < 3; ++k) got.push_back(f[std::size_t(k)].substr(0, f[std::size_t(k)].find(',')));
        }
        // The order matters here: the points must come column by column, row by row within each,
        // even though several threads make the text.
        EXPECT_EQ(got, numbers);
        if (format == ExportVRML) {
            const std::size_t colours = b.find("color [\n");
            ASSERT_NE(colours, std::string::npos);
            // The key is 8 characters long, so the text starts at the first colour and line i
            // belongs to the i-th point that is not empty.
            const auto f = lines(b.substr(colours + 8));
            for (std::uint32_t c = 0, i = 0; c < 10; ++c)
                for (std::uint32_t r = 0; r < 8; ++r) {
                    if (c == 0 && r == 0) continue;
                    std::string want;
                    for (int k = 0; k < 3; ++k) {
                        if (k) want += ' ';
                        // A byte is written as a fraction of 255: red 200 gives 0.784 and blue 7
                        // gives 0.027.
                        appendFixed(want, ps->color(c)[3 * r + std::uint32_t(k)] / 255.0, 3);
                    }
                    // Has to stop the test before f[i] is read, in case the file holds fewer
                    // colours than points.
                    ASSERT_LT(i, f.size());
                    EXPECT_EQ(f[i][0] + " " + f[i][1] + " " + f[i][2], want + ",") << c << " " << r;
                    ++i;
                }
        }
    }
}

TEST(PointExport, XyzColumnsFollowTheRecord)
{
    const auto ps = makeScan(true);
    TempDir dir;
    ExportJob j = job(*ps, ExportXYZ);
    j.settings.xyzIncludeRowCol = true;
    j.settings.xyzRawReflections = true;
    writePointExport(j, dir.file("a.xyz"));
    auto f = lines(readAll(dir.file("a.xyz")));
    ASSERT_EQ(f.size(), 79u);
    // cell (0, 1): x y z raw r g b row col
    EXPECT_EQ(f[0], (std::vector<std::string>{"99.0000", "201.0000", "10.0000", "1", "200", "10", "7", "1", "0"}));
    j.settings.xyzIncludeRowCol = false;
    j.settings.xyzRawReflections = false;
    writePointExport(j, dir.file("a.xyz"));
    f = lines(readAll(dir.file("a.xyz")));
    // Without the raw setting the reflectance is a fraction of the full 16-bit range: 1 / 65535 is
    // written as 0.000015. The row and column at the end are gone, while the colour stays.
    EXPECT_EQ(f[0], (std::vector<std::string>{"99.0000", "201.0000", "10.0000", "0.000015", "200", "10", "7"}));
}

// The reflectance of every 16-bit value, as XYZ (0..1, 6 decimals) and PTS
// (-2048..2047) write it, against the same numbers made one by one.
TEST(PointExport, EveryReflectanceValueIsWrittenExactly)
{
    // 256 x 256 cells are just enough for one of each 16-bit value. As c * 256 + r is also the
    // order in which the points are written, line v of the file belongs to the reflectance v.
    PointSet ps;
    ps.allocate(256, 256, FieldXYZ | FieldIntensity);
    for (std::uint32_t c = 0; c < 256; ++c)
        for (std::uint32_t r = 0; r < 256; ++r) {
            float *p = ps.xyz(c) + 3 * r;
            // x is 1 throughout, so no point sits at the origin; the test needs each of the 65536
            // cells to come out as a point.
            p[0] = 1, p[1] = float(c), p[2] = float(r);
            ps.intensity(c)[r] = std::uint16_t(c * 256 + r);
        }
    ps.validateData();
    TempDir dir;
    for (const int format : {ExportXYZ, ExportPTS}) {
        SCOPED_TRACE(exportExtension(format));
        ExportJob j;
        j.settings.format = format;
        j.scans.push_back({String(u"s"), &ps, Mat4d<double>::identity(), nullptr});
        const std::string file = dir.file("r" + exportExtension(format));
        writePointExport(j, file);
        auto f = lines(readAll(file));
        if (format == ExportPTS) f.erase(f.begin()); // the count
        ASSERT_EQ(f.size(), 65536u);
        for (std::size_t v = 0; v < f.size(); ++v) {
            ASSERT_EQ(f[v].size(), 4u) << v;
            // PTS spreads the range over 4096 whole steps and moves it down by 2048: 0 gives
            // -2048, 32768 gives round(2047.53) - 2048 = 0, and 65535 gives 4095 - 2048 = 2047.
            std::string want;
            if (format == ExportXYZ) appendFixed(want, double(v) / 65535.0, 6);
            else want = std::to_string(std::lround(double(v) / 65535.0 * 4095.0) - 2048);
            ASSERT_EQ(f[v][3], want) << v;
        }
    }
}

// Each format's frame: counts, coordinates and the parts its readers need.
TEST(PointExport, FormatsTable)
{
    const auto ps = makeScan();
    TempDir dir;
    // Each check gets the whole file as bytes. An ASSERT inside a check leaves just that check;
    // the loop below still removes the file and goes on to the next format.
    struct Case {
        int format;
        int vrmlMode;
        std::function<void(const std::string &bytes)> check;
    };
    const Case cases[] = {
        {ExportPTS, 0,
         [](const std::string &b) {
             const auto f = lines(b);
             // One line for the count and one for each of the 79 points.
             ASSERT_EQ(f.size(), 80u);
             EXPECT_EQ(f[0], std::vector<std::string>{"79"});
             EXPECT_EQ(f[1], (std::vector<std::string>{"99.0000", "201.0000", "10.0000", "-2048"}));
         }},
        {ExportPTX, 0,
         [](const std::string &b) {
             const auto f = lines(b);
             // PTX is a full grid: ten header lines, then a line for each of the 80 cells, because
             // a reader finds a point's row and column by counting lines.
             ASSERT_EQ(f.size(), 10u + 80u);
             EXPECT_EQ(f[0], std::vector<std::string>{"10"});
             EXPECT_EQ(f[1], std::vector<std::string>{"8"});
             EXPECT_EQ(f[2], (std::vector<std::string>{"100.0000", "200.0000", "10.0000"}));
             // The header gives the scanner's position, its three axes and then the matrix. This
             // is the local y axis in the world: the turn by 90 degrees takes it to (-1, 0, 0).
             EXPECT_EQ(f[4], (std::vector<std::string>{"-1.000000", "0.000000", "0.000000"}));
             EXPECT_EQ(f[9], (std::vector<std::string>{"100.0000", "200.0000", "10.0000", "1"}));
             EXPECT_EQ(f[10], (std::vector<std::string>{"0", "0", "0", "0"})); // the empty cell
             // The cells stay in local coordinates, since the header carries the pose: cell (0, 1)
             // is (1, 1, 0) here and not (99, 201, 10).
             EXPECT_EQ(f[11], (std::vector<std::string>{"1.0000", "1.0000", "0.0000", "0.000015"}));
         }},
        {ExportDXF, 0,
         [](const std::string &b) {
             std::size_t n = 0;
             // Stepping on by one character after each match is what ends the count; without it
             // the same match would be found again.
             for (std::size_t at = 0; (at = b.find("\nPOINT\n", at)) != std::string::npos; ++at) ++n;
             EXPECT_EQ(n, 79u);
             EXPECT_NE(b.find("\n  2\nSCAN_1\n"), std::string::npos) << "a layer per scan";
             // The layer stands under group code 8 and the coordinates under 10, 20 and 30. The
             // scan is called "Scan 1", but its layer is written in capitals with the space
             // replaced.
             EXPECT_NE(b.find("  8\nSCAN_1\n 10\n99.0000\n 20\n201.0000\n 30\n10.0000\n"), std::string::npos);
             EXPECT_TRUE(b.ends_with("  0\nENDSEC\n  0\nEOF\n"));
         }},
        {ExportIGES, 0,
         [](const std::string &b) {
             const auto f = lines(b);
             std::size_t d = 0, p = 0;
             std::istringstream in(b);
             // The raw lines are needed here, because an IGES record is a fixed 80 characters wide
             // and splitting it into words would lose the padding. The letter at index 72 names
             // the section.
             for (std::string l; std::getline(in, l);) {
                 ASSERT_EQ(l.size(), 80u) << l;
                 d += l[72] == 'D';
                 p += l[72] == 'P';
             }
             // A point takes two lines in the directory section and one in the parameter section,
             // where 116 is the entity type of a point.
             EXPECT_EQ(d, 2 * 79u);
             EXPECT_EQ(p, 79u);
             EXPECT_NE(b.find("116,99.0000,201.0000,10.0000,0;"), std::string::npos);
             // The last record repeats the number of lines of each section, a letter followed by
             // seven places, and must agree with the lines counted above.
             EXPECT_NE(b.find("D    158P     79"), std::string::npos) << b.substr(b.size() - 81);
         }},
        {ExportVRML, 0,
         [](const std::string &b) {
             EXPECT_EQ(b.rfind("#VRML V2.0 utf8\n", 0), 0u);
             EXPECT_NE(b.find("        99.0000 201.0000 10.0000,\n"), std::string::npos);
             // This scan has no colour field, yet the file must still give its points a colour.
             EXPECT_NE(b.find("color Color"), std::string::npos);
         }},
        {ExportVRML, ExportSettings::VrmlNotVrml2 | ExportSettings::VrmlTurn90ByX,
         [](const std::string &b) {
             EXPECT_EQ(b.rfind("#VRML V1.0 ascii\n", 0), 0u);
             // The turn about X takes (x, y, z) to (x, z, -y), so (99, 201, 10) becomes (99, 10,
             // -201).
             EXPECT_NE(b.find("        99.0000 10.0000 -201.0000,\n"), std::string::npos) << "turned about X";
             EXPECT_NE(b.find("PointSet"), std::string::npos);
         }},
        {ExportVRML, ExportSettings::VrmlSpheres,
         [](const std::string &b) {
             std::size_t n = 0;
             for (std::size_t at = 0; (at = b.find("USE P", at)) != std::string::npos; ++at) ++n;
             EXPECT_EQ(n, 79u);
             EXPECT_NE(b.find("Sphere { radius 0.0100 }"), std::string::npos);
         }},
        {ExportXYZBinary, 0,
         [](const std::string &b) {
             // A header of 32 bytes, then 32 bytes for each point, the first 24 of which are x, y
             // and z as doubles.
             ASSERT_EQ(b.size(), 32u + 79u * 32u);
             EXPECT_EQ(b.substr(0, 8), std::string("ZYXYB\r\n\x1a", 8));
             std::uint64_t n = 0;
             // The number of points is a 64-bit integer at byte 16. It is copied out, since a
             // position within a string need not be aligned for such a read.
             std::memcpy(&n, b.data() + 16, 8);
             EXPECT_EQ(n, 79u);
             double v[3];
             std::memcpy(v, b.data() + 32, 24);
             // Exact comparison is right here: these sums are whole numbers, which doubles hold
             // without error.
             EXPECT_EQ(v[0], 99);
             EXPECT_EQ(v[1], 201);
             EXPECT_EQ(v[2], 10);
         }},
    };
    for (const Case &c : cases) {
        ExportJob j = job(*ps, c.format);
        j.settings.vrmlMode = c.vrmlMode;
        const std::string file = dir.file("f" + exportExtension(c.format));
        writePointExport(j, file);
        SCOPED_TRACE("format " + std::to_string(c.format) + " mode " + std::to_string(c.vrmlMode));
        c.check(readAll(file));
        EXPECT_EQ(dir.count(), 1u) << "no temporary left";
        // The folder must be empty again before the next case, as the line above expects a single
        // file in it.
        std::filesystem::remove(file);
    }
}

TEST(PointExport, SeparateFilesOnePerScan)
{
    const auto a = makeScan(), b = makeScan(true);
    TempDir dir;
    ExportJob j = job(*a, ExportXYZ);
    ExportScanSource s2 = j.scans[0];
    // A slash cannot be part of a file name, so the expected name has "_" in its place.
    s2.name = String(u"North/2");
    s2.points = b.get();
    j.scans.push_back(s2);
    j.settings.separateFiles = true;
    const ExportResult r = writePointExport(j, dir.file("site.xyz"));
    // The name of each scan goes between the stem and the extension, and the files are listed in
    // the order of the scans.
    EXPECT_EQ(r.files, (std::vector<std::string>{dir.file("site-Scan 1.xyz"), dir.file("site-North_2.xyz")}));
    EXPECT_EQ(r.points, 158u);
    EXPECT_EQ(lines(readAll(dir.file("site-North_2.xyz"))).size(), 79u);
    j.settings.separateFiles = false;
    // The same job without separate files puts both scans into one: 2 x 79 = 158 points.
    EXPECT_EQ(writePointExport(j, dir.file("all.xyz")).points, 158u);
    EXPECT_EQ(lines(readAll(dir.file("all.xyz"))).size(), 158u);
}

TEST(PointExport, TomographCellsCountHits)
{
    const auto ps = makeScan();
    TempDir dir;
    ExportJob j = job(*ps, ExportXYZ);
    // With no turn and no shift, the world is the local grid, and the cells below can be read
    // straight from columns and rows.
    j.scans[0].pose = Mat4d<double>::identity();
    j.settings.sliceDirection = 1; // z from 0 to 1: columns 0..2
    j.settings.sliceBottom = 0;
    j.settings.sliceTop = 1;
    j.settings.sliceWithTomograph = true;
    j.settings.tomographRasterSize = 2; // cells of 2 x 2 m in x, y
    j.settings.tomographMinHits = 2;
    j.settings.xyzRawReflections = true;
    writePointExport(j, dir.file("t.xyz"));
    const auto f = lines(readAll(dir.file("t.xyz")));
    // x 1..3 (columns 0..2), y 0..7: cells x [0,2) [2,4), y [0,2) .. [6,8)
    // x [0,2): column 0 (x=1); x [2,4): columns 1, 2. Column 0 lacks row 0.
    std::map<std::string, std::string> got;
    // A cell is written at its centre, so "3.0000 1.0000" stands for x from 2 to 4 and y from 0 to
    // 2. The reflectance column holds its hits: columns 1 and 2 by rows 0 and 1 make 4.
    for (const auto &l : f) got[l[0] + " " + l[1]] = l[3];
    const std::map<std::string, std::string> want = {
        {"1.0000 3.0000", "2"}, {"1.0000 5.0000", "2"}, {"1.0000 7.0000", "2"}, // (0,1) has 1 hit: dropped
        {"3.0000 1.0000", "4"}, {"3.0000 3.0000", "4"}, {"3.0000 5.0000", "4"}, {"3.0000 7.0000", "4"}};
    EXPECT_EQ(got, want);
    for (const auto &l : f) EXPECT_EQ(l[2], "0.5000") << "slab middle without height";
    j.settings.tomographExportHeight = true;
    // A limit of 2 hits drops the cells with 4 and leaves those of column 0, whose points all have
    // z = 0. Their mean height is therefore 0, where the slab's middle would have been 0.5.
    j.settings.tomographMaxHits = 2;
    writePointExport(j, dir.file("t.xyz"));
    for (const auto &l : lines(readAll(dir.file("t.xyz")))) EXPECT_EQ(l[2], "0.0000") << "mean height of column 0";
}

TEST(PointExport, FailuresKeepTheOldFileAndSayWhy)
{
    const auto ps = makeScan();
    TempDir dir;
    const std::string target = dir.file("old.pts");
    writeAll(target, "old content");
    ExportJob j = job(*ps, ExportPTS);
    // The limit is not part of the job but holds for later writes too, so it has to go back to 0
    // before the next export. The text of 79 points is far longer than 100 characters, so the
    // write is sure to run into it.
    setSafeFileWriteLimitForTest(100);
    EXPECT_EQ(codeOf([&] { writePointExport(j, target); }), FileCode::WriteFailed);
    setSafeFileWriteLimitForTest(0);
    EXPECT_EQ(readAll(target), "old content");
    // Just the old file is there: the failed attempt must not leave its temporary behind.
    EXPECT_EQ(dir.count(), 1u);

    // a folder answered "replace" is never removed
    std::filesystem::create_directory(dir.file("folder.xyz"));
    // A file inside shows that the folder's content survives as well, not just the folder.
    writeAll(dir.file("folder.xyz/keep"), "x");
    j.settings.format = ExportXYZ;
    EXPECT_EQ(codeOf([&] { writePointExport(j, dir.file("folder.xyz")); }), FileCode::CannotOpenWrite);
    j.settings.format = ExportPKX;
    EXPECT_EQ(codeOf([&] { writePointExport(j, dir.file("folder.xyz")); }), FileCode::CannotOpenWrite);
    EXPECT_EQ(readAll(dir.file("folder.xyz/keep")), "x");

    // formats that cannot be written touch nothing
    for (int format : {int(ExportPOD), int(ExportMicroStation), int(ExportXYZim), 42}) {
        // The casts bring the enumerators and the plain 42, which names no format, to one type for
        // the list.
        j.settings.format = format;
        EXPECT_EQ(codeOf([&] { writePointExport(j, target); }), FileCode::BadFormat) << format;
        EXPECT_EQ(readAll(target), "old content");
    }
    // a record that cannot be followed
    j.settings.format = ExportXYZ;
    // -1 asks for a custom plane, and the job has none. The next step goes back to an ordinary
    // slab, so that the raster size, still at its default, is what the export refuses.
    j.settings.sliceDirection = -1;
    EXPECT_EQ(codeOf([&] { writePointExport(j, target); }), FileCode::InvalidArgument) << "no custom plane";
    j.settings.sliceDirection = 1;
    j.settings.sliceWithTomograph = true;
    EXPECT_EQ(codeOf([&] { writePointExport(j, target); }), FileCode::InvalidArgument) << "raster 0";
    EXPECT_EQ(readAll(target), "old content");
    // The two entries are old.pts and the folder.
    EXPECT_EQ(dir.count(), 2u);
}

TEST(PointExport, PkxThroughNubraIO)
{
    const auto ps = makeScan(true);
    TempDir dir;
    ExportJob j = job(*ps, ExportPKX);
    j.settings.exportLengthUnit = 2;
    const ExportResult r = writePointExport(j, dir.file("a.pkx"));
    EXPECT_EQ(r.points, 79u);
    // Three doubles take 24 bytes, so this is a lower bound on the size. The content is checked
    // further down, where a separate reader opens a PKX file.
    EXPECT_GT(readAll(dir.file("a.pkx")).size(), 79u * 24u);
}

// The action behind key 63: the record as a string map on a scan of a
// workspace; a failure goes to the root and leaves the file as it was.
TEST(PointExport, ActionWritesOrReportsOnTheRoot)
{
    TempDir dir;
    SmartPtr<RootObject> root(new RootObject);
    PtSetFolder *scans = findScansFolder(*root, true);
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"S1")));
    scan->setTrafoOut(pose());
    // release() gives the points up to the scan's data; nothing here frees them afterwards.
    scan->getScanDataInterf()->setPointSet(makeScan().release());
    scans->addChild(scan.get());

    ExportSettings s;
    s.format = ActionExport::BatchXyzFormat;
    s.fileName = String::fromUtf8(dir.file("batch.xyz"));
    std::map<String, String> m = s.toStringMap();
    // The key is spelled in capitals on purpose, unlike the constant used for the same entry
    // further down.
    m[String(u"EXPORTMODE")] = String(ActionExport::ExportScan); // keys ignore case
    SmartPtr<InfoStringMap> info(new InfoStringMap);
    info->setInfos(m);
    scan->runAction(AttrStrings::ExportScanPoints, info.get());
    EXPECT_EQ(root->getNumExceptions(), 0);
    EXPECT_EQ(xyzPoints(dir.file("batch.xyz")).size(), 79u);

    writeAll(dir.file("batch.xyz"), "old");
    setSafeFileWriteLimitForTest(10);
    // The same record runs again with the write limited. runAction throws nothing here, so the
    // failure has to be looked for in the root's list.
    scan->runAction(AttrStrings::ExportScanPoints, info.get());
    setSafeFileWriteLimitForTest(0);
    // An ASSERT, because the next line reads the first entry of the list.
    ASSERT_EQ(root->getNumExceptions(), 1);
    EXPECT_EQ(root->getException(0)->getInfo(), s.fileName);
    EXPECT_EQ(readAll(dir.file("batch.xyz")), "old");
    // Cleared so that the count after the next action starts at zero.
    root->clearExceptions();

    // named points below an object, with their names
    SmartPtr<ReferencePointFolder> folder(new ReferencePointFolder(String(u"Surveyed")));
    folder->addChild(new ReferencePoint(String(u"P\u00e91"), 1, 2, 3));
    root->addChild(folder.get());
    ExportObjectsSettings o;
    o.format = ExportDXF;
    o.fileName = String::fromUtf8(dir.file("p.dxf"));
    m = o.toStringMap();
    m[String(ActionExport::ExportMode)] = String(ActionExport::ExportObjects);
    info->setInfos(m);
    folder->runAction(AttrStrings::ExportScanPoints, info.get());
    EXPECT_EQ(root->getNumExceptions(), 0);
    EXPECT_NE(readAll(dir.file("p.dxf")).find("\n  1\nP\\U+00E91\n"), std::string::npos);
}

// Every format through a reader of its own from Debian (export_readers.py):
// the same points, within the written precision.
TEST(PointExport, IndependentReadersReadEveryFormat)
{
    const auto ps = makeScan(true);
    TempDir dir;
    const struct {
        int format;
        int vrmlMode;
        const char *name;
    } files[] = {{ExportDXF, 0, "points.dxf"},  {ExportIGES, 0, "points.igs"},
                 {ExportDXF, 0, "points-ft.dxf"}, {ExportDXF, 0, "points-in.dxf"}, {ExportDXF, 0, "points-mm.dxf"},
                 {ExportVRML, 0, "points2.wrl"}, {ExportVRML, ExportSettings::VrmlNotVrml2, "points1.wrl"},
                 {ExportXYZ, 0, "points.xyz"},  {ExportPTS, 0, "points.pts"},
                 {ExportPTX, 0, "points.ptx"},  {ExportPKX, 0, "points.pkx"}};
    for (const auto &f : files) {
        ExportJob j = job(*ps, f.format);
        j.settings.vrmlMode = f.vrmlMode;
        // the reader scales DXF files in other units by their header's unit
        const std::string n = f.name;
        // The unit comes from the end of the file name: feet, inches or millimetres, and metres
        // for all the others. A new DXF row in another unit needs its suffix handled here too.
        j.settings.exportLengthUnit = n.ends_with("-ft.dxf") ? 4 : n.ends_with("-in.dxf") ? 5 : n.ends_with("-mm.dxf") ? 2 : 0;
        writePointExport(j, dir.file(f.name));
    }
    std::string expected;
    const Mat4d<double> m = pose();
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 8; ++r) {
            if (c == 0 && r == 0) continue;
            const float *p = ps->xyz(std::uint32_t(c)) + 3 * r;
            for (int k = 0; k < 3; ++k) {
                // The same row-vector product as in pose(), done in double: column k of the matrix
                // gives coordinate k. For cell (0, 1) and k = 0 this is 1 * 0 + 1 * -1 + 0 * 0 +
                // 100 = 99.
                const double v = p[0] * m.m[k] + p[1] * m.m[4 + k] + p[2] * m.m[8 + k] + m.m[12 + k];
                expected += std::to_string(v) + (k < 2 ? " " : "\n");
            }
        }
    // Has to be in the folder before the script runs, as the script is given just this folder and
    // the source paths.
    writeAll(dir.file("expected.txt"), expected);
    // The environment has to name the source folder: the script and the folder of the nubraio
    // tests are both found from it.
    const std::string src = std::getenv("ZY_TEST_SOURCE_DIR");
    // Both output streams go to the log, so that a failure below can show what the script said.
    const std::string cmd = "python3 " + src + "/tests/export_readers.py " + dir.path.string() + " " + src
                            + "/../../../nubraio/com/tests > " + dir.file("readers.log") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << readAll(dir.file("readers.log"));
}

// The model's planes: a slice per plane in the root's frame, and the custom
// slab across a plane named by its path.
TEST(PointExport, PlanesGiveSlicesAndTheCustomSlab)
{
    TempDir dir;
    SmartPtr<RootObject> root(new RootObject);
    SmartPtr<Folder> moved(new Folder(String(u"Moved")));
    root->addChild(moved.get());
    // The normal has length 2 on purpose: the slices must hand it on as it is, while the slab
    // below must measure in metres all the same.
    const double o[3] = {0, 0, 10.5}, n[3] = {0, 0, 2};
    SmartPtr<Plane> floor(new Plane(String(u"Floor"), o, n));
    moved->addChild(floor.get());
    std::vector<ExportSlice> slices;
    // The visitor fills the list it was given by reference, and sets the thickness and radius
    // passed here on each slice.
    SlicesCreatingVisitor v(slices, 0.2, 1.5);
    static_cast<const Object *>(root.get())->structureVisitor(v, true);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].planePath, floor->inqObjPath());
    EXPECT_EQ(slices[0].origin[2], 10.5);
    EXPECT_EQ(slices[0].normal[2], 2);
    EXPECT_EQ(slices[0].thickness, 0.2);
    EXPECT_EQ(slices[0].radius, 1.5);

    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"S1")));
    scan->setTrafoOut(pose());
    scan->getScanDataInterf()->setPointSet(makeScan().release());
    findScansFolder(*root, true)->addChild(scan.get());
    ExportSettings s;
    s.format = ExportXYZ;
    s.fileName = String::fromUtf8(dir.file("custom.xyz"));
    s.sliceDirection = -1;
    s.customPlanePath = floor->inqObjPath();
    // The bounds count from the plane at z = 10.5, so the slab runs from 9.9 to 11.1. If the
    // normal were used at its length of 2, z = 10 would measure -1 instead of -0.5 and drop out;
    // the 23 points below (three columns less the empty cell) rule that out.
    s.sliceBottom = -0.6; // z 10 .. 11: columns 0 .. 2 (z = 10 + c / 2)
    s.sliceTop = 0.6;
    EXPECT_EQ(runPointExport(*scan, s.toStringMap()), 0);
    EXPECT_EQ(xyzPoints(dir.file("custom.xyz")).size(), 3u * 8u - 1u);
    s.customPlanePath = String(u"/No/Such/Plane");
    String error;
    // runPointExport returns the code instead of throwing, and the text must name the path that
    // was not found.
    EXPECT_EQ(runPointExport(*scan, s.toStringMap(), &error), FileCode::InvalidArgument);
    EXPECT_NE(error.toUtf8().find("/No/Such/Plane"), std::string::npos);
}

TEST(PointExport, RecordRoundTripsThroughItsStringMap)
{
    // The fields set here each differ in kind: whole numbers, negative and fractional ones, texts,
    // switches and a list. A field that toStringMap or fromStringMap forgets makes the comparison
    // below fail as soon as it is set to something other than its default.
    ExportObjectsSettings a;
    a.subsampleRows = 3;
    a.sliceDirection = -1;
    a.customPlanePath = String(u"/Planes/Floor");
    a.sliceBottom = -1.25;
    // The sum is not the double nearest to 0.3, so it comes back equal only if the text keeps all
    // the digits a double needs.
    a.minDistance = 0.1 + 0.2;
    // Holds a semicolon and a space, characters that a simple way of splitting the record could
    // trip over.
    a.igesAuthor = String(u"Ann; Lee");
    a.xyzRawReflections = true;
    a.slicesByPlanes = true;
    ExportSlice sl;
    sl.planePath = String();
    sl.origin[1] = 2.5;
    sl.normal[0] = 1, sl.normal[2] = 0;
    // Two slices, the first with an empty path, so that an empty text inside the list must neither
    // vanish nor shift the fields after it.
    a.slices = {sl, sl};
    a.slices[1].planePath = String(u"/x");
    a.unboundedPlanes = true;
    a.objectLevel = 7;
    a.podNormalGeneration = -0.5f;
    ExportObjectsSettings b;
    std::vector<String> bad;
    b.fromStringMap(a.toStringMap(), &bad);
    EXPECT_TRUE(bad.empty());
    EXPECT_TRUE(a == b);
    // Neither key is spelled as its field is, so both must be found without regard to case. The
    // first value is no number, the second is.
    std::map<String, String> m{{String(u"SUBSAMPLEROWS"), String(u"x")}, {String(u"maxdistance"), String(u"12.5")}};
    b.fromStringMap(m, &bad);
    EXPECT_EQ(b.subsampleRows, 3) << "an unreadable value leaves the field";
    EXPECT_EQ(b.maxDistance, 12.5);
    // The unreadable key is reported in the field's own spelling, not as it stood in the map.
    EXPECT_EQ(bad, std::vector<String>{String(u"subsampleRows")});
}

} // namespace

// The export action takes the point selection made on a scan when the record
// asks for the selection; other scans, or a record that does not ask, go
// whole.
TEST(PointExport, ActionTakesThePointSelectionOfItsScan)
{
    TempDir dir;
    SmartPtr<RootObject> root(new RootObject);
    Object *scans = findScansFolder(*root, true);
    SmartPtr<PtSetObject> first(new PtSetObject(String(u"S1")));
    SmartPtr<PtSetObject> second(new PtSetObject(String(u"S2")));
    // Neither scan gets a pose, so the exported coordinates are the local ones and can be checked
    // against columns and rows directly.
    for (PtSetObject *s : {first.get(), second.get()}) {
        s->getScanDataInterf()->setPointSet(makeScan().release());
        scans->addChild(s);
    }
    // Columns 0..2, rows 0..1 of S1: six cells, (0, 0) of them empty.
    SmartPtr<PtSelectionBase> onFirst(new RectSelection(first->getScanDataInterf(), 0, 0, 3, 2));
    const struct
    {
        const char *name;
        bool useSelection;
        // The selections are passed beside the record, which itself says just whether to use them.
        // Each belongs to the data of one scan, so S2 stays whole when the selection is on S1.
        std::vector<SmartPtr<PtSelectionBase>> selections;
        std::size_t points;
    } rows[] = {
        {"S1's selection and S2 whole", true, {onFirst}, 5 + 79},
        {"not asked: both whole", false, {onFirst}, 79 + 79},
        {"no selection: both whole", true, {}, 79 + 79},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ExportSettings s;
        s.format = ExportXYZ;
        s.fileName = String::fromUtf8(dir.file("sel.xyz"));
        s.useSelection = r.useSelection;
        String error;
        // Run on the folder, the export takes both scans below it into one file.
        ASSERT_EQ(runPointExport(*scans, s.toStringMap(), &error, nullptr, r.selections), 0) << error.toUtf8();
        const std::vector<Pt> pts = xyzPoints(dir.file("sel.xyz"));
        EXPECT_EQ(pts.size(), r.points);
        // Looked at just where a selection applies; in the other rows the first points run down
        // the whole first column.
        if (r.useSelection && !r.selections.empty()) {
            // The first scan's points come first: local x = c + 1 <= 3, y = r <= 1.
            for (std::size_t i = 0; i < 5 && i < pts.size(); ++i)
                EXPECT_TRUE(pts[i].x <= 3 && pts[i].y <= 1) << pts[i].x << " " << pts[i].y;
        }
    }
    // The cells of a selection, in the export's layout.
    const std::vector<std::uint8_t> cells = selectionCells(*onFirst, 10, 8);
    ASSERT_EQ(cells.size(), 80u);
    // Six and not five: the cells mark what was selected, whether or not a point is there. The
    // empty cell (0, 0) drops out later, in the export, which is why the table above expects 5.
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), 6);
    // Column times 8 plus row, as for the mask in the selection table. (2, 1) is the last cell
    // inside the rectangle, and (3, 0) lies just past its last column.
    EXPECT_EQ(cells[2 * 8 + 1], 1);
    EXPECT_EQ(cells[3 * 8 + 0], 0);
}
