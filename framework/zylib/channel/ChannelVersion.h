#pragma once
// Version numbers exchanged on the scanner channel ("1.6.2", "3.10"): parsed
// from peer text without trusting it, compared number by number.
#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

class ChannelVersion {
public:
    static constexpr int MaxParts = 5;
    static constexpr unsigned MaxPart = 65535;

    ChannelVersion() = default;
    ChannelVersion(unsigned major, unsigned minor, unsigned patch = 0, unsigned build = 0, unsigned kind = 0);

    // Parses "<n>[.<n>]..." (up to five numbers, each at most 65535) from the
    // front of text. Answers the version and the number of characters used, or
    // nothing when text does not start with a number or a number is too large.
    static std::optional<ChannelVersion> parse(std::string_view text, size_t *used = nullptr);

    unsigned part(int i) const { return m_parts[size_t(i)]; }
    int partCount() const { return m_count; }

    // The numbers as written: "1.6.2", "3.1"; at least major.minor.
    std::string getReleaseNumbers() const;

    // Numeric ordering; missing trailing numbers count as 0 (3.1 == 3.1.0).
    friend std::strong_ordering operator<=>(const ChannelVersion &a, const ChannelVersion &b)
    {
        return a.m_parts <=> b.m_parts;
    }
    friend bool operator==(const ChannelVersion &a, const ChannelVersion &b) { return a.m_parts == b.m_parts; }

private:
    std::array<unsigned, MaxParts> m_parts {};
    int m_count = 2;
};

} // namespace Zyv4m8p0i23502t0
