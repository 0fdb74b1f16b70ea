/*
 * Reads two kinds of clock: a steady one for intervals and the system clock for wall time and
 * local-time texts. The stopwatch stores only its start reading, so elapsed time is a fresh steady
 * reading minus that start, and changes to the system clock do not disturb it.
 */
#include <zybase/Time.h>

#include <QDateTime>

#include <chrono>

namespace Zyv4m8p0i23502t0 {

double Time::getCurrentTime() noexcept
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t Time::getSystemTimeMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Time::Time() noexcept : m_start(getCurrentTime()) {}

void Time::reset() noexcept
{
    m_start = getCurrentTime();
}

double Time::elapsed() const noexcept
{
    return getCurrentTime() - m_start;
}

String Time::getTimeStr()
{
    return String(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

String Time::getTimeStrMs()
{
    return String(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

} // namespace Zyv4m8p0i23502t0
