// The compact form in which the point store and the octree keep their point
// records: 32 bytes, no allocation per point. Millions of points are built,
// written and read in one go, so per-point heap records (Punkt) are made only
// where a walk hands a record to a PunktFunktion.
#pragma once

#include "format/LargeMemory.h"
#include "format/Punkt.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace HarvoIO {

struct PunktEintrag
{
    double x;
    double y;
    double z;
    char code;      // 'C' RGB, 'G' intensity, 'N' no colour, 'A'..'X' attribute record; 0 an emptied slot
    uint8_t r;      // 'C': red; 'G': the intensity; attribute record: its byte count
    uint8_t g;
    uint8_t b;
    uint32_t aux;   // attribute record: offset of its bytes in the store's pool; while building: the sort key

    bool empty() const { return code == 0; }
    // 0 no colour, 1 intensity, 2 RGB, 3 attribute record (the Punkt numbers).
    int colourKind() const
    {
        switch (code) {
        case 'C': return farbeRGB;
        case 'G': return farbeIntensitaet;
        case 'N': return farbeKeine;
        default: return farbeUnbekannt;
        }
    }
};
static_assert(sizeof(PunktEintrag) == 32);

// The points a writer collects, in one array that grows by remapping its
// pages (never by copying), so appending costs no more memory than the
// points themselves and every point keeps its place: the octree build only
// sorts an index of the points, and a failed write finds them untouched.
class PunktPuffer
{
public:
    PunktPuffer() = default;
    PunktPuffer(const PunktPuffer &) = delete;
    PunktPuffer &operator=(const PunktPuffer &) = delete;
    ~PunktPuffer();

    void append(const PunktEintrag &p)
    {
        if (m_count == m_check)
            checkpoint();
        m_data[m_count++] = p;
    }
    // The next free place, and in `fit` how many points may be written from
    // there before added() must be called (at least one).
    PunktEintrag *room(uint64_t &fit)
    {
        if (m_count == m_check)
            checkpoint();
        fit = m_check - m_count;
        return m_data + m_count;
    }
    // The next `k` points, written at room(), are appended (k <= fit).
    void added(uint64_t k) { m_count += k; }
    uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    PunktEintrag *data() { return m_data; }
    const PunktEintrag *data() const { return m_data; }
    void clear();

private:
    struct Ahead;
    void checkpoint();
    void grow();
    PunktEintrag *m_data = nullptr;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
    uint64_t m_check = 0; // the count at which append looks beyond the next point
    Ahead *m_ahead = nullptr; // owned
};

} // namespace HarvoIO

namespace HarvoIO {

// The check-code input of one point: a value from its x and y, summed over
// all points (so the order of the points does not matter).
inline uint32_t punktID(double x, double y)
{
    const float fx = float(x), fy = float(y);
    uint32_t a, b;
    static_assert(sizeof(float) == sizeof(uint32_t));
    __builtin_memcpy(&a, &fx, 4);
    __builtin_memcpy(&b, &fy, 4);
    return a * 2654435761u + ((b << 16) | (b >> 16));
}

// The largest change of one coordinate stored as a float relative to offset.
inline double floatError(double v, double offset)
{
    return std::fabs(v - (double(float(v - offset)) + offset));
}

} // namespace HarvoIO
