// "Object:CopyLocal" and "Object:MoveLocal": the drop commands of 2-D
// objects (marks, text labels) dropped on a scan, from a scan view or an
// object tree. The dragged objects are the context objects other than the
// drop target; the target is the scan. Move takes each object under the
// scan, copy puts a copy (with its children) there. An object carrying an
// image position (View2dPosInfo on its action attribute, attached by the
// scan view it was dropped on) is placed where the scan looks at that pixel
// (Object2d::placeAtPixel); without one it keeps its place in the workspace.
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
#include <zylib/ui/Object2d.h>

#include <QPoint>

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
        auto *scan = state ? classCast<PtSetObject>(state->getDropTarget()) : nullptr;
        const std::vector<Object2d *> objects = dropped(state);
        if (!scan || objects.empty())
            return Command::execute(state);
        SmartPtr<Object> last;
        for (Object2d *from : objects) {
            SmartPtr<Object2d> obj(m_copy ? classCast<Object2d>(from->duplicate(2)) : from);
            if (!obj)
                continue;
            // Its place in the workspace, kept when no pixel is given.
            const Vec3d<double> world = transformPoint(from->calcTrafoToRoot(), from->getPosition());
            const View2dPosInfo *pixel = positionNotice(from);
            const QPoint at = pixel ? QPoint(pixel->getX(), pixel->getY()) : QPoint(-1, -1);
            if (obj->getParent() != scan)
                scan->addChild(obj.get(), Object::MakeNameUnique | Object::NotifyParent);
            if (!pixel || !obj->placeAtPixel(*scan, at)) {
                Mat4d<double> toObject = obj->calcTrafoToRoot();
                try {
                    toObject.invert();
                    obj->setPosition(transformPoint(toObject, world));
                } catch (const std::exception &) {
                    // a placement that cannot be undone: the object keeps its coordinates
                }
            }
            last = obj;
        }
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(scan))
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
    // The 2-D objects to drop on the target scan: every context object
    // other than the target, none when any of them is no 2-D object, has
    // no parent, or contains the scan.
    static std::vector<Object2d *> dropped(StateContext *state)
    {
        auto *scan = state ? classCast<PtSetObject>(state->getDropTarget()) : nullptr;
        if (!scan || !scan->getPointSet())
            return {};
        std::vector<Object2d *> out;
        for (const SmartPtr<Object> &o : state->getContextObjects()) {
            if (o.get() == scan)
                continue;
            auto *obj = classCast<Object2d>(o.get());
            if (!obj || !obj->getParent() || scan->isDescendandOf(obj))
                return {};
            out.push_back(obj);
        }
        return out;
    }

    bool m_copy;
};

ObjectCommand_DropLocal copyLocal(String(u"Object:CopyLocal"), getResourceModule(), true);
ObjectCommand_DropLocal moveLocal(String(u"Object:MoveLocal"), getResourceModule(), false);

} // namespace Commands
