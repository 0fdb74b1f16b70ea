/*
 * Builds immutable triangle meshes and updates the node that shows them. Creation filters the
 * triangles, then derives normals and bounds from those left; creation and recolouring both take a
 * fresh id, so buffers keyed by id never mix two colourings. The node's setters swap a shared
 * pointer and then report the change.
 */
#include "_3Mesh.h"

#include <atomic>

namespace Zy3dv4m8p0i23502t0 {

namespace {

uint64_t newMeshId()
{
    static std::atomic<uint64_t> next{1};
    return next++;
}

} // namespace

std::shared_ptr<const MeshData> MeshData::create(std::vector<Point3dC> vertices,
                                                 std::vector<std::array<uint32_t, 3>> triangles)
{
    auto m = std::shared_ptr<MeshData>(new MeshData);
    m->m_id = newMeshId();
    const size_t n = vertices.size();
    // Must run first, as the loops below index by these numbers unchecked. With 3 vertices,
    // {0,1,3} and {0,1,1} are both dropped.
    std::erase_if(triangles, [n](const std::array<uint32_t, 3> &t) {
        return t[0] >= n || t[1] >= n || t[2] >= n || t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
    });
    std::vector<Vec3d> sum(n, Vec3d::Zero());
    auto at = [&](uint32_t i) { return Vec3d(vertices[i].x, vertices[i].y, vertices[i].z); };
    for (const auto &t : triangles) {
        // The cross product's length is twice the area: larger triangles weigh more.
        const Vec3d f = (at(t[1]) - at(t[0])).cross(at(t[2]) - at(t[0]));
        for (uint32_t i : t)
            sum[i] += f;
    }
    // A vertex whose sum is zero has no direction to normalize and keeps this +Z normal.
    m->m_normals.resize(n, Vec3f(0, 0, 1));
    for (size_t i = 0; i < n; ++i)
        if (sum[i].squaredNorm() > 0)
            m->m_normals[i] = sum[i].normalized().cast<float>();
    // Vertices no triangle uses do not widen the box. at() reads vertices, so this precedes the
    // move.
    for (const auto &t : triangles)
        for (uint32_t i : t)
            m->m_bounds.extend(at(i));
    m->m_vertices = std::move(vertices);
    m->m_triangles = std::move(triangles);
    return m;
}

std::shared_ptr<const MeshData> MeshData::recoloured(const std::vector<uint32_t> &rgba) const
{
    auto m = std::shared_ptr<MeshData>(new MeshData(*this));
    m->m_id = newMeshId();
    // A short list leaves the remaining vertices their old colours.
    for (size_t i = 0; i < m->m_vertices.size() && i < rgba.size(); ++i)
        m->m_vertices[i].rgba = rgba[i];
    return m;
}

void _3Mesh::setMesh(std::shared_ptr<const MeshData> mesh)
{
    m_mesh = std::move(mesh);
    // drawnMesh() prefers the textured mesh, so a stale one would hide the new mesh.
    m_textured = nullptr;
    changed();
}

void _3Mesh::setTexturedMesh(std::shared_ptr<const MeshData> textured)
{
    m_textured = std::move(textured);
    changed();
}

void _3Mesh::setDrawColor(std::optional<QColor> color)
{
    m_drawColor = color;
    changed();
}

} // namespace Zy3dv4m8p0i23502t0
