#pragma once
// The scanner's latest GPS reading: field "GPS" of the plug-in's GPS
// measurement host. Writers set the values, then the host's notice attribute,
// so observers (the GPS dialog) hear of a reading once.
#include <zylib/model/AttrTraits.h>

#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

namespace Zyv4m8p0i23502t0 {

class GPSData : public AttrContainer {
    ZYLIB_CLASS(GPSData)
public:
    enum Token { TokTalker = 1, TokUtcSeconds = 2, TokLatitude = 3, TokLongitude = 4, TokQuality = 5,
                 TokLines = 6, TokSatellites = 7, TokHdop = 8, TokAltitude = 9 };
    // Lines kept in TokLines, the newest last.
    static constexpr int MaxLines = 100;
    // The host's field number and name of the record.
    static constexpr int HostField = 1;
    static const char16_t *recordName() { return u"GPS"; }

    String getName() const override { return String(recordName()); }
    // Takes over a parsed reading and the sentence it came from, without notification.
    void setData(const GpsFix &fix, const std::string &sentence);

protected:
    void initAttributes() override;
};

} // namespace Zyv4m8p0i23502t0
