/*
 * Computes CRC-32C with the SSE4.2 instruction where the processor has it and with tables
 * elsewhere, both giving the same value. crc32c inverts the running value on entry and exit, so a
 * result can be passed back in to continue with the next piece of data; the two helpers work on
 * the inverted value.
 */
#include <zylib/scan/Crc32c.h>

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u; // reflected Castagnoli polynomial

constexpr std::array<std::array<std::uint32_t, 256>, 8> makeTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    // Table s holds the effect of a byte followed by s zero bytes, which lets crcSoftware combine
    // eight lookups in one step.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr auto kTables = makeTables();

std::uint32_t crcSoftware(std::uint32_t crc, const unsigned char *p, std::size_t n) noexcept
{
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        // The first byte in memory is the lowest of v and has seven bytes after it, hence table 7.
        v ^= crc;
        crc = kTables[7][v & 0xFF] ^ kTables[6][(v >> 8) & 0xFF] ^ kTables[5][(v >> 16) & 0xFF]
            ^ kTables[4][(v >> 24) & 0xFF] ^ kTables[3][(v >> 32) & 0xFF] ^ kTables[2][(v >> 40) & 0xFF]
            ^ kTables[1][(v >> 48) & 0xFF] ^ kTables[0][v >> 56];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
// Only this function is compiled for SSE4.2, so it may run only after hasSse42 answered true.
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(std::uint32_t crc, const unsigned char *p,
                                                             std::size_t n) noexcept
{
    std::uint64_t c = crc;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
        p += 8;
        n -= 8;
    }
    auto c32 = static_cast<std::uint32_t>(c);
    while (n--) c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}

bool hasSse42() noexcept
{
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

std::uint32_t crc32c(std::uint32_t crc, const void *data, std::size_t size) noexcept
{
    const auto *p = static_cast<const unsigned char *>(data);
    crc = ~crc;
#if defined(__x86_64__)
    if (hasSse42()) return ~crcHardware(crc, p, size);
#endif
    return ~crcSoftware(crc, p, size);
}

} // namespace Zyv4m8p0i23502t0
