#pragma once
// The inclinometer's calibration and one evaluated capture as the scanner's
// parameter set carries them: values of the main record (field 0) of the
// parameter text. A result of an evaluation or of the calibration is an
// InclinometerField too; its error code says whether it may be used.
#include <zybase/MathHelpers.h>
#include <zylib/channel/ChannelRecords.h>

#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// One inclinometer reading: the sensor's tilt vector (x, y, radians) at
// the scanner's horizontal angle z (radians).
using InclinoReading = Vec3d<double>;

struct InclinometerField {
    // Tokens in the main record. 49 and 50 of that record are the capture's
    // sampling values (not ours), so ours stay below.
    enum Token : int { BaseAngle = 1, Measurements = 2, Normal = 44, Tilt = 45, ErrorCode = 46, Gain = 47,
                       ZeroOffset = 48 };
    // Error codes: 0 usable; 1 no result computed; 8 the two captures were
    // evaluated with different calibrations or kinds; 9 measurement data
    // invalid; 10 the leveled capture tilts more than 0.3 deg; 11 the tilted
    // capture tilts less than 14 deg.
    enum Error : int { Ok = 0, NoResult = 1, Inconsistent = 8, InvalidData = 9, LeveledTooSteep = 10,
                       TiltedTooFlat = 11 };

    double baseAngle = 0;                    // sensor axes against the scanner's horizontal zero (rad)
    std::vector<InclinoReading> measurements; // the readings behind the values
    Vec3d<double> normal {0, 0, 1};           // up in the scanner's frame (unit)
    double tilt = 0;                          // angle between up and the scanner's axis (rad)
    int errorCode = Ok;
    double gain = 1;                          // sensor reading per radian of tilt
    double zeroX = 0, zeroY = 0;              // sensor reading of a leveled scanner (rad)

    // The field the parameter text holds; values it lacks keep the defaults.
    static InclinometerField from(const ScannerParamText &p);
    // True when the text holds any of the field's values.
    static bool presentIn(const ScannerParamText &p);
    // Writes every value into the main record (the copy of a field into
    // the parameters' general record).
    void writeTo(ScannerParamText &p) const;
};

} // namespace Zyv4m8p0i23502t0
