#pragma once
// Least-squares plane through scan points. A fit to a small seed (one cell
// clicked by the user) grows a window around it until it holds enough
// points, then drops the points far from the first plane and fits again, so
// an edge or a stray point near the seed does not tilt the plane.
#include <zylib/model/Plane.h>

#include <zybase/MathHelpers.h>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtReference;
class PtSelectionBase;
class SelectedColumns;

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
        // The rectangle on the plane that the points cover (Plane::Border):
        // sides along their main direction and across it.
        Plane::Border border;
    };
    // The least-squares plane of the points (at least three, not on a line).
    // Points span a plane when their spread across the main direction (its
    // standard deviation) is at least twice that off the plane and at least
    // 2 % of that along it; a noisy line does not.
    static constexpr double kMinWidthToThickness = 2.0;
    static constexpr double kMinWidthToLength = 0.02;
    static Result fit(const std::vector<Vec3d<double>> &points);
    // fit, then again without the points farther than 3 rms (at least 1 mm).
    static Result fitRobust(std::vector<Vec3d<double>> points);

    // ---- planes grown over a scan's grid
    // A plane grows from its seed cells over their eight neighbours: a cell
    // joins when its point lies within max(3 rms, 5 mm) of the plane and
    // within max(5 cm, 5 % of its range) of the neighbour it was reached
    // from (no leap over a gap or onto a surface behind); the plane is
    // fitted again each time its points have doubled, and once at the end.
    // A scan that goes round is grown across its first and last columns.
    // Normals point toward the scanner (the origin of the scan's frame).
    struct Grown {
        Result plane;
        int numPoints = 0;
    };
    // The plane of the selected cells of `seed` (fitRobust; fewer than
    // kMinPoints: the cells two around them) grown over the whole scan; not
    // ok when the seed spans no plane.
    static Grown grow(const PointSet &points, const PtSelectionBase &seed);
    // The same from the cells of `seed` (a selection's, worked out on the
    // thread that owns it).
    static Grown grow(const PointSet &points, const SelectedColumns &seed);

    // Points a found plane holds at least.
    static constexpr int kMinRegion = 200;
    using Progress = std::function<bool(int done, int total)>;
    // Every plane of at least kMinRegion points among the cells of
    // `region` (null: all), grown only over those cells. Seeds on every
    // fourth cell each way whose 5 x 5 window is whole, not yet taken, and
    // fits a plane within 5 mm rms; cells a growth took (found or too
    // small) seed and join no other. Largest first. `cancelled` as in
    // SphereFit::findAll.
    static std::vector<Grown> findAll(const PointSet &points, const PtSelectionBase *region,
                                      const Progress &progress = nullptr, bool *cancelled = nullptr);
    // The same among the cells of `cells` (as SphereFit::findAll).
    static std::vector<Grown> findAll(const PointSet &points, const SelectedColumns &cells,
                                      const Progress &progress = nullptr, bool *cancelled = nullptr);
};

} // namespace Zyv4m8p0i23502t0
