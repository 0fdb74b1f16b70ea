#pragma once
// The placement of a picture in the workspace: the pose and focal length of
// the camera that took it, found from pairs of matching points (a pixel of
// the picture and the workspace point it shows), and the surface (its depth
// source) onto which pixels are carried back. A fit is a child of its
// picture; the picture's active fit is the one in use.
//
// Camera model: pixel (u, v) of a W x H picture looks along the camera ray
// ((u - W/2) / f, (v - H/2) / f, 1) in camera coordinates (x right, y down,
// z forward); a workspace point X has camera coordinates R (X - C).
#include <zylib/model/Object.h>

#include <zybase/MathHelpers.h>

#include <array>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Picture;
class PtSetObject;

class PhotoFit : public Object {
    ZYLIB_CLASS(PhotoFit)
public:
    struct Pair {
        double u = 0, v = 0;   // pixel (column, row; fractions address inside a pixel)
        Vec3d<double> point;   // workspace (root) coordinates
    };
    // The fit needs at least this many pairs.
    static constexpr int kMinPairs = 4;

    PhotoFit();

    // The picture's active fit, or null. `activeOnly` false: any fit of it.
    static PhotoFit *getActiveIn(Object *picture, bool activeOnly = true);
    // A new fit, active, as a child of `picture` (others of it made
    // inactive): 0; 26 when `picture` is no picture with a known size.
    static int createFitTo(Object *picture, SmartPtr<PhotoFit> &fit);
    // Whether `object` can carry pixels back: a plane, or a loaded scan (a
    // point-set object with points; the surface at a pixel is the plane of
    // the scan points nearest to its ray, in front).
    static bool checkDepthSource(const Object *object);
    // Makes `object` the depth source (false when it cannot be one).
    bool setDepthSource(Object *object, int createType = 0);
    Object *getDepthSource() const;

    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    int getImageWidth() const { return m_width; }
    int getImageHeight() const { return m_height; }
    void setImageSize(int width, int height);

    const std::vector<Pair> &getPairs() const { return m_pairs; }
    void setPairs(std::vector<Pair> pairs) { m_pairs = std::move(pairs); }
    void addPair(double u, double v, const Vec3d<double> &point) { m_pairs.push_back({u, v, point}); }

    // Fits the camera to the pairs: 0; 26 with fewer than kMinPairs pairs or
    // pairs that do not fix a camera (points on a line, a camera that cannot
    // be found). The mean pixel error of the result is getResidual().
    int solve();
    bool isSolved() const { return m_solved; }
    double getResidual() const { return m_residual; }

    // The camera: R (rows: the camera's axes in workspace coordinates), its
    // centre and the focal length in pixels.
    const std::array<double, 9> &getRotation() const { return m_rotation; }
    Vec3d<double> getCentre() const { return m_centre; }
    double getFocal() const { return m_focal; }
    void setCamera(const std::array<double, 9> &rotation, const Vec3d<double> &centre, double focal);
    // The rotation of a camera at `eye` looking at `target` with `up` up in
    // its picture (rows: x right, y down, z forward).
    static std::array<double, 9> rotationLookingAt(const Vec3d<double> &eye, const Vec3d<double> &target,
                                                   const Vec3d<double> &up = {0, 0, 1});

    // The pixel that shows workspace point `p`; false behind the camera.
    bool project(const Vec3d<double> &p, double &u, double &v) const;
    // The workspace direction (unit) of the ray through a pixel.
    Vec3d<double> pixelRay(double u, double v) const;
    // Where a pixel's ray meets the depth source; false without a solved
    // camera or a depth source, or when the ray misses it.
    bool pixelToSurface(double u, double v, Vec3d<double> &p) const;
    // The depth source's normal (workspace, unit) turned toward the camera;
    // for a scan, where the middle of the picture looks.
    bool surfaceNormal(Vec3d<double> &n) const;
    // The surface around the point a pixel shows, as a plane (workspace;
    // the normal unit and turned toward the camera): the plane itself, or
    // the plane of a scan's points nearest to the pixel's ray (the front
    // ones). False without a solved camera or a depth source, when the ray
    // misses the scan, or while the scan's points stay busy (5 s).
    bool surfaceAt(double u, double v, Vec3d<double> &origin, Vec3d<double> &normal) const;
    // Where a pixel's ray meets a plane (in front of the camera); false
    // otherwise.
    bool rayToPlane(double u, double v, const Vec3d<double> &origin, const Vec3d<double> &normal,
                    Vec3d<double> &p) const;
    // How many scan points nearest to a ray make the surface there.
    static constexpr int kSurfacePoints = 48;

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    bool surfacePlane(Vec3d<double> &origin, Vec3d<double> &normal) const;
    bool scanSurfaceAt(const PtSetObject &scan, double u, double v, Vec3d<double> &origin,
                       Vec3d<double> &normal) const;

    bool m_active = true;
    int m_width = 0, m_height = 0;
    std::vector<Pair> m_pairs;
    bool m_solved = false;
    double m_residual = 0;
    std::array<double, 9> m_rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3d<double> m_centre{0, 0, 0};
    double m_focal = 1;
    String m_depthSourcePath; // path of the depth source in the workspace tree
};

} // namespace Zyv4m8p0i23502t0
