/*
 * Implements the commands that turn, fit, step, snap and switch the projection of the active 3-D
 * view's camera, and those that switch its navigation mode. Execution starts by collecting the
 * viewer, its graph root and camera into a CameraTarget under the model lock, and gives that lock
 * up before a render lock is asked for. Most moves then go through moveCamera, which changes the
 * camera under the write lock inside an animation and refreshes the viewer. The angle, direction
 * and index arithmetic sits in pure functions that touch no viewer. The toggles hold no switching
 * code of their own: they look at the present state and execute one of the commands handed to
 * their constructors.
 */
#include "view3d/Camera3dCommands.h"

#include <document/AppServices.h>
#include "view3d/App3dView.h"

#include <zy3d/Camera.h>
#include <zy3d/CameraHandlers.h>
#include <zy3d/OglViewer.h>
#include <zy3d/_3ModelContext.h>
#include <zy3d/_3Object.h>
#include <zy3d/_3Root.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/KeyState.h>
#include <zylib/ui/StatusText.h>

#include <cmath>
#include <functional>

namespace Commands {

using Zy::SmartPtr;

namespace {

// False without a model registry, a state or a model in the state, so two null models never count
// as a match.
bool isCurrentModel(Zy::StateContext *state)
{
    Zy::Models *models = Zy::Models::instance();
    return models && state && state->getModel() && models->context(-1).get() == state->getModel();
}

bool shiftDown()
{
    return Zy::KeyState::isDown(Zy::KeyState::Shift);
}

// The overview map places its own camera from the view it follows, so these commands must not
// compete with it; the quick view is refused as well.
bool roleAllowsCamera(int role)
{
    return role != Zy::BaseWindowDef::RoleQuickView && role != Zy::BaseWindowDef::RoleOverviewMap;
}

// Box of everything shown under the root, in world coordinates.
Z3::Box3d shownBox(Z3::_3Root &root)
{
    Z3::PlovaBoundingBoxVisitor visitor;
    root.traverseVisitor(visitor, 2);
    // Callers test isValid() before fitting, because with nothing shown there is no box to fit to.
    return visitor.getBBox();
}

void refresh(Zy::BaseViewer *viewer)
{
    if (viewer)
        viewer->updateState(QPoint(-1, -1));
}

// Runs `move` on the camera under the render lock inside an animation; the
// caller holds no model lock.
template <class F>
void animated(Z3::OglViewer *ogl, double time, F move)
{
    // Declared before the lock, so it is destroyed after it: the camera is changed and the render
    // lock given up before the animation object's destructor runs. Swapping the two declarations
    // would reverse that order.
    Z3::CameraAnimation animation(ogl);
    animation.time = time;
    Z3::AllocPlova lock(ogl, Z3::AllocPlova::WriteContext);
    move();
}

// The target taken under the model lock, which is then given up: the render
// lock is never asked for while the model lock is held.
CameraTarget unlockedTarget(Zy::StateContext *state)
{
    // The result is built before the lock's destructor runs, so the whole target is read under one
    // hold of the model lock.
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    return cameraTarget(state);
}

SmartPtr<Zy::BaseNode> cameraResult(const std::shared_ptr<Z3::Camera> &)
{
    // The camera is no model object: the commands answer nothing to keep.
    return nullptr;
}

// The road of the camera moves: the target taken, the move made animated
// under the render lock (`time` seconds; negative: the viewer's setting),
// the viewer refreshed. Nothing without a camera.
SmartPtr<Zy::BaseNode> moveCamera(Zy::StateContext *state, double time,
                                  const std::function<void(const CameraTarget &)> &move)
{
    const CameraTarget t = unlockedTarget(state);
    // A camera implies a viewer, an OglViewer and a root, because cameraTarget fills these in
    // order; `move` may therefore use them all untested.
    if (!t.camera)
        return nullptr;
    animated(t.ogl, time, [&] { move(t); });
    refresh(t.viewer);
    return cameraResult(t.camera);
}

// Looks along `dir` and, with `frame`, fits everything shown.
void look(const CameraTarget &t, const Z3::Vec3d &dir, const Z3::Vec3d &up, bool frame)
{
    // The direction is set before the fit, so that the box is fitted to the new view and not to
    // the old one. With nothing shown the camera still turns but is not fitted.
    t.camera->setCamDir(dir, up);
    if (const Z3::Box3d box = shownBox(*t.root); frame && box.isValid())
        t.camera->fitToBox(box);
}

} // namespace

// Each member is derived from the one before and stays null once a step fails, so a non-null
// camera proves root, ogl and viewer, and a non-null root proves ogl and viewer. Callers rely on
// this and test only the last member they need. The function takes no lock itself; the callers
// here hold the model lock around it.
CameraTarget cameraTarget(Zy::StateContext *state)
{
    CameraTarget t;
    t.viewer = state ? Zy::classCast<Zy::BaseViewer>(state->getActiveViewer()) : nullptr;
    if (!t.viewer)
        return t;
    t.role = t.viewer->getViewerRole();
    auto *v3 = dynamic_cast<Zy::Base3dViewer *>(t.viewer);
    t.ogl = v3 ? v3->getOglViewer() : nullptr;
    t.root = t.ogl ? t.ogl->getRoot() : nullptr;
    t.camera = t.root ? t.root->getCamera() : nullptr;
    return t;
}

// Accepts null, since the cast then gives null. Besides the role it needs an OglViewer and an
// existing 3-D models context, but unlike evaluateCameraCommand it does not ask for a camera.
bool isNavigableView(Zy::BaseViewer *viewer)
{
    auto *v3 = dynamic_cast<Zy::Base3dViewer *>(viewer);
    return v3 && v3->getOglViewer() && Z3::_3Models::theContext() && roleAllowsCamera(v3->getViewerRole());
}

Zy::Evaluation evaluateCameraCommand(Zy::Command *command, Zy::StateContext *state)
{
    Zy::Evaluation e;
    // The qualified name bypasses virtual dispatch. Camera3dCommand_Base::evaluate calls this
    // function, so a plain evaluate call would come back here without end.
    command->Zy::Command::evaluate(state, e.accessibility, e.switchability);
    if (e.accessibility == Zy::NotAvailable)
        return e;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const CameraTarget t = cameraTarget(state);
    // Overrides what the base answered unless that was NotAvailable; switchability is passed on as
    // the base left it.
    e.accessibility = t.viewer && roleAllowsCamera(t.role) && t.camera ? Zy::Enabled : Zy::Disabled;
    return e;
}

void describeCameraCommand(Zy::CommandInputDescription &d)
{
    d.addInputKind(39);
}

// ---- pure rules

void axisViewDirection(int code, bool shift, Z3::Vec3d &dir, Z3::Vec3d &up)
{
    // Codes 0, 1, 2 mean the positive x, y, z axes and -1, -2, -3 the negative ones, as zero has
    // no sign to carry. For example -3 gives axis 2.
    const int axis = code >= 0 ? code : -code - 1;
    // Shift inverts the sign, so a negative code with Shift is the positive direction again: -3
    // with Shift yields (0, 0, 1), the same as 2 without it.
    const bool flip = (code < 0) != shift;
    dir = Z3::Vec3d::Zero();
    dir[axis] = flip ? -1.0 : 1.0;
    up = Z3::Vec3d(0, 0, 1);
    // Along z the usual up vector would be parallel to the view direction and fix no orientation,
    // so y takes its place. Code -3 looks along (0, 0, -1) with up (0, 1, 0); code 2 looks along
    // (0, 0, 1) with up (0, -1, 0).
    if (axis == 2)
        up = flip ? Z3::Vec3d(0, 1, 0) : Z3::Vec3d(0, -1, 0);
}

Z3::Vec3d isoViewDirection(const Z3::Vec3d &dir, bool shift)
{
    // Shift turns the direction by 180 degrees about the z axis and keeps its slope: (1, 1, -1)
    // becomes (-1, -1, -1), still looking downwards.
    return shift ? Z3::Vec3d(-dir.x(), -dir.y(), dir.z()) : dir;
}

long steppedIndex(long current, long count, int step)
{
    // -1 is returned only for an empty list, which lets the caller use it as the sign that there
    // is nothing to step to.
    if (count <= 0)
        return -1;
    long index = current + step;
    // Wraps at both ends: with 4 entries, 3 stepped by 1 gives 0, and 0 stepped by -1 gives 3. A
    // current index of -1 also lands in range, on 0 going forward and on 3 going back.
    if (index < 0)
        index = count - 1;
    else if (index >= count)
        index = 0;
    return index;
}

double snappedAngle(double value, const std::vector<double> &candidates)
{
    // The value is replaced while the loop runs, so later candidates are compared with the snapped
    // angle. Candidates given in ascending order and 90 apart cannot pull it on again, and a tie
    // goes to the lower one: 45 becomes 0, 46 becomes 90. A value more than 45 from all of them
    // comes back unchanged.
    for (double c : candidates)
        if (std::fabs(c - value) <= 45.0)
            value = c;
    return value;
}

std::pair<double, double> snappedCameraAngles(double rotX, double rotZ)
{
    // The x angle is shifted by 180 for the comparison and shifted back below, so it snaps to
    // -180, -90 or 0: -100 becomes 80, snaps to 90 and returns as -90.
    const double x = snappedAngle(rotX + 180.0, {0, 90, 180});
    // 360 is listed beside 0 so that angles just under a full turn snap upwards: 350 gives 360,
    // while 300 gives 270.
    const double z = snappedAngle(rotZ, {0, 90, 180, 270, 360});
    return {x - 180.0, z};
}

// ---- camera commands

Camera3dCommand_Base::Camera3dCommand_Base(const Zy::String &name, Zy::Module *module) : Command(name, module)
{
    describeCameraCommand(m_input);
}

void Camera3dCommand_Base::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    const Zy::Evaluation e = evaluateCameraCommand(this, state);
    accessibility = e.accessibility;
    switchability = e.switchability;
}

Camera3dCommand_Properties::Camera3dCommand_Properties(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    describeCameraCommand(m_input);
}

void Camera3dCommand_Properties::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    const CameraTarget t = unlockedTarget(state);
    // Needs the root's camera visualizer rather than just a camera, the same condition that
    // execute tests before showing the properties.
    accessibility = t.viewer && roleAllowsCamera(t.role) && t.root && t.root->inqCameraVisualizer() ? Zy::Enabled
                                                                                                     : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> Camera3dCommand_Properties::execute(Zy::StateContext *state)
{
    const CameraTarget t = unlockedTarget(state);
    auto *view = dynamic_cast<CApp3dView *>(t.viewer);
    if (view && t.root && t.root->inqCameraVisualizer())
        view->showCameraProperties();
    return nullptr;
}

Camera3dCommand_Projection::Camera3dCommand_Projection(const Zy::String &name, Zy::Module *module, bool perspective)
    : Command(name, module), m_perspective(perspective)
{
    describeCameraCommand(m_input);
}

void Camera3dCommand_Projection::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    const CameraTarget t = unlockedTarget(state);
    // Without a root there is no projection to read, so the radio state stays as the base set it.
    if (!t.root) {
        accessibility = Zy::Disabled;
        return;
    }
    bool persp;
    {
        // The model lock was already given up by unlockedTarget, which keeps the lock order. The
        // block ends the read lock as soon as the flag is copied.
        Z3::AllocPlova lock(t.ogl, Z3::AllocPlova::ReadContext);
        persp = t.root->isPerspective();
    }
    accessibility = roleAllowsCamera(t.role) ? Zy::Enabled : Zy::Disabled;
    // Set whatever the role, so a view whose role disables the command still shows which
    // projection it has.
    switchability = persp == m_perspective ? Zy::RadioOn : Zy::RadioOff;
}

SmartPtr<Zy::BaseNode> Camera3dCommand_Projection::execute(Zy::StateContext *state)
{
    const CameraTarget t = unlockedTarget(state);
    if (!t.root)
        return nullptr;
    {
        Z3::AllocPlova lock(t.ogl, Z3::AllocPlova::WriteContext);
        if (t.root->isPerspective() != m_perspective)
            t.root->setPerspective(m_perspective);
    }
    // Outside the block, so the redraw is asked for after the write lock is given up.
    t.ogl->update(true);
    return cameraResult(t.camera);
}

Camera3dCommand_TogglePerspOrtho::Camera3dCommand_TogglePerspOrtho(const Zy::String &name, Zy::Module *module,
                                                                   Camera3dCommand_Projection *ortho,
                                                                   Camera3dCommand_Projection *persp)
    : Command(name, module), m_ortho(ortho), m_persp(persp)
{
    describeCameraCommand(m_input);
}

void Camera3dCommand_TogglePerspOrtho::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    // State and availability are those of the perspective command, so the toggle shows as on while
    // the view is in perspective.
    m_persp->evaluate(state, accessibility, switchability);
}

SmartPtr<Zy::BaseNode> Camera3dCommand_TogglePerspOrtho::execute(Zy::StateContext *state)
{
    const CameraTarget t = unlockedTarget(state);
    bool persp = false;
    if (t.root) {
        Z3::AllocPlova lock(t.ogl, Z3::AllocPlova::ReadContext);
        persp = t.root->isPerspective();
    }
    // The read lock has ended by now; the chosen command takes the write lock itself and must not
    // ask for it under a read lock held here. Without a root `persp` stays false and the
    // perspective command returns without doing anything.
    return persp ? m_ortho->execute(state) : m_persp->execute(state);
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewAll::execute(Zy::StateContext *state)
{
    return moveCamera(state, -1, [](const CameraTarget &t) {
        // Fits along the present direction; an invalid box leaves the camera where it is.
        if (const Z3::Box3d box = shownBox(*t.root); box.isValid())
            t.camera->fitToBox(box);
    });
}

Camera3dCommand_ViewXYZ::Camera3dCommand_ViewXYZ(const Zy::String &name, Zy::Module *module, int axisCode)
    : Camera3dCommand_Base(name, module), m_axis(axisCode)
{
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewXYZ::execute(Zy::StateContext *state)
{
    Z3::Vec3d dir, up;
    // Shift is read once, before the animated move starts, so a later release of the key cannot
    // change the direction.
    axisViewDirection(m_axis, shiftDown(), dir, up);
    return moveCamera(state, -1, [&](const CameraTarget &t) { look(t, dir, up, false); });
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewAllXYZ::execute(Zy::StateContext *state)
{
    Z3::Vec3d dir, up;
    axisViewDirection(m_axis, shiftDown(), dir, up);
    return moveCamera(state, -1, [&](const CameraTarget &t) { look(t, dir, up, true); });
}

Camera3dCommand_ViewAllISO::Camera3dCommand_ViewAllISO(const Zy::String &name, Zy::Module *module, float x, float y,
                                                       float z)
    : Camera3dCommand_Base(name, module), m_dir{x, y, z}
{
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewAllISO::execute(Zy::StateContext *state)
{
    const Z3::Vec3d dir = isoViewDirection(direction(), shiftDown());
    return moveCamera(state, -1, [&](const CameraTarget &t) { look(t, dir, Z3::Vec3d(0, 0, 1), true); });
}

Camera3dCommand_ViewNext::Camera3dCommand_ViewNext(const Zy::String &name, Zy::Module *module, bool next)
    : Camera3dCommand_Base(name, module), m_next(next)
{
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewNext::execute(Zy::StateContext *state)
{
    const CameraTarget t = unlockedTarget(state);
    if (!t.camera)
        return nullptr;
    // "Previous" steps backwards; Shift reverses either command.
    int step = m_next ? 1 : -1;
    if (shiftDown())
        step = -step;
    // The left Alt key looks along the reverse of the predefined direction; it does not affect
    // which index is chosen.
    const bool opposite = Zy::KeyState::isDown(Zy::KeyState::LMenu);
    double dx = 0, dz = 0;
    {
        Z3::AllocPlova lock(t.ogl, Z3::AllocPlova::WriteContext);
        const long index = steppedIndex(t.root->getCurrentPredefinedViewingDirection(),
                                         long(t.root->getNumPredefinedViewingDirections()), step);
        if (index < 0)
            return nullptr; // no predefined directions: nothing to step to
        // Stored in the root, so the next call steps on from here.
        t.root->setCurrentPredefinedViewingDirection(index);
        const Z3::Vec3d oldDir = t.camera->extractCamDir();
        const double oldX = t.camera->getRotXVal(), oldZ = t.camera->getRotZVal();
        Z3::Vec3d v = t.root->getPredefinedViewingDirection(size_t(index));
        if (opposite)
            v = -v;
        // The angles of the wanted direction, then the camera back as it was:
        // the turn itself is animated about the centre.
        t.camera->setCamDir(v, Z3::Vec3d(0, 0, 1));
        // The camera itself serves to convert the direction into angles; the write lock is held
        // throughout, so the trial position stays hidden from anyone reading under the render
        // lock.
        const double newX = t.camera->getRotXVal(), newZ = t.camera->getRotZVal();
        t.camera->setCamDir(oldDir, Z3::Vec3d(0, 0, 1));
        // The angles are put back explicitly because a direction alone does not fix the rotation
        // about z when the camera looks straight up or down.
        t.camera->setRotXVal(oldX);
        t.camera->setRotZVal(oldZ);
        // The differences are old minus new, in whole degrees, and are negated for the turn: from
        // 30 to 90 about z gives dz = -60 and a turn of +60.
        dx = std::floor(oldX - newX);
        dz = std::floor(oldZ - newZ);
    }
    // animated takes the write lock itself, so this stands after the block that held it.
    animated(t.ogl, -1, [&] { t.camera->rotateCenter(-dx, -dz, true); });
    refresh(t.viewer);
    return cameraResult(t.camera);
}

SmartPtr<Zy::BaseNode> Camera3dCommand_ViewSnap::execute(Zy::StateContext *state)
{
    // Half a second is set here instead of the viewer's own animation time.
    return moveCamera(state, 0.5, [](const CameraTarget &t) {
        const auto [x, z] = snappedCameraAngles(t.camera->getRotXVal(), t.camera->getRotZVal());
        t.camera->setRotXVal(x);
        t.camera->setRotZVal(z);
    });
}

Camera3dCommand_RotateNinety::Camera3dCommand_RotateNinety(const Zy::String &name, Zy::Module *module, int direction)
    : Camera3dCommand_Base(name, module), m_direction(direction)
{
}

SmartPtr<Zy::BaseNode> Camera3dCommand_RotateNinety::execute(Zy::StateContext *state)
{
    CameraTarget t;
    std::shared_ptr<Zy::EventHandler> top;
    {
        Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
        t = cameraTarget(state);
        if (!t.viewer || !t.viewer->getWindow() || !t.camera)
            return nullptr;
        // The shared pointer keeps the handler alive for the test below, after the model lock has
        // been given up.
        top = t.viewer->getTopInputMode();
    }
    // While examining, the camera turns about the centre; in other modes only its own z angle
    // changes. The signs differ between the branches: a positive m_direction passes -90 to
    // rotateCenter but adds 90 to the camera's angle.
    if (dynamic_cast<Z3::CameraExaminingHandler *>(top.get())) {
        const bool aboutCentre = appServices().getNavigationSettings().snapToZAxis;
        animated(t.ogl, -1, [&] { t.camera->rotateCenter(0.0, m_direction > 0 ? -90.0 : 90.0, aboutCentre); });
    } else {
        animated(t.ogl, -1, [&] { t.camera->setRotZVal(t.camera->getRotZVal() + (m_direction > 0 ? 90.0 : -90.0)); });
    }
    refresh(t.viewer);
    return cameraResult(t.camera);
}

// ---- navigation switches

View3dCommand_NavigationSwitch::View3dCommand_NavigationSwitch(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(39);
    m_input.addInputKind(44);
}

void View3dCommand_NavigationSwitch::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    const CameraTarget t = cameraTarget(state);
    // A navigable view of a model that is not the current one keeps the command visible but
    // disabled.
    if (isNavigableView(t.viewer))
        accessibility = isCurrentModel(state) ? Zy::Enabled : Zy::Disabled;
    else
        accessibility = Zy::Disabled;
}

void View3dCommand_ExamineSnapZ::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    View3dCommand_NavigationSwitch::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    // The base evaluation has already released its own model lock, so the target is taken afresh
    // here. The check mark is set for a navigable view even if the base disabled the command.
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    if (isNavigableView(cameraTarget(state).viewer))
        switchability = appServices().getNavigationSettings().snapToZAxis ? Zy::CheckOn : Zy::CheckOff;
}

SmartPtr<Zy::BaseNode> View3dCommand_ExamineSnapZ::execute(Zy::StateContext *state)
{
    const CameraTarget t = unlockedTarget(state);
    if (!t.ogl || !Z3::_3Models::theContext())
        return Command::execute(state);
    AppServices::NavigationSettings settings = appServices().getNavigationSettings();
    settings.snapToZAxis = !settings.snapToZAxis;
    // Written back through the returned reference, so the setting belongs to the application, not
    // to this view: other views and RotateNinety read the same value.
    appServices().getNavigationSettings() = settings;
    // Only switching the option on resets the view aligned angle; switching it off leaves the
    // angle as it is.
    if (settings.snapToZAxis)
        t.ogl->getNavigationCtrl().setViewAlignedAngle(0.0);
    t.ogl->update(true);
    return nullptr;
}

namespace {
// A toggle chosen in a mode it does not switch (a tool or another navigation
// on top) says so: the menu item stays enabled there.
void tellNothingSwitched(const QString &why)
{
    Zy::StatusText::show(Zy::String(why + QStringLiteral("; nothing was switched.")));
}
} // namespace

View3dCommand_ToggleNavigationModes::View3dCommand_ToggleNavigationModes(const Zy::String &name, Zy::Module *module,
                                                                         Zy::Command *examine, Zy::Command *fly)
    : View3dCommand_NavigationSwitch(name, module), m_examine(examine), m_fly(fly)
{
}

SmartPtr<Zy::BaseNode> View3dCommand_ToggleNavigationModes::execute(Zy::StateContext *state)
{
    // Holds the handler past the block, so that the chosen command runs without the model lock and
    // can take its locks in the required order.
    std::shared_ptr<Zy::EventHandler> top;
    {
        Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
        const CameraTarget t = cameraTarget(state);
        if (!t.ogl || !Z3::_3Models::theContext())
            return Command::execute(state);
        if (!t.viewer->getWindow())
            return nullptr;
        top = t.viewer->getTopInputMode();
    }
    // Walking derives from flying: both go back to examining.
    if (dynamic_cast<Z3::CameraExaminingHandler *>(top.get()))
        m_fly->execute(state);
    else if (dynamic_cast<Z3::CameraFlyingHandler *>(top.get()))
        m_examine->execute(state);
    else
        tellNothingSwitched(QStringLiteral("Toggle Examine/Fly: the view is not examining, flying or walking"));
    return nullptr;
}

View3dCommand_ToggleWalk::View3dCommand_ToggleWalk(const Zy::String &name, Zy::Module *module, Zy::Command *walk,
                                                   Zy::Command *fly)
    : View3dCommand_NavigationSwitch(name, module), m_walk(walk), m_fly(fly)
{
}

SmartPtr<Zy::BaseNode> View3dCommand_ToggleWalk::execute(Zy::StateContext *state)
{
    std::shared_ptr<Zy::EventHandler> top;
    Z3::OglViewer *ogl = nullptr;
    {
        Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
        const CameraTarget t = cameraTarget(state);
        if (!t.ogl || !Z3::_3Models::theContext())
            return Command::execute(state);
        if (!t.viewer->getWindow())
            return nullptr;
        top = t.viewer->getTopInputMode();
        ogl = t.ogl;
    }
    // Walking has to be tested before flying: a walking handler is also a flying one, so the other
    // order would start walking again instead of going back to flying.
    if (dynamic_cast<Z3::CameraWalkingHandler *>(top.get())) {
        m_fly->execute(state);
    } else if (dynamic_cast<Z3::CameraFlyingHandler *>(top.get())) {
        m_walk->execute(state);
        // Runs after the walk command has been executed, and only on the way from flying to
        // walking.
        ogl->getNavigationCtrl().prepareWalkMode();
    } else {
        tellNothingSwitched(QStringLiteral("Toggle Fly/Walk: the view is neither flying nor walking"));
    }
    return nullptr;
}

} // namespace Commands
