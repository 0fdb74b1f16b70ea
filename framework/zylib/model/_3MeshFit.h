#pragma once
// A triangle mesh of the model, fitted to scan points: vertices with their
// colours in the mesh's own frame (its parent's: it has no placement of its
// own), and triangles as three vertex indices. A mesh made from a scan
// hangs below a Transform of that scan; the 3-D views draw it.
#include <zylib/model/Object.h>

#include <array>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class _3MeshFit : public Object {
    ZYLIB_CLASS(_3MeshFit)
public:
    struct Vertex {
        float x = 0, y = 0, z = 0;
        std::uint8_t rgb[3] = {255, 255, 255};
    };
    using Triangle = std::array<std::uint32_t, 3>;
    // The most vertices or triangles a mesh takes (also from a file).
    static constexpr std::uint32_t MaxElements = 50'000'000;

    _3MeshFit() = default;
    explicit _3MeshFit(const String &name) { setName(name); }

    const std::vector<Vertex> &vertices() const { return m_vertices; }
    const std::vector<Triangle> &triangles() const { return m_triangles; }
    // Takes the mesh over; triangles naming a missing vertex or one vertex
    // twice are dropped. False (nothing changed) beyond MaxElements.
    bool setMesh(std::vector<Vertex> vertices, std::vector<Triangle> triangles);
    // Counts up with every change of the mesh (views compare it).
    std::uint64_t meshVersion() const { return m_version; }

    void copyOwnData(const Object &from) override;
    // Written as "mesh <vertices> <triangles>", then x y z r g b of each
    // vertex and the three indices of each triangle.
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    std::vector<Vertex> m_vertices;
    std::vector<Triangle> m_triangles;
    std::uint64_t m_version = 0;
};

} // namespace Zyv4m8p0i23502t0
