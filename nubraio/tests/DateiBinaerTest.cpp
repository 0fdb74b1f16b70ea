/*
 * Tests the binary writer and reader on string streams. Written bytes are compared with hand-built
 * sequences, and the reader is given complete, cut and falsely sized input. The reader takes the
 * version header in its constructor, so the later reads start at the body. A progress display
 * passed to it records how many bytes it reports and where it jumps.
 */
#include "ByteFixture.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace HarvoIO;
using fixture::Bytes;

namespace {

// The reader takes ownership of the display, so the results go through pointers to variables of
// the test, which must outlive the reader.
struct Counter : StatusAnzeige
{
    uint64_t *total;
    std::vector<uint64_t> *jumps;
    Counter(uint64_t *t, std::vector<uint64_t> *j) : StatusAnzeige(100, Text(u"Text")), total(t), jumps(j) {}
    void advance(uint64_t n) override { *total += n; }
    void jumpTo(uint64_t p) override { jumps->push_back(p); }
};

TEST(DateiBinaer, WritesLittleEndianPrimitives)
{
    std::ostringstream os;
    DateiBinaerOut out(os);
    // The version is an int32 followed by the five characters of its text, with no length in
    // front.
    EXPECT_TRUE(out.writeVersion(3, Text(u"1.108")));
    EXPECT_TRUE(out.writeInt32(-2));
    EXPECT_TRUE(out.writeFloat64(1.5));
    EXPECT_TRUE(out.writeFloat32(-0.25f));
    EXPECT_TRUE(out.writeByte(0xAB));
    // A text is its int32 length and then its characters, so an empty one is four zero bytes.
    // writeBytes puts no length in front.
    EXPECT_TRUE(out.writeText(Text(u"{{0}}")));
    EXPECT_TRUE(out.writeText(Text()));
    EXPECT_TRUE(out.writeBytes({1, 2}));
    // The lowest byte comes first: -2 gives fe ff ff ff, and 1.5, which is 0x3FF8000000000000,
    // ends in f8 3f. The strings are built with explicit lengths because a literal alone would end
    // at its first zero byte.
    EXPECT_EQ(os.str(), Bytes()
                            .chars(std::string("\x03\x00\x00\x00", 4))
                            .chars("1.108")
                            .chars(std::string("\xfe\xff\xff\xff", 4))
                            .chars(std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8))
                            .chars(std::string("\x00\x00\x80\xbe", 4))
                            .u8(0xAB)
                            .i32(5)
                            .chars("{{0}}")
                            .i32(0)
                            .u8(1)
                            .u8(2)
                            .b);
    // A version text the reader would not take back is refused.
    EXPECT_FALSE(out.writeVersion(3, Text(u"1.10")));
}

TEST(DateiBinaer, ReadsTheHeaderAtConstruction)
{
    // Version 2 has no version text, while 3 and 4 are followed by five bytes of whatever content.
    // A header that ends early gives version -1 and an empty text.
    struct Case
    {
        std::string bytes;
        int32_t version;
        const char *versionText;
    } cases[] = {
        {Bytes().i32(3).chars("1.108").b, 3, "1.108"},
        {Bytes().i32(3).chars("zz\x01\xff!").b, 3, "zz\x01\xff!"},
        {Bytes().i32(2).b, 2, ""},
        {Bytes().i32(4).chars("abcde").b, 4, "abcde"},
        {Bytes().i32(3).chars("1.1").b, -1, ""}, // header cut short
        {std::string("\x03\x00", 2), -1, ""},
        {"", -1, ""},
    };
    for (const auto &c : cases) {
        std::istringstream is(c.bytes);
        DateiBinaerIn in(is);
        EXPECT_EQ(in.version(), c.version);
        EXPECT_EQ(in.versionText().toStdString(), c.versionText);
    }
}

TEST(DateiBinaer, ReadsBackWhatWasWrittenAndReportsProgress)
{
    std::ostringstream os;
    {
        DateiBinaerOut out(os);
        out.writeVersion(3, Text(u"1.108"));
        out.writeInt32(INT32_MIN);
        out.writeFloat64(-1e-300);
        out.writeFloat32(3.5f);
        out.writeText(Text::fromNarrow("\xe4x"));
        out.writeByte(7);
    }
    uint64_t total = 0;
    std::vector<uint64_t> jumps;
    std::istringstream is(os.str());
    DateiBinaerIn in(is, std::make_unique<Counter>(&total, &jumps));
    // The constructor has already reported the header: 4 bytes of version and 5 of text.
    EXPECT_EQ(total, 9u);
    const uint64_t mark = in.position();
    int32_t i;
    double d;
    float f;
    Text t;
    uint8_t b;
    ASSERT_TRUE(in.readInt32(i) && in.readFloat64(d) && in.readFloat32(f) && in.readText(t) && in.readByte(b));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(d, -1e-300);
    EXPECT_EQ(f, 3.5f);
    EXPECT_EQ(t.length(), 2u);
    EXPECT_EQ(t[0], u'\u00e4');
    EXPECT_EQ(b, 7);
    // The text counts 4 bytes of length and 2 characters, so U+00E4 takes one byte in the file.
    // The sum is 32.
    EXPECT_EQ(total, 9u + 4 + 8 + 4 + 4 + 2 + 1);
    EXPECT_FALSE(in.readByte(b)); // past the end
    EXPECT_TRUE(in.failed());
    // Seeking must work after a failed read and make the reader usable again. The display gets the
    // target as an absolute position.
    ASSERT_TRUE(in.seek(mark));
    EXPECT_EQ(jumps, std::vector<uint64_t>{mark});
    ASSERT_TRUE(in.readInt32(i));
    EXPECT_EQ(i, INT32_MIN);
}

TEST(DateiBinaer, LengthsAreCheckedBeforeTheyAreTrusted)
{
    // A length is accepted if it is not negative and that many bytes remain: 3 before "abc"
    // passes, 4 does not. The last body ends inside the length itself.
    struct Case
    {
        std::string body;
        bool ok;
    } cases[] = {
        {Bytes().i32(0).b, true},
        {Bytes().i32(3).chars("abc").b, true},
        {Bytes().i32(4).chars("abc").b, false},
        {Bytes().i32(-1).chars("abc").b, false},
        {Bytes().i32(INT32_MIN).b, false},
        {Bytes().i32(INT32_MAX).chars("short").b, false}, // must not reserve 2 GiB
        {Bytes().chars("\x01\x00").b, false},
    };
    for (const auto &c : cases) {
        // A valid header in front leaves the body alone to decide the result.
        std::istringstream is(Bytes().i32(3).chars("1.108").b + c.body);
        DateiBinaerIn in(is);
        Text t(u"old");
        EXPECT_EQ(in.readText(t), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(in.failed());
        }
    }
    std::istringstream is(Bytes().i32(2).chars("ab").b);
    DateiBinaerIn in(is);
    std::vector<uint8_t> bytes;
    // Two bytes remain and 2^40 are asked for. The vector must stay empty, so the size is checked
    // before it is resized.
    EXPECT_FALSE(in.readBytes(uint64_t(1) << 40, bytes));
    EXPECT_TRUE(bytes.empty());
}

} // namespace
