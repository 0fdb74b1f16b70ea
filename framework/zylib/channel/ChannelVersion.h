#pragma once
// Versions in peer text ("1.6.2", "3.10"): read without trusting the text,
// compared as the framework's VersionNum, number by number.
#include <zybase/Version.h>

#include <optional>
#include <string>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

// Reads "<n>[.<n>]..." (one to four numbers, each at most 65535) from the
// front of text; used tells how many characters were taken. Nothing when text
// does not start with a number or a number is too large.
std::optional<VersionNum> parseVersionPrefix(std::string_view text, size_t *used = nullptr);

// "1.6.2.0": the framework's release numbers as UTF-8.
std::string releaseNumbers(const VersionNum &v);

} // namespace Zyv4m8p0i23502t0
