/*
 * Builds the handles by which an object is moved or turned, and turns mouse drags on them into
 * motion steps. Two masks are expanded into a list of kind and axis, and each entry becomes a line
 * node under the manipulator's handle frame. A press picks a handle and fixes the world axis and
 * origin; each move intersects the new pick ray with that axis or plane and publishes the
 * difference from the last hit. Render and model locks are taken one after the other, not nested.
 */
#include "_3Manipulator.h"

#include "PtSetAdapter.h"

#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Root.h>
#include <zylib/model/AllocMain.h>

#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Indexed by axis number: X red, Y green, Z blue.
const QColor kAxisColor[3] = {QColor(230, 40, 40), QColor(40, 200, 40), QColor(60, 90, 255)};

// An arrow of unit length along the axis, its head a cross at the tip.
std::vector<Vec3d> arrow(int axis)
{
    // The two axes across the arrow; axis 2 gives 0 and 1. Points go in pairs, one per segment:
    // the shaft, then four strokes from the tip back to 0.85 of the length, 0.06 to either side.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Vec3d tip = Vec3d::Unit(axis), base = Vec3d::Unit(axis) * 0.85;
    std::vector<Vec3d> s{Vec3d::Zero(), tip};
    for (int k : {a, b})
        for (double side : {-0.06, 0.06}) {
            s.push_back(tip);
            s.push_back(base + Vec3d::Unit(k) * side);
        }
    return s;
}

} // namespace

std::shared_ptr<_3ManipulationHandle> _3ManipulationHandle::create(Kind kind, int axis)
{
    auto h = std::shared_ptr<_3ManipulationHandle>(new _3ManipulationHandle);
    h->m_kind = kind;
    h->m_axis = axis;
    return h;
}

std::shared_ptr<_3Manipulator> _3Manipulator::create(int id)
{
    auto m = std::shared_ptr<_3Manipulator>(new _3Manipulator);
    // 0: an id of the 3-D context, by which it can be removed.
    _3ModelContext *ctx = _3Models::theContext();
    // A given id is used as it is. Without a context the id stays 0.
    m->m_id = id ? id : (ctx ? ctx->registerManipulator(m) : 0);
    m->m_data = new Zy::ManipulatorData;
    m->setName(QStringLiteral("Manipulator"));
    auto frame = _3Transform::create();
    frame->setName(QStringLiteral("Handles"));
    // Has to remain the first child, because handleFrame looks only there.
    m->addChild(frame);
    return m;
}

std::shared_ptr<_3Transform> _3Manipulator::handleFrame() const
{
    return children().empty() ? nullptr : std::dynamic_pointer_cast<_3Transform>(children().front());
}

std::vector<std::pair<_3ManipulationHandle::Kind, int>> _3Manipulator::handlesOf(unsigned mask1, unsigned mask2)
{
    using K = _3ManipulationHandle::Kind;
    namespace M = ManipulatorMask;
    std::vector<std::pair<K, int>> out;
    auto add = [&](bool on, K kind, int axis) {
        const std::pair<K, int> h{kind, axis};
        // Keeps the first of two equal requests: RotateX in the first mask and TiltX in the second
        // both ask for a turn about axis 0 and yield one handle.
        if (on && std::find(out.begin(), out.end(), h) == out.end())
            out.push_back(h);
    };
    add(mask1 & M::MoveXY, K::MovePlane, 2);
    add(mask1 & M::RotateZ, K::Rotate, 2);
    add(mask1 & M::MoveYZ, K::MovePlane, 0);
    add(mask1 & M::MoveXZ, K::MovePlane, 1);
    add(mask1 & M::RotateX, K::Rotate, 0);
    add(mask1 & M::RotateY, K::Rotate, 1);
    add(mask2 & M::TiltX, K::Rotate, 0);
    add(mask2 & M::TiltY, K::Rotate, 1);
    add(mask2 & M::AlongX, K::MoveAxis, 0);
    add(mask2 & M::AlongY, K::MoveAxis, 1);
    add(mask2 & M::AlongZ, K::MoveAxis, 2);
    return out;
}

bool Gather3dManipulationHandlesVisitor::enter(_3Object &node, const Mat4d &)
{
    if (auto h = std::dynamic_pointer_cast<_3ManipulationHandle>(node.shared_from_this()))
        m_list.push_back(h);
    return true;
}

// ---- the display node's manipulator

std::shared_ptr<_3Object> _3Object::getManipulatorCustom()
{
    // Made on first request and only for transforms; other nodes return null, and
    // addManipulatorHandles then does nothing.
    if (!m_manipulator && dynamic_cast<_3Transform *>(this)) {
        m_manipulator = _3Manipulator::create(0);
    }
    return m_manipulator;
}

int _3Object::getManipulatorID() const
{
    auto *m = dynamic_cast<_3Manipulator *>(m_manipulator.get());
    return m ? m->getManipulatorID() : 0;
}

void _3Object::addManipulatorHandles(unsigned mask1, unsigned mask2)
{
    auto manipulator = std::dynamic_pointer_cast<_3Manipulator>(getManipulatorCustom());
    auto frame = manipulator ? manipulator->handleFrame() : nullptr;
    if (!frame)
        return;
    // The masks describe the whole new set; handles from an earlier call do not add up.
    frame->rmAllChildren();
    _3ModelContext *ctx = _3Models::theContext();
    const QUuid key = ctx ? ctx->getCacheKey() : QUuid();
    for (const auto &[kind, axis] : _3Manipulator::handlesOf(mask1, mask2)) {
        std::vector<Vec3d> shape;
        if (kind == _3ManipulationHandle::MoveAxis) {
            shape = arrow(axis);
        } else if (ctx) {
            // Indexed by the plane's normal, so axis 0 selects YZ. Without a context, plane and
            // ring handles are made with no segments.
            static const _3ModelContext::Visualizer planes[3] = {_3ModelContext::VIS_MANIPULATOR_MOVE_YZ,
                                                                 _3ModelContext::VIS_MANIPULATOR_MOVE_XZ,
                                                                 _3ModelContext::VIS_MANIPULATOR_MOVE_XY};
            static const _3ModelContext::Visualizer rings[3] = {_3ModelContext::VIS_MANIPULATOR_ROT_X,
                                                                _3ModelContext::VIS_MANIPULATOR_ROT_Y,
                                                                _3ModelContext::VIS_MANIPULATOR_ROT_Z};
            shape = ctx->visualizerSegments(kind == _3ManipulationHandle::MovePlane ? planes[axis] : rings[axis], key);
        }
        // Each handle hangs in a frame of its own, which the scale
        // correction of a non-uniformly scaled object adjusts.
        auto holder = _3Transform::create();
        auto handle = _3ManipulationHandle::create(kind, axis);
        handle->setSegments(std::move(shape), kAxisColor[axis]);
        holder->addChild(handle);
        frame->addChild(holder);
    }
    manipulator->changed();
}

// ---- dragging

bool ManipulatorHandler::hitPoint(OglViewer &viewer, QPoint pos, Vec3d &out) const
{
    // At least 1, as both sizes are divisors below.
    const int w = std::max(1, viewer.getViewSizeX()), h = std::max(1, viewer.getViewSizeY());
    Vec3d origin, dir;
    {
        AllocPlova lock(&viewer, AllocPlova::ReadContext);
        // Takes the pixel's centre to the range -1 to 1, with y turned upward. In a view 800 wide,
        // x = 399 gives 2 * 399.5 / 800 - 1 = -0.00125.
        viewer.getCamera()->pickRay(2.0 * (pos.x() + 0.5) / w - 1.0, 1.0 - 2.0 * (pos.y() + 0.5) / h, origin, dir);
    }
    if (m_kind == _3ManipulationHandle::MoveAxis) {
        // The point of the axis nearest to the ray.
        const Vec3d w0 = m_origin - origin;
        // Closest points of two lines, with the axis of unit length. For the X axis through zero
        // and a ray from (3, 0, 5) along (0, 0, -1): b = 0, c = 1, d = -3, e = 5, so t = 3 and the
        // hit is (3, 0, 0).
        const double b = m_axis.dot(dir), c = dir.dot(dir), d = m_axis.dot(w0), e = dir.dot(w0);
        const double denom = c - b * b; // |axis| = 1
        if (!(std::abs(denom) > 1e-9))
            return false; // looking along the axis
        const double t = (b * e - c * d) / denom;
        out = m_origin + m_axis * t;
        return std::isfinite(t);
    }
    // The plane through the origin across the axis.
    const double nd = m_axis.dot(dir);
    // Written as a negated comparison so that a NaN is refused too. Turns use this plane as well
    // as plane moves.
    if (!(std::abs(nd) > 1e-9))
        return false; // the plane is seen edge-on
    const double t = m_axis.dot(m_origin - origin) / nd;
    out = origin + dir * t;
    return std::isfinite(t);
}

bool ManipulatorHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    switch (e.type) {
    case InputEvent::Press: {
        if (e.button != Qt::LeftButton)
            return false;
        std::shared_ptr<_3Manipulator> manipulator;
        const _3ManipulationHandle *handle = nullptr;
        {
            // The picked nodes stay valid while the graph cannot change.
            AllocPlova lock(&viewer, AllocPlova::ReadContext);
            // The first handle among the picks wins, even if other nodes come before it.
            for (const PickResult &r : viewer.pickAll(e.pos.x(), e.pos.y(), kPickRadius)) {
                handle = dynamic_cast<const _3ManipulationHandle *>(r.node);
                if (handle)
                    break;
            }
            if (!handle)
                return false;
            for (_3Object *p = handle->parent(); p && !manipulator; p = p->parent())
                if (auto *m = dynamic_cast<_3Manipulator *>(p))
                    manipulator = std::static_pointer_cast<_3Manipulator>(m->shared_from_this());
            if (!manipulator || !manipulator->find3Root())
                return false;
            m_kind = handle->kind();
            const Mat4d handleWorld = handle->trafoToWorld();
            // A column of the world matrix is that local axis in world space, still carrying the
            // scale; hence the length check and normalizing below. The origin comes from the
            // manipulator's translation, not the handle's.
            m_axis = handleWorld.block<3, 1>(0, handle->axis());
            m_origin = manipulator->trafoToWorld().block<3, 1>(0, 3);
        }
        if (!(m_axis.norm() > 0))
            return false;
        m_axis.normalize();
        // The drag starts only with a valid first hit, since every step is measured from the last
        // one.
        if (!hitPoint(viewer, e.pos, m_last))
            return false;
        m_manipulator = manipulator;
        m_dragging = true;
        Zy::AllocMain lock(true);
        m_manipulator->getManipulatorData()->beginDrag();
        return true;
    }
    case InputEvent::Move: {
        if (!m_dragging)
            return false;
        // The button went up without a release arriving here, so the drag ends.
        if (!(e.buttons & Qt::LeftButton)) {
            resetInput();
            return false;
        }
        Vec3d p;
        // The event is still taken, but the last hit stays, so the next valid one covers the
        // skipped motion.
        if (!hitPoint(viewer, e.pos, p))
            return true;
        Mat4d delta = Mat4d::Identity();
        if (m_kind == _3ManipulationHandle::Rotate) {
            const Vec3d a = m_last - m_origin, b = p - m_origin;
            if (!(a.norm() > 1e-12) || !(b.norm() > 1e-12))
                return true;
            // Signed angle about the axis: about Z, from (1, 0, 0) to (0, 1, 0) the cross term is
            // 1 and the dot term 0, giving +90 degrees. A hit at the centre has no direction and
            // is skipped above.
            const double angle = std::atan2(a.cross(b).dot(m_axis), a.dot(b));
            // Read from the right: shift the origin to zero, turn, shift back, so the
            // manipulator's origin stays in place.
            delta = (Eigen::Translation3d(m_origin) * Eigen::AngleAxisd(angle, m_axis) *
                     Eigen::Translation3d(-m_origin)).matrix();
        } else {
            // Both hits lie on the same axis or plane, so their difference cannot leave it.
            delta = translation(p - m_last);
        }
        m_last = p;
        Mat4d step;
        {
            AllocPlova lock(&viewer, AllocPlova::ReadContext);
            if (!m_manipulator->parent())
                return true; // removed meanwhile
            // The world motion seen in the manipulator's own frame, which
            // is the object's.
            const Mat4d world = m_manipulator->trafoToWorld();
            if (!(std::abs(world.determinant()) > 1e-300))
                return true; // a flat object: no frame to express it in
            // Solves world * step = delta * world. With an object scaled by 2, a world move of 1
            // along X becomes a step of 0.5 in its own frame.
            step = world.inverse() * delta * world;
        }
        Zy::AllocMain lock(true);
        m_manipulator->getManipulatorData()->dragStep(toModelMatrix(step));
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

// Ends the drag and lets go of the manipulator, which was held so that it outlives removal from
// the graph. The other fields are set anew by the next press.
void ManipulatorHandler::resetInput()
{
    m_dragging = false;
    m_manipulator.reset();
}

} // namespace Zy3dv4m8p0i23502t0
