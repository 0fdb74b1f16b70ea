/*
 * Turns model meshes into drawable data and display nodes, and builds new triangle meshes from the
 * grid of a scan. The two conversions only read the model mesh, copying its vertices with packed
 * colours. The grid fit walks every square of neighbouring cells under the set's read lock, makes
 * a vertex the first time a cell is needed and adds triangles that refer to vertices by index. Its
 * output arrays are cleared first, so a false answer leaves both empty.
 */
#include "MeshAdapter.h"

#include "Create3dVisitors.h"
#include "PtSetAdapter.h"

#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>

#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

std::shared_ptr<const MeshData> makeMeshData(const Zy::_3MeshFit &mesh)
{
    std::vector<Point3dC> vertices;
    vertices.reserve(mesh.vertices().size());
    for (const auto &v : mesh.vertices())
        vertices.push_back({v.x, v.y, v.z, packRgba(v.rgb[0], v.rgb[1], v.rgb[2])});
    return MeshData::create(std::move(vertices), mesh.triangles());
}

std::shared_ptr<_3Mesh> makeMeshNode(const Zy::_3MeshFit &mesh, const Zy::Object *scope)
{
    auto node = _3Mesh::create(makeMeshData(mesh));
    node->setTrafoOut(poseInScope(mesh, scope));
    // collectShown in ObjectHandlers.cpp compares this pointer with the moved model objects to
    // find their nodes.
    node->setCorrespondingZYObject(&mesh);
    node->setName(mesh.getName().toQString());
    return node;
}

bool fitScanGridMesh(const Zy::PointSet &constSet, const Zy::PtSelectionBase *selection, double maxEdgeFactor,
                     std::vector<Zy::_3MeshFit::Vertex> &vertices, std::vector<Zy::_3MeshFit::Triangle> &triangles,
                     double lockSeconds)
{
    vertices.clear();
    triangles.clear();
    // Locking changes no points; the lock lives in the set.
    auto &set = const_cast<Zy::PointSet &>(constSet);
    Zy::PtDataAccessLock lock(&set, Zy::PtDataAccessLock::TryWithTimeout, lockSeconds);
    if (!lock.isLocked())
        return false;
    const int cols = set.sizeCols(), rows = set.sizeRows();
    if (cols <= 0 || rows <= 0)
        return true;
    // Multiplied in 64 bits because the product can pass the int range: 100000 by 50000 cells is
    // 5000000000.
    if (uint64_t(cols) * uint64_t(rows) > Zy::_3MeshFit::MaxElements)
        return false;
    uint32_t low = 0, high = 0;
    if (!set.hasField(Zy::FieldColor) && set.hasField(Zy::FieldIntensity))
        intensityRange(set, low, high);
    // Vertex of each cell, made on first use (-1: none, no point).
    std::vector<int64_t> vertexOf(size_t(cols) * size_t(rows), -2);
    auto vertexAt = [&](int c, int r) -> int64_t {
        int64_t &v = vertexOf[size_t(c) * size_t(rows) + size_t(r)];
        if (v != -2)
            return v;
        // Marked as empty before the tests, so each early return below leaves the cell settled and
        // it is not looked up again by the neighbouring squares.
        v = -1;
        if (selection && !selection->isInside(c, r))
            return v;
        const Zy::SelectItem item = set.hitTestRel(c, r);
        if (!item.valid())
            return v;
        const Zy::ScanPt p = set.getScanPt(item);
        if (p.x == 0 && p.y == 0 && p.z == 0)
            return v;
        const uint32_t rgba = scanPointColour(set, item, low, high);
        Zy::_3MeshFit::Vertex out;
        out.x = p.x;
        out.y = p.y;
        out.z = p.z;
        out.rgb[0] = uint8_t(rgba & 0xFF);
        out.rgb[1] = uint8_t((rgba >> 8) & 0xFF);
        out.rgb[2] = uint8_t((rgba >> 16) & 0xFF);
        // The index is the size before the push. A vertex stays in the output even when every
        // triangle around it is rejected.
        v = int64_t(vertices.size());
        vertices.push_back(out);
        return v;
    };
    auto pos = [&](int64_t i) { return Vec3d(vertices[size_t(i)].x, vertices[size_t(i)].y, vertices[size_t(i)].z); };
    auto addTriangle = [&](int64_t a, int64_t b, int64_t c) {
        if (a < 0 || b < 0 || c < 0)
            return;
        const Vec3d pa = pos(a), pb = pos(b), pc = pos(c);
        for (const auto &[p, q] : {std::pair{pa, pb}, std::pair{pb, pc}, std::pair{pc, pa}}) {
            // The points lie in the scanner's frame, so the norm is the distance from the scanner.
            // With a factor of 0.05 and a nearer end at distance 10, an edge may be up to 0.5
            // long.
            const double nearer = std::min(p.norm(), q.norm());
            if ((p - q).norm() > maxEdgeFactor * nearer)
                return;
        }
        triangles.push_back({uint32_t(a), uint32_t(b), uint32_t(c)});
    };
    for (int c = 0; c + 1 < cols; ++c) {
        for (int r = 0; r + 1 < rows; ++r) {
            const int64_t a = vertexAt(c, r), b = vertexAt(c + 1, r), d = vertexAt(c, r + 1), e = vertexAt(c + 1, r + 1);
            // Split along the shorter diagonal; with a corner missing the
            // other three still make a triangle.
            if (a >= 0 && b >= 0 && d >= 0 && e >= 0) {
                if ((pos(a) - pos(e)).squaredNorm() <= (pos(b) - pos(d)).squaredNorm()) {
                    addTriangle(a, b, e);
                    addTriangle(a, e, d);
                } else {
                    addTriangle(a, b, d);
                    addTriangle(b, e, d);
                }
            } else if (a < 0) {
                // The corner orders here match the winding of the split squares above. If a second
                // corner is missing too, addTriangle meets its negative index and adds nothing.
                addTriangle(b, e, d);
            } else if (b < 0) {
                addTriangle(a, e, d);
            } else if (d < 0) {
                addTriangle(a, b, e);
            } else {
                addTriangle(a, b, d);
            }
        }
    }
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
