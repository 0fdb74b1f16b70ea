#include "ScanTestUtil.h"

#include <zylib/scan/FileError.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/Scan2DataWriteInterf.h>

#include <gtest/gtest.h>

using namespace ZyScanTest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

// A recorded line as the channel hands it over.
class TestLine : public Zy::ScanLineDesc {
public:
    TestLine(std::int32_t number, std::uint32_t n) : m_number(number), m_dist(n), m_inten(n)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            m_dist[i] = i == 1 ? 0 : std::int32_t(10000 * (number + 1) + i);
            m_inten[i] = std::uint16_t(100 + i);
        }
        for (int i = 0; i < 20; ++i) m_column[i] = static_cast<unsigned char>(number + i);
    }
    std::int32_t pointDistance(std::uint32_t i) const override { return i < m_dist.size() ? m_dist[i] : 0; }
    std::uint16_t pointIntensity(std::uint32_t i) const override { return i < m_inten.size() ? m_inten[i] : 0; }
    std::int32_t lineNumber() const override { return m_number; }
    double firstHorizontal() const override { return 0.5 * m_number; }
    double secondHorizontal() const override { return -0.5 * m_number; }
    double rowStartAngle() const override { return 0.25; }
    double rowEndAngle() const override { return 2.75; }
    std::uint32_t pointCount() const override { return std::uint32_t(m_dist.size()); }
    std::int32_t secondLineIndex() const override { return m_number * 2; }
    const unsigned char *columnData() const override { return m_column; }
    void setPointDistance(std::uint32_t i, std::int32_t v) override { if (i < m_dist.size()) m_dist[i] = v; }
    void setPointIntensity(std::uint32_t i, std::uint32_t v) override { if (i < m_inten.size()) m_inten[i] = std::uint16_t(v); }

private:
    std::int32_t m_number;
    std::vector<std::int32_t> m_dist;
    std::vector<std::uint16_t> m_inten;
    unsigned char m_column[20];
};

} // namespace

TEST(ScanFileNames, NumberedNamesAndExclusiveCreation)
{
    const std::pair<int, const char *> names[] = {{0, "Scan000"}, {7, "Scan007"}, {42, "Scan042"}, {99, "Scan099"},
                                                  {100, "Scan100"}, {1234, "Scan1234"}};
    for (const auto &[n, s] : names) EXPECT_EQ(Zy::numberedScanName(Zy::String(u"Scan"), n).toUtf8(), s);

    TempDir dir;
    for (const char *f : {"Scan000.kvs", "Scan001.kvs", "Scan002.kvs"}) writeBytes(dir.file(f), "x", 1);
    int number = 0;
    const auto path = Zy::createNumberedScanFile(dir.path.string(), Zy::String(u"Scan"), Zy::String(u"kvs"), number);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(path, dir.file("Scan003.kvs"));
    int again = 0;
    EXPECT_EQ(Zy::createNumberedScanFile(dir.path.string(), Zy::String(u"Scan"), Zy::String(u"kvs"), again),
              dir.file("Scan004.kvs"));
    int bad = 0;
    EXPECT_THROW(Zy::createNumberedScanFile(dir.file("missing"), Zy::String(u"Scan"), Zy::String(u"kvs"), bad),
                 Zy::FileError);
}

TEST(ScanStatistics, CountsSumsAndExtremes)
{
    Zy::ScanStatistics s;
    for (double v : {3.0, 1.0, 3.0}) s.add(v);
    EXPECT_EQ(s.sum, 7);
    EXPECT_EQ(s.sumOfSquares, 19);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 3);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.occurrences, (std::map<double, std::int32_t>{{1, 1}, {3, 2}}));
    EXPECT_EQ(s.distinct, (std::set<double>{1, 3}));
}

TEST(Scan2DataWriteInterf, RecordsLinesIntoSplitFiles)
{
    TempDir dir;
    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    // two files of one scan: the writer is opened again after the split
    for (int file = 0; file < 2; ++file) {
        const auto path = dir.file("Scan00" + std::to_string(file) + ".kvs");
        ASSERT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
        w->setGrid(6, 3, 0.25, 2.75, -1, 1);
        w->setParameter("Scanner", "test");
        ASSERT_EQ(w->startAppend(-1, -1), 0);
        for (int l = 0; l < 3; ++l) ASSERT_EQ(w->append(TestLine(l, l == 2 ? 4 : 6)), 0);
        EXPECT_EQ(w->append(TestLine(9, 7)), Zy::FileCode::InvalidArgument); // longer than the grid
        if (file == 1) w->informScanCompleted();
        ASSERT_EQ(w->close(), 0);
        EXPECT_EQ(w->writeInfo(false), 0);

        Zy::KvsReader r;
        r.open(path);
        EXPECT_FALSE(r.recovered());
        ASSERT_EQ(r.lineCount(), 3u);
        EXPECT_EQ(r.header().params.at("Scanner"), "test");
        const auto l2 = r.line(2);
        EXPECT_EQ(l2.count, 4u);
        EXPECT_EQ(l2.distance[0], 30000);
        EXPECT_EQ(l2.distance[1], 0);
        EXPECT_EQ(l2.intensity[3], 103);
        EXPECT_EQ(l2.horizontal1, 1.0);
        EXPECT_EQ(l2.columnData[19], 21);
        EXPECT_NE(r.info().find(file == 1 ? "completed=1" : "completed=0"), std::string::npos) << r.info();
    }
    EXPECT_EQ(w->statistics().count, 5 + 5 + 3); // of the last file; zero distances are no measurements

    // a name that exists is not taken over
    EXPECT_EQ(w->open(Zy::String::fromUtf8(dir.file("Scan000.kvs"))), Zy::FileCode::CannotOpenWrite);
    EXPECT_FALSE(w->errorText().empty());
}

TEST(Scan2DataWriteInterf, FailedAppendKeepsTheRecordedLines)
{
    TempDir dir;
    const auto path = dir.file("Scan000.kvs");
    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    ASSERT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
    w->setGrid(100);
    w->setWriteLimitForTest(2000); // room for the header and a few lines
    int appended = 0, r = 0;
    while ((r = w->append(TestLine(appended, 100))) == 0) ++appended;
    EXPECT_EQ(r, Zy::FileCode::WriteFailed);
    EXPECT_GT(appended, 0);
    EXPECT_NE(w->close(), 0);
    Zy::KvsReader rd;
    rd.open(path);
    EXPECT_TRUE(rd.recovered());
    EXPECT_EQ(rd.lineCount(), std::size_t(appended));
}
