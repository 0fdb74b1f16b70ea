#pragma once
// The texts of a program's "unittest" switch.

#include <zybase/String.h>

namespace Zyv4m8p0i23502t0 {

// Splits "first,second,rest": `first` trimmed at its end, the other two at
// their start. Without a comma `first` is the whole text and the others are
// left as they are; so is `rest` without a second comma.
inline void splitUnitTestTexts(const String &text, String &first, String &second, String &rest)
{
    first = text;
    const int comma1 = text.find(u',');
    if (comma1 < 0)
        return;
    const int comma2 = text.find(u',', comma1 + 1);
    if (comma2 >= 0)
        rest = text.substr(comma2 + 1).trim(String::TrimStart);
    second = text.substr(comma1 + 1, comma2).trim(String::TrimStart);
    first = text.substr(0, comma1).trim(String::TrimEnd);
}

} // namespace Zyv4m8p0i23502t0
