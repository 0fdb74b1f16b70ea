// The program's resource module: its resources live under ":/ferrimo".
#include "FerrimoModule.h"

#include <QtGlobal>

ZY_DEFINE_RESOURCE_MODULE("Ferrimo", ":/ferrimo")

// Resources of a static library are registered by hand.
static void registerResources()
{
    Q_INIT_RESOURCE(ferrimo);
}

namespace Zyv4m8p0i23502t0 {

Module *ferrimoModule()
{
    static const bool registered = (registerResources(), true);
    (void)registered;
    return getResourceModule();
}

} // namespace Zyv4m8p0i23502t0
