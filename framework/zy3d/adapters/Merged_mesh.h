#pragma once
// Merging meshes: the triangles of several model meshes, each placed where
// it lies in the workspace, gathered into one new mesh object.
#include <zy3d/_3Mesh.h>
#include <zylib/model/_3MeshFit.h>

namespace Zyv4m8p0i23502t0 {
class PtSetObject;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

class ZY3D_EXPORT Merged_mesh {
public:
    // Every mesh node below `root`, in graph order (hidden ones too).
    static std::vector<std::shared_ptr<_3Mesh>> collectMeshNodes(_3Object &root);
    // The scan a display node's mesh belongs to when it may be merged: the
    // node is visible and shows a model mesh that hangs below a Transform
    // of a scan; else null. Caller holds the model lock.
    static Zy::PtSetObject *mergeableScan(const _3Mesh &node);

    // Adds the triangles of the model mesh the node shows, placed in the
    // workspace (caller holds the model lock). False when the node shows
    // no model mesh.
    bool merge_mesh(const _3Mesh &node);
    size_t numMerged() const { return m_merged; }
    size_t numTriangles() const { return m_triangles.size(); }
    // A new Transform "Merged mesh" holding one _3MeshFit "Mesh" with
    // every merged triangle, in the frame of `target` (to be its child);
    // null when nothing was merged or the frame cannot be inverted.
    Zy::SmartPtr<Zy::Object> create_mesh_node(const Zy::Object &target) const;

private:
    // Positions in the workspace root's frame, kept in double until they
    // are placed in the target's frame.
    std::vector<Vec3d> m_positions;
    std::vector<Zy::_3MeshFit::Vertex> m_vertices;
    std::vector<Zy::_3MeshFit::Triangle> m_triangles;
    size_t m_merged = 0;
};

} // namespace Zy3dv4m8p0i23502t0
