/*
 * Implements the commands on a common base that decides whether they are offered and brings their
 * work to the user-interface thread under the model lock. Each derived evaluate runs the base's
 * first, stops at NotAvailable and then narrows the answer. Connect and the transfers act through
 * the application interface, while Help needs only the path of its page. No link state is kept
 * here: the application interface is asked on each evaluation.
 */
#include "SendToHarvoCommands.h"

#include "SendToHarvoAppInterf.h"

#include <pick/SendToHarvoHandler.h>

#include <zylib/command/PaneCommand.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/DesktopOpen.h>
#include <zylib/ui/MessageBox.h>

#include <QWidget>
#include <zylib/ui/EventHandler.h>

#include <zybase/Log.h>
#include <zybase/Module.h>

#include <QFile>

#include <unistd.h>

namespace Zyv4m8p0i23502t0 {
namespace Commands {

namespace {
constexpr const char *kSource = "SendToHarvoPlugin";
} // namespace

void SendToHarvoCommand::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    AllocMain lock(true);
    // Raises the inherited Disabled to Enabled but leaves NotAvailable alone, so derived commands
    // can rely on that value to stop early.
    if (accessibility == Disabled)
        accessibility = Enabled;
    if (accessibility != NotAvailable && !SendToHarvoAppInterf::the())
        accessibility = NotAvailable;
}

SmartPtr<BaseNode> SendToHarvoCommand::executeWithApp(
    StateContext *state, const std::function<SmartPtr<BaseNode>(SendToHarvoAppInterf &)> &work)
{
    // Tested before the lock is taken, so a thread that only hands the command over does not hold
    // the model lock meanwhile.
    if (!MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, kSource, __LINE__);
    AllocMain lock(true);
    SendToHarvoAppInterf *app = SendToHarvoAppInterf::the();
    if (!app) {
        // Released by hand because the lock object lives until the return is complete; the base's
        // execute would otherwise run under it.
        lock.release();
        return Command::execute(state);
    }
    return work(*app);
}

// ---- Connect

SendToHarvoCommand_Connect::SendToHarvoCommand_Connect()
    : SendToHarvoCommand(String(u"SendToHarvo:Connect"), getResourceModule())
{
}

SmartPtr<BaseNode> SendToHarvoCommand_Connect::execute(StateContext *state)
{
    return executeWithApp(state, [](SendToHarvoAppInterf &app) {
        // The result is not needed, since connect itself tells the user about a failure.
        app.connect();
        return SmartPtr<BaseNode>();
    });
}

// ---- Transfer#2d, Transfer#3d

SendToHarvoCommand_Transfer::SendToHarvoCommand_Transfer(const String &name, bool threeD)
    : SendToHarvoCommand(name, getResourceModule()), m_threeD(threeD)
{
    m_input.addInputKind(kPickInputKind);
}

void SendToHarvoCommand_Transfer::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    SendToHarvoCommand::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    // The base's lock ended with its evaluate, so it is taken anew for reading the link and the
    // handler stack.
    AllocMain lock(true);
    // Set ahead of the tests, so that the return for a missing link leaves the command disabled.
    accessibility = Disabled;
    SendToHarvoAppInterf *app = SendToHarvoAppInterf::the();
    if (!app || !app->isConnected())
        return;
    accessibility = Enabled;
    // Also set early: without a stack, a view or a handler the command stays enabled and
    // unchecked.
    switchability = CheckOff;
    ModelContext *model = state ? state->getModel() : nullptr;
    std::shared_ptr<EventHandlerStack> stack = EventHandlerStack::of(model);
    if (!stack || !state->getActiveViewer() || stack->empty())
        return;
    EventHandler *top = stack->top().get();
    // The concrete handler type is tested, not the common base, so a running 2-D mode checks the
    // 2-D command and leaves the 3-D one unchecked.
    const bool own = m_threeD ? dynamic_cast<SendToHarvo3DHandler *>(top) != nullptr
                              : dynamic_cast<SendToHarvo2DHandler *>(top) != nullptr;
    if (own)
        switchability = CheckOn;
}

SmartPtr<BaseNode> SendToHarvoCommand_Transfer::execute(StateContext *state)
{
    // Capturing the raw state pointer works because executeWithApp calls the function before it
    // returns and does not store it.
    return executeWithApp(state, [this, state](SendToHarvoAppInterf &app) {
        if (m_threeD)
            app.start3DTransfer();
        else
            app.start2DTransfer();
        // Returned whether or not a mode was pushed; startTransfer reports nothing back.
        return state ? SmartPtr<BaseNode>(state->getFirstSelectionObject()) : SmartPtr<BaseNode>();
    });
}

SendToHarvoCommand_Transfer2d::SendToHarvoCommand_Transfer2d()
    : SendToHarvoCommand_Transfer(String(u"SendToHarvo:Transfer#2d"), false)
{
}

SendToHarvoCommand_Transfer3d::SendToHarvoCommand_Transfer3d()
    : SendToHarvoCommand_Transfer(String(u"SendToHarvo:Transfer#3d"), true)
{
}

// ---- Help

SendToHarvoCommand_Help::SendToHarvoCommand_Help()
    : SendToHarvoCommand(String(u"SendToHarvo:Help"), getResourceModule())
{
}

void SendToHarvoCommand_Help::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    SendToHarvoCommand::evaluate(state, accessibility, switchability);
    if (accessibility == NotAvailable)
        return;
    AllocMain lock(true);
    accessibility = Disabled;
    const String path = getHelpFilePath();
    // The empty path is ruled out first; encodeName then turns the path back into the file
    // system's encoding, the reverse of decodeName in getHelpFilePath.
    if (!path.isEmpty() && ::access(QFile::encodeName(path.toQString()).constData(), R_OK) == 0)
        accessibility = Enabled;
}

SmartPtr<BaseNode> SendToHarvoCommand_Help::execute(StateContext *state)
{
    String path;
    {
        // The block limits the lock to the path lookup, so the desktop call below runs without it.
        AllocMain lock(true);
        path = getHelpFilePath();
    }
    if (path.isEmpty())
        return Command::execute(state);
    // The path is captured by value, so the callback stays valid even if it runs after execute has
    // returned.
    openOnDesktop(path.toQString(), [path] {
        const String message = String::format(
            String(u"The help page %s could not be shown: no program to show web pages is set up (xdg-open)."), path);
        Log::write(Log::Warning, "SendToHarvoPlugin", __LINE__, message.toQString());
        SyncMessageBoxUserInform(message, MB_ICONINFORMATION);
    });
    return nullptr;
}

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
