/*
 * Checks the frame encoder and decoder, the command splitter, the argument reader and the version
 * parser against fixed inputs. The stream tests build bytes with frame(), which goes through the
 * real encoder, or with rawHeader(), which can also describe frames the encoder refuses, and feed
 * them to a fresh decoder. They separate three outcomes: a broken header ends the stream, while a
 * bad command text or a frame too large for memory costs just that frame.
 */
#include <zylib/channel/ChannelArgs.h>
#include <zylib/channel/ChannelFrame.h>
#include <zylib/channel/ChannelVersion.h>

#include <zytest/AddressSpace.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
// Uses EXPECT because ASSERT needs a function returning void; after a failed encode the caller
// goes on with whatever is in out.
std::vector<uint8_t> frame(std::string_view text, std::string_view payload = {})
{
    std::vector<uint8_t> out;
    EXPECT_TRUE(Zy::ChannelFrame::encode(text, reinterpret_cast<const uint8_t *>(payload.data()), payload.size(), out));
    return out;
}

// Writes the magic and then both lengths as 32-bit numbers, high byte first, so a length of 4
// becomes 00 00 00 04. Nothing is checked, which lets a test announce lengths that do not fit.
std::vector<uint8_t> rawHeader(std::string_view magic, uint32_t textLen, uint32_t payloadLen)
{
    std::vector<uint8_t> h(magic.begin(), magic.end());
    for (uint32_t v : {textLen, payloadLen})
        for (int s = 24; s >= 0; s -= 8)
            h.push_back(uint8_t(v >> s));
    return h;
}
} // namespace

TEST(ChannelFrame, MessageSurvivesAnySplitOfTheStream)
{
    // The length 5 is given explicitly so that the final NUL belongs to the payload; a view made
    // from the literal alone would stop before it. This frame has 12 header, 14 text and 5 payload
    // bytes, 31 in all.
    auto bytes = frame("Parameter (5;)", std::string_view("a=1\n\0", 5));
    const auto second = frame("ConnectionEstablished ()");
    bytes.insert(bytes.end(), second.begin(), second.end());
    // Both ends are included, so one of the two feeds is empty at cut 0 and at the full size.
    // Other cuts fall inside the header, the text and the payload.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        Zy::FrameDecoder d;
        std::vector<Zy::FrameDecoder::Item> items;
        ASSERT_EQ(d.feed(bytes.data(), cut, items), Zy::FrameDecoder::Status::Ok);
        ASSERT_EQ(d.feed(bytes.data() + cut, bytes.size() - cut, items), Zy::FrameDecoder::Status::Ok);
        ASSERT_EQ(items.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(items[0].message.text, "Parameter (5;)");
        EXPECT_EQ(items[0].message.payload.size(), 5u);
        EXPECT_EQ(items[1].message.text, "ConnectionEstablished ()");
        EXPECT_EQ(d.pendingBytes(), 0u);
    }    // fed in pieces of every size from one byte on: the same two messages
    for (size_t piece = 1; piece <= bytes.size(); ++piece) {
        Zy::FrameDecoder d;
        std::vector<Zy::FrameDecoder::Item> items;
        for (size_t pos = 0; pos < bytes.size(); pos += piece)
            ASSERT_EQ(d.feed(bytes.data() + pos, std::min(piece, bytes.size() - pos), items),
                      Zy::FrameDecoder::Status::Ok);
        ASSERT_EQ(items.size(), 2u) << "pieces of " << piece;
        // Compared as a string with its length, so a lost NUL at the end would show.
        EXPECT_EQ(std::string(items[0].message.payload.begin(), items[0].message.payload.end()),
                  std::string("a=1\n\0", 5));
        EXPECT_EQ(items[1].message.text, "ConnectionEstablished ()");
        EXPECT_EQ(d.pendingBytes(), 0u);
    }
}

TEST(ChannelFrame, BrokenHeadersStopTheStream)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // Just the 12 header bytes are fed, so the decoder has to refuse before text or payload
    // arrive. Without believable lengths it could not find where the next frame starts.
    const Case cases[] = {
        {"wrong magic", rawHeader("ZYC2", 4, 0)},
        {"empty text", rawHeader("ZYC1", 0, 0)},
        {"text too long", rawHeader("ZYC1", uint32_t(Zy::ChannelFrame::MaxText + 1), 0)},
        {"payload above limit", rawHeader("ZYC1", 4, 0xFFFFFFFFu)},
    };
    for (const auto &c : cases) {
        Zy::FrameDecoder d;
        std::vector<Zy::FrameDecoder::Item> items;
        EXPECT_EQ(d.feed(c.bytes.data(), c.bytes.size(), items), Zy::FrameDecoder::Status::Fatal) << c.what;
        EXPECT_TRUE(items.empty()) << c.what;
        EXPECT_FALSE(d.error().empty()) << c.what;
    }
}

TEST(ChannelFrame, BadCommandTextIsRejectedAndTheNextFrameStillArrives)
{
    // In order: a line break, a leading digit, a hyphen in the name, a UTF-8 lead byte C3 without
    // its continuation byte, and an embedded NUL, which needs the explicit length 7.
    const std::string badTexts[] = {std::string("Scan\nStart ()"), "9Lives ()", "Scan-Start ()", "\xC3\x28 ()",
                                    std::string("Nul\0 ()", 7)};
    for (const auto &bad : badTexts) {
        // The header is correct and names 3 payload bytes, so the decoder can pass over text and
        // payload together. If it skipped the text alone, "xyz" would be read as the next magic.
        std::vector<uint8_t> bytes = rawHeader("ZYC1", uint32_t(bad.size()), 3);
        bytes.insert(bytes.end(), bad.begin(), bad.end());
        bytes.insert(bytes.end(), {'x', 'y', 'z'});
        const auto good = frame("DataOn ()");
        bytes.insert(bytes.end(), good.begin(), good.end());
        Zy::FrameDecoder d;
        std::vector<Zy::FrameDecoder::Item> items;
        ASSERT_EQ(d.feed(bytes.data(), bytes.size(), items), Zy::FrameDecoder::Status::Ok);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_FALSE(items[0].rejected.empty());
        EXPECT_TRUE(items[1].rejected.empty());
        EXPECT_EQ(items[1].message.text, "DataOn ()");
    }
    std::vector<uint8_t> out;
    // The encoder applies the rule on the sending side too, and leaves the output empty so that no
    // partial frame can be sent.
    EXPECT_FALSE(Zy::ChannelFrame::encode("Bad\rText", nullptr, 0, out));
    EXPECT_TRUE(out.empty());
}

namespace {
// Feeds `bytes` in pieces of `piece` with room for 16 MB beyond what the
// process has, and ends with 0 when the large frame was refused, saying so,
// and the small frames on either side arrived whole.
[[noreturn]] void decodeWithLittleRoom(const std::vector<uint8_t> &bytes, size_t piece)
{
    // 16 << 20 is 16777216 bytes, far below the 60000000 of the large payload but ample for the
    // small frames. The limit holds for the whole process, so this has to run in a child.
    zytest::limitAddressSpace(std::uint64_t(16) << 20);
    Zy::FrameDecoder d;
    std::vector<Zy::FrameDecoder::Item> items;
    // Room for all expected items is taken up front, so the list need not grow while the large
    // frame is being refused.
    items.reserve(8);
    bool ok = true;
    for (size_t pos = 0; pos < bytes.size() && ok; pos += piece)
        ok = d.feed(bytes.data() + pos, std::min(piece, bytes.size() - pos), items) == Zy::FrameDecoder::Status::Ok;
    for (const auto &item : items)
        std::fprintf(stderr, "%s%s\n", item.message.text.c_str(), item.rejected.c_str());
    // The refused frame still yields an item in its place between the other two, and no pending
    // bytes may remain at the end.
    ok = ok && items.size() == 3 && items[0].message.text == "DataOn ()" && items[0].rejected.empty() &&
         items[1].noMemory &&
         items[1].rejected.find("command \"ScanData\" with a payload of 60000000 bytes does not fit in memory") !=
             std::string::npos &&
         items[2].message.text == "DataOff ()" && items[2].message.payload.size() == 3 && d.pendingBytes() == 0;
    // Ends the child at once, without destructors or exit handlers inherited from the test
    // program.
    std::_Exit(ok ? 0 : 1);
}
} // namespace

// A peer may announce a frame this process cannot hold (the program near its
// address-space limit): that frame is refused with its reason, its bytes are
// passed over, and the frames behind it arrive, whether the frame comes in
// one piece or in many.
TEST(ChannelFrame, AFrameThatDoesNotFitInMemoryIsRefusedAndTheStreamGoesOn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space a limit would count";
#else
    std::vector<uint8_t> bytes = frame("DataOn ()");
    const std::string payload(60'000'000, 'p');
    // Built in the parent before the limit exists, so the child already owns the bytes and needs
    // no room for them.
    const auto large = frame("ScanData (1;)", payload);
    bytes.insert(bytes.end(), large.begin(), large.end());
    const auto last = frame("DataOff ()", "end");
    bytes.insert(bytes.end(), last.begin(), last.end());
    // The piece of 7 is shorter than the 12-byte header, so the announcement of the large frame
    // itself arrives split.
    for (size_t piece : {bytes.size(), size_t(65536), size_t(7)}) {
        SCOPED_TRACE(piece);
        // The fast style forks without running the test program again, so the child starts with
        // bytes already built and the parent keeps its full address space.
        GTEST_FLAG_SET(death_test_style, "fast");
        EXPECT_EXIT(decodeWithLittleRoom(bytes, piece), testing::ExitedWithCode(0), "");
    }
#endif
}

TEST(ChannelFrame, CommandSplitKeepsParentheses)
{
    // The arguments keep their parentheses, as ArgReader is given them in that form; a name
    // without any yields empty arguments.
    const struct {
        const char *text, *name, *args;
    } cases[] = {
        {"Test (4;\"\";)", "Test", "(4;\"\";)"},
        {"GPSMeasure", "GPSMeasure", ""},
        {"ScanStop (0)", "ScanStop", "(0)"},
        {"GPSData ($GPGGA,1*00)", "GPSData", "($GPGGA,1*00)"},
    };
    for (const auto &c : cases) {
        auto line = Zy::ChannelFrame::splitCommand(c.text);
        ASSERT_TRUE(line) << c.text;
        EXPECT_EQ(line->name, c.name);
        EXPECT_EQ(line->args, c.args);
    }
}

TEST(ArgReader, ReadsValuesInTheOrderWritten)
{
    Zy::ArgReader r("(8;\"30000 50 30000\";-12;3.5e2;1;)");
    int n = 0, neg = 0;
    std::string text;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(r.readInt(n) && r.readString(text) && r.readInt(neg) && r.readDouble(d) && r.readBool(b));
    EXPECT_EQ(n, 8);
    EXPECT_EQ(text, "30000 50 30000");
    EXPECT_EQ(neg, -12);
    EXPECT_DOUBLE_EQ(d, 350.0);
    EXPECT_TRUE(b);
    // Only the closing parenthesis is left now. A failed read must leave the variable alone, hence
    // the 7, and mark the reader as failed.
    int more = 7;
    EXPECT_FALSE(r.readInt(more));
    EXPECT_EQ(more, 7);
    EXPECT_TRUE(r.failed());

    Zy::ArgReader c("(x;\xC3\xA9)");
    char32_t ch = 0;
    EXPECT_TRUE(c.readChar(ch));
    EXPECT_EQ(ch, U'(');
    EXPECT_TRUE(c.readChar(ch));
    EXPECT_EQ(ch, U'x');
    // The first call takes the semicolon, the second both bytes C3 A9 as the one character U+00E9.
    EXPECT_TRUE(c.readChar(ch) && c.readChar(ch));
    EXPECT_EQ(ch, U'\u00E9');
}

TEST(ArgReader, RefusesWhatDoesNotFit)
{
    // The limits are just crossed where that matters: 99999999999 exceeds a 32-bit int, and
    // 18446744073709551616 is 2^64, one more than a uint64 holds. Negative numbers must be refused
    // for unsigned types, not wrapped.
    const struct {
        const char *text;
        int kind; // 0 int, 1 unsigned, 2 uint64, 3 double, 4 string
    } cases[] = {
        {"(abc;)", 0}, {"(99999999999;)", 0}, {"(-1;)", 1}, {"(-5;)", 2}, {"(18446744073709551616;)", 2},
        {"(;)", 3},    {"(\"open;)", 4},      {"()", 4},    {"", 0},
    };
    for (const auto &c : cases) {
        Zy::ArgReader r(c.text);
        int i = 0;
        unsigned u = 0;
        uint64_t u64 = 0;
        double d = 0;
        std::string s;
        const bool ok = c.kind == 0   ? r.readInt(i)
                        : c.kind == 1 ? r.readUInt(u)
                        : c.kind == 2 ? r.readUInt64(u64)
                        : c.kind == 3 ? r.readDouble(d)
                                      : r.readString(s);
        EXPECT_FALSE(ok) << c.text;
    }
}

TEST(ChannelVersion, ComparesNumbersNotText)
{
    // Dereferences the result unchecked, so it may be given readable versions only.
    auto v = [](const char *t) { return *Zy::parseVersionPrefix(t); };
    EXPECT_LT(v("3.0.5"), v("3.1"));
    // As numbers 10 is above 1, where a text comparison would put "10.0" before "3.1". Numbers
    // left out count as zero.
    EXPECT_FALSE(v("3.10") < v("3.1"));
    EXPECT_FALSE(v("10.0") < v("3.1"));
    EXPECT_EQ(v("3.1"), v("3.1.0"));
    EXPECT_LT(v("1.6.1"), Zy::VersionNum(1, 6, 2));
    EXPECT_EQ(Zy::releaseNumbers(v("1.6.2")), "1.6.2.0");
    EXPECT_EQ(Zy::releaseNumbers(v("3")), "3.0.0.0");
    size_t used = 0;
    ASSERT_TRUE(Zy::parseVersionPrefix("1.6.2;3.1;)", &used));
    // The count stops before the semicolon, which is what commandInterfaceInfo() relies on to find
    // the second version.
    EXPECT_EQ(used, 5u);
    // A fifth number is not read (it would be taken for a release kind).
    ASSERT_TRUE(Zy::parseVersionPrefix("1.2.3.4.5", &used));
    EXPECT_EQ(used, 7u);
    // A version must begin with a digit, and a number that is too large is refused, not cut down.
    for (const char *bad : {"", "x1", ".5", "70000.1", "99999999999999999999"})
        EXPECT_FALSE(Zy::parseVersionPrefix(bad)) << bad;
}
