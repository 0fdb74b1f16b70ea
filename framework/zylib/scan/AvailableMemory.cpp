/*
 * Works out how many bytes an import may hold from three figures: the memory the kernel calls
 * available, the room under the cgroup limits and the room under the address-space limit.
 * memoryRoom gathers them from the files named in MemorySources, importMemoryBound takes three
 * quarters of the least, and requireImportMemory throws when a need exceeds a given bound. A limit
 * that is not set or cannot be read is an empty optional and drops out of the minimum, while a
 * limit that is used up stays in it as 0.
 */
#include <zylib/scan/AvailableMemory.h>

#include <zylib/scan/FileError.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// The number after `key` on a line that starts with it ("MemAvailable:
// 123 kB", "inactive_file 4096"), times `unit`.
std::optional<std::uint64_t> keyedValue(const std::string &path, const std::string &key, std::uint64_t unit)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The character after the key must be a blank, tab or colon, so a longer name that merely
        // begins with the key does not match. A line that is the key alone is passed over, which
        // also keeps the read at key.size() + 1 within the string.
        if (line.compare(0, key.size(), key) != 0 || line.size() == key.size()
            || (line[key.size()] != ' ' && line[key.size()] != '\t' && line[key.size()] != ':'))
            continue;
        unsigned long long v = 0;
        // The unit written in the file is not read, so the caller must know it: "MemAvailable:
        // 2048 kB" with unit 1024 gives 2097152.
        if (std::sscanf(line.c_str() + key.size() + 1, " %llu", &v) == 1) return std::uint64_t(v) * unit;
        // The first matching line decides, even when no number follows the key.
        return std::nullopt;
    }
    return std::nullopt;
}

// A file holding one number, or "max" (no value), or missing (no value).
std::optional<std::uint64_t> numberIn(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max") return std::nullopt;
    unsigned long long v = 0;
    if (std::sscanf(word.c_str(), "%llu", &v) != 1) return std::nullopt;
    return std::uint64_t(v);
}

struct CgroupFiles {
    const char *limit, *usage, *inactive;
    std::uint64_t noLimitFrom; // a limit this large is none
};
// v2 writes "max" for no limit, which numberIn already answers with no value.
constexpr CgroupFiles kV2{"memory.max", "memory.current", "inactive_file", std::numeric_limits<std::uint64_t>::max()};
// v1 states "no limit" as a number near 2^63; its stat counts the subtree in total_
constexpr CgroupFiles kV1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                          std::uint64_t(1) << 62};

// The least room under the limits of the group at `path` inside the
// hierarchy mounted at `mount`, and of each group above it.
std::optional<std::uint64_t> groupRoom(const std::filesystem::path &mount, const std::string &path,
                                       const CgroupFiles &files)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overload makes a missing mount answer no value instead of throwing.
    if (!fs::is_directory(mount, ec)) return std::nullopt;
    // a group not seen from here (another namespace) is looked at from the mount
    fs::path dir = mount;
    // The leading slash has to go: joining an absolute path with / would replace the mount instead
    // of extending it.
    if (const fs::path rel = fs::path(path).relative_path(); !rel.empty()) dir /= rel;
    while (!fs::is_directory(dir, ec) && dir != mount) dir = dir.parent_path();
    std::optional<std::uint64_t> room;
    for (;;) {
        // A group without a limit file, or with "max" in it, adds nothing, but the climb goes on
        // to its parents.
        std::optional<std::uint64_t> limit = numberIn((dir / files.limit).string());
        if (limit && *limit >= files.noLimitFrom) limit.reset();
        if (limit) {
            // the page cache the kernel can take back is not counted as used
            const std::uint64_t usage = numberIn((dir / files.usage).string()).value_or(0);
            const std::uint64_t cache = keyedValue((dir / "memory.stat").string(), files.inactive, 1).value_or(0);
            // Usage and cache are read at different moments, so the cache is capped at the usage
            // to keep the unsigned subtraction from wrapping. With limit 1000, usage 700 and cache
            // 200, used is 500 and the room 500.
            const std::uint64_t used = usage - std::min(cache, usage);
            const std::uint64_t r = *limit > used ? *limit - used : 0;
            room = room ? std::min(*room, r) : r;
        }
        // The mount itself is still examined before the climb ends. The other two stops end the
        // loop at the root of the path should it never equal the mount.
        if (dir == mount || !dir.has_relative_path()) break;
        const fs::path up = dir.parent_path();
        if (up == dir) break;
        dir = up;
    }
    return room;
}

std::optional<std::uint64_t> cgroupRoom(const MemorySources &s)
{
    std::optional<std::uint64_t> room;
    // Keeps the smallest room over the hierarchies, since v1 and v2 lines can both appear; 0 is a
    // real value here and wins.
    auto take = [&](std::optional<std::uint64_t> r) {
        if (r) room = room ? std::min(*room, *r) : *r;
    };
    std::ifstream in(s.processCgroup);
    std::string line;
    while (std::getline(in, line)) {
        // "<id>:<controllers>:<path>"; v2 is "0::<path>"
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        // "0::/a" has nothing between its colons and is v2; "4:memory:/a" gives the controllers
        // "memory" and the path "/a".
        if (controllers.empty()) {
            take(groupRoom(s.cgroupMount, path, kV2));
            continue;
        }
        // v1 can mount several controllers together, as in "cpu,cpuacct", so whole names are
        // compared, not the text searched.
        std::stringstream list(controllers);
        for (std::string c; std::getline(list, c, ',');)
            if (c == "memory") take(groupRoom(std::filesystem::path(s.cgroupMount) / "memory", path, kV1));
    }
    return room;
}

std::optional<std::uint64_t> addressSpaceRoom(const MemorySources &s)
{
    // The largest value stands for no limit, both from the caller and when getrlimit fails or
    // reports infinity.
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (s.addressSpaceLimit) {
        limit = *s.addressSpaceLimit;
    } else {
        rlimit r{};
        if (::getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::uint64_t(r.rlim_cur);
    }
    if (limit == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    const std::uint64_t used = keyedValue(s.processStatus, "VmSize", 1024).value_or(0);
    return limit > used ? limit - used : 0;
}

} // namespace

std::uint64_t MemoryRoom::least() const
{
    std::uint64_t r = available;
    if (cgroup) r = std::min(r, *cgroup);
    if (addressSpace) r = std::min(r, *addressSpace);
    return r;
}

const char *MemoryRoom::limitedBy() const
{
    // A limit is named only when it is below the available memory, so a tie reads as free memory.
    // When both limits are equally tight, the address space is named.
    const std::uint64_t r = least();
    if (addressSpace && *addressSpace == r && r < available) return "the address-space limit";
    if (cgroup && *cgroup == r && r < available) return "the cgroup's memory limit";
    return "free memory";
}

MemoryRoom memoryRoom(const MemorySources &sources)
{
    MemoryRoom room;
    if (const auto kb = keyedValue(sources.meminfo, "MemAvailable", 1024)) {
        room.available = *kb;
    } else {
        // sysconf answers -1 on failure; then 4 GiB is assumed.
        const long pages = ::sysconf(_SC_AVPHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
        room.available = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : std::uint64_t(1) << 32;
    }
    room.cgroup = cgroupRoom(sources);
    room.addressSpace = addressSpaceRoom(sources);
    return room;
}

std::uint64_t importMemoryBound(const MemorySources &sources)
{
    // Dividing first keeps the product from overflowing and rounds down: 10 bytes give 6.
    return memoryRoom(sources).least() / 4 * 3;
}

void requireImportMemory(const std::string &what, std::uint64_t need, std::uint64_t bound, const char *outcome)
{
    if (need > bound) refuseImportMemory(what, need, bound, outcome);
}

void refuseImportMemory(const std::string &what, std::uint64_t need, std::uint64_t bound, const char *outcome)
{
    throw FileError(FileCode::NoMemory, what + " needs about " + std::to_string(need >> 20)
                                            + " MB of memory, more than the " + std::to_string(bound >> 20)
                                            + " MB this program may use; " + outcome);
}

} // namespace Zyv4m8p0i23502t0
