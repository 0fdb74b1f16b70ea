#pragma once
// The 3-D line of the input-mode commands (input/InputModeCommands.h): they
// work on an active 3-D view and mark with radio marks; the overview map
// takes none of them.
#include "input/InputModeCommands.h"
#include "view3d/App3dView.h"

namespace Commands {

// The steps of the 3-D line, beside the shared ones.
namespace InputMode {
// The framework's answer first, then the mode rules.
Zy::Evaluation evaluate3d(Zy::Command *command, Zy::StateContext *state, int modeId);
Zy::Evaluation evaluateObjectMode(Zy::StateContext *state, Zy::Evaluation base);
void execute3d(Zy::Command *command, Zy::StateContext *state, bool temporary, const Factory &create);
void describe3d(Zy::CommandInputDescription &d);
// The mark and the accessibility of the object measurement on viewers
// other than a 3-D view: its check mark in a scan view or the workspace
// tree while mode 18 is on top, and enabled there whatever the base said.
Zy::Evaluation evaluateMeasureObjects(Zy::StateContext *state, Zy::Evaluation base, int modeId);
// The object measurement on a scan view or the workspace tree: the general
// steps (the tree pops its own handlers), with the 2-D and tree handler.
void executeMeasureObjectsOn(Zy::Command *command, Zy::StateContext *state, bool temporary, int modeId);
// False without an active viewer, in the quick view and in the workspace
// tree (takes the model lock).
bool viewerOutsideQuickViewAndTree(Zy::StateContext *state);
// Enabled on a 3-D view outside the quick view and the overview map that
// draws its points through the octree, when the state is of the current
// workspace; else disabled (takes the model lock).
int octreeViewOfCurrentModel(Zy::StateContext *state);
} // namespace InputMode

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

} // namespace Commands
