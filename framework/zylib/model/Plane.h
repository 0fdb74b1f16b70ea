#pragma once
// A plane of the model: a point on it and its normal, in its parent's frame
// (metres). Exports slice along planes and across a chosen one.
#include <zylib/model/Object.h>

#include <array>
#include <cmath>
#include <optional>

namespace Zyv4m8p0i23502t0 {

class Plane : public Object {
    ZYLIB_CLASS(Plane)
public:
    Plane() = default;
    Plane(const String &name, const double origin[3], const double normal[3]);

    const double *getOrigin() const { return m_origin; }
    const double *getNormal() const { return m_normal; }
    // A new origin or a turned normal drops the border (it no longer lies on
    // the plane); the normal's sense alone turned keeps it.
    void set(const double origin[3], const double normal[3]);
    // Origin and normal in the root's frame.
    void inRootFrame(double origin[3], double normal[3]) const;
    // Moves origin and normal by a transformation (row vectors, translation
    // in the last row, as Object::calcTrafoTo answers); the normal stays a
    // unit vector.
    void adjustGlobalParamsToTrafo(const Mat4d<double> &m);
    // Distance of a point from the plane, positive on the normal's side.
    double signedDistance(const Vec3d<double> &p) const;
    Vec3d<double> origin() const { return {m_origin[0], m_origin[1], m_origin[2]}; }
    Vec3d<double> normal() const { return {m_normal[0], m_normal[1], m_normal[2]}; }
    // The mean distance of the points it was fitted to (0: not fitted).
    double getRms() const { return m_rms; }
    void setRms(double rms) { m_rms = rms; }
    // A slab's thickness across the plane, which is its middle (0: a plane).
    double getThickness() const { return m_thickness; }
    void setThickness(double t) { m_thickness = t > 0 && std::isfinite(t) ? t : 0.0; }

    // The rectangle on the plane that its fitted points cover: four corners
    // in order round it, in the parent's frame. None for a plane made by
    // hand or changed since its fit.
    using Border = std::array<Vec3d<double>, 4>;
    const std::optional<Border> &getBorder() const { return m_border; }
    void setBorder(const Border &corners) { m_border = corners; }
    void clearBorder() { m_border.reset(); }
    // The border in the root's frame.
    std::optional<Border> borderInRootFrame() const;
    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    double m_origin[3] = {0, 0, 0};
    double m_normal[3] = {0, 0, 1};
    double m_rms = 0;
    double m_thickness = 0;
    std::optional<Border> m_border;
};

} // namespace Zyv4m8p0i23502t0
