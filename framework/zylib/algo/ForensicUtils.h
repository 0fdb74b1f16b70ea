#pragma once
// Blood-spatter and shot geometry: drops marked on a placed picture,
// trajectories back from the drops, and the point nearest to a set of lines
// (the origin). All computations run in the workspace's (root) frame; the
// objects made are stored in their parents' frames. The functions that
// change the tree take the current context's model lock themselves.
#include <zylib/model/Droplet.h>
#include <zylib/model/Line.h>

#include <zybase/MathHelpers.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class PhotoFit;

class ForensicUtils {
public:
    // Length of a trajectory drawn back from its drop (metres).
    static constexpr double kTrajectoryLength = 3.0;

    // The angle (radians) at which a drop met the surface: asin(width /
    // length); NaN for a drop without length.
    static double impactAngle(double width, double length);

    // A drop marked on a placed picture by an ellipse: it starts at pixel
    // `start` (where the blood comes from), ends at `end`, and its minor
    // axis is `ratio` times the major one (0 to 1), all in pixels. The
    // ellipse is carried onto the fit's surface through the local linear
    // part of the picture's projection, so a slanted view gives the true
    // length and width. Null without a solved fit with a surface, or for an
    // ellipse without length.
    static SmartPtr<Droplet> createDroplet(const PhotoFit &fit, double startU, double startV, double endU, double endV,
                                           double ratio);

    // What markDroplet answers.
    enum MarkResult { Marked = 0, NotPlaced = 1, OffSurface = 2 };
    // The folder under the workspace root that drops marked on pictures go
    // to (made on first use).
    static const char16_t *const kDropFolderName;
    // A drop marked by an ellipse on `picture` (as createDroplet), made with
    // the picture's active fit and stored in the workspace folder
    // kDropFolderName, in that folder's frame, named "Drop" (made unique).
    // NotPlaced when the picture has no active fit that is solved and has a
    // surface; OffSurface when the ellipse does not lie on the surface or
    // has no length (nothing is changed then). Takes the model lock.
    static MarkResult markDroplet(Object *picture, double startU, double startV, double endU, double endV,
                                  double ratio, SmartPtr<Droplet> *made = nullptr);

    // The ellipse under which a drop (workspace frame) shows in a fitted
    // picture, as the user marks it: from pixel (startU, startV) where the
    // blood came from to (endU, endV), the minor axis `ratio` times the
    // major one. The inverse of createDroplet. False without a solved fit or
    // for a drop behind the camera.
    static bool dropletInPicture(const PhotoFit &fit, const Droplet &drop, double &startU, double &startV, double &endU,
                                 double &endV, double &ratio);

    // The line (workspace frame) a drop came along: from the drop's centre
    // back toward its source; false for a degenerate drop.
    static bool trajectoryOf(const Droplet &drop, Vec3d<double> &point, Vec3d<double> &direction);

    // One trajectory per drop below `dropletFolder`, in the folder "<folder
    // name> Trajectories" beside it (made, or emptied and filled again).
    // Each line starts kTrajectoryLength back from its drop and ends at the
    // drop. Null when no drop gives a trajectory (nothing is changed then).
    static SmartPtr<Object> createTrajectories(Object *folder);

    struct NearestPoint {
        Vec3d<double> point{0, 0, 0};
        double spread = 0; // root mean square distance of the lines from the point
        int numLines = 0;
        bool ok = false;
    };
    // The least-squares point nearest to lines given by a point and a
    // direction each. Not ok for fewer than two lines that are not parallel.
    static NearestPoint nearestPoint(const std::vector<Vec3d<double>> &points,
                                     const std::vector<Vec3d<double>> &directions);

    // The origin of the lines below `folder`: an `Origin` "Origin" in the
    // folder (made, or updated). Null for fewer than two lines that are not
    // parallel (nothing is changed then).
    static SmartPtr<Origin> createOrigin(Object *folder);
};

} // namespace Zyv4m8p0i23502t0
