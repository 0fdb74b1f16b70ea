// Imports of VRML point sets and surveyed points, and the refused kinds.
#include "StorageTestUtil.h"

#include <zylib/model/Exception.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/VrmlImport.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/export/PointExport.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using namespace Zy;
using ZyStorageTest::readAll;
using ZyStorageTest::TempDir;
using ZyStorageTest::writeAll;

// Packs the text into one complete gzip member with a single deflate call. Because each result is
// complete, tests can append several to one another to make a multi-member file, or cut one short
// to make a damaged one.
std::string gzip(const std::string &s)
{
    z_stream zs{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own. This
    // call must come before deflateBound, which sizes its answer from the stream's settings.
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is as large as the worst case, so one deflate call with Z_FINISH can finish the
    // stream without a loop. The resize below then cuts it to the bytes written.
    std::string out(deflateBound(&zs, uLong(s.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.data()));
    zs.avail_in = uInt(s.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Turns a thrown FileError into its code, and a normal return into 0, so success and refusal can
// be compared alike. On success the text behind what is left as it was; exceptions of other types
// pass through and fail the test.
int codeOf(const std::function<void()> &f, std::string *what = nullptr)
{
    try {
        f();
    } catch (const FileError &e) {
        if (what) *what = e.what();
        return e.code();
    }
    return 0;
}

// Walks the grid column by column, rows inside, and drops empty cells. Callers rely on this order
// when they match the n-th result with the n-th point written.
std::vector<std::array<float, 3>> pointsOf(const PointSet &ps)
{
    std::vector<std::array<float, 3>> out;
    for (int c = 0; c < ps.sizeCols(); ++c)
        for (int r = 0; r < ps.sizeRows(); ++r)
            if (ps.isPoint(c, r)) {
                const ScanPt p = ps.getScanPt(c, r);
                out.push_back({p.x, p.y, p.z});
            }
    return out;
}

// Our VRML export read back: the same points and colours, plain and gzipped,
// directly and as an import into a workspace.
TEST(PointImport, OurVrmlReadsBackTheSamePoints)
{
    PointSet ps;
    ps.allocate(6, 5, FieldXYZ | FieldColor);
    for (std::uint32_t c = 0; c < 6; ++c)
        for (std::uint32_t r = 0; r < 5; ++r) {
            // A column's coordinates lie together, three floats to a row, so row r starts at 3 *
            // r. Colours use the same layout with bytes.
            float *p = ps.xyz(c) + 3 * r;
            p[0] = 1.25f * float(c + 1), p[1] = -0.5f * float(r), p[2] = 3.0f;
            // Red carries the column number (0, 40, up to 200), so a colour that ends up on
            // another column's point shows in the check below.
            ps.color(c)[3 * r] = std::uint8_t(40 * c);
            ps.color(c)[3 * r + 2] = 255;
        }
    ps.validateData();
    ExportJob job;
    job.settings.format = ExportVRML;
    job.scans.push_back({String(u"S"), &ps, Mat4d<double>::identity(), nullptr});
    TempDir dir;
    writePointExport(job, dir.file("a.wrl"));
    // The packed file is made from the bytes of the plain one, so both passes of the loop must
    // give identical results.
    writeAll(dir.file("b.wrl.gz"), gzip(readAll(dir.file("a.wrl"))));

    for (const char *name : {"a.wrl", "b.wrl.gz"}) {
        SCOPED_TRACE(name);
        const VrmlImport v = readVrmlPoints(dir.file(name));
        EXPECT_TRUE(v.otherNodes.empty());
        const auto got = pointsOf(*v.scan.points);
        ASSERT_EQ(got.size(), 30u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Undoes the column order of the 6 by 5 source grid: i = 7 gives column 1, row 2, so
            // the point must be near (2.5, -1, 3).
            const std::uint32_t c = std::uint32_t(i / 5), r = std::uint32_t(i % 5);
            EXPECT_NEAR(got[i][0], 1.25 * (c + 1), 1e-4);
            EXPECT_NEAR(got[i][1], -0.5 * r, 1e-4);
            // The imported set does not keep the 6 by 5 grid. With 30 points this index is column
            // 0, row i, for each i.
            EXPECT_EQ(v.scan.points->getScanPt(int(i / 4096), int(i % 4096)).color[0], std::uint8_t(40 * c));
        }
        // A fresh root for each pass, so child 0 of the scans folder is the scan of this pass and
        // not of the one before.
        SmartPtr<RootObject> root(new RootObject);
        ModelStorage s;
        ASSERT_EQ(s.importFile(*root, String::fromUtf8(dir.file(name))), 0) << s.getErrorText().toUtf8();
        auto *scan = classCast<PtSetObject>(findScansFolder(*root, false)->getChild(0));
        ASSERT_TRUE(scan && scan->getPointSet());
        EXPECT_EQ(pointsOf(*scan->getPointSet()).size(), 30u);
    }
}

// Checks the order in which a Transform's parts apply, what a Switch hides, what USE repeats, and
// that PROTO and ROUTE statements are passed over without an error.
TEST(PointImport, VrmlTransformsAndOtherNodes)
{
    const std::string text = "#VRML V2.0 utf8\n"
                             "DEF T Transform { translation 10 20 30 rotation 0 0 1 1.5707963268 scale 2 2 2\n"
                             "  children [ Shape { geometry PointSet { coord Coordinate { point [ 1 0 0 ] } } } ] }\n"
                             "Switch { whichChoice -1 choice [ Shape { geometry PointSet { coord Coordinate { point [ 9 9 9 ] } } } ] }\n"
                             "Group { children [ USE T Shape { geometry Sphere { radius 1 } } ] }\n"
                             "PROTO P [ field SFVec3f at 0 0 0 ] { Transform { translation IS at } }\n"
                             "ROUTE a.b TO c.d\n";
    const VrmlImport v = readVrmlPointsMemory(text.data(), text.size(), "t.wrl");
    // Only the Sphere is listed. The Transform, Switch and Group nodes and the PROTO are not
    // reported as content left out.
    EXPECT_EQ(v.otherNodes, std::vector<std::string>{"Sphere"});
    const auto got = pointsOf(*v.scan.points);
    ASSERT_EQ(got.size(), 2u) << "the point, and again through USE; none from the hidden choice";
    // Scale comes first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), a quarter
    // turn about z makes it (0, 2, 0), and the shift gives (10, 22, 30). The USE sits in a plain
    // Group, so its copy lands on the same spot.
    for (const auto &p : got) {
        EXPECT_NEAR(p[0], 10, 1e-5);
        EXPECT_NEAR(p[1], 22, 1e-5);
        EXPECT_NEAR(p[2], 30, 1e-5);
    }
}

// Each text must be refused as BadFormat with a message that holds the given fragment, so the
// reason is checked as well as the refusal.
TEST(PointImport, BadVrmlIsRefusedWithWhy)
{
    const std::string ok = "#VRML V2.0 utf8\n";
    std::string deep = ok;
    // The 300 groups are never closed either, yet the expected message is about depth: the nesting
    // limit must be met before the end of the text.
    for (int i = 0; i < 300; ++i) deep += "Group { children [ ";
    const std::string packed = gzip(ok + "Shape { geometry PointSet { coord Coordinate { point [ 1 2 3 ] } } }");
    // bytes is a std::string because the last case is binary: it starts with the two gzip marker
    // bytes and is built with an explicit length of 10.
    const struct {
        std::string bytes;
        const char *says;
    } cases[] = {
        {"#VRML V1.0 ascii\nSeparator { }", "VRML 1.0"},
        {"Shape { }", "not a VRML 2.0 file"},
        {ok + "Shape { geometry PointSet { coord Coordinate { point [ 1 2 3 ", "(line 2)"},
        {ok + "Shape { geometry USE X }", "used before it is defined"},
        {ok + "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 1 2 3 ] } } }",
         "no point set (only IndexedFaceSet)"},
        {ok + "Shape { geometry PointSet { coord Coordinate { point [ 1e300 1e300 1e300 ] } } }", "outside"},
        {ok + "Shape { geometry PointSet { coord Coordinate { point [ 1 2 3 ] } } } \"", "has no end"},
        {deep, "nested too deeply"},
        {packed.substr(0, packed.size() / 2), "ends early"},
        {std::string("\x1f\x8b garbage", 10), "damaged"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so a case that wrongly succeeds is searched in an empty text
        // and not in the message of the case before.
        std::string what;
        EXPECT_EQ(codeOf([&] { readVrmlPointsMemory(c.bytes.data(), c.bytes.size(), "bad.wrl"); }, &what),
                  FileCode::BadFormat)
            << c.says;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
}

// A compressed file is read as it unpacks: gzip members one after the other
// read as one text, and a small file that unpacks to gigabytes of blanks (a
// decompression bomb) is refused long before it is through, whether read
// from memory or from a file.
TEST(PointImport, CompressedVrmlIsReadAsItUnpacks)
{
    const std::string head = "#VRML V2.0 utf8\n";
    const std::string shape = "Shape { geometry PointSet { coord Coordinate { point [ 1 2 3, 4 5.25 6 ] } } }";
    const std::string text = head + shape;
    // The first member ends in "5." and the second starts with "25". A reader that took the seam
    // for a break between numbers would not get 5.25 here.
    const std::size_t cut = text.find("5.25") + 2; // inside a number
    const std::string two = gzip(text.substr(0, cut)) + gzip(text.substr(cut));
    const VrmlImport v = readVrmlPointsMemory(two.data(), two.size(), "two.wrl.gz");
    const auto got = pointsOf(*v.scan.points);
    ASSERT_EQ(got.size(), 2u);
    // 5.25 has an exact binary form, so the float can be compared for equality.
    EXPECT_EQ(got[1][1], 5.25f);

    // 3.2 GB of blanks in about 3 MB, then a valid point set.
    const std::string blanks = gzip(std::string(std::size_t(16) << 20, ' '));
    std::string bomb = gzip(head);
    // The 16 MB of blanks is packed once and its member appended 200 times, so the test never
    // holds the 3.2 GB itself.
    for (int i = 0; i < 200; ++i) bomb += blanks;
    // With the header in front and a good shape at the end, the unpacked text is valid VRML. The
    // refusal can then only be about its size, not its content.
    bomb += gzip(shape);
    // Confirms that the packed input really is small, under 8 MB, so its own size cannot explain
    // the refusal.
    ASSERT_LT(bomb.size(), std::size_t(8) << 20);
    TempDir dir;
    writeAll(dir.file("bomb.wrl.gz"), bomb);
    const std::function<void()> reads[] = {
        [&] { readVrmlPointsMemory(bomb.data(), bomb.size(), "bomb.wrl.gz"); },
        [&] { readVrmlPoints(dir.file("bomb.wrl.gz")); },
    };
    for (const auto &read : reads) {
        std::string what;
        // The code is NoMemory and not BadFormat, which keeps a file that is too big apart from a
        // broken one.
        EXPECT_EQ(codeOf(read, &what), FileCode::NoMemory);
        EXPECT_NE(what.find("unpacks to far more text than its numbers need"), std::string::npos) << what;
    }
}

// A shape placed many times over (DEF/USE) or a text of endless numbers
// needs the memory of what it describes, not of its bytes: the import is
// refused with a clear error before it holds that much, known while the text
// is read or before any point is placed.
TEST(PointImport, VrmlBeyondTheFreeMemoryIsRefusedBeforeItIsHeld)
{
    const std::string head = "#VRML V2.0 utf8\n";
    std::string shape = "DEF P Shape { geometry PointSet { coord Coordinate { point [";
    // One shape of 100 points, 300 numbers, with x running from 0 to 99.
    for (int i = 0; i < 100; ++i) shape += " " + std::to_string(i) + " 1 2";
    shape += " ] } } }\n";
    std::string uses;
    // The DEF itself places the shape once, so the total is 10,001 times 100, or 1,000,100 points.
    for (int i = 0; i < 10'000; ++i) uses += "USE P\n"; // a million points from 300 numbers
    std::string numbers = head + "Shape { geometry PointSet { coord Coordinate { point [";
    // 300,000 numbers make 100,000 whole points. At four characters each the list is 1.2 million
    // bytes of text, already above the 1 MB budget used below.
    for (int i = 0; i < 300'000; ++i) numbers += " 1.5";
    numbers += " ] } } }\n";
    const std::string instanced = head + shape + uses;
    const std::uint64_t MB = 1 << 20;
    // The same bytes appear with a budget that suffices and one that does not, so only the budget
    // can decide the outcome. The packed cases show that a smaller file does not get round the
    // limit.
    const struct {
        const char *what;
        std::string bytes;
        std::uint64_t budget;
        int code;
    } cases[] = {
        {"instanced, within the memory", instanced, 256 * MB, 0},
        {"instanced beyond the memory", instanced, 16 * MB, FileCode::NoMemory},
        {"instanced beyond the memory, packed", gzip(instanced), 16 * MB, FileCode::NoMemory},
        {"numbers within the memory", numbers, 16 * MB, 0},
        {"numbers beyond the memory", numbers, 1 * MB, FileCode::NoMemory},
        {"numbers beyond the memory, packed", gzip(numbers), 1 * MB, FileCode::NoMemory},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string what;
        // The empty braces stand for no progress callback; the budget is the last argument.
        EXPECT_EQ(codeOf([&] { readVrmlPointsMemory(c.bytes.data(), c.bytes.size(), "big.wrl", {}, c.budget); }, &what),
                  c.code)
            << what;
        if (c.code) {
            // The message names the budget in whole megabytes, for example "more than the 16 MB
            // this program may use", so budgets here must be multiples of MB.
            EXPECT_NE(what.find("more than the " + std::to_string(c.budget / MB) + " MB this program may use"),
                      std::string::npos)
                << what;
        }
    }
}

// Progress moves while the text is read and while the points are placed, and
// a cancel in either acts at the next step.
TEST(PointImport, VrmlProgressMovesAndACancelActsInEveryPhase)
{
    std::string text = "#VRML V2.0 utf8\nDEF P Shape { geometry PointSet { coord Coordinate { point [";
    // Since 7919 and 100,003 share no factor, the 100,000 x values all differ: i = 1 gives 7919.25
    // and i = 13 gives 2944.25.
    for (int i = 0; i < 100'000; ++i) text += " " + std::to_string(i * 7919 % 100'003) + ".25 1 2";
    text += " ] } } }\n";
    // With the DEF this makes 21 placements of 100,000 points, the 2,100,000 expected below.
    for (int i = 0; i < 20; ++i) text += "USE P\n";
    const std::uint64_t kSteps = 1000;
    for (const std::string &bytes : {text, gzip(text)}) {
        std::vector<std::uint64_t> seen;
        // The callback gets the steps done and the total, and returns true to go on or false to
        // cancel.
        const VrmlImport v = readVrmlPointsMemory(bytes.data(), bytes.size(), "p.wrl", [&](std::uint64_t d, std::uint64_t t) {
            EXPECT_EQ(t, kSteps);
            seen.push_back(d);
            return true;
        });
        // Counts the cells of the grid, not its points, hence "at least": a grid may have cells to
        // spare.
        EXPECT_EQ(v.scan.points->sizeCols() * std::uint64_t(v.scan.points->sizeRows()) >= 2'100'000u, true);
        ASSERT_FALSE(seen.empty());
        // Repeated values are allowed, but progress must not go back when reading gives way to
        // placing.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        // Reading the text fills the first half of the steps and placing the points the second.
        // Each half must report at least one value strictly inside it: 1 to 499 here, 501 to 999
        // below.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](auto d) { return d > 0 && d < kSteps / 2; }))
            << "the text's progress";
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](auto d) { return d > kSteps / 2 && d < kSteps; }))
            << "the placing's progress";
        EXPECT_EQ(seen.back(), kSteps);

        // Step 1 cancels while the text is read, step 501 while the points are placed.
        for (const std::uint64_t cancelAt : {std::uint64_t(1), kSteps / 2 + 1}) {
            SCOPED_TRACE(cancelAt);
            int asked = 0, askedAfter = 0;
            std::string what;
            EXPECT_EQ(codeOf([&] {
                          readVrmlPointsMemory(bytes.data(), bytes.size(), "p.wrl", [&](std::uint64_t d, std::uint64_t) {
                              // This must come before asked is set: the call that cancels then
                              // adds 0, and each later call adds 1. A result other than 0 means
                              // the import went on asking after the cancel.
                              askedAfter += asked;
                              if (d >= cancelAt) asked = 1;
                              return d < cancelAt;
                          });
                      },
                             &what),
                      FileCode::Cancelled)
                << what;
            EXPECT_EQ(askedAfter, 0) << "asked again after the cancel";
        }
    }
}

// Imports three layouts of surveyed points into one root, each becoming a folder named after its
// file, then checks that refused files leave that root unchanged.
TEST(PointImport, SurveyedPointsBecomeANamedFolder)
{
    TempDir dir;
    // Covers a comment line, a header line, mixed line ends and an extra word after the
    // coordinates, none of which may turn into a point or spoil one.
    writeAll(dir.file("site.cor"), "# surveyed\nName X Y Z\nP1 100.000 200.000 10.000\r\nP2 101.5 200.25 10.125 code\n");
    // Starts with a UTF-8 byte order mark. Because semicolons part the fields, "1,5" is read as
    // 1.5, next to a 4.5 written with a point; the quotes around a name are dropped and the empty
    // last line is ignored.
    writeAll(dir.file("gates.csv"), "\xEF\xBB\xBFname;x;y;z\n\"Gate A\";1,5;2;3\nGate B;4.5;-5;6\n\n");
    // Here the comma parts the fields instead. There is no header, the name keeps its inner space,
    // and the spaces after the commas are dropped.
    writeAll(dir.file("comma.csv"), "Q 1, 1, 2, 3\n");
    SmartPtr<RootObject> root(new RootObject);
    ModelStorage s;
    for (const char *f : {"site.cor", "gates.csv", "comma.csv"})
        ASSERT_EQ(s.importFile(*root, String::fromUtf8(dir.file(f))), 0) << f << s.getErrorText().toUtf8();
    const struct {
        const char *folder;
        std::vector<std::tuple<const char *, double, double, double>> points;
    } want[] = {{"site", {{"P1", 100, 200, 10}, {"P2", 101.5, 200.25, 10.125}}},
                {"gates", {{"Gate A", 1.5, 2, 3}, {"Gate B", 4.5, -5, 6}}},
                {"comma", {{"Q 1", 1, 2, 3}}}};
    for (const auto &w : want) {
        auto *folder = classCast<ReferencePointFolder>(root->findChild(String::fromUtf8(w.folder)));
        ASSERT_TRUE(folder) << w.folder;
        // An exact count, so a header or comment line taken for a point fails here before the
        // points are compared one by one.
        ASSERT_EQ(folder->numChildren(), int(w.points.size()));
        for (std::size_t i = 0; i < w.points.size(); ++i) {
            auto *p = classCast<ReferencePoint>(folder->getChild(int(i)));
            ASSERT_TRUE(p);
            EXPECT_EQ(p->getName().toUtf8(), std::get<0>(w.points[i]));
            EXPECT_EQ(p->getPosition()[0], std::get<1>(w.points[i]));
            EXPECT_EQ(p->getPosition()[1], std::get<2>(w.points[i]));
            EXPECT_EQ(p->getPosition()[2], std::get<3>(w.points[i]));
        }
    }

    // bad content, and the kinds without a known layout, are refused whole
    writeAll(dir.file("bad.cor"), "P1 1 2 3\nP2 1 x 3\n");
    writeAll(dir.file("empty.csv"), "name,x,y,z\n");
    writeAll(dir.file("scan.zyc"), "anything");
    writeAll(dir.file("scan.ptz"), "anything");
    // The first line of bad.cor is a valid point, so an unchanged count also proves that nothing
    // read before the error is kept.
    const int before = root->numChildren();
    // Created only after the good imports, so it collects just what the refusals report: one
    // exception for each of the four files.
    ExceptionHandler collect;
    const struct {
        const char *file;
        int code;
        const char *says;
    } refused[] = {{"bad.cor", FileCode::BadFormat, "line 2"},
                   {"empty.csv", FileCode::BadFormat, "no surveyed points"},
                   {"scan.zyc", FileCode::NotImportable, "ZYC scan files is not known"},
                   {"scan.ptz", FileCode::NotImportable, "PTZ scan files is not known"}};
    for (const auto &r : refused) {
        EXPECT_EQ(s.importFile(*root, String::fromUtf8(dir.file(r.file))), r.code) << r.file;
        EXPECT_NE(s.getErrorText().toUtf8().find(r.says), std::string::npos) << s.getErrorText().toUtf8();
    }
    EXPECT_EQ(root->numChildren(), before);
    EXPECT_EQ(collect.getExceptions().size(), 4u);
}


// Points from a folder where no file can be made (a read-only medium, played
// by tools/testing/FaultIo.c): the scan file goes to the scans folder given.
// Without one, or where that cannot be made either, the import fails as a
// write, naming the scan file or the folder, and adds nothing.
TEST(PointImport, ReadOnlySourceFolderWritesIntoTheScansFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("medium"));
    // The folder and its file must exist before the variable set below makes writing there fail.
    writeAll(dir.file("medium/pts.xyz"), "1 2 3\n4 5 6\n");
    ::setenv("ZY_FAULT_READONLY", (dir.file("medium") + "/").c_str(), 1);
    // names is the path of the scan file on success and the path the error must mention on
    // failure: the scan file beside the source, or the scans folder that could not be made.
    const struct {
        std::string scans;
        int code;
        std::string names;
    } cases[] = {
        {dir.file("Scans"), 0, dir.file("Scans/pts.kvs")},
        {"", FileCode::CannotOpenWrite, dir.file("medium/pts.kvs")},
        {dir.file("medium/Scans"), FileCode::CannotOpenWrite, dir.file("medium/Scans")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scans);
        SmartPtr<RootObject> root(new RootObject);
        ModelStorage s;
        // Has to be set before the import, which decides then where the scan file goes. The test
        // does not create the folder itself, so in the first case the import must.
        s.setScanFolder(String::fromUtf8(c.scans));
        ExceptionHandler collect;
        EXPECT_EQ(s.importFile(*root, String::fromUtf8(dir.file("medium/pts.xyz"))), c.code)
            << s.getErrorText().toUtf8();
        PtSetFolder *scans = findScansFolder(*root, false);
        if (c.code == 0) {
            ASSERT_TRUE(scans && scans->numChildren() == 1);
            auto *scan = classCast<PtSetObject>(scans->getChild(0));
            ASSERT_TRUE(scan);
            EXPECT_EQ(scan->getFilePath().toUtf8(), c.names);
            EXPECT_GT(std::filesystem::file_size(c.names), 0u);
            continue;
        }
        // A failed import may leave an empty scans folder or none, but no scan in it.
        EXPECT_TRUE(!scans || scans->numChildren() == 0);
        EXPECT_NE(s.getErrorText().toUtf8().find(c.names), std::string::npos) << s.getErrorText().toUtf8();
        EXPECT_NE(s.getErrorText().toUtf8().find("Read-only file system"), std::string::npos);
        ASSERT_EQ(collect.getExceptions().size(), 1u);
        EXPECT_TRUE(classCast<FileWriteException>(collect.getExceptions().front().get()));
    }
    ::unsetenv("ZY_FAULT_READONLY");
    // Only pts.xyz may be left on the medium: no scan file, folder or partial file from the three
    // imports.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("medium")), std::filesystem::directory_iterator()), 1);
}

// A cloud in map-grid coordinates (three decimals) imported into a
// workspace, saved and read again: its scan's placement holds the local
// origin exactly, and an XYZ export of the reopened scan gives every point
// of the file back within a tenth of a millimetre, in the file's order.
TEST(PointImport, MapGridCloudComesBackThroughTheWorkspace)
{
    TempDir dir;
    std::string text;
    std::vector<std::array<double, 3>> want;
    for (int i = 0; i < 3000; ++i) {
        char line[96];
        // Whole and decimal parts are printed as integers, so the text has exactly three decimals:
        // i = 1 gives "512346.919 5403209.729 313.031".
        std::snprintf(line, sizeof line, "%d.%03d %d.%03d %d.%03d\n", 512345 + i % 311, (i * 7919) % 1000,
                      5403210 - i % 197, (i * 104729) % 1000, 312 + i % 13, (i * 31) % 1000);
        text += line;
        double v[3];
        // The expected values are parsed from the printed line, so they are what a reader of the
        // file would get.
        std::sscanf(line, "%lf %lf %lf", &v[0], &v[1], &v[2]);
        want.push_back({v[0], v[1], v[2]});
    }
    writeAll(dir.file("map.xyz"), text);
    const std::string ws = dir.file("map.kvw");
    {
        // The inner scope drops the importing model and storage before the workspace is opened, so
        // what follows can only come from disk.
        SmartPtr<RootObject> root(new RootObject);
        ModelStorage s;
        ASSERT_EQ(s.importFile(*root, String::fromUtf8(dir.file("map.xyz"))), 0) << s.getErrorText().toUtf8();
        ASSERT_EQ(s.saveModel(String::fromUtf8(ws), root.get(), true), 0) << s.getErrorText().toUtf8();
    }
    ModelStorage load;
    SmartPtr<RootObject> back = load.load(String::fromUtf8(ws));
    ASSERT_TRUE(back) << load.getErrorText().toUtf8();
    PtSetFolder *scans = findScansFolder(*back, false);
    ASSERT_TRUE(scans && scans->numChildren() == 1);
    auto *scan = classCast<PtSetObject>(scans->getChild(0));
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->load(), 0);
    const Mat4d<double> pose = scan->calcTrafoToRoot();
    // Points are stored as floats, which near 5.4 million are 0.5 apart. Relative to this origin
    // the coordinates stay below 1024, where the steps are at most about 0.00006, fine enough for
    // the 0.0001 limit below.
    EXPECT_EQ(pose.m[12], 512000.0);
    EXPECT_EQ(pose.m[13], 5403000.0);
    EXPECT_EQ(pose.m[14], 0.0);

    ExportJob j;
    j.settings.format = ExportXYZ;
    ExportScanSource src;
    src.name = scan->getName();
    src.points = scan->getPointSet();
    // The exporter needs this placement to turn the local coordinates back into map-grid ones.
    src.pose = pose;
    j.scans.push_back(src);
    writePointExport(j, dir.file("out.xyz"));
    std::istringstream in(readAll(dir.file("out.xyz")));
    std::string line;
    std::size_t i = 0;
    double worst = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        double v[3];
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]), 3) << line;
        // Guards the index into want, so a surplus line stops the test here; a missing one shows
        // in the count after the loop.
        ASSERT_LT(i, want.size());
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(v[k] - want[i][std::size_t(k)]));
        ++i;
    }
    EXPECT_EQ(i, want.size());
    EXPECT_LT(worst, 1e-4);
}

} // namespace

// Export, import, export again: the second file is the first byte for byte,
// for the text formats the import reads in blocks on every core (a scan of
// several blocks of text, colours, all intensities, an empty cell).
TEST(PointImport, TextExportsReadBackToTheSameBytes)
{
    const std::uint32_t cols = 300, rows = 1000;
    PointSet ps;
    ps.allocate(cols, rows, FieldXYZ | FieldIntensity | FieldColor);
    for (std::uint32_t c = 0; c < cols; ++c)
        for (std::uint32_t r = 0; r < rows; ++r) {
            // Leaves one hole inside a column, so the grid holds 299,999 points in 300,000 cells.
            if (c == 7 && r == 9) continue; // empty
            float *p = ps.xyz(c) + 3 * r;
            p[0] = float(c) * 0.37f - 55.f + float(r) * 1e-3f;
            p[1] = -float(r) * 0.0731f;
            p[2] = 1.5f + float((c * 31 + r) % 97) * 0.011f;
            ps.intensity(c)[r] = std::uint16_t((c * 1000 + r * 7) % 65536);
            // Each channel climbs at its own rate, so swapped channels show: column 1, row 100
            // gives 101, 201 and 45 (301 wrapped at 256).
            for (int k = 0; k < 3; ++k) ps.color(c)[3 * r + std::uint32_t(k)] = std::uint8_t((c + r * (k + 1)) % 256);
        }
    for (std::uint32_t c = 0; c < cols; ++c) ps.lineRecord(c).count = rows;
    ps.validateData();
    Mat4d<double> pose = Mat4d<double>::identity();
    // A quarter turn about z has only 0, 1 and -1 as entries, so the rotation itself adds no
    // rounding, while the exported coordinates still differ from the stored ones.
    pose.at(0, 0) = 0, pose.at(0, 1) = 1, pose.at(1, 0) = -1, pose.at(1, 1) = 0;
    pose.m[12] = 10, pose.m[13] = -20, pose.m[14] = 3;

    TempDir dir;
    for (int format : {int(ExportXYZ), int(ExportPTS), int(ExportPTX)}) {
        SCOPED_TRACE(format);
        auto exportOf = [&](const PointSet &set, const Mat4d<double> &m, const std::string &file) {
            ExportJob j;
            j.settings.format = format;
            ExportScanSource s;
            // Both exports use the same scan name, so a name written into the file cannot make the
            // two differ.
            s.name = String(u"Scan 1");
            s.points = &set;
            s.pose = m;
            j.scans.push_back(s);
            writePointExport(j, file);
            return readAll(file);
        };
        const std::string first = exportOf(ps, pose, dir.file("a" + exportExtension(format)));
        ASSERT_GT(first.size(), 3u << 20); // several blocks of the readers
        const std::string path = dir.file("a" + exportExtension(format));
        ImportedScan in;
        if (format == ExportPTX) {
            auto scans = readPtx(path);
            ASSERT_EQ(scans.size(), 1u);
            in = std::move(scans[0]);
        } else {
            in = format == ExportPTS ? readPts(path) : readXyz(path);
        }
        Mat4d<double> back;
        // The second export uses the pose the reader returned, not the original one, since the
        // imported points are relative to it.
        std::copy(in.pose.begin(), in.pose.end(), back.m);
        const std::string second = exportOf(*in.points, back, dir.file("b" + exportExtension(format)));
        // The sizes are compared first for a short, readable failure. The contents are compared
        // inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
        EXPECT_EQ(second.size(), first.size());
        EXPECT_TRUE(second == first);
    }
}
