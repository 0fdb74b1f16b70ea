#include "PickHandlers.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Visitors.h>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

bool SetReferencePointHandler::addReferencePoint(const Vec3d &p)
{
    Zy::Models *models = Zy::Models::instance();
    Zy::SmartPtr<Zy::ModelContext> ctx = models ? models->context(-1) : Zy::SmartPtr<Zy::ModelContext>();
    Zy::RootObject *root = ctx ? ctx->getRoot() : nullptr;
    if (!root)
        return false;
    Zy::AllocMain lock(true, ctx);
    // The next free number among the workspace's reference points.
    int count = 0;
    Zy::LambdaVisitor countPoints([&](Zy::Object *o) {
        count += Zy::classCast<Zy::ReferencePoint>(o) != nullptr;
        return 0;
    });
    root->structureVisitor(countPoints);
    Zy::SmartPtr<Zy::ReferencePoint> point(
        new Zy::ReferencePoint(Zy::String(QStringLiteral("Reference Point %1").arg(count + 1)), p.x(), p.y(), p.z()));
    root->addChild(point.get());
    ctx->setModified(true);
    return true;
}

bool SetReferencePointHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    const PickResult r = viewer.pick(e.pos.x(), e.pos.y(), 4);
    if (!r.hit())
        return true;
    Vec3d world = r.world;
    {
        // The graph keeps the workspace's large translation aside.
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        world += viewer.getRoot()->getParentTranslation();
    }
    if (addReferencePoint(world))
        ++m_made;
    return true;
}

Vec3d DefineCamAlignmentTrianglePointHandler::viewAlongNormal(const Vec3d &a, const Vec3d &b, const Vec3d &c,
                                                              const Vec3d &eye)
{
    Vec3d n = (b - a).cross(c - a);
    if (n.norm() < 1e-12)
        return Vec3d::Zero();
    n.normalize();
    const Vec3d centre = (a + b + c) / 3.0;
    return n.dot(centre - eye) >= 0 ? n : Vec3d(-n);
}

bool DefineCamAlignmentTrianglePointHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    const PickResult r = viewer.pick(e.pos.x(), e.pos.y(), 4);
    if (!r.hit())
        return true;
    m_points.push_back(r.world);
    if (m_points.size() < 3)
        return true;
    const Vec3d a = m_points[0], b = m_points[1], c = m_points[2];
    m_points.clear();
    {
        CameraAnimation animation(&viewer);
        AllocPlova lock(&viewer, AllocPlova::WriteContext);
        auto cam = viewer.getCamera();
        const Vec3d dir = viewAlongNormal(a, b, c, cam->getCamPos());
        if (dir.isZero())
            return true; // the three points lie on a line
        const Vec3d centre = (a + b + c) / 3.0;
        const double distance = std::max(1e-6, (centre - cam->getCamPos()).norm());
        cam->setCamDir(dir, Vec3d(0, 0, 1));
        cam->setCamPos(centre - dir * distance);
        cam->setRotCenter(centre);
        cam->setDocDistance(distance);
    }
    viewer.update(true);
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
