#pragma once
// Running code near the address-space limit: a test lowers the limit in a
// child of its own (a death test or a fork), so an allocation the code under
// test must do without fails there as it would in a process that is full.
#include <cstdint>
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
inline bool limitAddressSpace(std::uint64_t room)
{
    rlimit cap{};
    if (::getrlimit(RLIMIT_AS, &cap) != 0)
        return false;
    cap.rlim_cur = mappedBytes() + room; // the hard limit stays: raising it takes a privilege
    return ::setrlimit(RLIMIT_AS, &cap) == 0;
}

} // namespace zytest
