/*
 * Keeps an origin, a normal and an optional border rectangle in the parent's frame, and converts,
 * moves, copies and streams them. Origin and normal change through set, which drops a border that
 * no longer fits, so code that keeps a border assigns it after calling set. Matrices act on row
 * vectors: elements 12 to 14 hold the translation.
 */
#include <zylib/model/Plane.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Plane, Object, u"Plane")

Plane::Plane(const String &name, const double origin[3], const double normal[3])
{
    setName(name);
    set(origin, normal);
}

void Plane::set(const double origin[3], const double normal[3])
{
    // the same plane with its normal's sense turned keeps the border
    const bool sameNormal = std::equal(normal, normal + 3, m_normal)
                            || (normal[0] == -m_normal[0] && normal[1] == -m_normal[1] && normal[2] == -m_normal[2]);
    // The comparison is exact and must come before the copies below. Going from normal (0,0,1) to
    // (0,0,-1) keeps the border, while (0,0,2) drops it.
    if (!std::equal(origin, origin + 3, m_origin) || !sameNormal)
        m_border.reset();
    std::copy(origin, origin + 3, m_origin);
    std::copy(normal, normal + 3, m_normal);
}

void Plane::inRootFrame(double origin[3], double normal[3]) const
{
    // Without a parent the plane's own frame counts as the root's, hence the identity.
    const Mat4d<double> m = getParent() ? getParent()->calcTrafoToRoot() : Mat4d<double>::identity();
    for (int k = 0; k < 3; ++k) {
        origin[k] = m_origin[0] * m.m[k] + m_origin[1] * m.m[4 + k] + m_origin[2] * m.m[8 + k] + m.m[12 + k];
        // A normal is a direction, so the translation is left out. Its length is not restored
        // here, unlike in adjustGlobalParamsToTrafo.
        normal[k] = m_normal[0] * m.m[k] + m_normal[1] * m.m[4 + k] + m_normal[2] * m.m[8 + k];
    }
}

namespace {
Vec3d<double> transformed(const Vec3d<double> &p, const Mat4d<double> &m)
{
    // With no rotation and a translation of (5,0,0), the point (1,2,3) becomes (6,2,3).
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}
} // namespace

std::optional<Plane::Border> Plane::borderInRootFrame() const
{
    if (!m_border)
        return std::nullopt;
    const Mat4d<double> m = getParent() ? getParent()->calcTrafoToRoot() : Mat4d<double>::identity();
    Border b = *m_border;
    for (Vec3d<double> &c : b)
        c = transformed(c, m);
    return b;
}

void Plane::adjustGlobalParamsToTrafo(const Mat4d<double> &m)
{
    // The corners are moved in a copy first, because set below may clear m_border.
    std::optional<Border> border = m_border;
    if (border)
        for (Vec3d<double> &c : *border)
            c = transformed(c, m);
    double o[3], n[3];
    for (int k = 0; k < 3; ++k) {
        o[k] = m_origin[0] * m.m[k] + m_origin[1] * m.m[4 + k] + m_origin[2] * m.m[8 + k] + m.m[12 + k];
        n[k] = m_normal[0] * m.m[k] + m_normal[1] * m.m[4 + k] + m_normal[2] * m.m[8 + k];
    }
    Vec3d<double> nv(n[0], n[1], n[2]);
    // A scaling matrix changes the length: a factor of 2 turns (0,0,1) into (0,0,2), which is
    // brought back to (0,0,1).
    nv.normalize();
    const double nn[3] = {nv.x, nv.y, nv.z};
    set(o, nn);
    m_border = border; // moved along with the plane
}

double Plane::signedDistance(const Vec3d<double> &p) const
{
    // For origin (0,0,2) and normal (0,0,1), the point (0,0,5) gives 3 and (0,0,0) gives -2. The
    // result is in metres when the normal has unit length.
    return (p - origin()).dot(normal());
}

void Plane::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *p = classCast<const Plane>(&from)) {
        set(p->m_origin, p->m_normal);
        m_rms = p->m_rms;
        m_thickness = p->m_thickness;
        // Must follow set, which may just have dropped the border.
        m_border = p->m_border;
    }
}

int Plane::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "plane";
    for (const double *v : {m_origin, m_normal})
        for (int k = 0; k < 3; ++k) {
            out << ' ';
            DataOutFormat<double>::put(out, v[k]);
        }
    if (m_thickness > 0) {
        out << "\n" << indent << "thickness ";
        DataOutFormat<double>::put(out, m_thickness);
    }
    if (m_border) {
        out << "\n" << indent << "border";
        for (const Vec3d<double> &c : *m_border)
            for (double v : {c.x, c.y, c.z}) {
                out << ' ';
                DataOutFormat<double>::put(out, v);
            }
    }
    // A stream failure persists, so one check at the end covers the writes above.
    return out ? 0 : RC_WRITE_FAILED;
}

int Plane::readItem(std::istream &in, ReadContextBase *ctx)
{
    // Values are read into locals first, so a malformed item leaves the plane unchanged. A border
    // has to follow its plane item, as writeOwnData orders them, since set may clear it.
    if (ctx->currentReader()->keyword() == u"plane") {
        double v[6];
        for (double &d : v)
            if (!DataInFormat<double>::get(in, d) || !std::isfinite(d)) return RC_WRONG_FORMAT;
        set(v, v + 3);
        return 0;
    }
    if (ctx->currentReader()->keyword() == u"thickness") {
        double t = 0;
        if (!DataInFormat<double>::get(in, t) || !std::isfinite(t) || t < 0) return RC_WRONG_FORMAT;
        m_thickness = t;
        return 0;
    }
    if (ctx->currentReader()->keyword() == u"border") {
        Border b;
        for (Vec3d<double> &c : b)
            for (double *d : {&c.x, &c.y, &c.z})
                if (!DataInFormat<double>::get(in, *d) || !std::isfinite(*d)) return RC_WRONG_FORMAT;
        m_border = b;
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
