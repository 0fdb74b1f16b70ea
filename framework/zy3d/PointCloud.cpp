/*
 * Turns a set of coloured points into a level-of-detail tree held in one reordered point array,
 * and reads such points from text. Each node owns a run at the front of its range, a random sample
 * when the range is over capacity, and its children share the rest by octant. buildFrom reads a
 * source in three passes and writes points straight to their places, while buildInPlace reorders
 * an array it is given. Both leave the subtrees below the root to LodBuilder, which works on them
 * side by side. Chunk sizes and random seeds do not depend on the thread count, so neither does
 * the tree.
 */
#include "PointCloud.h"
#include "ParallelTasks.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <unordered_set>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Nodes at this depth or deeper are split by count instead of by octant, so the recursion ends
// even where many points share one tiny cube.
constexpr int kMaxSpatialDepth = 21; // below this, float cubes stop shrinking usefully

// A small generator with the SplitMix64 steps. The same seed gives the same numbers on any
// platform, which the standard library's distributions do not promise, so a rebuild from the same
// input gives the same tree.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next()
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // An empty range gives 0 instead of a division by zero.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
};

// Octants are numbered by bits: 1 for the upper x half, 2 for y, 4 for z. childOf and child must
// agree on this, since points are sorted by the one and child cubes made by the other. For centre
// (0, 0, 0) and h = 2, the point (1, -1, 0) lies in octant 5, whose cube has centre (1, -1, 1) and
// h = 1. A point on a dividing plane goes to the upper half.
struct Cube {
    float c[3];
    float h; // half size
    int childOf(const Point3dC &p) const
    {
        return (p.x >= c[0] ? 1 : 0) | (p.y >= c[1] ? 2 : 0) | (p.z >= c[2] ? 4 : 0);
    }
    Cube child(int i) const
    {
        float q = h * 0.5f;
        return {{c[0] + ((i & 1) ? q : -q), c[1] + ((i & 2) ? q : -q), c[2] + ((i & 4) ? q : -q)}, q};
    }
};

} // namespace

// Arranges points within ranges [b, e) of arrays it does not own. Apart from these three values it
// holds no state, so threads may share one builder as long as their ranges do not overlap. The
// arrays must not be resized while it is in use.
struct LodBuilder {
    Point3dC *pts;
    uint32_t *idx; // may be null
    uint32_t cap;

    // Points and source indexes move together; a step that moved one alone would tie points to the
    // wrong source.
    void swapPts(uint64_t a, uint64_t b)
    {
        std::swap(pts[a], pts[b]);
        if (idx)
            std::swap(idx[a], idx[b]);
    }

    // Puts a uniform random sample of `k` points of [b, e) at its front.
    void sampleFront(uint64_t b, uint64_t e, uint64_t k, Rng &rng)
    {
        // The first k steps of a Fisher-Yates shuffle: step i picks among the n - i points not yet
        // placed. Needs k <= n, and costs k swaps however large the range is.
        uint64_t n = e - b;
        for (uint64_t i = 0; i < k; ++i)
            swapPts(b + i, b + i + rng.below(n - i));
    }

    // Puts a node's own points in Z order within its cube: the sample stays
    // the same, but one draw then walks the screen in small steps (caches of
    // the rasteriser) instead of jumping across the node.
    void zOrder(uint64_t b, uint64_t e, const Cube &cube)
    {
        const uint64_t n = e - b;
        if (n < 2)
            return;
        // Moves bit i of a 10-bit number to bit 3 * i, leaving two free bits between for the other
        // axes: 5 (binary 101) becomes 65 (bits 0 and 6). Three such values interleave into a
        // 30-bit key.
        auto spread = [](uint32_t v) {
            v &= 0x3FF;
            v = (v | (v << 16)) & 0x030000FF;
            v = (v | (v << 8)) & 0x0300F00F;
            v = (v | (v << 4)) & 0x030C30C3;
            v = (v | (v << 2)) & 0x09249249;
            return v;
        };
        const float lo[3] = {cube.c[0] - cube.h, cube.c[1] - cube.h, cube.c[2] - cube.h};
        // Maps the cube's width to 0 .. 1023. With centre 0 and h = 1 the scale is 511.5, so
        // coordinate 0 falls in cell 511. A cube of no size gets scale 0, which makes the keys
        // equal and leaves the points in their order.
        const float scale = cube.h > 0 ? 1023.f / (2 * cube.h) : 0.f;
        auto q = [&](float v, int a) { return uint32_t(std::clamp((v - lo[a]) * scale, 0.f, 1023.f)); };
        // The second part is the point's position before sorting. It tells where to fetch the
        // point from and also breaks ties between equal keys, so the order is fully determined.
        std::vector<std::pair<uint32_t, uint32_t>> keys(n);
        for (uint64_t i = 0; i < n; ++i) {
            const Point3dC &p = pts[b + i];
            keys[i] = {spread(q(p.x, 0)) | (spread(q(p.y, 1)) << 1) | (spread(q(p.z, 2)) << 2), uint32_t(i)};
        }
        std::sort(keys.begin(), keys.end());
        std::vector<Point3dC> tmp(n);
        for (uint64_t i = 0; i < n; ++i)
            tmp[i] = pts[b + keys[i].second];
        std::copy(tmp.begin(), tmp.end(), pts + b);
        if (idx) {
            std::vector<uint32_t> ti(n);
            for (uint64_t i = 0; i < n; ++i)
                ti[i] = idx[b + keys[i].second];
            std::copy(ti.begin(), ti.end(), idx + b);
        }
    }

    // In-place eight-way bucket sort of [b, e) by octant (American flag sort).
    void partition(uint64_t b, uint64_t e, const Cube &cube, uint64_t start[9])
    {
        // The first scan counts the points of each octant, which fixes where each one starts: with
        // b = 10 and counts 3, 0, 2 the starts are 10, 13, 13, 15. An empty octant has start[i] ==
        // start[i + 1].
        uint64_t counts[8] = {};
        for (uint64_t i = b; i < e; ++i)
            ++counts[cube.childOf(pts[i])];
        start[0] = b;
        for (int i = 0; i < 8; ++i)
            start[i + 1] = start[i] + counts[i];
        uint64_t next[8];
        for (int i = 0; i < 8; ++i)
            next[i] = start[i];
        // next[i] is the first place of octant i not yet known to hold one of its points. A swap
        // sends the point at hand to its final place and brings another one here, which is looked
        // at in turn, so next[bucket] moves on only when the point fits. There are at most as many
        // swaps as points.
        for (int bucket = 0; bucket < 8; ++bucket) {
            while (next[bucket] < start[bucket + 1]) {
                int c = cube.childOf(pts[next[bucket]]);
                if (c == bucket)
                    ++next[bucket];
                else
                    swapPts(next[bucket], next[c]++);
            }
        }
    }

    // The non-empty octants of ranges `s` (octant i is [s[i], s[i + 1])) as
    // child ranges and cubes; answers how many.
    static int octantRanges(const uint64_t s[9], const Cube &cube, uint64_t start[9], Cube cubes[8])
    {
        int parts = 0;
        for (int i = 0; i < 8; ++i) {
            if (s[i + 1] > s[i]) {
                // Skipping empty octants leaves no gap: they have no width, so the end of one kept
                // range is the start of the next one.
                start[parts] = s[i];
                start[parts + 1] = s[i + 1];
                cubes[parts] = cube.child(i);
                ++parts;
            }
        }
        return parts;
    }

    // Splits [b, e) into up to eight runs of equal count (points that space no
    // longer separates, such as many copies of one point).
    static void splitByCount(uint64_t b, uint64_t e, uint64_t start[9], int &parts)
    {
        // The range must not be empty, as parts is a divisor below. Multiplying before dividing
        // spreads the remainder: 20 points from b = 16 give starts 16, 18, 21, 23, 26, 28, 31, 33
        // and end 36, runs of 2 and 3.
        uint64_t n = e - b;
        parts = int(std::min<uint64_t>(8, n));
        for (int i = 0; i <= parts; ++i)
            start[i] = b + n * uint64_t(i) / uint64_t(parts);
    }

    // Box of the node's own points and its children's boxes, so the children must be finished
    // first. firstChild is looked up in `nodes`, which therefore has to be the list the node's
    // indexes refer to. This avoids reading the points of the whole subtree again at each level.
    void tightBox(LodNode &node, const std::vector<LodNode> &nodes)
    {
        float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (uint64_t i = node.first; i < node.first + node.count; ++i) {
            const Point3dC &p = pts[i];
            mn[0] = std::min(mn[0], p.x); mx[0] = std::max(mx[0], p.x);
            mn[1] = std::min(mn[1], p.y); mx[1] = std::max(mx[1], p.y);
            mn[2] = std::min(mn[2], p.z); mx[2] = std::max(mx[2], p.z);
        }
        for (int c = 0; c < node.childCount; ++c) {
            const LodNode &ch = nodes[size_t(node.firstChild + c)];
            for (int a = 0; a < 3; ++a) {
                mn[a] = std::min(mn[a], ch.bmin[a]);
                mx[a] = std::max(mx[a], ch.bmax[a]);
            }
        }
        for (int a = 0; a < 3; ++a) {
            node.bmin[a] = mn[a];
            node.bmax[a] = mx[a];
        }
    }

    // Splits a node: its sample goes to the front, the rest into children
    // ranges. Returns the child ranges and cubes.
    int split(LodNode &node, uint64_t b, uint64_t e, const Cube &cube, Rng &rng, uint64_t start[9],
              Cube cubes[8])
    {
        // The node's depth must be set before the call. A range that fits makes a leaf: 0 is
        // returned, and `start` and `cubes` stay unwritten. Otherwise, with 1000 points and a
        // capacity of 100, the node keeps 100 and the other 900 are divided among the children.
        uint64_t n = e - b;
        node.first = b;
        node.subtreeCount = n;
        if (n <= cap) {
            node.count = uint32_t(n);
            zOrder(b, e, cube);
            return 0;
        }
        sampleFront(b, e, cap, rng);
        node.count = cap;
        zOrder(b, b + cap, cube);
        int parts = 0;
        uint64_t s[9];
        // Once the depth limit is reached or the cube has no size, octants would no longer part
        // the points. The runs made by count keep the parent's cube, as it still encloses them.
        if (node.depth < kMaxSpatialDepth && cube.h > 0) {
            partition(b + cap, e, cube, s);
            parts = octantRanges(s, cube, start, cubes);
        } else {
            splitByCount(b + cap, e, start, parts);
            for (int i = 0; i < parts; ++i)
                cubes[i] = cube;
        }
        return parts;
    }

    // Builds the subtree of nodes[at] (already allocated) depth first.
    void buildInto(std::vector<LodNode> &nodes, size_t at, uint64_t b, uint64_t e, const Cube &cube, Rng &rng)
    {
        uint64_t start[9];
        Cube cubes[8];
        int parts = split(nodes[at], b, e, cube, rng, start, cubes);
        if (parts > 0) {
            // The children are appended together before any of them is built, because a node
            // stores just the first child and a count. Building one first would put its
            // descendants between the siblings.
            size_t firstChild = nodes.size();
            nodes[at].firstChild = int32_t(firstChild);
            nodes[at].childCount = uint8_t(parts);
            uint8_t depth = uint8_t(nodes[at].depth + 1);
            for (int i = 0; i < parts; ++i) {
                LodNode ch;
                ch.depth = depth;
                nodes.push_back(ch);
            }
            // The recursion appends to `nodes` and may move the list, so nodes are reached by
            // index here and no reference is kept across these calls.
            for (int i = 0; i < parts; ++i)
                buildInto(nodes, firstChild + size_t(i), start[i], start[i + 1], cubes[i], rng);
        }
        tightBox(nodes[at], nodes);
    }

    // Builds the subtrees of the root's children (already split into the
    // ranges `start` with their cubes), side by side, each into its own list,
    // then joins them so that siblings stay contiguous.
    void buildRootChildren(std::vector<LodNode> &nodes, int parts, const uint64_t start[9], const Cube cubes[8],
                           unsigned threads)
    {
        // `nodes` must hold the root alone at this point, since its children are given the places
        // 1 .. parts. With no parts the root is a leaf and stays as it is.
        if (parts <= 0)
            return;
        nodes[0].firstChild = 1;
        nodes[0].childCount = uint8_t(parts);
        std::vector<std::vector<LodNode>> sub(static_cast<size_t>(parts));
        const uint64_t n = nodes[0].subtreeCount;
        // Each task works on its own point range and its own list, so no lock is needed. Small
        // clouds stay on the calling thread.
        runTasks(parts, n < 200000 ? 1 : threads, [&](int i, unsigned) {
            // A generator per child, seeded by the child's number (the root uses seed 1), keeps
            // the samples independent of which thread runs first.
            Rng r(uint64_t(i) + 2);
            sub[size_t(i)].push_back(LodNode{});
            sub[size_t(i)][0].depth = 1;
            buildInto(sub[size_t(i)], 0, start[i], start[i + 1], cubes[i], r);
        });
        // The subtree roots go in first, as one contiguous run. The rest of each subtree follows,
        // list by list.
        for (int i = 0; i < parts; ++i)
            nodes.push_back(sub[size_t(i)][0]);
        for (int i = 0; i < parts; ++i) {
            std::vector<LodNode> &s = sub[size_t(i)];
            // Entry 0 of a list already sits at 1 + i, so the others shift by one less than the
            // current size. With two lists of 4 and 3 nodes, the roots take 1 and 2; the first
            // list has base 2 and puts its nodes 1 .. 3 at 3 .. 5; the second has base 5 and fills
            // 6 and 7.
            const int32_t base = int32_t(nodes.size()) - 1; // local k>0 -> base + k
            auto remap = [&](int32_t local) { return local == 0 ? int32_t(1 + i) : base + local; };
            // This reference is good only until the pushes below, which may move the list. A
            // negative firstChild stands for no children and is left alone.
            LodNode &childRoot = nodes[size_t(1 + i)];
            if (childRoot.firstChild >= 0)
                childRoot.firstChild = remap(childRoot.firstChild);
            for (size_t k = 1; k < s.size(); ++k) {
                LodNode nd = s[k];
                if (nd.firstChild >= 0)
                    nd.firstChild = remap(nd.firstChild);
                nodes.push_back(nd);
            }
        }
    }

    // One past the largest source index, read once here so that whoever
    // keeps one bit per source index need not read them all again.
    static void setSourceSize(PointCloud &cloud, unsigned threads)
    {
        const uint64_t n = cloud.m_points.size();
        // Without stored indexes, the size is taken to be the number of points.
        if (cloud.m_sourceIndex.empty()) {
            cloud.m_sourceSize = n;
            return;
        }
        constexpr uint64_t kPart = uint64_t(1) << 22;
        const int64_t parts = int64_t((n + kPart - 1) / kPart);
        std::vector<uint32_t> largest(size_t(std::max<int64_t>(parts, 1)), 0);
        const uint32_t *idx = cloud.m_sourceIndex.data();
        // Each task writes the maximum of its part into a slot of its own; the slots are compared
        // once all tasks are done.
        runTasks(parts, threads, [&](int64_t part, unsigned) {
            const uint64_t last = std::min(n, uint64_t(part + 1) * kPart);
            uint32_t m = 0;
            for (uint64_t i = uint64_t(part) * kPart; i < last; ++i)
                m = std::max(m, idx[i]);
            largest[size_t(part)] = m;
        });
        // The 1 is added in 64 bits: a largest index of 0xFFFFFFFF gives 2^32 instead of wrapping
        // to 0.
        cloud.m_sourceSize = n ? uint64_t(*std::max_element(largest.begin(), largest.end())) + 1 : 0;
    }
};

namespace {

// The root of a cloud without points: an empty box.
LodNode emptyRoot()
{
    // The box is inside out, the neutral start for taking minima and maxima; bounds() checks for
    // an empty cloud before reading it.
    LodNode root;
    for (int a = 0; a < 3; ++a) {
        root.bmin[a] = INFINITY;
        root.bmax[a] = -INFINITY;
    }
    return root;
}

// Unique over the process's life, whichever way a cloud was built.
uint64_t newCloudId()
{
    static std::atomic<uint64_t> next{1};
    return next++;
}

// A thread count of 0 in the options means choose here: one per core, but at most 4.
unsigned buildThreads(const LodOptions &options)
{
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return options.threads ? options.threads : std::min(4u, hw);
}

// The cube's side is the longest side of the box plus a small margin, so that rounding leaves
// points on the faces inside. A box of 10 x 4 x 2 gives h = 5.0005. When all points coincide h is
// 0, which callers take to mean that octants cannot separate them.
Cube boundingCube(const float mn[3], const float mx[3])
{
    return {{(mn[0] + mx[0]) * 0.5f, (mn[1] + mx[1]) * 0.5f, (mn[2] + mx[2]) * 0.5f},
            std::max({mx[0] - mn[0], mx[1] - mn[1], mx[2] - mn[2]}) * 0.5f * 1.0001f};
}

void growBox(float mn[3], float mx[3], const Point3dC &p)
{
    mn[0] = std::min(mn[0], p.x); mx[0] = std::max(mx[0], p.x);
    mn[1] = std::min(mn[1], p.y); mx[1] = std::max(mx[1], p.y);
    mn[2] = std::min(mn[2], p.z); mx[2] = std::max(mx[2], p.z);
}

// A uniform random choice of k of the ordinals 0..n-1 (k <= n), ascending
// (Floyd's algorithm: k draws whatever n is).
std::vector<uint64_t> sampleOrdinals(uint64_t n, uint64_t k, Rng &rng)
{
    std::unordered_set<uint64_t> chosen;
    chosen.reserve(size_t(k) * 2);
    // Step j picks from 0 .. j and takes j itself if the pick is already chosen; j cannot be in
    // the set yet, as earlier picks were smaller. For n = 5, k = 2, picks of 2 and 2 give {2, 4}.
    for (uint64_t j = n - k; j < n; ++j) {
        const uint64_t t = rng.below(j + 1);
        chosen.insert(chosen.count(t) ? j : t);
    }
    // Sorting removes the set's unspecified order and lets the passes walk the sample alongside
    // the points.
    std::vector<uint64_t> sorted(chosen.begin(), chosen.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

// The source is read from several threads at once, so its reader must allow concurrent calls. It
// may give fewer points than the positions asked for, but must give the same ones on each pass.
// Errors are thrown, and no cloud is returned then.
std::shared_ptr<const PointCloud> PointCloud::buildFrom(const PointSource &source, const LodOptions &options)
{
    static_assert(std::is_trivially_copyable_v<Point3dC>);
    if (source.size > 0 && !source.read)
        throw std::invalid_argument("PointCloud::build: a source without a reader");
    const uint32_t cap = std::clamp<uint32_t>(options.nodeCapacity, 16, kMaxNodeCapacity);
    const unsigned threads = buildThreads(options);
    // Ranges of a fixed size, whatever the thread count, so the result
    // does not depend on it.
    constexpr uint32_t kChunk = 8192;
    // Rounded up, with a shorter last range: 20000 positions make ranges of 8192, 8192 and 3616.
    // An empty source has none.
    const int64_t chunks = int64_t((source.size + kChunk - 1) / kChunk);
    auto chunkRange = [&](int64_t c, uint64_t &first, uint32_t &count) {
        first = uint64_t(c) * kChunk;
        count = uint32_t(std::min<uint64_t>(kChunk, source.size - first));
    };
    // One per worker, reused from range to range and between passes, so workers share no buffer.
    // The box starts inside out so that a worker that got no range does not affect the merged box.
    struct Scratch {
        std::vector<Point3dC> pts;
        std::vector<uint32_t> idx;
        float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
    };
    std::vector<Scratch> scratch(std::max(1u, threads));
    for (Scratch &s : scratch)
        s.pts.resize(kChunk);
    auto readChunk = [&](int64_t c, Scratch &s, bool withIndex) {
        uint64_t first;
        uint32_t count;
        chunkRange(c, first, count);
        // Indexes are asked for in the last pass alone; before that s.idx may have no room, and
        // null tells the reader to leave them out.
        const uint32_t got = source.read(first, count, s.pts.data(), withIndex ? s.idx.data() : nullptr);
        if (got > count)
            throw std::length_error("PointCloud::build: a source gave more points than positions");
        return got;
    };
    // Ranges are read again below; a source that answers otherwise the second
    // time would leave places unfilled or fill them twice.
    const auto changed = [] { throw std::logic_error("PointCloud::build: a source gave other points when read again"); };

    // Pass 1: how many points each range gives, and their box.
    std::vector<uint64_t> given(size_t(chunks) + 1, 0);
    runTasks(chunks, threads, [&](int64_t c, unsigned w) {
        Scratch &s = scratch[w];
        const uint32_t got = readChunk(c, s, false);
        // Stored one place further on, so that the running sum turns counts into first ordinals:
        // ranges giving 100, 0 and 50 points become 0, 100, 100, 150, the last being the total.
        given[size_t(c) + 1] = got;
        for (uint32_t i = 0; i < got; ++i)
            growBox(s.mn, s.mx, s.pts[i]);
    });
    for (int64_t c = 0; c < chunks; ++c)
        given[size_t(c) + 1] += given[size_t(c)]; // now the first ordinal of each range
    const uint64_t n = given.back();
    float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Scratch &s : scratch)
        for (int a = 0; a < 3; ++a) {
            mn[a] = std::min(mn[a], s.mn[a]);
            mx[a] = std::max(mx[a], s.mx[a]);
        }

    auto cloud = std::make_shared<PointCloud>();
    cloud->m_id = newCloudId();
    cloud->m_capacity = cap;
    LodNode root;
    if (n == 0) {
        cloud->m_nodes.push_back(emptyRoot());
        return cloud;
    }
    const bool keepIndex = options.keepSourceIndex;
    cloud->m_points.resize(size_t(n)); // not written yet: the passes below fill it
    if (keepIndex) {
        cloud->m_sourceIndex.resize(size_t(n));
        for (Scratch &s : scratch)
            s.idx.resize(kChunk);
    }
    const Cube cube = boundingCube(mn, mx);

    // The root's own points: a uniform sample (all points when they fit),
    // placed at the front in the order of their ordinals.
    Rng rng(1);
    // An ordinal is a point's number among the points really given, not its position in the
    // source, so positions without a point do not skew the sample.
    const bool split = n > cap;
    const std::vector<uint64_t> sample = split ? sampleOrdinals(n, cap, rng) : std::vector<uint64_t>();
    const bool spatial = cube.h > 0; // else points that space cannot separate: split by count

    // Pass 2: how many of the other points of each range fall in each octant.
    std::vector<uint64_t> places(size_t(chunks) * 8, 0);
    if (split) {
        runTasks(chunks, threads, [&](int64_t c, unsigned w) {
            Scratch &s = scratch[w];
            const uint32_t got = readChunk(c, s, false);
            if (got != given[size_t(c) + 1] - given[size_t(c)])
                changed();
            uint64_t *count = &places[size_t(c) * 8];
            const uint64_t base = given[size_t(c)];
            // Finds the first sampled ordinal of this range, so ranges can be handled in any
            // order. From there one step forward per hit is enough, as ordinals and sample both
            // ascend.
            auto next = std::lower_bound(sample.begin(), sample.end(), base);
            for (uint32_t i = 0; i < got; ++i) {
                if (next != sample.end() && *next == base + i) {
                    ++next;
                    continue;
                }
                // When space cannot separate the points they are all counted in octant 0, and
                // splitByCount divides that run later.
                ++count[spatial ? cube.childOf(s.pts[i]) : 0];
            }
        });
    }
    // Where each range's points of each octant go: octants one after the
    // other behind the sample, ranges in input order within an octant.
    const std::vector<uint64_t> counts = places;
    uint64_t octantStart[9];
    octantStart[0] = split ? cap : n;
    for (int o = 0; o < 8; ++o) {
        uint64_t total = 0;
        for (int64_t c = 0; c < chunks; ++c) {
            const uint64_t k = places[size_t(c) * 8 + size_t(o)];
            // With a capacity of 16, two ranges and 3 and 5 points in octant 0, the ranges write
            // from 16 and 19, and octant 1 begins at 24. The runs do not overlap, so the last pass
            // needs no locks.
            places[size_t(c) * 8 + size_t(o)] = octantStart[o] + total;
            total += k;
        }
        octantStart[o + 1] = octantStart[o] + total;
    }

    // Pass 3: every point straight to its place.
    Point3dC *out = cloud->m_points.data();
    uint32_t *outIdx = keepIndex ? cloud->m_sourceIndex.data() : nullptr;
    runTasks(chunks, threads, [&](int64_t c, unsigned w) {
        Scratch &s = scratch[w];
        const uint32_t got = readChunk(c, s, keepIndex);
        if (got != given[size_t(c) + 1] - given[size_t(c)])
            changed();
        const uint64_t base = given[size_t(c)];
        // The whole cloud fits in the root, so there is no sample and each range is copied to its
        // first ordinal.
        if (!split) {
            std::copy_n(s.pts.data(), got, out + base);
            if (outIdx)
                std::copy_n(s.idx.data(), got, outIdx + base);
            return;
        }
        uint64_t *slot = &places[size_t(c) * 8];
        uint64_t end[8];
        for (int o = 0; o < 8; ++o)
            end[o] = slot[o] + counts[size_t(c) * 8 + size_t(o)];
        auto next = std::lower_bound(sample.begin(), sample.end(), base);
        for (uint32_t i = 0; i < got; ++i) {
            uint64_t to;
            if (next != sample.end() && *next == base + i) {
                // A sampled point's place is its rank in the sample, which fills 0 .. cap - 1 at
                // the front.
                to = uint64_t(next++ - sample.begin());
            } else {
                const int o = spatial ? cube.childOf(s.pts[i]) : 0;
                // Checked before writing, so a point cannot spill into the run of another range or
                // octant. As the range's total was checked too, no run overflowing also means that
                // none is left short.
                if (slot[o] == end[o])
                    changed();
                to = slot[o]++;
            }
            out[to] = s.pts[i];
            if (outIdx)
                outIdx[to] = s.idx[i];
        }
    });

    LodBuilder builder{out, outIdx, cap};
    std::vector<LodNode> &nodes = cloud->m_nodes;
    root.first = 0;
    root.count = uint32_t(std::min<uint64_t>(n, cap));
    root.subtreeCount = n;
    nodes.push_back(root);
    // The places by ordinal served just to let threads write apart; the root's points now get the
    // same Z order as those of other nodes. This also covers the case where all points fit.
    builder.zOrder(0, root.count, cube);
    if (split) {
        uint64_t start[9];
        Cube cubes[8];
        int parts = 0;
        if (spatial) {
            // The passes have already done for the root what split() does for other nodes, so only
            // the list of non-empty octants is left to make.
            parts = LodBuilder::octantRanges(octantStart, cube, start, cubes);
        } else {
            LodBuilder::splitByCount(cap, n, start, parts);
            for (int i = 0; i < parts; ++i)
                cubes[i] = cube;
        }
        builder.buildRootChildren(nodes, parts, start, cubes, threads);
    }
    // Comes after the children are joined, since the root's box takes in theirs.
    builder.tightBox(nodes[0], nodes);
    LodBuilder::setSourceSize(*cloud, threads);
    return cloud;
}

// With an empty index list, points are numbered by their position if the options ask for source
// indexes.
std::shared_ptr<const PointCloud> PointCloud::build(std::vector<Point3dC> &&points, const LodOptions &options)
{
    return build(std::move(points), {}, options);
}

std::shared_ptr<const PointCloud> PointCloud::build(std::vector<Point3dC> &&points, std::vector<uint32_t> &&given,
                                                    const LodOptions &options)
{
    if (!given.empty() && given.size() != points.size())
        throw std::invalid_argument("PointCloud::build: one source index per point");
    // Released when the build is done, whatever happens.
    const std::vector<Point3dC> input = std::move(points);
    const std::vector<uint32_t> index = std::move(given);
    LodOptions opt = options;
    // Indexes handed in are kept whatever the option says. Numbers made from positions are kept
    // only if the point count fits in 32 bits.
    opt.keepSourceIndex = !index.empty() || (options.keepSourceIndex && input.size() <= 0xFFFFFFFFull);
    PointSource source;
    source.size = input.size();
    // The reader refers to the local arrays, which outlive it because buildFrom is finished before
    // this function returns. It only reads them, so threads may call it together.
    source.read = [&](uint64_t first, uint32_t count, Point3dC *out, uint32_t *idx) {
        std::copy_n(input.data() + first, count, out);
        if (idx) {
            for (uint32_t i = 0; i < count; ++i)
                idx[i] = index.empty() ? uint32_t(first + i) : index[size_t(first + i)];
        }
        return count;
    };
    return buildFrom(source, opt);
}

// Reorders the array handed over instead of filling a second one, which saves the memory of a
// copy. The root's sample is drawn by swaps and not by ordinals, so a tree of more than one node
// may hold its points differently from one made by buildFrom.
std::shared_ptr<const PointCloud> PointCloud::buildInPlace(PointArray &&points, IndexArray &&given,
                                                           const LodOptions &options)
{
    auto cloud = std::make_shared<PointCloud>();
    cloud->m_id = newCloudId();
    cloud->m_points = std::move(points);
    // The renderer keeps nodes in fixed places of kMaxNodeCapacity points.
    cloud->m_capacity = std::clamp<uint32_t>(options.nodeCapacity, 16, kMaxNodeCapacity);
    const uint64_t n = cloud->m_points.size();
    if (!given.empty()) {
        if (given.size() != n)
            throw std::invalid_argument("PointCloud::build: one source index per point");
        cloud->m_sourceIndex = std::move(given);
    } else if (options.keepSourceIndex && n > 0 && n <= 0xFFFFFFFFull) {
        cloud->m_sourceIndex.resize(n);
        for (uint64_t i = 0; i < n; ++i)
            cloud->m_sourceIndex[i] = uint32_t(i);
    }
    LodNode root;
    if (n == 0) {
        cloud->m_nodes.push_back(emptyRoot());
        return cloud;
    }

    float mn[3] = {INFINITY, INFINITY, INFINITY}, mx[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Point3dC &p : cloud->m_points)
        growBox(mn, mx, p);
    const Cube cube = boundingCube(mn, mx);

    // The array addresses are taken after the index list has its final size; from here on elements
    // are swapped but the arrays do not grow.
    LodBuilder builder{cloud->m_points.data(), cloud->m_sourceIndex.empty() ? nullptr : cloud->m_sourceIndex.data(),
                       cloud->m_capacity};
    std::vector<LodNode> &nodes = cloud->m_nodes;
    nodes.push_back(root);
    Rng rng(1);
    uint64_t start[9];
    Cube cubes[8];
    // The root is split on the calling thread; its subtrees are then shared out. If all points
    // fit, parts is 0 and buildRootChildren returns at once.
    int parts = builder.split(nodes[0], 0, n, cube, rng, start, cubes);
    builder.buildRootChildren(nodes, parts, start, cubes, buildThreads(options));
    builder.tightBox(nodes[0], nodes);
    LodBuilder::setSourceSize(*cloud, buildThreads(options));
    return cloud;
}

Box3d PointCloud::bounds() const
{
    const LodNode &r = m_nodes.front();
    // An empty cloud answers a default box, not the infinite limits kept in its root.
    if (r.subtreeCount == 0)
        return {};
    return Box3d(Vec3d(r.bmin[0], r.bmin[1], r.bmin[2]), Vec3d(r.bmax[0], r.bmax[1], r.bmax[2]));
}

// Reads one point per line, as x y z with an optional r g b. The first bad line ends the reading
// with its number in the message, and `out` is changed only on success. A file without points
// succeeds with an empty list.
bool readXyzFile(const QString &path, XyzData &out, QString *error)
{
    auto fail = [&](const QString &msg) {
        if (error)
            *error = msg;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
    XyzData data;
    bool haveOffset = false;
    qint64 lineNo = 0;
    // One buffer for every line: readLine(maxSize) would allocate the whole
    // bound for each line, a megabyte per point.
    constexpr qint64 kMaxLine = 1 << 20;
    // The extra byte is for the terminating zero that QFile::readLine writes, so a line may have
    // the full kMaxLine bytes.
    QByteArray buffer(kMaxLine + 1, Qt::Uninitialized);
    while (!f.atEnd()) {
        const qint64 length = f.readLine(buffer.data(), buffer.size());
        if (length < 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        QByteArray line(buffer.constData(), length);
        ++lineNo;
        // No line end before the end of the file means the buffer was full. The last line may lack
        // its line end.
        if (!line.endsWith('\n') && !f.atEnd())
            return fail(QStringLiteral("%1:%2: line too long").arg(path).arg(lineNo));
        int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        // Commas and tabs count as spaces and runs of them collapse, so "1,2,,3" reads as three
        // values.
        line.replace(',', ' ').replace('\t', ' ');
        const QList<QByteArray> parts = line.simplified().split(' ');
        // Splitting an empty line gives one empty part. Blank lines and lines with just a comment
        // are passed over here, but were counted above so that messages name the right line.
        if (parts.size() == 1 && parts[0].isEmpty())
            continue;
        if (parts.size() != 3 && parts.size() != 6)
            return fail(QStringLiteral("%1:%2: expected x y z or x y z r g b").arg(path).arg(lineNo));
        double v[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            v[i] = parts[i].toDouble(&ok);
            if (!ok || !std::isfinite(v[i]))
                return fail(QStringLiteral("%1:%2: bad coordinate '%3'")
                                .arg(path).arg(lineNo).arg(QString::fromLatin1(parts[i])));
        }
        uint8_t rgb[3] = {255, 255, 255};
        if (parts.size() == 6) {
            for (int i = 0; i < 3; ++i) {
                bool ok = false;
                int c = parts[3 + i].toInt(&ok);
                if (!ok || c < 0 || c > 255)
                    return fail(QStringLiteral("%1:%2: colour values are 0 to 255").arg(path).arg(lineNo));
                rgb[i] = uint8_t(c);
            }
        }
        if (!haveOffset) {
            // The first point, rounded to whole numbers, becomes the origin. Near 500000 a float
            // has steps of about 0.03; with the offset 500000 taken off, 500000.25 is stored
            // exactly as 0.25.
            data.offset = Vec3d(std::round(v[0]), std::round(v[1]), std::round(v[2]));
            haveOffset = true;
        }
        // The subtraction is done in double and narrowed afterwards; narrowing first would lose
        // the digits the offset is there to keep.
        const float local[3] = {float(v[0] - data.offset.x()), float(v[1] - data.offset.y()),
                                float(v[2] - data.offset.z())};
        // Points are stored as floats around the first one: one too far from it cannot be.
        if (!std::isfinite(local[0]) || !std::isfinite(local[1]) || !std::isfinite(local[2]))
            return fail(QStringLiteral("%1:%2: the point lies too far from the first one").arg(path).arg(lineNo));
        data.points.push_back({local[0], local[1], local[2], packRgba(rgb[0], rgb[1], rgb[2])});
    }
    out = std::move(data);
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
