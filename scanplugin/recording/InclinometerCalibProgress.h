#pragma once
// Progress and latest measurement of the scanner's own inclinometer
// calibration. The two values are plain members: copies start at zero.
#include <zylib/model/AttrTable.h>

namespace Zyv4m8p0i23502t0 {

class InclinometerCalibProgress : public AttrRecord<InclinometerCalibProgress> {
    ZYLIB_CLASS(InclinometerCalibProgress)
public:
    enum Token { TokEvent = 1, TokEnd = 2 };

    static const AttrDefinition attrDefs[];

    int changedNotify(Observer *changed, Observer *source) override;

    double getProgress() const { return m_progress; }
    void setProgress(double p) { m_progress = p; }
    Vec3r getMeasurement() const { return m_measurement; }
    void setMeasurement(double x, double y, double z) { m_measurement = Vec3r(x, y, z); }

private:
    double m_progress = 0;
    Vec3r m_measurement;
};

} // namespace Zyv4m8p0i23502t0
