#pragma once
// Moving workspace objects with the mouse in a 3-D view: translate, roll,
// rotate, rotate about the object's own X, Y or Z axis, and the combined
// manipulation mode. The object moved is the workspace's first selected
// object, or its nearest ancestor with a placement of its own; a drag
// changes that placement in the model (the workspace is modified) and the
// display of every 3-D view showing it, by the amount dragged: a
// translation keeps the object under the cursor, a turn is
// NavigationHandler::kDegreesPerPixel per pixel about the centre of what
// the view shows of it. Without such an object a press is not taken, so
// the navigation below still works. Not in the quick view or the overview
// map.
#include <zy3d/EventHandler.h>
#include <zy3d/Math3d.h>
#include <zybase/BaseNode.h>
#include <zybase/MathHelpers.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {
class Object;
class RootObject;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

// The object a drag moves: the first selected object of `root`, or its
// nearest ancestor that carries a transformation (Object::setLocalTrafo);
// null when there is none. Caller holds the model lock.
ZY3D_EXPORT Zy::Object *movableSelectedObject(Zy::RootObject *root);

// What a drag step sees of the object in the dragging view (graph world):
// the centre of its shown box and its own axes (columns, unit length).
struct ObjectFrame {
    Vec3d centre{0, 0, 0};
    Mat3d axes = Mat3d::Identity();
    // Workspace coordinates to the view's graph world.
    Mat4d graphFromModel = Mat4d::Identity();
};

// Moves `obj` by the motion `makeDelta` answers (a matrix acting on world
// points of `viewer`'s graph) in the model and in every 3-D view's graph.
// Takes the model lock and the views' render locks itself (call it without
// either). False when the object has no placement of its own or `viewer`
// does not show it.
ZY3D_EXPORT bool moveObjectInViews(OglViewer &viewer, Zy::Object &obj,
                                   const std::function<Mat4d(const ObjectFrame &)> &makeDelta);

// Gives `obj` the placement `local` in its parent (row vectors, as
// Object::setLocalTrafo), in the model and in every 3-D view, through
// moveObjectInViews (same locks and answers).
ZY3D_EXPORT bool placeObjectInViews(OglViewer &viewer, Zy::Object &obj, const Zy::Mat4d<double> &local);

// A turn by `degrees` about `axis` through `centre` (world points).
ZY3D_EXPORT Mat4d rotationAbout(const Vec3d &centre, const Vec3d &axis, double degrees);

class ZY3D_EXPORT ObjectDragHandler : public EventHandler {
public:
    using EventHandler::EventHandler;
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    bool isViewerSupported(const OglViewer &viewer) const override;
    void resetInput() override;

    // Degrees of turn per pixel dragged.
    static constexpr double kDegreesPerPixel = 0.4;

protected:
    // The motion of one drag step by `d` pixels (x right, y down).
    virtual Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) = 0;
    // The translation that moves a point at `at` by `d` pixels in the view plane.
    static Mat4d screenTranslation(OglViewer &viewer, const Vec3d &at, QPoint d);

private:
    Zy::SmartPtr<Zy::Object> m_object;
    QPoint m_last;
    bool m_dragging = false;
};

class ZY3D_EXPORT ObjectTranslatingHandler : public ObjectDragHandler {
public:
    explicit ObjectTranslatingHandler(int id = 31) : ObjectDragHandler(id) {}

protected:
    Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) override;
};

// Turns about the viewing direction (horizontal drag).
class ZY3D_EXPORT ObjectRollingHandler : public ObjectDragHandler {
public:
    explicit ObjectRollingHandler(int id = 29) : ObjectDragHandler(id) {}

protected:
    Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) override;
};

// Turns about the view's up axis (horizontal drag) and its right axis
// (vertical drag).
class ZY3D_EXPORT ObjectRotatingHandler : public ObjectDragHandler {
public:
    explicit ObjectRotatingHandler(int id = 30) : ObjectDragHandler(id) {}

protected:
    Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) override;
};

// Turns about one of the object's own axes (0 X, 1 Y, 2 Z) by the
// horizontal drag.
class ZY3D_EXPORT ObjectAxisRotatingHandler : public ObjectDragHandler {
public:
    ObjectAxisRotatingHandler(int id, int axis) : ObjectDragHandler(id), m_axis(axis) {}

protected:
    Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) override;

private:
    int m_axis;
};

class ZY3D_EXPORT ObjectRotatingXHandler : public ObjectAxisRotatingHandler {
public:
    explicit ObjectRotatingXHandler(int id = 32) : ObjectAxisRotatingHandler(id, 0) {}
};
class ZY3D_EXPORT ObjectRotatingYHandler : public ObjectAxisRotatingHandler {
public:
    explicit ObjectRotatingYHandler(int id = 33) : ObjectAxisRotatingHandler(id, 1) {}
};
class ZY3D_EXPORT ObjectRotatingZHandler : public ObjectAxisRotatingHandler {
public:
    explicit ObjectRotatingZHandler(int id = 34) : ObjectAxisRotatingHandler(id, 2) {}
};

// The manipulation mode, pushed as a temporary input mode: a drag moves the
// object in the view plane; with Ctrl held it moves it up and down (world
// Z, by the vertical drag); with Shift held it turns it about the vertical
// through its centre (by the horizontal drag).
class ZY3D_EXPORT ObjectManipulationHandler : public ObjectDragHandler {
public:
    explicit ObjectManipulationHandler(int id = 16) : ObjectDragHandler(id) { setTemporary(true); }

protected:
    Mat4d stepDelta(OglViewer &viewer, const ObjectFrame &f, QPoint d, Qt::KeyboardModifiers mods) override;
};

} // namespace Zy3dv4m8p0i23502t0
