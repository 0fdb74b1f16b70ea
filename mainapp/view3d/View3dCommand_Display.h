#pragma once
// Commands on what the active 3-D view shows: the three scan-point display
// toggles ("View3d:TogglePointSizeAdjustment", "View3d:ToggleTomograph",
// "View3d:ToggleViewPartOptimization"), "View3d:VisibleAll",
// "View3d:ZoomToObject", "View3d:AddSelectedPoints", "Selected3d:Delete", and the exports of the objects in view and of the
// shown scans ("View3d:ExportObjects", "View3d:ExportScans") through the
// export writers. The toggles store 0 or 1 and nothing else.
#include <zy3d/OglViewer.h>
#include <zylib/command/Command.h>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

// One of the view's scan-point settings, switched on and off.
class View3dCommand_PointToggle : public Zy::Command {
public:
    using Settings = Zy3dv4m8p0i23502t0::OglViewer::ScanPointSettings;
    enum Member { PointSizeAdjustment, Tomograph, ViewPartOptimization };
    View3dCommand_PointToggle(const Zy::String &name, Member member, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

    // Whether the member is on, and the settings with it switched: each
    // member becomes 1 when it was 0, else 0 (the flag word keeps no other
    // bits; a stored 2 of the tomograph becomes 0, never -1).
    static bool isOn(const Settings &s, Member m);
    static Settings toggled(Settings s, Member m);

private:
    Member m_member;
};

class View3dCommand_VisibleAll : public Zy::Command {
public:
    View3dCommand_VisibleAll(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// The first selected object, shown in the active ordinary 3-D view, located
// there (CApp3dView::locateObjects): framed ("View3d:ZoomToObject", the
// object menus' "Zoom to"), or made the camera's rotation centre ("Center
// at", "Set Rotation Point").
class View3dCommand_ZoomToObject : public Zy::Command {
public:
    View3dCommand_ZoomToObject(const Zy::String &name, Zy::Module *module, int mode = 0);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    int m_mode;
};

// "View:LocateObject" (the workspace tree's "Locate"): the first selected
// object is selected and scrolled to in the workspace trees, and, when the
// active 3-D view (the state's, else the main window's active document view)
// shows it, made that view's rotation centre.
class View3dCommand_LocateObject : public Zy::Command {
public:
    View3dCommand_LocateObject(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// The workspace's current 2-D point selection shown in the active 3-D view
// as a point reference (not in the quick view, which shows it already).
class View3dCommand_AddSelectedPoints : public Zy::Command {
public:
    View3dCommand_AddSelectedPoints(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// "Selected3d:Delete": the selected objects of the workspace shown in an
// ordinary 3-D view leave the workspace (the workspace root itself never).
class View3dCommand_DeleteSelected : public Zy::Command {
public:
    View3dCommand_DeleteSelected(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// The export dialog asks for the target and format, then the writers run
// over what the view shows. `scans`: the shown scans' points; else the
// named points of the objects in view.
class View3dCommand_Export : public Zy::Command {
public:
    View3dCommand_Export(const Zy::String &name, bool scans, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    bool m_scans;
};

} // namespace Commands

namespace Commands {

// The commands under their own class names.
class View3dCommand_TooglePointSizeAdjustment : public View3dCommand_PointToggle {
public:
    View3dCommand_TooglePointSizeAdjustment(const Zy::String &name, Zy::Module *module)
        : View3dCommand_PointToggle(name, PointSizeAdjustment, module) {}
};
class View3dCommand_ToggleTomograph : public View3dCommand_PointToggle {
public:
    View3dCommand_ToggleTomograph(const Zy::String &name, Zy::Module *module)
        : View3dCommand_PointToggle(name, Tomograph, module) {}
};
class View3dCommand_ToggleViewPartOptimization : public View3dCommand_PointToggle {
public:
    View3dCommand_ToggleViewPartOptimization(const Zy::String &name, Zy::Module *module)
        : View3dCommand_PointToggle(name, ViewPartOptimization, module) {}
};
class View3dCommand_ExportObjects : public View3dCommand_Export {
public:
    View3dCommand_ExportObjects(const Zy::String &name, Zy::Module *module) : View3dCommand_Export(name, false, module) {}
};
class View3dCommand_ExportScans : public View3dCommand_Export {
public:
    View3dCommand_ExportScans(const Zy::String &name, Zy::Module *module) : View3dCommand_Export(name, true, module) {}
};

} // namespace Commands
