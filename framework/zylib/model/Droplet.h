#pragma once
// A blood drop marked on a surface: an ellipse lying in the surface, in its
// parent's frame (metres). The long axis points the way the drop travelled
// (from the end where it came from to the opposite end); the normal points
// off the surface toward the side the drop came from.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class Droplet : public Object {
    ZYLIB_CLASS(Droplet)
public:
    Droplet();
    // `direction` and `normal` are made unit vectors, the direction
    // perpendicular to the normal; `width` is clamped to `length`.
    Droplet(const String &name, const Vec3d<double> &centre, const Vec3d<double> &direction,
            const Vec3d<double> &normal, double length, double width);

    Vec3d<double> getCentre() const { return m_centre; }
    Vec3d<double> getDirection() const { return m_direction; }
    Vec3d<double> getNormal() const { return m_normal; }
    double getLength() const { return m_length; }
    double getWidth() const { return m_width; }
    // False (nothing changes) for a degenerate drop: no length, a direction
    // along the normal, values that are not finite.
    bool set(const Vec3d<double> &centre, const Vec3d<double> &direction, const Vec3d<double> &normal,
             double length, double width);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Vec3d<double> m_centre{0, 0, 0}, m_direction{1, 0, 0}, m_normal{0, 0, 1};
    double m_length = 0, m_width = 0;
};

// The point nearest to a set of lines (a blood-spatter or shot origin), in
// its parent's frame; the spread is the root mean square distance of the
// lines from it.
class Origin : public Object {
    ZYLIB_CLASS(Origin)
public:
    Origin();
    Origin(const String &name, const Vec3d<double> &position, double spread, int numLines);

    Vec3d<double> getPosition() const { return m_position; }
    double getSpread() const { return m_spread; }
    int getNumLines() const { return m_numLines; }
    void set(const Vec3d<double> &position, double spread, int numLines);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Vec3d<double> m_position{0, 0, 0};
    double m_spread = 0;
    int m_numLines = 0;
};

} // namespace Zyv4m8p0i23502t0
