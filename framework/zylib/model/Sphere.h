#pragma once
// A sphere of the model (a target of a scan, fitted to its points): its
// centre in its parent's frame and its radius, metres. A fitted sphere also
// keeps how well it fits: the mean distance of its points from the surface
// and how many points it was fitted to.
#include <zylib/model/Object.h>

namespace Zyv4m8p0i23502t0 {

class Sphere : public Object {
    ZYLIB_CLASS(Sphere)
public:
    Sphere();

    Vec3d<double> getCentre() const { return m_centre; }
    double getRadius() const { return m_radius; }
    void set(const Vec3d<double> &centre, double radius);
    // The centre in the root's frame.
    Vec3d<double> centreInRoot() const;
    // Moves the centre by a transformation (row vectors, translation in the
    // last row, as Object::calcTrafoTo answers).
    void adjustGlobalParamsToTrafo(const Mat4d<double> &m);
    // Mean distance of the fitted points from the surface (0: not fitted).
    double getRms() const { return m_rms; }
    int getNumPoints() const { return m_numPoints; }
    void setFitQuality(double rms, int numPoints);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Vec3d<double> m_centre{0, 0, 0};
    double m_radius = 0;
    double m_rms = 0;
    int m_numPoints = 0;
};

} // namespace Zyv4m8p0i23502t0
