#pragma once
// A straight line segment of the model (a shot trajectory, an edge): from
// its start to its end point in its parent's frame, metres; the direction
// runs from start to end.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class Line : public Object {
    ZYLIB_CLASS(Line)
public:
    Line();
    Line(const String &name, const Vec3d<double> &start, const Vec3d<double> &end);

    Vec3d<double> getStart() const { return m_start; }
    Vec3d<double> getEnd() const { return m_end; }
    void set(const Vec3d<double> &start, const Vec3d<double> &end);
    double length() const { return (m_end - m_start).length(); }

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Vec3d<double> m_start{0, 0, 0}, m_end{0, 0, 0};
};

} // namespace Zyv4m8p0i23502t0
