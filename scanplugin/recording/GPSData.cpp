/*
 * Sets up the attributes of a GPS reading and copies a parsed fix into them by writing straight
 * into each attribute's value holder, so that no observer hears of a half-filled reading.
 */
#include "GPSData.h"

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(GPSData, AttrContainer, u"GPSData")

void GPSData::initAttributes()
{
    define<StringAttr>(TokTalker, String(u"Talker"));
    define<DoubleAttr>(TokUtcSeconds, String(u"UtcSeconds"));
    define<DoubleAttr>(TokLatitude, String(u"Latitude"));
    define<DoubleAttr>(TokLongitude, String(u"Longitude"));
    define<IntAttr>(TokQuality, String(u"Quality"));
    define<TextListAttr>(TokLines, String(u"Lines"));
    define<IntAttr>(TokSatellites, String(u"Satellites"));
    define<DoubleAttr>(TokHdop, String(u"Hdop"));
    define<DoubleAttr>(TokAltitude, String(u"Altitude"));
}

namespace {
// T has to be exactly the value type that A holds, because the cast is unchecked. A token for
// which no attribute of class A is found is skipped.
template <typename A, typename T>
void store(const GPSData &d, int token, const T &v)
{
    if (auto *a = d.attr<A>(token))
        static_cast<AttrVal<T> *>(a->valueHolder())->value = v;
}
} // namespace

void GPSData::setData(const GpsFix &fix, const std::string &sentence)
{
    store<StringAttr>(*this, TokTalker, String(fix.talker));
    store<DoubleAttr>(*this, TokUtcSeconds, fix.utcSeconds);
    store<DoubleAttr>(*this, TokLatitude, fix.latitude);
    store<DoubleAttr>(*this, TokLongitude, fix.longitude);
    store<IntAttr>(*this, TokQuality, fix.quality);
    store<IntAttr>(*this, TokSatellites, fix.satellites);
    store<DoubleAttr>(*this, TokHdop, fix.hdop);
    store<DoubleAttr>(*this, TokAltitude, fix.altitude);
    if (auto *lines = attr<TextListAttr>(TokLines)) {
        // The list is changed as a copy and written back whole. Lines leave at the front: with 100
        // held, the next sentence makes 101 and the oldest is dropped.
        TextList list = static_cast<AttrVal<TextList> *>(lines->valueHolder())->value;
        list.push_back(String(sentence));
        while (int(list.size()) > MaxLines)
            list.erase(list.begin());
        static_cast<AttrVal<TextList> *>(lines->valueHolder())->value = list;
    }
}

} // namespace Zyv4m8p0i23502t0
