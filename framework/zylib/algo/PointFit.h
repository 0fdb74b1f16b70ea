#pragma once
// Points and lines fitted to marked scan points: the mean point of a
// selection, the mean weighted by the points' reflectance above the darkest
// one (the middle of a bright mark on a dark ground), and the straight line
// through the points (an edge, a rod). Each fit refuses (ok false) rather
// than answer a shape the points do not carry.
#include <zybase/MathHelpers.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointFit {
public:
    struct Result {
        Vec3d<double> point;
        double spread = 0; // rms distance of the points from it
        int numPoints = 0;
        bool ok = false;
    };
    // The mean of the points (at least one).
    static Result mean(const std::vector<Vec3d<double>> &points);
    // The mean with weights reflectance minus the least reflectance; refused
    // when the sizes differ or every point is as bright as the darkest.
    static Result contrastMean(const std::vector<Vec3d<double>> &points, const std::vector<double> &reflectance);
};

class LineFit {
public:
    // Points a fit needs at least.
    static constexpr int kMinPoints = 2;
    struct Result {
        // The segment the points span along the line; direction is the
        // unit vector from start to end.
        Vec3d<double> start, end, direction;
        double rms = 0; // of the points' distances from the line
        int numPoints = 0;
        bool ok = false;
    };
    // The least-squares line (the points' main direction through their
    // mean); refused for points all in one spot.
    static Result fit(const std::vector<Vec3d<double>> &points);
    // fit, then again without the points farther than 3 rms (at least
    // 1 mm) from the first line.
    static Result fitRobust(std::vector<Vec3d<double>> points);
};

} // namespace Zyv4m8p0i23502t0
