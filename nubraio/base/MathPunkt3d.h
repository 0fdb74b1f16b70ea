// A 3-D vector of doubles.
#pragma once

#include <cmath>

namespace HarvoBase {

// Provides the vector arithmetic, products and length on which the line and plane computations are
// built. += and -= change the vector in place, while the other arithmetic returns a new one.
// Division does not check for zero, so callers must rule that out.
class MathPunkt3d
{
public:
    MathPunkt3d() = default;
    MathPunkt3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
    MathPunkt3d(const MathPunkt3d &) = default;
    MathPunkt3d &operator=(const MathPunkt3d &) = default;
    virtual ~MathPunkt3d() = default;

    MathPunkt3d &operator+=(const MathPunkt3d &o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    MathPunkt3d &operator-=(const MathPunkt3d &o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    friend MathPunkt3d operator+(const MathPunkt3d &a, const MathPunkt3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend MathPunkt3d operator-(const MathPunkt3d &a, const MathPunkt3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    MathPunkt3d operator*(double f) const { return {x * f, y * f, z * f}; }
    MathPunkt3d operator/(double f) const { return {x / f, y / f, z / f}; }
    // Compares exactly, without tolerance: results that differ by rounding are unequal, and a NaN
    // component makes a vector unequal even to itself.
    friend bool operator==(const MathPunkt3d &a, const MathPunkt3d &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

    // Operand order matters: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping them flips the
    // sign.
    MathPunkt3d cross(const MathPunkt3d &o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double dot(const MathPunkt3d &o) const { return x * o.x + y * o.y + z * o.z; }
    double length() const { return std::sqrt(x * x + y * y + z * z); }

    double x = 0;
    double y = 0;
    double z = 0;
};

} // namespace HarvoBase
