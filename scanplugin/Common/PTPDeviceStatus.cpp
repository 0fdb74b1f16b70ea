#include "PTPDeviceStatus.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PTPDeviceStatus, AttrContainer, u"PTPDeviceStatus")

void PTPDeviceStatus::initAttributes()
{
    define<StringAttr>(TokModel, String(u"Model"));
    define<StringAttr>(TokProperties, String(u"Properties"));
}

} // namespace Zyv4m8p0i23502t0
