/*
 * Makes random scan lines, lends them to the code under test and compares what comes back, with a
 * temporary folder and whole-file reads and writes around it. makeLine fills a LineData, which
 * owns the arrays; its view() gives a KvsLine pointing into them for writing. After reading,
 * sameLine checks the result against the same LineData, which must therefore stay alive and
 * unchanged throughout.
 */
#pragma once
#include <zylib/scan/KvsFormat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZyScanTest {

namespace Zy = Zyv4m8p0i23502t0;

// A private folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "zyscan-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable string t and
        // not a literal.
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
};

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<unsigned char> readBytes(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string &p, const void *d, std::size_t n)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(d), std::streamsize(n));
}

// The points of one line, owned, for writing and comparing.
struct LineData {
    std::int32_t number = 0;
    double h1 = 0, h2 = 0, rs = 0, re = 0;
    unsigned char column[20] = {};
    std::vector<float> xyz;
    std::vector<std::int32_t> dist;
    std::vector<std::uint16_t> inten;
    std::vector<std::uint8_t> color, flags;
    std::uint32_t count = 0;

    // The array pointers are borrowed from the vectors and end with them; only the header values
    // and the 20 column bytes are copied.
    Zy::KvsLine view() const
    {
        Zy::KvsLine l;
        l.lineNumber = number;
        l.horizontal1 = h1;
        l.horizontal2 = h2;
        l.rowStartAngle = rs;
        l.rowEndAngle = re;
        std::copy(std::begin(column), std::end(column), l.columnData);
        l.count = count;
        l.xyz = xyz.data();
        l.distance = dist.data();
        l.intensity = inten.data();
        l.color = color.data();
        l.flags = flags.data();
        return l;
    }
};

// The content depends only on the generator's state and the arguments, so a fixed seed repeats it.
// Changing the order of the draws changes every line that follows.
inline LineData makeLine(std::mt19937 &rng, std::int32_t number, std::uint32_t count)
{
    LineData d;
    d.number = number;
    std::uniform_real_distribution<double> ang(-3.14, 3.14);
    d.h1 = ang(rng);
    d.h2 = ang(rng);
    d.rs = ang(rng);
    d.re = ang(rng);
    for (auto &c : d.column) c = std::uint8_t(rng());
    d.count = count;
    std::uniform_real_distribution<float> pos(-100.f, 100.f);
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) d.xyz.push_back(pos(rng));
        // Gives -1000 to 1998999, so zero and negative distances are covered too.
        d.dist.push_back(std::int32_t(rng() % 2000000) - 1000);
        d.inten.push_back(std::uint16_t(rng()));
        for (int k = 0; k < 3; ++k) d.color.push_back(std::uint8_t(rng()));
        d.flags.push_back(std::uint8_t(rng()));
    }
    return d;
}

// With n of 0 a null pointer is accepted; otherwise null counts as a difference.
template <class T> bool sameArray(const T *a, const std::vector<T> &b, std::size_t n)
{
    return n == 0 || (a && std::memcmp(a, b.data(), n * sizeof(T)) == 0);
}

// True when the line read back equals what was written, for the fields of the layout.
inline bool sameLine(const Zy::KvsLine &r, const LineData &d, std::uint32_t fields)
{
    // Angles are compared by their bytes, so even a change from 0.0 to -0.0 is noticed.
    if (r.lineNumber != d.number || r.count != d.count || std::memcmp(&r.horizontal1, &d.h1, 8) != 0
        || std::memcmp(&r.horizontal2, &d.h2, 8) != 0 || std::memcmp(&r.rowStartAngle, &d.rs, 8) != 0
        || std::memcmp(&r.rowEndAngle, &d.re, 8) != 0 || std::memcmp(r.columnData, d.column, 20) != 0)
        return false;
    if ((fields & Zy::FieldXYZ) && !sameArray(r.xyz, d.xyz, d.count * 3)) return false;
    if ((fields & Zy::FieldDistance) && !sameArray(r.distance, d.dist, d.count)) return false;
    if ((fields & Zy::FieldIntensity) && !sameArray(r.intensity, d.inten, d.count)) return false;
    if ((fields & Zy::FieldColor) && !sameArray(r.color, d.color, d.count * 3)) return false;
    if ((fields & Zy::FieldFlags) && !sameArray(r.flags, d.flags, d.count)) return false;
    return true;
}

} // namespace ZyScanTest
