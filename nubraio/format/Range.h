// An axis-aligned box: the store range of a pkx file and the base of the
// octree's element boxes. Its file form is the 48-byte range record.
#pragma once

#include "base/MathPunkt3d.h"
#include "base/Serialisierung.h"

namespace HarvoIO {

using HarvoBase::MathPunkt3d;

class DateiBinaerIn;
class DateiBinaerOut;

class Range : public PersistenzStatusdaten
{
public:
    // Empty: maximum (-1e308, -1e308, -1e308), minimum (1e308, 1e308, 1e308).
    Range();
    Range(const MathPunkt3d &min, const MathPunkt3d &max) : maximum(max), minimum(min) {}
    Range(const Range &) = default;
    Range &operator=(const Range &) = default;

    // Grows the box to hold p; answers whether it changed.
    bool extend(const MathPunkt3d &p)
    {
        // Inline: a writer extends its box once for every point it takes.
        bool changed = false;
        auto grow = [&changed](double v, double &lo, double &hi) {
            if (v < lo) {
                lo = v;
                changed = true;
            }
            if (v > hi) {
                hi = v;
                changed = true;
            }
        };
        grow(p.x, minimum.x, maximum.x);
        grow(p.y, minimum.y, maximum.y);
        grow(p.z, minimum.z, maximum.z);
        return changed;
    }
    bool isEmpty() const;
    // (max - min) * 0.5 + min on each axis.
    MathPunkt3d centre() const;

    // min x, y, z, max x, y, z as six float64.
    bool write(DateiBinaerOut &out) const;
    bool read(DateiBinaerIn &in);
    // Reads and subtracts the offset from both corners.
    bool read(DateiBinaerIn &in, const MathPunkt3d &offset);

    // {Range,{},{minX,minY,minZ,maxX,maxY,maxZ}}
    void serialize(List<ParserValue> &parent) const override;
    void deserialize(const ParserValue &record) override;

    friend bool operator==(const Range &a, const Range &b)
    {
        return a.minimum == b.minimum && a.maximum == b.maximum;
    }

    MathPunkt3d maximum;
    MathPunkt3d minimum;
};

} // namespace HarvoIO
