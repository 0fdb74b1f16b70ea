#pragma once
// The plug-in's self-tests wait as the program's own do: the event loop and
// the user-interface queue run while a condition is checked (deferred work
// such as a parameter import runs from that queue).
#include <zylib/app/UnitTest.h>

#include <functional>

namespace Zyv4m8p0i23502t0::selftest {

inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    return UnitTest::waitUntil(done, boundMs);
}

} // namespace Zyv4m8p0i23502t0::selftest
