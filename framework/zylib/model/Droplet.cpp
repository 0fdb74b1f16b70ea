/*
 * Two kinds of marks are kept as model objects, each stored in the text form as one keyword
 * followed by its numbers. writeOwnData and readItem share a fixed order of numbers, so they must
 * change together. Droplet values from a constructor or from text pass through its set, which
 * checks and normalizes them; Origin's set stores what it gets, and its readItem checks the
 * ranges.
 */
#include <zylib/model/Droplet.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Droplet, Object, u"Droplet")
ZY_IMPLEMENT_CLASS(Origin, Object, u"Origin")

namespace {

bool finite(const Vec3d<double> &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void putValues(std::ostream &out, WriteContextBase *ctx, const char *keyword, std::initializer_list<double> values)
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << keyword;
    for (double v : values) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    }
}

template <std::size_t N>
bool getValues(std::istream &in, double (&v)[N])
{
    // Stops at the first number that is missing or not finite; earlier elements are overwritten by
    // then, so callers use v only on success.
    for (double &d : v)
        if (!DataInFormat<double>::get(in, d) || !std::isfinite(d))
            return false;
    return true;
}

} // namespace

Droplet::Droplet()
{
    setName(String(u"Droplet"));
}

Droplet::Droplet(const String &name, const Vec3d<double> &centre, const Vec3d<double> &direction,
                 const Vec3d<double> &normal, double length, double width)
{
    // Values that set refuses leave the member defaults in place, so the object then has length 0.
    setName(name);
    set(centre, direction, normal, length, width);
}

bool Droplet::set(const Vec3d<double> &centre, const Vec3d<double> &direction, const Vec3d<double> &normal,
                  double length, double width)
{
    if (!finite(centre) || !finite(direction) || !finite(normal) || !std::isfinite(length) || !std::isfinite(width)
        || !(length > 0) || width < 0)
        return false;
    Vec3d<double> n = normal;
    if (!n.normalize())
        return false;
    // keep only the part of the direction that lies in the surface
    Vec3d<double> d = direction - n * direction.dot(n);
    // With normal (0,0,1) a direction (3,0,4) has become (3,0,0) here and ends as (1,0,0); one
    // along the normal leaves no direction, and the drop is refused.
    if (!d.normalize())
        return false;
    // Nothing is stored before every check has passed, so a refused call keeps the old drop whole.
    m_centre = centre;
    m_direction = d;
    m_normal = n;
    m_length = length;
    // A width of 5 with a length of 3 is stored as 3, which keeps m_length the long axis.
    m_width = std::min(width, length);
    return true;
}

void Droplet::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *d = classCast<const Droplet>(&from)) {
        m_centre = d->m_centre;
        m_direction = d->m_direction;
        m_normal = d->m_normal;
        m_length = d->m_length;
        m_width = d->m_width;
    }
}

int Droplet::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    putValues(out, ctx, "droplet",
              {m_centre.x, m_centre.y, m_centre.z, m_direction.x, m_direction.y, m_direction.z, m_normal.x,
               m_normal.y, m_normal.z, m_length, m_width});
    return out ? 0 : RC_WRITE_FAILED;
}

int Droplet::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"droplet") {
        // Three vectors, length and width make 3 * 3 + 2 = 11 numbers; set normalizes the vectors
        // again after reading.
        double v[11];
        if (!getValues(in, v) || !set({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, v[9], v[10]))
            return RC_WRONG_FORMAT;
        return 0;
    }
    return Object::readItem(in, ctx);
}

Origin::Origin()
{
    setName(String(u"Origin"));
}

Origin::Origin(const String &name, const Vec3d<double> &position, double spread, int numLines)
{
    setName(name);
    set(position, spread, numLines);
}

void Origin::set(const Vec3d<double> &position, double spread, int numLines)
{
    m_position = position;
    m_spread = spread;
    m_numLines = numLines;
}

void Origin::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *o = classCast<const Origin>(&from))
        set(o->m_position, o->m_spread, o->m_numLines);
}

int Origin::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    putValues(out, ctx, "origin", {m_position.x, m_position.y, m_position.z, m_spread, double(m_numLines)});
    return out ? 0 : RC_WRITE_FAILED;
}

int Origin::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"origin") {
        double v[5];
        // The line count is read as a double; the limit of 1e9 keeps it within a 32-bit int for
        // the cast below, which cuts 12.7 to 12.
        if (!getValues(in, v) || v[3] < 0 || v[4] < 0 || v[4] > 1e9)
            return RC_WRONG_FORMAT;
        set({v[0], v[1], v[2]}, v[3], int(v[4]));
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
