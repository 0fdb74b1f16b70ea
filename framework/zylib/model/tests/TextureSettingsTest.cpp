/*
 * Writes texture settings to the text form, reads them back and checks that the values survive,
 * both as a child of a transform and in a duplicate of it. The two helpers turn an object into a
 * string and a string into an object, so the tests can also feed in hand-written text. Text
 * without settings must load normally, while malformed settings must give no object and a nonzero
 * result.
 */
#include <zylib/model/RootObject.h>
#include <zylib/model/TextureSettings.h>
#include <zylib/model/Transform.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace Zyv4m8p0i23502t0;

namespace {

std::string text(const Object &o)
{
    std::stringstream out;
    WriteContextBase w;
    EXPECT_EQ(o.writeTo(out, &w), 0);
    return out.str();
}

SmartPtr<Object> read(const std::string &t, int *result)
{
    std::istringstream in(t);
    ReadContextBase r;
    return Object::readObject(in, &r, result);
}

} // namespace

TEST(ZyLibTextureSettings, RoundTripWithTheObjectAndCopies)
{
    SmartPtr<Transform> shown(new Transform(String(u"Meshes")));
    SmartPtr<TextureSettings> t(new TextureSettings);
    // The quotes inside the path check that the writer escapes them and the reader restores them.
    t->set(TextureSettings::Picture, 0x102030, String(u"/data/pictures/wall \"east\" 1.png"));
    shown->addChild(t.get());
    EXPECT_TRUE(t->hasObjFlag(Object::Hidden));

    // Starts at a nonzero value, so the check for 0 passes only if the reader sets it.
    int result = -1;
    SmartPtr<Object> back = read(text(*shown), &result);
    ASSERT_TRUE(back);
    EXPECT_EQ(result, 0);
    // The pointer refers to a child held by the object read back, so that object must outlive its
    // use.
    TextureSettings *b = TextureSettings::of(*back);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getKind(), TextureSettings::Picture);
    EXPECT_EQ(b->getColour(), 0x102030u);
    EXPECT_EQ(b->getPictureFile(), String(u"/data/pictures/wall \"east\" 1.png"));
    EXPECT_TRUE(b->hasObjFlag(Object::Hidden));

    SmartPtr<Object> copy(shown->duplicate(2));
    ASSERT_TRUE(TextureSettings::of(*copy));
    EXPECT_EQ(TextureSettings::of(*copy)->getColour(), 0x102030u);

    // A workspace written before textures were kept reads as before.
    SmartPtr<Object> old = read("Transform \"Meshes\" { }", &result);
    ASSERT_TRUE(old);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(TextureSettings::of(*old));
}

TEST(ZyLibTextureSettings, DamagedSettingsAreRefused)
{
    // Each text spoils one thing; 256, for example, is one more than a colour part of 0 to 255 can
    // hold.
    const struct {
        const char *what;
        const char *text;
    } cases[] = {
        {"unknown kind", "TextureSettings \"Texture\" { texture 7 1 2 3 \"\" }"},
        {"colour out of range", "TextureSettings \"Texture\" { texture 1 1 256 3 \"\" }"},
        {"no file name", "TextureSettings \"Texture\" { texture 2 1 2 3 }"},
        {"not a number", "TextureSettings \"Texture\" { texture x 1 2 3 \"\" }"},
    };
    for (const auto &c : cases) {
        // Starts at 0, the success value, so a reader that returns nothing but reports no error
        // also fails the test.
        int result = 0;
        EXPECT_FALSE(read(c.text, &result)) << c.what;
        EXPECT_NE(result, 0) << c.what;
    }
}
