#include "QuickviewSelectionHandlers.h"

#include <zylib/ui/BaseViewer.h>

namespace Zy3dv4m8p0i23502t0 {

bool Quickview3dSelectionLineHandler::staticIsViewerSupported(const Zyv4m8p0i23502t0::BaseViewer *viewer)
{
    return viewer && viewer->getViewerType() == Zyv4m8p0i23502t0::BaseWindowDef::Type3d &&
           viewer->getViewerRole() == Zyv4m8p0i23502t0::BaseWindowDef::RoleQuickView;
}

bool Quickview3dSelectionLineHandler::handleEvent(OglViewer &, const InputEvent &)
{
    // The drawing of the shapes over the rendered scan is not made yet: the
    // events go on to the view's navigation.
    return false;
}

} // namespace Zy3dv4m8p0i23502t0
