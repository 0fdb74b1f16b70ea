#pragma once
// 128-bit unique identifiers.

#include <zybase/String.h>

#include <array>
#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT Uuid
{
public:
    Uuid() noexcept : m_bytes{} {}
    explicit Uuid(const std::array<uint8_t, 16> &bytes) noexcept : m_bytes(bytes) {}

    // A new random (version 4) identifier.
    static Uuid generate();
    static const Uuid &getNIL() noexcept;
    // Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any
    // case); false, and `out` unchanged, for any other text.
    static bool fromString(const String &text, Uuid &out);

    bool isNil() const noexcept;
    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
    String str() const;
    const std::array<uint8_t, 16> &bytes() const noexcept { return m_bytes; }

    auto operator<=>(const Uuid &) const = default;
    bool operator==(const Uuid &) const = default;

private:
    std::array<uint8_t, 16> m_bytes;
};

} // namespace Zyv4m8p0i23502t0
