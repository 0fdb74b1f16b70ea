/*
 * Checks the stopwatch limits, that the clock does not run backwards between two readings, and
 * that the time texts have their fixed shape.
 */
#include <zybase/Time.h>

#include <gtest/gtest.h>

#include <QDateTime>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ZyBaseTime, StopwatchAndTexts)
{
    Zy::Time t;
    EXPECT_TRUE(t.isTimeOut(0.0));
    EXPECT_FALSE(t.isTimeOut(1e9));
    EXPECT_GE(t.elapsed(), 0.0);
    const double a = Zy::Time::getCurrentTime();
    EXPECT_LE(a, Zy::Time::getCurrentTime());

    const Zy::String s = Zy::Time::getTimeStr();
    const QDateTime parsed = QDateTime::fromString(s.toQString(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_TRUE(parsed.isValid()) << s;
    // The form with seconds takes 19 characters, which leaves four for the milliseconds.
    EXPECT_EQ(Zy::Time::getTimeStrMs().length(), 23);
    EXPECT_GT(Zy::Time::getSystemTimeMs(), int64_t(1600000000000));
}
