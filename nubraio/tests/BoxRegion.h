// A box region for the tests of the octree's walks and of region reads.
#pragma once

#include "format/Bereich.h"

namespace HarvoIO {

// A box region: a box wholly inside is 0, one that misses it 2, else 1.
class BoxRegion : public Bereich
{
public:
    explicit BoxRegion(const Range &box) : m_box(box) {}
    using Bereich::contains;
    bool contains(const MathPunkt3d &p) const override
    {
        return m_box.minimum.x <= p.x && p.x <= m_box.maximum.x && m_box.minimum.y <= p.y &&
               p.y <= m_box.maximum.y && m_box.minimum.z <= p.z && p.z <= m_box.maximum.z;
    }
    int classify(const Range &b) const override
    {
        if (contains(b.minimum) && contains(b.maximum))
            return innen;
        if (b.maximum.x < m_box.minimum.x || b.minimum.x > m_box.maximum.x || b.maximum.y < m_box.minimum.y ||
            b.minimum.y > m_box.maximum.y || b.maximum.z < m_box.minimum.z || b.minimum.z > m_box.maximum.z)
            return aussen;
        return teilweise;
    }
    Bereich *clone() const override { return new BoxRegion(*this); }
    Bereich *create() const override { return new BoxRegion(m_box); }
    void serialize(List<ParserValue> &) const override {}
    void deserialize(const ParserValue &) override {}

private:
    Range m_box;
};

} // namespace HarvoIO
