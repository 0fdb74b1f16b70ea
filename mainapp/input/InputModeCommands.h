#pragma once
// Commands that switch a viewer into an input mode: one static command per
// mode, made from the templates here. Evaluation says whether the mode is
// available on the active viewer and marks it while its handler is on top;
// execution replaces the viewer's input handlers by a new handler of the
// template's class (a temporary mode keeps the modes below it and replaces
// only earlier temporary ones). Asked from another thread, the command is
// queued for the user-interface thread and nothing happens at once.
//
// Two lines: the 3-D line works on an active 3-D view and marks with radio
// marks; the general line works on any viewer its handler class supports
// (2-D views, the quick view) and marks with check marks.
#include "view2d/App2dView.h"
#include "view3d/App3dView.h"

#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/CanvasViewer.h>
#include <zy3d/adapters/PickHandlers.h>
#include <zy3d/adapters/QuickviewSelectionHandlers.h>
#include <zylib/ui/MeasureObjectHandler.h>

#include <zybase/Module.h>

#include <memory>
#include <functional>
#include <type_traits>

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
Zy::Evaluation evaluate3d(Zy::Command *command, Zy::StateContext *state, int modeId);
Zy::Evaluation evaluateObjectMode(Zy::StateContext *state, Zy::Evaluation base);
void execute3d(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create);
void describe3d(Zy::CommandInputDescription &d);

Zy::Evaluation evaluateGeneral(Zy::Command *command, Zy::StateContext *state, int modeId,
                               const std::function<bool(Zy::BaseViewer *)> &supported);
Zy::Evaluation evaluateScanBased(Zy::StateContext *state, Zy::Evaluation base);
void executeGeneral(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create);
void describeGeneral(Zy::CommandInputDescription &d);
// The mark and the accessibility of the object measurement on viewers
// other than a 3-D view: its check mark in a scan view or the workspace
// tree while mode 18 is on top, and enabled there whatever the base said.
Zy::Evaluation evaluateMeasureObjects(Zy::StateContext *state, Zy::Evaluation base, int modeId);
// The object measurement on a scan view or the workspace tree: the general
// steps (the tree pops its own handlers), with the 2-D and tree handler.
void executeMeasureObjectsOn(Zy::Command *command, Zy::StateContext *state, bool temporary, int modeId);
// A point-documentation command is disabled on a quick view whose scan is
// missing or not loaded.
Zy::Evaluation evaluateDocumentation(Zy::StateContext *state, Zy::Evaluation base);
// A viewer that is a CApp2dView (by its class record).
bool isApp2dView(const Zy::BaseViewer *viewer);
// False without an active viewer, in the quick view and in the workspace
// tree (takes the model lock).
bool viewerOutsideQuickViewAndTree(Zy::StateContext *state);
// Enabled on a 3-D view outside the quick view and the overview map that
// draws its points through the octree, when the state is of the current
// workspace; else disabled (takes the model lock).
int octreeViewOfCurrentModel(Zy::StateContext *state);
} // namespace InputMode

// ---- the 3-D line

template <class Handler, int modeId, int temporaryArg, int unused = 1>
class View3dCommand_EventHandler_Base : public Zy::Command {
public:
    explicit View3dCommand_EventHandler_Base(const Zy::String &name)
        : Zy::Command(name, Zy::getResourceModule()), temporary(temporaryArg != 0)
    {
        InputMode::describe3d(m_input);
    }
    // The active viewer when it is a 3-D view, else null.
    static CApp3dView *activeView3d(Zy::StateContext *state)
    {
        return dynamic_cast<CApp3dView *>(InputMode::activeViewer(state));
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        const Zy::Evaluation e = InputMode::evaluate3d(this, state, modeId);
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        InputMode::execute3d(this, state, temporary, [this](Zy::StateContext *s) { return createHandler(s); });
        return nullptr;
    }
    virtual InputMode::HandlerPtr createHandler(Zy::StateContext *state) = 0;

    const bool temporary;
};

template <class Handler, int modeId, int temporaryArg, int unused = 1>
class View3dCommand_NavigationHandler : public View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, unused> {
public:
    using View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, unused>::View3dCommand_EventHandler_Base;
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        Zy::AllocMain lock(true);
        auto h = std::make_shared<Handler>();
        Zy::BaseViewer *v = InputMode::activeViewer(state);
        h->setQuickViewHandler(v && v->getViewerRole() == Zy::BaseWindowDef::RoleQuickView);
        return h;
    }
};

// Object manipulation: needs a selected object outside the quick view and
// the overview map.
template <class Handler, int modeId, int temporaryArg>
class View3dCommand_ObjectHandler : public View3dCommand_NavigationHandler<Handler, modeId, temporaryArg, 1> {
public:
    explicit View3dCommand_ObjectHandler(const Zy::String &name)
        : View3dCommand_NavigationHandler<Handler, modeId, temporaryArg, 1>(name)
    {
        this->m_input.addInputKind(1);
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Zy::Evaluation e;
        View3dCommand_NavigationHandler<Handler, modeId, temporaryArg, 1>::evaluate(state, e.accessibility,
                                                                                   e.switchability);
        e = InputMode::evaluateObjectMode(state, e);
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
};

// "View3d:Fly" and "View3d:Move": not in the quick view and not while the
// workspace tree is the active viewer.
template <class Handler, int modeId>
class View3dCommand_NavigationOutsideQuickView : public View3dCommand_NavigationHandler<Handler, modeId, 0, 1> {
public:
    using View3dCommand_NavigationHandler<Handler, modeId, 0, 1>::View3dCommand_NavigationHandler;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        View3dCommand_NavigationHandler<Handler, modeId, 0, 1>::evaluate(state, accessibility, switchability);
        if (accessibility != Zy::NotAvailable && !InputMode::viewerOutsideQuickViewAndTree(state))
            accessibility = Zy::Disabled;
    }
};

// "View3d:SetRotationPoint": no mark; only on a 3-D view other than the
// quick view. The handler keeps its own quick-view flag.
template <class Handler, int modeId>
class View3dCommand_set_rotation_point : public View3dCommand_EventHandler_Base<Handler, modeId, 1, 1> {
public:
    using View3dCommand_EventHandler_Base<Handler, modeId, 1, 1>::View3dCommand_EventHandler_Base;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        this->Zy::Command::evaluate(state, accessibility, switchability);
        if (accessibility == Zy::NotAvailable)
            return;
        Zy::AllocMain lock(true);
        CApp3dView *view = this->activeView3d(state);
        accessibility = view && view->getViewerRole() != Zy::BaseWindowDef::RoleQuickView ? Zy::Enabled : Zy::Disabled;
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *) override
    {
        Zy::AllocMain lock(true);
        return std::make_shared<Handler>();
    }
};

// The point selections of an ordinary 3-D view: not in the quick view.
template <class Handler, int modeId, int temporaryArg>
class View3dCommand_SelectPoints : public View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1> {
public:
    explicit View3dCommand_SelectPoints(const Zy::String &name)
        : View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1>(name)
    {
        this->m_input.disallowViewer({2, Zy::BaseWindowDef::RoleQuickView});
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1>::evaluate(state, accessibility,
                                                                                    switchability);
        if (accessibility == Zy::Enabled && !InputMode::viewerOutsideQuickViewAndTree(state))
            accessibility = Zy::Disabled;
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *) override { return std::make_shared<Handler>(modeId); }
};

// "View3d:SetReferencePoint": disabled in the quick view.
template <class Handler, int modeId>
class SetReferencePointCommand : public View3dCommand_NavigationHandler<Handler, modeId, 0, 1> {
public:
    using View3dCommand_NavigationHandler<Handler, modeId, 0, 1>::View3dCommand_NavigationHandler;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        View3dCommand_NavigationHandler<Handler, modeId, 0, 1>::evaluate(state, accessibility, switchability);
        Zy::AllocMain lock(true);
        CApp3dView *view = this->activeView3d(state);
        if (accessibility == Zy::Enabled && view && view->getViewerRole() == Zy::BaseWindowDef::RoleQuickView)
            accessibility = Zy::Disabled;
    }
};

// "View3d:AlignToTriangleNormal": a view of the current workspace outside
// the quick view and the overview map that draws its points through the
// octree.
template <class Handler, int modeId>
class View3dCommand_define_cam_alignment_triangle_point : public View3dCommand_EventHandler_Base<Handler, modeId, 0, 1> {
public:
    explicit View3dCommand_define_cam_alignment_triangle_point(const Zy::String &name)
        : View3dCommand_EventHandler_Base<Handler, modeId, 0, 1>(name)
    {
        this->m_input = Zy::CommandInputDescription();
        this->m_input.allowViewer({8, 0});
        this->m_input.disallowViewer({2, Zy::BaseWindowDef::RoleQuickView});
        this->m_input.disallowViewer({2, Zy::BaseWindowDef::RoleOverviewMap});
    }
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        this->Zy::Command::evaluate(state, accessibility, switchability);
        if (accessibility == Zy::NotAvailable)
            return;
        accessibility = InputMode::octreeViewOfCurrentModel(state);
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *) override
    {
        Zy::AllocMain lock(true);
        return std::make_shared<Handler>();
    }
};

// "View3d:MeasureObjects": two objects picked in turn give a measure
// object, in a 3-D view, a scan view or the workspace tree.
template <class Handler, int modeId, int temporaryArg>
class View3dCommand_MeasureObjects : public View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1> {
public:
    using View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1>::View3dCommand_EventHandler_Base;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        Zy::Evaluation e;
        View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1>::evaluate(state, e.accessibility,
                                                                                    e.switchability);
        e = InputMode::evaluateMeasureObjects(state, e, modeId);
        accessibility = e.accessibility;
        switchability = e.switchability;
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        if (!InputMode::onUIThread(this, state))
            return nullptr;
        if (this->activeView3d(state))
            return View3dCommand_EventHandler_Base<Handler, modeId, temporaryArg, 1>::execute(state);
        InputMode::executeMeasureObjectsOn(this, state, this->temporary, modeId);
        return nullptr;
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        Zy::BaseViewer *viewer = nullptr;
        {
            Zy::AllocMain lock(true);
            viewer = InputMode::activeViewer(state);
        }
        return viewer ? std::make_shared<Handler>(modeId, viewer) : nullptr;
    }
};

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

// The 2-D tool on a 2-D view, the quick-view handler on the quick view.
template <class Handler3d, int modeId3d, class Handler2d, int modeId2d>
class Quick2dViewComboHandlerCommand : public GeneralHandlerCommand<Handler3d, modeId3d, 0> {
public:
    using GeneralHandlerCommand<Handler3d, modeId3d, 0>::GeneralHandlerCommand;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        GeneralHandlerCommand<Handler3d, modeId3d, 0>::evaluate(state, accessibility, switchability);
        if (accessibility == Zy::Enabled && switchability == Zy::CheckOff) {
            Zy::AllocMain lock(true);
            if (InputMode::isTopMode(InputMode::activeViewer(state), modeId2d))
                switchability = Zy::CheckOn;
        }
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        if (auto *view = dynamic_cast<CApp2dView *>(InputMode::activeViewer(state))) {
            if constexpr (std::is_constructible_v<Handler2d, int, Zy::Base2dViewer *>)
                return std::make_shared<Handler2d>(modeId2d, view);
            else
                return std::make_shared<Handler2d>(view);
        }
        return std::make_shared<Handler3d>(modeId3d);
    }
    bool isViewerSupported(Zy::BaseViewer *viewer) const override
    {
        return viewer && (InputMode::isApp2dView(viewer) ||
                          Zy3dv4m8p0i23502t0::Quickview3dSelectionLineHandler::staticIsViewerSupported(viewer));
    }
};

} // namespace Commands
