#include "ChannelVersion.h"

namespace Zyv4m8p0i23502t0 {

ChannelVersion::ChannelVersion(unsigned major, unsigned minor, unsigned patch, unsigned build, unsigned kind)
    : m_parts {major, minor, patch, build, kind}
{
    m_count = kind ? 5 : build ? 4 : patch ? 3 : 2;
}

std::optional<ChannelVersion> ChannelVersion::parse(std::string_view text, size_t *used)
{
    ChannelVersion v;
    v.m_count = 0;
    size_t i = 0;
    while (v.m_count < MaxParts) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        unsigned long n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + unsigned(text[i] - '0');
            if (n > MaxPart)
                return std::nullopt;
            ++i;
        }
        v.m_parts[size_t(v.m_count++)] = unsigned(n);
        // A dot continues the version only when a digit follows it.
        if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
            ++i;
        else
            break;
    }
    if (v.m_count == 0)
        return std::nullopt;
    if (used)
        *used = i;
    if (v.m_count < 2)
        v.m_count = 2;
    return v;
}

std::string ChannelVersion::getReleaseNumbers() const
{
    std::string s;
    for (int i = 0; i < m_count; ++i) {
        if (i)
            s += '.';
        s += std::to_string(m_parts[size_t(i)]);
    }
    return s;
}

} // namespace Zyv4m8p0i23502t0
