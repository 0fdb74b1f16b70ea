#pragma once
// Time: a monotonic stopwatch started at construction, and the clock texts.

#include <zybase/String.h>

#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT Time
{
public:
    // Starts now.
    Time() noexcept;
    void reset() noexcept;
    // Seconds since construction or the last reset (monotonic clock).
    double elapsed() const noexcept;
    // True when at least `seconds` have passed since construction or reset.
    bool isTimeOut(double seconds) const noexcept { return elapsed() >= seconds; }

    // Seconds on the monotonic clock (for differences only).
    static double getCurrentTime() noexcept;
    // Milliseconds since 1970-01-01 UTC.
    static int64_t getSystemTimeMs() noexcept;
    // Local time as "YYYY-MM-DD hh:mm:ss".
    static String getTimeStr();
    // Local time as "YYYY-MM-DD hh:mm:ss.zzz".
    static String getTimeStrMs();

private:
    double m_start;
};

} // namespace Zyv4m8p0i23502t0
