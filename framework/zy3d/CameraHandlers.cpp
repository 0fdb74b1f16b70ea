/*
 * Turns mouse, wheel and key events into camera moves. NavigationHandler tracks the press, move
 * and release of a drag and passes each pixel step to the virtual drag(), where the modes differ;
 * wheel() and key() can be replaced in the same way. Camera changes are made while an AllocPlova
 * write context is held. moveAhead() takes none itself and relies on its caller's.
 */
#include "CameraHandlers.h"
#include "OglViewer.h"

#include <algorithm>
#include <cmath>

namespace Zy3dv4m8p0i23502t0 {

bool setRotationCenterAt(OglViewer &viewer, QPoint pixel)
{
    // A miss returns before the write context is taken and leaves the camera untouched.
    PickResult r = viewer.pick(pixel.x(), pixel.y(), 4);
    if (!r.hit())
        return false;
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    auto cam = viewer.getCamera();
    cam->setRotCenter(r.world);
    // Measures depth along the view direction, not the straight distance to the point, so pan()
    // scales to the plane the point lies in. The floor matters because setDocDistance ignores
    // values that are not positive.
    cam->setDocDistance(std::max(1e-6, (r.world - cam->getCamPos()).dot(cam->extractCamDir())));
    return true;
}

bool NavigationHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    switch (e.type) {
    case InputEvent::Press:
        m_last = e.pos;
        m_dragging = true;
        m_moved = false;
        return true;
    case InputEvent::Move:
        if (!m_dragging || e.buttons == Qt::NoButton)
            return false;
        // Stays set until the next press, so a drag that returns to its starting pixel still
        // counts as a drag on release.
        if (e.pos != m_last)
            m_moved = true;
        drag(viewer, e.buttons, e.modifiers, e.pos - m_last);
        m_last = e.pos;
        return true;
    case InputEvent::Release: {
        // A right click that did not drag is left to the view (its menu).
        const bool took = !(e.button == Qt::RightButton && !m_moved);
        m_dragging = false;
        return took;
    }
    case InputEvent::Wheel:
        wheel(viewer, e);
        return true;
    case InputEvent::KeyPress:
        return key(viewer, e);
    default:
        return false;
    }
}

void NavigationHandler::pan(OglViewer &viewer, QPoint delta)
{
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    auto cam = viewer.getCamera();
    const int h = std::max(1, viewer.getViewSizeY());
    // World units per pixel at the document distance: width over aspect is the view's height
    // there. A view 10 units high on 500 pixels gives 0.02, so points at that depth keep up with
    // the pointer.
    const double unit = cam->getWidth(cam->getDocDistance()) / cam->getAspect() / h;
    const Vec3d move = cam->extractCamRightDir() * (-delta.x() * unit) + cam->extractCamUpDir() * (delta.y() * unit);
    cam->setCamPos(cam->getCamPos() + move);
    // The centre travels along, so later orbits keep the same offset from the camera.
    cam->setRotCenter(cam->getRotCenter() + move);
}

void NavigationHandler::wheel(OglViewer &viewer, const InputEvent &e)
{
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    auto cam = viewer.getCamera();
    // As a power, opposite notches cancel out: 120 gives 0.85, 240 gives 0.7225 and -120 about
    // 1.18.
    const double f = std::pow(kZoomPerNotch, e.wheelDelta / 120.0);
    // Moving an orthographic camera does not change the size of what it shows, so its height is
    // scaled instead.
    if (auto o = dynamic_cast<OrthoCamera *>(cam.get())) {
        o->setHeight(o->getHeight() * f);
        return;
    }
    const Vec3d c = cam->getRotCenter();
    const Vec3d pos = c + (cam->getCamPos() - c) * f;
    cam->setCamPos(pos);
    cam->setDocDistance(std::max(1e-6, cam->getDocDistance() * f));
}

bool CameraExaminingHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type == InputEvent::DoubleClick && e.button == Qt::LeftButton)
        return setRotationCenterAt(viewer, e.pos);
    return NavigationHandler::handleEvent(viewer, e);
}

void CameraExaminingHandler::drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint d)
{
    if (buttons & (Qt::RightButton | Qt::MiddleButton) || mods & Qt::ShiftModifier) {
        pan(viewer, d);
        return;
    }
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    // Either switch, the handler's own or the viewer's, is enough to suppress the tilt.
    const bool snap = m_snapZ || viewer.getNavigationCtrl().snapZ();
    viewer.getCamera()->rotateCenter(snap ? 0.0 : -d.y() * kDegreesPerPixel, -d.x() * kDegreesPerPixel, true);
}

void CameraFlyingHandler::drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint d)
{
    if (buttons & (Qt::RightButton | Qt::MiddleButton)) {
        pan(viewer, d);
        return;
    }
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    auto cam = viewer.getCamera();
    // Turning in place: the camera's own position is the centre.
    const Vec3d keep = cam->getRotCenter();
    // With the centre on the camera the offset is zero, so rotateCenter turns the view without
    // moving it. The real centre must be put back afterwards, or later orbits would turn about
    // this spot. Half the usual rate applies: 100 pixels turn 20 degrees.
    cam->setRotCenter(cam->getCamPos());
    cam->rotateCenter(d.y() * kDegreesPerPixel * 0.5, -d.x() * kDegreesPerPixel * 0.5, true);
    cam->setRotCenter(keep);
}

void CameraFlyingHandler::wheel(OglViewer &viewer, const InputEvent &e)
{
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    // One notch advances a tenth of the document distance. Moving ahead does not alter that
    // distance, so the steps stay equal.
    moveAhead(viewer, viewer.getCamera()->getDocDistance() * 0.1 * e.wheelDelta / 120.0);
}

bool CameraFlyingHandler::key(OglViewer &viewer, const InputEvent &e)
{
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    const double step = viewer.getCamera()->getDocDistance() * 0.05;
    // moveAhead is virtual, so walking reuses these keys and the wheel with its own level motion.
    if (e.key == Qt::Key_Up || e.key == Qt::Key_W)
        moveAhead(viewer, step);
    else if (e.key == Qt::Key_Down || e.key == Qt::Key_S)
        moveAhead(viewer, -step);
    else
        return false;
    return true;
}

void CameraFlyingHandler::moveAhead(OglViewer &viewer, double step)
{
    auto cam = viewer.getCamera();
    cam->setCamPos(cam->getCamPos() + cam->extractCamDir() * step);
}

void CameraWalkingHandler::moveAhead(OglViewer &viewer, double step)
{
    auto cam = viewer.getCamera();
    Vec3d dir = cam->extractCamDir();
    // Dropping z keeps the height, and normalizing below keeps the step's full length however
    // steeply the view is tilted.
    dir.z() = 0;
    if (dir.norm() < 1e-9)
        dir = cam->extractCamUpDir(); // looking straight down: walk "up the screen"
    dir.z() = 0;
    if (dir.norm() < 1e-9)
        return;
    cam->setCamPos(cam->getCamPos() + dir.normalized() * step);
}

void CameraZrollingHandler::drag(OglViewer &viewer, Qt::MouseButtons, Qt::KeyboardModifiers, QPoint d)
{
    AllocPlova lock(&viewer, AllocPlova::WriteContext);
    // Only sideways motion counts, with whichever button is held; the tilt stays.
    viewer.getCamera()->rotateCenter(0, -d.x() * kDegreesPerPixel, true);
}

void CameraTranslatingHandler::drag(OglViewer &viewer, Qt::MouseButtons, Qt::KeyboardModifiers, QPoint d)
{
    pan(viewer, d);
}

bool SetRotationPointHandler::handleEvent(OglViewer &viewer, const InputEvent &e)
{
    if (e.type != InputEvent::Press || e.button != Qt::LeftButton)
        return false;
    // The click is consumed even when nothing was hit; done() then stays false.
    m_done = setRotationCenterAt(viewer, e.pos);
    return true;
}

} // namespace Zy3dv4m8p0i23502t0

namespace Zy3dv4m8p0i23502t0 {

void NavigationCtrl::setViewAlignedAngle(double degrees)
{
    if (!m_viewer)
        return;
    AllocPlova lock(m_viewer, AllocPlova::WriteContext);
    auto cam = m_viewer->getCamera();
    // rotX -90 is level; looking up is towards -180.
    cam->rotateCenter((-90.0 - std::clamp(degrees, -90.0, 90.0)) - cam->getRotXVal(), 0, true);
}

void NavigationCtrl::prepareWalkMode()
{
    if (!m_viewer)
        return;
    AllocPlova lock(m_viewer, AllocPlova::WriteContext);
    auto cam = m_viewer->getCamera();
    // Sets the angle alone, which leaves the camera's position unchanged; rotateCenter would swing
    // it about the centre.
    cam->setRotXVal(-90.0);
}

} // namespace Zy3dv4m8p0i23502t0
