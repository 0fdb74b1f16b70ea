#pragma once
// The digital camera's status as the scanner last reported it ("PTP": the
// camera speaks the Picture Transfer Protocol): manufacturer, model, the
// supported device properties and their values by decimal property code.
// A stored reply writes AttrStrings key 36 into attribute 2, which the camera
// dialog observes.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PTPDeviceStatus : public AttrContainer {
    ZYLIB_CLASS(PTPDeviceStatus)
public:
    enum Token { TokManufacturer = 1, TokNotice = 2, TokModel = 3 };
    PTPDeviceStatus() = default;

    // Reads the record text (docs/scanner-channel.md): 0, or 17 with the
    // reason; a text that does not parse changes nothing.
    int readFrom(std::string_view text, std::string *why = nullptr);
    // Takes the values over without notification.
    void setStatus(const PTPDeviceStatusText &status);
    PTPDeviceStatusText getStatus() const;

    String getManufacturer() const;
    String getModel() const;
    std::vector<int> getDevicePropertiesSupported() const;
    // The value text of a property; nothing when the camera did not report it.
    std::optional<std::string> getPropertyValue(int code) const;
    StringAttr *noticeAttr() const { return attr<StringAttr>(TokNotice); }

    void copyFrom(const Observer &other) override;

protected:
    void initAttributes() override;

private:
    mutable std::mutex m_mutex;
    PTPDeviceStatusText m_status;
};

} // namespace Zyv4m8p0i23502t0
