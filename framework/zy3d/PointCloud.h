#pragma once
// A point set ready for drawing: 16-byte points (float xyz in the set's own
// frame, RGBA bytes) reordered into an octree whose every node owns a uniform
// random sample of what lies below it, so any cut through the tree is a
// level of detail and a node's points are one contiguous range.
#include "Math3d.h"
#include <zybase/HugePageAllocator.h>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {

struct Point3dC {
    float x, y, z;
    uint32_t rgba; // bytes r, g, b, a in memory order
};
static_assert(sizeof(Point3dC) == 16, "GPU vertex layout");

inline uint32_t packRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

struct LodNode {
    float bmin[3], bmax[3]; // tight box of the node's subtree
    uint64_t first = 0;     // first own point
    uint32_t count = 0;     // own points (at most the node capacity)
    int32_t firstChild = -1;
    uint8_t childCount = 0;
    uint8_t depth = 0;
    uint64_t subtreeCount = 0;
};

constexpr uint32_t kMaxNodeCapacity = 8192;

struct LodOptions {
    uint32_t nodeCapacity = 8192;   // points a node owns at most
    bool keepSourceIndex = true;    // remember each point's index in the input
    unsigned threads = 0;           // 0: up to 4, never more than the machine has
};

// Point and index arrays in huge pages (see zybase/HugePageAllocator.h).
using PointArray = ::Zyv4m8p0i23502t0::LargeVector<Point3dC>;
using IndexArray = ::Zyv4m8p0i23502t0::LargeVector<uint32_t>;

// Where PointCloud::build reads points that are not in memory as points yet,
// for instance the cells of a scan grid: input positions 0 to size - 1, read
// a range at a time. A range may give fewer points than positions (empty
// cells). `read` is called on several threads at once for different ranges
// and up to three times for each range: it must give the same points each
// time.
struct PointSource {
    uint64_t size = 0;
    // Writes the points of positions [first, first + count) in their order
    // to `out` and, when `index` is not null, each point's source index (for
    // instance its grid cell); answers how many points it wrote.
    std::function<uint32_t(uint64_t first, uint32_t count, Point3dC *out, uint32_t *index)> read;
};

class ZY3D_EXPORT PointCloud {
public:
    // Builds the level-of-detail tree from points read from the source: the
    // reading is spread over the build's threads and puts each point straight
    // into its place of the top level (no copy of the whole input is made
    // first). Source indexes are kept as the source gives them.
    static std::shared_ptr<const PointCloud> buildFrom(const PointSource &source, const LodOptions &options = {});
    // Builds it in place: the points are taken over and reordered, with the
    // caller's own index of each point (for instance its cell in a scan grid),
    // answered by sourceIndex(); empty or as many as points.
    static std::shared_ptr<const PointCloud> buildInPlace(PointArray &&points, IndexArray &&sourceIndex = {},
                                                          const LodOptions &options = {});
    // Builds it from points in ordinary memory (read as a source; the input
    // is released).
    static std::shared_ptr<const PointCloud> build(std::vector<Point3dC> &&points,
                                                   const LodOptions &options = {});
    static std::shared_ptr<const PointCloud> build(std::vector<Point3dC> &&points,
                                                   std::vector<uint32_t> &&sourceIndex,
                                                   const LodOptions &options = {});

    uint64_t size() const { return m_points.size(); }
    const PointArray &points() const { return m_points; }
    const std::vector<LodNode> &nodes() const { return m_nodes; }
    // Index of a drawn point in the input order (identity when not kept).
    uint64_t sourceIndex(uint64_t i) const { return m_sourceIndex.empty() ? i : m_sourceIndex[i]; }
    // One past the largest source index (0 without points).
    uint64_t sourceSize() const { return m_sourceSize; }
    // The source indexes in drawing order; empty when not kept (identity).
    const IndexArray &sourceIndexes() const { return m_sourceIndex; }
    Box3d bounds() const;
    uint32_t nodeCapacity() const { return m_capacity; }
    // Unique over the process's life: caches key on it, never on the address.
    uint64_t id() const { return m_id; }

private:
    PointArray m_points;
    IndexArray m_sourceIndex;
    std::vector<LodNode> m_nodes;
    uint32_t m_capacity = 8192;
    uint64_t m_id = 0;
    uint64_t m_sourceSize = 0;
    friend struct LodBuilder;
};

// Points read from a text file of lines "x y z [r g b]" (blank, comma or tab
// separated; '#' starts a comment). Coordinates are kept relative to `offset`
// (the first point, rounded) so large survey coordinates survive in float.
struct XyzData {
    Vec3d offset{0, 0, 0};
    PointArray points;
};
ZY3D_EXPORT bool readXyzFile(const QString &path, XyzData &out, QString *error);

} // namespace Zy3dv4m8p0i23502t0
