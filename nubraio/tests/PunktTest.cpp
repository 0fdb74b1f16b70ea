/*
 * Checks the point classes one record at a time: kinds, colours and sizes, the bytes they write,
 * conversion between double and float, and reading back. written() gives the bytes of one point,
 * and In provides a reader placed at the start of a record body. Float points hold coordinates
 * relative to an offset that the caller passes to write, read and the conversions, so the same
 * offset must be used in both directions. Reading expects that the caller has already consumed the
 * kind byte and created the matching object from it.
 */
#include "ByteFixture.h"

#include "base/Error.h"
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"
#include "format/Punkt.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace HarvoIO;
using fixture::Bytes;
using HarvoBase::Error;

namespace {

// With the default offset of zero, float coordinates are written as they are stored.
std::string written(const Punkt &p, const MathPunkt3d &offset = {})
{
    std::ostringstream os;
    DateiBinaerOut out(os);
    EXPECT_TRUE(p.write(out, offset));
    return os.str();
}

// An input stream over bytes that follow a version 3 header.
struct In
{
    // The stream must be declared before the reader that refers to it. No test reads the nine
    // header bytes itself; DateiBinaerIn has passed them by the time a record is read.
    std::istringstream is;
    DateiBinaerIn in;
    explicit In(const std::string &body)
        : is(Bytes().i32(3).chars("1.108").b + body), in(is) {}
};

TEST(Punkt, KindsCodesSizesAndColours)
{
    struct Case
    {
        std::unique_ptr<Punkt> p;
        bool isDouble;
        int kind;
        char code;
        uint8_t count;
        // This is not the length of the file record: a 'C' record has 1+24+1+3 = 29 bytes, while
        // 36 is expected here. The float counterparts are 12 lower, matching three coordinates of
        // four bytes less each.
        uint64_t size;
        // A red value of -1 marks the kinds whose getRGB() must throw; green and blue are then not
        // looked at.
        int r, g, b;
    };
    Case cases[] = {
        {std::make_unique<PunktDoubleRGB>(1, 2, 3, 10, 20, 30), true, 2, 'C', 3, 36, 10, 20, 30},
        {std::make_unique<PunktDoubleInt>(1, 2, 3, 7), true, 1, 'G', 1, 36, 7, 7, 7},
        {std::make_unique<PunktDoubleNoColor>(1, 2, 3), true, 0, 'N', 0, 32, 128, 128, 128},
        {std::make_unique<PunktDoubleUnknown>(1, 2, 3, 'Q', std::vector<uint8_t>{1, 2}), true, 3, 'Q', 2, 76, -1, 0, 0},
        {std::make_unique<PunktFloatRGB>(1, 2, 3, 10, 20, 30), false, 2, 'C', 3, 24, 10, 20, 30},
        {std::make_unique<PunktFloatInt>(), false, 1, 'G', 1, 24, 255, 255, 255},
        {std::make_unique<PunktFloatNoColor>(1, 2, 3), false, 0, 'N', 0, 20, 128, 128, 128},
        {std::make_unique<PunktFloatUnknown>('E'), false, 3, 'E', 0, 64, -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.p->isDouble(), c.isDouble);
        EXPECT_EQ(c.p->colourKind(), c.kind);
        EXPECT_EQ(c.p->typeCode(), c.code);
        EXPECT_EQ(c.p->attributeCount(), c.count);
        EXPECT_EQ(c.p->size(), c.size);
        uint8_t r = 0, g = 0, b = 0;
        if (c.r < 0) {
            try {
                c.p->getRGB(r, g, b);
                FAIL() << "no error";
            } catch (const Error &e) {
                EXPECT_EQ(e.message().toStdString(), "no Color");
            }
        } else {
            c.p->getRGB(r, g, b);
            EXPECT_EQ(r, c.r);
            EXPECT_EQ(g, c.g);
            EXPECT_EQ(b, c.b);
        }
        std::unique_ptr<Punkt> copy(c.p->clone());
        // Comparing the written bytes covers kind, coordinates and attributes of the copy in one
        // step.
        EXPECT_EQ(written(*copy), written(*c.p));
    }
}

TEST(Punkt, WritesTheFullRecord)
{
    // The offset is added on writing: 1.5+1000, -2+2000 and 0+3 give the coordinates of the
    // expected record.
    EXPECT_EQ(written(PunktFloatRGB(1.5f, -2, 0, 1, 2, 3), {1000, 2000, 3}),
              Bytes().point('C', 1001.5, 1998, 3, {1, 2, 3}).b);
    // double records ignore the offset
    EXPECT_EQ(written(PunktDoubleInt(1, 2, 3, 9), {1000, 2000, 3}), Bytes().point('G', 1, 2, 3, {9}).b);
    EXPECT_EQ(written(PunktDoubleNoColor(-1, 0, 1e300)), Bytes().point('N', -1, 0, 1e300, {}).b);
    EXPECT_EQ(written(PunktDoubleUnknown(4, 5, 6, 'Q', {1, 2})), Bytes().point('Q', 4, 5, 6, {1, 2}).b);
}

TEST(Punkt, ConvertsBetweenPrecisions)
{
    PunktDoubleInt d(1000.25, 2000, 3, 42);
    std::unique_ptr<Punkt> f(d.toFloat({1000, 2000, 3}));
    ASSERT_NE(dynamic_cast<PunktFloatInt *>(f.get()), nullptr);
    // toFloat subtracts the offset: 1000.25-1000 leaves 0.25, and the other two become 0.
    EXPECT_EQ(f->position(), MathPunkt3d(0.25, 0, 0));
    uint8_t r, g, b;
    f->getRGB(r, g, b);
    EXPECT_EQ(r, 42);

    struct Shift : Transformation
    {
        MathPunkt3d map(const MathPunkt3d &p) const override { return p + MathPunkt3d(0, 0, 10); }
    } shift;
    PunktFloatUnknown u(1, 2, 3, 'K', {5});
    std::unique_ptr<Punkt> back(u.toDouble({100, 100, 100}, &shift));
    auto *bu = dynamic_cast<PunktDoubleUnknown *>(back.get());
    ASSERT_NE(bu, nullptr);
    // The offset is added and the transformation applied, so z becomes 3+100+10 = 113.
    EXPECT_EQ(bu->position(), MathPunkt3d(101, 102, 113));
    EXPECT_EQ(bu->code, 'K');
    EXPECT_EQ(bu->bytes, std::vector<uint8_t>{5});
}

TEST(Punkt, CreateAcceptsOnlyPointKinds)
{
    // The counter is an int so that it can reach 256 and end the loop; a byte would wrap round to
    // 0.
    for (int c = 0; c < 256; ++c) {
        std::unique_ptr<Punkt> p(Punkt::create(char(c), true));
        // 'F' is left out because in a leaf it stands where the next kind byte would be and closes
        // the leaf. 'E' and 'X' are allowed, since their node meanings apply outside leaves.
        const bool kind = c >= 'A' && c <= 'X' && c != 'F';
        EXPECT_EQ(p != nullptr, kind) << c;
        if (p) {
            EXPECT_EQ(p->typeCode(), char(c));
        }
    }
    // An attribute record that could not be read back is refused.
    EXPECT_THROW(PunktDoubleUnknown('F'), Error);
    // 'C' belongs to the RGB classes, which read three bytes whatever the count says, so it cannot
    // carry free attribute data.
    EXPECT_THROW(PunktDoubleUnknown('C'), Error);
    EXPECT_THROW(PunktDoubleUnknown('Y'), Error);
    // The count is stored in one byte, so 255 attribute bytes are the limit.
    EXPECT_THROW(PunktDoubleUnknown(0, 0, 0, 'Q', std::vector<uint8_t>(256)), Error);
}

TEST(Punkt, ReadsAttributesByKindWhateverTheCountSays)
{
    // For 'C', 'G' and 'N' the kind fixes the number of attribute bytes, 3, 1 and 0, and the count
    // byte is ignored. 'Q' has no fixed layout, so there the count decides.
    struct Case
    {
        char code;
        int countByte;
        std::initializer_list<int> attrs;
        uint8_t expectCount;
    } cases[] = {
        {'C', 5, {1, 2, 3}, 3}, {'C', 0, {1, 2, 3}, 3}, {'G', 9, {7}, 1},
        {'N', 4, {}, 0},        {'Q', 2, {1, 2}, 2},    {'Q', 0, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The 'F' behind the record is a marker: if the read takes one byte too many or too few,
        // the next byte is not 'F'.
        In in(Bytes().point(c.code, 1, 2, 3, c.attrs, c.countByte).u8('F').b.substr(1)); // code read by the caller
        std::unique_ptr<Punkt> p(Punkt::create(c.code, true));
        ASSERT_EQ(static_cast<PunktDouble *>(p.get())->read(in.in, nullptr), leseOk);
        EXPECT_EQ(p->attributeCount(), c.expectCount);
        EXPECT_EQ(p->position(), MathPunkt3d(1, 2, 3));
        uint8_t next = 0;
        ASSERT_TRUE(in.in.readByte(next));
        EXPECT_EQ(next, 'F') << "the record took the wrong number of bytes";
    }
}

TEST(Punkt, FloatReadsKeepOffsetsAndHonourThePrecisionTest)
{
    struct Ids : PunktIDFunktion
    {
        std::vector<double> seen;
        void addXY(double x, double y) override
        {
            seen.push_back(x);
            seen.push_back(y);
        }
    } ids;
    struct Refuse : PunktGenauigkeitsTest
    {
        bool representable(double, double, double, const MathPunkt3d &) const override { return false; }
    } refuse;

    const std::string rec = Bytes().point('G', 1001.5, 1998, 3, {9}).b;
    {
        In in(rec.substr(1));
        PunktFloatInt p;
        ASSERT_EQ(p.read(in.in, &ids, {1000, 2000, 3}), leseOk);
        EXPECT_EQ(p.position(), MathPunkt3d(1.5, -2, 0));
        EXPECT_EQ(p.intensity, 9);
        // The function receives the coordinates as they stand in the file, before the offset is
        // subtracted, and x and y without z.
        EXPECT_EQ(ids.seen, (std::vector<double>{1001.5, 1998}));
        EXPECT_EQ(written(p, {1000, 2000, 3}), rec);
    }
    {
        In in(rec.substr(1));
        PunktFloatInt p;
        const uint64_t start = in.in.position();
        // A refused point ends the read before the count byte and the attributes, so the intensity
        // keeps its default of 255 and the caller finds the stream 24 bytes further on.
        ASSERT_EQ(p.read(in.in, nullptr, &refuse, {0, 0, 0}), leseNichtFloat);
        EXPECT_EQ(in.in.position(), start + 24); // right after the coordinates
        EXPECT_EQ(p.intensity, 255);
    }
}

TEST(Punkt, TruncatedRecordsAreInvalid)
{
    const std::string full = Bytes().point('C', 1, 2, 3, {1, 2, 3}).b.substr(1);
    // The body has 24+1+3 = 28 bytes, so the cuts fall inside the coordinates, before the count
    // byte and inside the colour.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        In in(full.substr(0, cut));
        PunktDoubleRGB p;
        EXPECT_EQ(p.read(in.in, nullptr), leseUngueltig) << cut;
    }
}

} // namespace
