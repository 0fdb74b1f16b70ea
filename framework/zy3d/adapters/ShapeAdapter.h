#pragma once
// Display nodes of the workspace's shapes and marks (framework/zy3d/_3Shapes.h):
// spheres, planes, pipes, lines, reference points, measure objects and the
// 2-D objects (labels), each placed in the frame of a view's `scope` and
// answering its object in lookups and picks. Planes have no edges in the
// model: they show as a square of kPlaneSide about their origin. Caller
// holds the model lock.
#include <zy3d/_3Shapes.h>

namespace Zyv4m8p0i23502t0 {
class Object;
} // namespace Zyv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

namespace Zy = ::Zyv4m8p0i23502t0;

constexpr double kPlaneSide = 1.0; // metres

// Whether the object is one of the kinds shown here (measure objects
// included).
ZY3D_EXPORT bool isShapeObject(const Zy::Object &obj);
// A measure object (shown by the view's measurement step, not the content walk).
ZY3D_EXPORT bool isMeasureObject(const Zy::Object &obj);

// The object's node; null for other objects and for shapes that cannot be
// drawn (a sphere of radius 0, a plane without normal, fewer than two
// measured points).
ZY3D_EXPORT std::shared_ptr<_3Object> makeShapeNode(const Zy::Object &obj, const Zy::Object *scope);

// Brings a node made by makeShapeNode up to its object: placement, size,
// points and text. False when the object cannot be drawn any more (the
// caller removes the node); true, untouched, for nodes of other kinds.
ZY3D_EXPORT bool updateShapeNode(_3Object &node, const Zy::Object &obj, const Zy::Object *scope);

} // namespace Zy3dv4m8p0i23502t0
