/*
 * Keeps a 128-bit identifier as a plain value that can be parsed, compared, ordered and hashed.
 * Guid::parse does the text work both at run time and during compilation; literal builds on it for
 * the constants below. The std::hash specialisation lets a Guid serve as a key in unordered
 * containers.
 */
#pragma once
// 128-bit class and interface identifiers with their usual text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zycom {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  // Parses "{...}" or the bare 36-character form, either case; nullopt on
  // anything else (no partial results).
  static constexpr std::optional<Guid> parse(std::string_view s);
  // For identifiers written in the source: a malformed literal fails the build.
  static consteval Guid literal(std::string_view s) {
    auto g = parse(s);
    // A throw reached during constant evaluation is a compile error, so this never runs in the
    // program.
    if (!g)
      throw "malformed GUID literal";
    return *g;
  }
  static Guid create(); // random (version 4)

  std::string toString() const; // upper case, with braces
  constexpr bool isNull() const { return *this == Guid{}; }
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  // Compares data1, data2, data3, then data4 byte by byte, which is also the order of the digits
  // in the text.
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

using CLSID = Guid;
using IID = Guid;

namespace detail {
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace detail

constexpr std::optional<Guid> Guid::parse(std::string_view s) {
  // 38 characters are 36 plus both braces; a single brace makes 37 and fails the length check
  // below.
  if (s.size() == 38) {
    if (s.front() != '{' || s.back() != '}')
      return std::nullopt;
    s = s.substr(1, 36);
  }
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    return std::nullopt;
  std::uint8_t b[16]{};
  std::size_t n = 0;
  // Each group has an even number of digits, so a pair never straddles a hyphen, i + 1 stays
  // within 35, and the 32 digits fill b exactly.
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      continue;
    int h = detail::hexValue(s[i]);
    int l = detail::hexValue(s[i + 1]);
    if (h < 0 || l < 0)
      return std::nullopt;
    b[n++] = static_cast<std::uint8_t>(h * 16 + l);
    ++i;
  }
  Guid g;
  // The text has the highest byte first: "00020400" becomes 0x00020400 on any machine. The casts
  // keep the shift by 24 out of signed int.
  g.data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  g.data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i)
    g.data4[i] = b[8 + i];
  return g;
}

// Well-known identifiers of the base interfaces.
inline constexpr IID IID_IUnknown = Guid::literal("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = Guid::literal("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = Guid::literal("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ISupportErrorInfo = Guid::literal("{DF0B3D60-548F-101B-8E65-08002B2BA209}");
inline constexpr IID IID_NULL{};

} // namespace zycom

template <> struct std::hash<zycom::Guid> {
  std::size_t operator()(const zycom::Guid& g) const noexcept {
    // The three fields fill 64 bits without overlapping.
    std::uint64_t a = (std::uint64_t(g.data1) << 32) | (std::uint64_t(g.data2) << 16) | g.data3;
    std::uint64_t b = 0;
    for (auto v : g.data4)
      b = (b << 8) | v;
    // With a plain xor, any Guid whose halves a and b are equal would end up as 0; the
    // multiplication prevents that pattern.
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
