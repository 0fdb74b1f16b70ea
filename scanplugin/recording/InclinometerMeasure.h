#pragma once
// The latest inclinometer reading of the scanner. Writers set the values and
// then the "Event" attribute, so observers hear of a reading once.
#include "../Common/AttrTable.h"
#include "../Common/AttrTypes.h"

#include <zylib/model/Attr.h>

namespace Zyv4m8p0i23502t0 {

class InclinometerMeasure : public AttrContainer {
    ZYLIB_CLASS(InclinometerMeasure)
public:
    enum Token { TokEvent = 1, TokZAxis = 2, TokNormal = 3, TokInclXAngle = 4, TokInclYAngle = 5,
                 TokHorScannerAngle = 6, TokEnd = 7 };

    static const AttrDefinition attrDefs[];
    static AttrTable &table();

    InclinometerMeasure(int createType = 0, const InclinometerMeasure *source = nullptr);
    ~InclinometerMeasure() override;

    // A new record (not initialised) when `name` is this class's name.
    static InclinometerMeasure *checkCreateObject(const String &name);

    void init(int createType = 0, const AttrContainer *source = nullptr) override;
    InclinometerMeasure *duplicate(int createType) const;
    int changedNotify(Observer *changed, Observer *source) override;
    int getLastHardCodedAttrToken() const { return TokHorScannerAngle; }
    String getName() const override { return m_name; }

    int getAttrToken(const String &name) const;
    String getAttrName(int token) const;
    const AttrDefinition *getAttrDefinition(int token) const;

protected:
    void initAttributes() override;

private:
    String m_name;
};

} // namespace Zyv4m8p0i23502t0
