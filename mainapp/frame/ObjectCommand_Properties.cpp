// "Object:Properties": the properties sheet of the one selected object
// (framework/zylib/ui/DlgObjectProperties.h), modal over the main window.
// Answers the object when the user confirmed the sheet.
#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/AppObject.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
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
        SmartPtr<Object> obj(state && state->countObjects() == 1 ? state->getFirstSelectionObject() : nullptr);
        if (!obj)
            return Command::execute(state);
        auto *app = dynamic_cast<AppObject *>(AppInterface::the());
        DlgObjectProperties dlg(app ? app->getMainWnd() : nullptr);
        dlg.setObject(obj.get());
        return dlg.DoModal() == 1 ? SmartPtr<BaseNode>(obj) : SmartPtr<BaseNode>();
    }
};

namespace {
ObjectCommand_Properties s_properties(String(u"Object:Properties"), getResourceModule());
} // namespace

} // namespace Commands
