#pragma once
// The 3-D views' input handlers: the framework's handlers acting on an
// OglViewer, kept on the framework's handler stack.
#include "Zy3dExport.h"

#include <zylib/ui/EventHandler.h>

namespace Zy3dv4m8p0i23502t0 {

class OglViewer;

using InputEvent = Zyv4m8p0i23502t0::InputEvent;
using EventHandlerStack = Zyv4m8p0i23502t0::EventHandlerStack;

class ZY3D_EXPORT EventHandler : public Zyv4m8p0i23502t0::EventHandler {
public:
    using Zyv4m8p0i23502t0::EventHandler::EventHandler;

    // Events on anything but an OglViewer are not consumed.
    bool handleEvent(Zyv4m8p0i23502t0::EventTarget &target, const InputEvent &e) final;
    void drawOn(QPainter &p, Zyv4m8p0i23502t0::EventTarget &target) final;

    virtual bool handleEvent(OglViewer &viewer, const InputEvent &e) = 0;
    // Feedback drawn over the frame on the user-interface thread.
    virtual void draw(QPainter &, OglViewer &) {}
    // Only OglViewers are supported; a handler may refuse some of them.
    bool isViewerSupported(const Zyv4m8p0i23502t0::EventTarget &target) const final;
    virtual bool isViewerSupported(const OglViewer &) const { return true; }
};

} // namespace Zy3dv4m8p0i23502t0
