// Builds expected byte sequences by hand, independent of the library's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace fixture {

struct Bytes
{
    std::string b;

    Bytes &i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(char(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes &f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(char(u >> (8 * i)));
        return *this;
    }
    Bytes &f32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            b.push_back(char(u >> (8 * i)));
        return *this;
    }
    Bytes &u8(int v)
    {
        b.push_back(char(v));
        return *this;
    }
    Bytes &chars(const std::string &s)
    {
        b += s;
        return *this;
    }
    // Six float64: min x, y, z, max x, y, z.
    Bytes &range(double x0, double y0, double z0, double x1, double y1, double z1)
    {
        return f64(x0).f64(y0).f64(z0).f64(x1).f64(y1).f64(z1);
    }
    // A version 3 point record.
    Bytes &point(char kind, double x, double y, double z, std::initializer_list<int> attrs, int count = -1)
    {
        u8(kind).f64(x).f64(y).f64(z).u8(count < 0 ? int(attrs.size()) : count);
        for (int a : attrs)
            u8(a);
        return *this;
    }
    // A version 2 point record.
    Bytes &point2(double x, double y, double z, char kind, std::initializer_list<int> attrs)
    {
        u8('P').f32(float(x)).f32(float(y)).f32(float(z)).u8(kind);
        for (int a : attrs)
            u8(a);
        return *this;
    }
};

} // namespace fixture
