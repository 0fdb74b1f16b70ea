#include "format/OctreeBuilder.h"

#include <cmath>
#include <cstring>

namespace HarvoIO {

namespace {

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
inline uint32_t pathKey(const PunktEintrag &p, Box b, int levels)
{
    uint32_t key = 0;
    for (int l = 0; l < levels; ++l) {
        const double mx = (b.hx - b.lx) * 0.5 + b.lx;
        const double my = (b.hy - b.ly) * 0.5 + b.ly;
        const double mz = (b.hz - b.lz) * 0.5 + b.lz;
        const bool xh = p.x > mx;
        const bool yh = p.y > my || (p.y == my && xh);
        const bool zh = p.z >= mz;
        (xh ? b.lx : b.hx) = mx;
        (yh ? b.ly : b.hy) = my;
        (zh ? b.lz : b.hz) = mz;
        key = (key << 3) | kDigit[(xh << 2) | (yh << 1) | zh];
    }
    return key;
}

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

class Builder
{
public:
    Builder(PunktEintrag *dst, uint64_t capacity, StatusAnzeige &status, UserBreak &userBreak)
        : m_dst(dst), m_capacity(capacity), m_status(status), m_break(userBreak) {}

    struct Deep
    {
        BoundingBoxNode *node;
        uint64_t start;
        uint64_t count;
        int depth;
    };

    // One sorting round: keys of `levels` levels, histogram prefix sums, the
    // round's first position in the destination.
    struct Round
    {
        int levels;
        std::vector<uint32_t> cum;
        uint64_t base;
        // Bucket runs that end up together (a leaf, or a node sorted later):
        // their points keep the order they came in, whatever their buckets.
        std::vector<std::pair<uint64_t, uint64_t>> groups;
        uint64_t width(int level) const { return uint64_t(1) << (3 * (levels - level - 1)); }

        // Destination of every point, group by group; keys are replaced by group numbers.
        template <class ForEach> void scatter(PunktEintrag *dst, ForEach &&forEach)
        {
            std::vector<uint32_t> groupOf(cum.size() - 1, 0);
            std::vector<uint32_t> pos(groups.size());
            for (size_t g = 0; g < groups.size(); ++g) {
                for (uint64_t k = groups[g].first; k < groups[g].second; ++k)
                    groupOf[k] = uint32_t(g);
                pos[g] = cum[groups[g].first];
            }
            forEach([&](const PunktEintrag &p) { dst[pos[groupOf[p.aux]]++] = p; });
        }
    };

    // Children of `node` for the points of buckets [lo, hi) at `level`.
    bool insert(Round &r, BoundingBoxNode &node, int level, uint64_t lo, uint64_t hi, int depth)
    {
        const uint64_t count = r.cum[hi] - r.cum[lo];
        if (small(node) || !splittable(node) || depth >= kMaxBuildDepth) {
            r.groups.emplace_back(lo, hi);
            node.children.push_back(std::make_unique<BoundingBoxPunkt>(node, m_dst + r.base + r.cum[lo], count));
            m_status.advance(count);
            return true;
        }
        if (m_break.stopRequested())
            return false;
        const uint64_t w = r.width(level);
        for (int d = 0; d < 8; ++d) {
            const uint64_t a = lo + d * w, b = a + w;
            const uint64_t k = r.cum[b] - r.cum[a];
            if (k == 0)
                continue;
            const Range box = node.octant(d + 1);
            if (k > m_capacity) {
                auto child = std::make_unique<BoundingBoxNode>(box);
                if (level + 1 == r.levels) {
                    r.groups.emplace_back(a, b);
                    deep.push_back({child.get(), r.base + r.cum[a], k, depth + 1});
                }
                else if (!insert(r, *child, level + 1, a, b, depth + 1))
                    return false;
                node.children.push_back(std::move(child));
            } else {
                r.groups.emplace_back(a, b);
                node.children.push_back(std::make_unique<BoundingBoxPunkt>(box, m_dst + r.base + r.cum[a], k));
                m_status.advance(k);
            }
        }
        return true;
    }

    // Sorts a run of the destination below `node`, which holds more points
    // than a leaf may; may leave further deep runs.
    bool refine(const Deep &g)
    {
        PunktEintrag *span = m_dst + g.start;
        Round r{levelsFor(g.count, m_capacity), {}, g.start, {}};
        r.cum.assign((size_t(1) << (3 * r.levels)) + 1, 0);
        const Box b = toBox(*g.node);
        for (uint64_t i = 0; i < g.count; ++i) {
            span[i].aux = pathKey(span[i], b, r.levels);
            ++r.cum[span[i].aux + 1];
        }
        for (size_t i = 1; i < r.cum.size(); ++i)
            r.cum[i] += r.cum[i - 1];
        std::unique_ptr<PunktEintrag[]> tmp(new PunktEintrag[g.count]);
        if (!insert(r, *g.node, 0, 0, r.cum.size() - 1, g.depth))
            return false;
        r.scatter(tmp.get(), [&](auto &&put) {
            for (uint64_t i = 0; i < g.count; ++i)
                put(span[i]);
        });
        std::memcpy(span, tmp.get(), g.count * sizeof(PunktEintrag));
        return true;
    }

    std::vector<Deep> deep;

private:
    PunktEintrag *m_dst;
    uint64_t m_capacity;
    StatusAnzeige &m_status;
    UserBreak &m_break;
};

void account(const PunktEintrag &p, const MathPunkt3d &offset, double &precision, uint32_t &id)
{
    const double e = std::max(floatError(p.x, offset.x), std::max(floatError(p.y, offset.y), floatError(p.z, offset.z)));
    if (e > precision)
        precision = e;
    id += punktID(p.x, p.y);
}

void restore(PunktPuffer &in, const PunktEintrag *points, uint64_t n)
{
    in.clear();
    for (uint64_t i = 0; i < n; ++i)
        in.append(points[i]);
}

} // namespace

bool buildOctree(PunktPuffer &in, const Range &range, const MathPunkt3d &offset, StatusAnzeige &status,
                 UserBreak &userBreak, OctreeBuild &out)
{
    out = OctreeBuild();
    const uint64_t n = in.size();
    if (n == 0)
        return true;
    const uint64_t capacity = std::max<uint64_t>(BoundingBox::leafCapacity(), 1);
    if (n > UINT32_MAX)
        throw std::bad_alloc(); // positions are 32-bit; a pkx file holds fewer than 2^31 points anyway

    // Everything is allocated before the first point moves.
    std::unique_ptr<PunktEintrag[]> dst(new PunktEintrag[n]);
    double precision = 0;
    uint32_t id = 0;

    if (n <= capacity) {
        uint64_t k = 0;
        for (size_t blk = 0; blk < in.blockCount(); ++blk) {
            const PunktEintrag *src = in.block(blk);
            for (uint64_t i = 0, len = in.blockLength(blk); i < len; ++i) {
                dst[k++] = src[i];
                account(src[i], offset, precision, id);
            }
        }
        in.clear();
        out.root = std::make_unique<BoundingBoxPunkt>(range, dst.get(), n);
        status.advance(n);
    } else {
        Builder builder(dst.get(), capacity, status, userBreak);
        Builder::Round r{levelsFor(n, capacity), {}, 0, {}};
        r.cum.assign((size_t(1) << (3 * r.levels)) + 1, 0);
        const Box b = toBox(range);
        for (size_t blk = 0; blk < in.blockCount(); ++blk) {
            PunktEintrag *src = in.block(blk);
            for (uint64_t i = 0, len = in.blockLength(blk); i < len; ++i) {
                src[i].aux = pathKey(src[i], b, r.levels);
                ++r.cum[src[i].aux + 1];
            }
        }
        for (size_t i = 1; i < r.cum.size(); ++i)
            r.cum[i] += r.cum[i - 1];
        auto root = std::make_unique<BoundingBoxNode>(range);
        if (!builder.insert(r, *root, 0, 0, r.cum.size() - 1, 0))
            return false; // nothing moved yet
        r.scatter(dst.get(), [&](auto &&put) {
            for (size_t blk = 0; blk < in.blockCount(); ++blk) {
                const PunktEintrag *src = in.block(blk);
                for (uint64_t i = 0, len = in.blockLength(blk); i < len; ++i) {
                    put(src[i]);
                    account(src[i], offset, precision, id);
                }
                in.releaseBlock(blk);
            }
        });
        in.clear();
        try {
            while (!builder.deep.empty()) {
                const Builder::Deep g = builder.deep.back();
                builder.deep.pop_back();
                if (!builder.refine(g)) {
                    restore(in, dst.get(), n);
                    return false;
                }
            }
        } catch (...) {
            restore(in, dst.get(), n);
            throw;
        }
        out.root = BoundingBox::collapse(std::move(root));
    }
    out.points = std::move(dst);
    out.count = n;
    out.precision = precision;
    out.idTotal = id;
    return true;
}

} // namespace HarvoIO
