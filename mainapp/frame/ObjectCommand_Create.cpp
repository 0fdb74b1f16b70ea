// The "New" entries of the object menus and the commands that make objects
// from the ones below the menu's object:
//  - "<class>:Create" for Transform ("Folder"), PtSetFolder ("Scan Folder"),
//    Sphere, Plane and Pipe, "Point3d:Create" ("Point", a reference point
//    at the origin of its parent) and "Slab:Create" (a plane "Slab", as the
//    slab fit makes it): a new object of the class under the
//    object the menu was opened on, named after its class (the point
//    "Point"), made the selection (its values are then set in its
//    properties);
//  - "ScanManager:Create": the scan manager of a scan folder, when it has
//    none yet;
//  - "Droplet:Trajectories" ("Create Trajectories"): the trajectories of the
//    drops below the folder, in "<folder> Trajectories" beside it;
//  - "Origin:Create" ("Create Origin"): the point nearest to the lines below
//    the folder (an "Origin" in it).
#include <zybase/Module.h>
#include <zybase/ZyClass.h>
#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PipeFit.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/command/CreateObjectCommand.h>
#include <zylib/command/StateContext.h>
#include "MenuObject.h"
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Line.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/ReferencePoint.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>
#include <zylib/model/Sphere.h>
#include <zylib/model/Transform.h>
#include <zylib/storage/PtSetObject.h>

#include <functional>

using namespace Zy;

namespace Commands {

namespace {

// Whether `obj` or anything below it answers `test`.
bool anyBelow(Object *obj, const std::function<bool(Object *)> &test)
{
    struct Walk : GeneralVisitor<Object *> {
        const std::function<bool(Object *)> *test;
        int visit(Object *o) override { return (*test)(o) ? VisitStop : VisitContinue; }
    } walk;
    walk.test = &test;
    return obj && obj->structureVisitor(walk) == VisitStop;
}

// Makes the object the selection and marks its workspace modified.
void madeByUser(Object *obj)
{
    if (RootObject *root = obj->getRootObject()) {
        root->getCurrentSelection().removeAll();
        root->getCurrentSelection().add(obj);
    }
    if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
        ctx->setModified();
}

} // namespace

// A new object of a class under the object of the menu; `accepts` says
// which objects take one.
class CreateCommand_InMenuObject : public CreateObjectCommand
{
public:
    CreateCommand_InMenuObject(const ZyClass *cls, std::function<bool(const Object &)> accepts)
        : CreateObjectCommand(cls, getResourceModule()), m_accepts(std::move(accepts))
    {
    }
    // Under a command name and an object name of its own.
    CreateCommand_InMenuObject(const char16_t *command, const ZyClass *cls, const char16_t *objectName,
                               std::function<bool(const Object &)> accepts)
        : CreateObjectCommand(String(command), cls, getResourceModule()), m_accepts(std::move(accepts)),
          m_objectName(objectName)
    {
    }

protected:
    SmartPtr<Object> createObject(StateContext *state) override
    {
        SmartPtr<Object> obj = CreateObjectCommand::createObject(state);
        // Unique among its siblings, as a new tree row should be.
        if (obj && obj->getParent())
            obj->setName(obj->getParent()->makeUniqueChildName(
                m_objectName ? String(m_objectName) : obj->getName(), obj.get()));
        return obj;
    }
    Object *parentFor(StateContext *state) const override
    {
        Object *obj = menuObject(state);
        return obj && obj->getRootObject() && m_accepts(*obj) ? obj : nullptr;
    }

private:
    std::function<bool(const Object &)> m_accepts;
    const char16_t *m_objectName = nullptr;
};

namespace {

bool isFolderOrRoot(const Object &o)
{
    return classCast<const PtSetFolder>(&o) || classCast<const RootObject>(&o);
}
bool isTransformOrScan(const Object &o)
{
    return classCast<const Transform>(&o) || classCast<const PtSetObject>(&o);
}

CreateCommand_InMenuObject s_transform(Transform::Class(), [](const Object &o) {
    return classCast<const Transform>(&o) != nullptr;
});
CreateCommand_InMenuObject s_scanFolder(PtSetFolder::Class(), isFolderOrRoot);
CreateCommand_InMenuObject s_sphere(Sphere::Class(), isTransformOrScan);
CreateCommand_InMenuObject s_plane(Plane::Class(), isTransformOrScan);
CreateCommand_InMenuObject s_pipe(Pipe::Class(), isTransformOrScan);
CreateCommand_InMenuObject s_point(u"Point3d:Create", ReferencePoint::Class(), u"Point", isTransformOrScan);
// A slab is a plane, as the slab fit makes it.
CreateCommand_InMenuObject s_slab(u"Slab:Create", Plane::Class(), u"Slab", isTransformOrScan);

} // namespace

// "ScanManager:Create": one scan manager per scan folder.
class CreateCommand_ScanManager : public Command
{
public:
    CreateCommand_ScanManager() : Command(String(u"ScanManager:Create"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        auto *folder = classCast<PtSetFolder>(menuObject(state));
        accessibility = folder && !ScanManager::getActiveIn(folder) ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "CreateCommand_ScanManager", __LINE__);
        AllocMain lock(true);
        auto *folder = classCast<PtSetFolder>(menuObject(state));
        if (!folder || ScanManager::getActiveIn(folder))
            return Command::execute(state);
        SmartPtr<Object> made(ScanManager::getActiveIn(folder, true));
        if (made)
            madeByUser(made.get());
        return made;
    }
};

// The forensic constructions below a folder: enabled while something below
// it gives one; ForensicUtils takes the model lock itself.
class ForensicCommand : public Command
{
public:
    using Make = std::function<SmartPtr<Object>(Object *)>;
    ForensicCommand(const char16_t *name, const ZyClass *source, Make make)
        : Command(String(name), getResourceModule()), m_source(source), m_make(std::move(make))
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        Object *folder = menuObject(state);
        const ZyClass *source = m_source;
        accessibility = folder && folder->getRootObject() && anyBelow(folder, [source](Object *o) {
                            return o->getClassType()->isDerivedFrom(source);
                        })
                            ? Enabled
                            : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ForensicCommand", __LINE__);
        SmartPtr<Object> folder;
        {
            AllocMain lock(true);
            folder = menuObject(state);
        }
        if (!folder || !folder->getRootObject())
            return Command::execute(state);
        SmartPtr<Object> made = m_make(folder.get());
        if (made) {
            AllocMain lock(true);
            madeByUser(made.get());
        }
        return made;
    }

private:
    const ZyClass *m_source;
    Make m_make;
};

namespace {

CreateCommand_ScanManager s_scanManager;
ForensicCommand s_trajectories(u"Droplet:Trajectories", Droplet::Class(),
                               [](Object *folder) { return ForensicUtils::createTrajectories(folder); });
ForensicCommand s_origin(u"Origin:Create", Line::Class(), [](Object *folder) {
    return SmartPtr<Object>(ForensicUtils::createOrigin(folder).get());
});

} // namespace

} // namespace Commands
