// "Object:Rename": renames the selected object in place in the object tree
// (focus, scroll, open the label editor). Its evaluation is also the tree's
// rule for whether a label may be edited at all: enabled only in a tree that
// shows the object, never for scans, nor for objects that cannot take a new
// name; in the scanner-administration tree, which shows no renamable
// file-system objects here, never.
#include <frame/AppTreeView.h>

#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/storage/PtSetObject.h>

using namespace Zy;

namespace Commands {

class ObjectCommand_Rename : public Command
{
public:
    ObjectCommand_Rename(const String &name, Module *module) : Command(name, module)
    {
        m_input.addInputKind(41);
        m_input.addInputKind(1);
    }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled) {
            if (state && state->countObjects() > 1)
                accessibility = NotAvailable;
            return;
        }
        AllocMain lock(true);
        auto *viewer = state ? classCast<BaseViewer>(state->getActiveViewer()) : nullptr;
        if (!viewer) {
            accessibility = NotAvailable;
            return;
        }
        Object *first = state->getFirstSelectionObject();
        if (viewer->getViewerType() != BaseWindowDef::TypeTree) {
            accessibility = NotAvailable;
        } else {
            accessibility = Disabled;
            auto *tree = classCast<CAppTreeView>(viewer);
            TreeLinkedObject *shown = tree ? TreeLinkedObject::treeObject(first, tree->treeModel()) : nullptr;
            if (viewer->getViewerRole() == BaseWindowDef::RoleScannerAdminTree)
                accessibility = NotAvailable; // no renamable file-system objects
            else
                accessibility = shown && shown->getItem().isValid() ? Enabled : Disabled;
        }
        if (!first) {
            accessibility = Disabled;
            return;
        }
        if (classCast<PtSetObject>(first)) {
            accessibility = Disabled;
            return;
        }
        // Whether the object can take a new name, tried on a copy (without
        // its children: the name is all that is tried).
        SmartPtr<Object> copy(first->duplicate(3));
        if (!copy || !copy->setName(first->getName().incrementIndex(), 0))
            accessibility = Disabled;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ObjectCommand_Rename", 120);
        if (!state)
            return Command::execute(state);
        AllocMain lock(true);
        Object *first = state->getFirstSelectionObject();
        auto *tree = classCast<CAppTreeView>(state->getActiveViewer());
        TreeLinkedObject *shown = tree ? TreeLinkedObject::treeObject(first, tree->treeModel()) : nullptr;
        if (!shown && first)
            // Not the active viewer: any tree that shows the object.
            for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::TypeTree))
                if (auto *t = classCast<CAppTreeView>(v))
                    if ((shown = TreeLinkedObject::treeObject(first, t->treeModel())))
                        break;
        const QModelIndex item = shown ? shown->getItem() : QModelIndex();
        auto *model = shown ? shown->inqTreeCtrl() : nullptr;
        auto *ctrl = model ? qobject_cast<CAppTreeCtrl *>(model->QObject::parent()) : nullptr;
        if (!item.isValid() || !ctrl)
            return Command::execute(state);
        SmartPtr<Object> result(first);
        lock.release();
        ctrl->setFocus();
        ctrl->scrollTo(item);
        ctrl->setCurrentIndex(item);
        ctrl->edit(item);
        return result;
    }
};

namespace {
ObjectCommand_Rename s_rename(String(u"Object:Rename"), getResourceModule());
} // namespace

} // namespace Commands
