// Damaged and hostile files: every reader failure is a clear status, never a
// crash, an over-read or an allocation sized by a lying header.
#include "PkxTestSupport.h"

#include "tests/ByteFixture.h"

#include <zytest/AddressSpace.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pkxtest;
using fixture::Bytes;

namespace {

// A version 3 file: a root node with two leaves, attribute records included.
Bytes validFile(int32_t capacity = 5000, int32_t count = 5)
{
    const std::string info = "{{0},{\"\"},{Position,{},{1,2,3}},{0.5,0.25}}";
    Bytes b;
    b.i32(3).chars("1.108").i32(int32_t(info.size())).chars(info).range(0, 0, 0, 4, 4, 4).i32(capacity).i32(count);
    b.u8('X').range(0, 0, 0, 4, 4, 4);
    b.u8('Y').range(0, 0, 2, 2, 2, 4).point('C', 0.5, 1.25, 3, {1, 2, 3}, 5).point('E', 1, 1, 2.5, {9, 8});
    b.point('G', 0, 0, 4, {77}).u8('F');
    b.u8('Y').range(2, 2, 0, 4, 4, 2).point('N', 3, 3, 1, {}).point('Q', 2.5, 3.5, 0.5, {}).u8('F');
    b.u8('E');
    return b;
}

Nubra::ErrorStatus openStatus(const TempDir &dir, const std::string &bytes, uint64_t *points = nullptr,
                              std::string *text = nullptr)
{
    const std::string file = dir.file("bad.pkx");
    writeAll(file, bytes);
    Nubra::PkxReader r;
    r.open(std::string_view(file));
    if (points)
        *points = r.numberOfPoints64();
    if (text)
        *text = r.errorText();
    return r.error();
}

} // namespace

TEST(PkxBadInput, EveryTruncationIsAnInvalidFile)
{
    CapacityGuard guard;
    TempDir dir;
    const std::string good = validFile().b;
    uint64_t n = 0;
    ASSERT_EQ(openStatus(dir, good, &n), Nubra::eOk);
    EXPECT_EQ(n, 5u);
    for (size_t len = 0; len < good.size(); ++len) {
        const auto s = openStatus(dir, good.substr(0, len), &n);
        // Cut inside the info text the notation itself objects (eUnknown).
        EXPECT_TRUE(s == Nubra::eInvalidPkxFile || s == Nubra::eUnknown) << "length " << len << ": " << s;
        EXPECT_EQ(n, 0u) << len;
    }
}

TEST(PkxBadInput, LyingHeadersAndWrongBytesAreRefused)
{
    CapacityGuard guard;
    TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
        Nubra::ErrorStatus status;
    };
    std::vector<Case> cases = {
        {"newer version, valid body", [] { auto s = validFile().b; s[0] = 4; return s; }(), Nubra::eOldLibNewerPkx},
        {"version 1", [] { auto s = validFile().b; s[0] = 1; return s; }(), Nubra::eInvalidPkxFile},
        {"count too high", validFile(5000, 6).b, Nubra::eInvalidPkxFile},
        {"count too low", validFile(5000, 4).b, Nubra::eInvalidPkxFile},
        {"count negative", validFile(5000, -1).b, Nubra::eInvalidPkxFile},
        {"huge count, short file", validFile(5000, 0x7FFFFFFF).b, Nubra::eInvalidPkxFile},
        {"capacity 0", validFile(0).b, Nubra::eInvalidPkxFile},
        {"negative info length", Bytes().i32(3).chars("1.108").i32(-5).b, Nubra::eInvalidPkxFile},
        {"info length beyond the file", Bytes().i32(3).chars("1.108").i32(1 << 30).chars("{{0}}").b,
         Nubra::eInvalidPkxFile},
        {"F in a node", [] {
             Bytes b;
             b.i32(3).chars("1.108").i32(0).range(0, 0, 0, 1, 1, 1).i32(5000).i32(0).u8('X').range(0, 0, 0, 1, 1, 1);
             return b.u8('F').b;
         }(), Nubra::eInvalidPkxFile},
        {"point kind outside A..X", [] {
             Bytes b;
             b.i32(3).chars("1.108").i32(0).range(0, 0, 0, 1, 1, 1).i32(5000).i32(1).u8('Y').range(0, 0, 0, 1, 1, 1);
             return b.point('Z', 0, 0, 0, {}).u8('F').b;
         }(), Nubra::eInvalidPkxFile},
        {"grip with another key", [] {
             const std::string info = "{{0},{\"\"},{Ort,{},{1,2,3}}}";
             Bytes b;
             b.i32(3).chars("1.108").i32(int32_t(info.size())).chars(info).range(0, 0, 0, 1, 1, 1).i32(5000).i32(1);
             return b.u8('Y').range(0, 0, 0, 1, 1, 1).point('N', 0, 0, 0, {}).u8('F').b;
         }(), Nubra::eUnknown},
        {"nodes nested without end", [] {
             Bytes b;
             b.i32(3).chars("1.108").i32(0).range(0, 0, 0, 1, 1, 1).i32(5000).i32(0);
             for (int i = 0; i < 100000; ++i)
                 b.u8('X').range(0, 0, 0, 1, 1, 1);
             return b.b;
         }(), Nubra::eInvalidPkxFile},
        {"empty file", "", Nubra::eInvalidPkxFile},
    };
    for (const auto &c : cases) {
        uint64_t n = 99;
        std::string text;
        EXPECT_EQ(openStatus(dir, c.bytes, &n, &text), c.status) << c.name;
        EXPECT_EQ(n, 0u) << c.name;
        const std::string why = c.status == Nubra::eInvalidPkxFile   ? " is not a valid pkx file"
                                : c.status == Nubra::eOldLibNewerPkx ? " was written by a newer version"
                                                                     : "";
        if (!why.empty()) {
            EXPECT_EQ(text, "\"" + dir.file("bad.pkx") + "\"" + why) << c.name;
        }
    }
}

TEST(PkxBadInput, CapacityReadFromAFileSplitsTheNextBuild)
{
    CapacityGuard guard;
    TempDir dir;
    ASSERT_EQ(openStatus(dir, validFile(1000).b), Nubra::eOk);
    EXPECT_EQ(HarvoIO::BoundingBox::leafCapacity(), 1000u);
    for (int n : {1000, 1001}) {
        Nubra::PkxWriter w;
        const std::string file = dir.file("cap.pkx");
        w.open(std::string_view(file));
        for (int i = 0; i < n; ++i)
            w.appendNotColored(i, i % 10, 0);
        w.setParams(0.02, 0.01);
        ASSERT_TRUE(w.close());
        const std::string bytes = readAll(file);
        EXPECT_EQ(rootByte(bytes), n == 1000 ? 'Y' : 'X') << n;
        int32_t capacity = 0;
        int32_t infoLength = 0;
        std::memcpy(&infoLength, bytes.data() + 9, 4);
        std::memcpy(&capacity, bytes.data() + 13 + infoLength + 48, 4);
        EXPECT_EQ(capacity, 1000);
    }
}

namespace {

// A version 3 file with one leaf of `records` points, whose header says `count`.
std::string leafFile(const std::string &info, int32_t count, int records)
{
    Bytes b;
    b.i32(3).chars("1.108").i32(int32_t(info.size())).chars(info).range(0, 0, 0, 1, 1, 1).i32(5000).i32(count);
    b.u8('Y').range(0, 0, 0, 1, 1, 1);
    for (int i = 0; i < records; ++i)
        b.point(i % 2 ? 'G' : 'C', i * 1e-6, 0.5, 0.25, i % 2 ? std::initializer_list<int>{i % 256}
                                                               : std::initializer_list<int>{1, 2, i % 256});
    return b.u8('F').b;
}

// Opens `file` in a child process whose address space may grow by at most
// `headroomMb` (so a reader that sizes anything by a lying header, or takes
// memory out of proportion to a text, fails there), while `feed`, when it is
// not empty, is written into the file (a named pipe) by a process of its own
// (a child made by fork may not start threads under the thread sanitizer).
// Answers the status and the number of points read, as "status/points".
std::string openWithinMemory(const std::string &file, const std::string &feed, long headroomMb)
{
    pid_t feeder = -1;
    if (!feed.empty()) {
        feeder = ::fork();
        if (feeder == 0) {
            std::signal(SIGPIPE, SIG_IGN);
            const int out = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            for (size_t at = 0; out >= 0 && at < feed.size();) {
                const ssize_t n = ::write(out, feed.data() + at, feed.size() - at);
                if (n <= 0)
                    break;
                at += size_t(n);
            }
            ::_exit(0);
        }
    }
    const std::string answer = inChild([&] {
        zytest::limitAddressSpace(std::uint64_t(headroomMb) << 20);
        Nubra::PkxReader reader;
        reader.open(std::string_view(file));
        return std::to_string(int(reader.error())) + "/" + std::to_string(readPoints(reader).size());
    });
    if (feeder > 0) {
        // A reader that ended before opening the pipe leaves the feeder waiting for one.
        ::kill(feeder, SIGKILL);
        int status = 0;
        ::waitpid(feeder, &status, 0);
    }
    return answer;
}

} // namespace

// A text of 10 MB made of tiny elements took the notation's reader over 1 GB;
// a header's count read through a pipe sized the point array before any point
// had arrived. Both are now bounded by what the file holds.
TEST(PkxBadInput, HostileFilesAreReadWithinBoundedMemory)
{
    CapacityGuard guard;
    TempDir dir;
    const std::string ok = std::to_string(int(Nubra::eOk)) + "/";
    const std::string invalid = std::to_string(int(Nubra::eInvalidPkxFile)) + "/0";
    auto infoOf = [](size_t bytes) {
        std::string info = "{{0}}";
        while (info.size() + 2 <= bytes)
            info += ",a";
        return info.size() < bytes ? info + "," : info;
    };
    struct Case
    {
        const char *what;
        std::string bytes;
        bool pipe;
        std::string answer;
    } cases[] = {
        {"10 MB info text of tiny elements", leafFile(infoOf(10'000'000), 3, 3), false, invalid},
        {"the longest info text read", leafFile(infoOf(65536), 3, 3), false, ok + "3"},
        {"one byte longer", leafFile(infoOf(65537), 3, 3), false, invalid},
        {"huge count, three points", leafFile("{{0}}", 0x7FFFFFFF, 3), false, invalid},
        {"huge count through a pipe", leafFile("{{0}}", 0x7FFFFFFF, 3), true, invalid},
        {"huge count, many points through a pipe", leafFile("{{0}}", 0x7FFFFFFF, 300000), true, invalid},
        {"many points through a pipe", leafFile("{{0}}", 300000, 300000), true, ok + "300000"},
        {"10 MB info text through a pipe", leafFile(infoOf(10'000'000), 3, 3), true, invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("hostile.pkx");
        std::error_code ec;
        fs::remove(file, ec);
        if (c.pipe)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            writeAll(file, c.bytes);
        // The points take 32 bytes each in memory: 300000 of them about 10 MB.
        EXPECT_EQ(openWithinMemory(file, c.pipe ? c.bytes : std::string(), 200), c.answer);
    }
}
