/*
 * Holds what a viewer draws with: its camera, view points, viewing directions, background and
 * point size. Methods that move or swap the camera, or set the background or point size, end in
 * touch(), which raises the version and calls the listener; edits of the view point list or the
 * directions do not. Switching the projection puts a new object into m_camera, so a pointer got
 * earlier from getCamera() no longer follows the root.
 */
#include "_3Root.h"

#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

_3Root::_3Root() : m_camera(std::make_shared<PerspCamera>())
{
    m_camera->setName(QStringLiteral("Camera"));
    // Gives the four diagonal directions length 1, like the first.
    const double s = 1.0 / std::sqrt(3.0);
    m_directions = {Vec3d(0, 0, -1), Vec3d(s, s, -s), Vec3d(-s, s, -s), Vec3d(-s, -s, -s), Vec3d(s, -s, -s)};
}

void _3Root::setCamera(std::shared_ptr<Camera> camera)
{
    // Null is ignored because the other methods use m_camera without testing it.
    if (camera) {
        m_camera = std::move(camera);
        touch();
    }
}

bool _3Root::isPerspective() const
{
    return m_camera->projection() == Camera::Projection::Perspective;
}

void _3Root::setPerspective(bool perspective)
{
    if (perspective == isPerspective())
        return;
    const double width = m_camera->getWidth(m_camera->getDocDistance());
    std::shared_ptr<Camera> next;
    if (perspective) {
        auto p = std::make_shared<PerspCamera>();
        p->assignFrom(*m_camera);
        p->setAspect(m_camera->getAspect());
        // Keep the width seen at the document distance: move along the view.
        const double need = width / (2.0 * std::tan(p->getHeightAngle() * 0.5) * p->getAspect());
        // The point at the document distance stays put and the camera moves to `need` before it. A
        // width of 20, aspect 2 and a height angle of 90 degrees give need = 20 / (2 * 1 * 2) = 5.
        const Vec3d target = m_camera->getCamPos() + m_camera->extractCamDir() * m_camera->getDocDistance();
        p->setCamPos(target - p->extractCamDir() * need);
        p->setDocDistance(need);
        next = p;
    } else {
        auto o = std::make_shared<OrthoCamera>();
        o->assignFrom(*m_camera);
        o->setAspect(m_camera->getAspect());
        o->setHeight(width / m_camera->getAspect());
        next = o;
    }
    m_camera = next;
    touch();
}

bool _3Root::getDTrafoIn(Mat4d &m) const
{
    m = m_trafo;
    return true;
}

std::shared_ptr<_3Object> _3Root::lookupMatchToObject(const void *object)
{
    // Nodes that show no model object hold null, so a null search would match the first of them.
    if (!object)
        return {};
    struct Finder : _3Visitor {
        const void *obj;
        std::shared_ptr<_3Object> found;
        bool enter(_3Object &n, const Mat4d &) override
        {
            // Answering false skips a subtree but does not end the traversal, so later siblings
            // still arrive here; this keeps the first match.
            if (found)
                return false;
            if (n.getCorrespondingZYObject() == obj) {
                found = n.shared_from_this();
                return false;
            }
            return true;
        }
    } f;
    f.obj = object;
    // Mode 2 finds hidden nodes too; a caller that needs a visible one must test for it.
    traverseVisitor(f, 2);
    return f.found;
}

QString _3Root::getUniqueViewPointName(const QString &base) const
{
    auto taken = [&](const QString &n) {
        for (const auto &vp : m_viewPoints)
            if (vp.name.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString b = base.isEmpty() ? QStringLiteral("View Point") : base;
    if (!taken(b))
        return b;
    // With "Top" and "top (2)" present, "TOP" becomes "TOP (3)".
    for (int i = 2;; ++i) {
        QString n = QStringLiteral("%1 (%2)").arg(b).arg(i);
        if (!taken(n))
            return n;
    }
}

size_t _3Root::addViewPoint(const QString &name, const Camera *camera)
{
    ViewPoint vp;
    vp.name = getUniqueViewPointName(name);
    vp.camera = std::shared_ptr<const Camera>((camera ? camera : m_camera.get())->clone());
    m_viewPoints.push_back(std::move(vp));
    return m_viewPoints.size() - 1;
}

bool _3Root::rmViewPoint(size_t i)
{
    if (i >= m_viewPoints.size())
        return false;
    m_viewPoints.erase(m_viewPoints.begin() + std::ptrdiff_t(i));
    // The index follows its view point: with 3 active, removing 1 makes it 2, and removing 3 makes
    // it -1 (none).
    if (m_activeViewPoint == long(i))
        m_activeViewPoint = -1;
    else if (m_activeViewPoint > long(i))
        --m_activeViewPoint;
    return true;
}

bool _3Root::renameViewPoint(size_t i, const QString &name)
{
    if (i >= m_viewPoints.size() || name.isEmpty())
        return false;
    QString old = m_viewPoints[i].name;
    // Cleared first so that the entry's own name does not count as taken; otherwise "Top" renamed
    // to "top" would become "top (2)".
    m_viewPoints[i].name.clear();
    m_viewPoints[i].name = getUniqueViewPointName(name);
    return old != m_viewPoints[i].name;
}

bool _3Root::activateViewPoint(size_t index)
{
    if (index >= m_viewPoints.size())
        return false;
    const Camera &c = *m_viewPoints[index].camera;
    // The switch must come first, since it replaces the camera that then receives the pose.
    if ((c.projection() == Camera::Projection::Perspective) != isPerspective())
        setPerspective(c.projection() == Camera::Projection::Perspective);
    m_camera->assignFrom(c);
    m_activeViewPoint = long(index);
    touch();
    return true;
}

bool _3Root::activateViewPoint(const Camera &camera, int)
{
    if (&camera != m_camera.get())
        m_camera->assignFrom(camera);
    touch();
    return true;
}

bool _3Root::activateViewPoint(const _3Object &node, int)
{
    const Mat4d toWorld = node.trafoToWorld();
    if (auto ps = dynamic_cast<const _3PointSet *>(&node)) {
        if (!ps->cloud() || ps->cloud()->size() == 0)
            return false;
        const Vec3d origin = (toWorld * Vec4d(0, 0, 0, 1)).head<3>();
        Vec3d ahead = toWorld.block<3, 3>(0, 0) * Vec3d(0, 1, 0);
        // Dropping the height levels the view: (0.6, 0, 0.8) becomes (0.6, 0, 0), normalized to
        // (1, 0, 0). When +Y points straight up or down nothing is left, so the world's +Y is
        // used.
        ahead.z() = 0;
        if (ahead.norm() < 1e-9)
            ahead = Vec3d(0, 1, 0);
        m_camera->setCamPos(origin);
        m_camera->setCamDir(ahead.normalized(), Vec3d(0, 0, 1));
        m_camera->setRotCenter(origin + ahead.normalized());
        touch();
        return true;
    }
    const Box3d box = node.getTotalBBox().transformed(toWorld);
    if (!box.isValid())
        return false;
    m_camera->fitToBox(box);
    touch();
    return true;
}

bool _3Root::showPointSet(const _3PointSet &set, Camera &camera)
{
    if (!set.cloud() || set.cloud()->size() == 0)
        return false;
    camera.fitToBox(set.getBBox().transformed(set.trafoToWorld()));
    touch();
    return true;
}

void _3Root::setPredefinedViewingDirections(std::vector<Vec3d> dirs)
{
    m_directions = std::move(dirs);
    // With an empty list the index is still 0, so check the count before reading a direction.
    if (m_currentDirection >= long(m_directions.size()))
        m_currentDirection = 0;
}

std::shared_ptr<_3CameraVisualizer> _3Root::createCameraVisualizer()
{
    if (!m_cameraVisualizer) {
        m_cameraVisualizer = _3CameraVisualizer::create(m_camera);
        m_cameraVisualizer->setVisible(false);
    }
    return m_cameraVisualizer;
}

void _3Root::setBackground(const QColor &c)
{
    m_background = c;
    touch();
}

void _3Root::setPointSize(float pixels)
{
    m_pointSize = std::max(1.0f, pixels);
    touch();
}

void _3Root::touch()
{
    // Raised before the call, so the listener already sees the new version.
    ++m_version;
    if (m_listener)
        m_listener();
}

} // namespace Zy3dv4m8p0i23502t0
