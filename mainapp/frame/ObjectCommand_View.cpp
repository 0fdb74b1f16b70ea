// Object menu commands about how an object is seen:
//  - "ViewTree:Create" ("Structure View"): a tree of the object in a docked
//    pane of its own (one already showing it comes to the front);
//  - "FileDataObject:ToggleData" ("Loaded", checked while the data is
//    loaded): loads a picture's image from its file, or unloads it;
//  - "PtReference:Select" ("Select"): the points of a point reference become
//    the workspace's point selection, in place of the one before.
#include <document/AppServices.h>

#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include "MenuObject.h"
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Exception.h>
#include <zylib/scan/PtReference.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/BaseViewer.h>

#include <QCoreApplication>

using namespace Zy;

namespace Commands {

class ViewTreeCommand_Create : public Command
{
public:
    ViewTreeCommand_Create() : Command(String(u"ViewTree:Create"), getResourceModule()) { m_input.addInputKind(1); }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        Object *obj = menuObject(state);
        accessibility = obj && obj->getRootObject() ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ViewTreeCommand_Create", __LINE__);
        SmartPtr<Object> obj;
        String name;
        {
            AllocMain lock(true);
            obj = menuObject(state);
            if (obj)
                name = obj->getDisplayName();
        }
        if (!obj || !obj->getRootObject())
            return Command::execute(state);
        const bool shown = shownInATree(obj.get());
        // The view is made without the model lock.
        BaseViewer *tree = appServices().openViewTree(obj);
        if (tree && shown)
            // Brought to the front: say so, the pane may have been in view already.
            if (AppInterface *app = AppInterface::the())
                app->setStatusText(String(QCoreApplication::translate("ViewTreeCommand_Create",
                                                                      "The tree \"%1\" already shows \"%2\".")
                                              .arg(tree->getViewerName().toQString(), name.toQString())));
        return SmartPtr<BaseNode>(tree);
    }

private:
    static bool shownInATree(const Object *obj)
    {
        for (BaseViewer *v : BaseViewer::getViewerList(BaseViewer::TypeTree, BaseViewer::RoleWorkspaceTree, obj))
            if (v->getWindow() && v->getObject() == obj)
                return true;
        return false;
    }
};

class FileDataObjectCommand_ToggleData : public Command
{
public:
    FileDataObjectCommand_ToggleData() : Command(String(u"FileDataObject:ToggleData"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        auto *picture = classCast<Picture>(menuObject(state));
        // An image kept inside the workspace has no file to come back from.
        accessibility = picture && !picture->getFilePath().isEmpty() ? Enabled : Disabled;
        switchability = picture && picture->isLoaded() ? CheckOn : CheckOff;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        SmartPtr<Picture> picture;
        {
            AllocMain lock(true);
            picture = classCast<Picture>(menuObject(state));
        }
        if (!picture || picture->getFilePath().isEmpty())
            return Command::execute(state);
        // Decoding a large image takes time: the model stays free meanwhile
        // (the picture guards its own data).
        if (picture->isLoaded()) {
            picture->unload();
        } else if (const int rc = picture->load(); rc != 0 && rc != 23) {
            // Shown by the menu's exception scope, or at once without one.
            SmartPtr<Exception> e(new Exception(rc));
            e->setInfo(picture->getFilePath());
            e->setInfo2(picture->getErrorText());
            e->report();
            return nullptr;
        }
        return picture;
    }
};

class PtReferenceCommand_Select : public Command
{
public:
    PtReferenceCommand_Select() : Command(String(u"PtReference:Select"), getResourceModule())
    {
        m_input.addInputKind(1);
    }
    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        if (accessibility != Enabled)
            return;
        AllocMain lock(true);
        SmartPtr<PtReference> ref = castToPtReference(SmartPtr<Object>(menuObject(state)));
        accessibility = ref && ref->getSelectionData() ? Enabled : Disabled;
    }
    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        SmartPtr<PtSelectionBase> selection;
        SmartPtr<PtSelectionFormula> formula;
        {
            AllocMain lock(true);
            if (SmartPtr<PtReference> ref = castToPtReference(SmartPtr<Object>(menuObject(state)))) {
                selection = ref->getSelectionData();
                formula = ref->getSelectionFormula();
            }
        }
        AppInterface *app = AppInterface::the();
        if (!selection || !app)
            return Command::execute(state);
        // The reference's points in place of the selection before, whatever
        // the selection mode; selectFormula takes the model lock itself. A
        // reference a menu made carries the formula it was made from.
        if (!formula || !formula->numTerms()) {
            formula = new PtSelectionFormula;
            formula->addTerm(selection, 0);
        }
        app->selectFormula(formula);
        return nullptr;
    }
};

namespace {
ViewTreeCommand_Create s_viewTree;
FileDataObjectCommand_ToggleData s_toggleData;
PtReferenceCommand_Select s_selectReference;
} // namespace

} // namespace Commands
