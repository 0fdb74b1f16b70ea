// The octree's walks on a small hand-built tree: places, removal, the
// nearest point to a line (plain and within a region), rebasing, the line
// hit test of a box and the memory statistics.
#include "BoxRegion.h"
#include "format/Octree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

using namespace HarvoIO;
using HarvoBase::MathLine;

namespace {

PunktEintrag rgb(double x, double y, double z, uint8_t id)
{
    PunktEintrag e{};
    e.x = x;
    e.y = y;
    e.z = z;
    e.code = 'C';
    e.r = id;
    return e;
}

// A node over [0,4]^3 with a leaf A over [0,2]^3 (points 1, 2) and a leaf B
// over [2,4]^3 (points 3, 4, 5).
struct Tree
{
    std::vector<PunktEintrag> points{rgb(1, 1, 1, 1), rgb(1.5, 1.5, 1.5, 2), rgb(3, 3, 3, 3), rgb(3.5, 3, 3, 4),
                                     rgb(2.5, 2.5, 2.5, 5)};
    BoundingBoxNode root{Range({0, 0, 0}, {4, 4, 4})};
    BoundingBoxPunkt *a = nullptr;
    BoundingBoxPunkt *b = nullptr;
    Tree()
    {
        auto la = std::make_unique<BoundingBoxPunkt>(Range({0, 0, 0}, {2, 2, 2}), points.data(), nullptr, 2);
        auto lb = std::make_unique<BoundingBoxPunkt>(Range({2, 2, 2}, {4, 4, 4}), points.data() + 2, nullptr, 3);
        a = la.get();
        b = lb.get();
        root.children.push_back(std::move(la));
        root.children.push_back(std::move(lb));
    }
};

// Records what a walk hands over: ids of the points (their red byte).
struct Ids : PunktFunktion
{
    std::string seen;
    void apply(Punkt *p) override
    {
        uint8_t r = 0, g = 0, b = 0;
        p->getRGB(r, g, b);
        seen += char('0' + r);
    }
};

struct Places : PunktOrtFunktion
{
    const Tree *tree;
    std::string log;
    explicit Places(const Tree &t) : tree(&t) {}
    std::string name(const BoundingBox &b) const { return &b == tree->a ? "A" : &b == tree->b ? "B" : "N"; }
    void box(const BoundingBox &b, int klasse) override { log += name(b) + std::to_string(klasse) + " "; }
    void apply(Punkt *p, BoundingBoxPunkt &leaf, uint64_t slot) override
    {
        uint8_t r = 0, g = 0, bl = 0;
        p->getRGB(r, g, bl);
        log += name(leaf) + ":" + std::to_string(slot) + "=" + std::to_string(r) + " ";
    }
};

} // namespace

TEST(Octree, VisitWithPlacesTellsEachBoxItsClassAndEachPointItsSlot)
{
    struct Case {
        Range region;
        const char *log;
    } cases[] = {
        // the whole tree inside: every point, slot by slot
        {Range({-1, -1, -1}, {5, 5, 5}), "N0 A0 A:0=1 A:1=2 B0 B:0=3 B:1=4 B:2=5 "},
        // A inside, B partly: only B's points within the region
        {Range({0, 0, 0}, {3.2, 3.2, 3.2}), "N1 A0 A:0=1 A:1=2 B1 B:0=3 B:2=5 "},
        // outside: the node still passes the function to every child
        {Range({10, 10, 10}, {11, 11, 11}), "N2 A2 B2 "},
    };
    for (const Case &c : cases) {
        Tree t;
        Places f(t);
        t.root.visitPlaces(f, BoxRegion(c.region));
        EXPECT_EQ(f.log, c.log);
    }
}

TEST(Octree, RemoveAllHandsEveryPointOverAndEmptiesTheSlots)
{
    Tree t;
    const uint64_t full = t.root.memorySize();
    Ids removed;
    t.root.removeAll(removed);
    EXPECT_EQ(removed.seen, "12345");
    EXPECT_EQ(t.a->emptiedCount() + t.b->emptiedCount(), 5u);
    Ids after;
    t.root.visitAll(after);
    EXPECT_EQ(after.seen, "");
    // the records no longer count: 5 RGB records of 36 bytes and their 8-byte slots
    EXPECT_EQ(full - t.root.memorySize(), 5u * (36 + 8));

    // A second removal finds nothing; a region removal after a partial one
    // skips the emptied slots.
    Tree u;
    Ids first, second;
    u.root.remove(first, BoxRegion(Range({0, 0, 0}, {1.2, 1.2, 1.2})));
    u.root.removeAll(second);
    EXPECT_EQ(first.seen, "1");
    EXPECT_EQ(second.seen, "2345");
}

TEST(Octree, NearestToLinePlainAndWithinARegion)
{
    const MathLine alongX({0, 3, 3}, {1, 0, 0});
    struct Case {
        const char *what;
        bool useRegion;
        Range region;
        MathLine line;
        int expectId; // 0: none found
        double expectDistance;
    } cases[] = {
        // two points on the line: the tie keeps the first found
        {"plain", false, Range(), alongX, 3, 0.0},
        {"region everywhere", true, Range({-9, -9, -9}, {9, 9, 9}), alongX, 3, 0.0},
        // the region leaves out the first point on the line
        {"region from x 3.2", true, Range({3.2, 0, 0}, {9, 9, 9}), alongX, 4, 0.0},
        // a line along the edge of both leaves; the region takes only A's
        // points, and the plain walk's tie between 2 and 5 keeps 2
        {"region of A", true, Range({0, 0, 0}, {1.9, 1.9, 1.9}), MathLine({0, 2, 2}, {1, 0, 0}), 2, std::sqrt(0.5)},
        {"edge line", false, Range(), MathLine({0, 2, 2}, {1, 0, 0}), 2, std::sqrt(0.5)},
        {"region of B", true, Range({2, 2, 2}, {4, 4, 4}), MathLine({0, 2, 2}, {1, 0, 0}), 5, std::sqrt(0.5)},
        {"region outside", true, Range({20, 20, 20}, {21, 21, 21}), alongX, 0, DBL_MAX},
        // a line that misses every box finds nothing, however near it passes
        {"missing line", false, Range(), MathLine({0, 4.01, 3}, {1, 0, 0}), 0, DBL_MAX},
    };
    for (const Case &c : cases) {
        Tree t;
        const PunktEintrag *best = nullptr;
        double distance = DBL_MAX;
        if (c.useRegion)
            t.root.nearestToLine(BoxRegion(c.region), c.line, best, distance);
        else
            t.root.nearestToLine(c.line, best, distance);
        EXPECT_EQ(best ? int(best->r) : 0, c.expectId) << c.what;
        EXPECT_NEAR(distance, c.expectDistance, 1e-9) << c.what;
    }
}

TEST(Octree, RebaseMovesBoxesAndKeepsPointsAsFloatsRelativeToTheOffset)
{
    Tree t;
    t.points[0].x = 1.1; // not a float: the rebased coordinate is rounded
    const uint64_t before = t.root.memorySize();
    const MathPunkt3d offset(2, 2, 2);
    t.root.rebase(offset);
    EXPECT_EQ(t.root.minimum, MathPunkt3d(-2, -2, -2));
    EXPECT_EQ(t.root.maximum, MathPunkt3d(2, 2, 2));
    EXPECT_EQ(t.b->minimum, MathPunkt3d(0, 0, 0));
    EXPECT_EQ(t.points[0].x, double(float(1.1 - 2.0)));
    EXPECT_NE(t.points[0].x, 1.1 - 2.0);
    EXPECT_EQ(t.points[2].x, 1.0);
    EXPECT_TRUE(t.a->isFloat());
    // float RGB records count 24 bytes instead of 36
    EXPECT_EQ(before - t.root.memorySize(), 5u * (36 - 24));
    // the walks find the rebased points where they now are
    const PunktEintrag *best = nullptr;
    double d = DBL_MAX;
    t.root.nearestToLine(MathLine({0, 1, 1}, {1, 0, 0}), best, d);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->r, 3);
    EXPECT_NEAR(d, 0, 1e-9);
}

TEST(Octree, LineHitsAClosedFace)
{
    const BoundingBoxNode box(Range({0, 0, 0}, {1, 1, 1}));
    struct Case {
        MathLine line;
        bool hit;
    } cases[] = {
        {MathLine({0.5, 0.5, -5}, {0, 0, 1}), true},   // through the middle
        {MathLine({1, 1, -5}, {0, 0, 1}), true},       // along an edge: faces are closed
        {MathLine({1.001, 0.5, -5}, {0, 0, 1}), false}, // just beside
        {MathLine({-1, -1, 0.5}, {1, 1, 0}), true},    // diagonal through two edges
        {MathLine({-1, 0.5, 2}, {1, 0, 0}), false},    // parallel above
        {MathLine({-3, 0, 0}, {1, 1, 1}), false},      // slanted past the box
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(box.hitByLine(cases[i].line), cases[i].hit) << "case " << i;
}

TEST(Octree, MemorySizeCountsBoxesAndNonEmptySlots)
{
    std::vector<PunktEintrag> pts(4, rgb(0.5, 0.5, 0.5, 1));
    pts[1].code = 'G';
    pts[2].code = 'N';
    pts[3].code = 'E'; // an attribute record
    BoundingBoxPunkt leaf(Range({0, 0, 0}, {1, 1, 1}), pts.data(), nullptr, 4);
    EXPECT_EQ(leaf.memorySize(), 32u + 112 + (36 + 8) + (36 + 8) + (32 + 8) + (76 + 8));
    pts[3].code = 0; // an emptied slot does not count
    EXPECT_EQ(leaf.memorySize(), 32u + 112 + (36 + 8) + (36 + 8) + (32 + 8));

    Tree t;
    const uint64_t leafA = 32 + 112 + 2 * (36 + 8), leafB = 32 + 112 + 3 * (36 + 8);
    EXPECT_EQ(t.root.memorySize(), 24u + 104 + (leafA + 16) + (leafB + 16));
}
