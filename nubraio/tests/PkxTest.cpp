/*
 * Builds files byte by byte in memory, reads them through DateiBinaerIn and PkxDatei, and checks
 * the result code, the parsed tree and the bytes written back. header3 and file3 supply a valid
 * version 3 file, whose version, info text, tree or length the tests then vary. Parsed does a
 * whole read in its constructor and rewritten sends the tree through DateiBinaerOut, so both
 * directions are compared with hand-built bytes. A broken layout is expected to give a result code
 * and no tree, a broken info text an exception. The last test covers the text records of
 * BereichAllePunkte and Range.
 */
#include "ByteFixture.h"

#include "base/Error.h"
#include "base/Parser.h"
#include "format/Bereich.h"
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"
#include "format/PkxDatei.h"
#include "format/Octree.h"
#include "format/PkxInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace HarvoIO;
using fixture::Bytes;
using HarvoBase::Error;
using HarvoBase::ErrorParser;
using HarvoBase::ErrorSerialisierung;

namespace {

// Four elements in fixed order: precision, check code, grip position, then noise and average
// distance. The same string is used as reader input and as expected writer output, so spacing and
// number format (10.5, -2, 0.01) must stay exactly as toText() produces them.
const std::string infoExample = "{{0},{\"\"},{Position,{},{10.5,-2,3.25}},{0.01,0.02}}";

// The info length is taken from the string itself, so tests that need a wrong length must build
// the header by hand. Capacity and count are signed here, which lets tests store negative values.
Bytes header3(const std::string &info, int32_t capacity, int32_t count)
{
    return Bytes().i32(3).chars("1.108").i32(int32_t(info.size())).chars(info).range(0, 0, 0, 10, 20, 30)
        .i32(capacity).i32(count);
}

// A version 3 file: a node holding two leaves, with every point kind, a "C"
// record whose count byte says 5 and an attribute record of kind "E".
Bytes file3(const std::string &info, int cCount = 5)
{
    // The meaning of a byte depends on where it stands. Inside a leaf 'E' starts a point record
    // and 'F' closes the leaf; directly inside a node 'E' closes the node. The count of 5 in the
    // header matches the three points of the first leaf plus the two of the second.
    return header3(info, 5000, 5)
        .u8('X').range(0, 0, 0, 10, 20, 30)
        .u8('Y').range(0, 0, 15, 5, 10, 30)
        .point('C', 1.5, 2.5, 20, {10, 20, 30}, cCount)
        .point('E', 2, 3, 16, {7, 8})
        .point('G', 4, 4, 29, {200})
        .u8('F')
        .u8('Y').range(5, 10, 0, 10, 20, 15)
        .point('N', 9, 19, 1, {})
        .point('Q', 6, 11, 2, {})
        .u8('F')
        .u8('E');
}

// Members are initialised in declaration order, and this code depends on it: the stream must exist
// before the reader that refers to it, and result comes last because its initialiser runs the read
// into datei. An exception from read() therefore leaves the constructor, and no Parsed object
// exists.
struct Parsed
{
    std::istringstream is;
    DateiBinaerIn in;
    PkxDatei datei;
    int result;
    explicit Parsed(const std::string &bytes, bool asFloat = false) : is(bytes), in(is), result(datei.read(in, asFloat)) {}
};

std::string rewritten(const PkxDatei &d)
{
    std::ostringstream os;
    DateiBinaerOut out(os);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. After a failed write the caller still gets the bytes written
    // so far.
    EXPECT_TRUE(d.write(out));
    return os.str();
}

std::string rgbOf(const Punkt &p)
{
    uint8_t r, g, b;
    p.getRGB(r, g, b);
    // std::to_string has no overload for uint8_t, so the value is promoted to int and 200 gives
    // "200" rather than a character.
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

TEST(Pkx, ReadsVersion3ByteExact)
{
    Parsed f(file3(infoExample).b);
    ASSERT_EQ(f.result, pkxOk);
    const PkxKopf &k = f.datei.kopf;
    EXPECT_EQ(k.version, 3);
    EXPECT_TRUE(k.hasInfo);
    EXPECT_EQ(k.info.precision, 0);
    EXPECT_TRUE(k.info.checkCode.isEmpty());
    EXPECT_TRUE(k.info.hasGrip);
    EXPECT_EQ(k.info.grip, MathPunkt3d(10.5, -2, 3.25));
    EXPECT_TRUE(k.info.hasScanParameters);
    EXPECT_EQ(k.info.noise, 0.01);
    EXPECT_EQ(k.info.averageDistance, 0.02);
    EXPECT_EQ(k.range, Range({0, 0, 0}, {10, 20, 30}));
    EXPECT_EQ(k.leafCapacity, 5000u);
    EXPECT_EQ(k.pointCount, 5u);

    const PkxElement &root = *f.datei.root;
    // These checks are ASSERTs because the lines below index into children and points; going on
    // with a wrong shape would read outside the vectors.
    ASSERT_FALSE(root.leaf);
    ASSERT_EQ(root.children.size(), 2u);
    const PkxElement &a = *root.children[0];
    ASSERT_TRUE(a.leaf);
    EXPECT_EQ(a.range, Range({0, 0, 15}, {5, 10, 30}));
    ASSERT_EQ(a.points.size(), 3u);
    EXPECT_EQ(a.points[0]->typeCode(), 'C');
    EXPECT_EQ(rgbOf(*a.points[0]), "10,20,30"); // count byte 5, still three colour bytes
    EXPECT_EQ(a.points[0]->position(), MathPunkt3d(1.5, 2.5, 20));
    EXPECT_EQ(a.points[1]->typeCode(), 'E'); // an attribute record, not the end of the leaf
    // The cast has no run-time check. It holds because a double read of kind 'E' yields a
    // PunktDoubleUnknown, the class for kinds without a colour meaning.
    EXPECT_EQ(static_cast<const PunktDoubleUnknown &>(*a.points[1]).bytes, (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(rgbOf(*a.points[2]), "200,200,200");
    const PkxElement &b = *root.children[1];
    ASSERT_EQ(b.points.size(), 2u);
    // A point without colour reports mid grey, 128 in each channel, instead of an error.
    EXPECT_EQ(rgbOf(*b.points[0]), "128,128,128");
    EXPECT_EQ(b.points[1]->attributeCount(), 0);

    // Written back, only the count byte of the "C" record changes: to 3.
    EXPECT_EQ(rewritten(f.datei), file3(infoExample, 3).b);
}

TEST(Pkx, ReadsVersion3AsFloatOffsets)
{
    Parsed f(file3(infoExample).b, true);
    ASSERT_EQ(f.result, pkxOk);
    // The offset is the centre of the header range, (0+10)/2, (0+20)/2 and (0+30)/2. Float points
    // are stored relative to it.
    EXPECT_EQ(f.datei.offset, MathPunkt3d(5, 10, 15));
    const Punkt &p = *f.datei.root->children[0]->points[0];
    EXPECT_FALSE(p.isDouble());
    // 1.5-5, 2.5-10 and 20-15. These differences are exact in float, which is why the rewritten
    // file can match byte for byte after the offset is added again.
    EXPECT_EQ(p.position(), MathPunkt3d(-3.5, -7.5, 5));
    EXPECT_EQ(rewritten(f.datei), file3(infoExample, 3).b);
}

TEST(Pkx, ReadsVersion2)
{
    // Version 2 has neither version text nor info, so the range follows the version number at
    // once. Nodes open with 'N' and leaves with 'M', and a point record is built by point2, which
    // takes the coordinates before the kind.
    const std::string v2 = Bytes().i32(2).range(0, 0, 0, 10, 20, 30).i32(1000).i32(3)
        .u8('N').range(0, 0, 0, 10, 20, 30)
        .u8('M').range(0, 0, 0, 5, 10, 15)
        .point2(1.5, 2.5, 3.5, 'C', {1, 2, 3})
        .point2(4, 5, 6, 'G', {77})
        .u8('F')
        .u8('M').range(5, 10, 15, 10, 20, 30)
        .point2(9, 19, 29, 'N', {})
        .u8('F')
        .u8('E').b;
    Parsed f(v2);
    ASSERT_EQ(f.result, pkxOk);
    EXPECT_EQ(f.datei.kopf.version, 2);
    EXPECT_FALSE(f.datei.kopf.hasInfo);
    EXPECT_EQ(f.datei.kopf.leafCapacity, 1000u);
    EXPECT_EQ(f.datei.offset, MathPunkt3d(5, 10, 15)); // the range centre
    const auto &leaf = *f.datei.root->children[0];
    ASSERT_EQ(leaf.points.size(), 2u);
    // Although Parsed was not asked for floats, version 2 points come out as float points, so the
    // offset has to be added to get the file's coordinates back: -3.5+5 gives 1.5.
    EXPECT_FALSE(leaf.points[0]->isDouble());
    EXPECT_EQ(leaf.points[0]->position() + f.datei.offset, MathPunkt3d(1.5, 2.5, 3.5));
    EXPECT_EQ(rgbOf(*leaf.points[0]), "1,2,3");
    EXPECT_EQ(rgbOf(*leaf.points[1]), "77,77,77");
    EXPECT_EQ(f.datei.root->children[1]->points[0]->colourKind(), farbeKeine);

    // Written again it is a version 3 file without info.
    const std::string v3 = Bytes().i32(3).chars("1.108").i32(0).range(0, 0, 0, 10, 20, 30).i32(1000).i32(3)
        .u8('X').range(0, 0, 0, 10, 20, 30)
        .u8('Y').range(0, 0, 0, 5, 10, 15)
        .point('C', 1.5, 2.5, 3.5, {1, 2, 3})
        .point('G', 4, 5, 6, {77})
        .u8('F')
        .u8('Y').range(5, 10, 15, 10, 20, 30)
        .point('N', 9, 19, 29, {})
        .u8('F')
        .u8('E').b;
    EXPECT_EQ(rewritten(f.datei), v3);
}

TEST(Pkx, HeaderVersionsAndInfoLength)
{
    // Drops the four bytes of the version number, so the body starts with the five characters
    // "1.108" and each case can put its own version in front.
    const std::string body = file3(infoExample).b.substr(4);
    struct Case
    {
        std::string bytes;
        int result;
    } cases[] = {
        {Bytes().i32(4).b + body, pkxNeuer}, // a valid version 3 layout is still refused
        {Bytes().i32(1000).b + body, pkxNeuer},
        {Bytes().i32(1).b + body, pkxUngueltig},
        {Bytes().i32(0).b + body, pkxUngueltig},
        {Bytes().i32(-1).b + body, pkxUngueltig},
        {Bytes().i32(3).chars("abcde").b + body.substr(5), pkxOk}, // any five characters
        {Bytes().i32(4).b, pkxUngueltig},                            // newer, but no version text at all
        {"", pkxUngueltig},
    };
    for (const auto &c : cases) {
        Parsed f(c.bytes);
        // The first nine bytes are the version number and its text, enough to identify a case.
        // substr(0, 9) is also valid on the empty string.
        EXPECT_EQ(f.result, c.result) << testing::PrintToString(c.bytes.substr(0, 9));
    }

    // Info length 0: no precision, grip or scan parameters.
    Parsed none(file3("").b);
    ASSERT_EQ(none.result, pkxOk);
    EXPECT_FALSE(none.datei.kopf.hasInfo);
    EXPECT_FALSE(none.datei.kopf.info.hasGrip);
    EXPECT_FALSE(none.datei.kopf.info.hasScanParameters);
    EXPECT_EQ(none.datei.kopf.range.centre(), MathPunkt3d(5, 10, 15));
    EXPECT_EQ(rewritten(none.datei), file3("", 3).b);
}

TEST(Pkx, InfoTextIsWrittenAndReadExactly)
{
    PkxInfo info;
    info.precision = 0;
    info.hasGrip = true;
    info.grip = MathPunkt3d(10.5, -2, 3.25);
    info.hasScanParameters = true;
    info.noise = 0.01;
    info.averageDistance = 0.02;
    EXPECT_EQ(info.toText().toStdString(), infoExample);

    PkxKopf k;
    k.hasInfo = true;
    k.info = info;
    k.range = Range({0, 0, 0}, {10, 20, 30});
    k.pointCount = 5;
    std::ostringstream os;
    DateiBinaerOut out(os);
    ASSERT_TRUE(k.write(out));
    // k.leafCapacity was not set above, so this also fixes the default capacity at 5000.
    EXPECT_EQ(os.str(), header3(infoExample, 5000, 5).b); // length counts bytes, no terminator

    const PkxInfo back = PkxInfo::fromText(Text::fromNarrow(infoExample.c_str()));
    EXPECT_EQ(back.toText().toStdString(), infoExample);
    EXPECT_EQ(back.grip, info.grip);

    // Missing elements from the end, and extras ignored.
    struct Case
    {
        const char *text;
        double precision;
        const char *code;
        bool grip, params;
    } cases[] = {
        {"{{0.5}}", 0.5, "", false, false},
        {"{{+oo},{\"123456789012\"}}", 2147483647.0, "123456789012", false, false},
        {"{{1e-7,9},{\"\",\"x\"},{Position,{},{1,2,3,4}},{1,2,3},extra},more", 1e-7, "", true, true},
    };
    for (const auto &c : cases) {
        const PkxInfo i = PkxInfo::fromText(Text::fromNarrow(c.text));
        EXPECT_EQ(i.precision, c.precision) << c.text;
        EXPECT_EQ(i.checkCode.toStdString(), c.code);
        EXPECT_EQ(i.hasGrip, c.grip);
        EXPECT_EQ(i.hasScanParameters, c.params);
    }
}

TEST(Pkx, MalformedInfoTextsThrowTheNotationsErrors)
{
    // Tells which handler below must catch the error. An element may be left out as a whole, but
    // one that is present must be complete: {1,2} as a position or {1} as scan parameters asks for
    // a missing value and ends in the null pointer error. The precision itself cannot be left out,
    // as "{{}}" shows.
    enum Class { nullPointer, parser, serialisierung };
    struct Case
    {
        const char *text;
        Class cls;
        const char *message;
    } cases[] = {
        {"{}", nullPointer, "Null pointer dereferenced"},
        {",", nullPointer, "Null pointer dereferenced"},
        {"{{}}", nullPointer, "Null pointer dereferenced"},
        {"{{0},{}}", nullPointer, "Null pointer dereferenced"},
        {"{{0},{\"\"},{Position,{},{1,2}}}", nullPointer, "Null pointer dereferenced"},
        {"{{0},{\"\"},{Position,{},{1,2,3}},{1}}", nullPointer, "Null pointer dereferenced"},
        {"{{0},{\"\"},{Grip,{},{1,2,3}}}", serialisierung,
         "Serialisierung::Key \"Grip\" ist ungleich Key \"Position\""},
        {"{{\"x\"}}", parser, "Type error in \"double& Parser::ParserValue::getZahl()\""},
        {"{{0},{1}}", parser, "Type error in \"Text& ParserValue::getText()\""},
        {"0", parser, "Type error in \"const List<ParserValue>& ParserValue::getListe() const\""},
        {"{{0", parser, "Parser::readSet(), closing brace } is missing!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            PkxInfo::fromText(Text::fromNarrow(c.text));
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "no error";
        } catch (const ErrorSerialisierung &e) {
            EXPECT_EQ(c.cls, serialisierung);
            EXPECT_EQ(e.message().toStdString(), c.message);
        } catch (const ErrorParser &e) {
            EXPECT_EQ(c.cls, parser);
            EXPECT_EQ(e.message().toStdString(), c.message);
        } catch (const Error &e) {
            // The general handler stands last, so an exception that arrives here was neither of
            // the two specific kinds.
            EXPECT_EQ(c.cls, nullPointer);
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
    // Through the file reader the error reaches the caller unchanged.
    EXPECT_THROW(Parsed f(file3("{{0},{\"\"},{Grip,{},{1,2,3}}}").b), ErrorSerialisierung);
}

TEST(Pkx, MalformedTreesAreInvalidFiles)
{
    const std::string info = "{{0}}";
    // Header and tree are chosen separately, so a case can pair a sound tree with a wrong count or
    // capacity, or the reverse.
    auto withTree = [&](int32_t capacity, int32_t count, const Bytes &tree) {
        return header3(info, capacity, count).b + tree.b;
    };
    // The smallest tree used here: a leaf as root with one colourless point. It fits a header
    // count of 1, so cases with 0, 2 or -1 fail on the count.
    const Bytes leaf1 = Bytes().u8('Y').range(0, 0, 0, 1, 1, 1).point('N', 0, 0, 0, {}).u8('F');
    // Each row breaks one rule of the layout. In the last one the 'Q' record announces 200
    // attribute bytes but has one, so the closing 'F' is taken as attribute data and the stream
    // ends too early.
    struct Case
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"F inside a node", withTree(5000, 1, Bytes().u8('X').range(0, 0, 0, 1, 1, 1).u8('F'))},
        {"unknown element byte", withTree(5000, 1, Bytes().u8('X').range(0, 0, 0, 1, 1, 1).u8('Z'))},
        {"root is no element", withTree(5000, 0, Bytes().u8('E'))},
        {"version 2 bytes in a version 3 file", withTree(5000, 0, Bytes().u8('M').range(0, 0, 0, 1, 1, 1).u8('F'))},
        {"kind outside A to X", withTree(5000, 1, Bytes().u8('Y').range(0, 0, 0, 1, 1, 1).point('Z', 0, 0, 0, {}).u8('F'))},
        {"kind byte 0", withTree(5000, 1, Bytes().u8('Y').range(0, 0, 0, 1, 1, 1).point(0, 0, 0, 0, {}).u8('F'))},
        {"more points than counted", withTree(5000, 0, leaf1)},
        {"fewer points than counted", withTree(5000, 2, leaf1)},
        {"negative point count", withTree(5000, -1, leaf1)},
        {"leaf capacity 0", withTree(0, 1, leaf1)},
        {"negative leaf capacity", withTree(-5, 1, leaf1)},
        {"node never closed", withTree(5000, 1, Bytes().u8('X').range(0, 0, 0, 1, 1, 1).chars(leaf1.b))},
        {"negative info length", Bytes().i32(3).chars("1.108").i32(-1).b + leaf1.b},
        {"info length beyond the data", Bytes().i32(3).chars("1.108").i32(INT32_MAX).chars("{{0}}").b},
        {"attribute bytes cut", withTree(5000, 1, Bytes().u8('Y').range(0, 0, 0, 1, 1, 1).point('Q', 0, 0, 0, {1}, 200))},
    };
    for (const auto &c : cases) {
        Parsed f(c.bytes);
        EXPECT_EQ(f.result, pkxUngueltig) << c.what;
        // A failed read must not leave a partial tree behind, even when some elements were read
        // before the error.
        EXPECT_EQ(f.datei.root, nullptr) << c.what;
    }

    // Every cut of a valid file is invalid, never a crash or a success.
    const std::string whole = file3(infoExample).b;
    // The loop stops before whole.size(), so the longest input lacks just the final 'E' that
    // closes the root node.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        Parsed f(whole.substr(0, cut));
        EXPECT_EQ(f.result, pkxUngueltig) << cut;
    }

    // Nesting beyond the limit is refused without recursion.
    Bytes deep = header3(info, 5000, 0);
    // Because of <= this opens maxDepth + 1 nodes, one level too many. The same number of 'E'
    // bytes follows, so a missing end cannot be the reason for the refusal.
    for (int i = 0; i <= BoundingBox::maxDepth; ++i)
        deep.u8('X').range(0, 0, 0, 1, 1, 1);
    for (int i = 0; i <= BoundingBox::maxDepth; ++i)
        deep.u8('E');
    EXPECT_EQ(Parsed(deep.b).result, pkxUngueltig);
}

TEST(Pkx, UserBreakStopsTheRead)
{
    struct Stop : UserBreak
    {
        // Asks for a stop at the first query, so the result does not depend on how often the
        // reader asks.
        bool stopRequested() override { return true; }
    };
    std::istringstream is(file3(infoExample).b);
    // The reader takes ownership of the break object through the unique_ptr.
    DateiBinaerIn in(is, nullptr, std::make_unique<Stop>());
    PkxDatei d;
    EXPECT_EQ(d.read(in), pkxAbbruch);
    EXPECT_EQ(d.root, nullptr);
}

TEST(Pkx, WriterRefusesCountsItCannotStore)
{
    // Both numbers are 64 bit in memory but signed 32 bit in the file, so INT32_MAX is the largest
    // value accepted and 2^31 the first refused. The sums follow the header order: version 4, text
    // 5, info length 4, range 48, capacity 4, count 4. A refused count therefore leaves 65 bytes
    // in the stream, as nothing is rolled back.
    struct Case
    {
        uint64_t capacity, count;
        bool ok;
        size_t bytes; // written before the failure
    } cases[] = {
        {5000, 1, true, 4 + 5 + 4 + 48 + 8},
        {uint64_t(1) << 31, 1, false, 4 + 5 + 4 + 48},
        {5000, uint64_t(1) << 31, false, 4 + 5 + 4 + 48 + 4},
        {INT32_MAX, INT32_MAX, true, 4 + 5 + 4 + 48 + 8},
    };
    for (const auto &c : cases) {
        PkxKopf k;
        k.leafCapacity = c.capacity;
        k.pointCount = c.count;
        std::ostringstream os;
        DateiBinaerOut out(os);
        EXPECT_EQ(k.write(out), c.ok);
        EXPECT_EQ(os.str().size(), c.bytes);
    }
    // A PkxDatei into which nothing was read has no tree to write. It is refused before the
    // header, so the output stays empty.
    PkxDatei empty;
    std::ostringstream os;
    DateiBinaerOut out(os);
    EXPECT_FALSE(empty.write(out));
    EXPECT_TRUE(os.str().empty());
}

// The fuzz seeds are written by a separate script from the format page alone:
// the reader must take every one of them and write it back unchanged.
TEST(Pkx, ReadsFilesWrittenFromTheFormatPage)
{
    const char *dir = std::getenv("ZY_TEST_SOURCE_DIR");
    // Without the environment variable the test fails; it is not skipped.
    ASSERT_NE(dir, nullptr);
    struct Case
    {
        const char *name;
        int result;
        // Whether the rewritten file is compared with the input. That is impossible for version 2,
        // which is written as version 3, and for a "C" record with count 5, which is written with
        // 3.
        bool sameBytes;
    } cases[] = {
        {"v3_tree.pkx", pkxOk, false}, // its "C" record says count 5
        {"v3_noinfo.pkx", pkxOk, false},
        {"v3_leaf.pkx", pkxOk, true},
        {"v2_tree.pkx", pkxOk, false},
        {"v4.pkx", pkxNeuer, false},
    };
    for (const auto &c : cases) {
        // Binary mode keeps the platform from translating line ends inside the data.
        std::ifstream f(std::filesystem::path(dir) / "fuzz" / "pkx_corpus" / c.name, std::ios::binary);
        ASSERT_TRUE(f) << c.name;
        const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        Parsed p(bytes);
        EXPECT_EQ(p.result, c.result) << c.name;
        if (c.sameBytes) {
            EXPECT_EQ(rewritten(p.datei), bytes) << c.name;
        }
    }
}

TEST(Bereich, AllPointsRegionAndItsRecord)
{
    BereichAllePunkte all;
    EXPECT_TRUE(all.contains(MathPunkt3d(1e300, -1e300, 0)));
    EXPECT_EQ(all.classify(Range({0, 0, 0}, {1, 1, 1})), Bereich::innen);
    EXPECT_TRUE(all.contains(PunktDoubleNoColor(5, 5, 5)));

    ParserValue root(ParserValue::liste);
    all.serialize(root.getListe());
    // The region is written with its base records nested inside: BereichAllePunkte holds
    // BereichEinzeln, which holds Bereich.
    EXPECT_EQ(Parser::toText(root).toStdString(), "{BereichAllePunkte,{{BereichEinzeln,{{Bereich,{},{}}},{}}},{}}");

    // Base records may be missing, but one that is present must carry the expected name.
    // {Range,{},{}} in the place of Bereich is therefore refused, and so is a wrong outermost
    // name.
    struct Case
    {
        const char *text;
        bool ok;
    } cases[] = {
        {"{BereichAllePunkte,{{BereichEinzeln,{{Bereich,{},{}}},{}}},{}}", true},
        {"{BereichAllePunkte,{},{}}", true},
        {"{BereichAllePunkte,{{BereichEinzeln,{},{}}},{}}", true},
        {"{BereichAllePunkte,{{BereichEinzeln,{{Range,{},{}}},{}}},{}}", false},
        {"{Bereich,{},{}}", false},
    };
    for (const auto &c : cases) {
        ParserValue v;
        // The parser puts the top-level values into a list, so the record itself is element 0 of
        // v.
        Parser().parse(Text::fromNarrow(c.text), v);
        if (c.ok)
            EXPECT_NO_THROW(BereichAllePunkte().deserialize(*v.at(0))) << c.text;
        else
            EXPECT_THROW(BereichAllePunkte().deserialize(*v.at(0)), ErrorSerialisierung) << c.text;
    }

    Range r({1, 2, 3}, {4, 5, 6.5});
    ParserValue rr(ParserValue::liste);
    r.serialize(rr.getListe());
    // The lower corner comes first, then the upper one, each as x, y, z.
    EXPECT_EQ(Parser::toText(rr).toStdString(), "{Range,{},{1,2,3,4,5,6.5}}");
    Range back;
    back.deserialize(*rr.at(0));
    EXPECT_EQ(back, r);
}

} // namespace
