#include <zybase/MathHelpers.h>

#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {
// 2^63 as double: every double below it in magnitude converts to int64.
constexpr double kInt64Limit = 9223372036854775808.0;
constexpr double kInt32Limit = 2147483648.0;
} // namespace

double roundHalfAway(double x) noexcept
{
    if (x >= 0) {
        const double s = x + 0.5;
        if (!(s < kInt64Limit))
            return s;
        return double(int64_t(s));
    }
    const double s = 0.5 - x;
    if (!(s < kInt64Limit))
        return s == s ? -s : s;
    return -double(int64_t(s));
}

float roundHalfAwayFromZero(float x) noexcept
{
    if (x >= 0) {
        const float s = x + 0.5f;
        if (!(s < float(kInt32Limit)))
            return s;
        return float(int32_t(s));
    }
    const double s = 0.5 - double(x);
    if (!(s < kInt64Limit))
        return float(s == s ? -s : s);
    return float(-double(int64_t(s)));
}

} // namespace Zyv4m8p0i23502t0
