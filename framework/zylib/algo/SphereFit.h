#pragma once
// Spheres fitted to scan points (the targets placed in a scene to register
// scans). The fit first solves the algebraic sphere (linear, no start
// needed), then refines centre and radius by least squares over the
// distances of the points from the surface, drops the points far off it (a
// wall behind the target, its stand) and fits again. A scanner sees only the front cap of a sphere; the refinement
// holds for caps down to a few tens of degrees.
#include <zylib/model/Sphere.h>

#include <zybase/MathHelpers.h>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtReference;
class PtSelectionBase;
class SelectedColumns;

class SphereFit {
public:
    // Points a fit needs at least (a free radius).
    static constexpr int kMinPoints = 4;
    // "Match Sphere Settings": process-wide, read by every fit.
    struct Settings {
        // Points farther off the surface than this many robust spreads
        // (1.4826 x the median distance, at least 1 mm) are dropped before
        // the second fit; 1 to 10.
        double outlierFactor = 3.0;
    };
    static Settings &settings();

    // The sphere of the reference's points, its centre in the scan's frame
    // (it belongs under the scan object). `radius` > 0 keeps that radius and
    // fits the centre alone; otherwise the radius is fitted too. `start`,
    // when given, is the first guess (and gives the name). Null when the
    // points carry no sphere; the reason is then added to the exceptions of
    // the scan's workspace root (code 26).
    static SmartPtr<Sphere> createFitTo(PtReference *ref, double radius = -1.0, Sphere *start = nullptr);

    // The radii of the spheres a user usually places (metres): the
    // identification of targets offers them.
    static std::vector<double> getDefaultRadius();

    struct Result {
        Vec3d<double> centre;
        double radius = 0, rms = 0;
        int numPoints = 0;
        bool ok = false;
    };
    // The least-squares sphere of the points; `radius` > 0 fixes the radius,
    // `start` (with start->ok) is the first guess.
    static Result fit(const std::vector<Vec3d<double>> &points, double radius = -1.0, const Result *start = nullptr);
    // fit, then again without the points farther from the surface than
    // three times the median deviation (scaled to a standard deviation; at
    // least 1 mm), until none is dropped (at most five rounds).
    static Result fitRobust(std::vector<Vec3d<double>> points, double radius = -1.0, const Result *start = nullptr);

    // ---- finding every sphere of the placed sizes in a scan
    // Seeds on the scan's grid (every second cell each way); around each
    // seed the points within 1.6 times the largest radius of it (a window
    // of cells as wide as that at the seed's range). A window that a plane
    // fits within max(5 % of the smallest radius, 2 mm) is flat and
    // skipped. Else, per target radius, fitRobust with that radius; the
    // sphere is taken when its points within max(3 rms, 2 mm) of the
    // surface (its support) number at least kMinSupport, their rms is at
    // most max(4 % of the radius, 2 mm), a free radius fitted to them lies
    // within max(15 %, 5 mm) of the target radius, a plane fits them at
    // least three times worse, the centre lies behind them as seen from the
    // scanner (the origin), and they spread across at least 0.2 radius
    // each way (a half-covered sphere still does). Cells of a taken sphere
    // seed nothing more; spheres of the same radius whose centres lie
    // within half of it are one (the one with more support stays). Found
    // spheres come with the most support first.
    static constexpr int kMinSupport = 12;
    // (seeds done, seeds in all); false cancels.
    using Progress = std::function<bool(int done, int total)>;
    // The spheres of `radii` (metres; none: getDefaultRadius) among the
    // points of `points` inside `region` (null: all), in the scan's frame.
    // `cancelled`, when given, tells whether `progress` stopped the search
    // (nothing is then answered).
    static std::vector<Result> findAll(const PointSet &points, const PtSelectionBase *region,
                                       std::vector<double> radii = {}, const Progress &progress = nullptr,
                                       bool *cancelled = nullptr);
    // The same among the cells of `cells` (a selection's, worked out on the
    // thread that owns the selection, so that the search may run on another).
    static std::vector<Result> findAll(const PointSet &points, const SelectedColumns &cells,
                                       std::vector<double> radii = {}, const Progress &progress = nullptr,
                                       bool *cancelled = nullptr);
};

} // namespace Zyv4m8p0i23502t0
