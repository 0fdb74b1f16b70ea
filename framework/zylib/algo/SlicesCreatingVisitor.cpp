/*
 * Appends a slice per visited plane to the caller's vector, which must outlive the visitor.
 */
#include <zylib/algo/SlicesCreatingVisitor.h>

#include <zylib/model/Plane.h>

namespace Zyv4m8p0i23502t0 {

int SlicesCreatingVisitor::visit(const Object *obj)
{
    const auto *plane = classCast<const Plane>(obj);
    // Other objects add no slice, yet return the same 0.
    if (!plane) return 0;
    ExportSlice s;
    s.planePath = plane->inqObjPath();
    plane->inRootFrame(s.origin, s.normal);
    s.thickness = m_thickness;
    s.radius = m_radius;
    m_slices.push_back(s);
    return 0;
}

} // namespace Zyv4m8p0i23502t0
