/*
 * Keeps the per-module values in three list attributes, beside a plain array of change counters.
 * init() gives the lists their full length; getStatus() and getRevision() fall back to a shared
 * empty list when an attribute is absent, so that case ends in the same bounds check as a short
 * list. Reads go by the stored list's length, the counters by Modules.
 */
#include "ScannerModuleStatus.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScannerModuleStatus, AttrContainer, u"ScannerModuleStatus")

const AttrDefinition ScannerModuleStatus::attrDefs[] = {
    {TokStatus, u"Status", AttrTypeIntList, 1},
    {TokParameterStatus, u"ParameterStatus", AttrTypeIntList, 1},
    {TokRevision, u"Revision", AttrTypeTextList, 1},
    {TokEnd, nullptr, AttrTypeEnd, 1},
};

void ScannerModuleStatus::init(int createType, const AttrContainer *source)
{
    // When initRecord() answers false nothing below runs, so the counters keep their values.
    if (!initRecord(createType, source))
        return;
    if (auto *a = attr<IntListAttr>(TokStatus))
        a->storeValue(IntList(Modules, 0));
    if (auto *a = attr<IntListAttr>(TokParameterStatus))
        a->storeValue(IntList(Modules * Slots, 0));
    if (auto *a = attr<TextListAttr>(TokRevision))
        a->storeValue(TextList(Modules, String::copyEmpty()));
    m_changes.fill(0);
}

const IntList &ScannerModuleStatus::emptyStatusList()
{
    static const IntList empty;
    return empty;
}

const TextList &ScannerModuleStatus::emptyRevisionList()
{
    static const TextList empty;
    return empty;
}

int ScannerModuleStatus::getStatus(int module) const
{
    auto *a = attr<IntListAttr>(TokStatus);
    const IntList &l = a ? a->getValue() : emptyStatusList();
    if (module < 0 || size_t(module) >= l.size())
        return 0;
    return l[size_t(module)];
}

void ScannerModuleStatus::clearStatus(int module)
{
    // The change counters cover the five modules only.
    if (module < 0 || module >= Modules)
        return;
    auto *a = attr<IntListAttr>(TokStatus);
    if (!a)
        return;
    // Works on a copy that storeValue() puts back; the counter goes up before that, so an observer
    // notified by the store already reads the new count.
    IntList l = a->getValue();
    if (l.size() < size_t(module) + 1)
        l.resize(size_t(module) + 1, 0);
    l[size_t(module)] = 0;
    ++m_changes[size_t(module)];
    a->storeValue(l);
}

bool ScannerModuleStatus::hasParameterAccess(int module, int slot, int mask) const
{
    auto *a = attr<IntListAttr>(TokParameterStatus);
    if (!a || module < 0 || slot < 0 || slot >= Slots)
        return false;
    const IntList &l = a->getValue();
    // Five slots to a module: module 2, slot 3 is entry 13. Computed in long long because a large
    // module number would overflow an int before the length check.
    const long long i = (long long)module * Slots + slot;
    if (i >= (long long)l.size())
        return false;
    // With several bits in the mask, one match is enough.
    return (l[size_t(i)] & mask) != 0;
}

String ScannerModuleStatus::getRevision(int module) const
{
    auto *a = attr<TextListAttr>(TokRevision);
    const TextList &l = a ? a->getValue() : emptyRevisionList();
    if (module < 0 || size_t(module) >= l.size())
        return String::NIL;
    return l[size_t(module)];
}

int ScannerModuleStatus::getChangeCount(int module) const
{
    if (module < 0 || module >= Modules)
        return 0;
    return m_changes[size_t(module)];
}

} // namespace Zyv4m8p0i23502t0
