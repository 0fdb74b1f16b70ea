#include "ViewParam.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(BaseViewParam, AttrContainer, u"BaseViewParam")
ZY_IMPLEMENT_CLASS(ViewParam, AttrContainer, u"ViewParam")

void BaseViewParam::initAttributes()
{
    define<IntAttr>(AttrViewerType, String(u"ViewerType"));
    define<Vec3Attr>(AttrPosition, String(u"Position"));
    define<Vec3Attr>(AttrDirection, String(u"Direction"));
    define<DoubleAttr>(AttrFieldOfView, String(u"FieldOfView"));
    define<IntAttr>(AttrFollowFlags, String(u"FollowFlags"));
    define<IntAttr>(AttrFollowValue, String(u"FollowValue"));
}

int BaseViewParam::viewerType() const
{
    const auto *a = attr<IntAttr>(AttrViewerType);
    return a ? a->getValue() : 0;
}

Vec3r BaseViewParam::position() const
{
    const auto *a = attr<Vec3Attr>(AttrPosition);
    return a ? a->getValue() : Vec3r();
}

Vec3r BaseViewParam::direction() const
{
    const auto *a = attr<Vec3Attr>(AttrDirection);
    return a ? a->getValue() : Vec3r();
}

double BaseViewParam::fieldOfView() const
{
    const auto *a = attr<DoubleAttr>(AttrFieldOfView);
    return a ? a->getValue() : 0.0;
}

void ViewParam::initAttributes()
{
    define<StringAttr>(AttrScanName, String(u"Scan"));
    define<IntAttr>(AttrWidth, String(u"Width"));
    define<IntAttr>(AttrHeight, String(u"Height"));
    define<IntAttr>(AttrLeft, String(u"Left"));
    define<IntAttr>(AttrTop, String(u"Top"));
    define<IntAttr>(AttrShowCommand, String(u"ShowCommand"))->storeValue(3);
    define<IntAttr>(AttrMinX, String(u"MinX"));
    define<IntAttr>(AttrMinY, String(u"MinY"));
    define<IntAttr>(AttrActive, String(u"Active"));
}

} // namespace Zyv4m8p0i23502t0
