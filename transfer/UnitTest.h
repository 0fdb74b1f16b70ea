#pragma once
// The program's self-test, asked for with "/unittest:first,second,rest".
// `first` names the check to run ("endpoint", "settings", "copy"), or all of
// them when it is empty, "all" or "*"; the other two texts are reported only.
// Writes one line per check to stdout; answers 0 when all passed, else 1.

#include <zybase/String.h>

class UnitTest
{
public:
    static int runUnitTests(const Zyv4m8p0i23502t0::String &first, const Zyv4m8p0i23502t0::String &second,
                            const Zyv4m8p0i23502t0::String &rest);
};
