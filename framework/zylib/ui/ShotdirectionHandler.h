#pragma once
// The shot-direction tool (input mode 20 of the scan views): the user
// clicks the sphere near the supposed origin of a shot, then the sphere in
// the shot's direction; the line from the first sphere's centre to the
// second's becomes a trajectory (a Line "Trajectory") in the folder "Shot
// Trajectories" under the workspace's root (made on first use), where the
// shot-origin construction finds it. Only spheres are picked; the tool
// waits for the next pair.
#include <zylib/ui/ObjectPairHandler.h>

namespace Zyv4m8p0i23502t0 {

class ShotdirectionHandler : public ObjectPairHandler {
public:
    static constexpr int Mode = 20;
    ShotdirectionHandler(int id, BaseViewer *viewer) : ObjectPairHandler(id, viewer) {}
    explicit ShotdirectionHandler(BaseViewer *viewer) : ObjectPairHandler(Mode, viewer) {}

    // The folder the trajectories go to.
    static const char16_t *folderName() { return u"Shot Trajectories"; }

protected:
    bool accepts(const Object *object) const override;
    SmartPtr<Object> makeResult(Object *first, Object *second) override;
    String prompt(bool second) const override;
};

} // namespace Zyv4m8p0i23502t0
