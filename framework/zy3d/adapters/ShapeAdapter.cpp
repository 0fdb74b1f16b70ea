/*
 * Picks a display node type from a workspace object's class, then fills the node from the object.
 * Creation and refresh share one update function, so a shape that cannot be drawn is refused the
 * same way at both times. The update branches on the node's type and casts the object to the class
 * that belongs to it; a failed cast counts as not drawable. Coordinates are carried into the
 * scope's frame by the object's pose.
 */
#include "ShapeAdapter.h"

#include "Create3dVisitors.h"

#include <zylib/storage/PtSetObject.h>

#include <zylib/algo/MeasureObject.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/model/Line.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/Sphere.h>
#include <zylib/ui/Object2d.h>

namespace Zy3dv4m8p0i23502t0 {

namespace {

Vec3d v3(const Zy::Vec3d<double> &p) { return {p.x, p.y, p.z}; }

// The homogeneous 1 lets the matrix's translation act: a shift by (1, 0, 0) takes (2, 3, 4) to (3,
// 3, 4). The fourth component is dropped without dividing, which holds for poses but not for
// projections.
Vec3d apply(const Mat4d &m, const Vec3d &p) { return (m * p.homogeneous()).head<3>(); }

// Sets a label's anchor and text where they differ (a change redraws).
void setLabel(_3LabelObject &label, const Vec3d &at, const QString &text)
{
    if (label.anchor() != at)
        label.setAnchor(at);
    if (label.text() != text)
        label.setText(text);
}

} // namespace

bool isMeasureObject(const Zy::Object &obj)
{
    return Zy::classCast<const Zy::MeasureObject>(&obj) != nullptr;
}

bool isShapeObject(const Zy::Object &obj)
{
    return Zy::classCast<const Zy::Sphere>(&obj) || Zy::classCast<const Zy::Plane>(&obj)
           || Zy::classCast<const Zy::Pipe>(&obj) || Zy::classCast<const Zy::Line>(&obj)
           || Zy::classCast<const Zy::ReferencePoint>(&obj) || Zy::classCast<const Zy::Object2d>(&obj)
           || isMeasureObject(obj);
}

std::shared_ptr<_3Object> makeShapeNode(const Zy::Object &obj, const Zy::Object *scope)
{
    std::shared_ptr<_3Object> node;
    if (Zy::classCast<const Zy::Sphere>(&obj))
        node = _3Sphere::create();
    else if (Zy::classCast<const Zy::Plane>(&obj))
        node = _3Plane::create();
    else if (Zy::classCast<const Zy::Pipe>(&obj))
        node = _3Pipe::create();
    else if (Zy::classCast<const Zy::Line>(&obj))
        node = _3Line::create();
    else if (isMeasureObject(obj))
        node = _3MeasureObject::create();
    else if (Zy::classCast<const Zy::ReferencePoint>(&obj))
        node = _3Point::create();
    else if (Zy::classCast<const Zy::Object2d>(&obj)) {
        auto label = _3LabelObject::create();
        // Must come before the update below, whose label branch takes only labels with a marker.
        label->setMarker(QColor(255, 220, 0));
        node = label;
    }
    // The first fill decides whether the node exists at all; the object is linked only after it
    // succeeds.
    if (!node || !updateShapeNode(*node, obj, scope))
        return nullptr;
    node->setCorrespondingZYObject(&obj);
    return node;
}

bool updateShapeNode(_3Object &node, const Zy::Object &obj, const Zy::Object *scope)
{
    // The frame the object's own coordinates are given in, in the scope's.
    const Mat4d frame = poseInScope(obj, scope);
    // Done ahead of the branches, so the name is brought up for a node of any kind.
    const QString name = obj.getName().toQString();
    if (node.getName() != name)
        node.setName(name);
    if (auto *sphere = dynamic_cast<_3Sphere *>(&node)) {
        const auto *s = Zy::classCast<const Zy::Sphere>(&obj);
        return s && sphere->place(frame, v3(s->getCentre()), s->getRadius());
    }
    if (auto *plane = dynamic_cast<_3Plane *>(&node)) {
        const auto *p = Zy::classCast<const Zy::Plane>(&obj);
        return p && plane->place(frame, v3(p->origin()), v3(p->normal()), kPlaneSide);
    }
    if (auto *pipe = dynamic_cast<_3Pipe *>(&node)) {
        const auto *p = Zy::classCast<const Zy::Pipe>(&obj);
        return p && pipe->place(frame, v3(p->getPosition()), v3(p->getAxis()), p->getRadius(), p->getLength());
    }
    if (auto *line = dynamic_cast<_3Line *>(&node)) {
        const auto *l = Zy::classCast<const Zy::Line>(&obj);
        if (!l)
            return false;
        // Two points make one segment. Both ends are moved into the scope's frame first, so a
        // changed pose alone also makes the comparison below differ.
        std::vector<Vec3d> ends{apply(frame, v3(l->getStart())), apply(frame, v3(l->getEnd()))};
        if (line->segments() != ends)
            line->setSegments(std::move(ends), QColor(255, 220, 0));
        return true;
    }
    if (auto *measure = dynamic_cast<_3MeasureObject *>(&node)) {
        const auto *m = Zy::classCast<const Zy::MeasureObject>(&obj);
        // A polyline needs two points; with fewer, the caller is told to drop the node.
        if (!m || m->getPoints().size() < 2)
            return false;
        std::vector<Vec3d> points;
        for (const auto &p : m->getPoints())
            points.push_back(apply(frame, v3(p)));
        measure->setPolyline(points, QColor(255, 200, 0));
        // Fixed notation with three decimals: a length of 1.23456 gives "d: 1.235 m".
        const QString caption = QStringLiteral("d: %1 m").arg(m->getLength(), 0, 'f', 3);
        if (measure->caption() != caption)
            measure->setCaption(caption);
        return true;
    }
    // A point node is itself a label object, as the setLabel call shows, so this test has to stay
    // ahead of the label branch.
    if (auto *point = dynamic_cast<_3Point *>(&node)) {
        const auto *p = Zy::classCast<const Zy::ReferencePoint>(&obj);
        if (!p)
            return false;
        const double *at = p->getPosition();
        setLabel(*point, apply(frame, Vec3d(at[0], at[1], at[2])), name);
        return true;
    }
    // Labels without a marker are not ones made here; they fall through to the final return and
    // keep their text and anchor.
    if (auto *label = dynamic_cast<_3LabelObject *>(&node); label && label->marker()) {
        const auto *o = Zy::classCast<const Zy::Object2d>(&obj);
        if (!o)
            return false;
        // A text label shows its text (its name); a plain mark only the marker.
        setLabel(*label, apply(frame, v3(o->getPosition())), Zy::classCast<const Zy::Text2d>(&obj) ? name : QString());
        return true;
    }
    return true;
}

} // namespace Zy3dv4m8p0i23502t0
