#pragma once
// The inclinometer's sensor model and its calibration circle.
//
// Model (docs/inclinometer.md): the sensor turns with the scanner's upper
// part. At horizontal angle h its axes are the scanner's turned by h + base
// angle. It reports the tilt vector of up in its axes, t (cos p, sin p) with
// t the tilt and p its direction, times its gain, plus its zero offset. Over a
// full turn of a scanner standing still the readings run on a circle: the
// centre is the zero offset, the radius gain x tilt; the reading's direction
// plus h is the same everywhere (Phi0).
#include <zylib/algo/InclinometerField.h>

#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct InclinoDataPackage {
    // Readings (x, y: sensor tilt vector in rad; z: horizontal angle in rad).
    std::vector<InclinoReading> measurements;
    double baseAngle = 0; // rad
    double gain = 1;

    // Results of the calibration (calcCalibrationData).
    double centreX = 0, centreY = 0;
    double radius = 0;        // rad
    double deviation = 0;     // rms distance of the readings from the circle (rad)
    double phi0 = 0;          // rad, in (-pi, pi]
    double phi0Deviation = 0; // rms of the readings' direction against phi0 (rad)
    // The latest orientation (updateOrientation).
    Vec3d<double> normal {0, 0, 1};
    double horizontalAngle = 0;

    void setMeasurements(std::vector<InclinoReading> m) { measurements = std::move(m); }
};

// A reading turned into a normal, with the calibration it was made with.
struct InclinoDataInPtr {
    Vec3d<double> normal {0, 0, 1};
    double horizontalAngle = 0;
    double radius = 0, phi0 = 0;
};

class InclinometerInterf {
public:
    enum Result { Ok = 0, TooFewPoints = 1, NotFinite = 2, Degenerate = 3 };

    InclinoDataPackage &package() { return m_package; }
    const InclinoDataPackage &package() const { return m_package; }

    // Fits the circle to the package's readings: least squares of the
    // algebraic distance, then the rms of the geometric one. Readings that
    // all sit at one place (a leveled scanner) give radius 0 around them.
    // Ok, or an error (the results are then unchanged).
    int calcCalibrationData();

    // Up in the axes of the sensor's zero direction turned by h only (the
    // gauge adds the base angle): the reading corrected by the fitted centre
    // and the gain.
    Vec3d<double> calcInclinometerNormal(double x, double y, double horizontalAngle) const;
    void updateOrientation(const InclinoDataInPtr &in);

    // Sensor reading for up `g` (scanner frame, unit) at horizontal angle h
    // with the given calibration: the forward model.
    static InclinoReading reading(const Vec3d<double> &g, double h, double baseAngle, double gain, double zeroX,
                                  double zeroY);
    // Up in the scanner frame from a reading corrected by zero and gain.
    static Vec3d<double> upFromReading(const InclinoReading &r, double baseAngle, double gain, double zeroX,
                                       double zeroY);

    // The gauge's two tilts in degrees for normal n and base angle (rad):
    // n turned about z by base angle + 10 deg gives w; the Y tilt is the
    // angle of (0, w.y, w.z) from z, negative when w.y > 0; the X tilt that
    // of (w.x, 0, w.z), negative when w.x > 0.
    static std::pair<double, double> gaugeTilts(Vec3d<double> n, double baseAngle);

private:
    InclinoDataPackage m_package;
};

} // namespace Zyv4m8p0i23502t0
