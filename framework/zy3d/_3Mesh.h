#pragma once
// Triangle meshes of the display graph. The triangles live in an immutable,
// shared MeshData (like a point set's cloud), so the render thread keeps the
// data of a frame without copying it and a change swaps the whole mesh.
//
// A mesh is drawn lit from the camera (both faces alike), in the vertices'
// own colours or in one colour for all (setDrawColor).
#include "PointCloud.h"
#include "_3Nodes.h"

#include <array>
#include <optional>

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT MeshData {
public:
    // Vertices in the mesh's own frame with their colours, and triangles as
    // three vertex indices each. Triangles naming a vertex that does not
    // exist, or the same vertex twice, are dropped. Normals are the
    // area-weighted means of the adjacent triangles' normals.
    static std::shared_ptr<const MeshData> create(std::vector<Point3dC> vertices,
                                                  std::vector<std::array<uint32_t, 3>> triangles);
    const std::vector<Point3dC> &vertices() const { return m_vertices; }
    const std::vector<Vec3f> &normals() const { return m_normals; }
    const std::vector<std::array<uint32_t, 3>> &triangles() const { return m_triangles; }
    size_t numTriangles() const { return m_triangles.size(); }
    const Box3d &bounds() const { return m_bounds; }
    // Unique for the process's lifetime (the renderer keys its buffers by it).
    uint64_t id() const { return m_id; }
    // The same triangles with other vertex colours (one per vertex).
    std::shared_ptr<const MeshData> recoloured(const std::vector<uint32_t> &rgba) const;

private:
    MeshData() = default;
    std::vector<Point3dC> m_vertices;
    std::vector<Vec3f> m_normals;
    std::vector<std::array<uint32_t, 3>> m_triangles;
    Box3d m_bounds;
    uint64_t m_id = 0;
};

class ZY3D_EXPORT _3Mesh : public _3Transform {
public:
    static std::shared_ptr<_3Mesh> create(std::shared_ptr<const MeshData> mesh = {})
    {
        auto m = std::shared_ptr<_3Mesh>(new _3Mesh);
        m->m_mesh = std::move(mesh);
        return m;
    }
    const char *className() const override { return "_3Mesh"; }
    const std::shared_ptr<const MeshData> &mesh() const { return m_mesh; }
    void setMesh(std::shared_ptr<const MeshData> mesh);
    // The same triangles in a texture's colours (null: the own colours);
    // dropped when the mesh changes.
    void setTexturedMesh(std::shared_ptr<const MeshData> textured);
    const std::shared_ptr<const MeshData> &drawnMesh() const { return m_textured ? m_textured : m_mesh; }
    Box3d getBBox() const override { return m_mesh ? m_mesh->bounds() : Box3d(); }
    int getNumRenderObjects() const override { return m_mesh && m_mesh->numTriangles() ? 1 : 0; }
    // One colour for the whole mesh instead of the vertices' own (empty: own).
    void setDrawColor(std::optional<QColor> color);
    std::optional<QColor> drawColor() const { return m_drawColor; }

protected:
    _3Mesh() = default;
    std::shared_ptr<const MeshData> m_mesh, m_textured;
    std::optional<QColor> m_drawColor;
};

} // namespace Zy3dv4m8p0i23502t0
