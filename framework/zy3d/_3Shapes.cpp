/*
 * Builds and places the nodes for spheres, planes, pipes, polylines and marker points. For the
 * three mesh shapes, create() assigns a unit mesh kept in a function-local static and a default
 * colour; place() then checks the sizes, composes the matrix and hands it to setPlacement(). The
 * meshes are const and shared by all nodes of a kind, so size and position must go into the
 * matrix, not into the vertices.
 */
#include "_3Shapes.h"

#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The unit shapes, made once: the renderer keys its buffers by the mesh, so
// every shape of a kind shares one upload.
std::shared_ptr<const MeshData> unitSphere()
{
    static const std::shared_ptr<const MeshData> mesh = [] {
        constexpr int kRings = 12, kSectors = 24;
        std::vector<Point3dC> v;
        std::vector<std::array<uint32_t, 3>> t;
        const uint32_t white = packRgba(255, 255, 255);
        // Both loops include their end value, giving 13 rings of 25 vertices. The last vertex of a
        // ring repeats the place of the first, so the indices below need no wrap.
        for (int r = 0; r <= kRings; ++r) {
            const double theta = kPi * r / kRings;
            for (int s = 0; s <= kSectors; ++s) {
                const double phi = 2 * kPi * s / kSectors;
                v.push_back({float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                             float(std::cos(theta)), white});
            }
        }
        for (int r = 0; r < kRings; ++r)
            for (int s = 0; s < kSectors; ++s) {
                // Vertex b lies one ring on from a: r = 1, s = 2 gives a = 27 and b = 52, hence
                // the triangles (27, 52, 28) and (28, 52, 53).
                const uint32_t a = uint32_t(r * (kSectors + 1) + s), b = a + kSectors + 1;
                // The poles' rings are points: one triangle there, not two.
                if (r > 0)
                    t.push_back({a, b, a + 1});
                if (r < kRings - 1)
                    t.push_back({a + 1, b, b + 1});
            }
        return MeshData::create(std::move(v), std::move(t));
    }();
    return mesh;
}

// The square [-0.5, 0.5]^2 in the XY plane.
std::shared_ptr<const MeshData> unitSquare()
{
    static const std::shared_ptr<const MeshData> mesh = [] {
        const uint32_t white = packRgba(255, 255, 255);
        std::vector<Point3dC> v{{-0.5f, -0.5f, 0, white}, {0.5f, -0.5f, 0, white}, {0.5f, 0.5f, 0, white},
                                {-0.5f, 0.5f, 0, white}};
        return MeshData::create(std::move(v), {{0, 1, 2}, {0, 2, 3}});
    }();
    return mesh;
}

// The side of the cylinder of radius 1 about Z from z = -0.5 to 0.5.
std::shared_ptr<const MeshData> unitTube()
{
    static const std::shared_ptr<const MeshData> mesh = [] {
        constexpr int kSectors = 24;
        const uint32_t white = packRgba(255, 255, 255);
        std::vector<Point3dC> v;
        std::vector<std::array<uint32_t, 3>> t;
        for (int s = 0; s < kSectors; ++s) {
            const double phi = 2 * kPi * s / kSectors;
            const float x = float(std::cos(phi)), y = float(std::sin(phi));
            v.push_back({x, y, -0.5f, white});
            v.push_back({x, y, 0.5f, white});
        }
        for (uint32_t s = 0; s < kSectors; ++s) {
            // Bottom vertices have even indices, top ones odd. The last sector wraps to close the
            // tube: s = 23 gives a = 46, b = 0.
            const uint32_t a = 2 * s, b = 2 * ((s + 1) % kSectors);
            t.push_back({a, b, a + 1});
            t.push_back({a + 1, b, b + 1});
        }
        return MeshData::create(std::move(v), std::move(t));
    }();
    return mesh;
}

// A rotation taking Z to `dir` (a unit vector).
Mat3d zTo(const Vec3d &dir)
{
    // This is the shortest rotation; the turn about `dir` is not chosen by the caller, which
    // decides how a square's edges lie.
    return Eigen::Quaterniond::FromTwoVectors(Vec3d::UnitZ(), dir).toRotationMatrix();
}

bool finite(const Mat4d &m)
{
    return m.allFinite();
}

// Sets the node's matrix when it changes; false for a matrix that is not finite.
bool setPlacement(_3Transform &node, const Mat4d &m)
{
    // Catches what the tests in place() let through, such as an infinite radius or a frame holding
    // NaN.
    if (!finite(m))
        return false;
    if (node.getTransformData() != m)
        node.setTrafoOut(m);
    return true;
}

} // namespace

std::shared_ptr<_3Sphere> _3Sphere::create()
{
    auto s = std::shared_ptr<_3Sphere>(new _3Sphere);
    s->m_mesh = unitSphere();
    s->m_drawColor = QColor(40, 170, 255);
    return s;
}

bool _3Sphere::place(const Mat4d &frame, const Vec3d &centre, double radius)
{
    // Written as a negation so that NaN is refused too.
    if (!(radius > 0))
        return false;
    Mat4d m = translation(centre);
    m.block<3, 3>(0, 0) *= radius;
    // Applied from right to left: scale, move to the centre, then `frame`. With radius 2, centre
    // (1, 0, 0) and an identity frame, the unit point (0, 0, 1) lands at (1, 0, 2).
    return setPlacement(*this, frame * m);
}

std::shared_ptr<_3Plane> _3Plane::create()
{
    auto p = std::shared_ptr<_3Plane>(new _3Plane);
    p->m_mesh = unitSquare();
    p->m_drawColor = QColor(90, 200, 120);
    return p;
}

bool _3Plane::place(const Mat4d &frame, const Vec3d &origin, const Vec3d &normal, double side)
{
    if (!(side > 0) || !(normal.norm() > 0))
        return false;
    Mat4d m = translation(origin);
    // The third axis is scaled too; the square has z = 0, so this does not show.
    m.block<3, 3>(0, 0) = zTo(normal.normalized()) * side;
    return setPlacement(*this, frame * m);
}

std::shared_ptr<_3Pipe> _3Pipe::create()
{
    auto p = std::shared_ptr<_3Pipe>(new _3Pipe);
    p->m_mesh = unitTube();
    p->m_drawColor = QColor(235, 150, 40);
    return p;
}

bool _3Pipe::place(const Mat4d &frame, const Vec3d &middle, const Vec3d &axis, double radius, double length)
{
    if (!(radius > 0) || !(length > 0) || !(axis.norm() > 0))
        return false;
    Mat4d m = translation(middle);
    // The scale stands to the right of the rotation so that it acts along the tube's own axes:
    // length 3 stretches it to z = -1.5 to 1.5 before it is turned.
    m.block<3, 3>(0, 0) = zTo(axis.normalized()) * Eigen::Vector3d(radius, radius, length).asDiagonal();
    return setPlacement(*this, frame * m);
}

void _3MeasureObject::setPolyline(const std::vector<Vec3d> &points, const QColor &color)
{
    std::vector<Vec3d> segments;
    // Points A, B, C become A, B, B, C. Fewer than two points give no segments, and i + 1 avoids
    // the unsigned wrap of size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        segments.push_back(points[i]);
        segments.push_back(points[i + 1]);
    }
    if (segments != m_segments || color != m_color)
        setSegments(std::move(segments), color);
}

void _3MeasureObject::setCaption(const QString &text)
{
    m_caption = text;
    changed();
}

std::shared_ptr<_3Point> _3Point::create(const QString &text, const Vec3d &at)
{
    auto p = std::shared_ptr<_3Point>(new _3Point);
    p->m_text = text;
    p->m_anchor = at;
    p->m_marker = QColor(255, 40, 40);
    return p;
}

} // namespace Zy3dv4m8p0i23502t0
