#pragma once
// Cameras of the display graph. Orientation is two angles in degrees: the
// camera starts looking down -Z with +Y up, is tilted by -rotX about X and
// then turned by rotZ about Z; rotX runs from -180 (looking up) over -90
// (level) to 0 (looking down).
#include "Math3d.h"
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {

class Camera;

class ZY3D_EXPORT CameraObserver {
public:
    virtual ~CameraObserver() = default;
    virtual void cameraChanged(Camera *camera) = 0;
};

// The depth range a camera draws, as distances in front of it.
struct ZY3D_EXPORT ViewFrustum {
    double nearDist = 0.1, farDist = 1000;
    double getNearDist() const { return nearDist; }
    double getFarDist() const { return farDist; }
};

class ZY3D_EXPORT Camera {
public:
    enum class Projection { Perspective, Orthographic };

    virtual ~Camera() = default;
    virtual Projection projection() const = 0;
    virtual std::unique_ptr<Camera> clone() const = 0;

    QString getName() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    Vec3d getCamPos() const { return m_pos; }
    void setCamPos(const Vec3d &pos);
    double getRotXVal() const { return m_rotX; }
    double getRotZVal() const { return m_rotZ; }
    void setRotXVal(double degrees);
    void setRotZVal(double degrees);

    // Unit vectors of the camera in world coordinates.
    Vec3d extractCamDir() const;
    Vec3d extractCamUpDir() const;
    Vec3d extractCamRightDir() const;
    // Looks along `dir`; `up` picks the turn about Z where dir is vertical.
    void setCamDir(const Vec3d &dir, const Vec3d &up);

    Vec3d getRotCenter() const { return m_rotCenter; }
    void setRotCenter(const Vec3d &c);
    // Orbits by the angle steps: about the rotation centre, or, when
    // `aboutRotCenter` is false, about the point at the document distance.
    void rotateCenter(double dxDegrees, double dzDegrees, bool aboutRotCenter);

    // Frames the box exactly: the view direction stays, the box's corners
    // all lie in the view and touch its border on the tighter axis. The
    // rotation centre moves to the box's centre.
    virtual void fitToBox(const Box3d &box) = 0;

    // Width of the view (world units) at a distance in front of the camera.
    virtual double getWidth(double distance) const = 0;
    double getAspect() const { return m_aspect; } // width / height of the viewport
    void setAspect(double aspect);

    // Clipping: automatic (from the scene) unless set.
    bool autoClipping() const { return m_autoClip; }
    void setClipping(double nearDist, double farDist);
    void setAutoClipping() { m_autoClip = true; changed(); }
    double getNearDistance() const { return m_near; }
    double getFarDistance() const { return m_far; }
    double getDocDistance() const { return m_docDist; }
    void setDocDistance(double d);

    Mat3d rotation() const; // columns: right, up, back
    Mat4d viewMatrix() const;
    virtual Mat4d projectionMatrix(double nearDist, double farDist) const = 0;
    // A ray through a point of the view given in normalised device coordinates.
    virtual void pickRay(double ndcX, double ndcY, Vec3d &origin, Vec3d &dir) const = 0;
    // The ray through the centre of pixel (x, y), y counted from the bottom,
    // of a view `width` x `height` pixels large.
    void pickRay(int x, int y, int width, int height, Vec3d &origin, Vec3d &dir) const;
    // The clipping distances set (or the defaults while clipping is
    // automatic).
    ViewFrustum getViewFrustum() const { return {m_near, m_far}; }

    void addObserver(CameraObserver *o);
    void rmObserver(CameraObserver *o);
    uint64_t version() const { return m_version.load(); }

    // Copies the pose and lens of another camera of the same kind.
    virtual void assignFrom(const Camera &other);

protected:
    Camera() = default;
    Camera(const Camera &other);
    void changed();
    void setRotation(double rotX, double rotZ);

    QString m_name;
    Vec3d m_pos{0, 0, 10};
    Vec3d m_rotCenter{0, 0, 0};
    double m_rotX = 0, m_rotZ = 0;
    double m_aspect = 1.0;
    bool m_autoClip = true;
    double m_near = 0.1, m_far = 1000, m_docDist = 10;

private:
    std::atomic<uint64_t> m_version{1};
    std::mutex m_obsMutex;
    std::vector<CameraObserver *> m_observers;
};

class ZY3D_EXPORT PerspCamera : public Camera {
public:
    PerspCamera() = default;
    Projection projection() const override { return Projection::Perspective; }
    std::unique_ptr<Camera> clone() const override { return std::unique_ptr<Camera>(new PerspCamera(*this)); }
    double getHeightAngle() const { return m_heightAngle; } // vertical, radians
    void setHeightAngle(double radians);
    double getHorizontalFov() const; // radians
    void setHorizontalFov(double radians);
    void fitToBox(const Box3d &box) override;
    double getWidth(double distance) const override;
    Mat4d projectionMatrix(double nearDist, double farDist) const override;
    using Camera::pickRay;
    void pickRay(double ndcX, double ndcY, Vec3d &origin, Vec3d &dir) const override;
    void assignFrom(const Camera &other) override;

private:
    PerspCamera(const PerspCamera &) = default;
    double m_heightAngle = 45.0 * kDegToRad;
};

class ZY3D_EXPORT OrthoCamera : public Camera {
public:
    OrthoCamera() = default;
    Projection projection() const override { return Projection::Orthographic; }
    std::unique_ptr<Camera> clone() const override { return std::unique_ptr<Camera>(new OrthoCamera(*this)); }
    double getHeight() const { return m_height; } // world units across the view
    void setHeight(double h);
    void fitToBox(const Box3d &box) override;
    double getWidth(double distance) const override;
    Mat4d projectionMatrix(double nearDist, double farDist) const override;
    using Camera::pickRay;
    void pickRay(double ndcX, double ndcY, Vec3d &origin, Vec3d &dir) const override;
    void assignFrom(const Camera &other) override;

private:
    OrthoCamera(const OrthoCamera &) = default;
    double m_height = 10;
};

} // namespace Zy3dv4m8p0i23502t0
