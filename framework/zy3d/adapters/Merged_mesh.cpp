/*
 * Joins several meshes into a single one placed below a target object. sourceOf reads a mesh with
 * its transform to the root, merge gathers vertices in root coordinates and renumbers triangles,
 * place moves the result into the target's frame, and makeMeshNode wraps it in model objects.
 * mergeAndPlace does the middle part from Source data alone, so reading the model and creating the
 * new objects can be separate steps around it.
 */
#include "Merged_mesh.h"

#include <zylib/model/Transform.h>
#include <zylib/storage/PtSetObject.h>

#include <stdexcept>

namespace Zy3dv4m8p0i23502t0 {

namespace {

const Zy::_3MeshFit *modelMesh(const _3Mesh &node)
{
    auto *object = static_cast<const Zy::Object *>(node.getCorrespondingZYObject());
    return object ? Zy::classCast<const Zy::_3MeshFit>(object) : nullptr;
}

// p * M for a row vector p (the model's convention).
Vec3d apply(const Zy::Mat4d<double> &m, const Vec3d &p)
{
    // The translation sits in m[12] to m[14]: with no rotation and m[12] = 5, the point (1, 2, 3)
    // becomes (6, 2, 3).
    return {p.x() * m.m[0] + p.y() * m.m[4] + p.z() * m.m[8] + m.m[12],
            p.x() * m.m[1] + p.y() * m.m[5] + p.z() * m.m[9] + m.m[13],
            p.x() * m.m[2] + p.y() * m.m[6] + p.z() * m.m[10] + m.m[14]};
}

} // namespace

std::vector<std::shared_ptr<_3Mesh>> Merged_mesh::collectMeshNodes(_3Object &root)
{
    struct Collect : _3Visitor {
        std::vector<std::shared_ptr<_3Mesh>> found;
        bool enter(_3Object &node, const Mat4d &) override
        {
            // The result shares ownership of the nodes, so they stay valid even if the graph drops
            // them afterwards.
            if (auto *mesh = dynamic_cast<_3Mesh *>(&node))
                found.push_back(std::static_pointer_cast<_3Mesh>(mesh->shared_from_this()));
            return true;
        }
    } collect;
    root.traverseVisitor(collect, 2);
    return collect.found;
}

Zy::PtSetObject *Merged_mesh::mergeableScan(const _3Mesh &node)
{
    const Zy::_3MeshFit *mesh = modelMesh(node);
    if (!mesh || !node.isVisible())
        return nullptr;
    // Only a mesh below a transform directly below a scan qualifies. This is also the structure
    // that arises when the holder from makeMeshNode is added to a scan.
    Zy::Object *transform = mesh->getParent();
    if (!transform || !Zy::classCast<Zy::Transform>(transform))
        return nullptr;
    return transform->getParent() ? Zy::classCast<Zy::PtSetObject>(transform->getParent()) : nullptr;
}

bool Merged_mesh::sourceOf(const _3Mesh &node, Source &source)
{
    const Zy::_3MeshFit *mesh = modelMesh(node);
    if (!mesh)
        return false;
    source.toRoot = mesh->calcTrafoToRoot();
    source.vertices = mesh->vertices();
    source.triangles = mesh->triangles();
    return true;
}

bool Merged_mesh::merge_mesh(const _3Mesh &node)
{
    Source source;
    if (!sourceOf(node, source))
        return false;
    merge(source);
    return true;
}

void Merged_mesh::merge(const Source &source)
{
    // Taken before any vertex is added, as it shifts the new triangles: with 100 vertices present,
    // triangle (0, 1, 2) becomes (100, 101, 102).
    const uint32_t first = uint32_t(m_vertices.size());
    m_positions.reserve(m_positions.size() + source.vertices.size());
    m_vertices.reserve(m_vertices.size() + source.vertices.size());
    for (const auto &v : source.vertices) {
        // m_positions and m_vertices grow together, and place relies on equal indices. Root
        // positions stay in double because float is too coarse for large coordinates: near 500000
        // its steps are about 0.03.
        m_positions.push_back(apply(source.toRoot, Vec3d(v.x, v.y, v.z)));
        m_vertices.push_back(v);
    }
    m_triangles.reserve(m_triangles.size() + source.triangles.size());
    for (const auto &t : source.triangles)
        m_triangles.push_back({t[0] + first, t[1] + first, t[2] + first});
    ++m_merged;
}

Zy::SmartPtr<Zy::Object> Merged_mesh::create_mesh_node(const Zy::Object &target) const
{
    std::vector<Zy::_3MeshFit::Vertex> vertices;
    std::vector<Zy::_3MeshFit::Triangle> triangles;
    if (!place(target.calcTrafoToRoot(), vertices, triangles))
        return nullptr;
    return makeMeshNode(std::move(vertices), std::move(triangles));
}

bool Merged_mesh::place(const Zy::Mat4d<double> &targetToRoot, std::vector<Zy::_3MeshFit::Vertex> &vertices,
                        std::vector<Zy::_3MeshFit::Triangle> &triangles) const
{
    // The outputs are written only after the last check has passed, so a false answer leaves them
    // untouched.
    if (m_triangles.empty())
        return false;
    // The target's children are placed by the target's own frame.
    Zy::Mat4d<double> fromRoot = targetToRoot;
    // The inversion throws for a matrix that has no inverse, such as one with a zero scale; that
    // becomes a plain false.
    try {
        fromRoot.invert();
    } catch (const std::exception &) {
        return false;
    }
    vertices = m_vertices;
    for (size_t i = 0; i < vertices.size(); ++i) {
        // Rounding to float comes only after the move into the target's frame, where numbers are
        // usually smaller: with an unrotated target at x = 100, a root x of 103 is stored as 3.
        const Vec3d p = apply(fromRoot, m_positions[i]);
        vertices[i].x = float(p.x());
        vertices[i].y = float(p.y());
        vertices[i].z = float(p.z());
    }
    triangles = m_triangles;
    return true;
}

Zy::SmartPtr<Zy::Object> Merged_mesh::makeMeshNode(std::vector<Zy::_3MeshFit::Vertex> vertices,
                                                   std::vector<Zy::_3MeshFit::Triangle> triangles)
{
    Zy::SmartPtr<Zy::_3MeshFit> mesh(new Zy::_3MeshFit(Zy::String(u"Mesh")));
    if (!mesh->setMesh(std::move(vertices), std::move(triangles)))
        return nullptr;
    // The holder gets no placement here, since the vertices are already in the target's frame; it
    // belongs directly below that target.
    Zy::SmartPtr<Zy::Object> holder(new Zy::Transform(Zy::String(u"Merged mesh")));
    holder->addChild(mesh.get());
    return holder;
}

bool Merged_mesh::mergeAndPlace(const std::vector<Source> &sources, const Zy::Mat4d<double> &targetToRoot,
                                Placed &placed, const Zy::ProgressFn &progress)
{
    Merged_mesh merged;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Called before each source and once more after the last: two sources give (0, 2), (1, 2)
        // and (2, 2). False stops the work with `placed` unchanged, and the caller gets the same
        // answer as for a merge without triangles.
        if (progress && !progress(i, sources.size()))
            return false;
        merged.merge(sources[i]);
    }
    if (progress && !progress(sources.size(), sources.size()))
        return false;
    return merged.place(targetToRoot, placed.vertices, placed.triangles);
}

} // namespace Zy3dv4m8p0i23502t0
