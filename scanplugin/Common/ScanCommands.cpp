/*
 * Carries the plug-in's scan commands from the user interface to the scan application interface.
 * Evaluation starts from the base command's answer, then asks the interface or its settings for
 * the final state. Commands bound to the user-interface thread queue themselves when called
 * elsewhere, and do so before any model lock is taken. The interface is looked up afresh when
 * needed, so its absence is an ordinary case that disables a command or ends it quietly.
 */
#include "ScanCommands.h"

#include <zybase/Log.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/command/StateContext.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>

#include <optional>

namespace Zyv4m8p0i23502t0 {
namespace Commands {

namespace {
SmartPtr<ModelContext> currentContext()
{
    return Models::instance()->context(-1);
}

// Queues `command` to the user-interface thread when called elsewhere.
bool queueOffUIThread(Command *command, StateContext *state, const char *source, int line)
{
    if (MainThreadIdContainer::isMainThread())
        return false;
    // Without an application there is no user-interface thread to run it.
    if (Models::instance()->getAppInterface()) {
        SmartPtr<GenericFunctor> f(new CommandFunctor(command, state));
        getDelayedOperations().delayOperation(f, true, source, line);
    }
    // True also when nothing was queued: the caller must stop either way, because it is on the
    // wrong thread. Without an application the command is simply dropped.
    return true;
}
} // namespace

void ScanCommandBase::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    // The base decides first. If it answers NotAvailable, the interface is not asked and the model
    // lock is not taken.
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(true, currentContext());
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        accessibility = NotAvailable;
    else
        accessibility = (app->*m_check)() ? Enabled : Disabled;
}

bool ScanCommandBase::queuedToUIThread(StateContext *state, int line)
{
    return queueOffUIThread(this, state, "ZyScanAppInterf_common", line);
}

void ScanCommandBase::fileException(StateContext *state, const ScanAppInterf::OpResult &e, AllocMain *lock)
{
    if (!e)
        return;
    // With a root the exception is only added to its list, so the lock can stay held; a null
    // `state` counts as having no root.
    if (RootObject *root = state ? state->getRoot() : nullptr) {
        root->addException(e.get());
        return;
    }
    // A box may open: never with the model lock held.
    if (lock)
        lock->release();
    e->report();
}

void ScanCommandBase::run(StateContext *state, DoMember doMember, int lockMode)
{
    // Optional, so that -1 leaves it empty. When taken, the lock lives until run returns and
    // therefore still covers the filing of an exception in the root's list.
    std::optional<AllocMain> lock;
    if (lockMode >= 0)
        lock.emplace(true, currentContext());
    // Checked again here: a queued command can run after the interface is gone.
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    ScanAppInterf::OpResult result;
    if (lockMode == 0) {
        // The inner block ends this release right after the call, so the model lock is held again
        // when fileException runs.
        ReleaseAllocMain unlocked(*lock);
        result = (app->*doMember)();
    } else {
        result = (app->*doMember)();
    }
    // With lockMode -1 a null pointer tells fileException that there is no lock here to give up.
    fileException(state, result, lock ? &*lock : nullptr);
}

// ---- "Scan:Communication"

ScanCommandCommunication::ScanCommandCommunication(const String &name, Module *module)
    : ScanCommandBase(name, module, &ScanAppInterf::checkCommunication)
{
}

SmartPtr<BaseNode> ScanCommandCommunication::execute(StateContext *state)
{
    if (queuedToUIThread(state, 2567))
        return nullptr;
    run(state, &ScanAppInterf::doCommunication, -1);
    return nullptr;
}

// ---- status-bar commands

ScanCommand_ModuleStatus::ScanCommand_ModuleStatus(Module *module) : Command(String(u"Scan:ModuleStatus"), module) {}

void ScanCommand_ModuleStatus::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    ScanAppInterf *app = ScanAppInterf::the();
    accessibility = app && app->getModuleStatus() ? Enabled : Disabled;
}

SmartPtr<BaseNode> ScanCommand_ModuleStatus::execute(StateContext *state)
{
    AllocMain lock(true, currentContext());
    return Command::execute(state);
}

ScanCommand_ConnectionStatus::ScanCommand_ConnectionStatus(Module *module)
    : Command(String(u"Scan:ConnectionStatus"), module)
{
}

namespace {
// The OperationMode attribute of the plug-in's settings, or null.
IntAttr *operationMode()
{
    ScanAppInterf *app = ScanAppInterf::the();
    // A missing interface and missing settings both end in null, so callers need one test only.
    AppSettings *settings = app ? app->getSettings() : nullptr;
    return settings ? settings->attr<IntAttr>(AppSettings::TokOperationMode) : nullptr;
}
} // namespace

void ScanCommand_ConnectionStatus::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(true, currentContext());
    IntAttr *mode = operationMode();
    accessibility = mode ? Enabled : Disabled;
    // Only bit 0 counts: a mode of 3 gives CheckOn, a mode of 2 gives CheckOff. A missing
    // attribute also reads as CheckOff.
    switchability = mode && (mode->getValue() & 1) ? CheckOn : CheckOff;
}

SmartPtr<BaseNode> ScanCommand_ConnectionStatus::execute(StateContext *state)
{
    if (queueOffUIThread(this, state, "StatButtonCtrl", 281))
        return nullptr;
    AllocMain lock(true, currentContext());
    // Read under the model lock together with the write below, so the flip works on the current
    // value: 3 becomes 2, 2 becomes 3, and the higher bits stay as they are.
    IntAttr *mode = operationMode();
    if (!mode)
        return Command::execute(state);
    // Written through the attribute: the settings reconnect or deactivate.
    mode->setValue(mode->getValue() ^ 1);
    return nullptr;
}

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
