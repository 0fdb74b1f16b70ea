#pragma once
// Flat targets and slabs fitted to marked scan points: a circular flat
// target (a bright disc on a dark ground), a checkerboard target (four
// quadrants, diagonal ones alike) and a slab (a plate seen on two parallel
// faces). The flat targets are told apart by the points' reflectance; all
// build on the plane fit. Each fit refuses (ok false, a reason given)
// rather than answer a shape the points do not carry.
#include <zylib/algo/PlaneFit.h>

#include <zybase/MathHelpers.h>

#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct TargetPoint {
    Vec3d<double> p;
    double intensity = 0;
};

class TargetFit {
public:
    // Points a fit needs at least.
    static constexpr int kMinPoints = 20;
    // A flat target's points lie this close to their plane (rms, metres).
    static constexpr double kMaxFlatRms = 0.005;
    // A checkerboard's quadrants agree with at least this share of points.
    static constexpr double kMinCheckerboardScore = 0.85;
    // The faces of a slab are parallel within this angle (radians).
    static constexpr double kMaxSlabFaceAngle = 3.0 * 3.14159265358979323846 / 180.0;

    struct Result {
        Vec3d<double> centre;    // target centre, or a point on a slab's middle plane
        Vec3d<double> normal;    // unit, toward the scanner (the points' origin)
        double radius = 0;       // circular target: the disc's radius
        double thickness = 0;    // slab: distance between its faces
        double rms = 0;          // of the points from the fitted plane(s)
        double score = 0;        // checkerboard: agreement of the quadrants, 0..1
        int numPoints = 0;
        bool ok = false;
        std::string why;         // the reason of a refusal
    };

    // The centre of the bright disc on a flat, dark ground.
    static Result fitCircularFlat(const std::vector<TargetPoint> &points);
    // The corner where the four quadrants of a checkerboard meet.
    static Result fitCheckerboard(const std::vector<TargetPoint> &points);
    // A slab from points on two parallel faces: its middle plane and thickness.
    static Result fitSlab(const std::vector<Vec3d<double>> &points);
};

} // namespace Zyv4m8p0i23502t0
