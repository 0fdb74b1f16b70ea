// The memory bound of imports: the least room under free memory, the
// process's memory cgroup (v2 and v1, each group up to the mount) and its
// address-space limit, read from files a test lays out; and each import's
// own bound under a real address-space limit.
#include "ScanTestUtil.h"

#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/TextScanImport.h>
#include <zylib/scan/VrmlImport.h>

#include <zytest/AddressSpace.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace Zy = Zyv4m8p0i23502t0;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MB = std::uint64_t(1) << 20, GB = std::uint64_t(1) << 30;
constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();

// Writes `text` to `name` below the folder, making its folders.
void put(const ZyScanTest::TempDir &dir, const std::string &name, const std::string &text)
{
    const fs::path p = dir.path / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string kb(std::uint64_t bytes)
{
    return std::to_string(bytes / 1024) + " kB";
}

} // namespace

TEST(MemoryBound, TheLeastRoomOfFreeMemoryCgroupAndAddressSpaceDecides)
{
    const std::string meminfo = "MemTotal:       25165824 kB\nMemFree:  1000 kB\nMemAvailable:   " + kb(16 * GB) + "\n";
    const std::string status = "Name:\tzy\nVmPeak:\t" + kb(3 * GB) + "\nVmSize:\t" + kb(1 * GB) + "\n";
    const struct {
        const char *what;
        std::map<std::string, std::string> files; // below the folder; "cgroup" is the process's list
        std::uint64_t addressLimit;               // None: no RLIMIT_AS
        std::uint64_t room;
        std::optional<std::uint64_t> cgroup, address;
        const char *by;
    } cases[] = {
        {"free memory alone", {{"cgroup", "0::/\n"}}, None, 16 * GB, {}, {}, "free memory"},
        {"no cgroup file", {}, None, 16 * GB, {}, {}, "free memory"},
        {"v2 limit less what the group uses",
         {{"cgroup", "0::/user.slice/app\n"},
          {"fs/user.slice/app/memory.max", std::to_string(6 * GB) + "\n"},
          {"fs/user.slice/app/memory.current", std::to_string(1 * GB) + "\n"}},
         None, 5 * GB, 5 * GB, {}, "the cgroup's memory limit"},
        {"v2 reclaimable cache is not used",
         {{"cgroup", "0::/app\n"},
          {"fs/app/memory.max", std::to_string(6 * GB)},
          {"fs/app/memory.current", std::to_string(3 * GB)},
          {"fs/app/memory.stat", "anon 1073741824\nactive_file 5\ninactive_file " + std::to_string(2 * GB) + "\n"}},
         None, 5 * GB, 5 * GB, {}, "the cgroup's memory limit"},
        {"v2 \"max\" is no limit", {{"cgroup", "0::/app\n"}, {"fs/app/memory.max", "max\n"}, {"fs/app/memory.current", "4096\n"}},
         None, 16 * GB, {}, {}, "free memory"},
        {"v2 a parent's limit binds a child without one",
         {{"cgroup", "0::/a/b\n"},
          {"fs/a/b/memory.max", "max\n"},
          {"fs/a/memory.max", std::to_string(2 * GB)},
          {"fs/a/memory.current", std::to_string(1536 * MB)}},
         None, 512 * MB, 512 * MB, {}, "the cgroup's memory limit"},
        {"v2 group over its limit has no room",
         {{"cgroup", "0::/app\n"}, {"fs/app/memory.max", std::to_string(1 * GB)}, {"fs/app/memory.current", std::to_string(2 * GB)}},
         None, 0, 0, {}, "the cgroup's memory limit"},
        {"v2 limit without a usage file", {{"cgroup", "0::/app\n"}, {"fs/app/memory.max", std::to_string(3 * GB)}}, None,
         3 * GB, 3 * GB, {}, "the cgroup's memory limit"},
        {"v2 group not seen here: the mount's own files",
         {{"cgroup", "0::/elsewhere/app\n"}, {"fs/memory.max", std::to_string(4 * GB)}, {"fs/memory.current", "0"}},
         None, 4 * GB, 4 * GB, {}, "the cgroup's memory limit"},
        {"v1 no limit is a number near 2^63",
         {{"cgroup", "4:memory:/docker/x\n0::/\n"},
          {"fs/memory/docker/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"fs/memory/docker/x/memory.usage_in_bytes", "4096\n"}},
         None, 16 * GB, {}, {}, "free memory"},
        {"v1 limit, controllers listed together",
         {{"cgroup", "3:cpu,memory:/job\n"},
          {"fs/memory/job/memory.limit_in_bytes", std::to_string(4 * GB)},
          {"fs/memory/job/memory.usage_in_bytes", std::to_string(2 * GB)},
          {"fs/memory/job/memory.stat", "cache 5\ninactive_file 7\ntotal_inactive_file " + std::to_string(1 * GB) + "\n"}},
         None, 3 * GB, 3 * GB, {}, "the cgroup's memory limit"},
        {"address space limit less what is mapped", {{"cgroup", "0::/\n"}}, 3 * GB, 2 * GB, {}, 2 * GB,
         "the address-space limit"},
        {"address space already used up", {{"cgroup", "0::/\n"}}, 512 * MB, 0, {}, 0, "the address-space limit"},
        {"the least of all three",
         {{"cgroup", "0::/app\n"}, {"fs/app/memory.max", std::to_string(6 * GB)}, {"fs/app/memory.current", "0"}},
         5 * GB, 4 * GB, 6 * GB, 4 * GB, "the address-space limit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZyScanTest::TempDir dir;
        put(dir, "meminfo", meminfo);
        put(dir, "status", status);
        for (const auto &[name, text] : c.files)
            put(dir, name, text);
        Zy::MemorySources s;
        s.meminfo = dir.file("meminfo");
        s.processCgroup = dir.file("cgroup");
        s.cgroupMount = dir.file("fs");
        s.processStatus = dir.file("status");
        s.addressSpaceLimit = c.addressLimit;
        const Zy::MemoryRoom room = Zy::memoryRoom(s);
        EXPECT_EQ(room.available, 16 * GB);
        EXPECT_EQ(room.cgroup, c.cgroup);
        EXPECT_EQ(room.addressSpace, c.address);
        EXPECT_EQ(room.least(), c.room);
        EXPECT_STREQ(room.limitedBy(), c.by);
        EXPECT_EQ(Zy::importMemoryBound(s), c.room / 4 * 3);
    }
}

TEST(MemoryBound, WithoutMemAvailableTheFreePagesCount)
{
    ZyScanTest::TempDir dir;
    put(dir, "meminfo", "MemTotal: 1000 kB\nMemFree: 500 kB\n");
    Zy::MemorySources s;
    s.meminfo = dir.file("meminfo");
    s.processCgroup = dir.file("none");
    s.addressSpaceLimit = None;
    EXPECT_GT(Zy::memoryRoom(s).available, 0u);
    s.meminfo = dir.file("missing");
    EXPECT_GT(Zy::memoryRoom(s).available, 0u);
}

TEST(MemoryBound, AnImportBeyondTheBoundIsRefusedWithTheFigures)
{
    EXPECT_NO_THROW(Zy::requireImportMemory("File \"a.xyz\"", 100 * MB, 100 * MB));
    try {
        Zy::requireImportMemory("File \"a.xyz\"", 6360 * MB, 2048 * MB);
        FAIL() << "not refused";
    } catch (const Zy::FileError &e) {
        EXPECT_EQ(e.code(), Zy::FileCode::NoMemory);
        EXPECT_STREQ(e.what(), "File \"a.xyz\" needs about 6360 MB of memory, more than the 2048 MB this program may "
                               "use; it is not imported");
    }
}

namespace {

// The figure a refusal names: "more than the N MB this program may use";
// None when the text has none.
std::uint64_t refusedBound(const std::string &text)
{
    const std::string before = "more than the ";
    const std::size_t at = text.find(before);
    if (at == std::string::npos || text.find(" MB this program may use", at) == std::string::npos)
        return None;
    return std::strtoull(text.c_str() + at + before.size(), nullptr, 10) * MB;
}

// Runs `import` (which builds its file itself) under an address-space limit
// of `room` beyond what the process has mapped once the file is built, and
// ends with 0 when the import was refused by a bound within that room.
[[noreturn]] void importWithLittleRoom(const std::function<void(std::uint64_t)> &import, std::uint64_t room)
{
    std::string said = "imported";
    try {
        import(room);
    } catch (const Zy::FileError &e) {
        said = e.what();
    } catch (const std::exception &e) {
        said = std::string("uncaught: ") + e.what();
    }
    std::fprintf(stderr, "%s\n", said.c_str());
    const std::uint64_t bound = refusedBound(said);
    std::_Exit(bound != None && bound <= room / 4 * 3 ? 0 : 1);
}

// `line` repeated until the points' arrays (`fields`) need more than `room`.
std::string linesBeyond(std::uint64_t room, const std::string &head, const std::string &line, std::uint32_t fields)
{
    const std::uint32_t rows = Zy::kXyzPointsPerLine;
    const std::uint64_t perColumn = Zy::PointSet::memoryFor(1, rows, fields);
    const std::uint64_t points = (room / perColumn + 1) * rows;
    std::string text = head;
    text.reserve(head.size() + points * line.size());
    for (std::uint64_t i = 0; i < points; ++i)
        text += line;
    return text;
}

} // namespace

// Each import's own bound (none passed) follows the address-space limit the
// process really runs under (`ulimit -v`): a file whose points need more than
// the room left is refused, naming a bound within that room, before its
// points are held. The child's address space is kept to 256 MB beyond what
// it has mapped; every file needs more than that.
TEST(MemoryBound, EachImportsOwnBoundKeepsToTheProcesssAddressSpaceLimit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space a limit would count";
#else
    const std::uint64_t room = 256 * MB;
    using Import = std::function<void(std::uint64_t)>;
    const Import xyz = [](std::uint64_t r) {
        const std::string text = linesBeyond(r, "", "1 2 3\n", Zy::FieldXYZ);
        zytest::limitAddressSpace(r);
        Zy::readXyzMemory(text.data(), text.size(), "big.xyz");
    };
    const Import pts = [](std::uint64_t r) {
        const std::string text = linesBeyond(r, "", "1 2 3 7\n", Zy::FieldXYZ | Zy::FieldIntensity);
        zytest::limitAddressSpace(r);
        Zy::readPtsMemory(text.data(), text.size(), "big.pts");
    };
    const Import ptx = [](std::uint64_t r) {
        const std::uint32_t fields = Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor;
        const std::uint64_t cells = Zy::PointSet::memoryFor(1, 1000, fields);
        const std::uint64_t cols = r / cells + 1;
        std::string text = std::to_string(cols) + "\n1000\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
        const std::string line = "1 2 3 0.5\n";
        text.reserve(text.size() + cols * 1000 * line.size());
        for (std::uint64_t i = 0; i < cols * 1000; ++i)
            text += line;
        zytest::limitAddressSpace(r);
        Zy::readPtxMemory(text.data(), text.size(), "big.ptx");
    };
    const Import vrml = [](std::uint64_t r) {
        // one shape of 100 points placed until they need more than the room
        std::string text = "#VRML V2.0 utf8\nDEF P Shape { geometry PointSet { coord Coordinate { point [";
        for (int i = 0; i < 100; ++i)
            text += " " + std::to_string(i) + " 1 2";
        text += " ] } } }\n";
        for (std::uint64_t i = 0; i < r / (100 * 32) + 1; ++i)
            text += "USE P\n";
        zytest::limitAddressSpace(r);
        Zy::readVrmlPointsMemory(text.data(), text.size(), "big.wrl");
    };
    const struct {
        const char *what;
        Import import;
    } cases[] = {{"xyz", xyz}, {"pts", pts}, {"ptx", ptx}, {"vrml", vrml}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GTEST_FLAG_SET(death_test_style, "fast"); // the child builds its file
        EXPECT_EXIT(importWithLittleRoom(c.import, room), testing::ExitedWithCode(0), "");
    }
#endif
}
