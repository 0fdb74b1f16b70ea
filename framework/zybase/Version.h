#pragma once
// Version numbers: major, minor, revision, patch level and release kind.
// Versions compare by number, never as text.

#include <zybase/String.h>

#include <compare>
#include <cstdint>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class ZYBASE_EXPORT VersionNum
{
public:
    // Release kinds; above ReleaseCandidate is a test build.
    enum ReleaseKind : uint16_t { Release = 0, ReleaseCandidate = 1, Beta = 2, Alpha = 3, Development = 4 };

    constexpr VersionNum() noexcept = default;
    constexpr VersionNum(uint16_t major, uint16_t minor, uint16_t revision = 0, uint16_t patchLevel = 0,
                         uint16_t releaseKind = Release) noexcept
        : m_numbers{major, minor, revision, patchLevel, releaseKind}
    {
    }

    constexpr uint16_t major() const noexcept { return m_numbers[0]; }
    constexpr uint16_t minor() const noexcept { return m_numbers[1]; }
    constexpr uint16_t revision() const noexcept { return m_numbers[2]; }
    constexpr uint16_t patchLevel() const noexcept { return m_numbers[3]; }
    constexpr uint16_t releaseKind() const noexcept { return m_numbers[4]; }
    // The five numbers in order (index 0..4; 0 outside).
    constexpr uint16_t number(int i) const noexcept { return (i >= 0 && i < 5) ? m_numbers[i] : 0; }
    bool isTestBuild() const noexcept { return releaseKind() > ReleaseCandidate; }

    // The same version with the patch level set to 0.
    constexpr VersionNum maskPatchLevel() const noexcept
    {
        VersionNum v(*this);
        v.m_numbers[3] = 0;
        return v;
    }

    // "major.minor.revision.patch".
    String getReleaseNumbers() const;
    // The release numbers, plus " RC", " Beta", " Alpha" or " Dev" for a
    // release kind other than Release.
    String toString() const;
    // Reads the forms toString writes (also "4.8", "4.8.1"); false, and `out`
    // unchanged, for anything else.
    static bool fromString(const String &text, VersionNum &out);

    // 64-bit form (16 bits per number, major highest; kind not included).
    constexpr uint64_t packedNumbers() const noexcept
    {
        return (uint64_t(m_numbers[0]) << 48) | (uint64_t(m_numbers[1]) << 32) | (uint64_t(m_numbers[2]) << 16) |
               m_numbers[3];
    }

    // Order by the four numbers; at equal numbers a final release is above
    // its candidates and test builds (a lower kind is the later build).
    constexpr std::strong_ordering operator<=>(const VersionNum &o) const noexcept
    {
        if (auto c = packedNumbers() <=> o.packedNumbers(); c != 0)
            return c;
        return o.releaseKind() <=> releaseKind();
    }
    constexpr bool operator==(const VersionNum &o) const noexcept = default;

private:
    uint16_t m_numbers[5] = {0, 0, 0, 0, 0};
};

class ZYBASE_EXPORT Version
{
public:
    // The framework's version.
    static VersionNum current();
    // Guards reads of version records shared between threads.
    static std::recursive_mutex &versionProtect();
    // The process's version record (the framework's version), read with
    // readVersionLocked.
    static const VersionNum &record();
};

// Reads a version record under Version::versionProtect (re-entrant: a
// caller already holding it reads at once); a null record reads as 0.0.0.0.
ZYBASE_EXPORT VersionNum readVersionLocked(const VersionNum *version);

} // namespace Zyv4m8p0i23502t0
