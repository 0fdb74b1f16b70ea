/*
 * Checks that the model context is one shared object, that its colour table holds distinct
 * entries, and that scan point settings written for one viewer stay with it.
 */
#include <zy3d/_3ModelContext.h>

#include <gtest/gtest.h>
#include <set>

using namespace Zy3dv4m8p0i23502t0;

TEST(ModelContext, ColourTableAndScanPointSettingsPerViewer)
{
    _3ModelContext *ctx = _3Models::theContext();
    ASSERT_EQ(ctx, _3Models::theContext());
    ctx->generateColorTable(12);
    const auto colors = ctx->getScanPointColors();
    ASSERT_EQ(colors.size(), 12u);
    std::set<std::array<uint8_t, 3>> distinct(colors.begin(), colors.end());
    EXPECT_EQ(distinct.size(), 12u);
    for (size_t i = 1; i < colors.size(); ++i) {
        // Sum of the channel differences: (255, 0, 0) beside (200, 10, 0) gives 55 + 10 = 65 and
        // passes. Last and first are not compared.
        const int d = std::abs(colors[i][0] - colors[i - 1][0]) + std::abs(colors[i][1] - colors[i - 1][1]) +
                      std::abs(colors[i][2] - colors[i - 1][2]);
        EXPECT_GT(d, 60) << "neighbours are told apart";
    }

    OglViewer a, b;
    // A local copy: edits reach the context only through the setter.
    auto s = ctx->getScanPointSettings(&a);
    s.tomograph = 1;
    s.flags = 1;
    ctx->setScanPointSettings(&a, s);
    EXPECT_EQ(ctx->getScanPointSettings(&a).tomograph, 1);
    EXPECT_EQ(ctx->getScanPointSettings(&b).tomograph, 0);
    // A null viewer is a valid key here, and the write for a must not show under it.
    EXPECT_EQ(ctx->getScanPointSettings(nullptr).flags, 0u);
}
