#pragma once
// Fit of one scan to another by checkerboard targets (docs/inclinometer.md).
// Targets are found in each scan's intensity grid (the centre of a 2 x 2
// checkerboard: diagonal quadrants alike, neighbouring ones unlike), placed
// in 3-D from the measured points around them, matched between the scans by
// their mutual distances (which a rigid motion keeps) and fitted by the
// rotation and translation of least squares.
#include <zybase/MathHelpers.h>

#include <vector>

#include <zybase/Visitor.h>

namespace Zyv4m8p0i23502t0 {

class Object;
class PointSet;

struct CheckerTarget {
    Vec3d<double> position; // metres, the scan's frame
    double col = 0, row = 0; // grid position (fractional)
    double response = 0;     // contrast of the checkerboard
};

class ScanFit {
public:
    // Result flags: 1 too few matched targets, 2 the matched targets do not
    // determine a rotation (all on a line), 4 a fit was computed and its
    // residuals stay below 5 cm, 8 every matched target lies within 1 cm.
    // The fit counts as valid with 4 or 8.
    enum Flag : int { TooFew = 1, Degenerate = 2, Computed = 4, Tight = 8 };
    static constexpr int MinMatches = 3;

    // Finds the targets of the scan: grid cells whose 2 x 2 quadrant
    // contrast over `window` cells exceeds a third of the strongest one,
    // one per neighbourhood, refined to the crossing of the board's two edges
    // (fitted to the threshold crossings within 14 cells; a board should
    // span more than that each way).
    static std::vector<CheckerTarget> findTargets(const PointSet &scan, int window = 3);

    // The fit of `moving` onto `reference` (attribute 25 reset, then recomputed).
    static ScanFit createFitTo(const PointSet &reference, const PointSet &moving);
    // The same for target positions already found.
    static ScanFit fitTargets(const std::vector<Vec3d<double>> &reference, const std::vector<Vec3d<double>> &moving);

    int targetCount = 0;          // matched targets (attribute 7)
    int flags = TooFew;           // attribute 11
    double pointDistance = 0;     // rms residual of the matched targets, metres (attribute 10)
    double angularMismatch = 0;   // rms angle between matched target directions, radians (attribute 17)
    // moving -> reference: p_ref = R p_mov + t, as a matrix of row vectors
    // (rows 0..2 the images of the axes, translation in elements 12..14).
    Mat4d<double> transform = Mat4d<double>::identity();
    bool valid() const { return (flags & (Computed | Tight)) != 0; }

    // Whether a registration keeps the scan level by its inclinometer: a
    // scan (PtSetObject) whose inclinometer axis is a finite direction
    // within kMaxInclinometerTilt of its own z axis (a larger tilt is no
    // levelled set-up the sensor can correct). Caller holds the model lock.
    static bool checkInclinometerUsage(const Object *object);
    static constexpr double kMaxInclinometerTilt = 0.2617993877991494; // 15 degrees
};

// Finds whether any scan at or below the visited objects uses its
// inclinometer (ScanFit::checkInclinometerUsage); stops at the first.
class CheckInclinometerAvailableVisitor : public GeneralVisitor<Object *> {
public:
    explicit CheckInclinometerAvailableVisitor(int = 0, unsigned = 0xFFFFFFFF) {}
    int visit(Object *object) override;
    bool getResult() const { return m_found; }

private:
    bool m_found = false;
};

} // namespace Zyv4m8p0i23502t0
