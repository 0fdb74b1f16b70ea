#pragma once
// Turns the planes of a model into the export record's slices: one
// ExportSlice per Plane met in a structure visit, with its object path, its
// origin and normal in the root's frame, and the given thickness and radius
// (metres).
#include <zylib/app/ExportSettings.h>
#include <zylib/model/Visitors.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;

class SlicesCreatingVisitor : public GeneralVisitor<const Object *> {
public:
    SlicesCreatingVisitor(std::vector<ExportSlice> &slices, double thickness, double radius)
        : m_slices(slices), m_thickness(thickness), m_radius(radius) {}
    int visit(const Object *obj) override;

private:
    std::vector<ExportSlice> &m_slices;
    double m_thickness;
    double m_radius;
};

} // namespace Zyv4m8p0i23502t0
