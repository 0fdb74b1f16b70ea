#pragma once
// Numeric helpers shared by views and dialogs: rounding, small vectors, 4x4
// matrices (row by row: element (r, c) is value 4r + c) and polar coordinates.

#include <zybase/ZyBaseConfig.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace Zyv4m8p0i23502t0 {

// Rounds halves away from zero (2.5 -> 3, -2.5 -> -3); values too large to
// have a fraction, infinities and NaN come back as they are.
ZYBASE_EXPORT double roundHalfAway(double x) noexcept;
// The same for float.
ZYBASE_EXPORT float roundHalfAwayFromZero(float x) noexcept;

template <typename T>
struct Vec3d
{
    T x = 0, y = 0, z = 0;

    constexpr Vec3d() noexcept = default;
    constexpr Vec3d(T x_, T y_, T z_) noexcept : x(x_), y(y_), z(z_) {}

    constexpr T dot(const Vec3d &o) const noexcept { return x * o.x + y * o.y + z * o.z; }
    constexpr T lengthSquared() const noexcept { return dot(*this); }
    T length() const noexcept { return T(std::sqrt(double(lengthSquared()))); }
    constexpr Vec3d operator+(const Vec3d &o) const noexcept { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3d operator-(const Vec3d &o) const noexcept { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3d operator*(T s) const noexcept { return {x * s, y * s, z * s}; }
    constexpr Vec3d cross(const Vec3d &o) const noexcept
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr bool operator==(const Vec3d &) const noexcept = default;

    // The angle between a and b in radians (0..pi); 0 when either is not
    // longer than 1e-5 or not a number.
    static double angleTo(const Vec3d &a, const Vec3d &b) noexcept
    {
        const double la = double(a.length()), lb = double(b.length());
        if (!(la > 1e-5) || !(lb > 1e-5))
            return 0.0;
        double c = double(a.dot(b)) / la / lb;
        c = c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
        return std::acos(c);
    }

    // Scales to unit length. A vector too short to have a direction (squared
    // length below 5e-17) becomes (1, 0, 0) and the answer is false.
    bool normalize() noexcept
    {
        const double s = double(x) * x + double(y) * y + double(z) * z;
        if (s < 0.001 && roundHalfAway(s * 1e16) == 0.0) {
            x = T(1);
            y = T(0);
            z = T(0);
            return false;
        }
        const double f = 1.0 / std::sqrt(s);
        x = T(x * f);
        y = T(y * f);
        z = T(z * f);
        return true;
    }
};

// A colour: red, green and blue, each from 0 (none) to 1 (full).
struct Color3d
{
    double r = 0, g = 0, b = 0;

    constexpr Color3d() noexcept = default;
    constexpr Color3d(double r_, double g_, double b_) noexcept : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const Color3d &) const noexcept = default;
};

template <typename T>
struct Mat4d
{
    T m[16] = {};

    constexpr T &at(int r, int c) noexcept { return m[4 * r + c]; }
    constexpr T at(int r, int c) const noexcept { return m[4 * r + c]; }
    constexpr bool operator==(const Mat4d &) const noexcept = default;

    // A shared constant identity matrix, built once.
    static const Mat4d &identity() noexcept
    {
        static const Mat4d s_identity = [] {
            Mat4d i;
            for (int k = 0; k < 4; ++k)
                i.at(k, k) = T(1);
            return i;
        }();
        return s_identity;
    }

    // result = a * b. `result` may be a or b: the product is then formed
    // aside first, so it is never computed from half-overwritten factors.
    static Mat4d &multiply(Mat4d &result, const Mat4d &a, const Mat4d &b) noexcept
    {
        if (&result == &a || &result == &b) {
            Mat4d t;
            multiply(t, a, b);
            return copy(result, t);
        }
        for (T &v : result.m)
            v = T(0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    result.at(i, j) += a.at(i, k) * b.at(k, j);
        return result;
    }
    static Mat4d &copy(Mat4d &target, const Mat4d &source) noexcept
    {
        for (int k = 0; k < 16; ++k)
            target.m[k] = source.m[k];
        return target;
    }
    template <typename U>
    static Mat4d<U> &toFloat(const Mat4d &source, Mat4d<U> &target) noexcept
    {
        for (int k = 0; k < 16; ++k)
            target.m[k] = U(source.m[k]);
        return target;
    }
    Mat4d transposed() const noexcept
    {
        Mat4d t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t.at(c, r) = at(r, c);
        return t;
    }

    // Splits the 3 x 3 block of m into a scale s (diagonal: the lengths of
    // rows 0..2) and a rotation r, row i of m = s(i, i) * row i of r; r
    // keeps m's translation. An axis of length 0 (or NaN) is rebuilt
    // orthogonal to the others: one or two such axes get the normalised
    // cross product of the first and last kept rows (kept in order 2, 1, 0);
    // with two, the lower one first becomes the part of (0, 0, 1), or of
    // (1, 0, 0) when the kept row lies within pi/4 of z, orthogonal to the
    // kept row. With three, r is the identity.
    static void decompose(const Mat4d &m, Mat4d &s, Mat4d &r) noexcept
    {
        s = identity();
        for (int i = 0; i < 3; ++i) {
            T d = T(0);
            for (int k = 0; k < 3; ++k)
                d += m.at(i, k) * m.at(i, k);
            s.at(i, i) = T(std::sqrt(double(d)));
        }
        r = identity();
        for (int k = 0; k < 3; ++k)
            r.at(3, k) = m.at(3, k);
        auto degenerate = [&](int i) { return s.at(i, i) == T(0) || std::isnan(double(s.at(i, i))); };
        bool any = false;
        for (int i = 2; i >= 0; --i) {
            if (degenerate(i)) {
                any = true;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                r.at(i, k) = m.at(i, k) / s.at(i, i);
        }
        if (!any)
            return;
        Vec3d<T> kept[3];
        int zero[3];
        int nKept = 0, nZero = 0;
        for (int i = 2; i >= 0; --i) {
            if (degenerate(i))
                zero[nZero++] = i;
            else
                kept[nKept++] = Vec3d<T>(r.at(i, 0), r.at(i, 1), r.at(i, 2));
        }
        if (nZero == 3) {
            r = identity();
            return;
        }
        auto setRow = [&](int i, const Vec3d<T> &v) {
            r.at(i, 0) = v.x;
            r.at(i, 1) = v.y;
            r.at(i, 2) = v.z;
        };
        if (nZero == 2) {
            const Vec3d<T> v = kept[0];
            Vec3d<T> c(0, 0, 1);
            if (Vec3d<T>::angleTo(c, v) < 0.7853981633974483)
                c = Vec3d<T>(1, 0, 0);
            Vec3d<T> w = c - v * c.dot(v);
            w.normalize();
            setRow(zero[nZero - 1], w);
            kept[nKept++] = w;
        }
        Vec3d<T> n = kept[0].cross(kept[nKept - 1]);
        n.normalize();
        setRow(zero[0], n);
    }

    // In-place inverse by Gauss-Jordan elimination with full pivoting.
    // Throws std::runtime_error (a std::exception) for a singular matrix; the
    // content is then unspecified.
    void invert()
    {
        bool used[4] = {false, false, false, false};
        int pivRow[4] = {0, 0, 0, 0};
        int pivCol[4] = {0, 0, 0, 0};
        for (int step = 0; step < 4; ++step) {
            double best = 0.0;
            int br = -1, bc = -1;
            for (int r = 0; r < 4; ++r) {
                if (used[r])
                    continue;
                for (int c = 0; c < 4; ++c) {
                    if (used[c])
                        continue;
                    const double v = std::fabs(double(at(r, c)));
                    if (v > best && v - best > 1e-15) {
                        best = v;
                        br = r;
                        bc = c;
                    }
                }
            }
            if (br < 0)
                throw std::runtime_error("singular matrix");
            if (br != bc)
                for (int c = 0; c < 4; ++c) {
                    T t = at(br, c);
                    at(br, c) = at(bc, c);
                    at(bc, c) = t;
                }
            used[bc] = true;
            pivRow[step] = br;
            pivCol[step] = bc;
            const T p = at(bc, bc);
            at(bc, bc) = T(1);
            const T inv = T(1) / p;
            for (int c = 0; c < 4; ++c)
                at(bc, c) *= inv;
            for (int j = 0; j < 4; ++j) {
                if (j == bc)
                    continue;
                const T d = at(j, bc);
                at(j, bc) = T(0);
                for (int c = 0; c < 4; ++c)
                    at(j, c) -= d * at(bc, c);
            }
        }
        for (int step = 3; step >= 0; --step) {
            const int r = pivRow[step], c = pivCol[step];
            if (r != c)
                for (int k = 0; k < 4; ++k) {
                    T t = at(k, r);
                    at(k, r) = at(k, c);
                    at(k, c) = t;
                }
        }
    }
};

// Range r, azimuth phi (counter-clockwise from +x in the x-y plane) and polar
// angle theta (from +z), angles in radians.
template <typename T>
class Polar3d
{
public:
    T r = 0, phi = 0, theta = 0;

    Polar3d() noexcept = default;
    Polar3d(T r_, T phi_, T theta_) noexcept : r(r_), phi(phi_), theta(theta_) {}
    virtual ~Polar3d() = default;
    Polar3d(const Polar3d &) = default;
    Polar3d &operator=(const Polar3d &) = default;

    virtual Vec3d<T> &toCartesian(Vec3d<T> &target) const noexcept
    {
        target.x = std::cos(phi) * r * std::sin(theta);
        target.y = std::sin(phi) * r * std::sin(theta);
        target.z = std::cos(theta) * r;
        return target;
    }
    // phi ends in [0, 2pi); a point at the origin gives both angles 0, a point
    // on the z axis phi 0 and theta 0 or pi.
    virtual void fromCartesian(const Vec3d<T> &s) noexcept
    {
        // pi at T's own precision: a float constant would put every double
        // angle on the negative x axis or z axis off by about 1e-7.
        constexpr T kPi = std::numbers::pi_v<T>, k2Pi = 2 * std::numbers::pi_v<T>;
        r = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        if (round5(r) == 0) {
            phi = theta = 0;
            return;
        }
        theta = std::acos(clampUnit(s.z / r));
        const T st = std::sin(theta);
        if (round5(st) == 0) {
            phi = 0;
            theta = s.z <= 0 ? kPi : T(0);
            return;
        }
        const T cy = (s.y / r) / st, cx = (s.x / r) / st;
        if (std::fabs(cy) > std::fabs(cx)) {
            phi = std::acos(clampUnit(cx));
            if (s.y < 0)
                phi = k2Pi - phi;
        } else {
            phi = std::asin(clampUnit(cy));
            if (s.x < 0)
                phi = kPi - phi;
            if (phi < 0)
                phi = phi + k2Pi;
        }
    }
    virtual Polar3d &copyTo(Polar3d &other) const noexcept
    {
        other.r = r;
        other.phi = phi;
        other.theta = theta;
        return other;
    }
    virtual void setFrom(const Polar3d &other) noexcept
    {
        r = other.r;
        phi = other.phi;
        theta = other.theta;
    }
    // True when `direction` (a unit vector) is not parallel or antiparallel to
    // the z axis within `tolerance`.
    virtual bool isOffAxis(const Vec3d<T> &direction, double tolerance) const noexcept
    {
        static const Vec3d<T> s_axis(0, 0, 1);
        return std::fabs(std::fabs(double(s_axis.dot(direction))) - 1.0) >= tolerance;
    }
    virtual Polar3d *create() const { return new Polar3d(); }

private:
    static T round5(T v) noexcept
    {
        if constexpr (sizeof(T) == sizeof(float))
            return roundHalfAwayFromZero(float(v * T(100000)));
        else
            return T(roundHalfAway(double(v) * 100000.0));
    }
    // acos/asin of a quotient that rounding pushed just past 1 stays defined.
    static T clampUnit(T v) noexcept { return v > T(1) ? T(1) : (v < T(-1) ? T(-1) : v); }
};

} // namespace Zyv4m8p0i23502t0
