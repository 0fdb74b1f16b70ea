#include "view3d/PlovaCommand_View3d.h"

#include <document/AppServices.h>

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>

namespace Commands {

using Zy::SmartPtr;

namespace {

SmartPtr<Zy::ModelContext> currentContext()
{
    Zy::Models *models = Zy::Models::instance();
    return models ? models->context(-1) : SmartPtr<Zy::ModelContext>();
}

} // namespace

Zy::Command *PlovaCommand_View3d::getCreateCommand() const
{
    const QString name = getName().toQString();
    const qsizetype colon = name.indexOf(u':');
    const QString group = colon < 0 ? name : name.mid(colon + 1);
    return Zy::UIDispatcher::the().getCommand(Zy::String(group + QStringLiteral(":Create")));
}

void PlovaCommand_View3d::evaluate(Zy::StateContext *, int &accessibility, int &switchability)
{
    SmartPtr<Zy::ModelContext> ctx = currentContext();
    Zy::AllocMain lock(true, ctx.get());
    Zy::Command *create = getCreateCommand();
    if (!create || !ctx) {
        accessibility = Zy::NotAvailable;
        switchability = Zy::NoMark;
        return;
    }
    Zy::StateContext *own = ctx->getStateContext();
    own->resetState();
    lock.release();
    create->evaluate(own, accessibility, switchability);
}

SmartPtr<Zy::BaseNode> PlovaCommand_View3d::execute(Zy::StateContext *state)
{
    SmartPtr<Zy::ModelContext> ctx = currentContext();
    Zy::AllocMain lock(true, ctx.get());
    Zy::Command *create = getCreateCommand();
    if (!create)
        return Command::execute(state);
    SmartPtr<Zy::StateContext> own(ctx ? ctx->getStateContext()
                                       : state ? new Zy::StateContext(*state) : new Zy::StateContext);
    own->resetState();
    return create->execute(own.get());
}

Zy::CommandInputDescription *PlovaCommand_View3d::getCommandInputDescription()
{
    Zy::Command *create = getCreateCommand();
    return create ? create->getCommandInputDescription() : Command::getCommandInputDescription();
}

namespace {

// The view-creation commands the forwarding reaches: a new view of the
// selected object (the first one), or of the whole workspace when nothing
// is selected. "Preview3d:Create" needs a selected scan.
class View3dCommand_Create : public Zy::Command {
public:
    enum Kind { View3d, Tomograph, Layout, Preview };
    View3dCommand_Create(const Zy::String &name, Zy::Module *module, Kind kind) : Command(name, module), m_kind(kind)
    {
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Command::evaluate(state, accessibility, switchability);
        Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
        SmartPtr<Zy::Object> target = targetOf(state);
        if (!target || (m_kind == Preview && !Zy::classCast<Zy::PtSetObject>(target.get())))
            accessibility = Zy::Disabled;
    }
    SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        SmartPtr<Zy::Object> target;
        {
            Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
            target = targetOf(state);
        }
        if (!target)
            return nullptr;
        // The factories place the view; they take the locks they need.
        Zy::ReleaseAllocMain released;
        AppServices &app = appServices();
        Zy::Base3dViewer *view = nullptr;
        switch (m_kind) {
        case View3d: view = app.createView3d(target, nullptr); break;
        case Tomograph: view = app.createView3dTomograph(target, nullptr); break;
        case Layout: view = app.createLayoutXY(target, nullptr); break;
        case Preview: {
            SmartPtr<Zy::PtSetObject> scan(Zy::classCast<Zy::PtSetObject>(target.get()));
            view = scan ? app.createImage3d(scan) : nullptr;
            break;
        }
        }
        return SmartPtr<Zy::BaseNode>(view);
    }

private:
    static SmartPtr<Zy::Object> targetOf(Zy::StateContext *state)
    {
        if (!state)
            return nullptr;
        if (Zy::Object *first = state->getFirstSelectionObject())
            return SmartPtr<Zy::Object>(first);
        return SmartPtr<Zy::Object>(state->getRoot());
    }
    Kind m_kind;
};

Zy::Module *program()
{
    return Zy::getResourceModule();
}

// Built at load time, before the application starts; gone at exit.
View3dCommand_Create s_view3dCreate(Zy::String(u"View3d:Create"), program(), View3dCommand_Create::View3d);
View3dCommand_Create s_tomographCreate(Zy::String(u"Tomograph3d:Create"), program(), View3dCommand_Create::Tomograph);
View3dCommand_Create s_layoutCreate(Zy::String(u"Layout3d:Create"), program(), View3dCommand_Create::Layout);
View3dCommand_Create s_previewCreate(Zy::String(u"Preview3d:Create"), program(), View3dCommand_Create::Preview);

} // namespace

} // namespace Commands
