/*
 * Adapts the framework's generic event targets to the 3-D handlers: each entry point casts its
 * target to an OglViewer and forwards to the typed overload, so other targets yield false or draw
 * nothing.
 */
#include "EventHandler.h"

#include "OglViewer.h"

namespace Zy3dv4m8p0i23502t0 {

bool EventHandler::handleEvent(Zyv4m8p0i23502t0::EventTarget &target, const InputEvent &e)
{
    auto *viewer = dynamic_cast<OglViewer *>(&target);
    return viewer && handleEvent(*viewer, e);
}

bool EventHandler::isViewerSupported(const Zyv4m8p0i23502t0::EventTarget &target) const
{
    auto *viewer = dynamic_cast<const OglViewer *>(&target);
    return viewer && isViewerSupported(*viewer);
}

void EventHandler::drawOn(QPainter &p, Zyv4m8p0i23502t0::EventTarget &target)
{
    if (auto *viewer = dynamic_cast<OglViewer *>(&target))
        draw(p, *viewer);
}

} // namespace Zy3dv4m8p0i23502t0
