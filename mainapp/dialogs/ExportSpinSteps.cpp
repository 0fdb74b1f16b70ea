/*
 * Works out the value an up-down control shows after one step, without keeping state. Each
 * function applies the delta first and the limits afterwards, so a start value outside the limits
 * is also pulled in. The two namespaces apply delta with opposite signs.
 */
#include "ExportSpinSteps.h"

#include <zybase/MathHelpers.h>

#include <cmath>

namespace ExportSpinSteps {

namespace {

double clean(double v)
{
    const double r = Zy::roundHalfAway(v * 1e6) / 1e6;
    // Negative zero compares equal to 0.0 and leaves as plain 0.0; NaN fails the test and passes
    // on to the caller.
    return r == 0.0 ? 0.0 : r;
}

} // namespace

int countStep(int value, int delta)
{
    // Widened first: 2147483647 with delta -1 gives 2147483648, which is then clamped instead of
    // overflowing int.
    const long long v = (long long)value - delta;
    return v <= 0 ? 1 : v > 0x7fffffff ? 0x7fffffff : int(v);
}

double distanceStep(double value, int delta, bool millimetres)
{
    const double v = clean(value - delta * (millimetres ? 1.0 : 0.1));
    return (std::isnan(v) || v < 0) ? 0.0 : v;
}

int hitsStep(int value, int delta, int floor)
{
    const long long v = (long long)value - delta;
    return v < floor ? floor : v > 0x7fffffff ? 0x7fffffff : int(v);
}

double sliceStep(double value, int delta, double step, bool floorAtZero)
{
    const double v = clean(value - delta * step);
    if (floorAtZero && (std::isnan(v) || v < 0))
        return 0.0;
    return v;
}

double podStep(double metres, int delta, float factor, double step, double low, double high)
{
    // For compression, 0.00125 m gives 12.5, rounded to 13; delta -1 makes it 14, so the result is
    // 0.0014.
    float steps = Zy::roundHalfAwayFromZero(float(metres * factor));
    steps -= float(delta);
    const double v = double(steps) * step;
    if (std::isnan(v) || v < low)
        return low;
    return v > high ? high : v;
}

double podCompressionStep(double metres, int delta)
{
    return podStep(metres, delta, 10000.0f, 0.0001, 0.0001, 0.01);
}

double podFilterStep(double metres, int delta)
{
    return podStep(metres, delta, 999.99994f, 0.001, 0.001, 0.1);
}

} // namespace ExportSpinSteps

namespace OptionSteps {

double step(double value, int delta, double step)
{
    const double v = ExportSpinSteps::clean(value + delta * step);
    return (std::isnan(v) || v <= 0) ? 0.0 : v;
}

bool needsZero(const Zy::String &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return !ok || std::isnan(v) || v < 0;
}

} // namespace OptionSteps
