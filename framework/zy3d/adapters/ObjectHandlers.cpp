/*
 * Moves a workspace object by mouse drag or to a given placement, keeping the model and the graphs
 * of the open 3-D views in step. A press picks the object, and each mouse move asks the handler's
 * stepDelta for a motion in the world of the dragging view. moveObjectInViews converts that motion
 * to workspace coordinates, writes the new local placement and then applies the same motion in
 * each view's own world. Model lock and render locks are taken in separate scopes, so callers must
 * hold neither.
 */
#include "ObjectHandlers.h"

#include "PtSetAdapter.h"
#include "_3SkySphere.h"

#include <zy3d/OglViewer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace Zy3dv4m8p0i23502t0 {

Zy::Object *movableSelectedObject(Zy::RootObject *root)
{
    if (!root || root->getCurrentSelection().isEmpty())
        return nullptr;
    Zy::Mat4d<double> m;
    // Only the first selected object counts. The walk stops before the root, so the root itself is
    // not returned.
    for (Zy::Object *o = root->getCurrentSelection().get(0); o && o != root; o = o->getParent()) {
        o->getLocalTrafo(m);
        // Writing back what it has tells whether it can carry one.
        if (o->setLocalTrafo(m))
            return o;
    }
    return nullptr;
}

Mat4d rotationAbout(const Vec3d &centre, const Vec3d &axis, double degrees)
{
    if (axis.squaredNorm() == 0)
        return Mat4d::Identity();
    // Applied from right to left: the centre goes to the origin, the turn is made, the centre goes
    // back. With centre (1,0,0), axis Z and 90 degrees, the point (2,0,0) becomes (1,0,0), then
    // (0,1,0), then (1,1,0).
    Eigen::Affine3d a = Eigen::Translation3d(centre) * Eigen::AngleAxisd(degrees * kDegToRad, axis.normalized())
                        * Eigen::Translation3d(-centre);
    return a.matrix();
}

namespace {

// The nodes of one viewer's graph that show the moved object or anything
// below it; a node below another such node moves with it and is left out.
struct ShownNodes {
    OglViewer *viewer = nullptr;
    std::vector<std::shared_ptr<_3Object>> nodes;
    // Until this is set, graphFromModel is just the identity and says nothing about the view.
    bool haveFrame = false;
    Mat4d graphFromModel = Mat4d::Identity(); // workspace to this graph's world
};

void collectShown(_3Object &node, const std::set<const void *> &ids, std::vector<std::shared_ptr<_3Object>> &out)
{
    if (node.getCorrespondingZYObject() && ids.count(node.getCorrespondingZYObject())) {
        out.push_back(node.shared_from_this());
        // Not descending here keeps a child from receiving the motion twice, once through this
        // node and once by itself.
        return;
    }
    for (const auto &c : node.children())
        collectShown(*c, ids, out);
}

// The viewers showing the workspace in its own geometry: quick views show
// it as seen from their scanner and place it themselves (`quick`).
std::vector<OglViewer *> viewersOf3d(OglViewer &first, std::vector<OglViewer *> *quick = nullptr)
{
    // The given viewer comes first, and moveObjectInViews relies on that when it takes the front
    // entry as the dragging view. The search below keeps it from being listed again.
    std::vector<OglViewer *> out{&first};
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList()) {
        auto *v3 = dynamic_cast<Zy::Base3dViewer *>(v);
        OglViewer *ogl = v3 ? v3->getOglViewer() : nullptr;
        if (!ogl || std::find(out.begin(), out.end(), ogl) != out.end())
            continue;
        if (ogl->getViewerRole() == Zy::BaseWindowDef::RoleQuickView) {
            if (quick)
                quick->push_back(ogl);
            continue;
        }
        out.push_back(ogl);
    }
    return out;
}

} // namespace

bool moveObjectInViews(OglViewer &viewer, Zy::Object &obj, const std::function<Mat4d(const ObjectFrame &)> &makeDelta)
{
    // The object and everything below it, with their workspace placements.
    std::set<const void *> ids;
    std::map<const void *, Mat4d> placement;
    Mat4d parentToWs = Mat4d::Identity(), local = Mat4d::Identity();
    {
        Zy::AllocMain lock(true);
        Zy::Mat4d<double> m;
        // Refused only when the object neither answers with a placement nor accepts one.
        if (!obj.getLocalTrafo(m) && !obj.setLocalTrafo(m))
            return false;
        local = toGraphMatrix(m);
        if (obj.getParent())
            parentToWs = toGraphMatrix(obj.getParent()->calcTrafoToRoot());
        // A parent that flattens space gives no way back into its frame.
        if (!(std::abs(parentToWs.determinant()) > 1e-12))
            return false;
        // Placements are gathered for the whole subtree while the model lock is held. Later steps
        // use the object pointers only as keys and need no model access to look a pose up.
        struct Collect : Zy::GeneralVisitor<Zy::Object *> {
            std::set<const void *> *ids;
            std::map<const void *, Mat4d> *placement;
            int visit(Zy::Object *o) override
            {
                ids->insert(o);
                (*placement)[o] = toGraphMatrix(o->calcTrafoToRoot());
                return Zy::VisitContinue;
            }
        } collect;
        collect.ids = &ids;
        collect.placement = &placement;
        obj.structureVisitor(collect);
    }

    // What each view shows of it; a node with a pose of its own tells how
    // the view's world lies in the workspace.
    std::vector<ShownNodes> shown;
    ObjectFrame frame;
    std::vector<OglViewer *> quickViews;
    for (OglViewer *v : viewersOf3d(viewer, &quickViews)) {
        ShownNodes s;
        s.viewer = v;
        AllocPlova lock(v, AllocPlova::ReadContext);
        collectShown(*v->getRoot(), ids, s.nodes);
        Box3d box;
        for (const auto &n : s.nodes) {
            const Mat4d toWorld = n->trafoToWorld();
            box.extend(n->getTotalBBox().transformed(toWorld));
            const Mat4d &pose = placement.at(n->getCorrespondingZYObject());
            if (!s.haveFrame && dynamic_cast<_3Transform *>(n.get()) && std::abs(pose.determinant()) > 1e-12) {
                // A node's world placement is graphFromModel times its workspace pose, so
                // multiplying by the inverse pose leaves graphFromModel. A node at workspace x
                // 1000 shown at world x 0 gives a shift of -1000. A flat pose has no inverse and
                // is passed over.
                s.graphFromModel = toWorld * pose.inverse();
                s.haveFrame = true;
            }
        }
        if (v == &viewer) {
            if (!s.haveFrame)
                return false; // the dragging view does not show it
            frame.graphFromModel = s.graphFromModel;
            // Without a valid box the object's own origin, taken into the view's world, serves as
            // the centre.
            frame.centre = box.isValid() ? box.center()
                                         : Vec3d((s.graphFromModel * placement.at(&obj)).block<3, 1>(0, 3));
            const Mat3d axes = (s.graphFromModel * placement.at(&obj)).block<3, 3>(0, 0);
            // Scaling is divided out so the axes have unit length. A column of length zero has no
            // direction and is replaced by the world axis of the same index.
            for (int i = 0; i < 3; ++i)
                frame.axes.col(i) = axes.col(i).norm() > 0 ? Vec3d(axes.col(i).normalized()) : Vec3d::Unit(i);
        }
        if (s.haveFrame)
            shown.push_back(std::move(s));
    }
    // Called with no lock held, because the stepDelta methods take the viewer's render lock
    // themselves.
    const Mat4d delta = makeDelta(frame);
    // An exact test: a motion that changes nothing returns before the model is noted as changed.
    if (delta.isIdentity(0))
        return true;
    // The same motion in workspace coordinates.
    const Mat4d &g = shown.front().graphFromModel;
    // Into the view's world, moved, and back again. If g shifts by -1000 in x, a turn about the
    // world origin becomes a turn about workspace x 1000.
    const Mat4d deltaWs = g.inverse() * delta * g;
    {
        Zy::AllocMain lock(true);
        // The new workspace placement must be deltaWs * parentToWs * local, and taking the parent
        // off on the left gives the new local one. Under a parent turned 90 degrees about Z, a
        // workspace step of +1 in X becomes a local step of -1 in Y.
        obj.setLocalTrafo(toModelMatrix(parentToWs.inverse() * deltaWs * parentToWs * local));
        obj.noteModelChange();
    }
    for (ShownNodes &s : shown) {
        // Each view may hold the workspace with its own offset, so the workspace motion is
        // expressed afresh in that view's world.
        const Mat4d motion = s.graphFromModel * deltaWs * s.graphFromModel.inverse();
        AllocPlova lock(s.viewer, AllocPlova::WriteContext);
        for (const auto &n : s.nodes) {
            // The same step as for the model, now against the node's parent in the graph. The
            // motion acts on world points, while the node stores its placement relative to that
            // parent.
            const Mat4d parentWorld = n->parent() ? n->parent()->trafoToWorld() : Mat4d::Identity();
            if (auto *t = dynamic_cast<_3Transform *>(n.get())) {
                t->setTrafoOut(Mat4d(parentWorld.inverse() * motion * parentWorld * t->getTransformData()));
            } else if (auto *label = dynamic_cast<_3LabelObject *>(n.get())) {
                const Mat4d world = n->trafoToWorld();
                // The anchor is kept in the label's own coordinates: it goes out to the world, is
                // moved there and comes back.
                label->setAnchor((world.inverse() * motion * world * label->anchor().homogeneous()).hnormalized());
            }
            n->changed();
        }
        s.viewer->update(true);
    }
    // A quick view shows what moved in its direction from the scanner.
    for (OglViewer *q : quickViews) {
        {
            AllocPlova lock(q, AllocPlova::WriteContext);
            if (auto sphere = _3SkySphere::find(*q->getRoot()))
                sphere->updateExternalTrafos();
        }
        q->update(true);
    }
    return true;
}

bool placeObjectInViews(OglViewer &viewer, Zy::Object &obj, const Zy::Mat4d<double> &local)
{
    Mat4d parentToWs = Mat4d::Identity(), now = Mat4d::Identity();
    {
        Zy::AllocMain lock(true);
        Zy::Mat4d<double> m;
        obj.getLocalTrafo(m);
        now = toGraphMatrix(m);
        if (obj.getParent())
            parentToWs = toGraphMatrix(obj.getParent()->calcTrafoToRoot());
    }
    // Written as a negated comparison so that a determinant that is not a number also takes this
    // branch, before anything is inverted.
    if (!(std::abs(now.determinant()) > 1e-300)) {
        // A flat placement gives no motion to reach the new one from: set it
        // directly (the views follow on their next build).
        Zy::AllocMain lock(true);
        obj.setLocalTrafo(local);
        obj.noteModelChange();
        return false;
    }
    const Mat4d target = toGraphMatrix(local);
    // Inside moveObjectInViews this motion reduces to target * now.inverse() * local, which is the
    // target as long as local still equals now. The parent's inverse is usable here because a flat
    // parent is refused before the callback runs.
    const bool moved = moveObjectInViews(viewer, obj, [&](const ObjectFrame &f) -> Mat4d {
        const Mat4d &g = f.graphFromModel;
        return g * parentToWs * target * now.inverse() * parentToWs.inverse() * g.inverse();
    });
    // The model keeps exactly what was asked for, not the product's rounding.
    Zy::AllocMain lock(true);
    // Reached even when moveObjectInViews answered false. The result therefore tells whether the
    // views were moved, not whether the model took the placement.
    obj.setLocalTrafo(local);
    obj.noteModelChange();
    return moved;
}

// ---- the handlers

bool ObjectDragHandler::isViewerSupported(const OglViewer &viewer) const
{
    const int role = viewer.getViewerRole();
    return role != Zy::BaseWindowDef::RoleQuickView && role != Zy::BaseWindowDef::RoleOverviewMap;
}

void ObjectDragHandler::resetInput()
{
    m_dragging = false;
    m_object = nullptr;
}

bool ObjectDragHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    switch (e.type) {
    case InputEvent::Press: {
        if (e.button != Qt::LeftButton)
            return false;
        {
            Zy::AllocMain lock(true);
            // The smart pointer carries the object from this press to the later moves, which run
            // after the lock is gone.
            m_object = movableSelectedObject(Zy::Models::instance()->theRoot(-1));
        }
        if (!m_object)
            return false;
        m_last = e.pos;
        m_dragging = true;
        return true;
    }
    case InputEvent::Move: {
        if (!m_dragging || !(e.buttons & Qt::LeftButton))
            return false;
        const QPoint d = e.pos - m_last;
        // Updated on every step, so each motion is relative to the last one and moveObjectInViews
        // adds it to the current placement.
        m_last = e.pos;
        if (!d.isNull())
            moveObjectInViews(viewer, *m_object,
                              [&](const ObjectFrame &f) { return stepDelta(viewer, f, d, e.modifiers); });
        return true;
    }
    case InputEvent::Release:
        if (!m_dragging)
            return false;
        resetInput();
        return true;
    default:
        return false;
    }
}

Mat4d ObjectDragHandler::screenTranslation(OglViewer &viewer, const Vec3d &at, QPoint d)
{
    AllocPlova lock(&viewer, AllocPlova::ReadContext);
    auto cam = viewer.getCamera();
    // An object behind the camera moves as one at the document distance.
    double depth = (at - cam->getCamPos()).dot(cam->extractCamDir());
    if (!(depth > 1e-6))
        depth = cam->getDocDistance();
    // World length of one pixel at the object's depth. If the view is 20 wide there and 1000
    // pixels across, a pixel is 0.02, and a drag of (50, 10) moves 1.0 right and 0.2 down, as
    // pixel y grows downwards.
    const double unit = cam->getWidth(depth) / std::max(1, viewer.getViewSizeX());
    return translation(cam->extractCamRightDir() * (d.x() * unit) - cam->extractCamUpDir() * (d.y() * unit));
}

Mat4d ObjectTranslatingHandler::stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers)
{
    return screenTranslation(viewer, f.centre, d);
}

Mat4d ObjectRollingHandler::stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers)
{
    Vec3d axis;
    {
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        axis = viewer.getCamera()->extractCamDir();
    }
    return rotationAbout(f.centre, axis, d.x() * kDegreesPerPixel);
}

Mat4d ObjectRotatingHandler::stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers)
{
    Vec3d up, right;
    {
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        up = viewer.getCamera()->extractCamUpDir();
        right = viewer.getCamera()->extractCamRightDir();
    }
    // The turn about the up axis acts first, then the one about the right axis. Both pass through
    // the centre, so the centre stays in place.
    return rotationAbout(f.centre, right, d.y() * kDegreesPerPixel) * rotationAbout(f.centre, up, d.x() * kDegreesPerPixel);
}

Mat4d ObjectAxisRotatingHandler::stepDelta(OglViewer &, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers)
{
    // The axis comes from the frame measured for this step, so it follows the object as it turns.
    return rotationAbout(f.centre, f.axes.col(m_axis), d.x() * kDegreesPerPixel);
}

Mat4d ObjectManipulationHandler::stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d,
                                           Qt::KeyboardModifiers mods)
{
    // Tested before Ctrl, so Shift decides when both are held.
    if (mods & Qt::ShiftModifier)
        return rotationAbout(f.centre, Vec3d::UnitZ(), d.x() * kDegreesPerPixel);
    if (mods & Qt::ControlModifier) {
        const Mat4d up = screenTranslation(viewer, f.centre, QPoint(0, d.y()));
        const double length = up.block<3, 1>(0, 3).norm();
        // The length of the vertical screen motion is carried over to world Z. At 0.02 per pixel a
        // drag of 30 pixels upwards has y -30 and length 0.6, and raises the object by 0.6.
        return translation(Vec3d::UnitZ() * (d.y() < 0 ? length : -length));
    }
    return screenTranslation(viewer, f.centre, d);
}

} // namespace Zy3dv4m8p0i23502t0
