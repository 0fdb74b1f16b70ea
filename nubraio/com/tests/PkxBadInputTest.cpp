// Damaged and hostile files: every reader failure is a clear status, never a
// crash, an over-read or an allocation sized by a lying header.
#include "PkxTestSupport.h"

#include "tests/ByteFixture.h"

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

Nubra::ErrorStatus openStatus(const TempDir &dir, const std::string &bytes, uint64_t *points = nullptr)
{
    const std::string file = dir.file("bad.pkx");
    writeAll(file, bytes);
    Nubra::PkxReader r;
    r.open(std::string_view(file));
    if (points)
        *points = r.numberOfPoints64();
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
        EXPECT_EQ(openStatus(dir, c.bytes, &n), c.status) << c.name;
        EXPECT_EQ(n, 0u) << c.name;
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
