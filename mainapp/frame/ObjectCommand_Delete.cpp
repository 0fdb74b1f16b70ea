// "Object:Delete": deletes the selected objects from the workspace after
// asking the user (No is the default answer, so a question nobody can
// answer deletes nothing). Objects are taken out under the model lock; the
// trees hear the change through the model-change markers and the views of
// an object hear that it went. An object inside another selected object
// goes with it. The workspace root, locked objects, files and folders of
// the scanner administration (they have their own delete) and scans still
// loading are never deleted.
#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/MessageBox.h>

#include <QCoreApplication>

using namespace Zy;

namespace Commands {

class ObjectCommand_Delete : public Command
{
public:
    ObjectCommand_Delete(const String &name, Module *module) : Command(name, module) { m_input.addInputKind(1); }

    static bool deletable(const Object *obj)
    {
        if (!obj || !obj->getParent() || classCast<const RootObject>(obj) || obj->hasObjFlag(Object::Locked) ||
            classCast<const FileSystemObject>(obj))
            return false;
        const auto *scan = classCast<const PtSetObject>(obj);
        return !scan || !scan->isLoading();
    }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        AllocMain lock(true);
        if (!state || state->getSelectedObjects().empty()) {
            accessibility = Disabled;
            return;
        }
        for (const SmartPtr<Object> &o : state->getSelectedObjects())
            if (!deletable(o.get())) {
                accessibility = Disabled;
                return;
            }
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ObjectCommand_Delete", __LINE__);
        if (!state)
            return Command::execute(state);
        std::vector<SmartPtr<Object>> doomed;
        String what;
        {
            AllocMain lock(true);
            const auto &selected = state->getSelectedObjects();
            for (const SmartPtr<Object> &o : selected) {
                if (!deletable(o.get()))
                    return Command::execute(state);
                // One inside another selected object goes with it.
                bool inside = false;
                for (const SmartPtr<Object> &other : selected)
                    inside |= other != o && o->isDescendandOf(other.get());
                if (!inside)
                    doomed.push_back(o);
            }
            if (doomed.empty())
                return Command::execute(state);
            what = selected.size() == 1
                       ? selected.front()->getDisplayName()
                       : String(getResourceModule()->loadString(6609).value_or(QStringLiteral("%d objects"))
                                    .replace(QStringLiteral("%d"), QString::number(selected.size())));
        }
        const QString question =
            QCoreApplication::translate("ObjectCommand_Delete", "Do you want to delete '%1'?").arg(what.toQString());
        if (SyncMessageBoxUserDecide(String(question), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return nullptr;

        AllocMain lock(true);
        SmartPtr<Object> parent;
        SmartPtr<ModelContext> ctx;
        for (const SmartPtr<Object> &obj : doomed) {
            // Another hand may have moved or deleted it while the user was asked.
            if (!deletable(obj.get()))
                continue;
            if (RootObject *root = obj->getRootObject()) {
                root->getCurrentSelection().remove(obj.get());
                root->getCurrentSelection2d().remove(obj.get());
            }
            if (!ctx)
                ctx = Models::instance()->theContext(obj.get());
            parent = obj->getParent();
            obj->remove();
            parent->postNotice(AttrStrings::ChildrenChanged);
        }
        if (ctx)
            ctx->setModified();
        return parent;
    }
};

namespace {
ObjectCommand_Delete s_delete(String(u"Object:Delete"), getResourceModule());
} // namespace

} // namespace Commands
