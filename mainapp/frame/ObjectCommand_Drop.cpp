// "Object:CopyGlobal" and "Object:MoveGlobal" (the drop menu's "keep
// position" choices) put the dragged objects, or copies of them, under the
// drop target so that they stay where they are in the workspace.
//
// "Object:CopyLocal" and "Object:MoveLocal" ("Copy Here", "Move Here"): the
// drop commands of object trees and scan views. The dragged objects are the
// context objects other than the drop target. Move takes each object under
// the target, copy puts a copy (with its children) there; the object keeps
// its own coordinates, so it now lies where they mean under the target.
// 2-D objects (marks, text labels) dropped on a scan are placed instead: an
// object carrying an image position (View2dPosInfo on its action attribute,
// attached by the scan view it was dropped on) where the scan looks at that
// pixel (Object2d::placeAtPixel), one without keeps its place in the
// workspace.
#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/Object2d.h>

#include <QPoint>

#include <cmath>

using namespace Zy;

namespace Commands {

class ObjectCommand_DropLocal : public Command
{
public:
    ObjectCommand_DropLocal(const String &name, Module *module, bool copy) : Command(name, module), m_copy(copy)
    {
        m_input.addInputKind(1);
    }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        accessibility = dropped(state).empty() ? Disabled : Enabled;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, m_copy ? "ObjectCommand_CopyLocal" : "ObjectCommand_MoveLocal", 120);
        AllocMain lock(true);
        Object *target = state ? state->getDropTarget() : nullptr;
        const std::vector<Object *> objects = dropped(state);
        if (!target || objects.empty())
            return Command::execute(state);
        auto *scan = onScan(target);
        SmartPtr<Object> last;
        for (Object *from : objects) {
            SmartPtr<Object> obj(m_copy ? from->duplicate(2) : from);
            if (!obj)
                continue;
            auto *obj2d = scan ? classCast<Object2d>(obj.get()) : nullptr;
            auto *from2d = classCast<Object2d>(from);
            if (!obj2d || !from2d) {
                // A copy does not always carry its original's placement.
                Mat4d<double> local;
                if (m_copy && from->getLocalTrafo(local))
                    obj->setLocalTrafo(local);
                if (obj->getParent() != target)
                    target->addChild(obj.get(), Object::MakeNameUnique | Object::NotifyParent);
                last = obj;
                continue;
            }
            // Its place in the workspace, kept when no pixel is given.
            const Vec3d<double> world = transformPoint(from->calcTrafoToRoot(), from2d->getPosition());
            const View2dPosInfo *pixel = positionNotice(from);
            const QPoint at = pixel ? QPoint(pixel->getX(), pixel->getY()) : QPoint(-1, -1);
            if (obj->getParent() != scan)
                scan->addChild(obj.get(), Object::MakeNameUnique | Object::NotifyParent);
            if (!pixel || !obj2d->placeAtPixel(*scan, at)) {
                Mat4d<double> toObject = obj->calcTrafoToRoot();
                try {
                    toObject.invert();
                    obj2d->setPosition(transformPoint(toObject, world));
                } catch (const std::exception &) {
                    // a placement that cannot be undone: the object keeps its coordinates
                }
            }
            last = obj;
        }
        if (last)
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(target))
                ctx->setModified();
        return last;
    }

    // The image position a scan view attached to a dropped object, null when none.
    static const View2dPosInfo *positionNotice(const Object *obj)
    {
        StringAttr *action = obj ? obj->actionAttr() : nullptr;
        return action ? action->lookupNotifyInfo<View2dPosInfo>() : nullptr;
    }

private:
    // The target as a scan that 2-D objects are placed on (null: none).
    static PtSetObject *onScan(Object *target)
    {
        auto *scan = classCast<PtSetObject>(target);
        return scan && scan->getPointSet() ? scan : nullptr;
    }

    // The objects to drop on the target: every context object other than
    // the target; none when one of them is the root, contains the target,
    // is no 2-D object dropped on a scan view,
    // or (a move) is locked or the target's child already. A 2-D object
    // moved on the scan it lies on is placed anew, so it may stay there.
    std::vector<Object *> dropped(StateContext *state) const
    {
        Object *target = state ? state->getDropTarget() : nullptr;
        if (!target)
            return {};
        const bool scan = onScan(target) != nullptr;
        // A scan view takes only what it can place on its scan.
        auto *view = dynamic_cast<BaseViewer *>(state->getInputViewer());
        const bool only2d = view && view->getViewerType() == BaseViewer::Type2d;
        if (only2d && !scan)
            return {};
        std::vector<Object *> out;
        for (const SmartPtr<Object> &o : state->getContextObjects()) {
            Object *obj = o.get();
            if (obj == target)
                continue;
            if (!obj || !obj->getParent() || target->isDescendandOf(obj) || (only2d && !classCast<Object2d>(obj)))
                return {};
            if (!m_copy && (obj->hasObjFlag(Object::Locked) ||
                            (obj->getParent() == target && !(scan && classCast<Object2d>(obj)))))
                return {};
            out.push_back(obj);
        }
        return out;
    }

    bool m_copy;
};

// The global forms: any object but the root or a locked one, under any
// target that is not inside it. An object that carries its own placement
// (a scan, a transform, a scan folder) gets the placement that keeps it in
// place; any other object keeps its coordinates, so it can only go where
// its coordinates mean the same place.
class ObjectCommand_DropGlobal : public Command
{
public:
    ObjectCommand_DropGlobal(const String &name, Module *module, bool copy) : Command(name, module), m_copy(copy)
    {
        m_input.addInputKind(1);
    }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        AllocMain lock(true);
        accessibility = dropped(state).empty() ? Disabled : Enabled;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, m_copy ? "ObjectCommand_CopyGlobal" : "ObjectCommand_MoveGlobal", __LINE__);
        AllocMain lock(true);
        Object *target = state ? state->getDropTarget() : nullptr;
        const std::vector<Object *> objects = dropped(state);
        if (!target || objects.empty())
            return Command::execute(state);
        SmartPtr<Object> last;
        for (Object *from : objects) {
            Mat4d<double> placement;
            if (!from->calcTrafoTo(target, placement))
                continue;
            SmartPtr<Object> obj(m_copy ? from->duplicate(2) : from);
            if (!obj)
                continue;
            // A copy does not always carry its original's placement: it is set
            // whenever the object has one.
            if (!obj->setLocalTrafo(placement) && !sameFrame(from->getParent(), target))
                continue;
            target->addChild(obj.get(), Object::MakeNameUnique | Object::NotifyParent);
            last = obj;
        }
        if (last)
            if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(target))
                ctx->setModified();
        return last;
    }

private:
    // Whether coordinates under `a` and under `b` mean the same place.
    static bool sameFrame(const Object *a, const Object *b)
    {
        const Mat4d<double> ma = a ? a->calcTrafoToRoot() : Mat4d<double>::identity();
        const Mat4d<double> mb = b ? b->calcTrafoToRoot() : Mat4d<double>::identity();
        for (int i = 0; i < 16; ++i)
            if (std::abs(ma.m[i] - mb.m[i]) > 1e-12)
                return false;
        return true;
    }

    // Whether the object can take a placement of its own (tried on a bare copy).
    static bool placeable(const Object *obj)
    {
        SmartPtr<Object> bare(obj->duplicate(3));
        return bare && bare->setLocalTrafo(Mat4d<double>::identity());
    }

    // The dragged objects: every context object other than the target; none
    // when one of them is the root, locked, the target's parent already (a
    // move), contains the target, or would not stay in place there.
    std::vector<Object *> dropped(StateContext *state) const
    {
        Object *target = state ? state->getDropTarget() : nullptr;
        if (!target)
            return {};
        std::vector<Object *> out;
        for (const SmartPtr<Object> &o : state->getContextObjects()) {
            Object *obj = o.get();
            if (obj == target)
                continue;
            if (!obj || !obj->getParent() || obj->hasObjFlag(Object::Locked) || target->isDescendandOf(obj) ||
                (!m_copy && obj->getParent() == target))
                return {};
            if (!sameFrame(obj->getParent(), target) && !placeable(obj))
                return {};
            out.push_back(obj);
        }
        return out;
    }

    bool m_copy;
};

ObjectCommand_DropGlobal copyGlobal(String(u"Object:CopyGlobal"), getResourceModule(), true);
ObjectCommand_DropGlobal moveGlobal(String(u"Object:MoveGlobal"), getResourceModule(), false);

ObjectCommand_DropLocal copyLocal(String(u"Object:CopyLocal"), getResourceModule(), true);
ObjectCommand_DropLocal moveLocal(String(u"Object:MoveLocal"), getResourceModule(), false);

} // namespace Commands
