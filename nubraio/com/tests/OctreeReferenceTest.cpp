// The octree built by the store against a plain, slow reference that moves
// points octant by octant exactly as the build rules say (lowest octant
// first, closed boxes, collapse with replaced children moved to the end).
#include "PkxTestSupport.h"
#include "../../tests/BoxRegion.h"

#include "format/Punktspeicher.h"

#include <functional>
#include <random>
#include <sstream>

using namespace pkxtest;
using namespace HarvoIO;

namespace {

// A leaf carries ids and no kids, a node carries kids and no ids. The order within both vectors is
// part of what the test compares, so it has to follow the build rules exactly.
struct RefElement
{
    bool leaf = false;
    Range box;
    std::vector<std::unique_ptr<RefElement>> kids;
    std::vector<uint32_t> ids;
};

// Both faces count as inside, so a point on a dividing plane is inside several octants and the
// caller's order decides which one takes it. A NaN coordinate fails its comparisons and is inside
// no box.
bool inside(const Range &b, const PunktEintrag &p)
{
    return b.minimum.x <= p.x && p.x <= b.maximum.x && b.minimum.y <= p.y && p.y <= b.maximum.y &&
           b.minimum.z <= p.z && p.z <= b.maximum.z;
}

// Rebuilds a point's index from the three colour bytes the test put it in. Index 70000 is stored
// as r 112, g 17, b 1, and 112 + 17 * 256 + 65536 gives 70000 again. Indexes stay distinct below
// 2^24.
uint32_t idOf(const PunktEintrag &p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16; }

// Adds kids to node, which must not be a leaf itself. Callers pass more than cap points. The list
// is taken by value because each octant removes its points from it.
void refInsert(RefElement &node, std::vector<PunktEintrag> list, uint64_t cap)
{
    const Range &b = node.box;
    // Halving can never separate identical points, so splitting ends once no edge is longer than
    // 0.001. The leaf becomes the node's single kid with the same box, and refCollapse later puts
    // it in the node's place.
    if (b.maximum.x - b.minimum.x <= 0.001 && b.maximum.y - b.minimum.y <= 0.001 &&
        b.maximum.z - b.minimum.z <= 0.001) {
        auto leaf = std::make_unique<RefElement>();
        leaf->leaf = true;
        leaf->box = b;
        for (const auto &p : list)
            leaf->ids.push_back(idOf(p)); // all of them: none is dropped
        node.kids.push_back(std::move(leaf));
        return;
    }
    for (int o = 1; o <= 8; ++o) {
        // The octant's numbering and midpoints come from BoundingBoxNode, so the reference has no
        // box arithmetic of its own.
        const Range box = BoundingBoxNode(b).octant(o);
        std::vector<PunktEintrag> in, rest;
        // This split keeps the points' relative order, so the ids in a leaf stay in the order
        // appended.
        for (const auto &p : list)
            (inside(box, p) ? in : rest).push_back(p);
        // Later octants see just what is left over, so a point on a shared face stays with the
        // lowest octant and is not stored twice.
        list = std::move(rest);
        if (in.empty())
            continue;
        auto child = std::make_unique<RefElement>();
        child->box = box;
        // A leaf may be exactly full: with cap 300, 300 points stay together and 301 are split.
        if (in.size() > cap) {
            refInsert(*child, std::move(in), cap);
        } else {
            child->leaf = true;
            for (const auto &p : in)
                child->ids.push_back(idOf(p));
        }
        node.kids.push_back(std::move(child));
    }
}

// Takes ownership of an element and returns the one that stands in its place, which is either the
// same element or one of its descendants.
std::unique_ptr<RefElement> refCollapse(std::unique_ptr<RefElement> e)
{
    if (e->leaf)
        return e;
    // A node with one kid adds nothing, so the kid replaces it and brings its own box. The
    // recursion follows a chain of such nodes down to a leaf or to a node with several kids.
    if (e->kids.size() == 1)
        return refCollapse(std::move(e->kids.front()));
    // Kids that remain themselves keep their places, replaced ones go behind them. With kids A
    // (leaf), B (node holding just leaf b) and C (leaf), the result is A, C, b.
    std::vector<std::unique_ptr<RefElement>> kept, moved;
    for (auto &k : e->kids) {
        if (k->leaf) {
            kept.push_back(std::move(k));
            continue;
        }
        // The address is noted before k is moved from and becomes null. It is compared afterwards
        // to see whether the kid was replaced, and is not dereferenced.
        RefElement *before = k.get();
        auto after = refCollapse(std::move(k));
        (after.get() == before ? kept : moved).push_back(std::move(after));
    }
    e->kids = std::move(kept);
    for (auto &m : moved)
        e->kids.push_back(std::move(m));
    return e;
}

void describe(std::ostream &o, const Range &b)
{
    // Seventeen significant digits tell any two different doubles apart, so boxes that differ in
    // the last bit give different text.
    o.precision(17);
    o << '[' << b.minimum.x << ' ' << b.minimum.y << ' ' << b.minimum.z << ' ' << b.maximum.x << ' ' << b.maximum.y
      << ' ' << b.maximum.z << ']';
}

// Must write the same format as the overload for the store's tree below, since the test compares
// the two texts. A change to one needs the same change in the other.
void describe(std::ostream &o, const RefElement &e)
{
    o << (e.leaf ? 'Y' : 'X');
    describe(o, e.box);
    for (auto id : e.ids)
        o << ' ' << id;
    for (const auto &k : e.kids)
        describe(o, *k);
    o << (e.leaf ? 'F' : 'E');
}

void describe(std::ostream &o, const BoundingBox &e)
{
    o << (e.isLeaf() ? 'Y' : 'X');
    // The cast selects the overload that prints a box. Without it this function would call itself
    // without end.
    describe(o, static_cast<const Range &>(e));
    if (e.isLeaf()) {
        const auto &l = static_cast<const BoundingBoxPunkt &>(e);
        for (uint64_t i = 0; i < l.slotCount(); ++i)
            o << ' ' << idOf(l.slot(i));
    } else {
        for (const auto &k : static_cast<const BoundingBoxNode &>(e).children)
            describe(o, *k);
    }
    o << (e.isLeaf() ? 'F' : 'E');
}

} // namespace

TEST(PkxOctree, BuildsTheSameTreeAsTheReferenceRules)
{
    CapacityGuard guard;
    // The seed is fixed and the cases share one generator, so a new case that draws numbers
    // changes the points of the random cases after it.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-50, 50);
    std::normal_distribution<double> tight(0, 0.002);
    struct Case {
        const char *name;
        uint64_t capacity;
        std::vector<MathPunkt3d> points;
    };
    std::vector<Case> cases;
    {
        Case c{"uniform", 300, {}};
        for (int i = 0; i < 20000; ++i)
            c.points.emplace_back(u(gen), u(gen), u(gen));
        cases.push_back(std::move(c));
    }
    {
        // Dense clusters need many more levels than the first sorting round.
        Case c{"clusters", 40, {}};
        // Each cluster is around a hundredth wide in a box of about 100, so it takes some 13
        // halvings before the box is as small as the cluster.
        const MathPunkt3d centres[] = {{1, 1, 1}, {-30, 20, 5}, {49, -49, 0}};
        for (const auto &m : centres)
            for (int i = 0; i < 3000; ++i)
                c.points.emplace_back(m.x + tight(gen), m.y + tight(gen), m.z + tight(gen));
        for (int i = 0; i < 500; ++i)
            c.points.emplace_back(u(gen), u(gen), u(gen));
        // No split can part these, so they end in a leaf of the smallest box size, 17 halvings
        // down: 100 / 2^17 is about 0.0008.
        for (int i = 0; i < 200; ++i)
            c.points.emplace_back(7, 7, 7); // more duplicates than a leaf takes
        cases.push_back(std::move(c));
    }
    {
        // A grid: many points on dividing planes.
        Case c{"grid", 20, {}};
        // The box is 0 to 16 on each axis, so the cuts fall at 8, then 4 and 12, and so on, right
        // on grid coordinates.
        for (int x = 0; x <= 16; ++x)
            for (int y = 0; y <= 16; ++y)
                for (int z = 0; z <= 8; ++z)
                    c.points.emplace_back(x, y, z * 2);
        cases.push_back(std::move(c));
    }
    {
        // On, just below and just above the dividing planes of six levels along
        // each axis of an uneven box, where an estimate of a point's side is
        // most easily wrong.
        Case c{"beside planes", 6, {}};
        const double lo[3] = {-3.7, 0.1, -91.3}, hi[3] = {91.3, 10.3, 1.9};
        // These two corners make the points' range exactly lo to hi. Without them the range would
        // shrink and the midpoints computed below would miss the real dividing planes.
        c.points.emplace_back(lo[0], lo[1], lo[2]);
        c.points.emplace_back(hi[0], hi[1], hi[2]);
        std::vector<double> mids[3];
        const std::function<void(int, double, double, int)> split = [&](int a, double l, double h, int levels) {
            if (levels == 0)
                return;
            // The form of the expression matters: (l + h) / 2 may round differently, and the
            // points would then no longer lie exactly on the plane.
            const double m = (h - l) * 0.5 + l; // as a box's octants are cut
            mids[a].push_back(m);
            split(a, l, m, levels - 1);
            split(a, m, h, levels - 1);
        };
        std::uniform_real_distribution<double> unit(0, 1);
        // Six levels give 1 + 2 + 4 + 8 + 16 + 32 = 63 planes per axis. Each gets three points,
        // with the other two coordinates random inside the box.
        for (int a = 0; a < 3; ++a) {
            split(a, lo[a], hi[a], 6);
            for (const double m : mids[a])
                for (const double v : {m, std::nextafter(m, -HUGE_VAL), std::nextafter(m, HUGE_VAL)}) {
                    double q[3];
                    for (int b = 0; b < 3; ++b)
                        q[b] = b == a ? v : lo[b] + (hi[b] - lo[b]) * unit(gen);
                    c.points.emplace_back(q[0], q[1], q[2]);
                }
        }
        cases.push_back(std::move(c));
    }
    {
        // A thin line keeps splitting along its long axis.
        Case c{"line", 16, {}};
        // The box has no extent in y and z, so each cut separates points along x alone. Eight
        // halvings of 1109.63 leave about 4.3, room for at most 12 points at a spacing of 0.37.
        for (int i = 0; i < 3000; ++i)
            c.points.emplace_back(i * 0.37, 0.5, 0.25);
        cases.push_back(std::move(c));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The store takes the capacity from this static setting and the reference gets it as an
        // argument, so both must be the same number.
        BoundingBox::setLeafCapacity(c.capacity);
        std::vector<PunktEintrag> pts;
        Range range;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const auto &p = c.points[i];
            // The index travels in the colour bytes, which lets describe name each point even when
            // coordinates are equal.
            pts.push_back({p.x, p.y, p.z, 'C', uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0});
            range.extend(p);
        }
        auto ref = std::make_unique<RefElement>();
        ref->box = range;
        // refInsert only ever adds kids, so a list that fits into one leaf has to be made a leaf
        // here.
        if (pts.size() > c.capacity) {
            refInsert(*ref, pts, c.capacity);
        } else {
            ref->leaf = true;
            for (const auto &p : pts)
                ref->ids.push_back(idOf(p));
        }
        ref = refCollapse(std::move(ref));

        PunktPuffer in;
        for (const auto &p : pts)
            in.append(p);
        Punktspeicher store(Text(u"ref"));
        ASSERT_TRUE(buildStore(store, in, range));
        EXPECT_EQ(store.pointCount(), pts.size());
        std::ostringstream want, got;
        describe(want, *ref);
        describe(got, *store.root());
        // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not two huge
        // dumps.
        EXPECT_TRUE(want.str() == got.str()) << "trees differ; reference has " << want.str().size()
                                             << " characters, store " << got.str().size();
    }
}

// The build and the tree write share their work among threads; the file must
// not depend on how many there are.
TEST(PkxOctree, AnyNumberOfThreadsWritesTheSameBytes)
{
    CapacityGuard guard;
    ThreadsGuard threadsGuard;
    BoundingBox::setLeafCapacity(60);
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-50, 50);
    std::normal_distribution<double> tight(0, 0.003);
    std::vector<PunktEintrag> pts;
    Range range;
    auto add = [&](double x, double y, double z) {
        const size_t i = pts.size();
        // The kinds alternate because their records differ in length, which makes the position of
        // a leaf in the file depend on the kinds before it.
        PunktEintrag e{x, y, z, "NGC"[i % 3], uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0};
        if (e.code == 'N')
            e.r = e.g = e.b = 0;
        else if (e.code == 'G')
            e.g = e.b = 0;
        pts.push_back(e);
        range.extend(MathPunkt3d(x, y, z));
    };
    for (int i = 0; i < 150000; ++i)
        add(u(gen), u(gen), u(gen) * 0.1);
    for (int i = 0; i < 60000; ++i)
        add(12 + tight(gen), -3 + tight(gen), 1 + tight(gen)); // deep runs
    for (int i = 0; i < 3000; ++i)
        add(-20, 20, 0); // one tiny box beyond the capacity
    // The ends, -50 and 50, fix the x range, so the cuts fall at 0, then -25 and 25, then -37.5,
    // -12.5, 12.5 and 37.5, where the other seven points lie.
    for (int i = 0; i <= 8; ++i)
        add(i * 12.5 - 50, 0, 0); // on dividing planes

    auto bytes = [&](unsigned threads) {
        setWorkerThreads(threads);
        PunktPuffer in;
        for (const auto &p : pts)
            in.append(p);
        Punktspeicher store(Text(u"threads"));
        EXPECT_TRUE(buildStore(store, in, range));
        EXPECT_EQ(store.pointCount(), pts.size());
        std::ostringstream os;
        DateiBinaerOut out(os);
        EXPECT_TRUE(store.write(out));
        return os.str();
    };
    const std::string one = bytes(1);
    // A point record takes at least 26 bytes: kind, three doubles and a count byte. This keeps the
    // comparison below from passing on equal but incomplete output.
    EXPECT_GT(one.size(), pts.size() * 26);
    for (unsigned threads : {2u, 3u, 8u})
        EXPECT_TRUE(bytes(threads) == one) << threads << " threads";
}

// The writer refuses points that are not finite, but the store's build
// takes any point array: such a point must neither stop the build nor be lost.
TEST(PkxOctree, APointThatIsNotFiniteEndsUpInALeaf)
{
    CapacityGuard guard;
    BoundingBox::setLeafCapacity(100);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-50, 50);
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        PunktPuffer in;
        Range range;
        for (int i = 0; i < 300000; ++i) {
            PunktEintrag p{u(gen), u(gen), u(gen), 'N', 0, 0, 0, 0};
            // The range is extended before a coordinate is spoilt, so it stays finite.
            range.extend(MathPunkt3d(p.x, p.y, p.z));
            if (i == 10)
                p.x = bad;
            if (i == 20)
                p.y = bad;
            if (i == 30)
                p.z = bad;
            in.append(p);
        }
        Punktspeicher store(Text(u"odd"));
        ASSERT_TRUE(buildStore(store, in, range));
        EXPECT_EQ(store.pointCount(), 300000u);
    }
}

// The precision written to the info text is the largest change of a coordinate
// stored as float32 relative to the range's centre, measured on every point
// (one thread and several).
TEST(PkxOctree, PrecisionIsTheLargestFloatError)
{
    ThreadsGuard threadsGuard;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::vector<PunktEintrag> pts;
    Range range;
    for (int i = 0; i < 100000; ++i) {
        // The offset of 1e6 in z disappears when the centre is subtracted. An error computed from
        // absolute coordinates would come out far larger.
        const PunktEintrag e{u(gen), u(gen) * 1e-3, u(gen) + 1e6, 'N', 0, 0, 0, 0};
        pts.push_back(e);
        range.extend(MathPunkt3d(e.x, e.y, e.z));
    }
    const MathPunkt3d c = range.centre();
    double want = 0;
    for (const auto &p : pts) {
        for (const auto &[v, o] : {std::pair{p.x, c.x}, std::pair{p.y, c.y}, std::pair{p.z, c.z}}) {
            volatile float f = float(v - o); // volatile: the rounding must happen here
            // The result is compared for exact equality, so the order of operations counts: the
            // centre is added back in double before the difference is taken.
            want = std::max(want, std::fabs(v - (double(f) + o)));
        }
    }
    ASSERT_GT(want, 0);
    for (unsigned threads : {1u, 4u}) {
        setWorkerThreads(threads);
        PunktPuffer in;
        for (const auto &p : pts)
            in.append(p);
        Punktspeicher store(Text(u"precision"));
        ASSERT_TRUE(buildStore(store, in, range));
        EXPECT_EQ(store.precision(), want) << threads << " threads";
    }
}

namespace {

// Walks the element records of a written version 3 file on its own, as another
// program's reader would, checking that every box holds what it claims.
struct FileBoxes
{
    // A reference, so the string must outlive the walker.
    const std::string &bytes;
    size_t at = 0;
    // Misplaced boxes and points are collected here and the walk goes on, while a broken layout
    // throws because nothing after it could be read.
    std::vector<std::string> faults;
    uint64_t points = 0;

    template <class T> T take()
    {
        T v{};
        if (at + sizeof v > bytes.size())
            throw std::runtime_error("truncated");
        // Copied byte by byte because values in the file are not aligned.
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    Range box()
    {
        double d[6];
        for (double &v : d)
            v = take<double>();
        return Range(MathPunkt3d(d[0], d[1], d[2]), MathPunkt3d(d[3], d[4], d[5]));
    }
    static bool holds(const Range &outer, const Range &inner)
    {
        return outer.minimum.x <= inner.minimum.x && inner.maximum.x <= outer.maximum.x &&
               outer.minimum.y <= inner.minimum.y && inner.maximum.y <= outer.maximum.y &&
               outer.minimum.z <= inner.minimum.z && inner.maximum.z <= outer.maximum.z;
    }
    void element(const Range &parent, int depth)
    {
        const char kind = take<char>();
        const Range b = box();
        if (!holds(parent, b))
            faults.push_back("a box at depth " + std::to_string(depth) + " reaches outside its parent's");
        if (kind == 'X') {
            // Looks at the next byte without consuming it, since it may be the kind byte of a
            // child that element reads itself. Past the end, at() throws.
            while (bytes.at(at) != 'E')
                element(b, depth + 1);
            ++at;
            return;
        }
        if (kind != 'Y')
            throw std::runtime_error("not an element");
        for (char k; (k = take<char>()) != 'F';) {
            const double x = take<double>(), y = take<double>(), z = take<double>();
            const uint8_t count = take<uint8_t>();
            // The kind fixes the number of colour bytes for C, G and N; for other kinds the count
            // byte gives it. A C record is 1 + 24 + 1 + 3 = 29 bytes.
            at += k == 'C' ? 3 : k == 'G' ? 1 : k == 'N' ? 0 : count;
            ++points;
            if (!inside(b, PunktEintrag{x, y, z, k, 0, 0, 0, 0}))
                faults.push_back("a point lies outside its leaf's box at depth " + std::to_string(depth));
        }
    }
    void walk(const Range &storeRange)
    {
        at = 4 + 5;
        const int32_t info = take<int32_t>();
        at += size_t(info);
        const Range stored = box();
        // Each box holding the other means they are equal.
        if (!holds(stored, storeRange) || !holds(storeRange, stored))
            faults.push_back("the store range is not the points' box");
        at += 8; // leaf capacity and point count
        // The root may have been collapsed to a smaller box, so it need only lie within the stored
        // range.
        element(stored, 0);
    }
};

struct Collect : PunktFunktion
{
    std::vector<MathPunkt3d> got;
    void apply(Punkt *p) override { got.push_back(p->position()); }
};

} // namespace

// The boxes stored in the file, read back: each leaf's box holds its points,
// each child's box lies in its parent's, and a region read of the file finds
// every point of the region (a read skips the boxes the region misses).
TEST(PkxOctree, WrittenBoxesHoldTheirPointsAndRegionReadsFindThem)
{
    CapacityGuard guard;
    ThreadsGuard threadsGuard;
    BoundingBox::setLeafCapacity(50);
    std::mt19937_64 gen(19);
    std::uniform_real_distribution<double> u(-40, 60);
    std::normal_distribution<double> tight(0, 0.01);
    std::vector<PunktEintrag> pts;
    Range range;
    auto add = [&](double x, double y, double z) {
        pts.push_back({x, y, z, 'N', 0, 0, 0, 0});
        range.extend(MathPunkt3d(x, y, z));
    };
    for (int i = 0; i < 40000; ++i)
        add(u(gen), u(gen) * 0.5, u(gen) * 0.1);
    for (int i = 0; i < 5000; ++i)
        add(3 + tight(gen), 4 + tight(gen), 1 + tight(gen));
    // The ends fix the x range at -40 to 60, so -27.5 is a dividing plane of the third level, used
    // as a face of the last region below.
    for (int i = 0; i <= 8; ++i)
        add(i * 12.5 - 40, 5, 0); // on dividing planes
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        setWorkerThreads(threads);
        PunktPuffer in;
        for (const auto &p : pts)
            in.append(p);
        Punktspeicher store(Text(u"boxes"));
        ASSERT_TRUE(buildStore(store, in, range));
        std::ostringstream os;
        DateiBinaerOut out(os);
        ASSERT_TRUE(store.write(out));
        const std::string bytes = os.str();

        FileBoxes walk{bytes};
        walk.walk(range);
        EXPECT_EQ(walk.points, pts.size());
        // The message is evaluated only on failure, so front() is not called on an empty vector.
        EXPECT_TRUE(walk.faults.empty()) << walk.faults.size() << " faults, the first: " << walk.faults.front();

        std::istringstream is(bytes);
        DateiBinaerIn din(is);
        Punktspeicher back(Text(u"back"));
        ASSERT_EQ(back.read(din), 3);
        const Range regions[] = {
            Range(MathPunkt3d(-10, -5, -2), MathPunkt3d(20, 10, 3)),       // across many leaves
            Range(MathPunkt3d(2.99, 3.99, 0.99), MathPunkt3d(3.01, 4.01, 1.01)), // inside the cluster
            Range(MathPunkt3d(-40, -20, -4), MathPunkt3d(-27.5, 30, 6)),   // up to a dividing plane
        };
        for (const Range &r : regions) {
            std::vector<MathPunkt3d> want;
            // The faces are closed here, so the point (-27.5, 5, 0) on the last region's face must
            // be found too.
            for (const auto &p : pts)
                if (inside(r, p))
                    want.emplace_back(p.x, p.y, p.z);
            // A region without points would prove nothing.
            ASSERT_FALSE(want.empty());
            Collect c;
            back.visit(c, BoxRegion(r));
            auto key = [](const MathPunkt3d &a, const MathPunkt3d &b) {
                return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
            };
            // The visit delivers points in tree order and want is in append order, so both are
            // sorted. A point delivered twice still shows up as a difference.
            std::sort(want.begin(), want.end(), key);
            std::sort(c.got.begin(), c.got.end(), key);
            EXPECT_EQ(c.got.size(), want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), c.got.begin(), c.got.end(),
                                   [](const MathPunkt3d &a, const MathPunkt3d &b) {
                                       return a.x == b.x && a.y == b.y && a.z == b.z;
                                   }));
        }
    }
}
