/*
 * Checks that a product name is the part of a fixed-width field before its first star, and that
 * the program's own field gives "PLOVA".
 */
#include <app/ProductName.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(ProductName, CutAtFirstStar)
{
    struct Case { const char *field; const char *name; };
    const Case cases[] = {
        {"PLOVA**************************", "PLOVA"},
        {"ZyPlova*Pro********************", "ZyPlova"},
        {"NoStarsAtAllInThisFieldOfThirty", "NoStarsAtAllInThisFieldOfThirty"},
        {"*******************************", ""},
    };
    for (const Case &c : cases) {
        // The zero fill ends the text: a case may have at most 31 characters.
        char field[32] = {};
        std::memcpy(field, c.field, std::strlen(c.field));
        EXPECT_EQ(productNameFrom(field).toUtf8(), c.name) << c.field;
    }
}

TEST(ProductName, ProgramFieldIsPlovaAndStable)
{
    const char16_t *first = productNameFromField();
    EXPECT_EQ(Zy::String(first).toUtf8(), "PLOVA");
    // Compares addresses, not text.
    EXPECT_EQ(productNameFromField(), first);
}
