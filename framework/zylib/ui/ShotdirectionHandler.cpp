/*
 * Supplies the rules of a pair tool: which objects may be picked, what the user is asked, and what
 * a finished pair becomes. makeResult() takes both sphere positions, finds or makes the target
 * folder under their common root, converts the points to the folder's frame and adds the line
 * there. It answers null when a step cannot be done.
 */
#include <zylib/ui/ShotdirectionHandler.h>

#include <zylib/model/Folder.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/Line.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>

namespace Zyv4m8p0i23502t0 {

bool ShotdirectionHandler::accepts(const Object *object) const
{
    return classCast<const Sphere>(object) != nullptr;
}

String ShotdirectionHandler::prompt(bool second) const
{
    return second ? String(u"Click on the sphere in shot direction.")
                  : String(u"Click on the sphere near the supposed origin.");
}

SmartPtr<Object> ShotdirectionHandler::makeResult(Object *first, Object *second)
{
    RootObject *root = first->getRootObject();
    // The comparison is written as "not greater than 0", so a length that is not a number is
    // refused too.
    const std::optional<Vec3d<double>> from = positionOf(first), to = positionOf(second);
    // Two spheres at one place give no direction.
    if (!root || !from || !to || second->getRootObject() != root || !((*to - *from).length() > 0))
        return nullptr;
    Object *folder = nullptr;
    // The first child that is both a folder and has the name is taken; another kind of object with
    // that name is passed over.
    for (const SmartPtr<Object> &c : root->children())
        if (classCast<Folder>(c.get()) && c->getName() == String(folderName())) {
            folder = c.get();
            break;
        }
    if (!folder) {
        SmartPtr<Folder> made(new Folder(String(folderName())));
        if (!root->addChild(made.get(), Object::NotifyParent))
            return nullptr;
        folder = made.get();
    }
    // The folder may be placed: the line's points are in its frame.
    Mat4d<double> toFolder = folder->calcTrafoToRoot();
    try {
        // Inverted, the matrix leads from the root to the folder: with the folder shifted by (10,
        // 0, 0), a centre at (12, 0, 0) becomes (2, 0, 0).
        toFolder.invert();
    } catch (const std::exception &) {
        return nullptr;
    }
    SmartPtr<Line> line(new Line(String(u"Trajectory"), transformPoint(toFolder, *from), transformPoint(toFolder, *to)));
    if (!folder->addChild(line.get(), Object::MakeNameUnique | Object::NotifyParent))
        return nullptr;
    if (ModelContext *ctx = root->getContext())
        ctx->setModified(true);
    return line;
}

} // namespace Zyv4m8p0i23502t0
