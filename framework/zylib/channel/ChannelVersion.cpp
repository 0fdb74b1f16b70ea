/*
 * Reads a dotted version of up to four numbers from the front of a text, and writes a version's
 * release numbers as UTF-8.
 */
#include "ChannelVersion.h"

namespace Zyv4m8p0i23502t0 {

std::optional<VersionNum> parseVersionPrefix(std::string_view text, size_t *used)
{
    constexpr unsigned MaxPart = 65535;
    uint16_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    size_t i = 0;
    while (count < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            break;
        unsigned long n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + unsigned(text[i] - '0');
            // Checked after each digit, so n stays below 655360 and a long run of digits cannot
            // overflow it.
            if (n > MaxPart)
                return std::nullopt;
            ++i;
        }
        parts[count++] = uint16_t(n);
        // A dot continues the version only when a digit follows it.
        if (count < 4 && i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9')
            ++i;
        else
            break;
    }
    if (count == 0)
        return std::nullopt;
    if (used)
        *used = i;
    // Absent parts stay 0: "3.10-b" gives 3, 10, 0, 0 with 4 characters used.
    return VersionNum(parts[0], parts[1], parts[2], parts[3]);
}

std::string releaseNumbers(const VersionNum &v)
{
    return v.getReleaseNumbers().toUtf8();
}

} // namespace Zyv4m8p0i23502t0
