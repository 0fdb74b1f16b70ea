// "Object:Properties": the properties sheet of the one selected object
// (framework/zylib/ui/DlgObjectProperties.h), modal over the main window.
// Answers the object when the user confirmed the sheet. "View:ObjectProperties"
// ("Scan Properties" of the quick view's menu) shows it for the object the
// active view shows.
#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DlgObjectProperties.h>

using namespace Zy;

namespace Commands {

class ObjectCommand_Properties : public Command
{
public:
    ObjectCommand_Properties(const String &name, Module *module) : Command(name, module) { m_input.addInputKind(1); }

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        AllocMain lock(true);
        if (!state || state->countObjects() != 1 || !state->getFirstSelectionObject())
            accessibility = Disabled;
    }

    SmartPtr<BaseNode> execute(StateContext *state) override
    {
        if (!MainThreadIdContainer::isMainThread())
            return executeOnUIThread(state, "ObjectCommand_Properties", __LINE__);
        SmartPtr<Object> obj;
        {
            AllocMain lock(true);
            obj = objectOf(state);
        }
        if (!obj)
            return Command::execute(state);
        auto *app = dynamic_cast<AppObject *>(AppInterface::the());
        DlgObjectProperties dlg(app ? app->getMainWnd() : nullptr);
        dlg.setObject(obj.get());
        return dlg.DoModal() == 1 ? SmartPtr<BaseNode>(obj) : SmartPtr<BaseNode>();
    }

protected:
    // The object the sheet is for (model lock held).
    virtual Object *objectOf(StateContext *state) const
    {
        return state && state->countObjects() == 1 ? state->getFirstSelectionObject() : nullptr;
    }
};

class ViewCommand_ObjectProperties : public ObjectCommand_Properties
{
public:
    using ObjectCommand_Properties::ObjectCommand_Properties;

    void evaluate(StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        AllocMain lock(true);
        if (!objectOf(state))
            accessibility = Disabled;
    }

protected:
    Object *objectOf(StateContext *state) const override
    {
        auto *viewer = classCast<BaseViewer>(state ? state->getActiveViewer() : nullptr);
        return viewer ? viewer->getObject() : nullptr;
    }
};

namespace {
ObjectCommand_Properties s_properties(String(u"Object:Properties"), getResourceModule());
ViewCommand_ObjectProperties s_viewProperties(String(u"View:ObjectProperties"), getResourceModule());
} // namespace

} // namespace Commands
