#pragma once
// Progress and latest measurement of the scanner's own inclinometer
// calibration. The two values are plain members: copies start at zero.
#include "../Common/AttrTable.h"
#include "../Common/AttrTypes.h"

namespace Zyv4m8p0i23502t0 {

class InclinometerCalibProgress : public AttrContainer {
    ZYLIB_CLASS(InclinometerCalibProgress)
public:
    enum Token { TokEvent = 1, TokEnd = 2 };

    static const AttrDefinition attrDefs[];
    static AttrTable &table();

    InclinometerCalibProgress(int createType = 0, const InclinometerCalibProgress *source = nullptr);
    ~InclinometerCalibProgress() override;

    static InclinometerCalibProgress *checkCreateObject(const String &name);

    void init(int createType = 0, const AttrContainer *source = nullptr) override;
    InclinometerCalibProgress *duplicate(int createType) const;
    int changedNotify(Observer *changed, Observer *source) override;
    int getLastHardCodedAttrToken() const { return TokEvent; }
    String getName() const override { return m_name; }

    int getAttrToken(const String &name) const;
    String getAttrName(int token) const;
    const AttrDefinition *getAttrDefinition(int token) const;

    double getProgress() const { return m_progress; }
    void setProgress(double p) { m_progress = p; }
    Vec3r getMeasurement() const { return m_measurement; }
    void setMeasurement(double x, double y, double z) { m_measurement = Vec3r(x, y, z); }

protected:
    void initAttributes() override;

private:
    String m_name;
    double m_progress = 0;
    Vec3r m_measurement;
};

} // namespace Zyv4m8p0i23502t0
