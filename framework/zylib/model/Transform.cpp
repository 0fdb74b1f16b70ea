/*
 * Keeps a placement matrix and carries it through copying and the "trafo" text item. The identity
 * is normally left out of the text, so an object being read must start with the identity for a
 * missing item to mean the same, as a newly built Transform does.
 */
#include <zylib/model/Transform.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Transform, Object, u"Transform")

Transform::Transform() = default;

Transform::Transform(const String &name)
{
    setName(name);
}

void Transform::setTranslation(double x, double y, double z)
{
    // Only the translation entries are replaced; a rotation already in the matrix stays.
    m_trafo.m[12] = x;
    m_trafo.m[13] = y;
    m_trafo.m[14] = z;
}

bool Transform::getLocalTrafo(Mat4d<double> &m) const
{
    m = m_trafo;
    return true;
}

void Transform::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (auto *t = classCast<const Transform>(&from))
        m_trafo = t->m_trafo;
}

int writeTrafoItem(std::ostream &out, WriteContextBase *ctx, const Mat4d<double> &m)
{
    if (m == Mat4d<double>::identity() && !(ModelOutFormat::getOutFormat(ctx) & ModelOutFormat::WriteAll))
        return 0;
    // From here on ctx must not be null, as its depth gives the indent.
    out << "\n" << std::string(size_t(ctx->depth) * 2, ' ') << "trafo";
    for (double v : m.m) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    }
    return out ? 0 : RC_WRITE_FAILED;
}

int readTrafoItem(std::istream &in, Mat4d<double> &result)
{
    // Filled apart from result, so a missing number leaves the caller's matrix unchanged.
    Mat4d<double> m;
    for (double &v : m.m)
        if (!DataInFormat<double>::get(in, v))
            return RC_WRONG_FORMAT;
    result = m;
    return 0;
}

int Transform::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    return writeTrafoItem(out, ctx, m_trafo);
}

int Transform::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() != u"trafo")
        return Object::readItem(in, ctx);
    return readTrafoItem(in, m_trafo);
}

} // namespace Zyv4m8p0i23502t0
