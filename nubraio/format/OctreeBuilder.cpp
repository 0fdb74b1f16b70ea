#include "format/OctreeBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace HarvoIO {

namespace {

// Below this many points a build runs on one thread.
constexpr uint64_t kParallelPoints = 65536;

// Octant number - 1 for (x high, y high, z high): the order of octants 1..8.
constexpr uint8_t kDigit[8] = {4, 0, 5, 1, 7, 3, 6, 2};
constexpr int kMaxKeyLevels = 7;       // 8^7 buckets per round at most
constexpr int kMaxBuildDepth = 1500;   // below the readers' nesting limit

struct Box
{
    double lx, ly, lz, hx, hy, hz;
};

Box toBox(const Range &r) { return {r.minimum.x, r.minimum.y, r.minimum.z, r.maximum.x, r.maximum.y, r.maximum.z}; }

// The octant digits of a point for `levels` levels below box b, most
// significant first. A point on a dividing plane takes the lowest-numbered
// octant that holds it, as the closed octant boxes are tried in order 1..8.
inline uint32_t pathKey(const PunktEintrag &p, const Box &box, int levels)
{
    // Branch-free: on a scan every decision is a coin toss for the predictor,
    // so the moving corner is chosen by address, not by a jump.
    double b[2][3] = {{box.lx, box.ly, box.lz}, {box.hx, box.hy, box.hz}};
    uint32_t key = 0;
    for (int l = 0; l < levels; ++l) {
        const double mx = (b[1][0] - b[0][0]) * 0.5 + b[0][0];
        const double my = (b[1][1] - b[0][1]) * 0.5 + b[0][1];
        const double mz = (b[1][2] - b[0][2]) * 0.5 + b[0][2];
        const unsigned xh = p.x > mx;
        const unsigned yh = unsigned(p.y > my) | (unsigned(p.y == my) & xh);
        const unsigned zh = p.z >= mz;
        b[1 - xh][0] = mx;
        b[1 - yh][1] = my;
        b[1 - zh][2] = mz;
        key = (key << 3) | kDigit[(xh << 2) | (yh << 1) | zh];
    }
    return key;
}

// The same keys, fast: along one axis the boxes of a path depend only on that
// axis's own decisions, so the midpoints of all levels, computed corner by
// corner as the boxes are, form a sorted list, and a point's decisions along
// the axis are its rank in that list (a branch-free binary search). A tie on
// y takes x's side at that level, so a point with a y tie, and every point of
// a box too small for distinct midpoints, takes the level-by-level path.
class KeyMaker
{
public:
    KeyMaker(const Box &box, int levels) : m_box(box), m_levels(levels)
    {
        const int n = (1 << levels) - 1;
        for (int a = 0; a < 3; ++a) {
            // Before the first and after the last a value no comparison holds
            // for: the searches stop there whatever the point, and the tie
            // test on y needs no bound.
            m_mids[a].resize(size_t(n) + 2);
            m_mids[a][0] = std::nan("");
            m_mids[a][size_t(n) + 1] = std::nan("");
            const double lo = a == 0 ? box.lx : a == 1 ? box.ly : box.lz;
            const double hi = a == 0 ? box.hx : a == 1 ? box.hy : box.hz;
            size_t at = 1;
            fill(m_mids[a], at, lo, hi, levels);
            for (int i = 1; i < n; ++i)
                if (!(m_mids[a][size_t(i)] < m_mids[a][size_t(i) + 1]))
                    m_exactOnly = true;
            m_low[a] = lo;
            m_scale[a] = double(1 << levels) / (hi - lo);
        }
        // Bit l of a rank (first level highest) goes to bit 3 * (levels - 1 - l) of a key.
        m_spread.resize(size_t(1) << levels);
        for (uint32_t r = 0; r < m_spread.size(); ++r) {
            uint32_t v = 0;
            for (int l = 0; l < levels; ++l)
                if (r >> (levels - 1 - l) & 1)
                    v |= 1u << (3 * (levels - 1 - l));
            m_spread[r] = v;
        }
    }

    // Calls f(keyOf) once, keyOf being a key function for this many levels
    // with the levels known to the compiler: the searches then unroll, and a
    // pass over millions of points takes a third of the instructions.
    template <class F> void withKeys(F &&f) const
    {
        switch (m_levels) {
        case 1: return with<1>(f);
        case 2: return with<2>(f);
        case 3: return with<3>(f);
        case 4: return with<4>(f);
        case 5: return with<5>(f);
        case 6: return with<6>(f);
        default: return with<kMaxKeyLevels>(f);
        }
    }

    uint32_t key(const PunktEintrag &p) const
    {
        uint32_t k = 0;
        withKeys([&](auto &&keyOf) { k = keyOf(p); });
        return k;
    }

private:
    template <int L, class F> void with(F &&f) const
    {
        static_assert(L <= kMaxKeyLevels);
        if (m_exactOnly) {
            f([this](const PunktEintrag &p) { return pathKey(p, m_box, L); });
            return;
        }
        const double *mx = m_mids[0].data(), *my = m_mids[1].data(), *mz = m_mids[2].data();
        const uint32_t *spread = m_spread.data();
        const double lx = m_low[0], ly = m_low[1], lz = m_low[2];
        const double sx = m_scale[0], sy = m_scale[1], sz = m_scale[2];
        f([=, this](const PunktEintrag &p) {
            const uint32_t x = rank<L, false>(mx, p.x, lx, sx);
            const uint32_t yLow = rank<L, false>(my, p.y, ly, sy);
            const uint32_t z = rank<L, true>(mz, p.z, lz, sz);
            // The midpoints rise strictly, so y lies on a dividing plane exactly
            // when the first midpoint not below it equals it.
            if (my[yLow + 1] == p.y) [[unlikely]]
                return pathKey(p, m_box, L);
            constexpr uint32_t full = (1u << L) - 1;
            // Octant digit bits: 4 z low, 2 x high, 1 x high xor y high.
            return spread[z ^ full] << 2 | spread[x] << 1 | spread[x ^ yLow];
        });
    }

    static void fill(std::vector<double> &out, size_t &at, double lo, double hi, int levels)
    {
        if (levels == 0)
            return;
        const double m = (hi - lo) * 0.5 + lo;
        fill(out, at, lo, m, levels - 1);
        out[at++] = m;
        fill(out, at, m, hi, levels - 1);
    }
    // The number of midpoints below v (orEqual: not above v). The midpoints lie
    // evenly but for rounding, so where v lies among them is first estimated
    // and then made exact against the midpoints themselves (mids[1..]; mids[0]
    // and the one after the last end both walks).
    template <int L, bool orEqual> static uint32_t rank(const double *mids, double v, double low, double scale)
    {
        constexpr double last = double((1 << L) - 1);
        double t = (v - low) * scale;
        t = t > 0 ? t : 0; // and a NaN of a box too thin to scale
        t = t < last ? t : last;
        uint32_t r = uint32_t(t);
        const auto below = [v](double m) { return orEqual ? m <= v : m < v; };
        const auto notBelow = [v](double m) { return orEqual ? m > v : m >= v; };
        while (notBelow(mids[r])) [[unlikely]]
            --r;
        while (below(mids[r + 1])) [[unlikely]]
            ++r;
        return r;
    }

    Box m_box;
    int m_levels;
    bool m_exactOnly = false;
    std::vector<double> m_mids[3]; // NaN, the midpoints, NaN
    double m_low[3];
    double m_scale[3];
    std::vector<uint32_t> m_spread;
};

int levelsFor(uint64_t n, uint64_t capacity)
{
    int levels = 1;
    uint64_t reach = capacity * 8;
    while (reach < n && levels < kMaxKeyLevels - 1) {
        ++levels;
        reach = reach > UINT64_MAX / 8 ? UINT64_MAX : reach * 8;
    }
    return levels + 1; // one level of slack for uneven clouds
}

bool small(const Range &r)
{
    return r.maximum.x - r.minimum.x <= BoundingBox::minimumExtent &&
           r.maximum.y - r.minimum.y <= BoundingBox::minimumExtent &&
           r.maximum.z - r.minimum.z <= BoundingBox::minimumExtent;
}

// Extents too large for a double (coordinates near the limits) would give
// midpoints that never shrink the box.
bool splittable(const Range &r)
{
    return std::isfinite(r.maximum.x - r.minimum.x) && std::isfinite(r.maximum.y - r.minimum.y) &&
           std::isfinite(r.maximum.z - r.minimum.z);
}

// The precision (the largest change of a coordinate stored as a float
// relative to the offset) and the check-code input of the points added.
// x and y go side by side: the same roundings as floatError and punktID.
struct Measure
{
    explicit Measure(const MathPunkt3d &offset) : offsetZ(offset.z)
    {
#if defined(__SSE2__)
        offsetXY = _mm_set_pd(offset.y, offset.x);
#else
        offsetX = offset.x;
        offsetY = offset.y;
#endif
    }
    void add(const PunktEintrag &p)
    {
#if defined(__SSE2__)
        const __m128d xy = _mm_loadu_pd(&p.x);
        const __m128d back = _mm_add_pd(_mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(xy, offsetXY))), offsetXY);
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        errorXY = _mm_max_pd(_mm_and_pd(_mm_sub_pd(xy, back), absMask), errorXY);
        const uint64_t f = uint64_t(_mm_cvtsi128_si64(_mm_castps_si128(_mm_cvtpd_ps(xy))));
        const uint32_t a = uint32_t(f), b = uint32_t(f >> 32);
        id += a * 2654435761u + ((b << 16) | (b >> 16));
#else
        errorXY = std::max(errorXY, std::max(floatError(p.x, offsetX), floatError(p.y, offsetY)));
        id += punktID(p.x, p.y);
#endif
        const double e = floatError(p.z, offsetZ);
        errorZ = e > errorZ ? e : errorZ;
    }
    double precision() const
    {
#if defined(__SSE2__)
        const double x = _mm_cvtsd_f64(errorXY), y = _mm_cvtsd_f64(_mm_unpackhi_pd(errorXY, errorXY));
        return std::max(errorZ, std::max(x, y));
#else
        return std::max(errorZ, errorXY);
#endif
    }

#if defined(__SSE2__)
    __m128d offsetXY;
    __m128d errorXY = _mm_setzero_pd();
#else
    double offsetX, offsetY;
    double errorXY = 0;
#endif
    double offsetZ;
    double errorZ = 0;
    uint32_t id = 0;
};

class Builder
{
public:
    Builder(PunktEintrag *points, uint32_t *index, uint64_t capacity, StatusAnzeige &status, UserBreak &userBreak)
        : m_points(points), m_index(index), m_capacity(capacity), m_status(status), m_break(userBreak) {}

    struct Deep
    {
        BoundingBoxNode *node;
        uint64_t start; // in the index
        uint64_t count;
        int depth;
    };

    // One sorting round over a run of points: keys of `levels` levels,
    // histogram prefix sums, the round's first place in the index.
    struct Round
    {
        int levels;
        std::vector<uint32_t> cum;
        uint64_t base;
        // Bucket runs that end up together (a leaf, or a node sorted later):
        // their points keep the order they came in, whatever their buckets.
        std::vector<std::pair<uint64_t, uint64_t>> groups;
        uint64_t width(int level) const { return uint64_t(1) << (3 * (levels - level - 1)); }

        // Writes each point's number to its group's next place in out.
        template <class ForEach> void scatter(uint32_t *out, const PunktEintrag *points, ForEach &&forEach)
        {
            std::vector<uint32_t> groupOf(cum.size() - 1, 0);
            std::vector<uint32_t> pos(groups.size());
            for (size_t g = 0; g < groups.size(); ++g) {
                for (uint64_t k = groups[g].first; k < groups[g].second; ++k)
                    groupOf[k] = uint32_t(g);
                pos[g] = cum[groups[g].first];
            }
            forEach([&](uint32_t i) { out[pos[groupOf[points[i].aux]]++] = i; });
        }
    };

    // Children of `node` for the points of buckets [lo, hi) at `level`.
    bool insert(Round &r, BoundingBoxNode &node, int level, uint64_t lo, uint64_t hi, int depth)
    {
        const uint64_t count = r.cum[hi] - r.cum[lo];
        if (small(node) || !splittable(node) || depth >= kMaxBuildDepth) {
            r.groups.emplace_back(lo, hi);
            node.children.push_back(leaf(node, r.base + r.cum[lo], count));
            return true;
        }
        if (stopRequested())
            return false;
        const uint64_t w = r.width(level);
        for (int d = 0; d < 8; ++d) {
            const uint64_t a = lo + d * w, b = a + w;
            const uint64_t k = r.cum[b] - r.cum[a];
            if (k == 0)
                continue;
            const Range box = node.octant(d + 1);
            r.groups.emplace_back(a, b);
            if (k > m_capacity) {
                auto child = std::make_unique<BoundingBoxNode>(box);
                if (level + 1 == r.levels) {
                    deep.push_back({child.get(), r.base + r.cum[a], k, depth + 1});
                } else {
                    r.groups.pop_back(); // its own children make the groups
                    if (!insert(r, *child, level + 1, a, b, depth + 1))
                        return false;
                }
                node.children.push_back(std::move(child));
            } else {
                node.children.push_back(leaf(box, r.base + r.cum[a], k));
            }
        }
        return true;
    }

    // Sorts the index run of a node that holds more points than a leaf may;
    // may leave further deep runs.
    bool refine(const Deep &g)
    {
        uint32_t *run = m_index + g.start;
        Round r{levelsFor(g.count, m_capacity), {}, g.start, {}};
        r.cum.assign((size_t(1) << (3 * r.levels)) + 1, 0);
        const KeyMaker keys(toBox(*g.node), r.levels);
        keys.withKeys([&](auto &&keyOf) {
            for (uint64_t i = 0; i < g.count; ++i) {
                PunktEintrag &p = m_points[run[i]];
                p.aux = keyOf(p);
                ++r.cum[p.aux + 1];
            }
        });
        for (size_t i = 1; i < r.cum.size(); ++i)
            r.cum[i] += r.cum[i - 1];
        if (!insert(r, *g.node, 0, 0, r.cum.size() - 1, g.depth))
            return false;
        std::vector<uint32_t> sorted(g.count); // cum, and so the scatter, count from the run's start
        r.scatter(sorted.data(), m_points, [&](auto &&put) {
            for (uint64_t i = 0; i < g.count; ++i)
                put(run[i]);
        });
        std::memcpy(run, sorted.data(), g.count * sizeof(uint32_t));
        return true;
    }

    std::vector<Deep> deep;
    std::mutex *hooks = nullptr; // serialises the hooks while threads build

    // Sorts every deep run (and the runs they leave) on `threads` threads; a
    // thread takes the next run from a shared stack.
    bool refineAll(unsigned threads)
    {
        if (threads <= 1) {
            while (!deep.empty()) {
                const Deep g = deep.back();
                deep.pop_back();
                if (!refine(g))
                    return false;
            }
            return true;
        }
        std::mutex m;
        std::condition_variable changed;
        std::mutex hookLock;
        hooks = &hookLock;
        unsigned busy = 0;
        bool stop = false;
        std::vector<Deep> shared = std::move(deep);
        deep.clear();
        inParallel(threads, [&](unsigned) {
            Builder own(m_points, m_index, m_capacity, m_status, m_break);
            own.hooks = &hookLock;
            std::unique_lock<std::mutex> lock(m);
            for (;;) {
                changed.wait(lock, [&] { return stop || !shared.empty() || busy == 0; });
                if (stop || shared.empty())
                    return; // stopped, or nothing left and nobody can leave more
                const Deep g = shared.back();
                shared.pop_back();
                ++busy;
                lock.unlock();
                bool ok = false;
                try {
                    ok = own.refine(g);
                } catch (...) {
                    lock.lock();
                    stop = true;
                    --busy;
                    changed.notify_all();
                    throw;
                }
                lock.lock();
                --busy;
                if (!ok)
                    stop = true;
                for (const Deep &d : own.deep)
                    shared.push_back(d);
                own.deep.clear();
                changed.notify_all();
            }
        });
        hooks = nullptr;
        return !stop;
    }

private:
    bool stopRequested()
    {
        if (!hooks)
            return m_break.stopRequested();
        std::lock_guard<std::mutex> lock(*hooks);
        return m_break.stopRequested();
    }
    std::unique_ptr<BoundingBoxPunkt> leaf(const Range &box, uint64_t start, uint64_t count)
    {
        if (hooks) {
            std::lock_guard<std::mutex> lock(*hooks);
            m_status.advance(count);
        } else {
            m_status.advance(count);
        }
        return std::make_unique<BoundingBoxPunkt>(box, m_points, m_index + start, count);
    }

    PunktEintrag *m_points;
    uint32_t *m_index;
    uint64_t m_capacity;
    StatusAnzeige &m_status;
    UserBreak &m_break;
};

} // namespace

bool buildOctree(PunktPuffer &in, const Range &range, const MathPunkt3d &offset, StatusAnzeige &status,
                 UserBreak &userBreak, OctreeBuild &out)
{
    out = OctreeBuild();
    const uint64_t n = in.size();
    if (n == 0)
        return true;
    if (n > UINT32_MAX)
        throw std::bad_alloc(); // point numbers are 32-bit; a pkx file holds fewer than 2^31 points anyway
    const uint64_t capacity = std::max<uint64_t>(BoundingBox::leafCapacity(), 1);
    PunktEintrag *pts = in.data();
    LargeArray<uint32_t> index(n);

    // Precision, check-code input and (for a tree) the sort keys in one pass,
    // each thread over its own run of the points with its own histogram.
    Builder builder(pts, index.get(), capacity, status, userBreak);
    Builder::Round r{levelsFor(n, capacity), {}, 0, {}};
    const bool tree = n > capacity;
    const unsigned threads = n < kParallelPoints ? 1 : std::max(workerThreadsFor(n), 1u);
    const size_t buckets = tree ? size_t(1) << (3 * r.levels) : 0;
    const KeyMaker keys(toBox(range), tree ? r.levels : 1);
    struct Part
    {
        uint64_t begin, end;
        double precision = 0;
        uint32_t id = 0;
        uint32_t *histogram = nullptr; // per bucket, in `histograms`; then per group: where its points go
    };
    // More runs than threads, taken one after the other, so that a thread the
    // machine holds back does not hold up the others; each run's histogram
    // costs memory, a small part of what the points take.
    size_t runs = threads;
    if (threads > 1)
        while (runs < size_t(threads) * 8 && runs * 2 * (buckets + 1) * sizeof(uint32_t) <= n * 2)
            runs *= 2;
    // The histograms in one mapping of huge pages: a vector each was a
    // mapping of its own from 128 KiB on (64 of them at 10 million points,
    // 2100 page faults, and each unmapping stopped every core the process ran
    // on to flush its address cache), and at 1 million points 512 KiB of
    // small pages took 230 page faults.
    LargeArray<uint32_t> histograms(inLargePages<uint32_t>(runs * buckets));
    std::vector<Part> parts(runs);
    for (size_t t = 0; t < runs; ++t) {
        parts[t].begin = n * t / runs;
        parts[t].end = n * (t + 1) / runs;
        parts[t].histogram = histograms.get() + t * buckets;
    }
    std::atomic<size_t> nextRun{0};
    auto eachRun = [&](auto &&f) {
        nextRun = 0;
        inParallel(threads, [&](unsigned) {
            for (size_t t; (t = nextRun.fetch_add(1)) < runs;)
                f(parts[t]);
        });
    };
    eachRun([&](Part &part) {
        std::fill_n(part.histogram, buckets, 0u);
        const auto pass = [&](auto &&keyOf) {
            Measure measure(offset);
            uint32_t *count = part.histogram;
            for (uint64_t i = part.begin; i < part.end; ++i) {
                PunktEintrag &p = pts[i];
                measure.add(p);
                if constexpr (!std::is_same_v<std::decay_t<decltype(keyOf)>, std::nullptr_t>) {
                    p.aux = keyOf(p);
                    ++count[p.aux];
                }
            }
            part.precision = measure.precision();
            part.id = measure.id;
        };
        if (tree)
            keys.withKeys(pass);
        else
            pass(nullptr);
    });
    double precision = 0;
    uint32_t id = 0;
    for (const Part &part : parts) {
        precision = part.precision > precision ? part.precision : precision;
        id += part.id;
    }

    if (!tree) {
        for (uint64_t i = 0; i < n; ++i)
            index[i] = uint32_t(i);
        status.advance(n);
        out.root = std::make_unique<BoundingBoxPunkt>(range, pts, index.get(), n);
    } else {
        r.cum.assign(buckets + 1, 0);
        for (const Part &part : parts)
            for (size_t k = 0; k < buckets; ++k)
                r.cum[k + 1] += part.histogram[k];
        for (size_t i = 1; i < r.cum.size(); ++i)
            r.cum[i] += r.cum[i - 1];
        auto root = std::make_unique<BoundingBoxNode>(range);
        if (!builder.insert(r, *root, 0, 0, r.cum.size() - 1, 0))
            return false;
        if (threads <= 1) {
            r.scatter(index.get(), pts, [&](auto &&put) {
                for (uint64_t i = 0; i < n; ++i)
                    put(uint32_t(i));
            });
        } else {
            // Each thread's points go to its groups after those of the threads
            // before it: the same places as one pass in point order gives.
            std::vector<uint32_t> groupOf(buckets, 0);
            for (size_t g = 0; g < r.groups.size(); ++g)
                for (uint64_t k = r.groups[g].first; k < r.groups[g].second; ++k)
                    groupOf[k] = uint32_t(g);
            std::vector<uint32_t> next(r.groups.size());
            for (size_t g = 0; g < r.groups.size(); ++g)
                next[g] = r.cum[r.groups[g].first];
            // A run's places go into its histogram's room once it is summed
            // (the groups are disjoint runs of buckets, so there are no more
            // of them than buckets): no memory of their own.
            std::vector<uint32_t> inGroup(r.groups.size());
            for (Part &part : parts) {
                std::fill(inGroup.begin(), inGroup.end(), 0u);
                for (size_t k = 0; k < buckets; ++k)
                    inGroup[groupOf[k]] += part.histogram[k];
                for (size_t g = 0; g < r.groups.size(); ++g) {
                    part.histogram[g] = next[g];
                    next[g] += inGroup[g];
                }
            }
            uint32_t *idx = index.get();
            eachRun([&](Part &part) {
                uint32_t *pos = part.histogram;
                for (uint64_t i = part.begin; i < part.end; ++i)
                    idx[pos[groupOf[pts[i].aux]]++] = uint32_t(i);
            });
        }
        parts.clear();
        histograms.reset();
        if (!builder.refineAll(threads))
            return false;
        out.root = BoundingBox::collapse(std::move(root));
    }
    out.index = std::move(index);
    out.count = n;
    out.precision = precision;
    out.idTotal = id;
    return true;
}

} // namespace HarvoIO
