/*
 * Builds octree point clouds and reads point text files, then compares the results with the input
 * they came from. The inputs are reproducible, and the random ones carry each point's input index
 * in its colour, so a reordered cloud can be traced back point by point. One shared check verifies
 * the layout of the tree, another that two clouds are identical; the tests apply them across ways
 * of building, thread counts and awkward inputs. The remaining tests cover misbehaving sources,
 * the root's sample, empty input and the file reader's errors.
 */
#include <zy3d/PointCloud.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <random>

using namespace Zy3dv4m8p0i23502t0;

namespace {

// The same count and seed give the same points on each call, which lets a test generate its input
// twice instead of copying it. The spreads of about 3, 1.5 and 0.3 make the cloud unequal along
// its axes.
std::vector<Point3dC> randomPoints(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.f, 3.f);
    std::vector<Point3dC> pts(n);
    for (size_t i = 0; i < n; ++i)
        pts[i] = {g(rng), g(rng) * 0.5f, g(rng) * 0.1f, uint32_t(i)}; // colour carries the input index
    return pts;
}

// Checks the structure every consumer relies on; answers the points covered.
void checkTree(const PointCloud &c, uint64_t expected)
{
    const auto &nodes = c.nodes();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes[0].subtreeCount, expected);
    EXPECT_EQ(nodes[0].first, 0u);
    // One counter per point: a gap between nodes leaves a 0, an overlap leaves a 2.
    std::vector<int> seen(size_t(c.size()), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LodNode &n = nodes[i];
        EXPECT_LE(n.count, c.nodeCapacity());
        uint64_t sum = n.count;
        // A subtree is one contiguous run: the node's own points, then each child's whole subtree
        // in order. With first 100, count 10 and children of 30 and 20 points, the children must
        // start at 110 and 140 and subtreeCount must be 60.
        uint64_t next = n.first + n.count;
        for (int k = 0; k < n.childCount; ++k) {
            const LodNode &ch = nodes[size_t(n.firstChild + k)];
            EXPECT_EQ(ch.first, next) << "children follow their parent's own points";
            EXPECT_EQ(ch.depth, n.depth + 1);
            next += ch.subtreeCount;
            sum += ch.subtreeCount;
        }
        EXPECT_EQ(sum, n.subtreeCount);
        for (uint64_t p = n.first; p < n.first + n.count; ++p) {
            ++seen[size_t(p)];
            const Point3dC &q = c.points()[p];
            EXPECT_TRUE(q.x >= n.bmin[0] && q.x <= n.bmax[0] && q.y >= n.bmin[1] && q.y <= n.bmax[1] &&
                        q.z >= n.bmin[2] && q.z <= n.bmax[2]);
        }
    }
    for (int s : seen)
        ASSERT_EQ(s, 1) << "every point belongs to exactly one node";
}

} // namespace

TEST(PointCloud, OctreeKeepsEveryPointOnceWithItsSourceIndex)
{
    const auto input = randomPoints(120000, 1);
    LodOptions opt;
    opt.nodeCapacity = 1024;
    // The build gets a copy, because the input is needed afterwards for the comparison.
    auto cloud = PointCloud::build(std::vector<Point3dC>(input), opt);
    ASSERT_EQ(cloud->size(), input.size());
    checkTree(*cloud, input.size());
    // This follows from the capacity: 120000 points in nodes of at most 1024 need at least 118
    // nodes.
    EXPECT_GT(cloud->nodes().size(), 100u);
    for (uint64_t i = 0; i < cloud->size(); ++i) {
        const Point3dC &p = cloud->points()[i];
        const Point3dC &q = input[cloud->sourceIndex(i)];
        // The colour is the input index, so equal colours prove that sourceIndex names the right
        // point and not merely one at the same place.
        ASSERT_EQ(p.rgba, q.rgba);
        ASSERT_EQ(p.x, q.x);
    }
}

TEST(PointCloud, BuildIsTheSameOnOneThreadAndOnMany)
{
    LodOptions one, many;
    one.nodeCapacity = many.nodeCapacity = 512;
    one.threads = 1;
    many.threads = 4;
    auto a = PointCloud::build(randomPoints(300000, 3), one);
    auto b = PointCloud::build(randomPoints(300000, 3), many);
    // Fatal on purpose: the loop indexes both node lists by the size of the first.
    ASSERT_EQ(a->nodes().size(), b->nodes().size());
    for (size_t i = 0; i < a->nodes().size(); ++i) {
        EXPECT_EQ(a->nodes()[i].first, b->nodes()[i].first);
        EXPECT_EQ(a->nodes()[i].subtreeCount, b->nodes()[i].subtreeCount);
    }
    // Comparing bytes also fixes the order of the points within a node, which equal node ranges
    // alone would not show.
    EXPECT_EQ(0, memcmp(a->points().data(), b->points().data(), a->size() * sizeof(Point3dC)));
}

namespace {

// The three ways of building: in place, from ordinary memory and from a
// source with gaps (every other position empty, as empty cells of a scan grid).
enum class Way { InPlace, FromVector, FromSource };

std::shared_ptr<const PointCloud> buildBy(Way way, const std::vector<Point3dC> &input, const LodOptions &opt)
{
    switch (way) {
    case Way::InPlace:
        return PointCloud::buildInPlace(PointArray(input.begin(), input.end()), {}, opt);
    case Way::FromVector:
        return PointCloud::build(std::vector<Point3dC>(input), opt);
    case Way::FromSource:
        break;
    }
    PointSource source;
    source.size = input.size() * 2;
    // The reader packs the points it finds at the front of out and returns how many there are;
    // index, which may be null, receives their positions. For first 3 and count 4 it visits
    // positions 3 to 6, finds points at 4 and 6, writes input 2 and 3 and returns 2.
    source.read = [&input](uint64_t first, uint32_t count, Point3dC *out, uint32_t *index) {
        uint32_t n = 0;
        for (uint64_t pos = first; pos < first + count; ++pos) {
            if (pos % 2)
                continue;
            out[n] = input[size_t(pos / 2)];
            if (index)
                index[n] = uint32_t(pos);
            ++n;
        }
        return n;
    };
    return PointCloud::buildFrom(source, opt);
}

// The source spreads the input over even positions, so position 10 is input point 5; the other
// ways number the points directly.
uint64_t inputIndex(Way way, const PointCloud &cloud, uint64_t i)
{
    return way == Way::FromSource ? cloud.sourceIndex(i) / 2 : cloud.sourceIndex(i);
}

void expectSameCloud(const PointCloud &a, const PointCloud &b)
{
    // Both sizes must match before anything else, since the loops and the byte comparison run over
    // b with a's lengths.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.nodes().size(), b.nodes().size());
    for (size_t i = 0; i < a.nodes().size(); ++i) {
        EXPECT_EQ(a.nodes()[i].first, b.nodes()[i].first);
        EXPECT_EQ(a.nodes()[i].count, b.nodes()[i].count);
        EXPECT_EQ(a.nodes()[i].subtreeCount, b.nodes()[i].subtreeCount);
        EXPECT_EQ(a.nodes()[i].firstChild, b.nodes()[i].firstChild);
    }
    EXPECT_EQ(0, memcmp(a.points().data(), b.points().data(), a.size() * sizeof(Point3dC)));
    for (uint64_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a.sourceIndex(i), b.sourceIndex(i));
}

} // namespace

TEST(PointCloud, EveryWayOfBuildingKeepsEachPointOnceAndDoesNotDependOnTheThreadCount)
{
    // With one z for all points the cloud has no thickness, so splitting along z can separate
    // nothing.
    std::vector<Point3dC> flat = randomPoints(40000, 5);
    for (Point3dC &p : flat)
        p.z = 1.5f;
    const struct {
        const char *what;
        std::vector<Point3dC> input;
        uint32_t capacity;
    } cases[] = {
        {"fits the root", randomPoints(700, 4), 1024},
        {"a cloud built on several threads", randomPoints(260000, 3), 512},
        {"a flat cloud", flat, 256},
        {"one point many times", std::vector<Point3dC>(30000, Point3dC{1.f, 2.f, 3.f, 7u}), 256},
    };
    for (const auto &c : cases) {
        for (Way way : {Way::InPlace, Way::FromVector, Way::FromSource}) {
            SCOPED_TRACE(testing::Message() << c.what << ", way " << int(way));
            LodOptions one, many;
            one.nodeCapacity = many.nodeCapacity = c.capacity;
            one.threads = 1;
            many.threads = 4;
            auto a = buildBy(way, c.input, one);
            auto b = buildBy(way, c.input, many);
            // Checking one cloud is enough, because the next call requires the other to have the
            // same nodes, points and indices.
            checkTree(*a, c.input.size());
            expectSameCloud(*a, *b);
            for (uint64_t i = 0; i < a->size(); ++i) {
                const Point3dC &p = a->points()[i];
                const Point3dC &q = c.input[size_t(inputIndex(way, *a, i))];
                ASSERT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.rgba == q.rgba) << "point " << i;
            }
        }
    }
}

// A source must give the same points whenever a range is read: one that does
// not is refused with an error, never written outside the cloud.
TEST(PointCloud, ASourceThatChangesOrOverflowsIsRefused)
{
    const std::vector<Point3dC> input = randomPoints(50000, 9);
    // The number of reads in one pass, at 8192 positions a read: 50000 positions take 7, the last
    // one partly filled.
    const uint64_t ranges = (input.size() + 8191) / 8192;
    const struct {
        const char *what;
        int pass;      // the pass (1 to 3) from which the source misbehaves
        bool overflow; // more points than positions
        bool fewer;    // half the points
        bool moved;    // the same count, other places
    } cases[] = {
        {"more points than positions", 1, true, false, false},
        {"fewer points when counted again", 2, false, true, false},
        {"fewer points when placed", 3, false, true, false},
        {"other places when placed", 3, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that each case counts its passes from the start.
        std::atomic<uint64_t> reads{0};
        PointSource source;
        source.size = input.size();
        source.read = [&](uint64_t first, uint32_t count, Point3dC *out, uint32_t *index) {
            // Reads 0 to 6 are pass 1, 7 to 13 pass 2 and 14 to 20 pass 3. Once the chosen pass is
            // reached, the source stays bad. This count depends on the 8192 above matching the
            // range size of the build.
            const bool bad = int(reads++ / ranges) + 1 >= c.pass;
            for (uint32_t i = 0; i < count; ++i) {
                out[i] = input[size_t(first + i)];
                if (bad && c.moved)
                    out[i].x = -out[i].x;
                if (index)
                    index[i] = uint32_t(first + i);
            }
            // Only the returned number is false: even in the overflow case no more than count
            // points are written to out. The moved case returns the true count, so comparing
            // totals cannot expose it.
            return !bad ? count : c.overflow ? count + 1 : c.fewer ? count / 2 : count;
        };
        LodOptions opt;
        opt.threads = 1; // the passes follow each other: the read count tells them apart
        EXPECT_ANY_THROW(PointCloud::buildFrom(source, opt));
    }
    PointSource none;
    none.size = 5;
    EXPECT_THROW(PointCloud::buildFrom(none), std::invalid_argument) << "positions without a reader";
    // A source with no positions is valid without a reader and gives an empty cloud.
    EXPECT_EQ(PointCloud::buildFrom(PointSource{})->size(), 0u);
}

TEST(PointCloud, CoincidentPointsStillSplitIntoSmallNodes)
{
    std::vector<Point3dC> same(50000, Point3dC{1.f, 2.f, 3.f, 7u});
    LodOptions opt;
    opt.nodeCapacity = 256;
    // No split by position can separate these points, yet checkTree still demands at most 256 in
    // each node, which takes at least 196 nodes.
    auto cloud = PointCloud::build(std::move(same), opt);
    checkTree(*cloud, 50000);
}

TEST(PointCloud, RootSampleSpreadsOverTheWholeCloud)
{
    // Two clusters, 95 % and 5 % of the points: the coarsest level shows both.
    std::vector<Point3dC> pts;
    for (int i = 0; i < 95000; ++i)
        pts.push_back({float(i % 300) * 0.01f, float(i / 300) * 0.01f, 0.f, 1u});
    for (int i = 0; i < 5000; ++i)
        pts.push_back({100.f + float(i % 70) * 0.01f, float(i / 70) * 0.01f, 0.f, 2u});
    LodOptions opt;
    opt.nodeCapacity = 1000;
    auto cloud = PointCloud::build(std::move(pts), opt);
    const LodNode &root = cloud->nodes()[0];
    int small = 0;
    for (uint64_t i = root.first; i < root.first + root.count; ++i)
        small += cloud->points()[i].rgba == 2u;
    // A root of 1000 points drawn evenly holds about 50 from the 5 % cluster. Taking the first
    // points of the input would give none, hence a lower limit as well as an upper one.
    EXPECT_GT(small, 20);
    EXPECT_LT(small, 100);
}

TEST(PointCloud, EmptyInputGivesAnEmptyTree)
{
    auto cloud = PointCloud::build({});
    EXPECT_EQ(cloud->size(), 0u);
    // Without points there is no box, so bounds must be tested with isValid before use.
    EXPECT_FALSE(cloud->bounds().isValid());
}

TEST(XyzFile, ReadsPointsRelativeToAnOffsetAndRejectsBadLines)
{
    QTemporaryDir dir;
    // The file is closed when f goes out of scope at the return, so its text is on disk before the
    // reader opens the returned path.
    auto write = [&](const char *name, const QByteArray &text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    XyzData d;
    QString err;
    ASSERT_TRUE(readXyzFile(write("a.xyz", "# survey\n5000000.25 300000.5 120.0 255 0 10\n\n5000001.25,300002.5,121\n"),
                            d, &err))
        << err.toStdString();
    ASSERT_EQ(d.points.size(), 2u);
    // The offset is the first point rounded to whole units. Near 5000000 a float moves in steps of
    // 0.5, so the 0.25 would be lost without it. The second y becomes 300002.5 - 300001 = 1.5.
    EXPECT_EQ(d.offset, Vec3d(5000000, 300001, 120)); // rounding half away: 300000.5 -> 300001
    EXPECT_FLOAT_EQ(d.points[0].x, 0.25f);
    EXPECT_FLOAT_EQ(d.points[1].y, 1.5f);
    EXPECT_EQ(d.points[0].rgba, packRgba(255, 0, 10));
    // A line without colour values gives a white point.
    EXPECT_EQ(d.points[1].rgba, packRgba(255, 255, 255));

    struct Bad {
        const char *text;
        const char *needle;
    } bad[] = {
        {"1 2 3\n1 2\n", ":2:"},
        {"1 2 x\n", "bad coordinate"},
        {"1 2 3 300 0 0\n", "0 to 255"},
        {"1 2 nan\n", "bad coordinate"},
        // stored as floats around the first point: no float holds this one
        {"1 2 3\n-1e300 0 0\n", ":2: the point lies too far from the first one"},
    };
    for (const Bad &b : bad) {
        XyzData keep;
        keep.points.push_back({9, 9, 9, 9});
        EXPECT_FALSE(readXyzFile(write("b.xyz", b.text), keep, &err)) << b.text;
        EXPECT_TRUE(err.contains(QString::fromLatin1(b.needle))) << err.toStdString();
        EXPECT_EQ(keep.points.size(), 1u) << "a failed read leaves the target alone";
    }
    // A line past the one-megabyte bound is refused with its number; the bound
    // is per line, not per file.
    const QByteArray longLine = "1 2 3\n" + QByteArray((1 << 20) + 8, ' ') + "4 5 6\n";
    EXPECT_FALSE(readXyzFile(write("long.xyz", longLine), d, &err));
    EXPECT_TRUE(err.contains(QStringLiteral(":2: line too long"))) << err.toStdString();
    QByteArray many;
    for (int i = 0; i < 20000; ++i)
        many += QByteArray::number(i) + " 0 0\n";
    // The last line has no line break and must still count: 20000 + 1 points.
    ASSERT_TRUE(readXyzFile(write("many.xyz", many + "7 8 9"), d, &err)) << err.toStdString();
    EXPECT_EQ(d.points.size(), 20001u);
    EXPECT_FALSE(readXyzFile(dir.filePath(QStringLiteral("missing.xyz")), d, &err));
}
