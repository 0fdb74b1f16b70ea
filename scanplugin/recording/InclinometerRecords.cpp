/*
 * Registers the two inclinometer record classes, lists their attributes and gives a new
 * measurement its starting values. A notice that reaches either record first passes through the
 * current context's model lock and only then goes on to the base class.
 */
#include "InclinometerCalibProgress.h"
#include "InclinometerMeasure.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(InclinometerMeasure, AttrContainer, u"InclinometerMeasure")
ZY_IMPLEMENT_CLASS(InclinometerCalibProgress, AttrContainer, u"InclinometerCalibProgress")

namespace {
// Takes and gives back the current context's lock before the observers run,
// so a writer on another thread has finished its step.
void passModelLock()
{
    AllocMain lock(true, Models::instance()->context(-1));
    // Released before returning, so the base class's notice handling does not run under this hold
    // on the lock.
    lock.release();
}
} // namespace

// ---- InclinometerMeasure

const AttrDefinition InclinometerMeasure::attrDefs[] = {
    {TokEvent, u"Event", AttrTypeText, 1},
    {TokZAxis, u"ZAxis", AttrTypeVec3, 1},
    {TokNormal, u"Normal", AttrTypeVec3, 1},
    {TokInclXAngle, u"InclXAngle", AttrTypeReal, 1},
    {TokInclYAngle, u"InclYAngle", AttrTypeReal, 1},
    {TokHorScannerAngle, u"HorScannerAngle", AttrTypeReal, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

void InclinometerMeasure::init(int createType, const AttrContainer *source)
{
    // On false none of the defaults below are written, and the attributes keep whatever initRecord
    // left in them.
    if (!initRecord(createType, source))
        return;
    // Both directions start as the unit vector straight up, which agrees with the zero angles
    // below; a zero vector would have no direction.
    const Vec3r up(0, 0, 1);
    if (auto *a = attr<Vec3Attr>(TokZAxis))
        a->storeValue(up);
    if (auto *a = attr<Vec3Attr>(TokNormal))
        a->storeValue(up);
    for (int t : {TokInclXAngle, TokInclYAngle, TokHorScannerAngle})
        if (auto *a = attr<DoubleAttr>(t))
            a->storeValue(0.0);
}

int InclinometerMeasure::changedNotify(Observer *changed, Observer *source)
{
    passModelLock();
    return AttrContainer::changedNotify(changed, source);
}

// ---- InclinometerCalibProgress

const AttrDefinition InclinometerCalibProgress::attrDefs[] = {
    {TokEvent, u"Event", AttrTypeText, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

int InclinometerCalibProgress::changedNotify(Observer *changed, Observer *source)
{
    // Has to stay ahead of the base call, as in the measurement record.
    passModelLock();
    return AttrContainer::changedNotify(changed, source);
}

} // namespace Zyv4m8p0i23502t0
