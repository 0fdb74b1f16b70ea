/*
 * Pins down what callers may rely on in Text: number formatting and parsing, editing, the cached
 * narrow copy, 8-bit conversion, null input, joining a List and equality. Most checks build a Text
 * from a UTF-16 literal or a number, apply one operation and compare the result through s(), which
 * turns it into a std::string.
 */
#include "base/Error.h"
#include "base/List.h"
#include "base/Text.h"

#include <CommaLocale.h>
#include <gtest/gtest.h>

using HarvoBase::Error;
using HarvoBase::List;
using HarvoBase::Text;

namespace {

std::string s(const Text &t)
{
    return t.toStdString();
}

TEST(Text, FormatsDoublesLikePrintfG)
{
    struct Case
    {
        double v;
        int precision;
        // The precision counts significant digits, so 0.987654321 at 7 gives 0.9876543. The
        // exponent form starts below 1e-4 or once the exponent reaches the precision: 1e20 at 15
        // switches, 2147483648 does not.
        const char *expected;
    } cases[] = {
        {0.1, 15, "0.1"},           {1.0, 15, "1"},          {-2.5, 15, "-2.5"},
        {0.987654321, 7, "0.9876543"}, {1e20, 15, "1e+20"},  {1e-5, 15, "1e-05"},
        {2147483648.0, 15, "2147483648"}, {0.0, 15, "0"},    {1.0 / 3.0, 15, "0.333333333333333"},
        {1e300, 15, "1e+300"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s(Text(c.v, c.precision)), c.expected) << c.v << " %." << c.precision << "g";
}

TEST(Text, NumberFormattingIgnoresTheProcessLocale)
{
    // A host program may switch LC_NUMERIC to a comma locale; the notation must not change.
    zytest::CommaLocale comma;
    // Without an active comma locale the checks below would pass and prove nothing, so the test
    // stops here.
    ASSERT_TRUE(comma.active()) << comma.error();
    EXPECT_EQ(s(Text(2.5, 15)), "2.5");
    EXPECT_EQ(s(Text(-0.125, 15)), "-0.125");
    // A parser that followed the comma locale would stop at the dot and give 2.
    EXPECT_EQ(Text(u"2.5").toDouble(), 2.5);
    EXPECT_EQ(Text(u"1e-3").toDouble(), 0.001);
}

TEST(Text, ParsesNumbersLikeTheCRuntime)
{
    struct Case
    {
        const char16_t *text;
        double d;
    } cases[] = {{u"12abc", 12}, {u"1e3", 1000}, {u"-", 0}, {u"  -2.5", -2.5}, {u"abc", 0},
                 {u"+.5", 0.5}, {u"1e+300", 1e300}, {u"", 0}};
    // The longest numeric prefix counts and the rest is ignored; text without one gives 0, not an
    // error.
    for (const auto &c : cases)
        EXPECT_EQ(Text(c.text).toDouble(), c.d) << s(Text(c.text));

    EXPECT_EQ(Text(u"18446744073709551615").toUInt64(), UINT64_MAX);
    // A value beyond 64 bits stays at the maximum instead of wrapping.
    EXPECT_EQ(Text(u"99999999999999999999999").toUInt64(), UINT64_MAX);
    EXPECT_EQ(Text(u"01").toUInt64(), 1u);
    EXPECT_EQ(Text(u"").toUInt64(), 0u);
    EXPECT_EQ(s(Text(uint64_t(0))), "0");
    EXPECT_EQ(s(Text(UINT64_MAX)), "18446744073709551615");
}

TEST(Text, EditingOperations)
{
    EXPECT_EQ(s(Text(u"abc").mid(3)), "");
    EXPECT_EQ(s(Text(u"abcd").mid(1, 10)), "bcd");
    // 1 + UINT64_MAX wraps to 0, so an end computed by plain addition would lie before the start.
    EXPECT_EQ(s(Text(u"abcd").mid(1, UINT64_MAX)), "bcd");
    EXPECT_EQ(s(Text(u"abcd").mid(4, 1)), "");
    EXPECT_EQ(s(Text(u"abcd").mid(1, 2)), "bc");
    EXPECT_EQ(s(Text(u"abc").cutRight(1)), "ab");
    EXPECT_EQ(s(Text(u"abc").cutRight(5)), "");
    EXPECT_EQ(s(Text(u"it's Bob's").remove(u'\'')), "its Bobs");
    EXPECT_EQ(s(Text(u"abc").toUpper()), "ABC");
    EXPECT_EQ(s(Text(u"ab") + Text(u"cd")), "abcd");
    Text t(u"aXbX");
    t.replace(u'X', u'-');
    EXPECT_EQ(s(t), "a-b-");
}

TEST(Text, NarrowCopyIsDroppedOnlyWhenCharactersChange)
{
    Text t(u"abc");
    const char *n = t.narrow();
    EXPECT_STREQ(n, "abc");
    t.replace(u'z', u'y'); // nothing changes
    EXPECT_TRUE(t.hasNarrowCopy());
    // Compares addresses, not contents: the same buffer must still be in use.
    EXPECT_EQ(t.narrow(), n);
    t.replace(u'a', u'A');
    EXPECT_FALSE(t.hasNarrowCopy());
    EXPECT_STREQ(t.narrow(), "Abc");
    t += Text(u"d");
    EXPECT_STREQ(t.narrow(), "Abcd");
    t = Text(u"x");
    EXPECT_STREQ(t.narrow(), "x");
}

TEST(Text, EightBitConversionIsOneToOneAndNeverOverruns)
{
    std::string all;
    // Starts at 1 because a zero byte would end the C string early.
    for (int c = 1; c < 256; ++c)
        all.push_back(char(c));
    Text t = Text::fromNarrow(all.c_str());
    ASSERT_EQ(t.length(), 255u);
    // Catches sign extension: where char is signed, byte 200 is -56 and would widen to 65480.
    for (int c = 1; c < 256; ++c)
        EXPECT_EQ(int(t[uint64_t(c - 1)]), c);
    EXPECT_EQ(std::string(t.narrow()), all);

    // Beyond 8 bits there is no byte: a fixed stand-in, never undefined bytes.
    Text wide(u"a\u20acb");
    EXPECT_STREQ(wide.narrow(), "a?b");
}

TEST(Text, NullInputsGiveTheEmptyText)
{
    Text a(static_cast<const char16_t *>(nullptr));
    EXPECT_TRUE(a.isEmpty());
    Text b(u"x");
    b = static_cast<const char *>(nullptr);
    EXPECT_TRUE(b.isEmpty());
    b = u"y";
    b = static_cast<const char16_t *>(nullptr);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b[0], u'\0');
}

TEST(Text, FromListConcatenatesAndRefusesNullElements)
{
    List<Text> parts;
    parts.append(new Text(u"{"));
    parts.append(new Text(u"1"));
    parts.append(new Text(u"}"));
    EXPECT_EQ(s(Text(parts)), "{1}");
    parts.append(nullptr);
    try {
        Text t(parts);
        // Reached only when the constructor accepts the null element.
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(s(e.message()), "Null pointer dereferenced");
    }
}

TEST(Text, EqualityIsByCodeUnit)
{
    EXPECT_EQ(Text(u"abc"), Text(u"abc"));
    EXPECT_NE(Text(u"abc"), Text(u"ABC"));
    EXPECT_NE(Text(u"ab"), Text(u"abc"));
    // Both parse to the number 1, yet they differ as text.
    EXPECT_NE(Text(u"01"), Text(u"1"));
}

} // namespace
