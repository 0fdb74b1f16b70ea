#include <zybase/String.h>

#include <gtest/gtest.h>

namespace Zy = Zyv4m8p0i23502t0;

TEST(ZyBaseString, NullReadsAsEmpty)
{
    Zy::String s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s, Zy::String::EMPTY);
}
