#pragma once
// Least-squares plane through scan points. A fit to a small seed (one cell
// clicked by the user) grows a window around it until it holds enough
// points, then drops the points far from the first plane and fits again, so
// an edge or a stray point near the seed does not tilt the plane.
#include <zylib/model/Plane.h>

#include <zybase/MathHelpers.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class PtReference;

class PlaneFit {
public:
    // Points a fit needs at least; a seed grows to this many.
    static constexpr int kMinPoints = 9;
    // The window a seed may grow to (cells each side), by default.
    static constexpr int kMaxGrow = 8;
    // "Expand Plane Settings": process-wide, read by every fit.
    struct Settings {
        int maxGrow = kMaxGrow; // 1 to 64
    };
    static Settings &settings();

    // The plane of the reference's points in the workspace's frame (the
    // scan's placement applied), normal toward the scanner; `templ` gives
    // the name and the parent is not set. Null when the points do not span
    // a plane.
    static SmartPtr<Plane> createFitTo(PtReference *ref, Plane *templ = nullptr);

    struct Result {
        Vec3d<double> centroid, normal;
        double rms = 0;
        bool ok = false;
    };
    // The least-squares plane of the points (at least three, not on a line).
    static Result fit(const std::vector<Vec3d<double>> &points);
    // fit, then again without the points farther than 3 rms (at least 1 mm).
    static Result fitRobust(std::vector<Vec3d<double>> points);
};

} // namespace Zyv4m8p0i23502t0
