#pragma once
// CRC-32C (Castagnoli) for scan-file blocks. The SSE4.2 instruction makes the
// checksum cheap enough to verify every line while reading at disk speed.
#include <cstddef>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

// Continues a running CRC-32C; start with crc = 0.
std::uint32_t crc32c(std::uint32_t crc, const void *data, std::size_t size) noexcept;

} // namespace Zyv4m8p0i23502t0
