/*
 * Moves a sphere's centre, radius and fit quality between objects and their text form.
 * writeOwnData puts out one "sphere" line of five reals and a point count, and readItem takes them
 * back in the same order, so both must change together. Lines with another keyword go on to
 * Object.
 */
#include <zylib/model/Sphere.h>

#include <zylib/model/GatherTrafo.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Sphere, Object, u"Sphere")

Sphere::Sphere()
{
    setName(String(u"Sphere"));
}

void Sphere::set(const Vec3d<double> &centre, double radius)
{
    m_centre = centre;
    m_radius = radius;
}

Vec3d<double> Sphere::centreInRoot() const
{
    // Without a parent the sphere's frame is already the root's, so the centre is answered as it
    // is.
    return getParent() ? transformPoint(getParent()->calcTrafoToRoot(), m_centre) : m_centre;
}

void Sphere::adjustGlobalParamsToTrafo(const Mat4d<double> &m)
{
    // The radius is not touched, so a scale in the matrix would move the centre but not resize the
    // sphere.
    m_centre = transformPoint(m, m_centre);
}

void Sphere::setFitQuality(double rms, int numPoints)
{
    m_rms = rms;
    m_numPoints = numPoints;
}

void Sphere::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *s = classCast<const Sphere>(&from)) {
        set(s->m_centre, s->m_radius);
        setFitQuality(s->m_rms, s->m_numPoints);
    }
}

int Sphere::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "sphere";
    for (double v : {m_centre.x, m_centre.y, m_centre.z, m_radius, m_rms}) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    }
    out << ' ' << m_numPoints;
    return out ? 0 : RC_WRITE_FAILED;
}

int Sphere::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"sphere") {
        double v[5];
        for (double &d : v)
            if (!DataInFormat<double>::get(in, d) || !std::isfinite(d))
                return RC_WRONG_FORMAT;
        long long n = 0;
        // The count is read wider than int and then capped: 3000000000 passes this check and is
        // stored as 2147483647, while a negative count, radius or rms is refused before any member
        // changes.
        if (!(in >> n) || n < 0 || n > (1LL << 40) || v[3] < 0 || v[4] < 0)
            return RC_WRONG_FORMAT;
        set({v[0], v[1], v[2]}, v[3]);
        setFitQuality(v[4], int(std::min<long long>(n, 0x7fffffff)));
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
