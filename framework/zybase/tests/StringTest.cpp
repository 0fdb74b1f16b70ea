/*
 * Pins down the behaviour of the shared, UTF-16 based String. Many tests look at the buffer behind
 * the text: copies share it and count their sharers, and a write first gives the writer a buffer
 * of its own. Null, EMPTY and NIL all read as empty text but can be told apart. The other tests
 * run tables of inputs through comparing, searching, formatting, converting and splitting, with
 * most weight on limits and malformed input.
 */
#include <zybase/String.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::String;

TEST(ZyBaseString, NullStringReadsComparesAndPrintsAsEmpty)
{
    String null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_EQ(null.length(), 0);
    EXPECT_EQ(null, String::EMPTY);
    EXPECT_EQ(null.compare(String(u"")), 0);
    EXPECT_EQ(null.compareIgnoreCase(String::EMPTY), 0);
    EXPECT_LT(null.compare(String(u"a")), 0);
    EXPECT_EQ(null[0], u'\0');
    std::ostringstream os;
    os << null;
    EXPECT_EQ(os.str(), "");
    EXPECT_TRUE(null.toQString().isEmpty());
    // The cast picks the UTF-16 constructor; a bare nullptr would fit the narrow one as well.
    EXPECT_EQ(String(static_cast<const char16_t *>(nullptr)).isNull(), true);
}

TEST(ZyBaseString, WritableAccessOnNullOrOutOfRangeYieldsSharedDummy)
{
    String null;
    // Writing access on a null string allocates nothing: it gives the static dummy, and the string
    // stays null.
    char16_t &c = null.writableAt(0);
    EXPECT_EQ(&c, &String::outOfRange);
    EXPECT_TRUE(null.isNull());

    String s(u"abc");
    // Index 3 is the position just past the text, which may not be written through this call.
    EXPECT_EQ(&s.writableAt(3), &String::outOfRange);
    EXPECT_EQ(&s.writableAt(-1), &String::outOfRange);
    // The dummy is shared by the whole program, so it is left at zero for whatever runs next.
    String::outOfRange = 0;
}

TEST(ZyBaseString, SelfAssignAndSharedAssignChangeNoCounts)
{
    String a(u"text");
    String b(a);
    ASSERT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->shareCount(), 2);
    a = a;
    EXPECT_EQ(a.buffer()->shareCount(), 2);
    // Both names already hold the same buffer, so assigning either way must leave the count at 2.
    a.assign(b);
    b = a;
    EXPECT_EQ(a.buffer()->shareCount(), 2);
    {
        String c = a;
        EXPECT_EQ(a.buffer()->shareCount(), 3);
    }
    EXPECT_EQ(a.buffer()->shareCount(), 2);
    EXPECT_EQ(a, u"text");
}

TEST(ZyBaseString, WritableAccessToSharedBufferLeavesOtherSharersUnchanged)
{
    String a(u"hello");
    String b = a;
    String c = b;
    // Three strings share the buffer here. The write first moves a to its own copy, which leaves a
    // count of 2 for b and c and 1 for a.
    a.writableAt(0) = u'J';
    EXPECT_EQ(a, u"Jello");
    EXPECT_EQ(b, u"hello");
    EXPECT_EQ(c, u"hello");
    EXPECT_NE(a.buffer(), b.buffer());
    EXPECT_EQ(b.buffer()->shareCount(), 2);
    EXPECT_EQ(a.buffer()->shareCount(), 1);

    // The constant buffers are never written through either.
    String e = String::EMPTY;
    String n = String::NIL;
    // EMPTY and NIL are shared by everyone, so detaching a copy must not alter them.
    e.unshare();
    EXPECT_TRUE(String::EMPTY.isEmpty());
    EXPECT_TRUE(String::NIL.isEmpty());
    EXPECT_TRUE(n.isNil());

    // A zero written into the text ends it (the length is recomputed).
    String z(u"abcdef");
    z.writableAt(3) = 0;
    EXPECT_EQ(z.length(), 3);
    EXPECT_EQ(z, u"abc");
}

TEST(ZyBaseString, NilIsDistinctFromEmptyButReadsEmpty)
{
    String n = String::NIL;
    EXPECT_TRUE(n.isNil());
    EXPECT_TRUE(n.isEmpty());
    EXPECT_FALSE(String::EMPTY.isNil());
    EXPECT_FALSE(String().isNil());
    EXPECT_FALSE(String(u"").isNil());
    EXPECT_EQ(n, String::EMPTY);
    // Other strings may hold the EMPTY buffer as well, so only the change in its count is checked,
    // not an absolute number.
    const int shares = String::EMPTY.buffer()->shareCount();
    {
        String copy = String::copyEmpty();
        EXPECT_EQ(copy.buffer(), String::EMPTY.buffer());
        EXPECT_EQ(String::EMPTY.buffer()->shareCount(), shares + 1);
    }
    EXPECT_EQ(String::EMPTY.buffer()->shareCount(), shares);
}

TEST(ZyBaseString, CopiesAndReleasesFromManyThreadsKeepCountExact)
{
    const String shared(u"shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            // Each round takes two shares and gives both back; b = a changes nothing, as the
            // buffer is the same. After 160000 rounds over eight threads the count must be 1
            // again, which a non-atomic counter would be likely to miss.
            for (int i = 0; i < 20000; ++i) {
                String a = shared;
                String b(a);
                b = a;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(shared.buffer()->shareCount(), 1);
    EXPECT_EQ(shared, u"shared between threads");
}

TEST(ZyBaseString, Comparisons)
{
    struct Case
    {
        const char16_t *a, *b;
        int exact, ignoreCase;
    };
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},      {u"abc", u"ABC", 1, 0},     {u"abc", u"abd", -1, -1},
        {u"ab", u"abc", -1, -1},     {u"", u"a", -1, -1},        {u"Straße", u"STRASSE", 1, 1},
        {u"Ärger", u"ärger", -1, 0}, {u"z", u"Z", 1, 0},
    };
    // The result must be exactly -1, 0 or 1, and swapping the sides must flip its sign. Ignoring
    // case, only equality is checked. "Straße" and "STRASSE" stay different even then, as ß is not
    // expanded to two letters.
    for (const Case &c : cases) {
        SCOPED_TRACE(String(c.a).toUtf8() + " vs " + String(c.b).toUtf8());
        EXPECT_EQ(String(c.a).compare(String(c.b)), c.exact);
        EXPECT_EQ(String(c.b).compare(String(c.a)), -c.exact);
        EXPECT_EQ(String(c.a).compareIgnoreCase(String(c.b)) == 0, c.ignoreCase == 0);
        EXPECT_EQ(String(c.a).compareEquality(String(c.b)), c.exact == 0);
    }
}

TEST(ZyBaseString, TrimSubstrFind)
{
    const String s(u"  a , b ,c \t");
    EXPECT_EQ(s.trim(), u"a , b ,c");
    EXPECT_EQ(s.trim(String::TrimStart), u"a , b ,c \t");
    EXPECT_EQ(s.trim(String::TrimEnd), u"  a , b ,c");
    EXPECT_EQ(String(u" \t\n").trim(), u"");
    EXPECT_EQ(String().trim(), u"");

    struct Sub
    {
        int start, end;
        const char16_t *expect;
    };
    const String t(u"0123456789");
    // The end is exclusive, and -1 means up to the end of the text. A negative start counts as 0,
    // so {-4, 2} gives "01"; an end past the text is cut back, and an end before the start gives
    // an empty string.
    const Sub subs[] = {{0, -1, u"0123456789"}, {3, 5, u"34"},     {7, -1, u"789"}, {5, 5, u""},
                        {8, 3, u""},            {-4, 2, u"01"},    {8, 99, u"89"},  {20, -1, u""}};
    for (const Sub &c : subs)
        EXPECT_EQ(t.substr(c.start, c.end), c.expect) << c.start << ".." << c.end;

    EXPECT_EQ(s.find(String(u",")), 4);
    // The commas are at 4 and 8, so a search from 5 skips the first one.
    EXPECT_EQ(s.find(String(u","), 5), 8);
    EXPECT_EQ(s.find(u','), 4);
    EXPECT_EQ(s.find(u',', 9), -1);
    EXPECT_EQ(s.find(String(u"x")), -1);
    EXPECT_EQ(s.find(String(u","), 100), -1);
    // An empty text is found right at the start position.
    EXPECT_EQ(s.find(String(u""), 2), 2);
    EXPECT_EQ(String(u"Hello World").findIgnoreCase(String(u"WORLD")), 6);
    EXPECT_EQ(String(u"a/b/c").findLast(u'/'), 3);
    EXPECT_EQ(String().find(u'a'), -1);
}

TEST(ZyBaseString, InsertionOfNumbersAndTexts)
{
    String s(u"n=");
    // The last number is -(2^53 + 1), which a double cannot hold; a detour through floating point
    // would change its final digit.
    s << 42 << u' ' << -7 << u' ' << 3000000000u << u' ' << 2.5 << u' ' << int64_t(-9007199254740993LL) << "!";
    EXPECT_EQ(s, u"n=42 -7 3000000000 2.5 -9007199254740993!");
    String c;
    // Characters go in as text, not as their numeric codes.
    c << 'x' << u'y' << 1;
    EXPECT_EQ(c, u"xy1");
    EXPECT_EQ(String::number(0.1), u"0.1");
    EXPECT_EQ(String::number(1.0 / 3.0, 3), u"0.333");
    EXPECT_EQ(String::hexNumber(255, 4), u"00ff");

    // Appending to itself and growing across many appends.
    String self(u"ab");
    // Source and target are the same buffer, so growing it must not lose the text still to be
    // copied.
    self.append(self);
    EXPECT_EQ(self, u"abab");
    String grow;
    for (int i = 0; i < 1000; ++i)
        grow << u'x';
    EXPECT_EQ(grow.length(), 1000);
    String shared = grow;
    // The buffer is shared at this point, so the append must detach before it writes.
    grow << u'y';
    EXPECT_EQ(shared.length(), 1000);
    EXPECT_EQ(grow.length(), 1001);
}

TEST(ZyBaseString, FormatIsSafeWithAnyFormatText)
{
    struct Case
    {
        String result;
        const char16_t *expect;
    };
    // Each directive is checked against the type of its argument: %d given a text, or %s given 5,
    // comes out as written. That also holds for %n and for a lone % at the end. With %04x, 255
    // becomes ff padded to 00ff.
    const Case cases[] = {
        {String::format(u"%s: %d", String(u"count"), 12), u"count: 12"},
        {String::format(u"%5d|%-4s|%04x", 42, "ab", 255u), u"   42|ab  |00ff"},
        {String::format(u"%.2f %g", 3.14159, 0.5), u"3.14 0.5"},
        {String::format(u"100%%"), u"100%"},
        // Directives without (or with the wrong kind of) argument print as written.
        {String::format(u"[print(\"%s\")] %s %n", String(u"file.kvw")), u"[print(\"file.kvw\")] %s %n"},
        {String::format(u"%d", String(u"text")), u"%d"},
        {String::format(u"%s", 5), u"%s"},
        {String::format(u"%ls and %S", u"wide", String(u"S")), u"wide and S"},
        {String::format(u"trailing %"), u"trailing %"},
        {String::format(u"%c", char16_t(u'Z')), u"Z"},
        // An unknown conversion takes no argument.
        {String::format(u"Progress 50%, file %s", String(u"a.kvw")), u"Progress 50%, file a.kvw"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expect);
}

TEST(ZyBaseString, IncrementIndex)
{
    // Only digits at the very end count. Their width is kept, so Scan007 becomes Scan008, and
    // grows when needed, as from 9 to 10. Without such digits a blank and a 1 are added, even to
    // an empty text.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"Plane 1", u"Plane 2"}, {u"Plane 9", u"Plane 10"}, {u"Scan007", u"Scan008"}, {u"Scan099", u"Scan100"},
        {u"Plane", u"Plane 1"},   {u"", u" 1"},              {u"99", u"100"},          {u"a1b", u"a1b 1"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(String(in).incrementIndex(), out) << String(in);
}

TEST(ZyBaseString, EscapesAndShortening)
{
    EXPECT_EQ(String(u"a\\nb\\tc\\\\d\\\"e").escToControls(true), u"a\nb\tc\\d\"e");
    // With false the doubled backslash stays doubled, while \n is still turned into a line break.
    EXPECT_EQ(String(u"a\\nb\\\\").escToControls(false), u"a\nb\\\\");
    // \x41 is the letter A. An unknown escape and a single backslash at the end are kept as they
    // are.
    EXPECT_EQ(String(u"\\x41\\q\\").escToControls(true), u"A\\q\\");
    EXPECT_EQ(String(u"no escapes").escToControls(true), u"no escapes");

    const String path(u"/very/long/folder/name/with/a/file.kvs");
    // The limit of 20 includes the dots: 7 characters from the front, 3 dots and the last 10
    // characters.
    const String shortPath = path.shortenString(20, 10);
    EXPECT_EQ(shortPath.length(), 20);
    EXPECT_EQ(shortPath, u"/very/l...a/file.kvs");
    EXPECT_EQ(String(u"short").shortenString(20, 10), u"short");
    // A limit of 2 has no room for dots or tail, so the text is simply cut.
    EXPECT_EQ(String(u"abcdef").shortenString(2, 10), u"ab");
}

TEST(ZyBaseString, ConversionsRoundTrip)
{
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it.
    const char *utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE6\x97\xA5";
    const String s(utf8);
    // Five letters, a blank, two units for the emoji, a blank and one more character make 10.
    EXPECT_EQ(s.length(), 10); // the emoji is a surrogate pair
    EXPECT_EQ(s.toUtf8(), utf8);
    EXPECT_EQ(String(s.toQString()), s);
    EXPECT_EQ(s.toQString(), QString::fromUtf8(utf8));
    EXPECT_EQ(String(std::string(utf8)), s);
    EXPECT_EQ(String(s.toWString().c_str()), s);
    EXPECT_EQ(String(s.toU16String()), s);
    EXPECT_EQ(String("abc", 2), u"ab");
    // The text ends at an embedded zero, whatever count was given.
    EXPECT_EQ(String("ab\0cd", 5).length(), 2);
    EXPECT_EQ(String(u"ab\0cd", 5), u"ab");
    EXPECT_TRUE(String(u"\0x", 2).isEmpty());
    EXPECT_EQ(String(u"\0x", 2).length(), 0);
    String appended(u"a");
    appended.append(u"b\0c", 3);
    EXPECT_EQ(appended.length(), 2);
    EXPECT_EQ(String(u"abc", 2), u"ab");
    // Invalid UTF-8 reads as replacement characters, never past the bytes.
    const char bad[] = {'a', char(0xC3), 'b', char(0xFF)};
    // The array has no terminator, so the count is what stops the reader. 0xC3 announces a second
    // byte that "b" cannot be, and 0xFF is not valid anywhere in UTF-8.
    const String b(bad, 4);
    EXPECT_EQ(b.charAt(0), u'a');
    EXPECT_EQ(b.charAt(b.length() - 1), u'\xFFFD');

    bool ok = false;
    EXPECT_EQ(String(u" 42 ").toInt(&ok), 42);
    EXPECT_TRUE(ok);
    // Blanks around a number are accepted, but other trailing characters make the whole conversion
    // fail with 0.
    EXPECT_EQ(String(u"4x").toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(String(u"2.5").toDouble(&ok), 2.5);
    EXPECT_TRUE(ok);
}

TEST(ZyBaseString, SplitString)
{
    struct Case
    {
        const char16_t *text;
        char16_t sep;
        std::vector<String> expect;
    };
    const Case cases[] = {
        {u"Selection|View All", u'|', {u"Selection", u"View All"}},
        {u"|a||b|", u'|', {u"a", u"b"}},
        {u"\nline1\n\n\nline2\n", u'\n', {u"line1", u"line2"}},
        {u"whole", u'|', {u"whole"}},
        {u"", u'|', {}},
        {u"|||", u'|', {}},
    };
    for (const Case &c : cases) {
        // The entry already present shows that the parts are appended and the vector is not
        // cleared. Empty parts are dropped, so "|a||b|" adds just two.
        std::vector<String> out{String(u"before")};
        auto end = Zy::splitString(String(c.text), out, c.sep);
        ASSERT_EQ(out.size(), c.expect.size() + 1) << String(c.text);
        EXPECT_EQ(end, out.end());
        EXPECT_EQ(out[0], u"before");
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(out[i + 1], c.expect[i]);
    }
    std::vector<String> none;
    EXPECT_EQ(Zy::splitString(String(), none, u'|'), none.end());
    EXPECT_TRUE(none.empty());
}

// Unlike toInt, this stops at the first character that does not fit and keeps what it has: "
// -12abc" gives -12. A blank after the sign leaves no digits and gives 0, "0x10" stops after its
// 0, and values outside the 32-bit range are held at the nearest limit.
TEST(String, LeadingIntReadsLikeTheCLibrary)
{
    struct Row { const char16_t *text; int32_t value; } rows[] = {
        {u" -12abc", -12}, {u"+7", 7}, {u"abc", 0}, {u"\t 42", 42}, {u"", 0}, {u"-", 0}, {u"- 3", 0},
        {u"99999999999", INT32_MAX}, {u"-99999999999", INT32_MIN}, {u"12.9", 12}, {u"0x10", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(String(r.text).toLeadingInt(), r.value) << String(r.text).toUtf8();
}
