#include <zybase/MathHelpers.h>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

// std::round is exact: adding 0.5 and truncating rounds the sum itself, so
// 0.49999999999999994 became 1 and odd integers above 2^52 moved up by one.
double roundHalfAway(double x) noexcept
{
    return std::round(x);
}

float roundHalfAwayFromZero(float x) noexcept
{
    return std::round(x);
}

} // namespace Zyv4m8p0i23502t0
