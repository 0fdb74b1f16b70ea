#pragma once
// Visitors that gather an object's global placement while they walk its
// parents (Object::parentVisitor): GatherTrafoOut multiplies the outgoing
// transformations from the object up to the root (object coordinates to
// workspace coordinates; row vectors, translation in 12..14), GatherTrafoIn
// gives its inverse. Both start from the identity, or from `start`.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

// A point through a placement in the row-vector convention (translation in
// row 3): q[j] = m[3][j] + x m[0][j] + y m[1][j] + z m[2][j].
template <typename U>
Vec3d<double> transformPoint(const Mat4d<double> &m, const Vec3d<U> &p)
{
    Vec3d<double> q;
    for (int j = 0; j < 3; ++j)
        (j == 0 ? q.x : j == 1 ? q.y : q.z) =
            m.at(3, j) + double(p.x) * m.at(0, j) + double(p.y) * m.at(1, j) + double(p.z) * m.at(2, j);
    return q;
}
// A direction through the rotation part only.
template <typename U>
Vec3d<double> transformVector(const Mat4d<double> &m, const Vec3d<U> &p)
{
    return transformPoint(m, p) - Vec3d<double>(m.at(3, 0), m.at(3, 1), m.at(3, 2));
}

class GatherTrafoOut : public GeneralVisitor<Object *> {
public:
    GatherTrafoOut() : m_trafo(Mat4d<double>::identity()) {}
    explicit GatherTrafoOut(const Mat4d<double> &start) : m_trafo(start) {}
    int visit(Object *obj) override
    {
        Mat4d<double> local, next;
        if (obj && obj->getLocalTrafo(local)) {
            Mat4d<double>::multiply(next, m_trafo, local);
            m_trafo = next;
        }
        return VisitContinue;
    }
    const Mat4d<double> &getTrafo() const { return m_trafo; }

private:
    Mat4d<double> m_trafo;
};

class GatherTrafoIn : public GatherTrafoOut {
public:
    using GatherTrafoOut::GatherTrafoOut;
    // The inverse of the gathered placement; false (and the identity) when
    // it cannot be inverted.
    bool getTrafoIn(Mat4d<double> &out) const
    {
        out = getTrafo();
        try {
            out.invert();
            return true;
        } catch (const std::exception &) {
            out = Mat4d<double>::identity();
            return false;
        }
    }
};

} // namespace Zyv4m8p0i23502t0
