#pragma once
// The base of the input modes that work on two workspace objects picked in
// turn (measuring between objects, shot lines between spheres): a click on
// an object the mode accepts makes it the first object, a click on another
// one the second; the mode then makes its result and waits for the next
// pair. A right click or Esc forgets a first object (with none, the view
// handles them as usual).
//
// Objects are picked where the view answers them (inqObjectsAt: a scan
// view's 2-D objects, the rows of the workspace tree, a 3-D view's picks)
// and, in a scan view, where the scan looks at an object's position (within
// PickTolerance window pixels, nearest first), so spheres and planes that a
// scan view draws no mark for can be picked there as well.
//
// User-interface thread only; results are made under the model lock.
#include <zylib/ui/EventHandler.h>

#include <zybase/BaseNode.h>
#include <zybase/MathHelpers.h>
#include <zybase/String.h>

#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Base2dViewer;
class BaseViewer;
class Object;

class ObjectPairHandler : public EventHandler {
public:
    // Where a scan view shows an object's position (window pixels).
    static std::optional<QPointF> windowPointOf(const Base2dViewer &view, const Object &object);
    // Window pixels between a click and the place a scan view shows an
    // object's position.
    static constexpr int PickTolerance = 6;
    // A release at most this far from its press is a click.
    static constexpr int ClickTolerance = 3;

    // `viewer` (may be null) is the view the mode was chosen for; events
    // name the view they come from.
    ObjectPairHandler(int id, BaseViewer *viewer);

    bool handleEvent(EventTarget &target, const InputEvent &e) override;
    void drawOn(QPainter &painter, EventTarget &target) override;
    void resetInput() override;
    // On top: the status bar asks for the object due.
    void informActivated(bool active) override;

    // The first object picked (null: none yet).
    Object *firstObject() const { return m_first.get(); }
    // The result of the last pair (null: none yet).
    Object *lastResult() const { return m_last.get(); }
    // Takes a picked object as the first or the second one; answers the
    // result when it completed a pair. An object the mode does not accept,
    // or the first object again, changes nothing.
    SmartPtr<Object> pick(Object *object);
    // The accepted objects at a window point of the viewer, nearest first.
    std::vector<Object *> objectsAt(BaseViewer &viewer, QPoint point) const;

    // The position of an object in its workspace's (root's) frame: a
    // sphere's centre, a plane's origin, a point's or 2-D object's place, a
    // pipe's middle, a scan's scanner; none for objects without a place.
    static std::optional<Vec3d<double>> positionOf(const Object *object);

protected:
    virtual bool accepts(const Object *object) const;
    // The result of a pair, added to the workspace (null: none). Called
    // under the model lock.
    virtual SmartPtr<Object> makeResult(Object *first, Object *second) = 0;
    // The status-bar text that asks for the first or the second object.
    virtual String prompt(bool second) const = 0;
    void showPrompt() const;

private:
    BaseViewer *viewerOf(EventTarget &target) const;

    // Not owned: a mode on a workspace's stack must not keep a closed view
    // alive; a view that left the viewer list reads as none.
    BaseViewer *m_viewer;
    SmartPtr<Object> m_first, m_last;
    QPoint m_press;
    bool m_pressed = false;
    bool m_dragged = false;
};

} // namespace Zyv4m8p0i23502t0
