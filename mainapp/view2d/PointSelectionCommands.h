#pragma once
// Commands on the selected scan points, offered by the point menus of the
// quick view and the scan views ("Create Objects", "Scan Points" >
// "Delete"). They act on the point reference the menu made the context, or,
// called otherwise, on the workspace's current point selection.
#include "frame/MenuObject.h"

#include <zylib/command/Command.h>

namespace Zyv4m8p0i23502t0 {
class PtSelectionBase;
class PtSetObject;
} // namespace Zyv4m8p0i23502t0
namespace Zy = ::Zyv4m8p0i23502t0;

namespace Commands {

// The scan and its selected points a command works on (no scan: none).
// Caller holds the model lock.
struct SelectedScanPoints {
    Zy::SmartPtr<Zy::PtSetObject> scan;
    Zy::SmartPtr<Zy::PtSelectionBase> selection;
};
SelectedScanPoints selectedScanPoints(Zy::StateContext *state);

// "Create Objects": the object of one kind fitted to the selected points
// ("Expand Plane": their plane grown over the whole scan, PlaneFit::grow),
// put under their scan in its frame (named after the kind, made unique),
// and answered. Points that do not carry the shape make nothing; the
// workspace reports why (error 26). Enabled while the points are there
// for this thread.
class PointSelectionCommand_Fit : public Zy::Command {
public:
    enum Kind { Sphere, SphereRadius, Plane, ExpandPlane, Slab, MeanPoint, ContrastMeanPoint, Line, Pipe, Drop };
    PointSelectionCommand_Fit(const Zy::String &name, Kind kind);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    Kind m_kind;
};

// "Delete" of the point menus: after the user agreed, the selected points
// leave the scan and its file (written beside and renamed over it, with the
// file's pictures, info and scanner stream kept). A file that cannot be
// written leaves the points as they were and says why. Enabled as the fits.
class PtSetObjectCommand_DeleteScanPoints : public Zy::Command {
public:
    explicit PtSetObjectCommand_DeleteScanPoints(const Zy::String &name);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// "Find Objects" of a scan's tree row, the quick view's scan menu and the
// point menus, among the scan's points or the selected ones of the menu's
// point reference: "Spheres" ("SphereFit:MatchAll"), every sphere of the
// placed target sizes (SphereFit::getDefaultRadius, SphereFit::findAll),
// each put under the scan in its frame as a sphere "Sphere" with its fit
// quality; "Planes" ("PlaneExFit:MatchAll"), every plane of at least
// PlaneFit::kMinRegion points (PlaneFit::findAll), each a plane "Plane"
// with its rms, normal toward the scanner. Names are made unique. A scan
// not loaded is loaded first; the search shows its progress with Cancel (a
// cancelled search adds nothing); none found is said in a box. Answers the
// first object made.
class PtSetObjectCommand_FindObjects : public MenuObjectCommand {
public:
    enum Kind { Spheres, Planes };
    PtSetObjectCommand_FindObjects(const char16_t *name, Kind kind);

protected:
    bool enabledFor(Zy::Object *obj) const override;
    Zy::SmartPtr<Zy::BaseNode> run(Zy::StateContext *state) override;

private:
    Kind m_kind;
};

} // namespace Commands
