/*
 * Allocates and frees length-prefixed UTF-16 strings and converts text between UTF-8 and UTF-16. A
 * BSTR points at its characters, four bytes into the malloc block, so the freeing and length
 * functions step back over the prefix and need null or a pointer from the allocators here. The
 * converters report no errors: malformed input becomes U+FFFD and decoding goes on.
 */
#include <zycom/Bstr.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace zycom {

// Layout: uint32 byte length, the characters, a zero character.
BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len) {
  // Keeps the byte count, plus prefix and terminator, within 32 bits: the largest len, 2147483643,
  // gives 4294967286 bytes.
  if (len > (std::numeric_limits<std::uint32_t>::max() - 8) / 2)
    return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + (std::size_t(len) + 1) * 2));
  if (!block)
    return nullptr;
  // The terminator is not counted: "abc" stores 6 in a 12-byte block.
  std::uint32_t bytes = len * 2;
  std::memcpy(block, &bytes, sizeof bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(std::uint32_t));
  if (s)
    std::memcpy(chars, s, std::size_t(len) * 2);
  else
    std::memset(chars, 0, std::size_t(len) * 2);
  chars[len] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s)
    return nullptr;
  std::size_t n = 0;
  while (s[n])
    ++n;
  // Tested before the cast, which would otherwise wrap a huge length to a small one.
  return n > std::numeric_limits<std::uint32_t>::max() ? nullptr : SysAllocStringLen(s, std::uint32_t(n));
}

void SysFreeString(BSTR s) {
  if (s)
    std::free(reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t));
}

std::uint32_t SysStringByteLen(BSTR s) {
  if (!s)
    return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t), sizeof bytes);
  return bytes;
}

std::uint32_t SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      // Consumes only the bytes that fitted, so the offending one is decoded afresh: E2 82 41
      // gives U+FFFD, then "A".
      if (!cont(i + k)) { ok = false; n = k; break; }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static const char32_t minOf[] = {0, 0, 0x80, 0x800, 0x10000};
    // Also refuses overlong forms (C0 80 decodes to 0, below 0x80) and encoded surrogates.
    if (!ok || cp < minOf[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += n; // skip what was consumed
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += n;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // An unpaired surrogate has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

} // namespace zycom
