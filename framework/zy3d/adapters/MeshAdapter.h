#pragma once
// Meshes of the workspace model in the display graph, and meshes fitted to
// the grid of a scan.
#include <zy3d/_3Mesh.h>
#include <zylib/model/_3MeshFit.h>

namespace Zyv4m8p0i23502t0 {
class PointSet;
class PtSelectionBase;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// The drawable mesh of a model mesh (caller holds the model lock).
ZY3D_EXPORT std::shared_ptr<const MeshData> makeMeshData(const Zy::_3MeshFit &mesh);
// Its display node placed in the frame of `scope`, answering the model mesh
// in lookups and picks.
ZY3D_EXPORT std::shared_ptr<_3Mesh> makeMeshNode(const Zy::_3MeshFit &mesh, const Zy::Object *scope);

// Meshes the measured cells of a scan grid (those in `selection`, all when
// null), in the scanner's frame: each square of four neighbouring cells
// gives up to two triangles, and a triangle is left out where an edge is
// longer than `maxEdgeFactor` times the distance of its nearer end from
// the scanner (a jump in depth, not a surface). Colours as the views show
// the scan. The point data is read under its read lock, waiting at most
// `lockSeconds`: call it without holding the model lock. False when the
// lock cannot be had or the grid is larger than a mesh may be.
ZY3D_EXPORT bool fitScanGridMesh(const Zy::PointSet &set, const Zy::PtSelectionBase *selection, double maxEdgeFactor,
                                 std::vector<Zy::_3MeshFit::Vertex> &vertices,
                                 std::vector<Zy::_3MeshFit::Triangle> &triangles, double lockSeconds = 5.0);
constexpr double DefaultMaxEdgeFactor = 0.05;

} // namespace Zy3dv4m8p0i23502t0
