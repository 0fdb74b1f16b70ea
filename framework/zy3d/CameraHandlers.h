#pragma once
// Camera navigation: examine (orbit about the rotation centre), fly, walk,
// roll about Z, translate, and setting the rotation centre by a click. Each
// carries its input-mode number (BaseWindowDef::InputMode) unless given one.
#include "EventHandler.h"
#include "Math3d.h"

namespace Zy3dv4m8p0i23502t0 {

class ZY3D_EXPORT NavigationHandler : public EventHandler {
public:
    using EventHandler::EventHandler;
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    // Ends a drag in progress: the next move does not turn the camera.
    void resetInput() override { m_dragging = false; }

    // Degrees per pixel of drag, and the zoom factor per wheel notch.
    static constexpr double kDegreesPerPixel = 0.4;
    static constexpr double kZoomPerNotch = 0.85;

protected:
    virtual void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) = 0;
    virtual void wheel(OglViewer &viewer, const InputEvent &e);
    virtual bool key(OglViewer &, const InputEvent &) { return false; }
    void pan(OglViewer &viewer, QPoint delta);
    QPoint m_last;
    bool m_dragging = false;
    bool m_moved = false; // the press was followed by a move
};

class ZY3D_EXPORT CameraExaminingHandler : public NavigationHandler {
public:
    explicit CameraExaminingHandler(int id = 22) : NavigationHandler(id) {}
    // Snapping: orbiting keeps the turn about Z only (no tilt) while on.
    void setSnapZ(bool on) { m_snapZ = on; }
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;

protected:
    void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) override;
    bool m_snapZ = false;
};

class ZY3D_EXPORT CameraFlyingHandler : public NavigationHandler {
public:
    explicit CameraFlyingHandler(int id = 23) : NavigationHandler(id) {}

protected:
    void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) override;
    void wheel(OglViewer &viewer, const InputEvent &e) override;
    bool key(OglViewer &viewer, const InputEvent &e) override;
    virtual void moveAhead(OglViewer &viewer, double step);
};

// Flies at a fixed height.
class ZY3D_EXPORT CameraWalkingHandler : public CameraFlyingHandler {
public:
    explicit CameraWalkingHandler(int id = 24) : CameraFlyingHandler(id) {}

protected:
    void moveAhead(OglViewer &viewer, double step) override;
};

class ZY3D_EXPORT CameraZrollingHandler : public NavigationHandler {
public:
    explicit CameraZrollingHandler(int id = 25) : NavigationHandler(id) {}

protected:
    void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) override;
};

class ZY3D_EXPORT CameraTranslatingHandler : public NavigationHandler {
public:
    explicit CameraTranslatingHandler(int id = 26) : NavigationHandler(id) {}

protected:
    void drag(OglViewer &viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint delta) override;
};

// One click on a point makes it the rotation centre.
class ZY3D_EXPORT SetRotationPointHandler : public EventHandler {
public:
    explicit SetRotationPointHandler(int id = 12) : EventHandler(id) { setTemporary(true); }
    bool handleEvent(OglViewer &viewer, const InputEvent &e) override;
    bool done() const { return m_done; }

private:
    bool m_done = false;
};

// Navigation state of one viewer.
class ZY3D_EXPORT NavigationCtrl {
public:
    void setViewer(OglViewer *v) { m_viewer = v; }
    // Examining with snapping keeps the tilt: orbiting turns about Z only.
    bool snapZ() const { return m_snapZ; }
    void setSnapZ(bool on) { m_snapZ = on; }
    // Tilts the view about the rotation centre to `degrees` above the
    // horizon (0: a level view).
    void setViewAlignedAngle(double degrees);
    // Walking starts from a level view where the camera is.
    void prepareWalkMode();

private:
    OglViewer *m_viewer = nullptr;
    bool m_snapZ = false;
};

// Sets the rotation centre to the picked point; false when nothing is there.
ZY3D_EXPORT bool setRotationCenterAt(OglViewer &viewer, QPoint pixel);

} // namespace Zy3dv4m8p0i23502t0
