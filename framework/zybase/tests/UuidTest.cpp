/*
 * Checks that generated identifiers are distinct and survive a round trip through text, and that
 * malformed text is refused without touching the caller's value.
 */
#include <zybase/Uuid.h>

#include <gtest/gtest.h>

#include <set>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::Uuid;

TEST(ZyBaseUuid, GenerateTextAndNil)
{
    std::set<Uuid> seen;
    // insert() reports false for a value already in the set, so one repeat among the 1000 fails
    // here.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(seen.insert(Uuid::generate()).second);
    const Uuid u = Uuid::generate();
    EXPECT_FALSE(u.isNil());
    const Zy::String text = u.str();
    EXPECT_EQ(text.length(), 38);
    EXPECT_EQ(text[0], u'{');
    Uuid back;
    ASSERT_TRUE(Uuid::fromString(text, back));
    EXPECT_EQ(back, u);
    // Reading accepts upper-case digits and does not need the opening brace.
    ASSERT_TRUE(Uuid::fromString(text.substr(1, 37).toUpper(), back));
    EXPECT_EQ(back, u);

    EXPECT_TRUE(Uuid::getNIL().isNil());
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid::getNIL().str(), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(ZyBaseUuid, MalformedTextIsRejected)
{
    // Among these are a last group with a digit too few or too many, a digit that is not
    // hexadecimal, a plus for a hyphen and an opening brace left unclosed.
    const char16_t *bad[] = {u"",
                             u"{}",
                             u"00000000-0000-0000-0000-00000000000",
                             u"{00000000-0000-0000-0000-0000000000000}",
                             u"g0000000-0000-0000-0000-000000000000",
                             u"00000000+0000-0000-0000-000000000000",
                             u"{00000000-0000-0000-0000-000000000000",
                             u"0000000000000000000000000000000000000"};
    for (const char16_t *b : bad) {
        Uuid keep = Uuid::generate();
        const Uuid before = keep;
        EXPECT_FALSE(Uuid::fromString(Zy::String(b), keep)) << Zy::String(b);
        EXPECT_EQ(keep, before);
    }
}
