// The store's reader takes the tree in blocks and decodes point records on
// worker threads. Whatever the block size and the number of threads, it must
// read exactly the records the bytes hold and refuse exactly the files a
// plain one-record-at-a-time reading refuses.
#include "PkxTestSupport.h"

#include "format/Parallel.h"
#include "format/PkxBlockLeser.h"
#include "format/PkxKopf.h"
#include "format/Punktspeicher.h"
#include "tests/ByteFixture.h"

#include <algorithm>
#include <cmath>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <cstring>
#include <random>
#include <sstream>

using namespace HarvoIO;
using fixture::Bytes;

namespace {

// A point as the file states it: kind byte, coordinates and the bytes after the count.
struct Record
{
    char kind;
    double x, y, z;
    std::string bytes;
};

struct Cloud
{
    std::string file;
    std::vector<Record> records; // in file order
    std::vector<size_t> offsets; // where each record starts in the file
};

// Leaves of random lengths whose records have every kind: colour, grey, none,
// attribute records of 0 to 255 bytes (an 'E' among them, which ends nothing;
// one record in 16, none with `attributes` false).
Cloud makeCloud(int version, int leaves, uint32_t seed, bool attributes = true)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-100, 100);
    Cloud c;
    Bytes tree;
    tree.u8(version == 3 ? 'X' : 'N').range(-100, -100, -100, 100, 100, 100);
    for (int l = 0; l < leaves; ++l) {
        tree.u8(version == 3 ? 'Y' : 'M').range(-1, -1, -1, 1, 1, 1);
        const int n = int(gen() % 400); // empty leaves too
        for (int i = 0; i < n; ++i) {
            Record r{"CGN"[gen() % 3], 0, 0, 0, {}};
            for (double *v : {&r.x, &r.y, &r.z}) {
                const float f = float(u(gen));
                *v = version == 2 ? double(f) : u(gen);
            }
            if (version == 3 && gen() % 16 == 0 && attributes) {
                r.kind = "EQAX"[gen() % 4];
                r.bytes.resize(gen() % 8 == 0 ? 255 : gen() % 40);
            }
            if (r.kind == 'C')
                r.bytes.resize(3);
            else if (r.kind == 'G')
                r.bytes.resize(1);
            for (auto &ch : r.bytes)
                ch = char(gen());
            c.offsets.push_back(tree.b.size());
            if (version == 3) {
                tree.u8(r.kind).f64(r.x).f64(r.y).f64(r.z).u8(int(r.bytes.size())).chars(r.bytes);
            } else {
                tree.u8('P').f32(float(r.x)).f32(float(r.y)).f32(float(r.z)).u8(r.kind).chars(r.bytes);
            }
            c.records.push_back(r);
        }
        tree.u8('F');
    }
    tree.u8('E');
    Bytes head;
    if (version == 3)
        head.i32(3).chars("1.108").i32(0);
    else
        head.i32(2);
    head.range(-100, -100, -100, 100, 100, 100).i32(5000).i32(int32_t(c.records.size()));
    c.file = head.b + tree.b;
    for (auto &o : c.offsets)
        o += head.b.size();
    return c;
}

// Version 3 leaves whose attribute records carry bytes that read as runs of
// valid records, leaf ends and leaf starts, and whose coordinates hold kind
// bytes: the runs of records found ahead from any byte of a block must never
// change what the walk from the tree's start reads.
Cloud makeDecoyCloud(int leaves, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-100, 100);
    auto lookalike = [&] {
        Bytes b;
        const int n = int(gen() % 7);
        for (int i = 0; i < n; ++i) {
            const char kind = "CGNF"[gen() % 4];
            if (kind == 'F') {
                b.u8('F').u8('Y').range(-1, -1, -1, 1, 1, 1); // a leaf's end and the next leaf's start
                continue;
            }
            b.point(kind, u(gen), u(gen), u(gen), {int(gen() % 256), int(gen() % 256), int(gen() % 256)});
        }
        std::string out = b.b.substr(0, 255);
        return out;
    };
    Cloud c;
    Bytes tree;
    tree.u8('X').range(-100, -100, -100, 100, 100, 100);
    for (int l = 0; l < leaves; ++l) {
        tree.u8('Y').range(-1, -1, -1, 1, 1, 1);
        const int n = int(gen() % 600);
        for (int i = 0; i < n; ++i) {
            Record r{"CGNQ"[gen() % 4], u(gen), u(gen), u(gen), {}};
            if (gen() % 5 == 0) {
                // Coordinates whose bytes are kind bytes: 'C', 'N', 'F' and 'Y' in a row.
                const uint64_t bits = 0x4359464E43594643ull ^ (uint64_t(gen() % 4) << 56);
                std::memcpy(&r.x, &bits, 8);
                if (!std::isfinite(r.x))
                    r.x = 1.5;
            }
            if (r.kind == 'Q')
                r.bytes = lookalike();
            else if (r.kind == 'C')
                r.bytes = {char(gen()), char(gen()), char(gen())};
            else if (r.kind == 'G')
                r.bytes = {char(gen())};
            c.offsets.push_back(tree.b.size());
            tree.u8(r.kind).f64(r.x).f64(r.y).f64(r.z).u8(int(r.bytes.size())).chars(r.bytes);
            c.records.push_back(r);
        }
        tree.u8('F');
    }
    tree.u8('E');
    Bytes head;
    head.i32(3).chars("1.108").i32(0).range(-100, -100, -100, 100, 100, 100).i32(5000).i32(int32_t(c.records.size()));
    c.file = head.b + tree.b;
    for (auto &o : c.offsets)
        o += head.b.size();
    return c;
}

struct Read
{
    int result;
    std::unique_ptr<Punktspeicher> store;
};

Read readStore(const std::string &bytes)
{
    std::istringstream is(bytes);
    DateiBinaerIn in(is);
    Read r{0, std::make_unique<Punktspeicher>(Text(u"blocks"))};
    r.result = r.store->read(in);
    return r;
}

// The bytes in a file of their own, named to the reader, so that its blocks
// are read by position on several threads (out of order) as for any file.
struct InFile
{
    explicit InFile(const std::string &bytes)
    {
        pkxtest::writeAll(path, bytes);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary, 4096);
        stream = std::make_unique<std::istream>(buffer.get());
        in = std::make_unique<DateiBinaerIn>(*stream);
        in->setFile(fd);
    }
    pkxtest::TempDir dir;
    std::string path = dir.file("blocks.pkx");
    int fd = -1;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer; // owns fd
    std::unique_ptr<std::istream> stream;
    std::unique_ptr<DateiBinaerIn> in;
};

Read readStoreFromFile(const std::string &bytes)
{
    InFile f(bytes);
    Read r{0, std::make_unique<Punktspeicher>(Text(u"blocks"))};
    r.result = r.store->read(*f.in);
    return r;
}

// What a sink was handed: the points in order, each attribute record's bytes
// moved to a pool of our own (the reader's pieces live only during the call).
struct Collected : EintragSenke
{
    using EintragSenke::take;
    bool take(const PunktEintrag *p, size_t n, const uint8_t *pool) override
    {
        ++pieces;
        largest = std::max(largest, n);
        for (size_t i = 0; i < n; ++i) {
            PunktEintrag e = p[i];
            if (e.code >= 'A' && e.code <= 'X' && e.code != 'C' && e.code != 'G' && e.code != 'N') {
                e.aux = uint32_t(ownPool.size());
                ownPool.insert(ownPool.end(), pool + p[i].aux, pool + p[i].aux + e.r);
            }
            points.push_back(e);
        }
        return points.size() < stopAfter;
    }
    std::vector<PunktEintrag> points;
    std::vector<uint8_t> ownPool;
    size_t pieces = 0;
    size_t largest = 0; // points in the largest piece
    size_t stopAfter = SIZE_MAX;
};

Read readStreamed(const std::string &bytes, Collected &sink)
{
    std::istringstream is(bytes);
    DateiBinaerIn in(is);
    Read r{0, std::make_unique<Punktspeicher>(Text(u"blocks"))};
    r.result = r.store->read(in, sink);
    return r;
}

Read readStreamedFromFile(const std::string &bytes, Collected &sink)
{
    InFile f(bytes);
    Read r{0, std::make_unique<Punktspeicher>(Text(u"blocks"))};
    r.result = r.store->read(*f.in, sink);
    return r;
}

// The file read each way: held in the store or handed to a sink, from a
// stream or from a file read by position.
enum class Way { held, streamed, heldFromFile, streamedFromFile };

int readResult(const std::string &bytes, Way way)
{
    Collected sink;
    switch (way) {
    case Way::held: return readStore(bytes).result;
    case Way::streamed: return readStreamed(bytes, sink).result;
    case Way::heldFromFile: return readStoreFromFile(bytes).result;
    case Way::streamedFromFile: return readStreamedFromFile(bytes, sink).result;
    }
    return -1;
}

// Points and attribute bytes against the records written.
void expectPoints(const PunktEintrag *points, const uint8_t *pool, const std::vector<Record> &want,
                  const std::string &what)
{
    for (size_t i = 0; i < want.size(); ++i) {
        const PunktEintrag &e = points[i];
        const Record &r = want[i];
        ASSERT_TRUE(e.code == r.kind && e.x == r.x && e.y == r.y && e.z == r.z) << what << ", point " << i;
        std::string got;
        if (r.kind == 'C')
            got = {char(e.r), char(e.g), char(e.b)};
        else if (r.kind == 'G')
            got = {char(e.r)};
        else if (r.kind != 'N')
            got.assign(reinterpret_cast<const char *>(pool) + e.aux, e.r);
        ASSERT_EQ(got, r.bytes) << what << ", point " << i;
        if (r.kind == 'G' || r.kind == 'N') {
            ASSERT_TRUE(e.g == 0 && e.b == 0 && (r.kind == 'G' || e.r == 0)) << what << ", point " << i;
        }
    }
}

uint32_t idTotalOf(const std::vector<Record> &records)
{
    uint32_t id = 0;
    for (const Record &r : records)
        id += punktID(r.x, r.y);
    return id;
}

// The store's points, leaves and check-code input against the records written.
void expectRecords(const Punktspeicher &s, const std::vector<Record> &want, const std::string &what)
{
    ASSERT_EQ(s.pointCount(), want.size()) << what;
    uint64_t leafTotal = 0;
    for (const auto *leaf : s.leaves())
        leafTotal += leaf->slotCount();
    EXPECT_EQ(leafTotal, want.size()) << what;
    expectPoints(s.points(), s.attributePool(), want, what);
    EXPECT_EQ(s.idTotal(), idTotalOf(want)) << what;
}

} // namespace

TEST(PkxBlockRead, AnyBlockSizeAndThreadCountReadsEveryRecord)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    for (int version : {3, 2}) {
        const Cloud c = makeCloud(version, 120, 7 + version);
        ASSERT_GT(c.file.size(), size_t(200000));
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) { // 0: the default
            for (size_t block : {size_t(0), size_t(4096), size_t(5003)}) {
                setWorkerThreads(threads);
                setReadBlockBytes(block);
                for (bool fromFile : {false, true}) { // from a file the workers read the blocks themselves
                    const std::string what = "version " + std::to_string(version) + ", " + std::to_string(threads) +
                                             " threads, blocks of " + std::to_string(block) +
                                             (fromFile ? ", from a file" : "");
                    Read r = fromFile ? readStoreFromFile(c.file) : readStore(c.file);
                    ASSERT_EQ(r.result, pkxOk) << what;
                    expectRecords(*r.store, c.records, what);
                }
            }
        }
    }
}

TEST(PkxBlockRead, ASinkGetsEveryRecordInFileOrderWithAnyBlockSizeAndThreadCount)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    for (int version : {3, 2}) {
        const Cloud c = makeCloud(version, 120, 11 + version);
        for (unsigned threads = 0; threads <= 8; ++threads) { // 0: the default
            for (size_t block : {size_t(0), size_t(4096), size_t(5003)}) {
                setWorkerThreads(threads);
                setReadBlockBytes(block);
                for (bool fromFile : {false, true}) {
                    const std::string what = "version " + std::to_string(version) + ", " + std::to_string(threads) +
                                             " threads, blocks of " + std::to_string(block) +
                                             (fromFile ? ", from a file" : "");
                    Collected sink;
                    Read r = fromFile ? readStreamedFromFile(c.file, sink) : readStreamed(c.file, sink);
                    ASSERT_EQ(r.result, pkxOk) << what;
                    ASSERT_EQ(sink.points.size(), c.records.size()) << what;
                    expectPoints(sink.points.data(), sink.ownPool.data(), c.records, what);
                    // The store keeps the count and check-code input, no points and no tree.
                    EXPECT_EQ(r.store->pointCount(), c.records.size()) << what;
                    EXPECT_EQ(r.store->idTotal(), idTotalOf(c.records)) << what;
                    EXPECT_EQ(r.store->points(), nullptr) << what;
                    EXPECT_EQ(r.store->root(), nullptr) << what;
                    if (block) {
                        EXPECT_GT(sink.pieces, c.file.size() / block) << what; // records crossing block ends too
                    }
                    EXPECT_LE(sink.largest, size_t(8192)) << what;
                }
            }
        }
    }
}

// Blocks of many thousand records each, as a large file is read: the points
// of a block's runs, decoded ahead by the workers, reach the sink in pieces of
// at most 8192, in file order, with the records the walker takes itself
// (attribute records, those across block ends) in their places.
TEST(PkxBlockRead, LargeBlocksReachASinkInPiecesOfAtMost8192)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    const size_t block = 256 * 1024;
    setReadBlockBytes(block);
    for (bool attributes : {false, true}) {
        const Cloud c = makeCloud(3, 1200, 31, attributes);
        ASSERT_GT(c.file.size(), 8 * block);
        for (unsigned threads : {4u, 8u}) { // two workers and more find and decode the runs ahead
            setWorkerThreads(threads);
            for (bool fromFile : {false, true}) {
                const std::string what = std::to_string(threads) + " threads" + (fromFile ? ", from a file" : "") +
                                         (attributes ? ", attribute records" : "");
                Collected sink;
                Read r = fromFile ? readStreamedFromFile(c.file, sink) : readStreamed(c.file, sink);
                ASSERT_EQ(r.result, pkxOk) << what;
                ASSERT_EQ(sink.points.size(), c.records.size()) << what;
                expectPoints(sink.points.data(), sink.ownPool.data(), c.records, what);
                EXPECT_EQ(r.store->idTotal(), idTotalOf(c.records)) << what;
                EXPECT_LE(sink.largest, size_t(8192)) << what;
                if (!attributes) { // a block's runs go over in few pieces
                    EXPECT_GT(sink.largest, size_t(8192 - 256)) << what;
                    EXPECT_LT(sink.pieces, c.records.size() / 1000) << what;
                }
            }
            Collected stopping;
            stopping.stopAfter = c.records.size() / 3;
            EXPECT_EQ(readStreamedFromFile(c.file, stopping).result, pkxAbbruch) << threads << " threads";
            EXPECT_GE(stopping.points.size(), stopping.stopAfter);
            EXPECT_LT(stopping.points.size(), stopping.stopAfter + 8192);
        }
    }
}

TEST(PkxBlockRead, ASinkThatAnswersFalseStopsTheRead)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    const Cloud c = makeCloud(3, 120, 5);
    setReadBlockBytes(4096);
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        setWorkerThreads(threads);
        Collected sink;
        sink.stopAfter = c.records.size() / 2;
        EXPECT_EQ(readStreamed(c.file, sink).result, pkxAbbruch) << threads << " threads";
        // Nothing more is handed out once the sink said stop.
        EXPECT_GE(sink.points.size(), sink.stopAfter);
        EXPECT_LT(sink.points.size(), sink.stopAfter + 8192);
    }
}

// One way of reading with one thread count per test: each reads the file
// cut at hundreds of places, which takes long under the sanitizers.
struct DamageCase
{
    unsigned threads;
    Way way;
};

class PkxBlockDamage : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(PkxBlockDamage, DamageAnywhereIsRefused)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    const Cloud c = makeCloud(3, 40, 21);
    setReadBlockBytes(4096);
    // Cuts near block ends and spread over the whole tree.
    std::vector<size_t> cuts;
    for (size_t at = 4096; at < c.file.size(); at += 4096)
        for (size_t d = at - 3; d <= at + 3 && d < c.file.size(); ++d)
            cuts.push_back(d);
    for (size_t at = 0; at < c.file.size(); at += 997)
        cuts.push_back(at);
    const auto [threads, way] = GetParam();
    setWorkerThreads(threads);
    for (size_t cut : cuts)
        ASSERT_EQ(readResult(c.file.substr(0, cut), way), pkxUngueltig) << threads << " threads, cut " << cut;

    // A byte that starts no record, a point count one off either way.
    for (size_t i : {size_t(0), c.records.size() / 2, c.records.size() - 1}) {
        for (char kind : {'Z', 'Y', '\0'}) {
            std::string bad = c.file;
            bad[c.offsets[i]] = kind;
            EXPECT_EQ(readResult(bad, way), pkxUngueltig) << threads << " threads, record " << i << " " << kind;
        }
    }
    for (int delta : {-1, 1}) {
        std::string count = c.file;
        const int32_t n = int32_t(c.records.size()) + delta;
        std::memcpy(count.data() + 13 + 48 + 4, &n, 4);
        EXPECT_EQ(readResult(count, way), pkxUngueltig) << threads << " threads, count " << n;
    }
}

std::string damageCaseName(const ::testing::TestParamInfo<DamageCase> &info)
{
    static const char *const ways[] = {"Held", "Streamed", "HeldFromFile", "StreamedFromFile"};
    return ways[int(info.param.way)] + std::string("With") +
           (info.param.threads ? std::to_string(info.param.threads) : std::string("Default")) + "Threads";
}

INSTANTIATE_TEST_SUITE_P(EveryThreadCount, PkxBlockDamage,
                         ::testing::Values(DamageCase{1, Way::held}, DamageCase{4, Way::held},
                                           DamageCase{1, Way::streamed}, DamageCase{4, Way::streamed},
                                           DamageCase{8, Way::heldFromFile}, DamageCase{8, Way::streamedFromFile},
                                           DamageCase{0, Way::heldFromFile}, DamageCase{0, Way::streamedFromFile}),
                         damageCaseName);

TEST(PkxBlockRead, BytesThatLookLikeRecordsNeverMisleadTheReadAhead)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    const Cloud c = makeDecoyCloud(150, 3);
    ASSERT_GT(c.file.size(), size_t(40 * 4096)); // enough blocks for the workers to search ahead
    for (unsigned threads : {0u, 1u, 2u, 3u, 4u, 8u}) { // 0: the default
        for (size_t block : {size_t(4096), size_t(5003), size_t(65536)}) {
            setWorkerThreads(threads);
            setReadBlockBytes(block);
            const std::string what = std::to_string(threads) + " threads, blocks of " + std::to_string(block);
            Read held = readStore(c.file);
            ASSERT_EQ(held.result, pkxOk) << what;
            expectRecords(*held.store, c.records, what);
            Collected sink;
            ASSERT_EQ(readStreamed(c.file, sink).result, pkxOk) << what;
            ASSERT_EQ(sink.points.size(), c.records.size()) << what;
            expectPoints(sink.points.data(), sink.ownPool.data(), c.records, what);
            // From a file, whose blocks several threads read by position.
            Read fromFile = readStoreFromFile(c.file);
            ASSERT_EQ(fromFile.result, pkxOk) << what << ", from a file";
            expectRecords(*fromFile.store, c.records, what + ", from a file");
            Collected fileSink;
            ASSERT_EQ(readStreamedFromFile(c.file, fileSink).result, pkxOk) << what << ", from a file";
            ASSERT_EQ(fileSink.points.size(), c.records.size()) << what;
            expectPoints(fileSink.points.data(), fileSink.ownPool.data(), c.records, what + ", from a file");
        }
    }
    // A lookalike byte put where a record starts is still refused, wherever it lies.
    setWorkerThreads(8);
    setReadBlockBytes(4096);
    for (size_t i = 0; i < c.records.size(); i += c.records.size() / 7) {
        std::string bad = c.file;
        bad[c.offsets[i]] = 'Y';
        EXPECT_EQ(readResult(bad, Way::held), pkxUngueltig) << "record " << i;
        EXPECT_EQ(readResult(bad, Way::streamed), pkxUngueltig) << "record " << i;
    }
}

// The caller's form: records decoded straight into it for a sink give what
// the held points give through nextPoint, and what the records say (grey in
// all three bytes; no colour for attribute records), for every record kind of
// both versions, with any thread count.
TEST(PkxBlockRead, TheCallersFormFromASinkIsWhatNextPointGives)
{
    pkxtest::CapacityGuard capacity;
    pkxtest::ThreadsGuard defaults;
    for (int version : {3, 2}) {
        const Cloud c = makeCloud(version, 200, 23 + version);
        std::vector<pkxtest::Pt> want;
        for (const Record &r : c.records) {
            const uint8_t r0 = r.bytes.empty() ? 0 : uint8_t(r.bytes[0]);
            if (r.kind == 'C')
                want.push_back({2, r.x, r.y, r.z, r0, uint8_t(r.bytes[1]), uint8_t(r.bytes[2])});
            else if (r.kind == 'G')
                want.push_back({1, r.x, r.y, r.z, r0, r0, r0});
            else
                want.push_back({0, r.x, r.y, r.z, 0, 0, 0});
        }
        pkxtest::TempDir dir;
        const std::string file = dir.file("kinds.pkx");
        pkxtest::writeAll(file, c.file);
        for (unsigned threads : {1u, 3u, 8u}) {
            for (size_t block : {size_t(0), size_t(4096)}) {
                setWorkerThreads(threads);
                setReadBlockBytes(block);
                const std::string what = "version " + std::to_string(version) + ", " + std::to_string(threads) +
                                         " threads, blocks of " + std::to_string(block);
                Nubra::PkxReader held;
                ASSERT_TRUE(held.open(std::string_view(file))) << what << ": " << held.errorText();
                EXPECT_EQ(pkxtest::readPoints(held), want) << what;
                Nubra::PkxReader streamed;
                std::vector<pkxtest::Pt> got;
                ASSERT_TRUE(streamed.readPoints(std::string_view(file), [&](const Nubra::PunktBeschreibung *p, size_t n) {
                    for (size_t i = 0; i < n; ++i)
                        got.push_back({p[i].farbe, p[i].x, p[i].y, p[i].z, p[i].red, p[i].green, p[i].blue});
                    return true;
                })) << what << ": " << streamed.errorText();
                EXPECT_EQ(got, want) << what;
                // The check-code input summed while decoding into the caller's form.
                EXPECT_EQ(streamed.read()->imp().store().idTotal(), idTotalOf(c.records)) << what;
                EXPECT_EQ(held.read()->imp().store().idTotal(), idTotalOf(c.records)) << what;
            }
        }
    }
}
