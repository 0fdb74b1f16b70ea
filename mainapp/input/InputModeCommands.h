#pragma once
// Commands that switch a viewer into an input mode: one static command per
// mode, made from the templates here and beside the views. Evaluation says
// whether the mode is available on the active viewer and marks it while its
// handler is on top; execution replaces the viewer's input handlers by a new
// handler of the template's class (a temporary mode keeps the modes below it
// and replaces only earlier temporary ones). Asked from another thread, the
// command is queued for the user-interface thread and nothing happens at
// once.
//
// Two lines: the general line here works on any viewer its handler class
// supports (2-D views, the quick view) and marks with check marks; the 3-D
// line (view3d/View3dInputModeCommands.h) works on an active 3-D view and
// marks with radio marks. Both views use these steps, so they know neither.
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/CanvasViewer.h>

#include <zybase/Module.h>

#include <functional>
#include <memory>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

// The shared steps; the templates fill in their handler class.
namespace InputMode {
using HandlerPtr = std::shared_ptr<Zy::EventHandler>;
using Factory = std::function<HandlerPtr(Zy::StateContext *)>;

// The active viewer of the state context (null: none).
Zy::BaseViewer *activeViewer(Zy::StateContext *state);
// What a handler on the viewer acts on: the 2-D view itself, a 3-D view's
// OglViewer; null for other viewers.
Zy::EventTarget *eventTargetOf(Zy::BaseViewer *viewer);
// Whether the viewer's top handler has the mode number.
bool isTopMode(Zy::BaseViewer *viewer, int modeId);
// False (and the command queued for the user-interface thread) when called
// on another thread.
bool onUIThread(Zy::Command *command, Zy::StateContext *state);

// The framework's answer first, then the mode rules.
Zy::Evaluation evaluateGeneral(Zy::Command *command, Zy::StateContext *state, int modeId,
                               const std::function<bool(Zy::BaseViewer *)> &supported);
Zy::Evaluation evaluateScanBased(Zy::StateContext *state, Zy::Evaluation base);
void executeGeneral(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create);
void describeGeneral(Zy::CommandInputDescription &d);
// A point-documentation command is disabled on a quick view whose scan is
// missing or not loaded.
Zy::Evaluation evaluateDocumentation(Zy::StateContext *state, Zy::Evaluation base);
} // namespace InputMode

// ---- the general line

template <class Handler, int modeId, int temporaryArg>
class GeneralHandlerCommand : public Zy::Command {
public:
    explicit GeneralHandlerCommand(const Zy::String &name) : Zy::Command(name, Zy::getResourceModule())
    {
        InputMode::describeGeneral(m_input);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        const Zy::Evaluation e =
            InputMode::evaluateGeneral(this, state, modeId, [this](Zy::BaseViewer *v) { return isViewerSupported(v); });
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        InputMode::executeGeneral(this, state, temporaryArg != 0,
                                  [this](Zy::StateContext *s) { return createHandler(s); });
        return nullptr;
    }
    virtual InputMode::HandlerPtr createHandler(Zy::StateContext *) { return std::make_shared<Handler>(modeId); }
    virtual bool isViewerSupported(Zy::BaseViewer *viewer) const
    {
        return viewer && Handler::staticIsViewerSupported(viewer);
    }
};

// The general line with one more rule over its evaluation.
template <class Handler, int modeId, int temporaryArg, Zy::Evaluation (*rule)(Zy::StateContext *, Zy::Evaluation)>
class RuledHandlerCommand : public GeneralHandlerCommand<Handler, modeId, temporaryArg> {
public:
    using GeneralHandlerCommand<Handler, modeId, temporaryArg>::GeneralHandlerCommand;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Zy::Evaluation e;
        GeneralHandlerCommand<Handler, modeId, temporaryArg>::evaluate(state, e.accessibility, e.switchability);
        e = rule(state, e);
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
};

// Needs the active viewer's scan to be loaded.
template <class Handler, int modeId, int temporaryArg>
class ScanBasedHandlerCommand
    : public RuledHandlerCommand<Handler, modeId, temporaryArg, &InputMode::evaluateScanBased> {
public:
    using RuledHandlerCommand<Handler, modeId, temporaryArg, &InputMode::evaluateScanBased>::RuledHandlerCommand;
};

// "View3d:CreatePointDocumentationObject": not on a quick view whose scan
// is not loaded.
template <class Handler, int modeId, int temporaryArg>
class DocumentationObjectHandlerCommand
    : public RuledHandlerCommand<Handler, modeId, temporaryArg, &InputMode::evaluateDocumentation> {
public:
    using RuledHandlerCommand<Handler, modeId, temporaryArg, &InputMode::evaluateDocumentation>::RuledHandlerCommand;
};

} // namespace Commands
