#include "ScanTestUtil.h"

#include <zylib/scan/FileError.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/Scan2DataWriteInterf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace ZyScanTest;
namespace Zy = Zyv4m8p0i23502t0;

extern "C" int zyFaultIoLoaded(void);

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

// Pictures go into the scan file between its lines, byte for byte: in a
// closed file and in one whose recording died; one taken before the header
// waits for it; a damaged picture is refused, the lines stay readable.
TEST(Scan2DataWriteInterf, PicturesLandInTheScanFile)
{
    TempDir dir;
    std::string jpeg(5000, '\0');
    for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = char(i * 7 + 1);
    for (const bool finish : {true, false}) {
        const auto path = dir.file(finish ? "closed.kvs" : "unfinished.kvs");
        Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
        ASSERT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
        w->setGrid(6, 2);
        ASSERT_EQ(w->addPicture("before the header", "AB"), 0);
        ASSERT_EQ(w->startAppend(), 0);
        ASSERT_EQ(w->append(TestLine(0, 6)), 0);
        ASSERT_EQ(w->addPicture("Picture 1", jpeg), 0);
        ASSERT_EQ(w->addReferencePicture(std::string(3, 'x')), 0);
        ASSERT_EQ(w->append(TestLine(1, 6)), 0);
        std::string whole;
        if (finish) {
            ASSERT_EQ(w->close(), 0);
        } else {
            std::ifstream in(path, std::ios::binary);
            whole.assign(std::istreambuf_iterator<char>(in), {});
        }
        Zy::KvsReader r;
        if (finish)
            r.open(path);
        else
            r.openMemory(whole.data(), whole.size(), path); // as the crashed recorder left it
        EXPECT_EQ(r.recovered(), !finish);
        EXPECT_EQ(r.lineCount(), 2u);
        const auto pictures = r.pictures();
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_EQ(pictures[0].description, "before the header");
        EXPECT_EQ(pictures[0].bytes, "AB");
        EXPECT_EQ(pictures[1].kind, Zy::KvsPicture::Camera);
        EXPECT_EQ(pictures[1].description, "Picture 1");
        EXPECT_EQ(pictures[1].bytes, jpeg);
        EXPECT_EQ(pictures[2].kind, Zy::KvsPicture::Reference);
        EXPECT_EQ(pictures[2].bytes, "xxx");
        EXPECT_EQ(r.header().versionMinor, 1);
    }
    // one byte of the picture changed: its checksum refuses it
    const auto path = dir.file("closed.kvs");
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find(jpeg.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] ^= 1;
    Zy::KvsReader r;
    r.openMemory(bytes.data(), bytes.size(), path);
    EXPECT_EQ(r.lineCount(), 2u);
    EXPECT_THROW(r.pictures(), Zy::FileError);
    // a picture beyond the file's limit is refused before anything is written
    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    ASSERT_EQ(w->open(Zy::String::fromUtf8(dir.file("big.kvs"))), 0);
    EXPECT_EQ(w->addPicture("", std::string(Zy::Kvs::kMaxPictureBytes + 1, 'j')), Zy::FileCode::InvalidArgument);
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

// Written behind (on the writer's own thread) the file holds the same lines
// and stream blocks in the order handed over; the stream's bytes can be read
// back once written. A full disk is answered by a later append or by close,
// never taken for success, and the file keeps every whole line before it.
TEST(Scan2DataWriteInterf, WritingBehindKeepsOrderAndReportsAFullDisk)
{
    TempDir dir;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full disk" : "room");
        const auto path = dir.file(full ? "full.kvs" : "room.kvs");
        Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
        w->setWriteBehind(true);
        ASSERT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
        w->setGrid(100);
        ASSERT_EQ(w->startAppend(), 0);
        if (full)
            w->setWriteLimitForTest(std::filesystem::file_size(path) + 5 * (80 + 400 + 200) + 100);
        const std::uint8_t bytes[16] = {'M', 'I', 'F', '1'};
        int handed = 0, r = 0;
        for (; handed < 200 && r == 0; ++handed) {
            r = handed % 10 == 9 ? w->appendScanDataStream(bytes, sizeof bytes) : w->append(TestLine(handed, 100));
            if (!full && r == 0 && handed == 20) {
                // what was handed over so far is in the file and can be read back
                EXPECT_EQ(w->drain(), 0);
                bool more = false;
                auto stream = w->getNextInputScanDataStream(more);
                ASSERT_TRUE(stream);
                std::uint8_t back[64] = {};
                EXPECT_EQ(stream->read(back, sizeof back), 2 * sizeof bytes);
                EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
            }
        }
        const int closed = w->close();
        if (full) {
            EXPECT_TRUE(r == Zy::FileCode::WriteFailed || closed == Zy::FileCode::WriteFailed) << r << " " << closed;
            EXPECT_FALSE(w->errorText().empty());
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(closed, 0);
        }
        Zy::KvsReader rd;
        rd.open(path);
        EXPECT_EQ(rd.recovered(), full);
        const std::size_t lines = rd.lineCount();
        EXPECT_EQ(lines == 180, !full) << lines;
        EXPECT_GT(lines, 0u);
        // the lines in order, none lost between them
        for (std::size_t i = 0, number = 0; i < lines; ++i, ++number) {
            if (number % 10 == 9) ++number;
            EXPECT_EQ(rd.line(i).lineNumber, std::int32_t(number));
        }
    }
}

// A streamed scan's bytes go to the file as stream blocks, before the header
// is written not at all (26), and a full disk refuses them (17) and keeps the
// blocks written before.
TEST(Scan2DataWriteInterf, StreamBytesGoToStreamBlocks)
{
    TempDir dir;
    const auto path = dir.file("Scan000.kvs");
    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    ASSERT_EQ(w->open(Zy::String::fromUtf8(path)), 0);
    const std::uint8_t bytes[300] = {'M', 'I', 'F', '1'};
    EXPECT_EQ(w->appendScanDataStream(bytes, 4), Zy::FileCode::InvalidArgument);
    w->setGrid(10, 4);
    ASSERT_EQ(w->startAppend(), 0);
    w->setWriteLimitForTest(std::filesystem::file_size(path) + 2 * (24 + 304) - 1);
    int appended = 0, r = 0;
    while (appended < 10 && (r = w->appendScanDataStream(bytes, sizeof bytes)) == 0) ++appended;
    EXPECT_EQ(r, Zy::FileCode::WriteFailed);
    EXPECT_EQ(appended, 1);
    EXPECT_EQ(w->streamBlocksWritten(), 1u);
    w->close();
    Zy::KvsReader rd;
    rd.open(path);
    ASSERT_EQ(rd.streamBlockCount(), 1u);
    EXPECT_EQ(rd.streamBlock(0).second, sizeof bytes);
    EXPECT_EQ(std::memcmp(rd.streamBlock(0).first, bytes, sizeof bytes), 0);
}

namespace {

// Records `lines` lines of `points` into path; answers close()'s code.
int record(Zy::Scan2DataWriteInterf &w, const std::string &path, int lines, std::uint32_t points, bool overwrite,
           int *appendCode = nullptr)
{
    if (const int r = w.open(Zy::String::fromUtf8(path), overwrite); r != 0) return r;
    w.setGrid(points);
    for (int l = 0; l < lines; ++l) {
        const int r = w.append(TestLine(l, points));
        if (appendCode) *appendCode = r;
        if (r != 0) break;
    }
    w.informScanCompleted();
    return w.close();
}

// Lowers this process's file-size limit for a scope: a file cannot grow past
// it, as on a full disk (the write fails with EFBIG; the signal is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

std::vector<std::string> hiddenFiles(const std::filesystem::path &dir)
{
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
    return out;
}

} // namespace

TEST(Scan2DataWriteInterf, OverwritingKeepsTheOldScanUntilTheNewOneIsComplete)
{
    TempDir dir;
    const auto path = dir.file("Scan000.kvs");
    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    ASSERT_EQ(record(*w, path, 40, 200, false), 0);
    ::chmod(path.c_str(), 0640);
    const auto old = readBytes(path);
    ASSERT_GT(old.size(), 20000u);

    // The disk fills while the new scan is recorded over the old one.
    int appendCode = 0, closeCode = 0;
    {
        FileSizeLimit full(old.size() / 2);
        ASSERT_TRUE(full.ok());
        closeCode = record(*w, path, 40, 200, true, &appendCode);
    }
    EXPECT_EQ(appendCode, Zy::FileCode::WriteFailed);
    EXPECT_NE(closeCode, 0);
    EXPECT_EQ(readBytes(path), old) << "the old scan is untouched";
    EXPECT_NE(w->errorText().find("\"" + path + "\""), std::string::npos) << w->errorText();
    EXPECT_EQ(w->errorText().find(".tmp"), std::string::npos) << "the error names the scan, not the temporary file";
    EXPECT_TRUE(hiddenFiles(dir.path).empty()) << "the unfinished replacement is removed";

    // The disk reports an error when the new scan is flushed at its close.
    ASSERT_TRUE(zyFaultIoLoaded());
    ::setenv("ZY_FAULT_SYNC", dir.path.c_str(), 1);
    closeCode = record(*w, path, 40, 200, true, &appendCode);
    ::unsetenv("ZY_FAULT_SYNC");
    EXPECT_EQ(appendCode, 0);
    EXPECT_EQ(closeCode, Zy::FileCode::WriteFailed);
    EXPECT_EQ(readBytes(path), old) << "the old scan is untouched";
    EXPECT_NE(w->errorText().find("\"" + path + "\""), std::string::npos) << w->errorText();
    EXPECT_TRUE(hiddenFiles(dir.path).empty()) << "the unflushed replacement is removed";

    // With room, the new scan replaces the old one and keeps its permissions.
    ASSERT_EQ(record(*w, path, 3, 50, true), 0);
    Zy::KvsReader r;
    r.open(path);
    EXPECT_EQ(r.lineCount(), 3u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(hiddenFiles(dir.path).empty());
}

TEST(Scan2DataWriteInterf, TemporariesOfWritersThatDiedAreRemovedAtTheNextStart)
{
    TempDir dir;
    const auto path = dir.file("Scan000.kvs");
    // A process that has ended: its pid names a dead writer.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    int status = 0;
    ::waitpid(dead, &status, 0);
    const std::string deadTmp = ".Scan000.kvs." + std::to_string(dead) + ".0.tmp";
    const std::string liveTmp = ".Scan000.kvs.1.0.tmp";           // pid 1 always runs
    const std::string otherScan = ".Scan001.kvs." + std::to_string(dead) + ".0.tmp"; // another target's
    const std::string notOurs = ".Scan000.kvs.backup.tmp";
    for (const auto &f : {deadTmp, liveTmp, otherScan, notOurs}) writeBytes(dir.file(f), "x", 1);
    writeBytes(path, "old", 3);

    Zy::SmartPtr<Zy::Scan2DataWriteInterf> w(new Zy::Scan2DataWriteInterf);
    ASSERT_EQ(record(*w, path, 2, 10, true), 0);
    auto left = hiddenFiles(dir.path);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected {liveTmp, notOurs, otherScan};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}
