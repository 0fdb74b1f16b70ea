/*
 * Checks how lengths and angles are turned from metres and radians into a chosen display unit,
 * into text, and for lengths back again. The unit comes from a process-wide source function that
 * is asked by attribute number: 113 for the lengths tested here, 115 for angles. Each test
 * installs its own source, runs a converter against it and puts the previous one back, so no
 * choice leaks into later tests.
 */
#include <zylib/algo/AngleConverterOnUsage.h>
#include <zylib/algo/LengthConverterOnUsage.h>

#include <gtest/gtest.h>

using namespace Zyv4m8p0i23502t0;

namespace {

// Sets the unit of every usage for one test.
struct UnitScope
{
    explicit UnitScope(int unit)
    {
        // Only attribute 113 gets the unit; other attributes read 0. The call hands back the
        // replaced source, which the destructor reinstalls.
        old = LengthConverterOnUsage::setUnitSource([unit](int attribute) { return attribute == 113 ? unit : 0; });
    }
    ~UnitScope() { LengthConverterOnUsage::setUnitSource(old); }
    LengthConverterOnUsage::UnitSource old;
};

} // namespace

TEST(LengthConverterOnUsage, ConvertsEachUnitBothWays)
{
    struct Row { int unit; double metres; double shown; const char *abbrev; };
    const Row rows[] = {
        {0, 1.5, 1.5, "[m]"}, {1, 1.5, 150, "[cm]"}, {2, 0.0123, 12.3, "[mm]"},
        {3, 0.9144, 1, "[yd]"}, {4, 3.048, 10, "[ft]"}, {5, 0.254, 10, "[in]"},
        {9, 2.0, 2.0, "[m]"}, {-1, 2.0, 2.0, "[m]"}, // unknown units read as metres
    };
    for (const Row &r : rows) {
        // Declared before the converter and alive for the whole pass, so the unit holds whenever
        // the converter asks for it.
        UnitScope scope(r.unit);
        LengthConverterOnUsage c(1);
        EXPECT_DOUBLE_EQ(c.convert(r.metres, 6), r.shown) << r.unit;
        // A tolerance is used because scaling there and back may not be exact in binary.
        EXPECT_NEAR(c.revert(String::number(r.shown)), r.metres, 1e-12) << r.unit;
        EXPECT_EQ(c.getUnitAbbrev(true).toUtf8(), r.abbrev);
    }
}

TEST(LengthConverterOnUsage, RoundsToDecimalsAndFallsBackOnText)
{
    UnitScope scope(2);
    LengthConverterOnUsage c(1);
    // 0.00012345678 m is 0.12345678 mm, cut to six decimals after scaling, not before.
    EXPECT_DOUBLE_EQ(c.convert(0.00012345678, 6), 0.123457);
    EXPECT_DOUBLE_EQ(c.convert(-0.0000000001, 6), 0.0);
    EXPECT_EQ(c.convert(-0.0000000001, 6), 0.0);
    EXPECT_DOUBLE_EQ(c.revert(String(u" 250 ")), 0.25);
    // A number with trailing text is refused whole, and the fallback comes back as given: 7.0
    // stays 7.0, not scaled from millimetres.
    EXPECT_DOUBLE_EQ(c.revert(String(u"12abc"), 7.0), 7.0);
    EXPECT_DOUBLE_EQ(c.revert(String(), 3.0), 3.0);
    EXPECT_DOUBLE_EQ(c.revert(String(u"nan"), 3.0), 3.0);
    struct Text { double v; const char *text; } texts[] = {
        {0.0001, "0.0001"}, {12.5, "12.5"}, {200, "200"}, {-0.0000001, "0"}, {1e-7, "0"}, {-3.25, "-3.25"}};
    for (const Text &t : texts)
        EXPECT_EQ(LengthConverterOnUsage::numberText(t.v).toUtf8(), t.text);
    EXPECT_EQ(c.convertText(0.00012345678).toUtf8(), "0.123457");
    // Other usages read their own attribute (0 here: metres).
    EXPECT_EQ(LengthConverterOnUsage(4).getUnitAbbrev(false).toUtf8(), "m");
}

// Angles as the status texts show them: degrees unless attribute 115 says
// radians or gon; exactly `rounding` decimals, never "-0".
// A workspace coordinate shows to the millimetre in every unit, also a
// map-grid northing.
TEST(LengthConverterOnUsage, CoordinatesShowToTheMillimetre)
{
    // Decimals are the fewest whose last digit is at most 1 mm: two for inches (0.254 mm), as one
    // would step by 2.54 mm.
    struct Row { int unit; int decimals; const char *shown; };
    const Row rows[] = {
        {0, 3, "5403209.105"}, {1, 1, "540320910.5"}, {2, 0, "5403209105"},
        {3, 3, "5909021.331"}, {4, 3, "17727063.993"}, {5, 2, "212724767.91"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.unit);
        EXPECT_EQ(LengthConverterOnUsage::millimetreDecimals(r.unit), r.decimals);
        UnitScope scope(r.unit);
        EXPECT_EQ(LengthConverterOnUsage(LengthConverterOnUsage::Display).formatCoordinate(5403209.105).toUtf8(), r.shown);
    }
}

TEST(AngleConverterOnUsage, FormatsInTheChosenUnit)
{
    struct Row {
        int unit;
        double radians;
        int rounding;
        const char16_t *text;
        const char16_t *abbrev;
    } rows[] = {
        {0, 0.5235987755982988, 2, u"30.00", u"\u00b0"}, {0, -1e-9, 2, u"0.00", u"\u00b0"},
        {1, 1.25, 3, u"1.250", u"rad"},                  {2, 1.5707963267948966, 1, u"100.0", u"gon"},
        {9, 3.141592653589793, 0, u"180", u"\u00b0"},
    };
    for (const Row &r : rows) {
        auto old = LengthConverterOnUsage::setUnitSource([&](int a) { return a == 115 ? r.unit : 0; });
        const AngleConverterOnUsage angles(1);
        EXPECT_EQ(angles.format(r.radians, r.rounding), String(r.text)) << r.unit;
        EXPECT_EQ(angles.getUnitAbbrev(false), String(r.abbrev));
        // Reached even after a failed check, since EXPECT does not return. An ASSERT above could
        // leave the source holding a dangling reference to `r`.
        LengthConverterOnUsage::setUnitSource(old);
    }
    // Lengths likewise, with the display unit of attribute 113.
    auto old = LengthConverterOnUsage::setUnitSource([](int a) { return a == 113 ? 2 : 0; });
    EXPECT_EQ(LengthConverterOnUsage(1).format(1.23456, 1), String(u"1234.6"));
    // -0.00001 m is -0.01 mm and keeps its sign; the next value, -0.001 mm, rounds to zero and
    // loses it.
    EXPECT_EQ(LengthConverterOnUsage(1).format(-0.00001, 2), String(u"-0.01"));
    EXPECT_EQ(LengthConverterOnUsage(1).format(-0.000001, 2), String(u"0.00"));
    LengthConverterOnUsage::setUnitSource(old);
}
