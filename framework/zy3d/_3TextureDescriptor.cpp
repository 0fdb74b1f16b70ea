/*
 * Colours the meshes and point sets of a subtree as the descriptor says. applyTo() loads the
 * picture if one is needed, then walks the nodes; for a picture, sampled() works out one colour
 * per vertex, so the detail shown depends on how dense the vertices are.
 */
#include "_3TextureDescriptor.h"

#include "_3Mesh.h"

#include <QImage>
#include <QImageReader>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// The picture's colour at each vertex: the mesh's box seen across its
// smallest side, the picture stretched over it (top row at the box's top).
std::vector<uint32_t> sampled(const MeshData &mesh, const QImage &image)
{
    const Box3d box = mesh.bounds();
    const Vec3d size = box.size();
    // On equal sizes the lower axis wins. A box of 4 x 0.1 x 3 gives across = 1, so the picture
    // runs along X and Z.
    int across = 0;
    for (int k = 1; k < 3; ++k)
        if (size[k] < size[across])
            across = k;
    const int u = across == 0 ? 1 : 0, v = across == 2 ? 1 : 2;
    std::vector<uint32_t> out;
    out.reserve(mesh.vertices().size());
    for (const Point3dC &p : mesh.vertices()) {
        const Vec3d q(p.x, p.y, p.z);
        const double s = size[u] > 0 ? (q[u] - box.min[u]) / size[u] : 0.5;
        const double t = size[v] > 0 ? (box.max[v] - q[v]) / size[v] : 0.5;
        // The far edge has s = 1, which is one pixel too far: for a width of 100, 100 is clamped
        // to 99.
        const int x = std::clamp(int(s * image.width()), 0, image.width() - 1);
        const int y = std::clamp(int(t * image.height()), 0, image.height() - 1);
        const QRgb c = image.pixel(x, y);
        out.push_back(packRgba(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))));
    }
    return out;
}

} // namespace

int _3TextureDescriptor::applyTo(_3Object &node, QString *error) const
{
    QImage image;
    if (kind == Image) {
        QImageReader reader(imageFile);
        // Read before any node is touched, so a failure leaves the graph as it was.
        image = reader.read();
        if (image.isNull()) {
            if (error)
                *error = QStringLiteral("The picture \"%1\" cannot be read: %2").arg(imageFile, reader.errorString());
            return -1;
        }
    }
    struct Apply : _3Visitor {
        const _3TextureDescriptor &d;
        const QImage &image;
        int changed = 0;
        Apply(const _3TextureDescriptor &desc, const QImage &img) : d(desc), image(img) {}
        bool enter(_3Object &n, const Mat4d &) override
        {
            if (auto *mesh = dynamic_cast<_3Mesh *>(&n)) {
                mesh->setDrawColor(d.kind == SingleColour ? std::optional<QColor>(d.color) : std::nullopt);
                // Null for the other kinds, which takes away a picture applied earlier.
                mesh->setTexturedMesh(d.kind == Image && mesh->mesh() ? mesh->mesh()->recoloured(sampled(*mesh->mesh(), image))
                                                                      : nullptr);
                ++changed;
            } else if (auto *set = dynamic_cast<_3PointSet *>(&n)) {
                // Not counted as changed, but the nodes below are still visited.
                if (d.kind == Image)
                    return true;
                set->setScanPtDrawColor(d.kind == SingleColour ? std::optional<QColor>(d.color) : std::nullopt);
                ++changed;
            }
            return true;
        }
    } apply(*this, image);
    // Mode 2 reaches hidden nodes too, so they have the right colours when shown later.
    node.traverseVisitor(apply, 2);
    return apply.changed;
}

} // namespace Zy3dv4m8p0i23502t0
