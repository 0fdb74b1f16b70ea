#pragma once
// Root of a viewer's display graph: the camera, the frame the graph is shown
// in (a float rotation here, the large translation kept aside in double),
// view points and predefined viewing directions.
#include "_3Nodes.h"
#include <atomic>
#include <functional>

namespace Zy3dv4m8p0i23502t0 {

struct ZY3D_EXPORT ViewPoint {
    QString name;
    std::shared_ptr<const Camera> camera; // pose and lens kept at creation
};

class ZY3D_EXPORT _3Root : public _3Transform {
public:
    static std::shared_ptr<_3Root> create() { return std::shared_ptr<_3Root>(new _3Root); }
    const char *className() const override { return "_3Root"; }

    std::shared_ptr<Camera> getCamera() const { return m_camera; }
    void setCamera(std::shared_ptr<Camera> camera);
    // Projection attribute: perspective or orthographic; switching keeps the
    // pose and the visible width at the document distance.
    bool isPerspective() const;
    void setPerspective(bool perspective);

    const void *getRefObject() const { return m_refObject; }
    void setRefObject(const void *object) { m_refObject = object; }
    Vec3d getParentTranslation() const { return m_parentTranslation; }
    void setParentTranslation(const Vec3d &t) { m_parentTranslation = t; }
    bool getDTrafoIn(Mat4d &m) const override;

    // The node showing a model object, searched depth first.
    std::shared_ptr<_3Object> lookupMatchToObject(const void *object);

    // View points.
    size_t getNumViewPoints() const { return m_viewPoints.size(); }
    const ViewPoint &getViewPoint(size_t i) const { return m_viewPoints.at(i); }
    // Adds a view point with the camera's pose (the root's camera when null);
    // answers its index. The name is made unique.
    size_t addViewPoint(const QString &name, const Camera *camera = nullptr);
    bool rmViewPoint(size_t i);
    bool renameViewPoint(size_t i, const QString &name);
    QString getUniqueViewPointName(const QString &base) const;
    long getActiveViewPointIndex() const { return m_activeViewPoint; }
    // Moves the camera to a view point.
    bool activateViewPoint(size_t index);
    // Takes over a camera's pose.
    bool activateViewPoint(const Camera &camera, int role);
    // The view from a display object: a point set is seen from its own
    // origin (the scanner's place), level, along its frame's +Y; any other
    // visible object is framed. False when there is nothing to look at.
    bool activateViewPoint(const _3Object &node, int role);

    // Frames a point set with the camera, keeping its direction; false for
    // an empty set.
    bool showPointSet(const _3PointSet &set, Camera &camera);

    // Predefined viewing directions stepped through by the camera commands.
    size_t getNumPredefinedViewingDirections() const { return m_directions.size(); }
    Vec3d getPredefinedViewingDirection(size_t i) const { return m_directions.at(i); }
    void setPredefinedViewingDirections(std::vector<Vec3d> dirs);
    long getCurrentPredefinedViewingDirection() const { return m_currentDirection; }
    void setCurrentPredefinedViewingDirection(long i) { m_currentDirection = i; }

    // The visualiser of this root's camera, when one was made.
    std::shared_ptr<_3CameraVisualizer> inqCameraVisualizer() const { return m_cameraVisualizer; }
    std::shared_ptr<_3CameraVisualizer> createCameraVisualizer();

    QColor background() const { return m_background; }
    void setBackground(const QColor &c);
    float pointSize() const { return m_pointSize; }
    void setPointSize(float pixels);

    // Change tracking: every change of the graph bumps the version and tells
    // the listener (the viewer, which draws again).
    uint64_t version() const { return m_version.load(); }
    void touch();
    void setChangeListener(std::function<void()> f) { m_listener = std::move(f); }

protected:
    _3Root();
    std::shared_ptr<Camera> m_camera;
    const void *m_refObject = nullptr;
    Vec3d m_parentTranslation{0, 0, 0};
    std::vector<ViewPoint> m_viewPoints;
    long m_activeViewPoint = -1;
    std::vector<Vec3d> m_directions;
    long m_currentDirection = 0;
    std::shared_ptr<_3CameraVisualizer> m_cameraVisualizer;
    QColor m_background{24, 26, 32};
    float m_pointSize = 1.0f;
    std::atomic<uint64_t> m_version{1};
    std::function<void()> m_listener;
};

} // namespace Zy3dv4m8p0i23502t0
