// The scan-data stream: messages survive any cut into blocks, a header that
// cannot start a message breaks the stream, sections decode to distances
// through the phase conversion, and malformed sections are refused alone.
#include "ScanTestUtil.h"

#include <zylib/scan/KvsReader.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/ScanDataStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

struct Collected : Zy::DorvBusLiteMessageProcessor {
    std::vector<std::string> tags;
    std::vector<std::vector<uint8_t>> payloads;
    bool process(const Zy::DorvBusLiteMessage &m) override
    {
        tags.emplace_back(m.type.begin(), m.type.end());
        payloads.emplace_back(m.payload, m.payload + m.size);
        return true;
    }
};

void add(std::vector<uint8_t> &out, const Zy::BusStream::Tag &tag, const std::vector<uint8_t> &payload)
{
    Zy::DorvBusLiteMessage m;
    m.type = tag;
    m.payload = payload.data();
    m.size = uint32_t(payload.size());
    ASSERT_TRUE(Zy::DorvBusLiteMarshaller::encode(m, out));
}

// A scan of `lines` lines of `rows` points in sections of `per` points; the
// phase of (line, row) is 10000 + 100 line + row, its intensity 50 + row.
std::vector<uint8_t> streamOf(int lines, uint32_t rows, uint32_t per, int firstLine = 0)
{
    std::vector<uint8_t> out, payload;
    for (int l = firstLine; l < firstLine + lines; ++l) {
        Zy::BusLineInfo info;
        info.line = l;
        info.points = rows;
        info.sections = (rows + per - 1) / per;
        info.horizontal1 = 0.5 * l;
        info.horizontal2 = 0.5 * l + 3;
        info.encode(payload);
        add(out, Zy::BusStream::LineInfoTag, payload);
        for (uint32_t s = 0; s < info.sections; ++s) {
            Zy::BusSectionHeader h;
            h.line = l;
            h.index = uint16_t(s);
            h.firstRow = s * per;
            h.count = std::min(per, rows - s * per);
            std::vector<Zy::ScanPtHwStage0> pts(h.count);
            for (uint32_t i = 0; i < h.count; ++i)
                pts[i] = {uint32_t(10000 + 100 * l + h.firstRow + i), 50 + h.firstRow + i};
            Zy::BusSectionHeader::encode(h, pts.data(), payload);
            add(out, Zy::BusStream::SectionTag, payload);
        }
    }
    return out;
}

} // namespace

// Whatever the block size, the same messages arrive in order, and nothing is
// left pending at the end.
TEST(ScanDataStreamTest, MessagesSurviveAnyCutIntoBlocks)
{
    const std::vector<uint8_t> bytes = streamOf(3, 10, 4);
    Collected whole;
    Zy::DorvBusLiteDeMarshaller reference(&whole);
    ASSERT_EQ(reference.demarshall(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
    ASSERT_EQ(whole.tags.size(), 3u * 4u);
    EXPECT_EQ(whole.tags[0], "MIF1");
    EXPECT_EQ(whole.tags[1], "SEC1");

    for (size_t block : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(31), size_t(200)}) {
        SCOPED_TRACE(block);
        Collected got;
        Zy::DorvBusLiteDeMarshaller d(&got);
        for (size_t pos = 0; pos < bytes.size(); pos += block)
            ASSERT_EQ(d.demarshall(bytes.data() + pos, std::min(block, bytes.size() - pos)),
                      Zy::DorvBusLiteDeMarshaller::Status::Ok);
        EXPECT_EQ(got.tags, whole.tags);
        EXPECT_EQ(got.payloads, whole.payloads);
        EXPECT_EQ(d.pendingBytes(), 0u);
        EXPECT_EQ(d.messages(), whole.tags.size());
    }
}

// A header that cannot start a message breaks the stream: what came before
// is delivered, nothing after it, later blocks are refused until reset.
TEST(ScanDataStreamTest, AnUntrustworthyHeaderBreaksTheStream)
{
    const std::vector<uint8_t> good = streamOf(1, 4, 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> header;
        const char *error;
    };
    const Case cases[] = {
        {"tag with a control byte", {'M', 'I', 0, '1', 0, 0, 0, 0}, "type tag"},
        {"tag with a blank", {'S', 'E', 'C', ' ', 4, 0, 0, 0}, "type tag"},
        {"length above the limit", {'S', 'E', 'C', '1', 1, 0, 0, 1}, "announces 16777217 bytes"},
        {"length far above the limit", {'S', 'E', 'C', '1', 0xFF, 0xFF, 0xFF, 0xFF}, "limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), c.header.begin(), c.header.end());
        bytes.insert(bytes.end(), good.begin(), good.end());
        Collected got;
        Zy::DorvBusLiteDeMarshaller d(&got);
        // the bad header arrives split over two blocks
        const size_t cut = good.size() + 5;
        EXPECT_EQ(d.demarshall(bytes.data(), cut), Zy::DorvBusLiteDeMarshaller::Status::Ok);
        EXPECT_EQ(d.demarshall(bytes.data() + cut, bytes.size() - cut), Zy::DorvBusLiteDeMarshaller::Status::Broken);
        EXPECT_EQ(got.tags.size(), 2u);
        EXPECT_NE(d.error().find(c.error), std::string::npos) << d.error();
        EXPECT_EQ(d.demarshall(good), Zy::DorvBusLiteDeMarshaller::Status::Broken);
        EXPECT_EQ(got.tags.size(), 2u);
        d.reset();
        EXPECT_EQ(d.demarshall(good), Zy::DorvBusLiteDeMarshaller::Status::Ok);
        EXPECT_EQ(got.tags.size(), 4u);
    }
}

// One cycle of the 125 MHz modulation is the double product c x 4 ns; a
// distance is the phase less the row's reference and the offset, in
// fine-phase steps; no phase or nothing left is no measurement.
TEST(ScanDataStreamTest, PhaseToDistance)
{
    EXPECT_EQ(Zy::ScanPtPhaseToDistV5::CycleLength, 1.1991698320000002);
    EXPECT_NE(Zy::ScanPtPhaseToDistV5::CycleLength, 1.199169832);
    const double step = Zy::ScanPtPhaseToDistV5::fineStep();
    EXPECT_DOUBLE_EQ(step * 65536, Zy::ScanPtPhaseToDistV5::CycleLength);

    struct Case {
        double metres;
        int32_t steps;
    };
    for (const Case &c : {Case {0.0, 0}, Case {1.0, 54651}, Case {-1.0, -54651}, Case {1e300, INT32_MAX},
                          Case {std::nan(""), 0}})
        EXPECT_EQ(Zy::ScanPtPhaseToDistV5::offsetForDistance(c.metres), c.steps) << c.metres;

    Zy::ScanPtPhaseToDistV5 conv;
    conv.setPhaseOffset(100);
    conv.referencePhases() = {1000, -50};
    struct Point {
        uint32_t phase, row;
        int64_t steps; // 0: no measurement
    };
    for (const Point &p : {Point {0, 0, 0}, Point {1100, 0, 0}, Point {1099, 0, 0}, Point {66636, 0, 65536},
                           Point {200, 1, 150}, Point {200, 7, 100}, Point {0xFFFFFFFF, 9, 0xFFFFFFFFll - 100}})
        EXPECT_DOUBLE_EQ(conv.distance(p.phase, p.row), double(p.steps) * step) << p.phase << " row " << p.row;
}

// The parser gathers a line's sections into one hardware line; the reader
// gives one section per message with distances, rows and the file's own
// column, and the reflectance range of the intensities.
TEST(ScanDataStreamTest, ParserAndReaderDecodeTheLines)
{
    const std::vector<uint8_t> bytes = streamOf(3, 10, 4, 20);
    Zy::ScanlineParser parser;
    Zy::DorvBusLiteDeMarshaller d(&parser);
    ASSERT_EQ(d.demarshall(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
    ASSERT_EQ(parser.lines().size(), 3u);
    const Zy::ScanLineHw &last = *parser.lines().back();
    EXPECT_EQ(last.line, 22);
    EXPECT_EQ(last.horizontal1, 11.0);
    ASSERT_EQ(last.points.size(), 10u);
    EXPECT_EQ(last.points[9].phase, 10000u + 2200u + 9u);
    EXPECT_EQ(last.points[9].reflectance, 59u);

    Zy::ScanDataStreamReader reader;
    Zy::ScanPtPhaseToDistV5 conv;
    reader.init(conv, 3, 20);
    ASSERT_EQ(reader.processStreamData(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
    std::vector<std::unique_ptr<Zy::ScanLineDistSection>> sections;
    while (auto s = reader.takeSection())
        sections.push_back(std::move(s));
    ASSERT_EQ(sections.size(), 9u);
    const Zy::ScanLineDistSection &s = *sections[4]; // line 21, rows 4..7
    EXPECT_EQ(s.column, 1);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.horizontal1, 10.5);
    ASSERT_EQ(s.size(), 4u);
    uint32_t refl = 0;
    EXPECT_EQ(s.getRow(0), 4u);
    EXPECT_DOUBLE_EQ(s.getCalibratedDistanceAndRefl(0, refl), (10000 + 2100 + 4) * conv.fineStep());
    EXPECT_EQ(refl, 54u);
    EXPECT_EQ(reader.startColumnCounter(), 0);
    EXPECT_EQ(reader.endColumnCounter(), 3);
    EXPECT_EQ(reader.lowerRange(), 50.0);
    EXPECT_EQ(reader.upperRange(), 59.0);
}

// A section whose size does not match its count, one of a line before the
// file's first, and a short line information are refused one by one; the
// stream goes on with the next message.
TEST(ScanDataStreamTest, MalformedMessagesAreRefusedAlone)
{
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> payload;
    Zy::BusSectionHeader h;
    h.line = 5;
    h.count = 2;
    const Zy::ScanPtHwStage0 pts[2] = {{500, 1}, {600, 2}};
    Zy::BusSectionHeader::encode(h, pts, payload);
    std::vector<uint8_t> shortened(payload.begin(), payload.end() - 1);
    add(bytes, Zy::BusStream::SectionTag, shortened);
    std::vector<uint8_t> overlong = payload;
    overlong.push_back(0);
    add(bytes, Zy::BusStream::SectionTag, overlong);
    h.line = 1; // before the file's first column
    Zy::BusSectionHeader::encode(h, pts, payload);
    add(bytes, Zy::BusStream::SectionTag, payload);
    add(bytes, Zy::BusStream::LineInfoTag, std::vector<uint8_t>(31));
    const std::vector<uint8_t> good = streamOf(1, 2, 2, 5);
    bytes.insert(bytes.end(), good.begin(), good.end());

    Zy::ScanDataStreamReader reader;
    reader.init(Zy::ScanPtPhaseToDistV5 {}, 10, 5);
    ASSERT_EQ(reader.processStreamData(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
    EXPECT_EQ(reader.malformed(), 4u);
    EXPECT_EQ(reader.demarshaller().refused(), 4u);
    auto s = reader.takeSection();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->column, 0);
    EXPECT_EQ(s->size(), 2u);
    EXPECT_FALSE(reader.takeSection());

    Zy::ScanlineParser parser;
    Zy::DorvBusLiteDeMarshaller d(&parser);
    ASSERT_EQ(d.demarshall(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
    EXPECT_EQ(parser.malformed(), 3u);
    ASSERT_EQ(parser.lines().size(), 1u);
    EXPECT_EQ(parser.lines().front()->points.size(), 2u);
}

// A line holds the rows its sections brought, up to the last one and never
// beyond what it announced: an announcement alone allocates nothing, however
// many rows it claims.
TEST(ScanDataStreamTest, LinesHoldTheRowsTheirSectionsBrought)
{
    const struct {
        uint32_t announced, firstRow, count;
        size_t rows;
    } cases[] = {
        {Zy::BusStream::MaxSectionPoints, 0, 0, 0}, // no section: no rows
        {Zy::BusStream::MaxSectionPoints, 0, 3, 3},
        {10, 4, 2, 6},                              // rows 0..3 zero
        {10, 8, 5, 10},                             // beyond the announced rows: dropped
        {10, 12, 2, 0},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes, payload;
        Zy::BusLineInfo info;
        info.line = 7;
        info.points = c.announced;
        info.sections = c.count ? 1 : 0;
        info.encode(payload);
        add(bytes, Zy::BusStream::LineInfoTag, payload);
        if (c.count) {
            Zy::BusSectionHeader h;
            h.line = 7;
            h.firstRow = c.firstRow;
            h.count = c.count;
            std::vector<Zy::ScanPtHwStage0> pts;
            for (uint32_t i = 0; i < c.count; ++i)
                pts.push_back({100 + i, i});
            Zy::BusSectionHeader::encode(h, pts.data(), payload);
            add(bytes, Zy::BusStream::SectionTag, payload);
        }
        Zy::ScanlineParser parser;
        Zy::DorvBusLiteDeMarshaller d(&parser);
        ASSERT_EQ(d.demarshall(bytes), Zy::DorvBusLiteDeMarshaller::Status::Ok);
        ASSERT_EQ(parser.lines().size(), 1u);
        const auto &points = parser.lines().front()->points;
        ASSERT_EQ(points.size(), c.rows) << c.announced << " " << c.firstRow << " " << c.count;
        for (size_t row = 0; row < points.size(); ++row)
            EXPECT_EQ(points[row].phase, row < c.firstRow ? 0u : 100u + uint32_t(row - c.firstRow)) << row;
    }
}

// A file that holds a streamed scan reads as a grid: one column per line
// that has points (from the file's first such line on), distances through
// the phase conversion in 0.1 mm, intensities from the reflectance words;
// the stream may be cut into blocks anywhere and end with the next file's
// first line information.
TEST(ScanDataStreamTest, AStoredStreamReadsAsAGrid)
{
    ZyScanTest::TempDir dir;
    const std::string path = dir.file("Scan001.kvs");
    std::vector<uint8_t> bytes = streamOf(3, 10, 4, 25);
    {
        // the next file's first line, without its sections
        std::vector<uint8_t> payload;
        Zy::BusLineInfo next;
        next.line = 28;
        next.points = 10;
        next.sections = 3;
        next.encode(payload);
        add(bytes, Zy::BusStream::LineInfoTag, payload);
    }
    {
        Zy::KvsHeader h;
        h.pointsPerLine = 10;
        h.plannedLines = 3;
        Zy::KvsWriter w;
        w.open(path, h);
        for (size_t pos = 0; pos < bytes.size(); pos += 100)
            w.appendStream(bytes.data() + pos, uint32_t(std::min<size_t>(100, bytes.size() - pos)));
        w.close();
    }
    Zy::KvsReader r;
    r.open(path);
    EXPECT_EQ(r.lineCount(), 0u);
    Zy::PointSet set;
    Zy::readScanFile(r, set);
    ASSERT_EQ(set.sizeCols(), 3);
    ASSERT_EQ(set.sizeRows(), 10);
    const double step = Zy::ScanPtPhaseToDistV5::fineStep();
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(set.lineRecord(c).lineNumber, int32_t(25 + c));
        EXPECT_EQ(set.lineRecord(c).horizontal1, 0.5 * (25 + c));
        for (uint32_t row = 0; row < 10; ++row) {
            EXPECT_EQ(set.distance(c)[row], int32_t(std::lround((10000 + 100 * (25 + c) + row) * step * 10000)));
            EXPECT_EQ(set.intensity(c)[row], 50 + row);
        }
    }
}

// A stored stream holds raw phases: its reader compensates the distances
// with the compensation data the recording kept in the file, exactly as the
// recording did; compensation data that cannot be read refuses the file.
TEST(ScanDataStreamTest, AStoredStreamIsCompensatedAsItWasRecorded)
{
    Zy::Scan2DataDistCalib calib;
    calib.setName(Zy::String(u"table"));
    ASSERT_TRUE(calib.setPoints({{0.0, 0.01}, {10.0, 0.03}}));
    const struct Case {
        const char *name;
        std::optional<std::string> compensation;
        bool readable;
    } cases[] = {{"none", std::nullopt, true}, {"kept", calib.text(), true}, {"damaged", "not a table", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ZyScanTest::TempDir dir;
        const std::string path = dir.file("Scan000.kvs");
        const std::vector<uint8_t> bytes = streamOf(2, 6, 6);
        {
            Zy::KvsHeader h;
            h.pointsPerLine = 6;
            if (k.compensation)
                h.params[std::string(Zy::kStreamCompensationKey)] = *k.compensation;
            Zy::KvsWriter w;
            w.open(path, h);
            w.appendStream(bytes.data(), uint32_t(bytes.size()));
            w.close();
        }
        Zy::KvsReader r;
        r.open(path);
        Zy::PointSet set;
        if (!k.readable) {
            EXPECT_THROW(Zy::readScanFile(r, set), Zy::FileError);
            continue;
        }
        Zy::readScanFile(r, set);
        ASSERT_EQ(set.sizeCols(), 2);
        for (uint32_t c = 0; c < 2; ++c) {
            for (uint32_t row = 0; row < 6; ++row) {
                // what the recording stores in the scan data for this point
                int32_t d = Zy::metresToDistanceUnits(
                    Zy::ScanPtPhaseToDistV5().distance(uint32_t(10000 + 100 * c + row), row));
                uint16_t in = uint16_t(50 + row);
                if (k.compensation)
                    calib.compensatePoint(d, in);
                EXPECT_EQ(set.distance(c)[row], d) << c << " " << row;
                EXPECT_EQ(set.intensity(c)[row], in);
            }
        }
        if (k.compensation) { // about 1 cm more than the bare phase gives
            EXPECT_NEAR(set.distance(0)[0] - Zy::metresToDistanceUnits(10000 * Zy::ScanPtPhaseToDistV5::fineStep()), 104, 3);
        }
    }
}
