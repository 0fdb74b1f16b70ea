/*
 * Reads a tree of nested nodes and leaves from a binary stream in one pass and hands it to a
 * PkxBaumZiel as begin, point and end calls; small helpers write the version 3 markers around
 * nodes and leaves. One byte decides each step: it opens an element, closes the innermost one or
 * starts a point. A stack of open elements replaces recursion, and reading stops when the root
 * closes. After an error or a break the target keeps what it already received, with elements
 * possibly still open.
 */
#include "format/PkxBaumLeser.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

#include <memory>
#include <vector>

namespace HarvoIO {

namespace {

class Leser
{
public:
    Leser(DateiBinaerIn &in, int32_t version, const PkxLeseArt &art, uint64_t expected, PkxBaumZiel &ziel)
        : m_in(in), m_v3(version == 3), m_art(art), m_expected(expected), m_ziel(ziel)
    {
    }

    int run()
    {
        // Past this check, m_v3 being false can only mean version 2.
        if (m_in.version() != 3 && m_in.version() != 2)
            return pkxUngueltig;
        uint8_t b;
        if (!m_in.readByte(b))
            return pkxUngueltig;
        int r = begin(b);
        if (r != pkxOk)
            return r;
        // The root is on the stack by now, so an empty stack means it has closed; bytes after it
        // stay unread.
        while (!m_leafStack.empty()) {
            if (!m_in.readByte(b))
                return pkxUngueltig;
            if (!m_leafStack.back()) {
                if (b == pkx::nodeEnd)
                    end();
                else if ((r = begin(b)) != pkxOk)
                    return r;
            } else if (b == pkx::leafEnd) {
                end();
            } else if ((r = m_v3 ? pointV3(b) : pointV2(b)) != pkxOk) {
                return r;
            }
        }
        // Too many points fail early in countOne(); this catches too few.
        return m_count == m_expected ? pkxOk : pkxUngueltig;
    }

private:
    int begin(uint8_t b)
    {
        const bool node = b == (m_v3 ? pkx::nodeV3 : pkx::nodeV2);
        const bool leaf = b == (m_v3 ? pkx::leafV3 : pkx::leafV2);
        if (!node && !leaf)
            return pkxUngueltig;
        if (m_leafStack.size() >= size_t(PkxBaumLeser::maxDepth))
            return pkxUngueltig;
        // Asked once per element, not per point, so a break inside a leaf takes effect at the next
        // node or leaf.
        if (m_in.userBreak().stopRequested())
            return pkxAbbruch;
        Range range;
        if (!range.read(m_in))
            return pkxUngueltig;
        if (node)
            m_ziel.nodeBegin(range);
        else
            m_ziel.leafBegin(range);
        m_leafStack.push_back(leaf);
        return pkxOk;
    }

    void end()
    {
        m_leafStack.pop_back();
        m_ziel.elementEnd();
    }

    bool countOne()
    {
        // Counts before comparing: with 5 points expected, the sixth makes 6 <= 5 false and is
        // never delivered.
        return ++m_count <= m_expected;
    }

    int pointV3(uint8_t code)
    {
        const bool asDouble = m_art.modus == PkxLeseArt::doubles;
        // The casts below rely on asDouble having chosen the concrete type here.
        std::unique_ptr<Punkt> p(Punkt::create(char(code), asDouble));
        if (!p || !countOne())
            return pkxUngueltig;
        int r;
        if (asDouble)
            r = static_cast<PunktDouble &>(*p).read(m_in, m_art.id);
        else
            r = static_cast<PunktFloat &>(*p).read(
                m_in, m_art.id, m_art.modus == PkxLeseArt::floatTested ? m_art.test : nullptr, m_art.offset);
        if (r != pkxOk)
            return r;
        // Ownership leaves the reader only after a complete read; on the earlier returns the
        // unique_ptr frees the point.
        m_ziel.point(p.release());
        return pkxOk;
    }

    int pointV2(uint8_t b)
    {
        float c[3];
        uint8_t kind;
        if (b != pkx::pointV2 || !countOne() || !m_in.readFloat32(c[0]) || !m_in.readFloat32(c[1]) ||
            !m_in.readFloat32(c[2]) || !m_in.readByte(kind))
            return pkxUngueltig;
        // The number of attribute values that follow the kind byte.
        uint8_t count;
        switch (kind) {
        case 'N': count = 0; break;
        case 'G': count = 1; break;
        case 'C': count = 3; break;
        default: return pkxUngueltig;
        }
        const bool asDouble = m_art.modus == PkxLeseArt::doubles;
        std::unique_ptr<Punkt> p(Punkt::create(char(kind), asDouble));
        const double x = c[0], y = c[1], z = c[2];
        // The id gets the coordinates as stored, before the offset is subtracted.
        if (m_art.id)
            m_art.id->addXY(x, y);
        if (asDouble) {
            auto &d = static_cast<PunktDouble &>(*p);
            d.x = x;
            d.y = y;
            d.z = z;
        } else {
            auto &f = static_cast<PunktFloat &>(*p);
            // Subtracted in double and rounded to float once, so a large offset costs no extra
            // precision.
            f.x = float(x - m_art.offset.x);
            f.y = float(y - m_art.offset.y);
            f.z = float(z - m_art.offset.z);
        }
        if (!p->readAttributes(m_in, count))
            return pkxUngueltig;
        m_ziel.point(p.release());
        return pkxOk;
    }

    DateiBinaerIn &m_in;
    bool m_v3;
    const PkxLeseArt &m_art;
    uint64_t m_expected;
    PkxBaumZiel &m_ziel;
    // True for a leaf, false for a node.
    std::vector<bool> m_leafStack; // open elements, innermost last
    uint64_t m_count = 0;
};

} // namespace

int PkxBaumLeser::read(DateiBinaerIn &in, int32_t version, const PkxLeseArt &art, uint64_t pointCount,
                       PkxBaumZiel &ziel)
{
    if (version != in.version())
        return pkxUngueltig;
    return Leser(in, version, art, pointCount, ziel).run();
}

namespace pkx {

bool writeNodeBegin(DateiBinaerOut &out, const Range &range)
{
    // Marker first, then range: the order in which begin() reads them.
    return out.writeByte(nodeV3) && range.write(out);
}

bool writeNodeEnd(DateiBinaerOut &out)
{
    return out.writeByte(nodeEnd);
}

bool writeLeafBegin(DateiBinaerOut &out, const Range &range)
{
    return out.writeByte(leafV3) && range.write(out);
}

bool writeLeafEnd(DateiBinaerOut &out)
{
    return out.writeByte(leafEnd);
}

} // namespace pkx

} // namespace HarvoIO
