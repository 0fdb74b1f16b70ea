#include "registration/CorrespondenceViewCommands.h"

#include "core/App.h"
#include "registration/AppCorrespondenceView.h"

#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>
#include <zylib/storage/RegistrationFolder.h>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

namespace Commands {

namespace {

// Opens the view on the user-interface thread.
class CreateCorrViewFunctor : public Zy::GenericFunctor {
public:
    explicit CreateCorrViewFunctor(SmartPtr<Zy::Object> obj) : GenericFunctor(false), m_object(std::move(obj)) {}
    void work() override
    {
        Zy::Models *models = Zy::Models::instance();
        auto *app = models ? dynamic_cast<CAppApp *>(models->getAppInterface()) : nullptr;
        if (app && m_object)
            app->createCorrespondenceView(m_object);
    }

private:
    SmartPtr<Zy::Object> m_object;
};

} // namespace

void CreateCommand_CorrespondenceView::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Zy::AllocMain lock(true);
    Zy::Command *view3d = Zy::UIDispatcher::the().getCommand(Zy::String(u"View3d:Create"));
    if (!view3d) {
        Command::evaluate(state, accessibility, switchability);
        return;
    }
    view3d->evaluate(state, accessibility, switchability);
    if (accessibility != Zy::Enabled)
        return;
    Zy::Object *first = state ? state->getFirstSelectionObject() : nullptr;
    accessibility = Zy::RegistrationFolderInterface::create(first) ? Zy::Enabled : Zy::NotAvailable;
}

SmartPtr<Zy::BaseNode> CreateCommand_CorrespondenceView::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    Zy::Models *models = Zy::Models::instance();
    SmartPtr<Zy::Object> first(state ? state->getFirstSelectionObject() : nullptr);
    if (!models || !models->getAppInterface() || !first)
        return Command::execute(state);
    Zy::getDelayedOperations().delayOperation(SmartPtr<Zy::GenericFunctor>(new CreateCorrViewFunctor(first)), true,
                                              CAppCorrespondenceView::kSource, __LINE__);
    return first;
}

namespace {
// Made at load time, before the application starts; gone at exit.
CreateCommand_CorrespondenceView s_create(Zy::String(u"CorrespondenceView:Create"), Zy::getResourceModule());
} // namespace

} // namespace Commands
