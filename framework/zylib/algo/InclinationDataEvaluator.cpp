/*
 * Fits a circle through a capture's readings to get tilt and direction, then solves for the
 * sensor's gain and base angle from two such results and a known rotation between them. evaluate
 * reads the calibration in force from the parameter text, leaves the fit to InclinometerInterf and
 * scales the radius to a tilt; calibrateAngle multiplies that scaling out again before it solves.
 * Both report trouble through the result's error code, so a caller must look at that before using
 * the numbers.
 */
#include "InclinationDataEvaluator.h"

#include "InclinometerInterf.h"
#include "AxisRotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zyv4m8p0i23502t0 {

namespace {

using V3 = Vec3d<double>;
constexpr double Rad = std::numbers::pi / 180.0;

V3 upOf(double tilt, double azimuth)
{
    return {std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)};
}

// The readings' horizontal angles cover at least half a turn.
bool spreadOverHalfTurn(std::vector<double> h)
{
    // Folding into one turn lets the sort put the angles in their order around the circle.
    for (double &a : h)
        a = std::remainder(a, 2 * std::numbers::pi);
    std::sort(h.begin(), h.end());
    // The gap across the seam, from the largest angle round to the smallest. Angles of 0, 90 and
    // 180 degrees leave 180 here and pass; 0, 90 and 170 leave 190 and fail. The list must not be
    // empty.
    double gap = h.front() + 2 * std::numbers::pi - h.back();
    for (size_t i = 1; i < h.size(); ++i)
        gap = std::max(gap, h[i] - h[i - 1]);
    return gap <= std::numbers::pi + 1e-9;
}

} // namespace

std::optional<InclinometerField> InclinationDataEvaluator::evaluate(int kind, const ScannerParamText &parameters) const
{
    (void)kind; // both positions are evaluated alike; the kind names the use
    if (m_buffer.empty())
        return std::nullopt;
    const InclinometerField current = InclinometerField::from(parameters);
    InclinometerField out;
    out.baseAngle = current.baseAngle;
    out.gain = current.gain;
    out.measurements = m_buffer;
    std::vector<double> h;
    for (const InclinoReading &r : m_buffer)
        h.push_back(r.z);
    InclinometerInterf circle;
    circle.package().setMeasurements(m_buffer);
    // The order of the tests matters: the fit rejects readings that are not finite before their
    // angles reach the sort, which needs comparable values.
    if (m_buffer.size() < MinReadings || circle.calcCalibrationData() != InclinometerInterf::Ok ||
        !spreadOverHalfTurn(h)) {
        out.errorCode = InclinometerField::InvalidData;
        return out;
    }
    const InclinoDataPackage &p = circle.package();
    out.zeroX = p.centreX;
    out.zeroY = p.centreY;
    // A radius of 0.26 with a gain of 1.04 is a tilt of 0.25 rad.
    out.tilt = p.radius / out.gain;
    out.normal = upOf(out.tilt, p.phi0 + out.baseAngle);
    return out;
}

InclinometerField InclinationDataEvaluator::calibrateAngle(const std::array<double, 4> &fit,
                                                           const InclinometerField &leveled,
                                                           const InclinometerField &tilted) const
{
    InclinometerField out;
    out.baseAngle = tilted.baseAngle;
    out.gain = tilted.gain;
    out.measurements = tilted.measurements;
    if (leveled.errorCode != 0 || tilted.errorCode != 0) {
        out.errorCode = InclinometerField::InvalidData;
        return out;
    }
    if (std::abs(leveled.gain - tilted.gain) > 1e-12 || std::abs(leveled.baseAngle - tilted.baseAngle) > 1e-12) {
        out.errorCode = InclinometerField::Inconsistent;
        return out;
    }
    V3 axis {fit[0], fit[1], fit[2]};
    const double angle = fit[3];
    // A zero axis has no direction to turn about and is refused along with values that are not
    // finite.
    if (!std::isfinite(angle) || !std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(axis.z) ||
        !axis.normalize()) {
        out.errorCode = InclinometerField::InvalidData;
        return out;
    }
    if (leveled.tilt > MaxLeveledTilt * Rad) {
        out.errorCode = InclinometerField::LeveledTooSteep;
        return out;
    }
    if (tilted.tilt < MinTiltedTilt * Rad) {
        out.errorCode = InclinometerField::TiltedTooFlat;
        return out;
    }
    // What the sensor saw, free of the calibration it was evaluated with.
    const double rawLeveled = leveled.tilt * leveled.gain, rawTilted = tilted.tilt * tilted.gain;
    // Subtracting the base angle that evaluate added gives back the fitted phi0, up to a full
    // turn. At zero tilt the phase is arbitrary but harmless, since upOf then gives straight up
    // whatever the azimuth.
    const double phaseLeveled = std::atan2(leveled.normal.y, leveled.normal.x) - leveled.baseAngle;
    const double phaseTilted = std::atan2(tilted.normal.y, tilted.normal.x) - tilted.baseAngle;
    double gain = tilted.gain, base = tilted.baseAngle;
    V3 up2 {0, 0, 1};
    double trueTilt = 0;
    // Up at the leveled position depends (a little) on the calibration
    // sought: a few rounds settle it.
    for (int round = 0; round < 6; ++round) {
        const V3 up1 = upOf(rawLeveled / gain, phaseLeveled + base);
        up2 = rotateAbout(up1, axis, angle);
        trueTilt = std::acos(std::clamp(up2.z, -1.0, 1.0));
        // Written as a negation so that NaN stops the loop too; a zero tilt would divide by zero
        // below.
        if (!(trueTilt > 0))
            break;
        // The raw radius is fixed, so the gain follows from the tilt it must stand for: 0.26 over
        // a true tilt of 0.25 gives 1.04. The base angle is likewise whatever turns the raw phase
        // onto the direction of up2.
        gain = rawTilted / trueTilt;
        base = std::atan2(up2.y, up2.x) - phaseTilted;
    }
    if (!(trueTilt > 0) || !std::isfinite(gain) || gain <= 0) {
        out.errorCode = InclinometerField::InvalidData;
        return out;
    }
    out.baseAngle = std::remainder(base, 2 * std::numbers::pi);
    out.gain = gain;
    out.zeroX = (leveled.zeroX + tilted.zeroX) / 2;
    out.zeroY = (leveled.zeroY + tilted.zeroY) / 2;
    out.normal = up2;
    // Tilt and gain stem from the same round, so their product is still the raw radius of the
    // tilted capture.
    out.tilt = trueTilt;
    out.errorCode = InclinometerField::Ok;
    return out;
}

} // namespace Zyv4m8p0i23502t0
