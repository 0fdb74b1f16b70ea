/*
 * Holds an indexed triangle mesh and moves it to and from text. Copying and reading both end in
 * setMesh, which enforces the size limit, drops unusable triangles and counts the version up, so
 * stored triangles always name three different existing vertices.
 */
#include <zylib/model/_3MeshFit.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(_3MeshFit, Object, u"_3MeshFit")

bool _3MeshFit::setMesh(std::vector<Vertex> vertices, std::vector<Triangle> triangles)
{
    // Tested before anything is moved, so a refusal keeps the old mesh and its version.
    if (vertices.size() > MaxElements || triangles.size() > MaxElements)
        return false;
    const std::size_t n = vertices.size();
    // With three vertices, {0, 1, 3} goes because 3 is past the last index, and {0, 1, 1} because
    // it repeats a vertex.
    std::erase_if(triangles, [n](const Triangle &t) {
        return t[0] >= n || t[1] >= n || t[2] >= n || t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
    });
    m_vertices = std::move(vertices);
    m_triangles = std::move(triangles);
    // Counts up even when the new mesh equals the old one; a copy raises its own version and does
    // not take over the source's.
    ++m_version;
    return true;
}

void _3MeshFit::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *m = classCast<const _3MeshFit>(&from))
        setMesh(m->m_vertices, m->m_triangles);
}

int _3MeshFit::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "mesh " << m_vertices.size() << ' ' << m_triangles.size();
    for (const Vertex &v : m_vertices) {
        out << "\n" << indent;
        for (float c : {v.x, v.y, v.z}) {
            DataOutFormat<double>::put(out, double(c));
            out << ' ';
        }
        // Streamed as int because a std::uint8_t would come out as a character, not a number.
        out << int(v.rgb[0]) << ' ' << int(v.rgb[1]) << ' ' << int(v.rgb[2]);
    }
    for (const Triangle &t : m_triangles)
        out << "\n" << indent << t[0] << ' ' << t[1] << ' ' << t[2];
    return out ? 0 : RC_WRITE_FAILED;
}

int _3MeshFit::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() != u"mesh")
        return Object::readItem(in, ctx);
    // Counts are checked before anything is reserved; every value must be
    // there and in range, else the object is refused as a whole.
    int nv = -1, nt = -1;
    if (!DataInFormat<int>::get(in, nv) || !DataInFormat<int>::get(in, nt) || nv < 0 || nt < 0
        || std::uint32_t(nv) > MaxElements || std::uint32_t(nt) > MaxElements)
        return RC_WRONG_FORMAT;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    for (int i = 0; i < nv; ++i) {
        double p[3];
        int c[3];
        // The bound lies below the largest float, about 3.4e38, so the narrowing to float further
        // down cannot overflow.
        for (double &d : p)
            if (!DataInFormat<double>::get(in, d) || !std::isfinite(d) || std::abs(d) > 3.0e38)
                return RC_WRONG_FORMAT;
        for (int &k : c)
            if (!DataInFormat<int>::get(in, k) || k < 0 || k > 255)
                return RC_WRONG_FORMAT;
        Vertex v;
        v.x = float(p[0]);
        v.y = float(p[1]);
        v.z = float(p[2]);
        for (int k = 0; k < 3; ++k)
            v.rgb[k] = std::uint8_t(c[k]);
        // The list grows with the values really read, so a large count with little text behind it
        // fails early and costs little memory.
        vertices.push_back(v);
    }
    for (int i = 0; i < nt; ++i) {
        Triangle t{};
        for (std::uint32_t &k : t) {
            int idx = -1;
            // An index past the vertices refuses the whole mesh here, while a triangle that
            // repeats a vertex passes and is dropped by setMesh.
            if (!DataInFormat<int>::get(in, idx) || idx < 0 || idx >= nv)
                return RC_WRONG_FORMAT;
            k = std::uint32_t(idx);
        }
        triangles.push_back(t);
    }
    // The result needs no check, as both counts were already held to MaxElements.
    setMesh(std::move(vertices), std::move(triangles));
    return 0;
}

} // namespace Zyv4m8p0i23502t0
