#pragma once
// What the computer, and this process's limits, can still give: the one home
// of the bound every import keeps to (docs/building.md, "Memory bound").
#include <cstdint>
#include <optional>
#include <string>

namespace Zyv4m8p0i23502t0 {

// Where the figures are read from; the defaults are this process's own.
// Tests point them at files of their own.
struct MemorySources {
    std::string meminfo = "/proc/meminfo";
    std::string processCgroup = "/proc/self/cgroup"; // the process's cgroup per hierarchy
    std::string cgroupMount = "/sys/fs/cgroup";      // v2 there, v1 controllers below it
    std::string processStatus = "/proc/self/status"; // VmSize: the address space in use
    // RLIMIT_AS in bytes; unset: the process's own (getrlimit); UINT64_MAX: none.
    std::optional<std::uint64_t> addressSpaceLimit;
};

// The room left under each limit; a limit that is not set has no value.
struct MemoryRoom {
    // MemAvailable: what the computer gives without swapping (the free pages without it)
    std::uint64_t available = 0;
    std::optional<std::uint64_t> cgroup;      // memory.max (v1: memory.limit_in_bytes) less what the group uses
    std::optional<std::uint64_t> addressSpace; // RLIMIT_AS less the address space in use
    std::uint64_t least() const;
    // What decides: "free memory", "the cgroup's memory limit" or "the address-space limit".
    const char *limitedBy() const;
};

MemoryRoom memoryRoom(const MemorySources &sources = {});

// The memory one import may hold: three quarters of the least room, so that
// the program, the open workspace and the others keep the rest.
std::uint64_t importMemoryBound(const MemorySources &sources = {});

// Throws FileError(NoMemory) "<what> needs about N MB of memory, more than the
// M MB this program may use; <outcome>" when need > bound.
void requireImportMemory(const std::string &what, std::uint64_t need, std::uint64_t bound,
                         const char *outcome = "it is not imported");
[[noreturn]] void refuseImportMemory(const std::string &what, std::uint64_t need, std::uint64_t bound,
                                     const char *outcome = "it is not imported");

} // namespace Zyv4m8p0i23502t0
