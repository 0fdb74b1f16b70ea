#include "PkxTestSupport.h"

#include "format/Punktspeicher.h"
#include "tests/ByteFixture.h"

#include <cmath>
#include <random>

using namespace pkxtest;
using Nubra::PkxReader;
using Nubra::PkxWriter;

namespace {

std::vector<Pt> cloud(size_t n, unsigned seed, double extent = 100)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> d(-extent, extent);
    std::vector<Pt> pts;
    for (size_t i = 0; i < n; ++i) {
        const int32_t kind = int32_t(i % 3);
        const uint8_t c = uint8_t(i * 7);
        Pt p{kind, d(gen), d(gen), d(gen) + 1000.0, 0, 0, 0};
        if (kind == Nubra::grey)
            p.r = p.g = p.b = c;
        if (kind == Nubra::rgb) {
            p.r = c;
            p.g = uint8_t(c + 1);
            p.b = uint8_t(c + 2);
        }
        pts.push_back(p);
    }
    return pts;
}

bool writeCloud(const std::string &file, const std::vector<Pt> &pts, PkxWriter &w)
{
    w.open(std::string_view(file));
    for (const auto &p : pts) {
        const bool ok = p.kind == Nubra::grey  ? w.appendGrey(p.x, p.y, p.z, p.r)
                        : p.kind == Nubra::rgb ? w.appendRgb(p.x, p.y, p.z, p.r, p.g, p.b)
                                               : w.appendNotColored(p.x, p.y, p.z);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

TEST(PkxRoundTrip, EveryPointColourGripAndParameterComesBack)
{
    CapacityGuard capacity;
    TempDir dir;
    struct Case {
        size_t points;
        bool grip;
        char root; // "Y" one leaf, "X" a node
    } cases[] = {{1, true, 'Y'}, {2, false, 'Y'}, {5000, false, 'Y'}, {5001, true, 'X'}, {40000, true, 'X'}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.points);
        const auto pts = cloud(c.points, unsigned(c.points));
        const std::string file = dir.file("c" + std::to_string(c.points) + ".pkx");
        PkxWriter w;
        ASSERT_TRUE(writeCloud(file, pts, w));
        ASSERT_TRUE(w.setParams(0.125, 0.5));
        if (c.grip) {
            ASSERT_TRUE(w.setGrip(10.5, -2, 3.25));
        }
        ASSERT_TRUE(w.close()) << w.error();
        EXPECT_FALSE(w.isOpen());
        EXPECT_EQ(rootByte(readAll(file)), c.root);

        PkxReader r;
        ASSERT_TRUE(r.open(std::string_view(file))) << r.error();
        uint32_t n = 0;
        ASSERT_TRUE(r.numberOfPoints(n));
        EXPECT_EQ(n, c.points);
        auto got = readPoints(r);
        auto want = pts;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want); // coordinates exactly, colours and kinds
        double avg = 0, noise = 0;
        bool has = false;
        ASSERT_TRUE(r.params(avg, noise, has));
        EXPECT_TRUE(has);
        EXPECT_EQ(avg, 0.125);
        EXPECT_EQ(noise, 0.5);
        double box[6];
        ASSERT_TRUE(r.boundingBox(box));
        double x, y, z;
        ASSERT_TRUE(r.grip(x, y, z));
        if (c.grip) {
            EXPECT_EQ(x, 10.5);
            EXPECT_EQ(y, -2);
            EXPECT_EQ(z, 3.25);
        } else { // the centre of the points' box, as the info text writes numbers (15 digits)
            EXPECT_NEAR(x, (box[3] - box[0]) * 0.5 + box[0], 1e-12);
            EXPECT_NEAR(z, (box[5] - box[2]) * 0.5 + box[2], 1e-12);
        }
        for (const auto &e : dir.entries())
            EXPECT_EQ(e.find(".part-"), std::string::npos) << e; // no temporary file left
        EXPECT_EQ(r.error(), Nubra::eOk);
    }
}

// A coordinate comes back with the bits it was stored with, the sign of zero included.
TEST(PkxRoundTrip, NegativeZeroKeepsItsSign)
{
    TempDir dir;
    const std::string file = dir.file("zero.pkx");
    PkxWriter w;
    w.open(std::string_view(file));
    ASSERT_TRUE(w.appendNotColored(-0.0, 0.0, -0.0));
    ASSERT_TRUE(w.appendGrey(1, -0.0, 2, 9));
    ASSERT_TRUE(w.setParams(0.1, 0.1));
    ASSERT_TRUE(w.close()) << w.error();
    PkxReader r;
    ASSERT_TRUE(r.open(std::string_view(file))) << r.error();
    const auto got = readPoints(r); // one leaf: the order appended
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(std::signbit(got[0].x) && !std::signbit(got[0].y) && std::signbit(got[0].z));
    EXPECT_TRUE(std::signbit(got[1].y));
}

TEST(PkxReader, ReadPointsHandsOutWhatNextPointDoesWithoutHoldingThem)
{
    CapacityGuard capacity;
    TempDir dir;
    const std::string file = dir.file("s.pkx");
    const auto pts = cloud(40000, 3);
    PkxWriter w;
    ASSERT_TRUE(writeCloud(file, pts, w));
    ASSERT_TRUE(w.setParams(0.25, 0.75));
    ASSERT_TRUE(w.close()) << w.error();
    PkxReader held;
    ASSERT_TRUE(held.open(std::string_view(file)));
    const auto want = readPoints(held); // in file order

    PkxReader r;
    std::vector<Pt> got;
    size_t largest = 0;
    ASSERT_TRUE(r.readPoints(std::string_view(file), [&](const Nubra::PunktBeschreibung *p, size_t n) {
        largest = std::max(largest, n);
        for (size_t i = 0; i < n; ++i)
            got.push_back({p[i].farbe, p[i].x, p[i].y, p[i].z, p[i].red, p[i].green, p[i].blue});
        return true;
    })) << r.errorText();
    EXPECT_EQ(got, want);
    EXPECT_LE(largest, size_t(8192));
    uint32_t n = 0;
    ASSERT_TRUE(r.numberOfPoints(n));
    EXPECT_EQ(n, pts.size());
    double a[6], b[6], avg = 0, noise = 0;
    bool has = false;
    ASSERT_TRUE(held.boundingBox(a) && r.boundingBox(b));
    EXPECT_TRUE(std::equal(a, a + 6, b));
    ASSERT_TRUE(r.params(avg, noise, has));
    EXPECT_TRUE(has && avg == 0.25 && noise == 0.75);
    Nubra::PunktBeschreibung p;
    bool one = true;
    ASSERT_TRUE(r.nextPoint(p, one));
    EXPECT_FALSE(one); // no point is held

    // Failures: the sink stops, the file is cut short, there is no file.
    size_t seen = 0;
    EXPECT_FALSE(r.readPoints(std::string_view(file), [&](const Nubra::PunktBeschreibung *, size_t k) {
        seen += k;
        return seen < 10000;
    }));
    EXPECT_EQ(r.error(), Nubra::eUnknown);
    EXPECT_NE(r.errorText().find("stopped"), std::string::npos) << r.errorText();
    EXPECT_LT(seen, pts.size());
    const std::string bytes = readAll(file), cut = dir.file("cut.pkx");
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 100));
    EXPECT_FALSE(r.readPoints(std::string_view(cut), [](const Nubra::PunktBeschreibung *, size_t) { return true; }));
    EXPECT_EQ(r.error(), Nubra::eInvalidPkxFile);
    EXPECT_FALSE(r.readPoints(std::string_view(dir.file("none.pkx")),
                              [](const Nubra::PunktBeschreibung *, size_t) { return true; }));
    EXPECT_EQ(r.error(), Nubra::eCantOpenFile);
}

TEST(PkxRoundTrip, NextPointWrapsAroundAndGreyComesBackInAllThreeBytes)
{
    TempDir dir;
    PkxWriter w;
    w.open(std::string_view(dir.file("g.pkx")));
    ASSERT_TRUE(w.appendGrey(1, 2, 3, 77));
    ASSERT_TRUE(w.appendNotColored(4, 5, 6));
    ASSERT_TRUE(w.setParams(0.02, 0.01));
    ASSERT_TRUE(w.close());
    PkxReader r;
    ASSERT_TRUE(r.open(std::string_view(dir.file("g.pkx"))));
    Nubra::PunktBeschreibung p;
    bool got = false;
    ASSERT_TRUE(r.nextPoint(p, got));
    ASSERT_TRUE(got);
    EXPECT_EQ(p.farbe, 1);
    EXPECT_EQ(p.red, 77);
    EXPECT_EQ(p.green, 77);
    EXPECT_EQ(p.blue, 77);
    ASSERT_TRUE(r.nextPoint(p, got) && got);
    ASSERT_TRUE(r.nextPoint(p, got));
    EXPECT_FALSE(got);
    ASSERT_TRUE(r.nextPoint(p, got) && got); // the first point again
    EXPECT_EQ(p.x, 1);
}

TEST(PkxWriter, FailuresAreReportedInOrderAndLoseNothing)
{
    TempDir dir;
    // Never opened: eNoFile, every time.
    PkxWriter never;
    EXPECT_FALSE(never.close());
    EXPECT_EQ(never.error(), Nubra::eNoFile);
    EXPECT_FALSE(never.appendNotColored(0, 0, 0));
    EXPECT_EQ(never.error(), Nubra::eNoFile);

    // No points comes before no parameters; no parameters creates no file.
    PkxWriter w;
    w.open(std::string_view(dir.file("a.pkx")));
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.error(), Nubra::eNoPointData);
    ASSERT_TRUE(w.appendNotColored(1, 1, 1));
    EXPECT_FALSE(w.close());
    EXPECT_EQ(w.error(), Nubra::eNoParams);
    EXPECT_FALSE(fs::exists(dir.file("a.pkx")));

    // A point that is not a finite number is refused and not stored.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_FALSE(w.appendNotColored(bad, 0, 0));
        EXPECT_EQ(w.error(), Nubra::eUnknown);
    }
    // A later success leaves the error as it was.
    ASSERT_TRUE(w.setParams(0.02, 0.01));
    EXPECT_EQ(w.error(), Nubra::eUnknown);

    // A missing folder fails at close; the points stay, and a second close
    // succeeds once the folder exists.
    PkxWriter m;
    const std::string missing = (dir.path / "later" / "m.pkx").string();
    m.open(std::string_view(missing));
    ASSERT_TRUE(m.appendRgb(1, 2, 3, 4, 5, 6));
    ASSERT_TRUE(m.appendGrey(7, 8, 9, 10));
    ASSERT_TRUE(m.setParams(0.02, 0.01));
    EXPECT_FALSE(m.close());
    EXPECT_EQ(m.error(), Nubra::eCantOpenFile);
    EXPECT_TRUE(m.isOpen());
    fs::create_directories(dir.path / "later");
    ASSERT_TRUE(m.close());
    PkxReader r;
    ASSERT_TRUE(r.open(std::string_view(missing)));
    EXPECT_EQ(readPoints(r).size(), 2u);

    // A folder in place of the file: refused, the folder untouched.
    fs::create_directories(dir.path / "isdir.pkx");
    PkxWriter d;
    d.open(std::string_view(dir.file("isdir.pkx")));
    ASSERT_TRUE(d.appendNotColored(0, 0, 0));
    ASSERT_TRUE(d.setParams(0.02, 0.01));
    EXPECT_FALSE(d.close());
    EXPECT_EQ(d.error(), Nubra::eCantOpenFile);
    EXPECT_TRUE(fs::is_directory(dir.path / "isdir.pkx"));

    // A second close after a successful one: eNoFile.
    PkxWriter twice;
    twice.open(std::string_view(dir.file("t.pkx")));
    twice.appendNotColored(0, 0, 0);
    twice.setParams(1, 1);
    ASSERT_TRUE(twice.close());
    EXPECT_FALSE(twice.close());
    EXPECT_EQ(twice.error(), Nubra::eNoFile);
    for (const auto &e : dir.entries())
        EXPECT_EQ(e.find(".part-"), std::string::npos) << e;
}

// Appending many points at once writes the bytes that appending them one by
// one writes (kinds past 2 skipped alike, the box the same), and a point that
// is not finite stops it there: the points before it are kept, none after.
TEST(PkxWriter, AppendingManyAtOnceIsAppendingEachInTurn)
{
    CapacityGuard capacity;
    TempDir dir;
    std::vector<Nubra::PunktBeschreibung> pts;
    for (const Pt &p : cloud(12001, 5)) {
        Nubra::PunktBeschreibung d;
        d.farbe = p.kind;
        d.x = p.x, d.y = p.y, d.z = p.z;
        d.red = p.r, d.green = p.g, d.blue = p.b;
        pts.push_back(d);
    }
    pts[7].farbe = 3; // appends nothing, either way
    pts[8].farbe = -1;
    pts[9].x = -5000; // the box's corner
    const auto write = [&](const std::string &name, bool many) {
        PkxWriter w;
        w.open(std::string_view(dir.file(name)));
        if (many) {
            EXPECT_TRUE(w.append(pts.data(), 5000));
            EXPECT_TRUE(w.append(pts.data() + 5000, 0));
            EXPECT_TRUE(w.append(pts.data() + 5000, pts.size() - 5000));
        } else {
            for (const auto &p : pts)
                EXPECT_TRUE(w.append(p));
        }
        EXPECT_TRUE(w.setParams(0.02, 0.01));
        EXPECT_TRUE(w.close()) << w.errorText();
        return readAll(dir.file(name));
    };
    const std::string each = write("each.pkx", false), many = write("many.pkx", true);
    EXPECT_EQ(each.size(), many.size());
    EXPECT_TRUE(each == many);
    auto bad = pts;
    bad[6000].z = std::nan("");
    bad[6500].x = 1e6; // after the failure: neither appended nor in the box
    PkxWriter w;
    w.open(std::string_view(dir.file("bad.pkx")));
    EXPECT_FALSE(w.append(bad.data(), bad.size()));
    EXPECT_EQ(w.error(), Nubra::eUnknown);
    EXPECT_FALSE(w.append(nullptr, 3));
    for (const double inf : {HUGE_VAL, -HUGE_VAL}) {
        PkxWriter other;
        other.open(std::string_view(dir.file("inf.pkx")));
        bad[6000].z = 0;
        bad[6001].y = inf;
        EXPECT_FALSE(other.append(bad.data(), bad.size()));
        EXPECT_EQ(other.error(), Nubra::eUnknown);
        bad[6001].y = 0;
    }
    ASSERT_TRUE(w.setParams(0.02, 0.01));
    ASSERT_TRUE(w.close()) << w.errorText();
    PkxReader r;
    ASSERT_TRUE(r.open(std::string_view(dir.file("bad.pkx"))));
    EXPECT_EQ(r.numberOfPoints64(), 6000u - 2); // the two of kind 3 and -1 appended nothing
    double box[6];
    ASSERT_TRUE(r.boundingBox(box));
    EXPECT_EQ(box[0], -5000);
    EXPECT_LT(box[3], 1e6);

    // Zeros of both signs on the box's faces: the box keeps the same signs either way.
    for (const bool negativeFirst : {false, true}) {
        pts.assign(6000, Nubra::PunktBeschreibung{});
        for (size_t i = 0; i < pts.size(); ++i) {
            const double zero = (i % 2 == 0) == negativeFirst ? -0.0 : 0.0;
            pts[i].x = pts[i].y = pts[i].z = zero;
        }
        EXPECT_TRUE(write("zeros-each.pkx", false) == write("zeros-many.pkx", true)) << negativeFirst;
    }
}

TEST(PkxOctree, PointsBeyondTheCapacityInOneTinyBoxAreAllKept)
{
    CapacityGuard capacity;
    TempDir dir;
    // 6000 identical points, and 6000 points inside a box of 0.0005.
    for (double spread : {0.0, 0.0005}) {
        PkxWriter w;
        const std::string file = dir.file("dup.pkx");
        w.open(std::string_view(file));
        for (int i = 0; i < 6000; ++i)
            ASSERT_TRUE(w.appendGrey(5 + spread * (i % 7) / 7, 5, 5, uint8_t(i)));
        ASSERT_TRUE(w.setParams(0.02, 0.01));
        ASSERT_TRUE(w.close());
        PkxReader r;
        ASSERT_TRUE(r.open(std::string_view(file)));
        EXPECT_EQ(r.numberOfPoints64(), 6000u);
        const auto pts = readPoints(r);
        ASSERT_EQ(pts.size(), 6000u);
        // In append order within the one leaf.
        for (int i = 0; i < 6000; ++i)
            EXPECT_EQ(pts[size_t(i)].r, uint8_t(i));
        EXPECT_EQ(rootByte(readAll(file)), 'Y');
    }
}

TEST(PkxOctree, OctantsTakePointsOnDividingPlanesInOrder)
{
    CapacityGuard capacity;
    HarvoIO::BoundingBox::setLeafCapacity(1);
    using namespace HarvoIO;
    // Box (0..2)^3, centre (1,1,1). Each row: a point and the octant it lands in.
    struct Case {
        double x, y, z;
        int octant;
    } cases[] = {
        {1, 1, 1, 1},     // the centre: lowest octant
        {1, 0.5, 0.5, 5}, // on x = mx with y, z low
        {1.5, 1, 0.5, 7}, // on y = my with x high: y high
        {0.5, 1, 0.5, 5}, // on y = my with x low: y low
        {0.5, 0.5, 1, 1}, // on z = mz: z high
        {2, 0, 2, 4},
        {2, 2, 0, 7},
        {0, 2, 2, 2},
    };
    for (const auto &c : cases) {
        PunktPuffer in;
        in.append({c.x, c.y, c.z, 'N', 0, 0, 0, 0});
        in.append({2, 2, 2, 'N', 0, 0, 0, 0}); // octant 3, alone there
        Range range(MathPunkt3d(0, 0, 0), MathPunkt3d(2, 2, 2));
        Punktspeicher store(Text(u"t"));
        ASSERT_TRUE(buildStore(store, in, range));
        const Range expected = store.root()->octant(c.octant);
        bool found = false;
        for (const auto *leaf : store.leaves())
            for (uint64_t i = 0; i < leaf->slotCount(); ++i)
                if (leaf->slot(i).x == c.x && leaf->slot(i).y == c.y && leaf->slot(i).z == c.z)
                    found = found || (*leaf == expected);
        EXPECT_TRUE(found) << c.x << "," << c.y << "," << c.z << " -> " << c.octant;
    }
    EXPECT_THROW(BoundingBoxNode(Range()).octant(9), HarvoBase::Error);
    EXPECT_THROW(BoundingBoxNode(Range()).octant(0), HarvoBase::Error);
}
