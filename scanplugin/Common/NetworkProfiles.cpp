/*
 * Defines two text attributes, a host name and a notice flagged not persistent, and answers an
 * empty host name when that attribute is missing.
 */
#include "NetworkProfiles.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(NetworkProfiles, AttrContainer, u"NetworkProfiles")

void NetworkProfiles::initAttributes()
{
    define<StringAttr>(TokHostName, String(u"HostName"));
    define<StringAttr>(TokNotice, String(u"Notice"), NotifyContainer | NotPersistent);
}

String NetworkProfiles::getHostName() const
{
    const StringAttr *a = attr<StringAttr>(TokHostName);
    return a ? a->getValue() : String();
}

} // namespace Zyv4m8p0i23502t0
