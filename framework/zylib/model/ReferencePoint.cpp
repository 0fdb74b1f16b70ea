/*
 * Gives a model object three coordinates that are copied, written and read with it. Writing puts
 * out the keyword and three numbers; readItem takes the same item back and leaves other keywords
 * to Object.
 */
#include <zylib/model/ReferencePoint.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ReferencePoint, Object, u"ReferencePoint")
ZY_IMPLEMENT_CLASS(ReferencePointFolder, Folder, u"ReferencePointFolder")

ReferencePoint::ReferencePoint(const String &name, double x, double y, double z)
{
    setName(name);
    setPosition(x, y, z);
}

void ReferencePoint::setPosition(double x, double y, double z)
{
    m_pos[0] = x;
    m_pos[1] = y;
    m_pos[2] = z;
}

void ReferencePoint::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *p = classCast<const ReferencePoint>(&from)) setPosition(p->m_pos[0], p->m_pos[1], p->m_pos[2]);
}

int ReferencePoint::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    // Two spaces for each level: depth 3 indents by six, a null context by none.
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "position";
    for (double v : m_pos) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    }
    return out ? 0 : RC_WRITE_FAILED;
}

int ReferencePoint::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"position") {
        double v[3];
        // Parsed into a local array first, so a malformed or non-finite third number leaves the
        // stored position as it was.
        for (double &d : v)
            if (!DataInFormat<double>::get(in, d) || !std::isfinite(d)) return RC_WRONG_FORMAT;
        setPosition(v[0], v[1], v[2]);
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
