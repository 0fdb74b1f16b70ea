/*
 * Turns left clicks in a 3-D view into reference points, a camera alignment or documentation
 * labels. A click is first resolved in the graph, by a pick or, in the quick view, by the grid
 * cell under the cursor. Objects for the model get the graph's parent translation added where a
 * world position is used, and are then added under the model lock, with a name numbered by
 * counting those already there. The camera alignment collects three picks and stays in the view's
 * own coordinates. A left press is consumed even when it hits nothing.
 */
#include "PickHandlers.h"

#include "_3SkySphere.h"

#include <zy3d/Camera.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>
#include <zylib/model/Visitors.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/Object2d.h>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

namespace {

// The current workspace (null without one).
Zy::SmartPtr<Zy::ModelContext> currentWorkspace()
{
    Zy::Models *models = Zy::Models::instance();
    Zy::SmartPtr<Zy::ModelContext> ctx = models ? models->context(-1) : Zy::SmartPtr<Zy::ModelContext>();
    // A workspace without a root counts as none, so callers can use getRoot() after testing just
    // this pointer.
    return ctx && ctx->getRoot() ? ctx : Zy::SmartPtr<Zy::ModelContext>();
}

// How many objects of class T under the root have a name starting so.
template <class T>
int countNamed(Zy::RootObject &root, const QString &baseName)
{
    int count = 0;
    Zy::LambdaVisitor visit([&](Zy::Object *o) {
        // The condition adds 1 or 0. It tests only the start of the name, so the result is a count
        // and not the highest number in use.
        count += Zy::classCast<T>(o) && o->getName().toQString().startsWith(baseName);
        return 0;
    });
    root.structureVisitor(visit);
    return count;
}

} // namespace

bool SetReferencePointHandler::addReferencePoint(const Vec3d &p, const QString &baseName, Zy::Object *under)
{
    Zy::SmartPtr<Zy::ModelContext> ctx = currentWorkspace();
    if (!ctx)
        return false;
    Zy::RootObject *root = ctx->getRoot();
    Zy::AllocMain lock(true, ctx);
    // A parent from another workspace is ignored and the point goes under the current root.
    Zy::Object *parent = under && under->getRootObject() == root ? under : root;
    // The point in the parent's own coordinates.
    Zy::Mat4d<double> m = Zy::Mat4d<double>::identity();
    if (parent != root && !root->calcTrafoTo(parent, m))
        parent = root;
    double at[3];
    // Row-vector convention, with the translation in elements 12 to 14. With an identity matrix
    // whose element 12 is 10, the point (1, 2, 3) becomes (11, 2, 3).
    for (int k = 0; k < 3; ++k)
        at[k] = p.x() * m.m[k] + p.y() * m.m[4 + k] + p.z() * m.m[8 + k] + m.m[12 + k];
    // The next free number among the workspace's points of that name.
    const int count = countNamed<Zy::ReferencePoint>(*root, baseName);
    Zy::SmartPtr<Zy::ReferencePoint> point(
        new Zy::ReferencePoint(Zy::String(QStringLiteral("%1 %2").arg(baseName).arg(count + 1)), at[0], at[1], at[2]));
    Zy::setAutomaticName(*point, true);
    // The number may be taken already: after deleting the first of three points the count is 2,
    // and the new name ends in 3 again. MakeNameUnique is there for that case.
    parent->addChild(point.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent);
    ctx->setModified(true);
    return true;
}

Zy::Object *SetReferencePointHandler::shownScope(const OglViewer &viewer)
{
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type3d)) {
        auto *view = dynamic_cast<Zy::Base3dViewer *>(v);
        if (!view || view->getOglViewer() != &viewer)
            continue;
        Zy::Object *shown = view->getObject();
        // A scan, a scan folder or a station holds what is set in its view;
        // the workspace's own view (and any other object's) the root.
        return Zy::classCast<Zy::PtSetObject>(shown) || Zy::classCast<Zy::Folder>(shown)
                       || Zy::classCast<Zy::Transform>(shown)
                   ? shown
                   : nullptr;
    }
    return nullptr;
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
    // Held by a smart pointer because the model lock is released before addReferencePoint takes it
    // again. That method then checks anew that the scope belongs to the current root.
    Zy::SmartPtr<Zy::Object> scope;
    {
        Zy::AllocMain lock(true);
        scope = shownScope(viewer);
    }
    if (addReferencePoint(world, QStringLiteral("Reference Point"), scope.get()))
        ++m_made;
    return true;
}

Vec3d DefineCamAlignmentTrianglePointHandler::viewAlongNormal(const Vec3d &a, const Vec3d &b, const Vec3d &c,
                                                              const Vec3d &eye)
{
    Vec3d n = (b - a).cross(c - a);
    // The length of the cross product is twice the triangle's area, so repeated points end here as
    // well as points on a line. The zero vector tells the caller that there is no direction.
    if (n.norm() < 1e-12)
        return Vec3d::Zero();
    n.normalize();
    const Vec3d centre = (a + b + c) / 3.0;
    // The sign is chosen so that the camera stays on its side of the triangle. For (0,0,0),
    // (1,0,0), (0,1,0) and an eye at z 5 the normal is +Z, its product with centre - eye is -5,
    // and the answer is -Z, looking down at the triangle.
    return n.dot(centre - eye) >= 0 ? n : Vec3d(-n);
}

bool DefineCamAlignmentTrianglePointHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    const PickResult r = viewer.pick(e.pos.x(), e.pos.y(), 4);
    if (!r.hit())
        return true;
    // Kept without the parent translation, since the points are used together with the camera
    // position of the same view.
    m_points.push_back(r.world);
    if (m_points.size() < 3)
        return true;
    const Vec3d a = m_points[0], b = m_points[1], c = m_points[2];
    // Emptied before the result is known, so three points on a line are dropped and the next click
    // starts a new triangle.
    m_points.clear();
    {
        // Declared before the lock and so destroyed after it: the animation object ends when the
        // render lock has already been released.
        CameraAnimation animation(&viewer);
        AllocPlova lock(&viewer, AllocPlova::WriteContext);
        auto cam = viewer.getCamera();
        const Vec3d dir = viewAlongNormal(a, b, c, cam->getCamPos());
        if (dir.isZero())
            return true; // the three points lie on a line
        const Vec3d centre = (a + b + c) / 3.0;
        const double distance = std::max(1e-6, (centre - cam->getCamPos()).norm());
        cam->setCamDir(dir, Vec3d(0, 0, 1));
        // Steps back from the centre by the old distance, which puts the centre straight ahead.
        // The lower bound on the distance keeps the camera off the centre itself.
        cam->setCamPos(centre - dir * distance);
        cam->setRotCenter(centre);
        cam->setDocDistance(distance);
    }
    viewer.update(true);
    return true;
}

bool MeasureObject3dHandler::isViewerSupported(const Zy::EventTarget &target) const
{
    return dynamic_cast<const OglViewer *>(&target) != nullptr;
}

bool CreateDocumentationObjectHandler::staticIsViewerSupported(const Zy::BaseViewer *viewer)
{
    // A null viewer fails the cast, and the role is then not asked for.
    return dynamic_cast<const Zy::Base3dViewer *>(viewer)
           && viewer->getViewerRole() != Zy::BaseWindowDef::RoleOverviewMap;
}

bool CreateDocumentationObjectHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    // The quick view: the grid cell under the cursor (its sphere shows
    // directions, not the points' places).
    std::shared_ptr<_3SkySphere> sphere;
    int col = -1, row = -1;
    Vec3d world(0, 0, 0);
    bool picked = false;
    {
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        sphere = viewer.getViewerRole() == Zy::BaseWindowDef::RoleQuickView && viewer.getRoot()
                     ? _3SkySphere::find(*viewer.getRoot())
                     : nullptr;
        if (sphere) {
            auto cam = viewer.getCamera();
            // Half a pixel is added to aim through the middle of the pixel rather than its corner.
            picked = cam && sphere->cellAt(sphere->directionAt(*cam, e.pos.x() + 0.5, e.pos.y() + 0.5,
                                                               std::max(1, viewer.getViewSizeX()),
                                                               std::max(1, viewer.getViewSizeY())),
                                           col, row, 0.05);
        }
    }
    if (!sphere) {
        const PickResult r = viewer.pick(e.pos.x(), e.pos.y(), 4);
        picked = r.hit();
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        world = r.world + viewer.getRoot()->getParentTranslation();
    }
    if (!picked)
        return true;
    Zy::SmartPtr<Zy::ModelContext> ctx = currentWorkspace();
    if (!ctx)
        return true;
    Zy::RootObject *root = ctx->getRoot();
    Zy::AllocMain lock(true, ctx);
    auto *scan = sphere ? static_cast<Zy::PtSetObject *>(const_cast<void *>(sphere->scanObject())) : nullptr;
    // In the quick view the label belongs to the scan and is placed by its grid cell. Elsewhere it
    // goes under the root, where the workspace position can be set directly.
    Zy::Object *parent = scan ? static_cast<Zy::Object *>(scan) : root;
    const int count = countNamed<Zy::Text2d>(*root, QStringLiteral("Documentation"));
    Zy::SmartPtr<Zy::Text2d> label(new Zy::Text2d(Zy::String(QStringLiteral("Documentation %1").arg(count + 1))));
    if (!scan)
        label->setPosition(Zy::Vec3d<double>(world.x(), world.y(), world.z()));
    if (!parent->addChild(label.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent))
        return true;
    // Placing needs the parent's placement.
    if (scan && !label->placeAtPixel(*scan, QPoint(col, row))) {
        // The label had to be added before it could be placed, so a failed placement takes it out
        // again. The workspace is then not marked as modified and m_last keeps its earlier value.
        parent->rmChild(label.get());
        return true;
    }
    ctx->setModified(true);
    m_last = label;
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
