#pragma once
// Length-prefixed UTF-16 strings: the raw BSTR with its allocation functions
// (a null BSTR is the empty string) and the owning wrapper Bstr.
#include <zycom/HResult.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zycom {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// The returned string is zero-terminated and holds its length in front;
// nullptr when memory runs out or the length does not fit.
BSTR SysAllocString(const OLECHAR* s);
BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len); // s may be null: zero-filled
void SysFreeString(BSTR s);
std::uint32_t SysStringLen(BSTR s);
std::uint32_t SysStringByteLen(BSTR s);

// UTF-8 <-> UTF-16; malformed input becomes U+FFFD, never an error.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

class Bstr {
public:
  Bstr() = default;
  explicit Bstr(std::u16string_view s) : b_(SysAllocStringLen(s.data(), std::uint32_t(s.size()))) { check(s.size()); }
  explicit Bstr(std::string_view utf8) : Bstr(std::u16string_view(utf8ToUtf16(utf8))) {}
  explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8 ? utf8 : "")) {}
  Bstr(const Bstr& o) : Bstr(o.view()) {}
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept { std::swap(b_, o.b_); return *this; }
  ~Bstr() { SysFreeString(b_); }

  static Bstr attach(BSTR b) { Bstr r; r.b_ = b; return r; }
  static Bstr copyOf(BSTR b) { return Bstr(std::u16string_view(b ? b : u"", SysStringLen(b))); }
  BSTR detach() { return std::exchange(b_, nullptr); }
  BSTR get() const { return b_; }
  BSTR* put() { SysFreeString(std::exchange(b_, nullptr)); return &b_; }
  // A fresh copy for an out parameter.
  BSTR copy() const { return b_ ? SysAllocStringLen(b_, SysStringLen(b_)) : nullptr; }

  std::uint32_t length() const { return SysStringLen(b_); }
  bool empty() const { return length() == 0; }
  std::u16string_view view() const { return {b_ ? b_ : u"", length()}; }
  std::string toUtf8() const { return utf16ToUtf8(view()); }
  friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }

private:
  void check(std::size_t n) {
    if (!b_ && n)
      throw std::bad_alloc();
  }
  BSTR b_ = nullptr;
};

} // namespace zycom
