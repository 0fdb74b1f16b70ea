#pragma once
// Manipulation handles: a manipulator is a frame placed like the object it
// moves (a sibling of the object's display node), holding a handle frame
// (sized and turned so that the object's rotation and scale do not distort
// the handles) with one node per handle. Dragging a handle
// (ManipulatorHandler) publishes the placement the object is dragged to in
// the manipulator's ManipulatorData; a ManipulatorObserver watching it
// moves the object (docs/zy3d.md, "Manipulation handles").
#include <zy3d/EventHandler.h>
#include <zy3d/_3Nodes.h>
#include <zylib/model/ManipulatorObserver.h>

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// Bits of the two masks of _3Object::addManipulatorHandles, one hex digit
// per handle. A handle named by both masks is made once.
namespace ManipulatorMask {
// First mask: the six handles drawn from the 3-D context's visualizers.
enum First : unsigned {
    MoveXY = 0x1,       // move in the XY plane
    RotateZ = 0x10,     // turn about Z
    MoveYZ = 0x100,     // move in the YZ plane
    MoveXZ = 0x1000,    // move in the XZ plane
    RotateX = 0x10000,  // turn about X
    RotateY = 0x100000, // turn about Y
};
// Second mask: the tilting turns and the moves along one axis.
enum Second : unsigned {
    TiltX = 0x1,         // turn about X
    TiltY = 0x10,        // turn about Y
    AlongX = 0x1000,     // move along X
    AlongY = 0x10000,    // move along Y
    AlongZ = 0x100000,   // move along Z
};
} // namespace ManipulatorMask

// One handle: its shape as line segments in the handle frame (unit size).
class ZY3D_EXPORT _3ManipulationHandle : public _3Lines {
public:
    enum Kind { MovePlane, MoveAxis, Rotate };
    // `axis`: the plane's normal, the axis moved along or turned about (0 X, 1 Y, 2 Z).
    static std::shared_ptr<_3ManipulationHandle> create(Kind kind, int axis);
    const char *className() const override { return "_3ManipulationHandle"; }
    Kind kind() const { return m_kind; }
    int axis() const { return m_axis; }

protected:
    _3ManipulationHandle() = default;
    Kind m_kind = MovePlane;
    int m_axis = 2;
};

class ZY3D_EXPORT _3Manipulator : public _3Transform {
public:
    // id 0: registered with the 3-D context, which gives it one.
    static std::shared_ptr<_3Manipulator> create(int id = 0);
    const char *className() const override { return "_3Manipulator"; }
    int getManipulatorID() const { return m_id; }
    // The first child: the frame the handles hang in.
    std::shared_ptr<_3Transform> handleFrame() const;
    // Where drags are published (attribute 1: a step's motion).
    Zy::ManipulatorData *getManipulatorData() const { return m_data.get(); }
    // The handle kinds the masks name, in the order they are built.
    static std::vector<std::pair<_3ManipulationHandle::Kind, int>> handlesOf(unsigned mask1, unsigned mask2);

protected:
    _3Manipulator() = default;
    int m_id = 0;
    Zy::SmartPtr<Zy::ManipulatorData> m_data;
};

// Collects the handles below a node, in depth-first order.
class ZY3D_EXPORT Gather3dManipulationHandlesVisitor : public _3Visitor {
public:
    explicit Gather3dManipulationHandlesVisitor(int = 0, unsigned = 0xFFFFFFFF) {}
    bool enter(_3Object &node, const Mat4d &) override;
    const std::vector<std::shared_ptr<_3ManipulationHandle>> &getList() const { return m_list; }

private:
    std::vector<std::shared_ptr<_3ManipulationHandle>> m_list;
};

// Drags handles with the left button. A press on no handle is not taken,
// so the handler below (navigation) gets it. Each drag begins a new drag
// number in the manipulator's data; each step publishes its motion in the
// manipulator's (the object's) own frame.
class ZY3D_EXPORT ManipulatorHandler : public EventHandler {
public:
    explicit ManipulatorHandler(int id = 17) : EventHandler(id) {}
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    void resetInput() override;
    // Pick radius in pixels.
    static constexpr int kPickRadius = 6;

private:
    bool hitPoint(OglViewer &viewer, QPoint pos, Vec3d &out) const;
    std::shared_ptr<_3Manipulator> m_manipulator;
    _3ManipulationHandle::Kind m_kind = _3ManipulationHandle::MovePlane;
    Vec3d m_origin{0, 0, 0}, m_axis{0, 0, 1}, m_last{0, 0, 0};
    bool m_dragging = false;
};

} // namespace Zy3dv4m8p0i23502t0
