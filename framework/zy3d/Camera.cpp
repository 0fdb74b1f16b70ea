/*
 * Turns a camera's position and two angles into view axes, matrices and pick rays, and keeps
 * observers informed of changes. Every orientation goes through setRotation, which limits the
 * tilt, and rotation() rebuilds the axes from the angles on demand. Setters that accept a value
 * end in changed(), which raises the version and then calls the observers. The perspective and
 * orthographic cameras add a lens: an opening angle or a world height, from which framing,
 * projection and rays are derived.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

namespace {
Mat3d rotX(double rad)
{
    return Eigen::AngleAxisd(rad, Vec3d::UnitX()).toRotationMatrix();
}
Mat3d rotZ(double rad)
{
    return Eigen::AngleAxisd(rad, Vec3d::UnitZ()).toRotationMatrix();
}
} // namespace

// Copies the version number but not the observers, so a clone starts with nobody listening. The
// mutex cannot be copied and is made anew.
Camera::Camera(const Camera &o)
    : m_name(o.m_name), m_pos(o.m_pos), m_rotCenter(o.m_rotCenter), m_rotX(o.m_rotX), m_rotZ(o.m_rotZ),
      m_aspect(o.m_aspect), m_autoClip(o.m_autoClip), m_near(o.m_near), m_far(o.m_far), m_docDist(o.m_docDist),
      m_version(o.m_version.load())
{
}

// The aspect ratio is left as it is, and the version counts on from this camera's own number.
void Camera::assignFrom(const Camera &o)
{
    m_name = o.m_name;
    m_pos = o.m_pos;
    m_rotCenter = o.m_rotCenter;
    m_rotX = o.m_rotX;
    m_rotZ = o.m_rotZ;
    m_autoClip = o.m_autoClip;
    m_near = o.m_near;
    m_far = o.m_far;
    m_docDist = o.m_docDist;
    changed();
}

void Camera::changed()
{
    ++m_version;
    std::vector<CameraObserver *> obs;
    {
        // The list is copied under the lock and called outside it, so an observer may add or
        // remove observers from its callback without locking the mutex twice. A round goes to
        // those registered when it began.
        std::lock_guard<std::mutex> lock(m_obsMutex);
        obs = m_observers;
    }
    for (CameraObserver *o : obs)
        o->cameraChanged(this);
}

void Camera::addObserver(CameraObserver *o)
{
    std::lock_guard<std::mutex> lock(m_obsMutex);
    if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
        m_observers.push_back(o);
}

void Camera::rmObserver(CameraObserver *o)
{
    std::lock_guard<std::mutex> lock(m_obsMutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

void Camera::setCamPos(const Vec3d &pos)
{
    m_pos = pos;
    changed();
}

// Does not notify: callers finish their other updates and then call changed() themselves. The turn
// is not wrapped, so it may grow past 360.
void Camera::setRotation(double rx, double rz)
{
    m_rotX = std::clamp(rx, -180.0, 0.0);
    m_rotZ = rz;
}

void Camera::setRotXVal(double degrees)
{
    setRotation(degrees, m_rotZ);
    changed();
}

void Camera::setRotZVal(double degrees)
{
    setRotation(m_rotX, degrees);
    changed();
}

Mat3d Camera::rotation() const
{
    // The tilt is applied first, then the turn. With rotX -90 and rotZ 0 the view runs along +Y
    // with +Z up; rotZ 90 then swings it to -X.
    return rotZ(m_rotZ * kDegToRad) * rotX(-m_rotX * kDegToRad);
}

Vec3d Camera::extractCamDir() const { return -rotation().col(2); }
Vec3d Camera::extractCamUpDir() const { return rotation().col(1); }
Vec3d Camera::extractCamRightDir() const { return rotation().col(0); }

void Camera::setCamDir(const Vec3d &dirIn, const Vec3d &up)
{
    Vec3d dir = dirIn.norm() > 0 ? dirIn.normalized() : Vec3d(1, 0, 0);
    // Straight down gives acos(1) = 0, level gives -90 and straight up -180. The clamp keeps
    // rounding from pushing acos out of its domain, which would yield NaN.
    double rx = -std::acos(std::clamp(-dir.z(), -1.0, 1.0)) / kDegToRad;
    Vec3d right = dir.cross(up);
    right.z() = 0; // no roll: the right vector stays level
    double rz;
    if (right.norm() > 1e-12) {
        // The turn is the angle of the level right vector from +X: looking along +Y with +Z up
        // gives right = (1, 0, 0) and a turn of 0.
        rz = std::atan2(right.y(), right.x()) / kDegToRad;
    } else {
        // dir is vertical and up is parallel to it: keep the current turn
        rz = m_rotZ;
    }
    setRotation(rx, rz);
    changed();
}

void Camera::setRotCenter(const Vec3d &c)
{
    m_rotCenter = c;
    changed();
}

void Camera::rotateCenter(double dx, double dz, bool aboutRotCenter)
{
    Vec3d centre = aboutRotCenter ? m_rotCenter : Vec3d(m_pos + extractCamDir() * m_docDist);
    Mat3d before = rotation();
    setRotation(m_rotX + dx, m_rotZ + dz);
    Mat3d after = rotation();
    // Takes the offset into the old camera frame and back out through the new one, so the centre
    // keeps its place in the view. Both rotations are read after clamping: from rotX -170 a step
    // of -20 stops at -180, and the position also swings by only 10 degrees.
    m_pos = centre + after * before.transpose() * (m_pos - centre);
    changed();
}

void Camera::setAspect(double aspect)
{
    // An unchanged aspect returns without a new version, so repeating the same value does not
    // disturb observers.
    if (aspect > 0 && std::isfinite(aspect) && aspect != m_aspect) {
        m_aspect = aspect;
        changed();
    }
}

void Camera::pickRay(int x, int y, int width, int height, Vec3d &origin, Vec3d &dir) const
{
    const double w = std::max(1, width), h = std::max(1, height);
    // Adding 0.5 aims at the pixel's middle: in a view 4 pixels wide, x = 0 gives -0.75 and x = 3
    // gives 0.75. The double arguments select the virtual overload.
    pickRay(2.0 * (x + 0.5) / w - 1.0, 2.0 * (y + 0.5) / h - 1.0, origin, dir);
}

void Camera::setClipping(double n, double f)
{
    // Equal distances would divide by zero in projectionMatrix. A rejected pair also leaves
    // automatic clipping as it was.
    if (n > 0 && f > n) {
        m_near = n;
        m_far = f;
        m_autoClip = false;
        changed();
    }
}

void Camera::setDocDistance(double d)
{
    if (d > 0) {
        m_docDist = d;
        changed();
    }
}

Mat4d Camera::viewMatrix() const
{
    Mat3d r = rotation();
    Mat4d v = Mat4d::Identity();
    // The inverse of the camera's pose: the transpose undoes the rotation, and the eye lands at
    // the origin.
    v.block<3, 3>(0, 0) = r.transpose();
    v.block<3, 1>(0, 3) = -r.transpose() * m_pos;
    return v;
}

// ---------------------------------------------------------------- perspective

void PerspCamera::assignFrom(const Camera &o)
{
    // The lens is copied before the base call, because that call notifies and observers must find
    // the new lens in place. From another kind of camera only the base state is taken.
    if (auto p = dynamic_cast<const PerspCamera *>(&o))
        m_heightAngle = p->m_heightAngle;
    Camera::assignFrom(o);
}

void PerspCamera::setHeightAngle(double rad)
{
    // At 0 the tangent of the half angle is zero and is divided by; towards pi it grows without
    // bound.
    if (rad > 1e-6 && rad < M_PI - 1e-6) {
        m_heightAngle = rad;
        changed();
    }
}

double PerspCamera::getHorizontalFov() const
{
    // Aspect scales the tangent, not the angle: 90 degrees high at aspect 2 is about 127 degrees
    // wide, not 180.
    return 2.0 * std::atan(std::tan(m_heightAngle * 0.5) * m_aspect);
}

void PerspCamera::setHorizontalFov(double rad)
{
    setHeightAngle(2.0 * std::atan(std::tan(rad * 0.5) / m_aspect));
}

double PerspCamera::getWidth(double distance) const
{
    return 2.0 * distance * std::tan(m_heightAngle * 0.5) * m_aspect;
}

void PerspCamera::fitToBox(const Box3d &box)
{
    if (!box.isValid())
        return;
    // In the camera's frame (x right, y up, d along the view), the eye lies
    // where the tightest left/right and top/bottom frustum planes meet; the
    // axis that needs the larger distance wins and the other is centred.
    const Mat3d r = rotation();
    const Vec3d right = r.col(0), up = r.col(1), dir = -r.col(2);
    const double ty = std::tan(m_heightAngle * 0.5), tx = ty * m_aspect;
    double ax = -INFINITY, bx = -INFINITY, ay = -INFINITY, by = -INFINITY;
    const Vec3d origin = box.center();
    for (int i = 0; i < 8; ++i) {
        Vec3d p = box.corner(i) - origin;
        double x = p.dot(right), y = p.dot(up), d = p.dot(dir);
        // A corner is inside the right plane when x - d * tx <= ex - ed * tx, so the maximum over
        // the corners is the binding limit; the other three work alike. For a cube of side 2 seen
        // face on with tx = ty = 1, all four are 2 and ed = -2: the eye stands 2 behind the
        // centre, 1 from the front face.
        ax = std::max(ax, x - d * tx);
        bx = std::max(bx, -x - d * tx);
        ay = std::max(ay, y - d * ty);
        by = std::max(by, -y - d * ty);
    }
    double edX = -(ax + bx) / (2 * tx), edY = -(ay + by) / (2 * ty);
    double ed = std::min(edX, edY);
    double ex = (ax - bx) / 2, ey = (ay - by) / 2;
    m_pos = origin + right * ex + up * ey + dir * ed;
    m_rotCenter = origin;
    m_docDist = std::max(1e-6, (origin - m_pos).dot(dir));
    changed();
}

Mat4d PerspCamera::projectionMatrix(double n, double f) const
{
    const double t = 1.0 / std::tan(m_heightAngle * 0.5);
    Mat4d p = Mat4d::Zero();
    p(0, 0) = t / m_aspect;
    p(1, 1) = t;
    // Distance n maps to depth -1 and f to 1 after the division by w, which is the distance in
    // front of the eye.
    p(2, 2) = -(f + n) / (f - n);
    p(2, 3) = -2.0 * f * n / (f - n);
    p(3, 2) = -1.0;
    return p;
}

void PerspCamera::pickRay(double nx, double ny, Vec3d &origin, Vec3d &dir) const
{
    const Mat3d r = rotation();
    const double ty = std::tan(m_heightAngle * 0.5), tx = ty * m_aspect;
    origin = m_pos;
    dir = (r.col(0) * (nx * tx) + r.col(1) * (ny * ty) - r.col(2)).normalized();
}

// ---------------------------------------------------------------- orthographic

void OrthoCamera::assignFrom(const Camera &o)
{
    if (auto p = dynamic_cast<const OrthoCamera *>(&o))
        m_height = p->m_height;
    Camera::assignFrom(o);
}

void OrthoCamera::setHeight(double h)
{
    if (h > 0 && std::isfinite(h)) {
        m_height = h;
        changed();
    }
}

double OrthoCamera::getWidth(double) const { return m_height * m_aspect; }

void OrthoCamera::fitToBox(const Box3d &box)
{
    if (!box.isValid())
        return;
    const Mat3d r = rotation();
    const Vec3d right = r.col(0), up = r.col(1), dir = -r.col(2);
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY, d0 = INFINITY, d1 = -INFINITY;
    const Vec3d origin = box.center();
    for (int i = 0; i < 8; ++i) {
        Vec3d p = box.corner(i) - origin;
        x0 = std::min(x0, p.dot(right)); x1 = std::max(x1, p.dot(right));
        y0 = std::min(y0, p.dot(up)); y1 = std::max(y1, p.dot(up));
        d0 = std::min(d0, p.dot(dir)); d1 = std::max(d1, p.dot(dir));
    }
    // A box 8 wide and 2 high at aspect 2 needs height max(2, 8 / 2) = 4. A box without extent
    // gets a tiny height, since the projection divides by it.
    double h = std::max(y1 - y0, (x1 - x0) / m_aspect);
    if (h <= 0)
        h = 1e-6;
    m_height = h;
    // Stand back from the box by its depth so near clipping never cuts it.
    double back = std::max(d1 - d0, h);
    m_pos = origin + right * ((x0 + x1) / 2) + up * ((y0 + y1) / 2) + dir * (d0 - back);
    m_rotCenter = origin;
    m_docDist = (origin - m_pos).dot(dir);
    changed();
}

Mat4d OrthoCamera::projectionMatrix(double n, double f) const
{
    const double h = m_height * 0.5, w = h * m_aspect;
    Mat4d p = Mat4d::Identity();
    p(0, 0) = 1.0 / w;
    p(1, 1) = 1.0 / h;
    p(2, 2) = -2.0 / (f - n);
    p(2, 3) = -(f + n) / (f - n);
    return p;
}

void OrthoCamera::pickRay(double nx, double ny, Vec3d &origin, Vec3d &dir) const
{
    const Mat3d r = rotation();
    const double h = m_height * 0.5, w = h * m_aspect;
    dir = -r.col(2);
    // The rays are parallel, so the point in the view shifts the origin and leaves the direction
    // alone.
    origin = m_pos + r.col(0) * (nx * w) + r.col(1) * (ny * h);
}

} // namespace Zy3dv4m8p0i23502t0
