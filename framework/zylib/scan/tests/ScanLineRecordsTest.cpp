// Scan-line blocks, value packing, subsamplers, the raw-line ring and the
// scan model's records.
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/ScanLine.h>
#include <zylib/scan/ScanLineRing.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/scan/ScannerParam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::ScanLine;
using Zy::ScanLinePt;

namespace {

// Builds a line whose second line index is ten times its number, so a test can tell the two header
// fields apart: number 8 carries index 80.
ScanLine lineOf(std::vector<ScanLinePt> pts, int number = 0)
{
    ScanLine l;
    // The resize has to come first: a fresh line holds one point, and setPoint drops any index at
    // or beyond the count.
    l.resize(uint32_t(pts.size()));
    l.setLineNumber(number);
    l.setSecondLineIndex(number * 10);
    for (uint32_t i = 0; i < pts.size(); ++i)
        l.setPoint(i, pts[i]);
    return l;
}

} // namespace

TEST(ScanLineBlock, BlockSizesFollowTheWireTable)
{
    // Both sizes grow linearly from one point up: 74 + 6n bytes for a line and 78 + 18n for a raw
    // line, so 100 points take 674 and 1878. A count of 0 takes the same room as 1.
    const struct {
        uint32_t n;
        size_t line, raw;
    } rows[] = {{0, 80, 96}, {1, 80, 96}, {2, 86, 114}, {3, 92, 132}, {100, 674, 1878}};
    for (const auto &r : rows) {
        EXPECT_EQ(ScanLine::blockSize(r.n), r.line) << r.n;
        EXPECT_EQ(Zy::RawScanLine::blockSize(r.n), r.raw) << r.n;
    }
    // what a payload of b bytes holds whole
    EXPECT_EQ(ScanLine::pointsFitting(92), 3u);
    // (97 - 74) / 6 leaves 23 / 6, which is 3 whole points; a fourth would need 98 bytes.
    EXPECT_EQ(ScanLine::pointsFitting(97), 3u); // a remainder short of a point
    // Ten bytes are less than the fixed part of a block, yet the answer does not fall below one
    // point.
    EXPECT_EQ(ScanLine::pointsFitting(10), 1u);
    ScanLine fresh;
    EXPECT_EQ(fresh.pointCount(), 1u);
    EXPECT_EQ(fresh.blockBytes(), 80u);
    EXPECT_EQ(fresh.lineNumber(), 0);
}

TEST(ScanLineBlock, HeaderFieldsSitAtTheirWireOffsets)
{
    // Each field gets its own value and is then read from the raw block, so a moved field shows up
    // even when setter and getter still agree with each other.
    ScanLine l;
    l.resize(2);
    l.setLineNumber(-7);
    l.setHorizontal(1.5, 2.5);
    l.setSecondLineIndex(9);
    l.setRowAngles(0.25, 3.0);
    l.columnData()[0] = 0xAB;
    l.setPoint(1, {123456, 0xBEEF});
    const uint8_t *b = l.block();
    int32_t i32;
    double d;
    uint32_t u32;
    std::memcpy(&i32, b + 0, 4);
    EXPECT_EQ(i32, -7);
    std::memcpy(&d, b + 8, 8);
    EXPECT_EQ(d, 1.5);
    std::memcpy(&d, b + 16, 8);
    EXPECT_EQ(d, 2.5);
    std::memcpy(&i32, b + 24, 4);
    EXPECT_EQ(i32, 9);
    std::memcpy(&d, b + 32, 8);
    EXPECT_EQ(d, 0.25);
    std::memcpy(&d, b + 40, 8);
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(b[48], 0xAB);
    std::memcpy(&u32, b + 68, 4);
    EXPECT_EQ(u32, 2u);
    // Points start at byte 72 and take 6 bytes each, so point 1 begins at 78. That is no multiple
    // of 4, which is why the value is copied out instead of being read through an int pointer.
    std::memcpy(&i32, b + 72 + 6, 4);
    EXPECT_EQ(i32, 123456);
    // The intensity follows the 4 distance bytes, low byte first: 0xBEEF lies as EF at byte 82 and
    // BE at byte 83.
    EXPECT_EQ(b[72 + 10], 0xEF);
    EXPECT_EQ(b[72 + 11], 0xBE);
}

TEST(ScanLineBlock, ResizeAssignAndOutOfRangePoints)
{
    ScanLine a = lineOf({{1, 1}, {2, 2}, {3, 3}}, 5);
    const uint8_t *before = a.block();
    a.resize(3); // same count: nothing happens
    EXPECT_EQ(a.block(), before);
    EXPECT_EQ(a.point(2).distance, 3);
    a.resize(4); // the header stays, the points start over
    EXPECT_EQ(a.lineNumber(), 5);
    EXPECT_EQ(a.pointCount(), 4u);
    EXPECT_EQ(a.point(0).distance, 0);

    // assignment from another count reallocates, from the same count reuses
    ScanLine b = lineOf({{7, 7}, {8, 8}}, 1);
    ScanLine c = lineOf({{9, 9}, {10, 10}}, 2);
    // The block's address is kept to show that an assignment between lines of equal count writes
    // into the existing memory.
    const uint8_t *cb = c.block();
    c = b;
    EXPECT_EQ(c.block(), cb);
    EXPECT_EQ(c.point(1).distance, 8);
    EXPECT_EQ(c.lineNumber(), 1);
    a = b;
    EXPECT_EQ(a.pointCount(), 2u);
    EXPECT_EQ(std::memcmp(a.block(), b.block(), b.blockBytes()), 0);

    // a point at or beyond the count: reads give zeros, writes go nowhere
    Zy::ScanLineDesc1 desc(b);
    // The line has two points, so 2 is the first index past the end.
    for (uint32_t i : {2u, 3u, 1000u}) {
        b.setPoint(i, {99, 99});
        desc.setPointDistance(i, 55);
        desc.setPointIntensity(i, 66);
        EXPECT_EQ(b.point(i).distance, 0);
        EXPECT_EQ(desc.pointDistance(i), 0);
        EXPECT_EQ(desc.pointIntensity(i), 0);
    }
    // Line a was assigned from b before these writes, so it serves as the picture of the untouched
    // block.
    EXPECT_EQ(std::memcmp(a.block(), b.block(), b.blockBytes()), 0) << "the block is untouched";
    desc.setPointIntensity(0, 0x12345);
    EXPECT_EQ(desc.pointIntensity(0), 0x2345) << "kept as 16 bits";
    // raw lines: the user value is not copied
    Zy::RawScanLine r1, r2;
    r1.resize(3);
    r1.userValue = 4;
    r2 = r1;
    EXPECT_EQ(r2.userValue, 0);
    EXPECT_EQ(r2.pointCount(), 3u);
}

TEST(ScanLineBlock, PackPointValue)
{
    // Bit 24 picks the reading of the word. When it is set, the top byte is copied to byte 3 and
    // the low 24 bits are dealt out in turn: bit i goes to byte i % 3 as its bit i / 3, so bit 3
    // becomes bit 1 of byte 0. When it is clear, the low 16 bits go out low byte first and the
    // other two bytes are zero.
    const struct {
        uint32_t word;
        uint8_t bytes[4];
    } rows[] = {
        {0x01000007u, {1, 1, 1, 1}},          // bits 0, 1, 2 and 24
        {0x1234u, {0x34, 0x12, 0, 0}},         // intensity
        {0x05000000u, {0, 0, 0, 5}},           // bits 24 and 26
        {0x01FFFFFFu, {255, 255, 255, 1}},     // every colour bit
        {0x01000009u, {3, 0, 0, 1}},           // bits 0 and 3: bits 0 and 1 of byte 0
        {0x00FFFFFFu, {0xFF, 0xFF, 0, 0}},     // bit 24 clear: low 16 bits only
    };
    for (const auto &r : rows) {
        // The bytes start as 9 so that one the function fails to write, such as a zero byte after
        // an intensity, is noticed.
        uint8_t out[4] = {9, 9, 9, 9};
        Zy::packPointValue(out, r.word);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(r.bytes, r.bytes + 4)) << std::hex << r.word;
    }
}

TEST(LineSubsampler, GroupsOfFactorLinesBecomeOneLine)
{
    // factor 2, lines of 5, 6 and 6 points
    Zy::LineMeanSubsampler s(2);
    // The first of two lines only opens the group, so append answers false; the line that
    // completes the group makes it answer true.
    EXPECT_FALSE(s.append(lineOf({{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}}, 8), 8));
    EXPECT_EQ(s.outputLine().pointCount(), 0u) << "a new group empties the output line";
    ASSERT_TRUE(s.append(lineOf({{12, 3}, {22, 4}, {32, 5}, {42, 6}, {52, 7}, {62, 8}}, 9), 9));
    const ScanLine &out = s.outputLine();
    ASSERT_EQ(out.pointCount(), 3u);
    EXPECT_EQ(s.outputLineNumber(), 4);
    EXPECT_EQ(out.lineNumber(), 4) << "the header of the first line, its number halved";
    EXPECT_EQ(out.secondLineIndex(), 40);
    // each output point: the mean of a 2 x 2 block
    EXPECT_EQ(out.point(0).distance, (10 + 20 + 12 + 22 + 2) / 4);
    // Half the number of points is added before the integer division, so the mean is rounded: 10 /
    // 4 is 2.5 and becomes 3.
    EXPECT_EQ(out.point(0).intensity, (1 + 2 + 3 + 4 + 2) / 4);
    // the shorter line stops contributing when its points run out
    EXPECT_EQ(out.point(2).distance, (50 + 52 + 62 + 1) / 3);
    EXPECT_FALSE(s.append(lineOf({{1, 1}}, 10), 10));

    // unmeasured points do not count; a block without any gives an empty point
    Zy::LineMeanSubsampler m(2);
    m.append(lineOf({{0, 5}, {-3, 5}, {100, 8}}, 0), 0);
    ASSERT_TRUE(m.append(lineOf({{0, 5}, {0, 5}, {0, 0}}, 1), 1));
    EXPECT_EQ(m.outputLine().point(0).distance, 0);
    // Only one point of this block is measured, so the mean is 100 / 1 and not 100 / 2.
    EXPECT_EQ(m.outputLine().point(1).distance, 100);
}

TEST(LineSubsampler, FinishFlushesAPartialGroup)
{
    Zy::LineMeanSubsampler s(3);
    EXPECT_FALSE(s.finish()) << "nothing collected";
    EXPECT_EQ(s.outputLine().pointCount(), 0u);
    // Two lines of a group of three: append alone gives no output here, and finish has to average
    // what has been collected.
    s.append(lineOf({{30, 3}, {60, 6}, {90, 9}, {120, 12}}, 6), 6);
    s.append(lineOf({{33, 3}, {66, 6}, {99, 9}, {132, 12}}, 7), 7);
    ASSERT_TRUE(s.finish());
    EXPECT_EQ(s.outputLine().pointCount(), 2u); // ceil(4 / 3)
    EXPECT_EQ(s.outputLine().point(0).distance, (30 + 60 + 90 + 33 + 66 + 99 + 3) / 6);
    // The second block is cut short on both sides, with one point from each of two lines, so the
    // divisor is 2 and not 9.
    EXPECT_EQ(s.outputLine().point(1).distance, (120 + 132) / 2);
    EXPECT_EQ(s.outputLine().lineNumber(), 2);
    // The first finish used up the group, so a second call has nothing left to give.
    EXPECT_FALSE(s.finish());
}

TEST(ScanLineRing, FullRingDropsItsOldestUnreadLine)
{
    auto ring = Zy::ScanLineRing::create(3, 4);
    EXPECT_EQ(ring->size(), 3);
    EXPECT_EQ(ring->lineLength(), 4u);
    for (int k = 0; k < 3; ++k) {
        Zy::RawScanLine l;
        l.resize(4);
        l.setLineNumber(k);
        ring->fill(ring->nextWriteLine(), l);
    }
    // With all three places unread there is none to write to, and -1 says so. The caller has to
    // drop a line before it can fill again.
    EXPECT_EQ(ring->nextWriteLine(), -1);
    ring->dropOldest();
    Zy::RawScanLine l;
    l.resize(4);
    l.setLineNumber(3);
    ring->fill(ring->nextWriteLine(), l);
    std::vector<int> read;
    while (auto r = ring->read())
        read.push_back(r->lineNumber());
    EXPECT_EQ(read, (std::vector<int> {1, 2, 3}));
    ring->rebuild(5, 7);
    EXPECT_EQ(ring->size(), 5);
    EXPECT_EQ(ring->filledCount(), 0);
}

// The channel's thread takes lines in while an observer reads them on its
// own: every line read is whole, in order, and the last one always arrives
// (a full ring loses its oldest unread lines, never the newest).
TEST(ScanLineRing, AWriterAndAReaderOnTwoThreadsPassLinesWhole)
{
    constexpr int lines = 20000;
    constexpr std::uint32_t points = 8;
    std::unique_ptr<Zy::ScanLineRing> ring = Zy::ScanLineRing::create(20, points);
    // The reader goes through a plain pointer taken before the thread starts, because the writer
    // hands the unique_ptr itself to receiveRawScanLine.
    Zy::ScanLineRing *shared = ring.get();
    std::atomic<bool> written {false};
    std::thread writer([&ring, &written] {
        Zy::RawScanLine buffer, line;
        line.resize(points);
        for (int k = 0; k < lines; ++k) {
            line.setLineNumber(k);
            for (std::uint32_t i = 0; i < points; ++i) {
                Zy::RawScanLinePt p;
                p.setDistance(k * 100 + int(i));
                line.setPoint(i, p);
            }
            const std::string refused =
                Zy::receiveRawScanLine(ring, buffer, points, line.block(), line.blockBytes(), nullptr);
            if (!refused.empty())
                ADD_FAILURE() << refused;
        }
        // Stored only after the last line has gone in; the release pairs with the acquire in the
        // reading loop.
        written.store(true, std::memory_order_release);
    });
    int last = -1, wrong = 0, read = 0;
    while (last != lines - 1) {
        // The flag must be read before the ring. If it is set and the ring then turns out empty,
        // nothing more can come. Read the other way round, the last line could arrive between the
        // two steps and be reported as lost.
        const bool allWritten = written.load(std::memory_order_acquire);
        std::optional<Zy::RawScanLine> l;
        {
            // The lock covers only the taking of a line; the checks below work on l after it is
            // released.
            std::lock_guard g(shared->readLock());
            l = shared->read();
        }
        if (!l && allWritten)
            break; // the last line is lost
        if (!l) {
            std::this_thread::yield(); // the writer is still at work
            continue;
        }
        ++read;
        const int k = l->lineNumber();
        // Gaps in the numbers are allowed, since a full ring drops lines, but a number that
        // repeats or goes back counts as wrong.
        wrong += k <= last || l->pointCount() != points;
        for (std::uint32_t i = 0; i < l->pointCount(); ++i)
            wrong += l->point(i).distance() != k * 100 + int(i);
        last = k;
    }
    // The writer uses ring until it ends, so ring may be looked at again only after the join.
    writer.join();
    EXPECT_EQ(last, lines - 1);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(read, 0);
    EXPECT_EQ(ring.get(), shared) << "lines of one length keep the ring";
}

TEST(ScanRecords, DefaultsNamesAndTheParameterText)
{
    const Zy::ScanStorage s;
    EXPECT_EQ(s.baseName, Zy::String(u"Scan"));
    EXPECT_EQ(s.remoteFolder, Zy::String(u"d:\\scans"));
    // The expected folder is built from HOME, so the test needs that variable to be set.
    EXPECT_EQ(s.localFolder.toUtf8(), std::string(std::getenv("HOME")) + "/scans");
    const struct {
        int n;
        const char *name;
    } names[] = {{0, "Scan000"}, {7, "Scan007"}, {42, "Scan042"}, {99, "Scan099"},
                 {100, "Scan100"}, {123, "Scan123"}, {1234, "Scan1234"}};
    // The number is padded to at least three digits and never cut: 7 gives 007, 1234 stays as it
    // is.
    for (const auto &r : names)
        EXPECT_EQ(s.numberedName(r.n).toUtf8(), r.name);
    EXPECT_EQ(Zy::ScanOperator().name, Zy::String(u"Operator"));
    EXPECT_EQ(Zy::ScanOperator().description, Zy::String(u"Friendly operator"));
    EXPECT_EQ(Zy::ScanOperation().project, Zy::String(u"Scan Project 2002"));
    EXPECT_EQ(Zy::ScannerStatus().time, 0.0);
    const Zy::MapColor map {0, 2047, {1, 2, 3, 4}};
    // A copy keeps the bounds of the range but starts with an empty colour.
    EXPECT_EQ(map.copy().color, (std::array<uint8_t, 4> {}));
    EXPECT_EQ(map.copy().upper, 2047);
    EXPECT_EQ(map.grey(0), 0);
    EXPECT_EQ(map.grey(2047), 255);
    EXPECT_EQ(map.grey(60000), 255);
    // every reflectance of a few ranges: the grey of the rounded place in the range
    for (const Zy::MapColor m : {Zy::MapColor {0, 2047, {}}, Zy::MapColor {100, 300, {}}, Zy::MapColor {-5, 65535, {}},
                                 Zy::MapColor {7, 7, {}}}) {
        int wrong = 0;
        // The counter is wider than 16 bits because a 16-bit one would wrap after 65535 and the
        // loop would never end.
        for (uint32_t v = 0; v <= 65535; ++v) {
            // The upper bound is kept at least one above the lower, so the range 7 .. 7 does not
            // divide by zero: 7 gives 0 and 8 gives 255.
            const double lo = m.lower, hi = std::max<double>(m.upper, lo + 1);
            // For 100 .. 300 a value of 200 lies at 0.5, and 127.5 rounds to 128; values outside
            // the range are held at 0 or 255.
            const auto want = uint8_t(std::lround(std::clamp((double(v) - lo) / (hi - lo), 0.0, 1.0) * 255.0));
            wrong += m.grey(v) != want;
        }
        EXPECT_EQ(wrong, 0) << m.lower << " .. " << m.upper;
    }

    // the records travel in the parameter text and come back whole
    Zy::ScannerParam param;
    param.init(0);
    Zy::ScanStorage st;
    st.scanNumber = 12;
    st.linesPerFile = 301;
    st.localFolder = Zy::String(u"/data/scans");
    param.setStorage(st);
    Zy::ScanViewDef v;
    v.columns = 2001;
    v.rows = 500;
    v.count = 4000;
    param.setViewDef(v);
    Zy::ScannerHW hw;
    hw.oversample = 3;
    hw.compensationName = Zy::String(u"Site A");
    param.setHWParam(hw);
    const auto text = Zy::ScannerParamText::parse(param.values().write());
    ASSERT_TRUE(text);
    EXPECT_EQ(Zy::ScanStorage::from(*text).linesPerFile, 301);
    EXPECT_EQ(Zy::ScanStorage::from(*text).localFolder, Zy::String(u"/data/scans"));
    EXPECT_EQ(Zy::ScanViewDef::from(*text).columns, 2001);
    EXPECT_EQ(Zy::ScanViewDef::from(*text).count, 4000u);
    EXPECT_EQ(Zy::ScannerHW::from(*text).getOversample(), 3);
    // The 500 is the row count of the view definition; hw was never given one, so the converter
    // depends on both records being in the text.
    EXPECT_EQ(Zy::ScannerHW::from(*text).getRowToThetaConverter()->sizeOfScanline(), 500u);
    EXPECT_EQ(param.getHWParam().compensationName, Zy::String(u"Site A"));
    Zy::ScannerParamText p = *text;
    Zy::unUseOversample(p);
    EXPECT_EQ(Zy::ScannerHW::from(p).getOversample(), 1);
    // The stored number and the one passed in are both 12, and the counter then stands at 13.
    ASSERT_TRUE(Zy::updateCounterToNewScan(p, 12));
    EXPECT_EQ(Zy::ScanStorage::from(p).scanNumber, 13);
    // values of the wrong kind keep the defaults
    p.set(Zy::ScanParamField::ViewDef, 1, "many");
    // This is a number, but too large for an integer, so the field falls back to its default of 0
    // and keeps neither 13 nor a cut-off value.
    p.set(0, 25, 1e300);
    EXPECT_EQ(Zy::ScanViewDef::from(p).columns, 0);
    EXPECT_EQ(Zy::ScanStorage::from(p).scanNumber, 0);
}

TEST(ScanRecords, FileSizeEstimateAndFreeSpace)
{
    // For 500 rows a column takes 2000 bytes of distances at 4 each and 1000 of intensities at 2
    // each, plus 80 and 8 fixed bytes. A thousand columns and the 4096 bytes of the file itself
    // make 3,092,096.
    Zy::ScannerParamText p;
    Zy::ScanViewDef v;
    v.columns = 1000;
    v.rows = 500;
    v.writeTo(p);
    // a line block of distance and intensity and its index entry per column
    EXPECT_EQ(Zy::estimateFileSize(p), 4096u + 1000u * (80 + 2000 + 1000 + 8));
    EXPECT_GT(Zy::calcFreeDiskSpace("/"), 0u);
    // A folder that cannot be found gives 0 and no exception, so the result alone does not tell it
    // from a full disk.
    EXPECT_EQ(Zy::calcFreeDiskSpace("/no/such/folder/anywhere"), 0u);
    EXPECT_EQ(Zy::calcFreeDiskSpace(""), 0u);
}

TEST(Scan2DataR, ColumnTableAndPointStoreRefuseOutOfRangeIndexes)
{
    Zy::SmartPtr<Zy::Scan2DataR> sd(new Zy::Scan2DataR());
    Zy::ScannerParamText p;
    Zy::ScanViewDef v;
    v.columns = 4;
    v.rows = 3;
    v.writeTo(p);
    sd->setScannerParam(p);
    // The column table takes its size from the parameters, so they are set before this call; 0
    // means success. The test stops here otherwise, because the lines below index the table.
    ASSERT_EQ(sd->readyForLines(), 0);
    ASSERT_EQ(sd->columnTable().size(), 4u);
    const unsigned char data[20] = {1, 2, 3};
    for (int i : {-1, 4, 1000})
        EXPECT_FALSE(sd->setColumnData(i, data)) << i;
    EXPECT_FALSE(sd->setColumnAngles(4, 1, 2, 3, 4));
    EXPECT_TRUE(sd->setColumnData(3, data));
    EXPECT_TRUE(sd->setColumnAngles(0, 1, 2, 3, 4));
    EXPECT_EQ(sd->columnTable()[3].columnData[2], 3);
    EXPECT_EQ(sd->columnTable()[0].step2, 4.0);
    for (auto [c, r] : std::vector<std::pair<int, int>> {{-1, 0}, {4, 0}, {0, 3}, {0, -1}})
        sd->setPoint(c, r, 5, 5); // dropped
    sd->setPoint(1, 2, 77, 88);
    // setPoint reports nothing, so every cell is counted. In a store laid out column after column,
    // row 3 of column 0 would be row 0 of column 1, and a missing row check would show as a second
    // filled cell.
    int set = 0;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            set += sd->distance(uint32_t(c))[r] != 0;
    EXPECT_EQ(set, 1);
    EXPECT_EQ(sd->intensity(1)[2], 88);
}
