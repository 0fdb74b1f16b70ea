/*
 * Computes point-to-line distances and line-plane intersections, relying on normals scaled to unit
 * length.
 */
#include "base/MathPlane.h"

#include "base/Error.h"

namespace HarvoBase {

double MathLine::distance(const MathPunkt3d &q) const
{
    return (v / v.length()).cross(q - P).length();
}

MathPlane::MathPlane(double a, double b, double c, double dist)
{
    const double len = MathPunkt3d(a, b, c).length();
    if (len == 0)
        throw MathErrorZerovector(Text(u"MathPlane: invalid parameters >"));
    n = MathPunkt3d(a / len, b / len, c / len);
    // d is scaled like the normal, so the plane stays put: (0, 0, 2) with -10 becomes (0, 0, 1)
    // with -5, still z = 5.
    d = dist / len;
}

MathPlane MathPlane::planeAtZ(const MathPunkt3d &p)
{
    return MathPlane(0, 0, 1, -p.z);
}

MathPlane MathPlane::planeAtX(const MathPunkt3d &p)
{
    return MathPlane(1, 0, 0, -p.x);
}

MathPlane MathPlane::planeAtY(const MathPunkt3d &p)
{
    return MathPlane(0, 1, 0, -p.y);
}

bool MathPlane::intersect(const MathLine &line, MathPunkt3d &out) const
{
    const double s = n.dot(line.v);
    if (s == 0)
        return false;
    // Solves n.(P + t v) + d = 0 for t. For the plane z = 5, P.z = 1 and v.z = 2, t is -(-5 + 1) /
    // 2 = 2.
    out = line.P + line.v * (-(d + n.dot(line.P)) / s);
    return true;
}

} // namespace HarvoBase
