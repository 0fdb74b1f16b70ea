#include <zy3d/PointCloud.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <random>

using namespace Zy3dv4m8p0i23502t0;

namespace {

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
    std::vector<int> seen(size_t(c.size()), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const LodNode &n = nodes[i];
        EXPECT_LE(n.count, c.nodeCapacity());
        uint64_t sum = n.count;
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
    auto cloud = PointCloud::build(std::vector<Point3dC>(input), opt);
    ASSERT_EQ(cloud->size(), input.size());
    checkTree(*cloud, input.size());
    EXPECT_GT(cloud->nodes().size(), 100u);
    for (uint64_t i = 0; i < cloud->size(); ++i) {
        const Point3dC &p = cloud->points()[i];
        const Point3dC &q = input[cloud->sourceIndex(i)];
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
    ASSERT_EQ(a->nodes().size(), b->nodes().size());
    for (size_t i = 0; i < a->nodes().size(); ++i) {
        EXPECT_EQ(a->nodes()[i].first, b->nodes()[i].first);
        EXPECT_EQ(a->nodes()[i].subtreeCount, b->nodes()[i].subtreeCount);
    }
    EXPECT_EQ(0, memcmp(a->points().data(), b->points().data(), a->size() * sizeof(Point3dC)));
}

TEST(PointCloud, CoincidentPointsStillSplitIntoSmallNodes)
{
    std::vector<Point3dC> same(50000, Point3dC{1.f, 2.f, 3.f, 7u});
    LodOptions opt;
    opt.nodeCapacity = 256;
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
    EXPECT_GT(small, 20);
    EXPECT_LT(small, 100);
}

TEST(PointCloud, EmptyInputGivesAnEmptyTree)
{
    auto cloud = PointCloud::build({});
    EXPECT_EQ(cloud->size(), 0u);
    EXPECT_FALSE(cloud->bounds().isValid());
}

TEST(XyzFile, ReadsPointsRelativeToAnOffsetAndRejectsBadLines)
{
    QTemporaryDir dir;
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
    EXPECT_EQ(d.offset, Vec3d(5000000, 300001, 120)); // rounding half away: 300000.5 -> 300001
    EXPECT_FLOAT_EQ(d.points[0].x, 0.25f);
    EXPECT_FLOAT_EQ(d.points[1].y, 1.5f);
    EXPECT_EQ(d.points[0].rgba, packRgba(255, 0, 10));
    EXPECT_EQ(d.points[1].rgba, packRgba(255, 255, 255));

    struct Bad {
        const char *text;
        const char *needle;
    } bad[] = {
        {"1 2 3\n1 2\n", ":2:"},
        {"1 2 x\n", "bad coordinate"},
        {"1 2 3 300 0 0\n", "0 to 255"},
        {"1 2 nan\n", "bad coordinate"},
    };
    for (const Bad &b : bad) {
        XyzData keep;
        keep.points.push_back({9, 9, 9, 9});
        EXPECT_FALSE(readXyzFile(write("b.xyz", b.text), keep, &err)) << b.text;
        EXPECT_TRUE(err.contains(QString::fromLatin1(b.needle))) << err.toStdString();
        EXPECT_EQ(keep.points.size(), 1u) << "a failed read leaves the target alone";
    }
    EXPECT_FALSE(readXyzFile(dir.filePath(QStringLiteral("missing.xyz")), d, &err));
}
