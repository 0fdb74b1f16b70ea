#pragma once
// Synthetic registration scenes with targets (reference points) on the
// walls, floor and ceiling of a room. Layout Room: a 20 x 12 x 3 m room in
// which every scan sees the same `targetsPerScan` targets. Layout Chain: scans
// standing along a long room 12 m wide, each seeing `targetsPerScan` targets,
// half of them shared with the previous scan and half with the next. The true placement of every scan is known; the scans are
// placed off it by a random motion and their targets measured with noise,
// as asked. The first scan stands at its true place (the reference).
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>

#include <cstdint>
#include <string>
#include <vector>

namespace regscene {

struct Options {
    enum Layout { Room, Chain } layout = Room;
    int scans = 3;
    int targetsPerScan = 30;   // even; half shared with each neighbour
    double noise = 0.0;        // standard deviation of a measured target, metres (each axis)
    double offset = 0.02;      // largest shift of a scan off its true place, metres (each axis)
    double turn = 0.2;         // largest turn of a scan off its true place, degrees (each axis)
    double spacing = 4.0;      // distance of neighbouring scans, metres
    std::uint32_t seed = 1;
    // Points of each scan (in memory): a grid of columns x columns/2
    // measurements of the room around the scanner; 0: targets only.
    int pointColumns = 0;
    // Non-empty: the scans go into a new cluster of this name in the scans
    // folder, which is then the scene's folder.
    std::string cluster;
    // Scans whose targets stay out of reach (they share none): their
    // targets lie 1 km away from everyone else's. In a chain, an isolated
    // scan also parts its neighbours.
    std::vector<int> isolated;
};

struct Scene {
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::RootObject> root;
    Zyv4m8p0i23502t0::PtSetFolder *folder = nullptr; // the scans folder, or the cluster
    std::vector<Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSetObject>> scans;
    std::vector<Zyv4m8p0i23502t0::Mat4d<double>> truth; // true placement of each scan
    int sharedTargets = 0; // pairs of targets of different scans (what a search should find)
};

// The scans go into the scans folder of `root` (a new root when null).
Scene make(const Options &o, Zyv4m8p0i23502t0::RootObject *root = nullptr);

// Largest distance (metres) and turn (radians) between a placement and
// the true one.
struct PoseError {
    double translation = 0, rotation = 0;
};
PoseError poseError(const Zyv4m8p0i23502t0::Mat4d<double> &placed, const Zyv4m8p0i23502t0::Mat4d<double> &truth);
// The largest errors over the scene's scans as they are placed now.
PoseError largestError(const Scene &s);

// What noise alone leaves of a least-squares placement of the scene (the
// `fixed` scans at their true placements, every pair of scans sharing a
// target one residual),
// when each target is measured with Gaussian noise of `noise` metres on
// each axis: from the information the shared targets carry about the
// scans, at their true placements (first order, which holds while the
// turns stay small).
struct Drift {
    // Root mean square distance of each scan's origin from its truth
    // (metres) and of its turn (radians); infinite for a scan linked to
    // no fixed one; 0 for a fixed one.
    std::vector<double> translation, rotation;
    // The scans' present errors weighed by the inverse of their
    // covariance, per degree of freedom: close to 1 (within a few
    // sqrt(2 / dof)) for the best placement the targets allow, larger when
    // the placement falls short of it.
    double normalized = 0;
    int dof = 0;
};
Drift expectedDrift(const Scene &s, double noise, const std::vector<int> &fixed = {0});

} // namespace regscene
