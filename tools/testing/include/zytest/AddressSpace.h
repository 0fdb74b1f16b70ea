#pragma once
// Running code near the address-space limit: a test lowers the limit in a
// child of its own (a death test or a fork), so an allocation the code under
// test must do without fails there as it would in a process that is full.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace zytest {

// The address space this process has mapped (VmSize), in bytes; 0 when unknown.
inline std::uint64_t mappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Lets this process map at most `room` bytes beyond what it has mapped now.
// A process that cannot be held so ends at once with status 2: run without
// the limit, a check that the code copes near it would pass untested.
inline void limitAddressSpace(std::uint64_t room)
{
    rlimit cap{};
    const std::uint64_t mapped = mappedBytes();
    bool held = mapped > 0 && ::getrlimit(RLIMIT_AS, &cap) == 0;
    if (held) {
        cap.rlim_cur = mapped + room; // the hard limit stays: raising it takes a privilege
        held = cap.rlim_cur <= cap.rlim_max && ::setrlimit(RLIMIT_AS, &cap) == 0;
    }
    if (!held) {
        std::fputs("zytest: the address-space limit could not be set\n", stderr);
        std::_Exit(2);
    }
}

} // namespace zytest
