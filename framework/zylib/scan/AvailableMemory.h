#pragma once
// What the computer can still give.
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

// Bytes of memory the computer can still give without swapping (the kernel's
// estimate of what is available).
std::uint64_t availableMemory();

} // namespace Zyv4m8p0i23502t0
