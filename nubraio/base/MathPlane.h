// Planes and straight lines as far as the octree's line queries need them.
#pragma once

#include "base/MathPunkt3d.h"

namespace HarvoBase {

// The points P + t v.
class MathLine
{
public:
    MathLine() = default;
    MathLine(const MathPunkt3d &base, const MathPunkt3d &direction) : P(base), v(direction) {}

    // Distance of q from the line; v must not be the zero vector.
    double distance(const MathPunkt3d &q) const;

    MathPunkt3d P;
    MathPunkt3d v;
};

// The points p with n.p + d = 0, n of unit length.
class MathPlane
{
public:
    // Normal (a, b, c) and d, all divided by |(a, b, c)|; throws MathErrorZerovector when that is 0.
    MathPlane(double a, double b, double c, double d);

    static MathPlane planeAtZ(const MathPunkt3d &p);
    static MathPlane planeAtX(const MathPunkt3d &p);
    static MathPlane planeAtY(const MathPunkt3d &p);

    // False when the line is parallel to the plane (the out point is untouched).
    bool intersect(const MathLine &line, MathPunkt3d &out) const;

    const MathPunkt3d &normal() const { return n; }
    double distance() const { return d; }

private:
    MathPunkt3d n;
    double d = 0;
};

} // namespace HarvoBase
