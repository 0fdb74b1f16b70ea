#pragma once
#include <cstdint>
#include <functional>

namespace Zyv4m8p0i23502t0 {

// Progress of long reads and writes: (done, total) -> false cancels.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

} // namespace Zyv4m8p0i23502t0
