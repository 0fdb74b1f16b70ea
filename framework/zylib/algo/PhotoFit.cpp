/*
 * Recovers where a camera stood from pixel and point pairs, then uses that camera to carry points
 * into the picture and pixels back onto a plane or scan. solve() builds one or two closed-form
 * starting cameras, refines them by least squares on the pixel error, and stores the better one in
 * the members that project() and pixelRay() read. The way back runs from surfaceAt(), which finds
 * a plane near the pixel's ray, to rayToPlane(), which intersects the two. The helpers measure
 * pixels from the picture's centre; the public methods add or subtract half the width and height.
 * surfaceAt() needs a solved camera, an image size and a depth source that can be found from the
 * tree's root.
 */
#include <zylib/algo/PhotoFit.h>

#include <zylib/algo/PlaneFit.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PhotoFit, Object, u"PhotoFit")

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

Vector3d toEigen(const Vec3d<double> &v) { return {v.x, v.y, v.z}; }
Vec3d<double> fromEigen(const Vector3d &v) { return {v.x(), v.y(), v.z()}; }

// The rotation nearest to `m` (orthonormal, determinant +1).
Matrix3d nearestRotation(const Matrix3d &m)
{
    // With m = U S V^T, the product U V^T is the closest orthogonal matrix. If that is a mirror
    // image, flipping the last column of U, which belongs to the smallest singular value, makes it
    // a rotation at the least cost.
    Eigen::JacobiSVD<Matrix3d> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix3d r = svd.matrixU() * svd.matrixV().transpose();
    if (r.determinant() < 0) {
        Matrix3d u = svd.matrixU();
        u.col(2) *= -1;
        r = u * svd.matrixV().transpose();
    }
    return r;
}

// A workspace point x has camera coordinates r * (x - c), so the rows of r are the camera's axes
// in the workspace and c is its position. The focal length f is in pixels.
struct Camera {
    Matrix3d r = Matrix3d::Identity();
    Vector3d c = Vector3d::Zero();
    double f = 1;
};

// Centred pixel coordinates of the pairs' pixels and their workspace points.
struct Observations {
    // The two vectors run in parallel: pixels[i] shows points[i].
    std::vector<Eigen::Vector2d> pixels;
    std::vector<Vector3d> points;
};

// Projects into pixels relative to the picture's centre: with f = 1000, camera coordinates (1,
// 0.5, 2) give (500, 250). px is left untouched on failure.
bool projectCentred(const Camera &cam, const Vector3d &x, Eigen::Vector2d &px)
{
    const Vector3d pc = cam.r * (x - cam.c);
    // Written as a negated comparison so that a NaN depth is refused along with zero and negative
    // ones.
    if (!(pc.z() > 0))
        return false;
    px = cam.f * pc.head<2>() / pc.z();
    return true;
}

// Sum of squared pixel errors; infinity when a point lies behind the camera.
double squaredError(const Camera &cam, const Observations &obs, Eigen::VectorXd *residuals = nullptr)
{
    double sum = 0;
    // Each pair fills two consecutive entries. After an infinite result the vector is only partly
    // filled, so callers must test the sum before using it.
    if (residuals)
        residuals->resize(Eigen::Index(2 * obs.points.size()));
    for (std::size_t i = 0; i < obs.points.size(); ++i) {
        Eigen::Vector2d px;
        if (!projectCentred(cam, obs.points[i], px))
            return INFINITY;
        const Eigen::Vector2d d = px - obs.pixels[i];
        if (residuals)
            residuals->segment<2>(Eigen::Index(2 * i)) = d;
        sum += d.squaredNorm();
    }
    return sum;
}

// The step holds a rotation vector (0 to 2), a shift of the centre (3 to 5) and, if there is a
// seventh entry, the change in the logarithm of the focal length.
Camera applyStep(const Camera &cam, const Eigen::VectorXd &step)
{
    Camera out = cam;
    const Vector3d w = step.head<3>();
    // The vector's length is the angle and its direction the axis; a zero vector has no axis, so
    // the rotation is then kept as it is.
    if (w.norm() > 0)
        out.r = cam.r * Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix();
    out.c += step.segment<3>(3);
    if (step.size() > 6)
        out.f = cam.f * std::exp(step(6));
    return out;
}

// Levenberg-Marquardt over rotation, centre and (when `withFocal`) the focal
// length, with a numerical Jacobian.
Camera refine(Camera cam, const Observations &obs, bool withFocal)
{
    // Without the focal length the step has six entries, and applyStep() then leaves f alone.
    const int np = withFocal ? 7 : 6;
    double lambda = 1e-3;
    Eigen::VectorXd res;
    double err = squaredError(cam, obs, &res);
    // A start that puts a point behind the camera has no usable residuals, so it is returned
    // unrefined; its error stays infinite and solve() will not pick it.
    if (!std::isfinite(err))
        return cam;
    for (int iter = 0; iter < 200 && err > 1e-24; ++iter) {
        Eigen::MatrixXd jac(res.size(), np);
        for (int k = 0; k < np; ++k) {
            Eigen::VectorXd d = Eigen::VectorXd::Zero(np);
            // The probe for the centre grows with its distance from the origin, so that it is not
            // lost in rounding: at 1000 units it is about 1e-4 instead of 1e-7.
            const double h = k < 3 ? 1e-7 : k < 6 ? 1e-7 * (1 + cam.c.norm()) : 1e-7;
            d(k) = h;
            Eigen::VectorXd rp, rm;
            const double ep = squaredError(applyStep(cam, d), obs, &rp);
            const double em = squaredError(applyStep(cam, -d), obs, &rm);
            if (!std::isfinite(ep) || !std::isfinite(em))
                return cam;
            // Central difference: the error terms of the first order in h cancel, which a
            // one-sided difference would keep.
            jac.col(k) = (rp - rm) / (2 * h);
        }
        const Eigen::MatrixXd jtj = jac.transpose() * jac;
        const Eigen::VectorXd jtr = jac.transpose() * res;
        bool improved = false;
        for (int tries = 0; tries < 20 && !improved; ++tries) {
            Eigen::MatrixXd a = jtj;
            // Damping is scaled by each parameter's own diagonal entry, since angles, lengths and
            // the logarithm have different units. The floor keeps the diagonal positive even for a
            // parameter that hardly moves the pixels.
            a.diagonal() += lambda * jtj.diagonal().cwiseMax(1e-12);
            const Eigen::VectorXd step = a.ldlt().solve(-jtr);
            Eigen::VectorXd nres;
            const Camera next = applyStep(cam, step);
            const double nerr = squaredError(next, obs, &nres);
            // Only a step that lowers the error is taken, so the result is never worse than the
            // start. A step that moves a point behind the camera gives infinity and counts as a
            // failure.
            if (std::isfinite(nerr) && nerr < err) {
                const double gain = err - nerr;
                cam = next;
                res = nres;
                err = nerr;
                // Success moves toward a plain Gauss-Newton step, failure toward a short, cautious
                // one. lambda carries over to the next iteration.
                lambda = std::max(lambda / 10, 1e-12);
                improved = true;
                if (gain < 1e-18 * (1 + err))
                    return cam;
            } else {
                lambda *= 10;
            }
        }
        // Twenty failed tries have raised the damping by 1e20, so no useful step is left.
        if (!improved)
            break;
    }
    return cam;
}

// Start for points on a plane: the homography from plane to picture, the
// focal length from its two orthogonality constraints (a picture taken
// square onto the plane leaves it open; then max(width, height)).
bool planarStart(const Observations &obs, double defaultFocal, Camera &cam, bool &focalKnown)
{
    std::vector<Vec3d<double>> pts;
    for (const auto &p : obs.points)
        pts.push_back(fromEigen(p));
    const PlaneFit::Result plane = PlaneFit::fit(pts);
    if (!plane.ok)
        return false;
    const Vector3d o = toEigen(plane.centroid);
    const Vector3d n = toEigen(plane.normal).normalized();
    // Any axis not nearly parallel to the normal gives a stable cross product. The x axis serves
    // unless the normal is within about 26 degrees of it; then the y axis does.
    Vector3d e1 = (std::abs(n.x()) < 0.9 ? Vector3d::UnitX() : Vector3d::UnitY()).cross(n).normalized();
    const Vector3d e2 = n.cross(e1);
    Matrix3d e;
    e << e1, e2, n;

    // normalised coordinates keep the linear system well conditioned
    const std::size_t count = obs.points.size();
    double sw = 0, sp = 0;
    std::vector<Eigen::Vector2d> ab(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Coordinates in the plane's own frame, with the centroid as origin. The third one, the
        // distance from the plane, is dropped.
        const Vector3d q = e.transpose() * (obs.points[i] - o);
        ab[i] = q.head<2>();
        sw += ab[i].norm();
        sp += obs.pixels[i].norm();
    }
    // Scales the mean distance to 1: pixels that lie 800 from the centre on average get sp =
    // 1/800. All-zero input keeps the factor 1 instead of dividing by zero.
    sw = sw > 0 ? count / sw : 1;
    sp = sp > 0 ? count / sp : 1;
    Eigen::MatrixXd a(Eigen::Index(2 * count), 9);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = ab[i].x() * sw, y = ab[i].y() * sw;
        const double u = obs.pixels[i].x() * sp, v = obs.pixels[i].y() * sp;
        // Each pair gives two linear equations in the nine entries of the homography, which is
        // fixed only up to scale; four pairs thus suffice.
        a.row(Eigen::Index(2 * i)) << x, y, 1, 0, 0, 0, -u * x, -u * y, -u;
        a.row(Eigen::Index(2 * i + 1)) << 0, 0, 0, x, y, 1, -v * x, -v * y, -v;
    }
    // The full V is needed: with four pairs the matrix is 8 x 9, and the solution is the ninth
    // column, which a thin V would not contain.
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd hv = svd.matrixV().col(8);
    Matrix3d hn;
    hn << hv(0), hv(1), hv(2), hv(3), hv(4), hv(5), hv(6), hv(7), hv(8);
    // Undoes both scalings, so that h maps unscaled plane coordinates to centred pixels.
    const Matrix3d h = Eigen::Vector3d(1 / sp, 1 / sp, 1).asDiagonal() * hn * Eigen::Vector3d(sw, sw, 1).asDiagonal();

    // The first two columns of K^-1 H must be perpendicular and equally long. With w = 1 / f^2
    // these rules read a1 w + b1 = 0 and a2 w + b2 = 0, and w below is their least-squares
    // solution; w = 1e-6 means f = 1000.
    const double a1 = h(0, 0) * h(0, 1) + h(1, 0) * h(1, 1), b1 = h(2, 0) * h(2, 1);
    const double a2 = h(0, 0) * h(0, 0) + h(1, 0) * h(1, 0) - h(0, 1) * h(0, 1) - h(1, 1) * h(1, 1);
    const double b2 = h(2, 0) * h(2, 0) - h(2, 1) * h(2, 1);
    const double w = (a1 * a1 + a2 * a2) > 0 ? -(a1 * b1 + a2 * b2) / (a1 * a1 + a2 * a2) : 0;
    // the perspective terms must be well above rounding for the focal length to show
    const double scale = h.col(0).head<2>().norm() + h.col(1).head<2>().norm();
    const double persp = (std::abs(h(2, 0)) + std::abs(h(2, 1))) * defaultFocal;
    focalKnown = w > 0 && persp > 1e-3 * scale;
    cam.f = focalKnown ? 1 / std::sqrt(w) : defaultFocal;

    Matrix3d kinvH = Eigen::Vector3d(1 / cam.f, 1 / cam.f, 1).asDiagonal() * h;
    // The two columns are images of unit axes, so their mean length must become 1: lengths 3 and 5
    // give lam = 0.25.
    double lam = 2 / (kinvH.col(0).norm() + kinvH.col(1).norm());
    // Entry (2, 2) is the depth of the plane's centroid. The homography's sign is arbitrary, so it
    // is chosen to make that depth positive.
    if (kinvH(2, 2) * lam < 0)
        lam = -lam; // the plane lies in front of the camera
    kinvH *= lam;
    Matrix3d rp;
    // The third axis is the cross product of the other two. Noise leaves the columns slightly
    // skewed, which nearestRotation() corrects.
    rp << kinvH.col(0), kinvH.col(1), kinvH.col(0).cross(kinvH.col(1));
    rp = nearestRotation(rp);
    const Vector3d t = kinvH.col(2);
    cam.r = rp * e.transpose();
    // From R (x - o) + t = R (x - C) follows C = o - R^T t.
    cam.c = o - cam.r.transpose() * t;
    return true;
}

// Start for points in space (six or more): the linear projection matrix.
bool spatialStart(const Observations &obs, Camera &cam)
{
    // Twelve entries up to scale leave eleven unknowns; at two equations a pair, that takes six
    // pairs.
    const std::size_t count = obs.points.size();
    Vector3d m = Vector3d::Zero();
    for (const auto &p : obs.points)
        m += p;
    m /= double(count);
    double s = 0, sp = 0;
    for (std::size_t i = 0; i < count; ++i) {
        s += (obs.points[i] - m).norm();
        sp += obs.pixels[i].norm();
    }
    s = s > 0 ? count / s : 1;
    sp = sp > 0 ? count / sp : 1;
    Eigen::MatrixXd a(Eigen::Index(2 * count), 12);
    for (std::size_t i = 0; i < count; ++i) {
        const Vector3d x = (obs.points[i] - m) * s;
        const double u = obs.pixels[i].x() * sp, v = obs.pixels[i].y() * sp;
        a.row(Eigen::Index(2 * i)) << x.x(), x.y(), x.z(), 1, 0, 0, 0, 0, -u * x.x(), -u * x.y(), -u * x.z(), -u;
        a.row(Eigen::Index(2 * i + 1)) << 0, 0, 0, 0, x.x(), x.y(), x.z(), 1, -v * x.x(), -v * x.y(), -v * x.z(), -v;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    const Eigen::VectorXd pv = svd.matrixV().col(11);
    Eigen::Matrix<double, 3, 4> pn;
    pn << pv(0), pv(1), pv(2), pv(3), pv(4), pv(5), pv(6), pv(7), pv(8), pv(9), pv(10), pv(11);
    Eigen::Matrix4d tw = Eigen::Matrix4d::Identity();
    // tw is the map x -> s (x - m) as a matrix; multiplying it in makes p accept plain workspace
    // points.
    tw.topLeftCorner<3, 3>() *= s;
    tw.topRightCorner<3, 1>() = -s * m;
    const Eigen::Matrix<double, 3, 4> p = Eigen::Vector3d(1 / sp, 1 / sp, 1).asDiagonal() * pn * tw;
    Matrix3d mm = p.leftCols<3>();
    Vector3d p4 = p.col(3);
    // The third row should be a unit axis of the camera, so its length is the unknown scale of the
    // matrix.
    double lam = mm.row(2).norm();
    if (!(lam > 0))
        return false;
    // The left side is the scaled depth of the centroid m; a negative value means the matrix came
    // out with the opposite sign.
    if (mm.row(2).dot(m) + p4(2) < 0)
        lam = -lam; // points in front of the camera
    // Takes one focal length for both directions, the mean of the two row lengths: rows of 1900
    // and 2100 with lam = 2 give 1000.
    const double f = (mm.row(0).norm() + mm.row(1).norm()) / (2 * std::abs(lam));
    if (!(f > 0) || !std::isfinite(f))
        return false;
    Matrix3d r;
    r.row(0) = mm.row(0) / (lam * f);
    r.row(1) = mm.row(1) / (lam * f);
    r.row(2) = mm.row(2) / lam;
    // A mirrored solution is refused here, because nearestRotation() would turn it into a rotation
    // that does not match the pairs.
    if (r.determinant() < 0)
        return false;
    cam.r = nearestRotation(r);
    cam.f = f;
    // The centre is the point the matrix maps to zero, M C + p4 = 0, so the matrix's scale and
    // sign cancel out.
    cam.c = -mm.fullPivLu().solve(p4);
    return cam.c.allFinite();
}

} // namespace

PhotoFit::PhotoFit()
{
    setName(String(u"Picture Fit"));
}

PhotoFit *PhotoFit::getActiveIn(Object *picture, bool activeOnly)
{
    if (!picture)
        return nullptr;
    for (const auto &child : picture->children())
        if (auto *fit = classCast<PhotoFit>(child.get()); fit && (!activeOnly || fit->isActive()))
            return fit;
    return nullptr;
}

int PhotoFit::createFitTo(Object *picture, SmartPtr<PhotoFit> &fit)
{
    auto *pic = classCast<Picture>(picture);
    if (!pic)
        return RC_MISSING_ARGUMENT;
    // The image must be in memory because its width and height become the fit's image size.
    if (!pic->isLoaded())
        pic->load();
    const QImage image = pic->getImage();
    if (image.isNull())
        return RC_MISSING_ARGUMENT;
    // Earlier fits are switched off before the new one is added, and a new fit starts active, so
    // getActiveIn() finds the new one.
    for (const auto &child : picture->children())
        if (auto *other = classCast<PhotoFit>(child.get()))
            other->setActive(false);
    SmartPtr<PhotoFit> made(new PhotoFit);
    made->setImageSize(image.width(), image.height());
    picture->addChild(made.get(), MakeNameUnique | NotifyParent);
    fit = made;
    return 0;
}

bool PhotoFit::checkDepthSource(const Object *object)
{
    if (classCast<const Plane>(object))
        return true;
    const auto *scan = classCast<const PtSetObject>(object);
    const PointSet *points = scan && scan->isLoaded() ? scan->getPointSet() : nullptr;
    return points && points->numCells() > 0 && points->xyz(0);
}

bool PhotoFit::setDepthSource(Object *object, int createType)
{
    (void)createType;
    if (!checkDepthSource(object))
        return false;
    // Only the path is kept, not a pointer; getDepthSource() looks the object up again on each
    // call.
    m_depthSourcePath = object->inqObjPath();
    return true;
}

Object *PhotoFit::getDepthSource() const
{
    const Object *root = findRoot();
    if (!root || m_depthSourcePath.isEmpty())
        return nullptr;
    Observer *found = root->inqObserver(m_depthSourcePath);
    return classCast<Object>(found);
}

void PhotoFit::setImageSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

// Makes the camera usable without pairs. The rotation must be orthonormal and the focal length
// non-zero, because pixelRay() inverts the one by transposing it and divides by the other.
void PhotoFit::setCamera(const std::array<double, 9> &rotation, const Vec3d<double> &centre, double focal)
{
    m_rotation = rotation;
    m_centre = centre;
    m_focal = focal;
    m_solved = true;
}

std::array<double, 9> PhotoFit::rotationLookingAt(const Vec3d<double> &eye, const Vec3d<double> &target,
                                                  const Vec3d<double> &up)
{
    // Looking along (0, 1, 0) with up (0, 0, 1) gives x = (1, 0, 0) and y = (0, 0, -1), so y
    // points down in the picture. The up vector must not be parallel to the view, or x has no
    // direction.
    Vec3d<double> z = target - eye;
    z.normalize();
    Vec3d<double> x = z.cross(up);
    x.normalize();
    const Vec3d<double> y = z.cross(x);
    return {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
}

int PhotoFit::solve()
{
    // Cleared first, so that each early return leaves the fit unsolved; the stored camera is
    // replaced only on success.
    m_solved = false;
    if (int(m_pairs.size()) < kMinPairs || m_width <= 0 || m_height <= 0)
        return RC_MISSING_ARGUMENT;
    Observations obs;
    for (const Pair &p : m_pairs) {
        if (!std::isfinite(p.u) || !std::isfinite(p.v) || !std::isfinite(p.point.x) || !std::isfinite(p.point.y)
            || !std::isfinite(p.point.z))
            return RC_MISSING_ARGUMENT;
        obs.pixels.emplace_back(p.u - m_width / 2.0, p.v - m_height / 2.0);
        obs.points.push_back(toEigen(p.point));
    }
    const double defaultFocal = std::max(m_width, m_height);
    Camera best;
    double bestErr = INFINITY;
    // points in space fix the focal length; on a plane (or nearly) the
    // homography does
    Camera spatial;
    if (obs.points.size() >= 6 && spatialStart(obs, spatial)) {
        spatial = refine(spatial, obs, true);
        bestErr = squaredError(spatial, obs);
        best = spatial;
    }
    Camera planar;
    bool focalKnown = false;
    if (planarStart(obs, defaultFocal, planar, focalKnown)) {
        // The focal length is refined when the homography showed it or when there are six or more
        // pairs. Otherwise it stays at the default, 4000 for a picture of 4000 x 3000, since
        // distance and focal length could trade off against each other.
        planar = refine(planar, obs, focalKnown || obs.points.size() >= 6);
        // An infinite or NaN error fails this comparison, so such a camera never replaces the
        // spatial one.
        if (const double e = squaredError(planar, obs); e < bestErr) {
            bestErr = e;
            best = planar;
        }
    }
    if (!std::isfinite(bestErr) || !(best.f > 0))
        return RC_MISSING_ARGUMENT;
    // Stored row by row: index 5 is row 1, column 2.
    for (int i = 0; i < 9; ++i)
        m_rotation[std::size_t(i)] = best.r(i / 3, i % 3);
    m_centre = fromEigen(best.c);
    m_focal = best.f;
    // Root mean square of the pixel distances per pair: distances of 3 and 4 give sqrt(25 / 2),
    // about 3.5.
    m_residual = std::sqrt(bestErr / double(obs.points.size()));
    m_solved = true;
    return 0;
}

// u and v are written only on success and may lie outside the picture, as nothing is clipped to
// its size.
bool PhotoFit::project(const Vec3d<double> &p, double &u, double &v) const
{
    Camera cam;
    for (int i = 0; i < 9; ++i)
        cam.r(i / 3, i % 3) = m_rotation[std::size_t(i)];
    cam.c = toEigen(m_centre);
    cam.f = m_focal;
    Eigen::Vector2d px;
    if (!projectCentred(cam, toEigen(p), px))
        return false;
    u = px.x() + m_width / 2.0;
    v = px.y() + m_height / 2.0;
    return true;
}

Vec3d<double> PhotoFit::pixelRay(double u, double v) const
{
    // With a width of 4000 and f = 2000, column 3000 gives x = 0.5, half a unit sideways for each
    // unit forward.
    const Vec3d<double> c{(u - m_width / 2.0) / m_focal, (v - m_height / 2.0) / m_focal, 1};
    // R^T c: the rows of R are the camera's axes
    Vec3d<double> d{m_rotation[0] * c.x + m_rotation[3] * c.y + m_rotation[6] * c.z,
                    m_rotation[1] * c.x + m_rotation[4] * c.y + m_rotation[7] * c.z,
                    m_rotation[2] * c.x + m_rotation[5] * c.y + m_rotation[8] * c.z};
    d.normalize();
    return d;
}

bool PhotoFit::surfacePlane(Vec3d<double> &origin, Vec3d<double> &normal) const
{
    const auto *plane = classCast<Plane>(getDepthSource());
    if (!plane)
        return false;
    double o[3], n[3];
    plane->inRootFrame(o, n);
    origin = {o[0], o[1], o[2]};
    normal = {n[0], n[1], n[2]};
    return normal.normalize();
}

bool PhotoFit::rayToPlane(double u, double v, const Vec3d<double> &o, const Vec3d<double> &n,
                          Vec3d<double> &p) const
{
    const Vec3d<double> d = pixelRay(u, v);
    const double den = d.dot(n);
    // The ray runs almost parallel to the plane, and the division below would give a meaningless
    // distance.
    if (std::abs(den) < 1e-12)
        return false;
    // The ray has unit length, so t is the distance from the camera: a plane 5 away along its
    // normal, met with den = 0.5, gives t = 10.
    const double t = (o - m_centre).dot(n) / den;
    if (!(t > 0))
        return false;
    p = m_centre + d * t;
    return true;
}

bool PhotoFit::surfaceAt(double u, double v, Vec3d<double> &origin, Vec3d<double> &normal) const
{
    if (!m_solved)
        return false;
    Object *source = getDepthSource();
    if (auto *scan = classCast<PtSetObject>(source)) {
        if (!scanSurfaceAt(*scan, u, v, origin, normal))
            return false;
    } else if (!surfacePlane(origin, normal)) {
        return false;
    }
    // A negative product means that the camera lies on the back side of the plane, so the normal
    // is turned round.
    if ((m_centre - origin).dot(normal) < 0)
        normal = normal * -1.0;
    return true;
}

bool PhotoFit::scanSurfaceAt(const PtSetObject &scan, double u, double v, Vec3d<double> &origin,
                             Vec3d<double> &normal) const
{
    PointSet *points = scan.isLoaded() ? scan.getPointSet() : nullptr;
    if (!points)
        return false;
    // Taken before any coordinates are read and held in a local until the function returns.
    PtDataAccessLock lock(points, PtDataAccessLock::TryWithTimeout, 5.0);
    if (!lock.isLocked())
        return false;
    const Mat4d<double> toRoot = scan.calcTrafoToRoot();
    Matrix3d r;
    for (int i = 0; i < 9; ++i)
        r(i / 3, i % 3) = m_rotation[std::size_t(i)];
    // a scan point in camera coordinates: R (M p - C), with the scan's
    // placement M folded in
    Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            m(i, k) = toRoot.at(k, i); // rows of the placement are the transformed axes
    const Matrix3d rm = r * m;
    // R (M p + T - C) splits into (R M) p + R (T - C). Both parts are computed once, leaving one
    // product and one sum per scan point.
    const Vector3d shift = r * (Vector3d(toRoot.at(3, 0), toRoot.at(3, 1), toRoot.at(3, 2)) - toEigen(m_centre));
    const double cu = u - m_width / 2.0, cv = v - m_height / 2.0;
    // the points nearest to the ray in the picture, by pixel distance
    struct Near {
        double d2, depth;
        Vector3d camera;
        // Orders by pixel distance, so the heap's front is the farthest of the points kept, the
        // one to drop next.
        bool operator<(const Near &o) const { return d2 < o.d2; }
    };
    std::vector<Near> heap;
    // One spare place, because a point is pushed before the farthest is popped.
    heap.reserve(kSurfacePoints + 1);
    std::vector<std::uint8_t> measured(std::size_t(points->sizeRows()));
    for (int c = 0; c < points->sizeCols(); ++c) {
        const float *xyz = points->xyz(std::uint32_t(c));
        if (!xyz)
            continue;
        points->measuredRows(c, measured.data());
        for (int row = 0; row < points->sizeRows(); ++row) {
            if (!measured[std::size_t(row)])
                continue;
            const float *q = xyz + std::size_t(row) * 3;
            const Vector3d pc = rm * Vector3d(q[0], q[1], q[2]) + shift;
            if (!(pc.z() > 0))
                continue;
            const double du = m_focal * pc.x() / pc.z() - cu, dv = m_focal * pc.y() / pc.z() - cv;
            const double d2 = du * du + dv * dv;
            // Once the heap is full, a point no nearer than the worst one kept cannot enter, which
            // spares most of the heap work on large scans.
            if (int(heap.size()) == kSurfacePoints && d2 >= heap.front().d2)
                continue;
            heap.push_back({d2, pc.z(), pc});
            std::push_heap(heap.begin(), heap.end());
            if (int(heap.size()) > kSurfacePoints) {
                std::pop_heap(heap.begin(), heap.end());
                heap.pop_back();
            }
        }
    }
    // a ray that passes the scan by far misses it
    const double reach = std::max(m_width, m_height) / 50.0;
    double nearest = INFINITY, front = INFINITY;
    for (const Near &n : heap) {
        nearest = std::min(nearest, n.d2);
        front = std::min(front, n.depth);
    }
    if (heap.size() < 3 || nearest > reach * reach)
        return false;
    // the front surface only: points behind an edge belong to another one
    std::vector<Vec3d<double>> surface;
    const Matrix3d rt = r.transpose();
    for (const Near &n : heap)
        if (n.depth <= front * 1.03 + 0.01)
            surface.push_back(fromEigen(rt * n.camera + toEigen(m_centre)));
    // The points were turned back into workspace coordinates above, so the plane needs no further
    // transformation.
    const PlaneFit::Result plane = PlaneFit::fit(surface);
    if (!plane.ok)
        return false;
    origin = plane.centroid;
    normal = plane.normal;
    return normal.normalize();
}

bool PhotoFit::pixelToSurface(double u, double v, Vec3d<double> &p) const
{
    Vec3d<double> o, n;
    // On a scan the result lies on the plane fitted around the ray, not on a measured point. p is
    // set only when both steps succeed.
    return surfaceAt(u, v, o, n) && rayToPlane(u, v, o, n, p);
}

bool PhotoFit::surfaceNormal(Vec3d<double> &n) const
{
    Vec3d<double> o;
    return surfaceAt(m_width / 2.0, m_height / 2.0, o, n);
}

void PhotoFit::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *f = classCast<const PhotoFit>(&from)) {
        m_active = f->m_active;
        m_width = f->m_width;
        m_height = f->m_height;
        m_pairs = f->m_pairs;
        m_solved = f->m_solved;
        m_residual = f->m_residual;
        m_rotation = f->m_rotation;
        m_centre = f->m_centre;
        m_focal = f->m_focal;
        // The copy names the same depth source by path; the source itself is not duplicated.
        m_depthSourcePath = f->m_depthSourcePath;
    }
}

int PhotoFit::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    auto put = [&](double v) {
        out << ' ';
        DataOutFormat<double>::put(out, v);
    };
    // Writes three items, each led by the keyword that readItem() looks for. The order of the
    // numbers must match there, since the values carry no names.
    out << "\n" << indent << "photofit " << (m_active ? 1 : 0) << ' ' << m_width << ' ' << m_height << ' '
        << (m_solved ? 1 : 0);
    for (double v : m_rotation)
        put(v);
    for (double v : {m_centre.x, m_centre.y, m_centre.z, m_focal, m_residual})
        put(v);
    // The count comes first so that the reader knows how much follows: two pairs are followed by
    // ten numbers.
    out << "\n" << indent << "pairs " << m_pairs.size();
    for (const Pair &p : m_pairs)
        for (double v : {p.u, p.v, p.point.x, p.point.y, p.point.z})
            put(v);
    out << "\n" << indent << "depthsource ";
    DataOutFormat<String>::put(out, m_depthSourcePath);
    // A failed stream stays failed, so one test at the end covers the writes before it.
    return out ? 0 : RC_WRITE_FAILED;
}

int PhotoFit::readItem(std::istream &in, ReadContextBase *ctx)
{
    const String key = ctx->currentReader()->keyword();
    // NaN and infinity are refused on reading, so they cannot enter the camera or the pairs from a
    // file.
    auto get = [&](double &d) { return DataInFormat<double>::get(in, d) && std::isfinite(d); };
    if (key == u"photofit") {
        int active = 0, solved = 0;
        if (!(in >> active >> m_width >> m_height >> solved) || m_width < 0 || m_height < 0)
            return RC_WRONG_FORMAT;
        for (double &v : m_rotation)
            if (!get(v))
                return RC_WRONG_FORMAT;
        if (!get(m_centre.x) || !get(m_centre.y) || !get(m_centre.z) || !get(m_focal) || !get(m_residual))
            return RC_WRONG_FORMAT;
        m_active = active != 0;
        // A camera without a positive focal length counts as unsolved, because pixelRay() divides
        // by it.
        m_solved = solved != 0 && m_focal > 0;
        return 0;
    }
    if (key == u"pairs") {
        long long n = 0;
        // The limit stops a damaged count from causing a huge allocation on the next line.
        if (!(in >> n) || n < 0 || n > 100000)
            return RC_WRONG_FORMAT;
        std::vector<Pair> pairs{std::size_t(n), Pair{}};
        for (Pair &p : pairs)
            if (!get(p.u) || !get(p.v) || !get(p.point.x) || !get(p.point.y) || !get(p.point.z))
                return RC_WRONG_FORMAT;
        // The list is replaced only after each pair has been read, so a broken item leaves the
        // former pairs in place.
        m_pairs = std::move(pairs);
        return 0;
    }
    if (key == u"depthsource") {
        String path;
        if (!DataInFormat<String>::get(in, path))
            return RC_WRONG_FORMAT;
        m_depthSourcePath = path;
        return 0;
    }
    // Other keywords belong to the base class.
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
