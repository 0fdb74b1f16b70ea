#pragma once
// Turns inclinometer captures into tilts and calibrates the sensor from two
// captures and the true tilt between them (docs/inclinometer.md).
#include <zylib/algo/InclinometerField.h>

#include <array>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class InclinationDataEvaluator {
public:
    enum Kind { Leveled = 1, Tilted = 2 };
    // A capture needs this many readings spread over at least half a turn.
    static constexpr size_t MinReadings = 8;
    static constexpr double MaxLeveledTilt = 0.3;  // degrees
    static constexpr double MinTiltedTilt = 14.0;  // degrees

    explicit InclinationDataEvaluator(std::vector<InclinoReading> buffer) : m_buffer(std::move(buffer)) {}

    // The capture's tilt with the calibration the parameters carry: the
    // circle of the readings gives the zero offset (its centre), the tilt
    // (radius / gain) and its direction (Phi0 + base angle). Error code 9
    // when the readings are too few, not finite or not spread over half a
    // turn. Null without readings.
    std::optional<InclinometerField> evaluate(int kind, const ScannerParamText &parameters) const;

    // Calibrates base angle and gain: `fit` is the rotation between the
    // two positions found by the scans (unit axis in the leveled scan's
    // frame, angle in radians; the tilted scan's axis turned about it by the
    // angle is the leveled one's), `leveled` and `tilted` the evaluations of
    // the captures. The result carries the new base angle, gain, zero offset,
    // the tilted capture's readings and its error code (8 to 11, 0 usable).
    InclinometerField calibrateAngle(const std::array<double, 4> &fit, const InclinometerField &leveled,
                                     const InclinometerField &tilted) const;

private:
    std::vector<InclinoReading> m_buffer;
};

} // namespace Zyv4m8p0i23502t0
