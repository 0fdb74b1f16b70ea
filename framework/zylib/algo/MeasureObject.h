#pragma once
// Measurements in a scan view. A MeasureLine is a line selection whose cells
// are scan points: validate() reads their 3-D points, and the line shows its
// length beside it. A MeasureObject keeps a finished measurement in the
// workspace under its scan: the points (scanner frame), its length and its
// kind (attribute 5: 1 along a polyline, 2 perpendicular to a plane, 3
// between two objects' positions).
#include <zylib/model/Object.h>
#include <zylib/scan/PtSelection.h>

#include <zybase/MathHelpers.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class PtSetObject;

class MeasureLine : public LineSelection {
public:
    template <typename Data>
    explicit MeasureLine(Data *data) : LineSelection(data) {}

    // Reads the 3-D points of the line's cells (cells without a point are
    // left out); answers how many there are.
    int validate();
    const std::vector<Vec3d<float>> &getMeasuredPoints() const { return m_measured; }
    // Points computed elsewhere (a foot point on a plane) in place of the
    // cells' points.
    void setMeasuredPoints(std::vector<Vec3d<float>> points) { m_measured = std::move(points); }
    // Length along the measured points (metres).
    double length() const;
    QString label() const override;
    // Bit 0: the measurement is done (the line no longer follows the mouse).
    unsigned flags = 0;

private:
    std::vector<Vec3d<float>> m_measured;
};

class MeasureObject : public Object {
    ZYLIB_CLASS(MeasureObject)
public:
    enum AttrNumber { AttrLength = 4, AttrKind = 5 };
    enum Kind { Polyline = 1, PlaneDistance = 2, BetweenObjects = 3 };

    MeasureObject();
    // A measure object of a validated line with at least two points (null
    // otherwise), named "Measurement", of kind 1.
    static SmartPtr<MeasureObject> create(MeasureLine *line);

    // Takes the line's measured points (and the scan they belong to).
    void setMeasureLine(MeasureLine *line);
    const std::vector<Vec3d<double>> &getPoints() const { return m_points; }
    // Points measured elsewhere (in the frame of the object's parent); the
    // length becomes the length along them.
    void setPoints(std::vector<Vec3d<double>> points);
    double getLength() const;
    int getKind() const;
    void setKind(int kind);
    // Adds the object to the scan its points belong to; false without one.
    bool attachToModel();

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    std::vector<Vec3d<double>> m_points;
    PtSetObject *m_scan = nullptr; // until attached (not owned)
};

// Script lines of what the user did, written to the log when logging is on,
// so a session can be replayed.
class ZyScriptWriter {
public:
    // "MeasureObject <name> <kind> <length> <x y z>...": answers the line.
    static String writeMeasureObjectScript(MeasureObject *object);
};

} // namespace Zyv4m8p0i23502t0
