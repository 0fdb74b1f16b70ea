#pragma once
// The plug-in's self-tests wait as the program's own do: the event loop and
// the user-interface queue run while a condition is checked (deferred work
// such as a parameter import runs from that queue).
#include <zylib/app/UnitTest.h>

#include <QString>

#include <functional>

namespace Zyv4m8p0i23502t0::selftest {

inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    return UnitTest::waitUntil(done, boundMs);
}

// Opens a raw-data viewer with "Scan:DataView" once the scanner is connected
// and has granted operator rights, and waits for its first line; the reason
// when it could not (the plug-in's active data view is the new one).
QString openDataViewer();
// Closes every raw-data viewer frame of the plug-in, one after the other;
// false when one did not go.
bool closeDataViewers();

} // namespace Zyv4m8p0i23502t0::selftest
