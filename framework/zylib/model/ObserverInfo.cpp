/*
 * Implements the class information of the notify infos, which Observer::lookupNotifyInfo searches
 * by, and the reference counting and map lookup left out of the header.
 */
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/Attribute.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ObserverInfo, BaseNode, u"ObserverInfo")
ZY_IMPLEMENT_ABSTRACT_CLASS(NewValueInfoBase, ObserverInfo, u"NewValueInfo")
ZY_IMPLEMENT_CLASS(InfoFailed, ObserverInfo, u"InfoFailed")
ZY_IMPLEMENT_ABSTRACT_CLASS(CachedAttributeInfo, ObserverInfo, u"CachedAttributeInfo")
ZY_IMPLEMENT_CLASS(InfoString, ObserverInfo, u"InfoString")
ZY_IMPLEMENT_CLASS(InfoStringMap, ObserverInfo, u"InfoStringMap")
ZY_IMPLEMENT_CLASS(SelectionModeInfo, ObserverInfo, u"SelectionModeInfo")
ZY_IMPLEMENT_CLASS(IDInfo, ObserverInfo, u"IDInfo")
ZY_IMPLEMENT_CLASS(View2dPosInfo, ObserverInfo, u"View2dPosInfo")

CachedAttributeInfo::CachedAttributeInfo(Attribute *cached) : m_cached(cached)
{
    // Null is accepted and takes no reference. Otherwise this reference keeps the attribute alive
    // until the destructor gives it back.
    if (m_cached)
        m_cached->addRef();
}

CachedAttributeInfo::~CachedAttributeInfo()
{
    if (m_cached)
        m_cached->release();
}

String InfoStringMap::getInfo(const String &key, const String &def) const
{
    // Uses find because indexing would insert an absent key without recording it in m_order.
    auto it = m_infos.find(key);
    return it == m_infos.end() ? def : it->second;
}

} // namespace Zyv4m8p0i23502t0
