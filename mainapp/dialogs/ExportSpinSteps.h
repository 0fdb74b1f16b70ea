#pragma once
// The steps of the up-down controls of the export pages, as pure functions of
// the value shown and the proposed change `delta` (-1 for the up arrow, +1
// for down): the new value is value - delta x step, then clamped.

#include <zybase/String.h>

namespace ExportSpinSteps {

// Rows and columns: whole steps, never below 1.
int countStep(int value, int delta);
// Distances and raster sizes in the display unit: steps of 0.1, or 1 when the
// display unit is millimetres; never below 0 (a result that is not a number
// is 0 too). Rounded to 6 decimals so repeated steps show clean numbers.
double distanceStep(double value, int delta, bool millimetres);
// Hit counts: whole steps, never below `floor` (0 for the minimum, -1 for the
// maximum, where -1 means no limit).
int hitsStep(int value, int delta, int floor);
// Slice values in the display unit: top and bottom by 0.1 without bounds,
// radius by 0.1 and thickness by 0.01, both never below 0.
double sliceStep(double value, int delta, double step, bool floorAtZero);
// POD accuracies in metres: the value counted in steps (value x factor
// rounded half away from zero, in single precision), moved by -delta steps,
// then clamped to [low, high]; a value that is not a number gives `low`.
// Compression: factor 10000, step 0.0001, [0.0001, 0.01]; filter: factor
// 999.99994, step 0.001, [0.001, 0.1].
double podStep(double metres, int delta, float factor, double step, double low, double high);
double podCompressionStep(double metres, int delta);
double podFilterStep(double metres, int delta);

} // namespace ExportSpinSteps

// The options pages' distances and speeds (display unit). Their up-downs run
// from a low to a high position, so `delta` is +1 for the up arrow and the
// value moves by plus delta x step; a result not above 0, or not a number,
// gives 0. Rounded to 6 decimals like the export pages' values.
namespace OptionSteps {
double step(double value, int delta, double step);
// Field correction on leaving a number field: a text that is negative or
// not a number is replaced by "0"; other texts stay as typed (null: keep).
bool needsZero(const Zy::String &text);
} // namespace OptionSteps
