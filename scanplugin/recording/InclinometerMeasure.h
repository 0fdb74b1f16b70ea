#pragma once
// The latest inclinometer reading of the scanner. Writers set the values and
// then the "Event" attribute, so observers hear of a reading once.
#include <zylib/model/AttrTable.h>

namespace Zyv4m8p0i23502t0 {

class InclinometerMeasure : public AttrRecord<InclinometerMeasure> {
    ZYLIB_CLASS(InclinometerMeasure)
public:
    enum Token { TokEvent = 1, TokZAxis = 2, TokNormal = 3, TokInclXAngle = 4, TokInclYAngle = 5,
                 TokHorScannerAngle = 6, TokEnd = 7 };

    static const AttrDefinition attrDefs[];

    void init(int createType = 0, const AttrContainer *source = nullptr) override;
    int changedNotify(Observer *changed, Observer *source) override;
};

} // namespace Zyv4m8p0i23502t0
