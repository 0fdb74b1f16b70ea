#pragma once
// Byte layout of scan files (.kvs); docs/kvs-format.md describes it in full.
// All numbers are little-endian; every block starts at a multiple of 8.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace Zyv4m8p0i23502t0 {

static_assert(std::endian::native == std::endian::little, "scan files are read and written in place");

namespace Kvs {

inline constexpr char kMagic[8] = {'Z', 'Y', 'K', 'V', 'S', '\r', '\n', '\x1a'};
inline constexpr std::uint16_t kVersionMajor = 1;
// 1.1 adds stream blocks (STRM) and picture blocks (PICT), which 1.0 readers
// skip in a closed file.
inline constexpr std::uint16_t kVersionMinor = 1;

inline constexpr std::uint32_t kHeaderFixed = 72;    // fixed part before the parameter text
inline constexpr std::uint32_t kMaxHeaderSize = 16u << 20;
inline constexpr std::uint32_t kMaxPointsPerLine = 1u << 24;
inline constexpr std::uint32_t kBlockHeader = 24;    // common to every block
inline constexpr std::uint32_t kLineHeader = 80;     // line block header, points follow
inline constexpr std::uint32_t kTrailerSize = 32;

inline constexpr std::uint32_t tag(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
        | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}
inline constexpr std::uint32_t kTagLine = tag("LINE");
inline constexpr std::uint32_t kTagInfo = tag("INFO");
inline constexpr std::uint32_t kTagIndex = tag("INDX");
inline constexpr std::uint32_t kTagStream = tag("STRM");
// The most bytes one stream block holds.
inline constexpr std::uint32_t kMaxStreamBlock = 64u << 20;
inline constexpr std::uint32_t kTagPicture = tag("PICT");
// Largest picture a scan file takes (the channel's frame limit).
inline constexpr std::uint64_t kMaxPictureBytes = 64u << 20;
inline constexpr char kTrailerMagic[8] = {'K', 'V', 'S', 'T', 'A', 'I', 'L', '\0'};
inline constexpr std::uint32_t kTrailerEnd = tag("END.");

constexpr std::uint64_t pad8(std::uint64_t n) { return (n + 7) & ~std::uint64_t(7); }

template <class T> T load(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void store(unsigned char *p, T v) { std::memcpy(p, &v, sizeof v); }

} // namespace Kvs

// Point record fields; a scan stores the fields of its layout, each as one
// array per line in this order.
enum PointField : std::uint32_t {
    FieldXYZ = 0x01,       // 3 x float32, metres, scanner frame
    FieldDistance = 0x02,  // int32, 0.1 mm; <= 0 is no measurement (polar grid)
    FieldIntensity = 0x04, // uint16
    FieldColor = 0x08,     // 3 x uint8, red green blue
    FieldFlags = 0x10,     // uint8, per-point flags
    FieldAll = 0x1F,
};

inline constexpr std::uint32_t fieldSize(std::uint32_t field)
{
    switch (field) {
    case FieldXYZ: return 12;
    case FieldDistance: return 4;
    case FieldIntensity: return 2;
    case FieldColor: return 3;
    case FieldFlags: return 1;
    default: return 0;
    }
}

inline constexpr std::uint32_t kFieldOrder[] = {FieldXYZ, FieldDistance, FieldIntensity, FieldColor, FieldFlags};

// Bytes of the point arrays of one line block with n points.
inline std::uint64_t linePayloadSize(std::uint32_t fields, std::uint64_t n)
{
    std::uint64_t s = 0;
    for (auto f : kFieldOrder)
        if (fields & f) s += Kvs::pad8(fieldSize(f) * n);
    return s;
}

// What the header says about the whole scan.
struct KvsHeader {
    std::uint16_t versionMajor = Kvs::kVersionMajor;
    std::uint16_t versionMinor = Kvs::kVersionMinor;
    std::uint32_t fields = FieldDistance | FieldIntensity;
    std::uint32_t pointsPerLine = 0; // grid rows: the most points a line may hold
    std::uint32_t plannedLines = 0;  // grid columns expected; 0 when unknown
    double rowStartAngle = 0;        // default vertical angle of the first point (rad)
    double rowEndAngle = 0;          // ... of the last point
    double colStartAngle = 0;        // horizontal angle of the first line (rad)
    double colEndAngle = 0;          // ... of the last line
    std::map<std::string, std::string> params; // scanner parameters and other metadata
};

// One line as it is written and read. Pointers to the arrays of the fields in
// the layout; the others are ignored.
struct KvsLine {
    std::int32_t lineNumber = 0;   // the line's column in the scan
    double horizontal1 = 0;        // horizontal angle of the line (rad)
    double horizontal2 = 0;        // second horizontal value
    double rowStartAngle = 0;      // vertical angle of the first point (rad)
    double rowEndAngle = 0;        // ... of the last point
    unsigned char columnData[20] = {}; // scanner column record, kept as it is
    std::uint32_t count = 0;
    const float *xyz = nullptr;
    const std::int32_t *distance = nullptr;
    const std::uint16_t *intensity = nullptr;
    const std::uint8_t *color = nullptr;
    const std::uint8_t *flags = nullptr;
};

// A picture kept in a scan file: a camera picture with its description or a
// reference picture.
struct KvsPicture {
    enum Kind : std::uint32_t { Camera = 0, Reference = 1 };
    std::uint32_t kind = Camera;
    std::string description;
    std::string bytes; // the image file's bytes as received (JPEG)
};

// Parameter text of the header: one "key=value" per line; "\\", "\n" and "="
// in keys or values are escaped.
std::string encodeKvsParams(const std::map<std::string, std::string> &params);
bool decodeKvsParams(const std::string &text, std::map<std::string, std::string> &params);

} // namespace Zyv4m8p0i23502t0
