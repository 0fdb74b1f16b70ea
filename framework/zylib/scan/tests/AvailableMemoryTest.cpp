// The memory bound of imports: the least room under free memory, the
// process's memory cgroup (v2 and v1, each group up to the mount) and its
// address-space limit, read from files a test lays out.
#include "ScanTestUtil.h"

#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
