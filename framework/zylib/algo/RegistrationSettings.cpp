/*
 * Each accessor returns a reference to its function-local static, built on first call.
 */
#include "RegistrationSettings.h"

namespace Zyv4m8p0i23502t0 {

PlaceScanSettings &PlaceScanSettings::the()
{
    static PlaceScanSettings s;
    return s;
}

ColorizeSettings &ColorizeSettings::the()
{
    static ColorizeSettings s;
    return s;
}

} // namespace Zyv4m8p0i23502t0
