#pragma once
// Merging meshes: the triangles of several model meshes, each placed where
// it lies in the workspace, gathered into one new mesh object.
#include <zy3d/_3Mesh.h>
#include <zylib/model/_3MeshFit.h>
#include <zylib/scan/Progress.h>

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

    // The model mesh a node shows, copied with where it lies in the
    // workspace, so that it can be merged on another thread while the model
    // goes on (caller holds the model lock). False when the node shows no
    // model mesh.
    struct Source {
        Zy::Mat4d<double> toRoot;
        std::vector<Zy::_3MeshFit::Vertex> vertices;
        std::vector<Zy::_3MeshFit::Triangle> triangles;
    };
    static bool sourceOf(const _3Mesh &node, Source &source);

    // Adds the triangles of the model mesh the node shows, placed in the
    // workspace (caller holds the model lock). False when the node shows
    // no model mesh.
    bool merge_mesh(const _3Mesh &node);
    // Adds the triangles of a copied mesh (any thread).
    void merge(const Source &source);
    size_t numMerged() const { return m_merged; }
    size_t numTriangles() const { return m_triangles.size(); }
    // A new Transform "Merged mesh" holding one _3MeshFit "Mesh" with
    // every merged triangle, in the frame of `target` (to be its child);
    // null when nothing was merged or the frame cannot be inverted.
    Zy::SmartPtr<Zy::Object> create_mesh_node(const Zy::Object &target) const;
    // The merged vertices and triangles placed in the frame of a target
    // whose frame to the workspace root is `targetToRoot` (any thread);
    // false when nothing was merged or the frame cannot be inverted.
    bool place(const Zy::Mat4d<double> &targetToRoot, std::vector<Zy::_3MeshFit::Vertex> &vertices,
               std::vector<Zy::_3MeshFit::Triangle> &triangles) const;
    // The node create_mesh_node makes, of placed vertices and triangles
    // (moved in); null when they do not make a mesh.
    static Zy::SmartPtr<Zy::Object> makeMeshNode(std::vector<Zy::_3MeshFit::Vertex> vertices,
                                                 std::vector<Zy::_3MeshFit::Triangle> triangles);

    // The work of merging meshes off the user-interface thread: merges the
    // copied meshes in order and places the result in the target's frame,
    // reporting (meshes done, meshes) to `progress`. False when `progress`
    // answered false (the merge is to be dropped: nothing of it is kept) or
    // nothing could be placed; the caller puts the result into the model
    // under its lock (makeMeshNode).
    struct Placed {
        std::vector<Zy::_3MeshFit::Vertex> vertices;
        std::vector<Zy::_3MeshFit::Triangle> triangles;
    };
    static bool mergeAndPlace(const std::vector<Source> &sources, const Zy::Mat4d<double> &targetToRoot,
                              Placed &placed, const Zy::ProgressFn &progress = {});

private:
    // Positions in the workspace root's frame, kept in double until they
    // are placed in the target's frame.
    std::vector<Vec3d> m_positions;
    std::vector<Zy::_3MeshFit::Vertex> m_vertices;
    std::vector<Zy::_3MeshFit::Triangle> m_triangles;
    size_t m_merged = 0;
};

} // namespace Zy3dv4m8p0i23502t0
