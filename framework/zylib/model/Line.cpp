/*
 * Keeps a segment's two end points and stores them as one "line" item of six numbers: start x, y,
 * z, then end x, y, z. writeOwnData and readItem must agree on the keyword and this order.
 */
#include <zylib/model/Line.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Line, Object, u"Line")

Line::Line()
{
    setName(String(u"Line"));
}

Line::Line(const String &name, const Vec3d<double> &start, const Vec3d<double> &end)
{
    setName(name);
    set(start, end);
}

void Line::set(const Vec3d<double> &start, const Vec3d<double> &end)
{
    m_start = start;
    m_end = end;
}

void Line::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *l = classCast<const Line>(&from))
        set(l->m_start, l->m_end);
}

int Line::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    // Two spaces per level: depth 3 indents by six, and a null context by none.
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "line";
    for (double v : {m_start.x, m_start.y, m_start.z, m_end.x, m_end.y, m_end.z}) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    }
    return out ? 0 : RC_WRITE_FAILED;
}

int Line::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"line") {
        double v[6];
        // All six numbers are read before set runs, so a missing or non-finite one leaves the old
        // segment untouched.
        for (double &d : v)
            if (!DataInFormat<double>::get(in, d) || !std::isfinite(d))
                return RC_WRONG_FORMAT;
        set({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
        return 0;
    }
    // Other keywords are left to the base class.
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
