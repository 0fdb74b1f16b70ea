/*
 * Formats GUIDs as braced uppercase hexadecimal text and generates random version 4 ones.
 */
#include <zycom/Guid.h>

#include <cstdio>
#include <random>

namespace zycom {

std::string Guid::toString() const {
  // The text takes 38 characters and a terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

Guid Guid::create() {
  // One generator per thread, so no lock is needed.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::uint64_t a = gen(), b = gen();
  Guid g;
  g.data1 = std::uint32_t(a >> 32);
  g.data2 = std::uint16_t(a >> 16);
  g.data3 = std::uint16_t((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i)
    g.data4[i] = std::uint8_t(b >> (56 - 8 * i));
  // Sets the top two bits to the RFC variant 10: 0xFF becomes 0xBF.
  g.data4[0] = std::uint8_t((g.data4[0] & 0x3F) | 0x80);
  return g;
}

} // namespace zycom
