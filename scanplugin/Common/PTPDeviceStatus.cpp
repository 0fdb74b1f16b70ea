/*
 * Keeps a parsed camera status behind a mutex and mirrors its manufacturer and model into text
 * attributes. readFrom parses first and passes only a good result to setStatus, which copyFrom
 * uses as well. The getters answer from the guarded record, not from the attributes, and return
 * copies.
 */
#include "PTPDeviceStatus.h"

#include <zylib/channel/ChannelErrors.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PTPDeviceStatus, AttrContainer, u"PTPDeviceStatus")

void PTPDeviceStatus::initAttributes()
{
    define<StringAttr>(TokManufacturer, String(u"Manufacturer"));
    define<StringAttr>(TokNotice, String(u"Notice"), NotifyContainer | NotPersistent);
    define<StringAttr>(TokModel, String(u"Model"));
}

int PTPDeviceStatus::readFrom(std::string_view text, std::string *why)
{
    auto parsed = PTPDeviceStatusText::parse(text, why);
    if (!parsed)
        return ChannelCode::ReadFailed;
    setStatus(*parsed);
    return 0;
}

void PTPDeviceStatus::setStatus(const PTPDeviceStatusText &status)
{
    {
        // The lock covers only the record and is released before the attributes are written,
        // because std::mutex is not recursive and a getter called from there would block.
        std::lock_guard lock(m_mutex);
        m_status = status;
    }
    if (auto *a = attr<StringAttr>(TokManufacturer))
        a->storeQuietly(String::fromUtf8(status.manufacturer));
    if (auto *a = attr<StringAttr>(TokModel))
        a->storeQuietly(String::fromUtf8(status.model));
}

PTPDeviceStatusText PTPDeviceStatus::getStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

String PTPDeviceStatus::getManufacturer() const
{
    std::lock_guard lock(m_mutex);
    return String::fromUtf8(m_status.manufacturer);
}

String PTPDeviceStatus::getModel() const
{
    std::lock_guard lock(m_mutex);
    return String::fromUtf8(m_status.model);
}

std::vector<int> PTPDeviceStatus::getDevicePropertiesSupported() const
{
    std::lock_guard lock(m_mutex);
    return m_status.supported;
}

std::optional<std::string> PTPDeviceStatus::getPropertyValue(int code) const
{
    std::lock_guard lock(m_mutex);
    // The pointer leads into m_status, so the text is copied while the lock is still held.
    if (const std::string *v = m_status.value(code))
        return *v;
    return std::nullopt;
}

void PTPDeviceStatus::copyFrom(const Observer &other)
{
    AttrContainer::copyFrom(other);
    // getStatus has released the other object's mutex before setStatus takes this one, so two
    // objects copying each other cannot deadlock.
    if (const auto *o = classCast<const PTPDeviceStatus>(&other); o && o != this)
        setStatus(o->getStatus());
}

} // namespace Zyv4m8p0i23502t0
