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

AttrTable &InclinometerMeasure::table()
{
    static AttrTable t(attrDefs);
    return t;
}

InclinometerMeasure::InclinometerMeasure(int, const InclinometerMeasure *) { table().addInstance(); }
InclinometerMeasure::~InclinometerMeasure() { table().removeInstance(); }

InclinometerMeasure *InclinometerMeasure::checkCreateObject(const String &name)
{
    return name == Class()->getName() ? new InclinometerMeasure() : nullptr;
}

void InclinometerMeasure::initAttributes() { table().createAttributes(*this); }

void InclinometerMeasure::init(int createType, const AttrContainer *source)
{
    if (!table().initContainer(*this, createType, source))
        return;
    m_name = Class()->getName();
    const Vec3r up(0, 0, 1);
    if (auto *a = attr<Vec3Attr>(TokZAxis))
        a->storeValue(up);
    if (auto *a = attr<Vec3Attr>(TokNormal))
        a->storeValue(up);
    for (int t : {TokInclXAngle, TokInclYAngle, TokHorScannerAngle})
        if (auto *a = attr<DoubleAttr>(t))
            a->storeValue(0.0);
}

InclinometerMeasure *InclinometerMeasure::duplicate(int createType) const
{
    const InclinometerMeasure *source = createType == 3 ? nullptr : this;
    auto *copy = new InclinometerMeasure(createType, source);
    copy->init(createType, source);
    return copy;
}

int InclinometerMeasure::changedNotify(Observer *changed, Observer *source)
{
    passModelLock();
    return AttrContainer::changedNotify(changed, source);
}

int InclinometerMeasure::getAttrToken(const String &name) const
{
    return table().tokenIn(*this, name);
}

String InclinometerMeasure::getAttrName(int token) const
{
    return table().nameIn(*this, token);
}

const AttrDefinition *InclinometerMeasure::getAttrDefinition(int token) const
{
    return table().definition(token);
}

// ---- InclinometerCalibProgress

const AttrDefinition InclinometerCalibProgress::attrDefs[] = {
    {TokEvent, u"Event", AttrTypeText, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

AttrTable &InclinometerCalibProgress::table()
{
    static AttrTable t(attrDefs);
    return t;
}

InclinometerCalibProgress::InclinometerCalibProgress(int, const InclinometerCalibProgress *) { table().addInstance(); }
InclinometerCalibProgress::~InclinometerCalibProgress() { table().removeInstance(); }

InclinometerCalibProgress *InclinometerCalibProgress::checkCreateObject(const String &name)
{
    return name == Class()->getName() ? new InclinometerCalibProgress() : nullptr;
}

void InclinometerCalibProgress::initAttributes() { table().createAttributes(*this); }

void InclinometerCalibProgress::init(int createType, const AttrContainer *source)
{
    if (!table().initContainer(*this, createType, source))
        return;
    m_name = Class()->getName();
}

InclinometerCalibProgress *InclinometerCalibProgress::duplicate(int createType) const
{
    const InclinometerCalibProgress *source = createType == 3 ? nullptr : this;
    auto *copy = new InclinometerCalibProgress(createType, source);
    copy->init(createType, source);
    return copy;
}

int InclinometerCalibProgress::changedNotify(Observer *changed, Observer *source)
{
    passModelLock();
    return AttrContainer::changedNotify(changed, source);
}

int InclinometerCalibProgress::getAttrToken(const String &name) const
{
    return table().tokenIn(*this, name);
}

String InclinometerCalibProgress::getAttrName(int token) const
{
    return table().nameIn(*this, token);
}

const AttrDefinition *InclinometerCalibProgress::getAttrDefinition(int token) const
{
    return table().definition(token);
}

} // namespace Zyv4m8p0i23502t0
