#pragma once
// Commands that move or switch the camera of the active 3-D view ("Camera3d:"
// group: show everything, look along an axis or an oblique direction, step
// through the graph's predefined viewing directions, snap to quarter turns,
// projection, quarter turns) and the navigation switches of the view
// ("View3d:ExamineSnapZ", "View3d:ToggleNavigationMode",
// "View3d:ToggleWalkMode").
//
// The camera commands are enabled on an active viewer outside the quick view
// and the overview map whose display root has a camera. Shift reverses the
// direction of the axis, oblique and stepping commands at the moment they run.
#include <zy3d/Math3d.h>
#include <zylib/command/Command.h>
#include <zylib/ui/CanvasViewer.h>

#include <memory>
#include <vector>

namespace Zy3dv4m8p0i23502t0 {
class Camera;
class OglViewer;
class _3Root;
} // namespace Zy3dv4m8p0i23502t0

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;
namespace Z3 = ::Zy3dv4m8p0i23502t0;

// What the camera commands act on: the active viewer, its OglViewer, the
// display root and its camera (any link may be null).
struct CameraTarget {
    Zy::BaseViewer *viewer = nullptr;
    Z3::OglViewer *ogl = nullptr;
    std::shared_ptr<Z3::_3Root> root;
    std::shared_ptr<Z3::Camera> camera;
    int role = 0;
};
CameraTarget cameraTarget(Zy::StateContext *state);

// A viewer the 3-D navigation works on: an OglViewer, the 3-D model context,
// and neither the quick view nor the overview map.
bool isNavigableView(Zy::BaseViewer *viewer);

// The shared evaluation of the camera commands and quarter turns.
Zy::Evaluation evaluateCameraCommand(Zy::Command *command, Zy::StateContext *state);
// The input description of the camera commands (kind 39 added).
void describeCameraCommand(Zy::CommandInputDescription &d);

// ---- pure rules, shared by the commands and their tests

// Axis code c: axis c (c >= 0) or -c - 1 (c < 0), 0 = X, 1 = Y, 2 = Z. The
// direction points along -axis when (c < 0) xor shift, else along +axis;
// the up vector is +Z, for the Z axis +Y (towards -Z) or -Y.
void axisViewDirection(int code, bool shift, Z3::Vec3d &dir, Z3::Vec3d &up);
// An oblique direction with x and y negated while Shift is held.
Z3::Vec3d isoViewDirection(const Z3::Vec3d &dir, bool shift);
// The next index of a wrapped list: current + step, wrapped to 0..count-1;
// -1 for an empty list.
long steppedIndex(long current, long count, int step);
// The value snapped to each candidate in turn that lies within 45 of it.
double snappedAngle(double value, const std::vector<double> &candidates);
// Camera angles of a snap: X against 0, 90, 180 (after adding 180), Z
// against 0, 90, 180, 270, 360. Answers the new (rotX, rotZ).
std::pair<double, double> snappedCameraAngles(double rotX, double rotZ);

// ---- the camera commands

class Camera3dCommand_Base : public Zy::Command {
public:
    Camera3dCommand_Base(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

class Camera3dCommand_Properties : public Zy::Command {
public:
    Camera3dCommand_Properties(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Sets the root's projection; the toggle runs the other of the two.
class Camera3dCommand_Projection : public Zy::Command {
public:
    Camera3dCommand_Projection(const Zy::String &name, Zy::Module *module, bool perspective);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    bool perspective() const { return m_perspective; }

private:
    bool m_perspective;
};
class Camera3dCommand_Orthographic : public Camera3dCommand_Projection {
public:
    Camera3dCommand_Orthographic(const Zy::String &name, Zy::Module *module)
        : Camera3dCommand_Projection(name, module, false) {}
};
class Camera3dCommand_Perspective : public Camera3dCommand_Projection {
public:
    Camera3dCommand_Perspective(const Zy::String &name, Zy::Module *module)
        : Camera3dCommand_Projection(name, module, true) {}
};
class Camera3dCommand_TogglePerspOrtho : public Zy::Command {
public:
    Camera3dCommand_TogglePerspOrtho(const Zy::String &name, Zy::Module *module, Camera3dCommand_Projection *ortho,
                                     Camera3dCommand_Projection *persp);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    Camera3dCommand_Projection *m_ortho, *m_persp;
};

// Frames everything shown, keeping the direction.
class Camera3dCommand_ViewAll : public Camera3dCommand_Base {
public:
    using Camera3dCommand_Base::Camera3dCommand_Base;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Looks along an axis (axis code, see axisViewDirection).
class Camera3dCommand_ViewXYZ : public Camera3dCommand_Base {
public:
    Camera3dCommand_ViewXYZ(const Zy::String &name, Zy::Module *module, int axisCode);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    int axisCode() const { return m_axis; }

protected:
    int m_axis;
};

// Looks along an axis and frames everything shown.
class Camera3dCommand_ViewAllXYZ : public Camera3dCommand_ViewXYZ {
public:
    using Camera3dCommand_ViewXYZ::Camera3dCommand_ViewXYZ;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Looks along an oblique direction (up +Z) and frames everything shown.
class Camera3dCommand_ViewAllISO : public Camera3dCommand_Base {
public:
    Camera3dCommand_ViewAllISO(const Zy::String &name, Zy::Module *module, float x, float y, float z);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    Z3::Vec3d direction() const { return Z3::Vec3d(m_dir[0], m_dir[1], m_dir[2]); }

private:
    float m_dir[3];
};

// Steps to the next (flag 1) or previous (flag 0) predefined viewing
// direction of the graph, with wrap-around; Shift reverses the step, the
// left Alt key looks the opposite way. Without predefined directions nothing
// happens.
class Camera3dCommand_ViewNext : public Camera3dCommand_Base {
public:
    Camera3dCommand_ViewNext(const Zy::String &name, Zy::Module *module, bool next);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    bool next() const { return m_next; }

private:
    bool m_next;
};

// Snaps the camera's angles to the nearest quarter turns.
class Camera3dCommand_ViewSnap : public Camera3dCommand_Base {
public:
    using Camera3dCommand_Base::Camera3dCommand_Base;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Quarter turn: about the centre while examining, of the Z angle otherwise.
class Camera3dCommand_RotateNinety : public Camera3dCommand_Base {
public:
    Camera3dCommand_RotateNinety(const Zy::String &name, Zy::Module *module, int direction);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    int direction() const { return m_direction; }

private:
    int m_direction;
};

// ---- navigation switches

class View3dCommand_NavigationSwitch : public Zy::Command {
public:
    View3dCommand_NavigationSwitch(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
};

// Snapping of the examine navigation to the Z axis (the application's
// navigation settings); switching it on levels the view.
class View3dCommand_ExamineSnapZ : public View3dCommand_NavigationSwitch {
public:
    using View3dCommand_NavigationSwitch::View3dCommand_NavigationSwitch;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

// Examining <-> flying (walking goes to examining).
class View3dCommand_ToggleNavigationModes : public View3dCommand_NavigationSwitch {
public:
    View3dCommand_ToggleNavigationModes(const Zy::String &name, Zy::Module *module, Zy::Command *examine,
                                        Zy::Command *fly);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    Zy::Command *m_examine, *m_fly;
};

// Flying <-> walking.
class View3dCommand_ToggleWalk : public View3dCommand_NavigationSwitch {
public:
    View3dCommand_ToggleWalk(const Zy::String &name, Zy::Module *module, Zy::Command *walk, Zy::Command *fly);
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;

private:
    Zy::Command *m_walk, *m_fly;
};

} // namespace Commands
