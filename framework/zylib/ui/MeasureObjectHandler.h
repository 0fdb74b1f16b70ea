#pragma once
// Measuring between two workspace objects (input mode 18 of the scan views
// and the workspace tree): the user clicks an object with a place (a
// sphere, a plane, a point, a 2-D object, a pipe, a scan), then a second
// one. The distance becomes a measure object "Distance" under the
// workspace's root, its points in the workspace's frame: kind 3 from one
// position to the other, or kind 2 when one object is a plane: from the
// other object's position perpendicular to the plane (two planes: from the
// second plane's origin to the first plane). The workspace is marked
// modified; the tool waits for the next pair.
#include <zylib/ui/ObjectPairHandler.h>

namespace Zyv4m8p0i23502t0 {

class MeasureObjectHandler : public ObjectPairHandler {
public:
    static constexpr int Mode = 18;
    MeasureObjectHandler(int id, BaseViewer *viewer) : ObjectPairHandler(id, viewer) {}
    explicit MeasureObjectHandler(BaseViewer *viewer) : ObjectPairHandler(Mode, viewer) {}

protected:
    SmartPtr<Object> makeResult(Object *first, Object *second) override;
    String prompt(bool second) const override;
};

} // namespace Zyv4m8p0i23502t0
