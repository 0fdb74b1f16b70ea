/*
 * Turns two picked objects into a stored distance object under their common root. Two positions
 * give a straight segment, but a plane among them gives the perpendicular from the other position.
 * Nothing is added to the workspace until the inputs have passed their checks.
 */
#include <zylib/ui/MeasureObjectHandler.h>

#include <zylib/algo/MeasureObject.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

String MeasureObjectHandler::prompt(bool second) const
{
    return second ? String(u"Click on the second object to measure the distance to.")
                  : String(u"Click on the first object to measure from.");
}

SmartPtr<Object> MeasureObjectHandler::makeResult(Object *first, Object *second)
{
    RootObject *root = first->getRootObject();
    const std::optional<Vec3d<double>> a = positionOf(first), b = positionOf(second);
    // Both objects need a position and the same root, since the points share one frame.
    if (!root || !a || !b || second->getRootObject() != root)
        return nullptr;
    std::vector<Vec3d<double>> points{*a, *b};
    int kind = MeasureObject::BetweenObjects;
    const Plane *plane = classCast<const Plane>(first);
    Vec3d<double> from = *b;
    // The first object wins when both are planes, so the second one's position is then projected.
    if (!plane) {
        plane = classCast<const Plane>(second);
        from = *a;
    }
    if (plane) {
        // The foot point of the other position on the plane (in the
        // workspace's frame).
        double o[3], n[3];
        plane->inRootFrame(o, n);
        Vec3d<double> normal(n[0], n[1], n[2]);
        // A zero-length normal gives no direction to project along.
        if (!normal.normalize())
            return nullptr;
        // The signed distance works from either side: with origin (0,0,0), normal (0,0,1) and from
        // (1,2,-5), d is -5 and the foot (1,2,0).
        const double d = (from - Vec3d<double>(o[0], o[1], o[2])).dot(normal);
        points = {from, from - normal * d};
        kind = MeasureObject::PlaneDistance;
    }
    SmartPtr<MeasureObject> m(new MeasureObject);
    m->setName(String(u"Distance"));
    m->setKind(kind);
    m->setPoints(std::move(points));
    if (!root->addChild(m.get(), Object::MakeNameUnique | Object::NotifyParent))
        return nullptr;
    if (ModelContext *ctx = root->getContext())
        ctx->setModified(true);
    ZyScriptWriter::writeMeasureObjectScript(m.get());
    return m;
}

} // namespace Zyv4m8p0i23502t0
