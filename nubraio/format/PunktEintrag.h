// The compact form in which the point store and the octree keep their point
// records: 32 bytes, no allocation per point. Millions of points are built,
// written and read in one go, so per-point heap records (Punkt) are made only
// where a walk hands a record to a PunktFunktion.
#pragma once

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

// The points a writer collects, in blocks: appending never moves what is
// already there, and the octree build frees each block once it has taken
// its points.
class PunktPuffer
{
public:
    static constexpr uint64_t blockSize = uint64_t(1) << 16;

    void append(const PunktEintrag &p)
    {
        if (m_count == m_blocks.size() * blockSize)
            m_blocks.emplace_back(new PunktEintrag[blockSize]);
        m_blocks[m_count / blockSize][m_count % blockSize] = p;
        ++m_count;
    }
    uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    size_t blockCount() const { return m_blocks.size(); }
    PunktEintrag *block(size_t i) { return m_blocks[i].get(); }
    uint64_t blockLength(size_t i) const
    {
        return i + 1 < m_blocks.size() ? blockSize : m_count - i * blockSize;
    }
    void releaseBlock(size_t i) { m_blocks[i].reset(); }
    void clear()
    {
        m_blocks.clear();
        m_count = 0;
    }

private:
    std::vector<std::unique_ptr<PunktEintrag[]>> m_blocks;
    uint64_t m_count = 0;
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
